// Error translation: collected core errors, warnings and C++ exceptions become Python exceptions.
#include "python/errors.hpp"

#include <exception>
#include <new>

#include "core/error_handler.hpp"

namespace veltrix {

bool propagate_errors(const tessel::ErrorHandler& errors) {
    if (errors.level == tessel::ErrorHandler::error_level) {
        // An exception already pending is more specific and is kept over the collected message.
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, errors.message.c_str());
    } else if (errors.level == tessel::ErrorHandler::warning_level && !PyErr_Occurred()) {
        // Stops at the first warning that the Python filters turn into an exception.
        for (const auto& text : errors.warnings)
            if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) < 0) break;
    }
    // True also for an exception that was pending before the call.
    return PyErr_Occurred() != nullptr;
}

// Call only inside a catch block: the bare `throw` needs a current exception, else the program
// terminates.
void set_error_from_exception() noexcept {
    if (PyErr_Occurred()) return;
    try {
        throw;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "Unexpected internal error.");
    }
}

}  // namespace veltrix
