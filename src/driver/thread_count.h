#pragma once

#include <string>

// quellix-mt --threads: any count of render threads, or as many as the process may run on.

inline constexpr int kMaxThreads = 256;

// The count given with --threads; 0 when -t or the default decides (2, 4 or 8 bands).
extern int iThreads;

// "auto" or a plain decimal number from 1 to kMaxThreads. False, with a one-line reason,
// otherwise.
bool parseThreadCount(const char* text, int& count, std::string& reason);

// The processors this process may run on (its CPU affinity, so a batch system's or a
// container's limit counts), at least 1 and at most kMaxThreads.
int processorsAvailable();
