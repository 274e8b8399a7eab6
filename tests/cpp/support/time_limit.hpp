// Ends a death-test or forked child that runs past its time, however the test run was started.
#pragma once

#include <unistd.h>

#include <csignal>

namespace tessel::test_support {

// SIGALRM after `seconds`, its default action (ending the process) restored first: a runner started
// with the signal ignored hands that down, and the alarm would then end nothing.
inline void limit_time(unsigned seconds) {
    std::signal(SIGALRM, SIG_DFL);
    alarm(seconds);
}

}  // namespace tessel::test_support
