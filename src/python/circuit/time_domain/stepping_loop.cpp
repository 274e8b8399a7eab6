// The stepping loop of time steppers and time-domain models: keys, input rows, the three roads
// (batched native, per-sample native, Python), progress output and the output series.
#include "python/circuit/time_domain/stepping_loop.hpp"

#include <algorithm>
#include <chrono>
#include <complex>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/allocation_failure.hpp"
#include "core/error_handler.hpp"
#include "network/delay_lines.hpp"
#include "python/circuit/time_domain/array_memory_pin.hpp"
#include "python/circuit/time_domain/native_step_interface.hpp"
#include "python/circuit/time_domain/native_step_kinds.hpp"
#include "python/circuit/time_domain/native_step_run.hpp"
#include "python/circuit/time_domain/time_series_type.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

using Clock = std::chrono::steady_clock;
using Samples = std::vector<std::complex<double>>;

// Progress goes to the process's standard output, not to `sys.stdout`: the native roads write it
// without the interpreter lock.
struct Progress {
    bool enabled = false;
    uint64_t total = 0;
    Clock::time_point deadline = Clock::now();

    void check(uint64_t next) {
        if (!enabled) return;
        const auto now = Clock::now();
        if (now < deadline) return;
        std::cout << "Progress: " << next << '/' << total << '\r' << std::flush;
        deadline = now + std::chrono::milliseconds(500);
    }
};

// Time indices past the 64-bit range wrap instead of being undefined.
int64_t offset_index(int64_t base, uint64_t offset) { return int64_t(uint64_t(base) + offset); }

// What one run works on, released when the run ends.
struct Run {
    PyObject* stepper;
    const tessel::TimeSeries& series;
    Progress progress;
    std::vector<std::string> keys;
    std::vector<int64_t> rows;  // per key: its row of the input series, or -1
    PyRef inputs;
    PyRef outputs;
    // Weak references that keep NumPy from moving the two arrays' memory, which the loop writes
    // through raw pointers, when a `step_single` resizes them (array_memory_pin.hpp).
    PyRef input_pin;
    PyRef output_pin;
    tessel::StepperDelayLines* lines = nullptr;  // null when the stepper has no delay lines
    // The output series, written in place: one row per distinct key (sorted), a column per sample.
    std::shared_ptr<tessel::TimeSeries> result;
    std::vector<int64_t> result_rows;  // per key: its row of the output series
    std::size_t count = 0;  // K
    uint64_t length = 0;    // N
    // Read once: a Python `step_single` may move the input series' `time_index` during the run.
    int64_t first_index;

    Run(PyObject* stepper, const tessel::TimeSeries& series)
        : stepper(stepper), series(series), first_index(series.time_index) {}

    std::complex<double> input(std::size_t key, uint64_t column) const {
        return rows[key] < 0 ? std::complex<double>() : series.at(rows[key], int64_t(column));
    }
    std::complex<double>& output(std::size_t key, uint64_t column) const {
        return result->at(result_rows[key], int64_t(column));
    }
    std::complex<double>* data(const PyRef& array) const {
        return static_cast<std::complex<double>*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.borrow())));
    }
};

// The output series of the run, zero until the samples are written: the keys sorted by their bytes
// without repeats (a repeated key keeps the outputs of its last position, written after the
// others), at least one row and one column; its time step is set when the run ends. Without keys it
// is the series of an empty map, one zero sample long, however many samples the run took.
void make_result(Run& run) {
    std::vector<std::string> keys = run.keys;
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    run.result_rows.resize(run.count);
    for (std::size_t k = 0; k < run.count; ++k)
        run.result_rows[k] = std::lower_bound(keys.begin(), keys.end(), run.keys[k]) - keys.begin();
    run.result = std::make_shared<tessel::TimeSeries>();
    run.result->time_index = run.first_index;
    const int64_t columns = keys.empty() ? 1 : std::max<int64_t>(int64_t(run.length), 1);
    const int64_t rows = std::max<int64_t>(int64_t(keys.size()), 1);
    try {
        run.result->resize(rows, columns);
    } catch (const std::bad_alloc&) {
        // Told in the run's terms: the keys it steps and the samples it takes.
        throw tessel::AllocationFailure(
            tessel::byte_count(uint64_t(rows) * uint64_t(columns), sizeof(std::complex<double>)),
            "the output samples (" + std::to_string(rows) + (rows == 1 ? " key x " : " keys x ") +
                std::to_string(columns) + " samples)");
    }
    run.result->keys = std::move(keys);
}

