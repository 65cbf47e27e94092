#pragma once

// --quiet: standard output is held in a scratch file while the program runs. A successful
// run then shows nothing; a failed one shows all of it, so its messages read as they always
// do. Standard error is never held.

// Starts holding standard output. Without a scratch file the output is simply not held.
void holdOutput();

// Stops holding: copies what was held to the real standard output when `show`, and gives
// standard output back. Call after flushing stdout. Does nothing when nothing is held.
// Async-signal-safe (only plain system calls), so fatalExit may use it from any thread.
void releaseOutput(bool show) noexcept;
