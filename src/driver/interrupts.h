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

// Installs `handler` for every interrupt, the others held off while it runs.
inline void catchInterruptsWith(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_mask = interruptSet();
    for (int signalNumber : kInterrupts) {
        sigaction(signalNumber, &action, nullptr);
    }
}
