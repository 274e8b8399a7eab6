// Signals (Ctrl-C) seen by long core work, with or without the interpreter lock.
#pragma once

#include <chrono>

namespace veltrix {

// A callable for long core work on the calling thread, given to the core as its `interrupted`
// question: at most every `interval` it runs the signal handlers, taking the interpreter lock back
// for a moment when the work released it (work that holds the lock keeps it). It answers true once a
// handler raised (KeyboardInterrupt, say), or once an exception is found pending (a Python callback
// of the work failed, or a handler ran inside one; no handler runs over it), and keeps answering
// true without running the handlers again; that exception then stays pending for the caller, who
// must return failure with the lock held. A handler runs Python code in the middle of the work: the
// work must hold its own references to what it reads.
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
