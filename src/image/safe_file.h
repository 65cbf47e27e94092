#pragma once

#include <cstdio>

// Safe replacement of an output file: the new content is written under a temporary name in
// the same folder and moved over the real name only once complete, so an interrupted or
// failed run leaves what the name held before. The new file gets the permissions of the
// one it replaces (or of a newly created file), and a symlink keeps pointing where it did:
// its target is replaced. One file is pending at a time.
//
// Usage: createReplacement, write to the returned stream, then commitReplacement (or
// abandonReplacement). A signal handler that ends the program calls
// removePendingReplacement.

// Creates the temporary file for `fileName` and returns it open for binary writing, or
// nullptr when the output cannot be created (missing folder, a folder of that name, no
// permission, name too long).
std::FILE* createReplacement(const char* fileName);

// Flushes and closes `file` and moves it over the output name. On any failure (including an
// earlier write error on `file`) prints " Output file: <name> could not be written (why)"
// on standard error, removes the temporary file and returns -1; 0 otherwise.
int commitReplacement(std::FILE* file);

// Marks the pending file as not to be committed, for a reason its stream does not show (a
// library that could not produce the content); commitReplacement then fails with `reason`.
void failReplacement(const char* reason);

// Closes `file` and removes the temporary file; the output name is left untouched.
void abandonReplacement(std::FILE* file);

// Removes the temporary file if one exists. Async-signal-safe: only unlink() on a static
// path.
void removePendingReplacement() noexcept;
