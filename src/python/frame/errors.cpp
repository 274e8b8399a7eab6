// Error translation: collected core errors, warnings and C++ exceptions become Python exceptions.
#include "python/frame/errors.hpp"

#include <cstring>
#include <exception>
#include <string>
#include <new>

#include "core/allocation_failure.hpp"
#include "core/error_handler.hpp"

namespace veltrix {

namespace {

// Messages can quote damaged data: bytes that are not UTF-8 are shown escaped rather than turning
// the error into a decoding error. A message ends at its first NUL.
PyObject* message_text(const std::string& message) {
    const char* text = message.c_str();
    return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "backslashreplace");
}

}  // namespace

bool propagate_errors(const tessel::ErrorHandler& errors) {
    std::size_t issued = 0;
    return propagate_errors(errors, issued);
}

bool propagate_errors(const tessel::ErrorHandler& errors, std::size_t& issued) {
    if (errors.level == tessel::ErrorHandler::error_level) {
        if (!PyErr_Occurred()) {
            PyObject* text = message_text(errors.message);
            if (text) {
                PyErr_SetObject(PyExc_RuntimeError, text);
                Py_DECREF(text);
            }
        }
    } else if (errors.level == tessel::ErrorHandler::warning_level && !PyErr_Occurred()) {
        for (; issued < errors.warnings.size(); ++issued) {
            PyObject* text = message_text(errors.warnings[issued]);
            if (!text) break;
            const char* utf8 = PyUnicode_AsUTF8(text);
            int failed = utf8 ? PyErr_WarnEx(PyExc_RuntimeWarning, utf8, 1) : -1;
            Py_DECREF(text);
            if (failed < 0) break;
        }
    }
    return PyErr_Occurred() != nullptr;
}

bool report_python_error(tessel::ErrorHandler& errors) {
    PyObject* raised = PyErr_GetRaisedException();
    if (!raised) return false;
    std::string text;
    if (PyObject* message = PyObject_Str(raised)) {
        Py_ssize_t size = 0;
        if (const char* utf8 = PyUnicode_AsUTF8AndSize(message, &size)) text.assign(utf8, static_cast<std::size_t>(size));
        Py_DECREF(message);
    }
    // A text that could not be had leaves its own error, which is not the one being reported.
    PyErr_Clear();
    if (text.empty()) text = Py_TYPE(raised)->tp_name;
    Py_DECREF(raised);
    errors.error(text);
    return true;
}

void set_error_from_exception() noexcept {
    if (PyErr_Occurred()) return;
    try {
        throw;
    } catch (const tessel::AllocationFailure& e) {
        PyErr_SetString(PyExc_MemoryError, e.what());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "Unexpected internal error.");
    }
}

}  // namespace veltrix
