# Zel: the README's two commands and a few helpers.
BUILD ?= build
JOBS ?= 2

.PHONY: deps build test demo bench screenshots package clean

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

clean:
	rm -rf $(BUILD)
