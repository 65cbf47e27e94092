#pragma once

#include <signal.h>

// The signals that end a run early; a program catches them to remove the temporary file of
// an output it has not finished.
inline constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

inline sigset_t interruptSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : kInterrupts) {
        sigaddset(&set, signalNumber);
    }
    return set;
}

// Installs `handler` for every interrupt, the others held off while it runs. A write past
// the file size limit then fails (EFBIG) and is reported like a full disk, instead of
// SIGXFSZ ending the process with the temporary file left behind.
inline void catchInterruptsWith(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_mask = interruptSet();
    for (int signalNumber : kInterrupts) {
        sigaction(signalNumber, &action, nullptr);
    }
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

// Puts every interrupt and SIGXFSZ back to their default, once the output is in place.
inline void releaseInterrupts() {
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int signalNumber : kInterrupts) {
        sigaction(signalNumber, &fallback, nullptr);
    }
    sigaction(SIGXFSZ, &fallback, nullptr);
}
