#pragma once

// What the command line needs beyond parseArgs: the program's name and version, the one-line
// reason printed before the usage text, and the switches that act before the banner.
// Built into each program, like parseArgs.

// "quellix" or "quellix-mt".
const char* programName();

// "<program> <version>" and a newline, on standard output.
void printVersion();

// Prints "<program>: <reason>" (a printf format) as one line on standard error, then the
// usage text, and ends with status 255 like help(). Every command-line mistake ends here.
[[noreturn]] void usageError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Switches that must be known before anything is printed.
struct EarlyOptions {
    bool version = false; // --version
    bool quiet = false;   // -q, --quiet
};

// Looks for the early switches among the option words of argv, skipping the values of the
// options that take some; reports nothing (parseArgs does that).
EarlyOptions scanEarlyOptions(int argc, char** argv);