bool read_keys(Run& run, std::unordered_map<std::string, std::size_t>& index) {
    PyRef keys(PyObject_GetAttrString(run.stepper, "keys"));
    if (!keys) return false;
    if (!PyTuple_Check(keys.borrow())) {
        PyErr_SetString(PyExc_TypeError, "'keys' must return a tuple.");
        return false;
    }
    run.count = std::size_t(PyTuple_GET_SIZE(keys.borrow()));
    // The output holds a row per key and a column per sample, however few keys the input holds.
    if (run.count > 0 && !tessel::TimeSeries::fits(run.count, std::max<uint64_t>(run.length, 1))) {
        PyErr_Format(PyExc_ValueError, "The output of %zu keys over %llu samples would hold more than %lld samples.",
                     run.count, static_cast<unsigned long long>(run.length),
                     static_cast<long long>(tessel::TimeSeries::max_samples));
        return false;
    }
    for (std::size_t k = 0; k < run.count; ++k) {
        PyObject* key = PyTuple_GET_ITEM(keys.borrow(), Py_ssize_t(k));
        if (!PyUnicode_Check(key)) {
            PyErr_SetString(PyExc_TypeError, "Keys must be strings.");
            return false;
        }
        Py_ssize_t size = 0;
        const char* text = PyUnicode_AsUTF8AndSize(key, &size);
        if (!text) return false;
        run.keys.emplace_back(text, std::size_t(size));
        index.insert_or_assign(run.keys.back(), k);
    }
    return true;
}

// Maps the series' rows onto the keys and warns about the rows no key takes.
bool map_rows(Run& run, const std::unordered_map<std::string, std::size_t>& index) {
    run.rows.assign(run.count, -1);
    std::string ignored;
    bool any_ignored = false;
    // Keys past the stored rows have no samples: they read as zeros, like a missing key.
    for (std::size_t r = 0; r < run.series.keys.size() && int64_t(r) < run.series.rows(); ++r) {
        const auto found = index.find(run.series.keys[r]);
        if (found != index.end()) {
            run.rows[found->second] = int64_t(r);
        } else {
            if (any_ignored) ignored += ", ";
            ignored += run.series.keys[r];
            any_ignored = true;
        }
    }
    if (!any_ignored) return true;
    const std::string text = "Input keys not in 'keys' are being ignored: [" + ignored + "]";
    return PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) == 0;
}

// 1 with the record filled, 0 when the stepper has no entry of that name, -1 with a Python error.
int load_entry(PyObject* entry, NativeStep& record) {
    if (!entry) return -1;
    if (entry == Py_None) return 0;
    return parse_native_step(entry, record) ? 1 : -1;
}

// `_native_series` under the rule of `_native_step`: a `step_single` defined below the class that
// supplies it sends the stepper back to the Python road.
PyObject* find_native_series(PyObject* stepper) {
    PyObject* mro = Py_TYPE(stepper)->tp_mro;
    if (!mro) Py_RETURN_NONE;
    const Py_ssize_t overrides = own_class_index(mro, "step_single");
    if (PyErr_Occurred()) return nullptr;
    const Py_ssize_t provides = own_class_index(mro, "_native_series");
    if (PyErr_Occurred()) return nullptr;
    if (overrides < 0) Py_RETURN_NONE;
    if (provides < 0 || provides > overrides) Py_RETURN_NONE;
    PyObject* entry = PyObject_GetAttrString(stepper, "_native_series");
    if (!entry && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        Py_RETURN_NONE;
    }
    return entry;
}

bool finish_native(Run& run, int64_t code, int64_t failed_index) {
    if (code != 0) {
        if (!PyErr_Occurred()) report_native_failure(run.stepper, code, failed_index);
        return false;
    }
    return call_after_native_run(run.stepper);
}

bool series_road(Run& run, NativeStep& record, NativeEntryRun& entry) {
    const uint64_t block = std::min<uint64_t>(std::max<uint64_t>(run.length, 1), 4096);
    const std::size_t K = run.count;
    Samples in(block * K), out(block * K);
    int64_t failed_offset = 0, code = 0, failed_index = 0;
    const auto function = native_series(record);
    Py_BEGIN_ALLOW_THREADS
    for (uint64_t b = 0; b < run.length; b += block) {
        const uint64_t size = std::min(block, run.length - b);
        run.progress.check(b);
        for (uint64_t j = 0; j < size; ++j)
            for (std::size_t k = 0; k < K; ++k) in[j * K + k] = run.input(k, b + j);
        code = function(in.data(), out.data(), int64_t(size), offset_index(run.first_index, b),
                        b + size == run.length ? 1 : 0, record.context, record.state, record.cstate, &failed_offset);
        if (code != 0) {
            failed_index = offset_index(run.first_index, b + uint64_t(failed_offset));
            break;
        }
        for (uint64_t j = 0; j < size; ++j)
            for (std::size_t k = 0; k < K; ++k) run.output(k, b + j) = out[j * K + k];
    }
    Py_END_ALLOW_THREADS
    entry.end();
    clear_native_step(record);
    return finish_native(run, code, failed_index);
}

