// Signals (Ctrl-C) seen by long core work that runs with the interpreter lock released.
#pragma once

#include <chrono>

namespace veltrix {

// A callable for core work running without the interpreter lock, on the thread that released it:
// at most every `interval` it takes the lock back for a moment and runs the signal handlers. It
// answers true once a handler raised (KeyboardInterrupt, say); that exception then stays pending for
// the caller, who must return failure once the lock is held again, and the handlers are not run
// again. Not for use while the lock is held.
class SignalWatch {
public:
    explicit SignalWatch(std::chrono::milliseconds interval = std::chrono::milliseconds(50))
        : interval_(interval), next_(std::chrono::steady_clock::now() + interval) {}

    bool operator()();
    bool raised() const { return raised_; }

private:
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point next_;
    bool raised_ = false;
};

}  // namespace veltrix
