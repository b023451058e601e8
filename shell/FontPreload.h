#pragma once
// Reads the system's font configuration on a thread of its own while the program
// starts. Setting up fontconfig (parsing its configuration files, mapping its caches)
// is the largest single cost on the way to the login page, and nothing needs it
// before the first text is laid out: the application object, the single-copy check
// and the database are set up meanwhile.

namespace zel {
// Starts the reading (once; the program's first step).
void preloadFonts();
// Waits for the reading to end; at once when it has ended or never started. Called
// before the first text is laid out, and before the application object goes.
void fontsPreloaded();
} // namespace zel