// With delay lines the body reads, per key, the oldest value of its input ring and its outputs go
// through the output rings; the run's arrays then carry the undelayed values.
int64_t delayed_native_step(Run& run, const NativeStep& record, const NativeEntryRun& entry, std::complex<double>* in,
                            std::complex<double>* out, int64_t index, int64_t shutdown) {
    tessel::StepperDelayLines& lines = *run.lines;
    const auto& input_delays = lines.input_lines.delays;
    const auto& output_delays = lines.output_lines.delays;
    for (std::size_t k = 0; k < run.count; ++k)
        lines.held_inputs[k] = input_delays[k] > 0 ? lines.input_lines.oldest(k) : in[k];
    const int64_t code = entry.step(lines.held_inputs.data(), lines.body_outputs.data(), index, 1, shutdown,
                                    entry.context, record.state, record.cstate);
    if (code != 0) return code;
    for (std::size_t k = 0; k < run.count; ++k) {
        out[k] = output_delays[k] > 0 ? lines.output_lines.oldest(k) : lines.body_outputs[k];
        if (input_delays[k] > 0) lines.input_lines.push(k, in[k]);
        if (output_delays[k] > 0) lines.output_lines.push(k, lines.body_outputs[k]);
    }
    return 0;
}

// `entry` begun for the record: it ends before the after-run hook, which may change what it marked.
bool native_road(Run& run, NativeStep& record, NativeEntryRun& entry) {
    std::complex<double>* in = run.data(run.inputs);
    std::complex<double>* out = run.data(run.outputs);
    int64_t code = 0, failed_index = 0;
    Py_BEGIN_ALLOW_THREADS
    for (uint64_t s = 0; s < run.length; ++s) {
        if (s % 1024 == 0) run.progress.check(s);
        for (std::size_t k = 0; k < run.count; ++k) in[k] = run.input(k, s);
        const int64_t index = offset_index(run.first_index, s);
        const int64_t shutdown = s + 1 == run.length ? 1 : 0;
        code = run.lines ? delayed_native_step(run, record, entry, in, out, index, shutdown)
                         : entry.step(in, out, index, 1, shutdown, entry.context, record.state, record.cstate);
        if (code != 0) {
            failed_index = index;
            break;
        }
        for (std::size_t k = 0; k < run.count; ++k) run.output(k, s) = out[k];
    }
    Py_END_ALLOW_THREADS
    entry.end();
    clear_native_step(record);
    return finish_native(run, code, failed_index);
}

// After `step_single` wrote the body's outputs into `out`: the delayed outputs replace them, and the
// held undelayed inputs and the body's outputs enter the rings.
void push_python_sample(tessel::StepperDelayLines& lines, std::size_t count, std::complex<double>* out) {
    for (std::size_t k = 0; k < count; ++k) {
        const std::complex<double> body = out[k];
        const bool delayed_output = lines.output_lines.delays[k] > 0;
        if (delayed_output) out[k] = lines.output_lines.oldest(k);
        if (lines.input_lines.delays[k] > 0) lines.input_lines.push(k, lines.held_inputs[k]);
        if (delayed_output) lines.output_lines.push(k, body);
    }
}

bool python_road(Run& run) {
    PyRef method(PyObject_GetAttrString(run.stepper, "step_single"));
    if (!method) return false;
    std::complex<double>* in = run.data(run.inputs);
    std::complex<double>* out = run.data(run.outputs);
    bool warned = false;
    for (uint64_t s = 0; s < run.length; ++s) {
        run.progress.check(s);
        for (std::size_t k = 0; k < run.count; ++k) in[k] = run.input(k, s);
        if (run.lines) {
            for (std::size_t k = 0; k < run.count; ++k) {
                if (run.lines->input_lines.delays[k] > 0) {
                    run.lines->held_inputs[k] = in[k];
                    in[k] = run.lines->input_lines.oldest(k);
                }
            }
        }
        std::fill(out, out + run.count, std::complex<double>());
        PyRef index(PyLong_FromLongLong(offset_index(run.first_index, s)));
        if (!index) return false;
        PyObject* shutdown = s + 1 == run.length ? Py_True : Py_False;
        PyObject* arguments[] = {run.inputs.borrow(), run.outputs.borrow(), index.borrow(), Py_True, shutdown};
        PyRef result(PyObject_Vectorcall(method.borrow(), arguments, 5, nullptr));
        if (!result) return false;
        if (!warned && PyArray_Check(result.borrow())) {
            warned = true;
            if (PyErr_WarnEx(PyExc_RuntimeWarning,
                             "'step_single' returned an array, but return values are ignored. The 'step_single' "
                             "method must write results directly into the provided 'outputs' array (in-place "
                             "modification) and should not return anything. Use 'np.copyto(outputs, result)' to "
                             "copy data into the outputs array.",
                             1) < 0)
                return false;
        }
        if (run.lines) push_python_sample(*run.lines, run.count, out);
        for (std::size_t k = 0; k < run.count; ++k) run.output(k, s) = out[k];
    }
    return true;
}

