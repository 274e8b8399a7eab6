// The run protocol of Python-defined models: `start`, then a runner whose `status` is polled every
// 0.3 s (interpreter lock released while waiting) until it reports success or error.
#pragma once

#include <Python.h>

#include <memory>
#include <string>
#include <vector>

namespace tessel {
class Component;
class Model;
class SMatrix;
}  // namespace tessel

namespace veltrix {

// Every function here needs the interpreter lock and leaves a Python exception set on failure.

// The model's Python `<method>(component, frequencies, **model_kwargs)` (`start`, or `start_mna` of
// lumped models): a new reference to its result, or null. `model_kwargs` is borrowed and may be null.
PyObject* call_model_entry(const tessel::Model& model, const char* method, tessel::Component* component,
                           const std::vector<double>& frequencies, PyObject* model_kwargs);
inline PyObject* call_model_start(const tessel::Model& model, tessel::Component* component,
                                  const std::vector<double>& frequencies, PyObject* model_kwargs) {
    return call_model_entry(model, "start", component, frequencies, model_kwargs);
}
// `call_model_start` for any model pointer (lumped models included), checking first that there is
// a model. (`call_model_start` refuses a model without a Python object after the keyword check.)
PyObject* start_model_run(const std::shared_ptr<tessel::Model>& model, tessel::Component* component,
                          const std::vector<double>& frequencies, PyObject* model_kwargs);

// Texts of a status reader; the model runner's and the lumped-model runner's differ.
struct RunnerStatusTexts {
    const char* not_dict;          // TypeError
    const char* missing_keys;      // RuntimeError
    const char* progress_type;     // TypeError
    const char* message_type;      // RuntimeError
    const char* message_unknown;   // RuntimeError, with "%s" for the message found
    PyTypeObject* (*finished)();   // the result type that counts as a finished run
};
extern const RunnerStatusTexts model_status_texts;

// The runner's status, filling only the outputs asked for (non-null). `tasks` receives a new
// reference to the "tasks" entry or null; the caller releases it whatever the result.
bool read_runner_status(PyObject* runner, std::string* message, double* progress, PyObject** tasks,
                        const RunnerStatusTexts& texts = model_status_texts);
// The SMatrix of a finished run (new reference): the runner itself, or its `s_matrix`.
PyObject* get_runner_smatrix(PyObject* runner);
// Always leaves a RuntimeError built from the runner's status: "<prefix>: <error>", the failed
// tasks, or "<prefix>.".
void set_runner_error(const char* prefix, PyObject* runner);

// A progress as printed: truncated toward zero and clamped to 0..100 (NaN as 0).
int progress_percent(double progress);
// Sleeps on the calling thread; an interrupted sleep resumes. Call it without the interpreter lock.
void sleep_milliseconds(long milliseconds);

// One 0.3 s wait of a "running" poll, with the interpreter lock released: advances the spinner and,
// with `show_progress`, draws the progress line on the process's standard output first.
void wait_for_runner(bool show_progress, double progress, int& spinner);
// One 0.3 s poll interval with the interpreter lock released; a signal does not cut it short.
void wait_poll_interval();
// Writes a text to the process's standard output and flushes it.
void write_progress(const char* text);

// The S-matrix operation of a `PyModel`: the protocol with its progress line. Null with the Python
// error set on failure.
std::shared_ptr<tessel::SMatrix> run_model_s_matrix(const tessel::Model& model, tessel::Component* component,
                                                    const std::vector<double>& frequencies, bool show_progress,
                                                    PyObject* model_kwargs);

// `Model.estimate_cost(self, *args, **kwargs)`: a new float, or null.
PyObject* estimate_model_cost(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace veltrix
