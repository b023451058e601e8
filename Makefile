# Zel: the README's two commands and a few helpers.
BUILD ?= build
JOBS ?= 2

.PHONY: deps build test demo bench screenshots package sanitize fuzz clean

deps:
	@bash scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 ctest --output-on-failure -j$(JOBS)

# The demo builds only what it runs: the program and the reference server.
demo: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS) --target zel tsm-devserver
	@bash scripts/demo $(BUILD)

bench: deps
	cmake -S . -B $(BUILD) -DZEL_BUILD_BENCH=ON
	cmake --build $(BUILD) -j$(JOBS)
	@bash scripts/bench $(BUILD)

screenshots: build
	cmake --build $(BUILD) -j$(JOBS) --target zel-screenshots
	@bash scripts/screenshots $(BUILD)

# The Debian package zel_<version>_<arch>.deb in $(BUILD): only the program is built for it.
package: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS) --target zel
	cd $(BUILD) && cpack -G DEB
	@ls $(BUILD)/zel_*.deb

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, in its own
# build folder (not in CI: it doubles the build). Any report fails its test; the
# suppressions in tests/sanitize/ name only reports from Qt and system libraries.
SAN_BUILD ?= build-sanitize
SAN_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
# Each test's time limit (ctest's --timeout would not override the tests' own).
SAN_TIMEOUT ?= 900
SAN_DIR = $(CURDIR)/tests/sanitize
# When a web page is destroyed, Qt WebEngine's Chromium deletes an object with another
# size than it was allocated with (in WebContentsAdapter::~WebContentsAdapter). ASan
# cannot suppress that report by library, so its check is off only in the test
# programs whose window hosts the web-page panes; every other program keeps it.
SAN_WEB_PAGE_PROGRAMS = tst_journey tst_sync_run

sanitize: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS="$(SAN_FLAGS)" -DZEL_TEST_TIMEOUT=$(SAN_TIMEOUT)
	cmake --build $(SAN_BUILD) -j$(JOBS)
	rm -rf $(SAN_BUILD)/asan-options && mkdir -p $(SAN_BUILD)/asan-options
	for p in $(SAN_WEB_PAGE_PROGRAMS); do echo new_delete_type_mismatch=0 > $(SAN_BUILD)/asan-options/$$p; done
	cd $(SAN_BUILD) && QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 \
	  ASAN_OPTIONS="detect_leaks=1:include_if_exists=$(abspath $(SAN_BUILD))/asan-options/%b" \
	  LSAN_OPTIONS="suppressions=$(SAN_DIR)/lsan.supp:print_suppressions=0" \
	  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
	  ctest --output-on-failure -j$(JOBS)

# libFuzzer over what the client reads from the server (answers, dataset lists, file
# forms), each target for FUZZ_SECONDS from the seeds in fuzz/corpus/. Not in CI.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_FLAGS = -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer

fuzz: deps
	@dpkg-query -W -f='$${Status}' clang 2>/dev/null | grep -q 'install ok installed' \
	  || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)" -DZEL_BUILD_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzz_answer fuzz_datasets fuzz_fileform
	@bash scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