// The delay lines of this run, taken out of the stepper's slot for its length (put back by the
// caller): Python code run by the loop (a `step_single` calling `setup` or `step` on the same
// stepper) then cannot free them under it. An empty slot gets new lines when the stepper declares a
// positive delay; lines made for another number of keys are stale (the stepper was bound again
// without a setup) and are rebuilt the same way.
bool take_delay_lines(Run& run, const std::unordered_map<std::string, std::size_t>& index,
                      std::unique_ptr<tessel::StepperDelayLines>& slot,
                      std::unique_ptr<tessel::StepperDelayLines>& lines) {
    if (slot && slot->input_lines.delays.size() == run.count) {
        lines = std::move(slot);
        return true;
    }
    slot.reset();
    auto fresh = std::make_unique<tessel::StepperDelayLines>();
    fresh->input_lines.delays.assign(run.count, 0);
    fresh->output_lines.delays.assign(run.count, 0);
    if (!read_delay_steps(run.stepper, "input_delay_steps", index, fresh->input_lines.delays) ||
        !read_delay_steps(run.stepper, "output_delay_steps", index, fresh->output_lines.delays))
        return false;
    if (!fresh->has_delays()) return true;
    tessel::ErrorHandler errors;
    if (!fresh->prepare(errors)) {
        PyErr_SetString(PyExc_ValueError, errors.message.c_str());
        return false;
    }
    lines = std::move(fresh);
    return true;
}

// Puts a run's delay lines back into the stepper's slot however the run ends, unless the slot got
// lines of its own meanwhile.
struct DelayLinesReturn {
    std::unique_ptr<tessel::StepperDelayLines>* slot;
    std::unique_ptr<tessel::StepperDelayLines> lines;
    ~DelayLinesReturn() {
        if (slot && lines && !*slot) *slot = std::move(lines);
    }
};

}  // namespace

bool read_delay_steps(PyObject* stepper, const char* name,
                      const std::unordered_map<std::string, std::size_t>& key_index, std::vector<int64_t>& delays) {
    PyRef mapping(PyObject_GetAttrString(stepper, name));
    if (!mapping) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
        PyErr_Clear();
        return true;
    }
    if (mapping.borrow() == Py_None) return true;
    bool valid = PyDict_Check(mapping.borrow());
    Py_ssize_t position = 0;
    PyObject *key = nullptr, *value = nullptr;
    while (valid && PyDict_Next(mapping.borrow(), &position, &key, &value)) {
        // The items are borrowed from a dict that the conversions below could change.
        const PyRef held_key = PyRef::borrowed(key), held_value = PyRef::borrowed(value);
        valid = false;
        if (!PyUnicode_Check(key)) break;
        Py_ssize_t size = 0;
        const char* text = PyUnicode_AsUTF8AndSize(key, &size);
        if (!text) break;
        const auto found = key_index.find(std::string(text, std::size_t(size)));
        const Py_ssize_t delay = PyNumber_AsSsize_t(value, PyExc_OverflowError);
        if (PyErr_Occurred() || found == key_index.end() || delay < 0) break;
        delays[found->second] = int64_t(delay);
        valid = true;
    }
    if (valid) return true;
    if (!PyErr_Occurred())
        PyErr_Format(PyExc_ValueError, "'%s' must map keys to non-negative delays in time steps.", name);
    return false;
}

