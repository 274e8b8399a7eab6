// Signals (Ctrl-C) seen by long core work, whether it runs with the interpreter lock or without it.
#pragma once

#include <chrono>

namespace veltrix {

// A callable for long core work on the thread that called into the extension, holding the
// interpreter lock or having released it: at most every `interval` it takes the lock (a no-op when
// the thread holds it) and runs the signal handlers. It answers true once a handler raised
// (KeyboardInterrupt, say) or an exception is already pending (a Python callback of the work
// failed, or a handler ran inside one), and stays true; no handler runs over a pending exception.
// The exception then stays pending for the caller, who must return failure once the lock is held.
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
