// The bridge from the verification core's process runner to the package's Python process runner.
#include "python/verification/process_bridge.hpp"

#include <Python.h>

#include "core/error_handler.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

// Runs an outside program for the verification core by calling the Python function `_run_process`
// and copying its exit code and text into a `ProcessOutput`. `python_process_runner` wraps
// `run_process_bridge` as the callable the core receives; the bridge delegates to
// `call_run_process` and adds a collected error when that fails. A failure therefore travels on
// two channels, the pending Python exception and the error handler, and callers must settle which
// one is reported.
PyObject* fs_text(const std::string& text) {
    return PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

bool call_run_process(const std::vector<std::string>& arguments, const std::string& label,
                      const std::string& working_directory, double timeout, bool show_progress,
                      tessel::ProcessOutput& output) {
    PyRef module(PyImport_ImportModule("veltrix.verification"));
    if (!module) return false;
    PyRef argument_list(PyList_New(static_cast<Py_ssize_t>(arguments.size())));
    if (!argument_list) return false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        PyObject* item = fs_text(arguments[i]);
        // Leaving early is possible with a half-filled list: its remaining slots are null, and
        // `PyRef` releases it.
        if (!item) return false;
        PyList_SET_ITEM(argument_list.borrow(), static_cast<Py_ssize_t>(i), item);  // steals
    }
    PyRef label_text(text_object(label));
    if (!label_text) return false;
    // `Py_NewRef` gives None a reference of its own, so `PyRef` can release whichever branch was
    // taken.
    PyRef directory(working_directory.empty() ? Py_NewRef(Py_None) : fs_text(working_directory));
    if (!directory) return false;
    PyRef limit(timeout > 0.0 ? PyFloat_FromDouble(timeout) : Py_NewRef(Py_None));
    if (!limit) return false;
    PyRef result(PyObject_CallMethod(module.borrow(), "_run_process", "OOOOO", argument_list.borrow(),
                                     label_text.borrow(), directory.borrow(), limit.borrow(),
                                     show_progress ? Py_True : Py_False));
    if (!result) return false;
    // `PyArg_ParseTuple` needs a real tuple, so the shape is checked first, with a message that
    // names the function at fault.
    if (!PyTuple_Check(result.borrow()) || PyTuple_GET_SIZE(result.borrow()) != 2) {
        PyErr_SetString(PyExc_TypeError, "'_run_process' must return a tuple (exit code, output text).");
        return false;
    }
    int exit_code = 0;
    PyObject* text = nullptr;
    // "O" lends `text` from the tuple, so `result` must stay alive until the text is decoded. An
    // exit code that does not fit an int fails here.
    if (!PyArg_ParseTuple(result.borrow(), "iO", &exit_code, &text)) return false;
    std::string decoded;
    if (!PyUnicode_Check(text)) {
        PyErr_SetString(PyExc_TypeError, "'_run_process' must return a tuple (exit code, output text).");
        return false;
    }
    if (!utf8_text(text, decoded)) return false;
    // Written only after every check has passed, so a failed call leaves `output` as it was.
    output.exit_code = exit_code;
    output.output = std::move(decoded);
    return true;
}

}  // namespace

bool run_process_bridge(const std::vector<std::string>& arguments, const std::string& label,
                        const std::string& working_directory, double timeout, bool show_progress,
                        tessel::ProcessOutput& output, tessel::ErrorHandler& errors) {
    if (call_run_process(arguments, label, working_directory, timeout, show_progress, output)) return true;
    // `front()` on an empty vector is undefined, so a call without arguments is reported with an
    // empty name.
    const std::string program = arguments.empty() ? std::string() : arguments.front();
    errors.error("'" + program + "' could not be run.");
    return false;
}

tessel::ProcessRunner python_process_runner(bool show_progress) {
    // Captured by value, so the runner can outlive the call that made it.
    return [show_progress](const std::vector<std::string>& arguments, const std::string& label,
                           const std::string& working_directory, double timeout, tessel::ProcessOutput& output,
                           tessel::ErrorHandler& errors) {
        return run_process_bridge(arguments, label, working_directory, timeout, show_progress, output, errors);
    };
}

}  // namespace veltrix