const tessel::TimeSeries* stepping_inputs(PyObject* inputs, long long steps, double time_step, const char* type_error,
                                          std::shared_ptr<tessel::TimeSeries>& holder) {
    if (!inputs || inputs == Py_None) {
        if (steps < 0) {
            PyErr_SetString(PyExc_ValueError, "The number of time steps cannot be negative.");
            return nullptr;
        }
        if (!(time_step > 0)) {
            PyErr_SetString(PyExc_ValueError, "The duration of the time step must be positive.");
            return nullptr;
        }
        if (steps > tessel::TimeSeries::max_samples) {
            PyErr_Format(PyExc_ValueError, "Argument 'steps' must be at most %lld.",
                         static_cast<long long>(tessel::TimeSeries::max_samples));
            return nullptr;
        }
        // No key, so no row is ever read: the series only tells the length, and takes no storage.
        holder = std::make_shared<tessel::TimeSeries>();
        holder->time_step = time_step;
        holder->time_index = 0;
        holder->resize(0, int64_t(steps));
        return holder.get();
    }
    if (!PyObject_TypeCheck(inputs, time_series_type())) {
        PyErr_SetString(PyExc_TypeError, type_error);
        return nullptr;
    }
    holder = reinterpret_cast<TimeSeriesObject*>(inputs)->core;
    if (!holder) PyErr_SetString(PyExc_RuntimeError, "Object is not initialized.");
    return holder.get();
}

bool parse_step_arguments(PyObject* args, PyObject* kwargs, StepArguments& out) {
    static const char* keywords[] = {"inputs", "steps", "time_step", "show_progress", nullptr};
    return PyArg_ParseTupleAndKeywords(args, kwargs, "|OLdp:step", const_cast<char**>(keywords), &out.inputs,
                                       &out.steps, &out.time_step, &out.show_progress) != 0;
}

PyObject* run_stepping_loop(PyObject* stepper, const tessel::TimeSeries& series, bool show_progress,
                            std::unique_ptr<tessel::StepperDelayLines>* delay_lines) {
    Run run(stepper, series);
    run.progress.enabled = show_progress;
    run.length = uint64_t(std::max<int64_t>(series.length(), 0));
    run.progress.total = run.length;
    if (show_progress) std::cout << "Starting\xE2\x80\xA6\r" << std::flush;

    std::unordered_map<std::string, std::size_t> index;
    if (!read_keys(run, index)) return nullptr;
    DelayLinesReturn lines{delay_lines, nullptr};
    if (delay_lines && !take_delay_lines(run, index, *delay_lines, lines.lines)) return nullptr;
    run.lines = lines.lines.get();
    if (!map_rows(run, index)) return nullptr;

    const npy_intp size = npy_intp(run.count);
    run.inputs = PyRef(PyArray_ZEROS(1, const_cast<npy_intp*>(&size), NPY_CDOUBLE, 0));
    if (!run.inputs) return nullptr;
    run.outputs = PyRef(PyArray_ZEROS(1, const_cast<npy_intp*>(&size), NPY_CDOUBLE, 0));
    if (!run.outputs) return nullptr;
    if (!pin_memory(run.inputs.borrow(), run.input_pin) || !pin_memory(run.outputs.borrow(), run.output_pin))
        return nullptr;
    make_result(run);
    run.progress.deadline = Clock::now();

    // The entries are held for the whole road: a tuple that owns its context keeps it alive while
    // the interpreter lock is released.
    NativeStep record;
    PyRef series_entry(run.lines ? Py_NewRef(Py_None) : find_native_series(stepper));
    const int series_found = load_entry(series_entry.borrow(), record);
    if (series_found < 0) return nullptr;
    bool done = false;
    if (series_found == 1) {
        if (is_extension_step_function(record.step)) {
            PyErr_SetString(PyExc_ValueError,
                            "'_native_series' must be a series function, not a native step function of the extension.");
            return nullptr;
        }
        NativeEntryRun entry;
        if (!check_entry_key_count(record, run.inputs.borrow(), run.outputs.borrow()) ||
            !entry.begin(record, Py_ssize_t(run.count)))
            return nullptr;
        done = series_road(run, record, entry);
    } else {
        PyRef step_entry(find_native_entry(stepper));
        const int step_found = load_entry(step_entry.borrow(), record);
        if (step_found < 0) return nullptr;
        // Whoever made the entry, its library kernel is prepared (its structure checked and copied)
        // for this run, and what it steps is marked as being stepped until the run ends.
        NativeEntryRun entry;
        if (step_found == 1 && (!check_entry_key_count(record, run.inputs.borrow(), run.outputs.borrow()) ||
                                !entry.begin(record, Py_ssize_t(run.count))))
            return nullptr;
        done = step_found == 1 ? native_road(run, record, entry) : python_road(run);
    }
    if (!done) return nullptr;

    run.result->time_step = series.time_step;
    PyObject* object = get_time_series_object(run.result);
    if (!object) return nullptr;
    if (show_progress) std::cout << "Progress: " << run.length << '/' << run.length << '\n' << std::flush;
    return object;
}

}  // namespace veltrix
