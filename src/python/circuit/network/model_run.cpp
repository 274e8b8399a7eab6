// The run protocol of Python-defined models: starting a run, reading and waiting on its runner,
// taking its S matrix, and the error text of a failed run.
#include "python/circuit/network/model_run.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "core/model.hpp"
#include "layout/component.hpp"
#include "network/s_matrix.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/py_ref.hpp"
#include "python/circuit/network/s_matrix_type.hpp"

namespace veltrix {

// Runs models whose work is started by a Python call that returns a runner, an object polled
// through its `status` dict until the message is no longer 'running'. The S matrix is then taken
// from the runner, or an exception is raised. A runner may also be an SMatrix itself, which counts
// as finished at once. Both polling loops, one for the S matrix and one for the cost estimate,
// release the GIL while they pause, so other Python threads can advance. This table gives
// read_runner_status its texts and finished type; its entries must follow the field order of
// RunnerStatusTexts.
const RunnerStatusTexts model_status_texts = {
    "Model status must be a dictionary.",
    "Model status dictionary must contain keys 'message' and 'progress'.",
    "Model status 'progress' must be a number in the range 0-100.",
    "Model status 'message' must be one of 'success', 'error', or 'running'.",
    "Model status 'message' must be one of 'success', 'error', or 'running' (found '%s').",
    &s_matrix_type,
};

namespace {

// Has no closing punctuation, because set_runner_error adds either a full stop or a colon and the
// details.
constexpr const char* run_error_prefix = "Model run resulted in error";
// Its size must match the modulo in wait_for_runner, which picks the index.
constexpr char spinner_characters[4] = {'-', '\\', '|', '/'};

void sleep_poll_interval() { sleep_milliseconds(300); }

// `str(object)` as UTF-8 text; false (error cleared) when it fails or is not a str.
bool str_text(PyObject* object, std::string& out) {
    PyRef text(PyObject_Str(object));
    if (!text || !PyUnicode_Check(text.borrow()) || !utf8_text(text.borrow(), out)) {
        // Text that can't be made is not worth a new exception: the caller skips that task and
        // still reports the run's failure.
        PyErr_Clear();
        return false;
    }
    return true;
}

}  // namespace

PyObject* call_model_entry(const tessel::Model& model, const char* method, tessel::Component* component,
                           const std::vector<double>& frequencies, PyObject* model_kwargs) {
    if (!component || !component->python_object) {
        PyErr_SetString(PyExc_RuntimeError, "Missing component.");
        return nullptr;
    }
    PyRef array(make_real_array(frequencies));
    if (!array) return nullptr;
    // The tuple takes its own references, so it keeps the component and the array alive during the
    // call.
    PyRef arguments(PyTuple_Pack(2, component->python_object, array.borrow()));
    if (!arguments) return nullptr;
    // Null means no extra keywords and passes. None and dict subclasses are refused, since only an
    // exact dict is accepted.
    if (model_kwargs && !PyDict_CheckExact(model_kwargs)) {
        PyErr_SetString(PyExc_TypeError, "Extra arguments must be passed as a keyword arguments dict.");
        return nullptr;
    }
    if (!model.python_object) {
        PyErr_SetString(PyExc_RuntimeError, "Model has no Python object.");
        return nullptr;
    }
    // Looked up on the Python instance, so a method defined by a Python subclass is the one
    // called.
    PyRef entry(PyObject_GetAttrString(model.python_object, method));
    if (!entry) return nullptr;
    return PyObject_Call(entry.borrow(), arguments.borrow(), model_kwargs);
}

PyObject* start_model_run(const std::shared_ptr<tessel::Model>& model, tessel::Component* component,
                          const std::vector<double>& frequencies, PyObject* model_kwargs) {
    if (!model) {
        PyErr_SetString(PyExc_RuntimeError, "Model instance is not initialized.");
        return nullptr;
    }
    return call_model_start(*model, component, frequencies, model_kwargs);
}

bool read_runner_status(PyObject* runner, std::string* message, double* progress, PyObject** tasks,
                        const RunnerStatusTexts& texts) {
    // Cleared first, so the caller can take over the pointer whichever way the function returns.
    if (tasks) *tasks = nullptr;
    if (PyObject_TypeCheck(runner, texts.finished())) {
        if (progress) *progress = 100.0;
        if (message) *message = "success";
        return true;
    }
    PyRef status(PyObject_GetAttrString(runner, "status"));
    if (!status) return false;
    if (!PyDict_Check(status.borrow())) {
        PyErr_SetString(PyExc_TypeError, texts.not_dict);
        return false;
    }
    // The lookup gives null without an exception for a missing key, so the error is raised below.
    // Both values stay valid only while `status` is held.
    PyObject* message_value = PyDict_GetItemString(status.borrow(), "message");    // borrowed
    PyObject* progress_value = PyDict_GetItemString(status.borrow(), "progress");  // borrowed
    // Needs its own reference because `status` is released on return. It is set before the
    // remaining checks, so a caller must release it even when the result is false.
    if (tasks) *tasks = Py_XNewRef(PyDict_GetItemString(status.borrow(), "tasks"));
    if (!message_value || !progress_value) {
        PyErr_SetString(PyExc_RuntimeError, texts.missing_keys);
        return false;
    }
    // The value is checked only when the caller asks for it; with a null pointer the key must
    // still exist, but may hold anything.
    if (progress) {
        if (!PyNumber_Check(progress_value)) {
            PyErr_SetString(PyExc_TypeError, texts.progress_type);
            return false;
        }
        // Passing PyNumber_Check doesn't guarantee a conversion to float; if it fails, its own
        // exception is kept.
        PyRef number(PyNumber_Float(progress_value));
        if (!number) return false;
        *progress = PyFloat_AS_DOUBLE(number.borrow());
    }
    if (message) {
        if (!PyUnicode_Check(message_value)) {
            PyErr_SetString(PyExc_RuntimeError, texts.message_type);
            return false;
        }
        // Any str is accepted here; the polling loops reject words they don't know.
        if (!utf8_text(message_value, *message)) return false;
    }
    return true;
}

PyObject* get_runner_smatrix(PyObject* runner) {
    // A finished runner is its own result. A new reference is returned, as on the other successful
    // path, so the caller always owns what it gets.
    if (PyObject_TypeCheck(runner, s_matrix_type())) return Py_NewRef(runner);
    PyRef result(PyObject_GetAttrString(runner, "s_matrix"));
    if (!result) return nullptr;
    if (PyObject_TypeCheck(result.borrow(), s_matrix_type())) return result.release();
    PyErr_SetString(PyExc_TypeError, "Attribute 's_matrix' from model result is not an SMatrix instance.");
    return nullptr;
}

void set_runner_error(const char* prefix, PyObject* runner) {
    PyRef status(PyObject_GetAttrString(runner, "status"));
    if (!status || !PyDict_Check(status.borrow())) {
        PyErr_Clear();
        PyErr_Format(PyExc_RuntimeError, "%s.", prefix);
        return;
    }
    // A top-level error wins; the errors of single tasks are gathered only without one, and the
    // bare prefix is the last resort.
    if (PyObject* error = PyDict_GetItemString(status.borrow(), "error")) {
        PyErr_Format(PyExc_RuntimeError, "%s: %S", prefix, error);
        return;
    }
    std::string failures;
    PyObject* tasks = PyDict_GetItemString(status.borrow(), "tasks");
    if (tasks && PyDict_Check(tasks)) {
        Py_ssize_t position = 0;
        PyObject *key = nullptr, *task = nullptr;
        while (PyDict_Next(tasks, &position, &key, &task)) {
            if (!PyDict_Check(task)) continue;
            PyObject* error = PyDict_GetItemString(task, "error");
            std::string key_text, error_text;
            if (!error || !str_text(key, key_text) || !str_text(error, error_text)) continue;
            // Each entry opens with a newline: for {"a": {"error": "x"}, "b": {}} the message is
            // the prefix and a colon, then "Error from task a: x" on its own line; "b" adds
            // nothing.
            failures += "\nError from task " + key_text + ": " + error_text;
        }
    }
    if (failures.empty())
        PyErr_Format(PyExc_RuntimeError, "%s.", prefix);
    else
        PyErr_Format(PyExc_RuntimeError, "%s: %s", prefix, failures.c_str());
}

int progress_percent(double progress) {
    if (!(progress > 0.0)) return 0;  // NaN too
    if (progress >= 100.0) return 100;
    // Truncates, so 99.9 shows as 99. The limits above also keep the cast defined, as a double
    // outside the int range must not be converted.
    return static_cast<int>(progress);
}

void sleep_milliseconds(long milliseconds) {
    // The nanosecond part must stay below one second: 1500 splits into 1 s and 500,000,000 ns.
    timespec remaining{milliseconds / 1000, (milliseconds % 1000) * 1'000'000};
    // On a signal, nanosleep stores the time left in `remaining`, so the loop sleeps only the
    // rest. Other failures end the wait.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

void wait_poll_interval() {
    // No Python API may be used until the GIL is taken back.
    Py_BEGIN_ALLOW_THREADS
    sleep_poll_interval();
    Py_END_ALLOW_THREADS
}

void write_progress(const char* text) {
    std::fputs(text, stdout);
    // Text ending in a carriage return has no newline to flush a line-buffered stdout, so it would
    // otherwise stay unseen.
    std::fflush(stdout);
}

// The caller keeps `spinner` between polls. From 0, the first wait uses index 1, and index 0 comes
// up on the fourth; it advances even when nothing is printed.
void wait_for_runner(bool show_progress, double progress, int& spinner) {
    Py_BEGIN_ALLOW_THREADS
    spinner = (spinner + 1) % 4;
    if (show_progress) {
        std::printf("Progress: %d%% %c\r", progress_percent(progress), spinner_characters[spinner]);
        std::fflush(stdout);
    }
    sleep_poll_interval();
    Py_END_ALLOW_THREADS
}

std::shared_ptr<tessel::SMatrix> run_model_s_matrix(const tessel::Model& model, tessel::Component* component,
                                                    const std::vector<double>& frequencies, bool show_progress,
                                                    PyObject* model_kwargs) {
    if (show_progress) write_progress("Starting\u2026\r");
    PyRef runner(call_model_start(model, component, frequencies, model_kwargs));
    if (!runner) return nullptr;
    int spinner = 0;
    for (;;) {
        std::string message;
        double progress = 0.0;
        if (!read_runner_status(runner.borrow(), &message, &progress, nullptr)) return nullptr;
        if (message == "running") {
            wait_for_runner(show_progress, progress, spinner);
            continue;
        }
        if (message == "success") {
            // The trailing space makes this 15 characters, as long as "Progress: 42% /", so it
            // covers the spinner of a two-digit line left by the carriage return.
            if (show_progress) write_progress("Progress: 100% \n");
            PyRef result(get_runner_smatrix(runner.borrow()));
            if (!result) return nullptr;
            return smatrix_from_object(result.borrow());
        }
        if (show_progress) write_progress("Progress: error\n");
        if (message == "error") {
            // An exception already pending is kept rather than replaced by the runner's text.
            if (!PyErr_Occurred()) set_runner_error(run_error_prefix, runner.borrow());
        } else {
            PyErr_Format(PyExc_RuntimeError, model_status_texts.message_unknown, message.c_str());
        }
        return nullptr;
    }
}

PyObject* estimate_model_cost(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyRef call_kwargs(kwargs ? Py_NewRef(kwargs) : PyDict_New());
    // Overwrites any `cost_estimation` the caller passed, so `start` sees True here.
    if (!call_kwargs || PyDict_SetItemString(call_kwargs.borrow(), "cost_estimation", Py_True) < 0) return nullptr;
    PyRef start(PyObject_GetAttrString(self, "start"));
    if (!start) return nullptr;
    PyRef runner(PyObject_Call(start.borrow(), args, call_kwargs.borrow()));
    if (!runner) return nullptr;
    for (;;) {
        std::string message;
        PyObject* tasks_reference = nullptr;
        const bool read = read_runner_status(runner.borrow(), &message, nullptr, &tasks_reference);
        // Takes ownership before `read` is tested, because the reference can be set even when
        // reading failed.
        PyRef tasks(tasks_reference);
        if (!read) return nullptr;
        if (message == "running") {
            // Released while the GIL is still held, so this poll's tasks don't stay alive through
            // the pause.
            tasks = PyRef();
            Py_BEGIN_ALLOW_THREADS
            sleep_poll_interval();
            Py_END_ALLOW_THREADS
            continue;
        }
        if (message == "success") {
            // Stays 0.0 when there are no tasks, as with a runner that is already an SMatrix.
            // Tasks costing 1.5 and 0.25 and one without a cost give 1.75.
            double total = 0.0;
            if (tasks && PyDict_Check(tasks.borrow())) {
                Py_ssize_t position = 0;
                PyObject *key = nullptr, *task = nullptr;
                while (PyDict_Next(tasks.borrow(), &position, &key, &task)) {
                    if (!PyDict_Check(task)) continue;
                    PyObject* cost = PyDict_GetItemString(task, "estimated_cost");
                    if (!cost) continue;
                    const double value = PyFloat_AsDouble(cost);
                    // -1.0 is also what PyFloat_AsDouble returns on failure, so only a pending
                    // exception tells an error from a real value.
                    if (value == -1.0 && PyErr_Occurred()) return nullptr;
                    total += value;
                }
            }
            return PyFloat_FromDouble(total);
        }
        if (message == "error") {
            if (!PyErr_Occurred()) set_runner_error(run_error_prefix, runner.borrow());
        } else {
            PyErr_Format(PyExc_RuntimeError, model_status_texts.message_unknown, message.c_str());
        }
        return nullptr;
    }
}

}  // namespace veltrix
