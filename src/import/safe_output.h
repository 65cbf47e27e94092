#pragma once

#include <cstddef>
#include <memory>
#include <string>

// Files written the way pictures are: under a temporary name beside the real one, moved
// over it only once complete, so a failed or interrupted run leaves no partial file and
// the previous file of that name as it was.

struct OutputFile {
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile(); // discards a file never committed

    std::string target;    // the name asked for
    std::string temporary; // where the text goes until commitOutput
    int fd = -1;
    int slot = -1; // its place among the names a signal handler removes
    std::unique_ptr<char[]> buffer;
    std::size_t used = 0;
    int error = 0; // errno of the first failed write; 0 while all is well
};

// Removes every pending temporary file on SIGINT, SIGTERM, SIGHUP and SIGPIPE, then lets
// the signal end the process.
void removeTemporariesOnSignals();

// Creates the temporary file for `target`. False with the reason in `message` when the
// name cannot take a file (missing folder, a folder of that name, no permission).
bool openOutput(OutputFile& file, const std::string& target, std::string& message);

// Buffered; a failure is kept in `file.error` and reported by commitOutput.
void writeOutput(OutputFile& file, const char* text, std::size_t length);
inline void writeOutput(OutputFile& file, const std::string& text) {
    writeOutput(file, text.data(), text.size());
}

// Writes what is buffered, closes the file and moves it over its name. On any failure
// removes the temporary file and returns false with the reason in `message`.
bool commitOutput(OutputFile& file, std::string& message);

// Closes and removes the temporary file; the target is untouched. Safe to call twice.
void discardOutput(OutputFile& file);
