// Running the signal handlers from long core work, with or without the interpreter lock.
#include "python/frame/signal_watch.hpp"

#include <Python.h>

namespace veltrix {

bool SignalWatch::operator()() {
    if (raised_) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return false;
    next_ = now + interval_;
    // The thread released the lock through its own thread state, which this takes back and releases
    // again, or it still holds the lock, and the pair changes nothing; an exception a handler raises
    // stays set on that state.
    const PyGILState_STATE state = PyGILState_Ensure();
    raised_ = PyErr_Occurred() != nullptr || PyErr_CheckSignals() != 0;
    PyGILState_Release(state);
    return raised_;
}

}  // namespace veltrix
