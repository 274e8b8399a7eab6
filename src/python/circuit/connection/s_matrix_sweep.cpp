// The S-matrix sweep driver: arguments, preparation, samples applied and started in order with a
// bounded number of runs in flight, polling, results, and the restore of the swept objects.
#include "python/circuit/connection/s_matrix_sweep.hpp"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "circuit/connection/sweep_sampler.hpp"
#include "core/model.hpp"
#include "layout/component.hpp"
#include "layout/technology.hpp"
#include "python/circuit/connection/random_variable_type.hpp"
#include "python/circuit/connection/sweep_plan.hpp"
#include "python/circuit/connection/sweep_variables.hpp"
#include "python/circuit/network/model_run.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/py_ref.hpp"
#include "python/layout/component_type.hpp"
#include "python/layout/technology_type.hpp"

namespace veltrix {

namespace {

// The limit keeps every corner index inside a 64-bit count with room to spare.
constexpr std::size_t max_sampled_variables = 62;

// The object pointers are borrowed from the call's arguments, which outlive the sweep, so nothing
// here is released. The initial values are the defaults of the call, since the argument parser
// leaves the target of an absent keyword untouched. A null `component_kwargs`, `model_kwargs` or
// `callback` means that none was given.
struct Options {
    int show_progress = 1;
    long long random_samples = 0;
    long long corner_samples = 0;
    double corner_coverage = 0.95;
    PyObject* random_seed = Py_None;
    long long parallel_jobs = 0;
    int chain_technology_updates = 1;
    int chain_component_updates = 1;
    PyObject* component_args = nullptr;
    PyObject* component_kwargs = nullptr;
    PyObject* model_kwargs = nullptr;
    PyObject* callback = nullptr;
};

// A sample count as a long long, a count no long long holds saturating to the nearest end: every
// such count is past the sampler's bounds (or means "all", as a negative one does), which then
// name the argument.
int saturating_count(PyObject* object, void* out) {
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
    // Only a -1 without overflow can mean a failed conversion, such as a TypeError for a string;
    // an overflow also returns -1 but sets no Python error. 10**30 ends up as LLONG_MAX and
    // -10**30 as LLONG_MIN.
    if (value == -1 && !overflow && PyErr_Occurred()) return 0;
    *static_cast<long long*>(out) = overflow > 0 ? LLONG_MAX : overflow < 0 ? LLONG_MIN : value;
    return 1;
}

// Accepts keywords only: the `$` in the format says so, and the positional tuple given to the
// parser is empty because s_matrix_function reads the positional arguments itself. The keyword
// list, the format and the target addresses must keep the same order; each `O&` uses up two of the
// addresses, a converter and its target.
bool parse_options(PyObject* kwargs, Options& o) {
    static const char* keywords[] = {"show_progress",
                                     "random_samples",
                                     "corner_samples",
                                     "corner_coverage",
                                     "random_seed",
                                     "parallel_jobs",
                                     "chain_technology_updates",
                                     "chain_component_updates",
                                     "component_args",
                                     "component_kwargs",
                                     "model_kwargs",
                                     "callback_fn",
                                     nullptr};
    PyRef no_positional(PyTuple_New(0));
    if (!no_positional) return false;
    if (!PyArg_ParseTupleAndKeywords(no_positional.borrow(), kwargs, "|$pO&O&dOLppOOOO:s_matrix",
                                     const_cast<char**>(keywords), &o.show_progress, saturating_count,
                                     &o.random_samples, saturating_count, &o.corner_samples, &o.corner_coverage, &o.random_seed, &o.parallel_jobs,
                                     &o.chain_technology_updates, &o.chain_component_updates, &o.component_args,
                                     &o.component_kwargs, &o.model_kwargs, &o.callback))
        return false;
    // Written as a negated conjunction so that NaN, which fails both comparisons, is refused along
    // with 0 and 1.
    if (!(o.corner_coverage > 0.0 && o.corner_coverage < 1.0)) {
        PyErr_SetString(PyExc_ValueError, "Argument 'corner_coverage' must be strictly between 0 and 1.");
        return false;
    }
    if (!o.component_args) {
        o.component_args = no_positional.borrow();  // the empty tuple is immortal
    } else if (!PyTuple_Check(o.component_args)) {
        PyErr_SetString(PyExc_TypeError, "Argument 'component_args' must be a tuple.");
        return false;
    }
    // None is refused here, as it is not a dict; only leaving the keyword out keeps the pointer
    // null. The same holds for `model_kwargs`.
    if (o.component_kwargs && !PyDict_Check(o.component_kwargs)) {
        PyErr_SetString(PyExc_TypeError, "Argument 'component_kwargs' must be a dict.");
        return false;
    }
    if (o.model_kwargs && !PyDict_Check(o.model_kwargs)) {
        PyErr_SetString(PyExc_TypeError, "Argument 'model_kwargs' must be a dict.");
        return false;
    }
    // None counts as no callback, and the null stored here is what prepare() tests.
    if (o.callback == Py_None) o.callback = nullptr;
    if (o.callback && !PyCallable_Check(o.callback)) {
        PyErr_SetString(PyExc_TypeError, "Argument 'callback_fn' must be callable.");
        return false;
    }
    if (o.random_seed != Py_None && !PyLong_Check(o.random_seed)) {
        PyErr_SetString(PyExc_TypeError, "Argument 'random_seed' must be an integer.");
        return false;
    }
    return true;
}

// The low 32 bits of the seed (two's complement for negative numbers, any size of integer), or a
// word of the system's random source.
bool seed_of(PyObject* seed, uint32_t& out) {
    if (seed == Py_None) {
        std::random_device device("default");
        out = static_cast<uint32_t>(device());
        return true;
    }
    // The mask conversion wraps instead of raising OverflowError: 2**32 + 7 gives 7, and -1 gives
    // 0xFFFFFFFF after the cast. All ones is also its error value, so the error indicator has to
    // tell the two apart.
    const unsigned long long bits = PyLong_AsUnsignedLongLongMask(seed);
    if (bits == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
    out = static_cast<uint32_t>(bits);
    return true;
}


// The state of one `s_matrix` call. run() resolves the main component, prepares samples and plan,
// then starts the samples in order and polls their runs; restore_after_failure() has to be called
// when run() returned null or threw. Destruction puts nothing back, so changed objects depend on
// these two methods. `args_` is borrowed, which ties the object to the duration of the call.
class Sweep {
public:
    Sweep(PyObject* args, const Options& options, uint32_t seed) : args_(args), options_(options), sampler_(seed) {}

    // The result tuple, or null with a Python error.
    PyObject* run(const std::vector<double>& frequencies, bool electrical);
    // After a failure: every object back to its saved keyword arguments (a warning per failure),
    // the original error kept.
    void restore_after_failure();

private:
    bool resolve_main(bool electrical);
    bool prepare();
    bool start_sample(std::size_t i);
    bool poll();
    bool collect(std::size_t k, PyObject* runner);

    PyObject* args_;
    Options options_;
    tessel::SweepSampler sampler_;
    std::vector<double> frequencies_;

    SweepMain main_;
    // The component as first resolved. `main_.object` is replaced whenever a component function is
    // called again.
    PyRef first_component_;
    PyRef technology_object_;
    SweepVariables variables_;
    // Element j of a sample row belongs to `sampled_[j]`; prepare() builds the sampler's
    // dimensions in this order to make that true.
    std::vector<std::shared_ptr<PyRandomVariable>> sampled_;
    SweepPlan plan_;
    tessel::SweepSamples samples_;

    PyRef variables_list_;
    // A list with one tuple per sample. An item is null until its sample starts, and its tuple
    // ends in None until the S matrix arrives.
    PyRef results_;
    PyRef callback_args_;
    PyRef run_kwargs_;
    // This same dictionary sits in `run_kwargs_` under "updates", so refilling it is enough to
    // give the next run new values.
    PyRef updates_;

    // One slot per sample: the runner while the run is in flight, null before the start and after
    // the result is collected. `running_` counts the slots that are not null.
    std::vector<PyRef> slots_;
    std::vector<PyRef> finished_;  // kept until the sweep returns
    std::size_t running_ = 0;
    std::size_t lowest_ = 0;  // no occupied slot below this one
    // True from just before the first sample is applied until a restore is attempted.
    bool modified_ = false;
};

// Fills `main_` from the first positional argument, either a Component or a callable that makes
// one. `main_.function` is set only for a callable, which is how the plan later chooses between
// calling it again and updating the component in place.
bool Sweep::resolve_main(bool electrical) {
    PyObject* component = PyTuple_GET_ITEM(args_, 0);
    main_.args = options_.component_args;
    main_.kwargs = options_.component_kwargs;
    main_.electrical = electrical;
    if (PyObject_TypeCheck(component, component_type())) {
        main_.object = PyRef::borrowed(component);
    } else if (PyCallable_Check(component)) {
        PyRef made(PyObject_Call(component, options_.component_args, options_.component_kwargs));
        if (!made) return false;
        if (!PyObject_TypeCheck(made.borrow(), component_type())) {
            PyErr_SetString(PyExc_TypeError, "Return object from 'component' function must be a Component instance.");
            return false;
        }
        main_.object = std::move(made);
        main_.function = component;
    } else {
        PyErr_SetString(PyExc_TypeError,
                        "Argument 'component' must be a Component instance or a callable that returns a Component "
                        "instance.");
        return false;
    }
    first_component_ = PyRef::borrowed(main_.object.borrow());
    if (!main_.refresh("Component '%s' has no active %s model.")) return false;
    // The plan knows the main objects by what they were at the start. A component function can
    // return new objects on each call, so `component`, `technology` and `model` move on, while
    // these three stay fixed for the comparisons in SweepPlan::apply() and SweepPlan::restore().
    main_.start_component = main_.component;
    main_.start_technology = main_.technology;
    main_.start_model = main_.model;
    if (!main_.technology) {
        PyErr_SetString(PyExc_RuntimeError, "Component has no technology.");
        return false;
    }
    technology_object_ = PyRef(get_technology_object(main_.technology));
    if (!technology_object_) return false;
    // The variable parsing in prepare() and the model updates both go through this Python object,
    // so a model without one is refused early.
    if (!main_.model->python_object) {
        PyErr_SetString(PyExc_RuntimeError, "Model has no Python object.");
        return false;
    }
    return true;
}

// OverflowError for a sample list beyond the bound, naming the argument that asked for it.
void refuse_sample_count(const tessel::SweepSampleResult& sampled) {
    // PyErr_Format reads its variadic arguments as the format says, so the counts are cast to the
    // exact type that `%llu` expects.
    const auto requested = static_cast<unsigned long long>(sampled.requested);
    const auto bound = static_cast<unsigned long long>(tessel::max_sweep_samples);
    switch (sampled.status) {
        case tessel::SweepSampleStatus::too_many_corners:
            PyErr_Format(PyExc_OverflowError,
                         "Argument 'corner_samples' asks for %llu corner samples, above the maximum allowed: %llu.",
                         requested, bound);
            return;
        case tessel::SweepSampleStatus::too_many_random:
            PyErr_Format(PyExc_OverflowError, "Argument 'random_samples' is above the maximum allowed: %llu.", bound);
            return;
        case tessel::SweepSampleStatus::too_many_combined:
            PyErr_Format(PyExc_OverflowError,
                         "Arguments 'random_samples' and 'corner_samples' ask for %llu samples together, above the "
                         "maximum allowed: %llu.",
                         requested, bound);
            return;
        case tessel::SweepSampleStatus::too_many_enumerated:
            PyErr_Format(PyExc_OverflowError,
                         "Argument 'random_samples' asks for all %llu combinations of the discrete variables, above "
                         "the maximum allowed: %llu.",
                         requested, bound);
            return;
        default:
            // prepare() deals with `ok` and `too_many_combinations` before calling this, so a
            // status that reaches this branch is reported as too many variables.
            PyErr_Format(PyExc_OverflowError, "Number of random variables is above the maximum allowed: %zu.",
                         max_sampled_variables);
            return;
    }
}

// Turns the arguments into variables, samples and an update plan, then makes the containers that
// the runs share. The sample counts are settled before apply_parents() and the plan, and the plan
// comes before the lists because it decides the order of the variables in them.
bool Sweep::prepare() {
    PyRef component_object(get_component_object(main_.component));
    if (!component_object) return false;
    PyRef model_object = PyRef::borrowed(main_.model->python_object);
    const SweepObjects objects{component_object.borrow(), technology_object_.borrow(), model_object.borrow()};
    // Index 2 skips the component and the frequencies.
    const bool parsed = PyTuple_GET_SIZE(args_) > 2
                            ? parse_sweep_variables(args_, 2, objects, variables_)
                            : collect_default_variables(objects, main_.component, main_.technology, main_.model,
                                                        variables_);
    if (!parsed) return false;

    // Everything that can refuse the request is decided before any object is changed.
    sampled_ = sampled_variables(variables_);
    if (sampled_.size() > max_sampled_variables) {
        PyErr_Format(PyExc_OverflowError, "Number of random variables is above the maximum allowed: %zu.",
                     max_sampled_variables);
        return false;
    }
    // A discrete variable with three values in its tuple gets a `discrete_size` of 3, and a normal
    // one only the flag. A uniform variable sets neither of them.
    std::vector<tessel::SweepDimension> dimensions;
    for (const auto& variable : sampled_) {
        tessel::SweepDimension d;
        d.normal = variable->variable_type == PyRandomVariable::normal;
        if (variable->variable_type == PyRandomVariable::discrete && variable->value_spec &&
            PyTuple_Check(variable->value_spec))
            d.discrete_size = static_cast<std::size_t>(PyTuple_GET_SIZE(variable->value_spec));
        dimensions.push_back(d);
    }
    const tessel::SweepSampleResult sampled =
        tessel::build_sweep_samples(sampler_, dimensions, options_.random_samples, options_.corner_samples,
                                    options_.corner_coverage, samples_);
    // This status has its own message because the count does not fit an integer, so there is no
    // number to print.
    if (sampled.status == tessel::SweepSampleStatus::too_many_combinations) {
        PyErr_SetString(PyExc_OverflowError,
                        "Number of discrete variable combinations overflows the maximum integer size in this "
                        "platform. Please reduce the number of possible combinations.");
        return false;
    }
    if (sampled.status != tessel::SweepSampleStatus::ok) {
        refuse_sample_count(sampled);
        return false;
    }
    // A warning filter that raises makes this call return -1. The sweep then ends here, before
    // parents are applied or a plan is built.
    if (sampled.negative_random_ignored &&
        PyErr_WarnEx(PyExc_RuntimeWarning,
                     "Argument 'random_samples' ignored: negative value is only meaningful when all variables are "
                     "discrete.",
                     1) < 0)
        return false;

    variables_.apply_parents();
    if (!plan_.build(variables_, main_, options_.chain_technology_updates, options_.chain_component_updates))
        return false;

    const auto& order = plan_.update_order();
    variables_list_ = PyRef(PyList_New(Py_ssize_t(order.size())));
    if (!variables_list_) return false;
    for (std::size_t j = 0; j < order.size(); ++j) {
        PyObject* object = get_random_variable_object(order[j]);
        if (!object) return false;
        // The macro takes over the new reference, so the object is not released here. After an
        // early return the items not yet filled are null, which the list's deallocation accepts.
        PyList_SET_ITEM(variables_list_.borrow(), Py_ssize_t(j), object);
    }
    results_ = PyRef(PyList_New(Py_ssize_t(samples_.count)));
    if (!results_) return false;
    // The argument tuple is made once and passed to every callback. It holds a tuple of the
    // variables and not the list itself, so a callback cannot change the list that the sweep
    // returns.
    if (options_.callback) {
        PyRef variables_tuple(PyList_AsTuple(variables_list_.borrow()));
        if (!variables_tuple) return false;
        callback_args_ = PyRef(PyTuple_Pack(2, first_component_.borrow(), variables_tuple.borrow()));
        if (!callback_args_) return false;
    }
    // A copy, so that adding "updates" leaves the caller's dictionary alone. An "updates" key
    // given in `model_kwargs` is replaced.
    run_kwargs_ = PyRef(options_.model_kwargs ? PyDict_Copy(options_.model_kwargs) : PyDict_New());
    if (!run_kwargs_) return false;
    updates_ = PyRef(plan_.make_updates(variables_));
    if (!updates_ || PyDict_SetItemString(run_kwargs_.borrow(), "updates", updates_.borrow()) < 0) return false;
    slots_.resize(samples_.count);
    return true;
}

// Applies sample i and starts its run in a fixed order: variable values, rebuilt objects,
// callback, updates dictionary, result entry, run. The updates and the recorded values are
// therefore read as they stand after the callback.
bool Sweep::start_sample(std::size_t i) {
    if (options_.show_progress) {
        std::printf("Starting sample %zu of %zu\u2026\n", i + 1, samples_.count);
        std::fflush(stdout);
    }
    // The row holds one cumulative probability per sampled variable; 0.5 puts a normal variable at
    // its mean, for example. Variables outside `sampled_` keep the value they have.
    const double* row = samples_.row(i);
    for (std::size_t j = 0; j < sampled_.size(); ++j)
        if (!PyRef(set_by_cdf(*sampled_[j], row[j]))) return false;
    // Set before the update and not after it, because an apply() that fails halfway has already
    // changed some objects.
    modified_ = true;
    if (!plan_.apply(variables_, main_)) return false;
    if (callback_args_ && !PyRef(PyObject_Call(options_.callback, callback_args_.borrow(), nullptr))) return false;
    if (!plan_.fill_updates(updates_.borrow(), variables_)) return false;

    // The values are recorded now because the next sample overwrites them on the same variables
    // while this run may still be in flight. With two variables the tuple has three items, the
    // last one None until collect() supplies the S matrix.
    const auto& order = plan_.update_order();
    PyRef entry(PyTuple_New(Py_ssize_t(order.size() + 1)));
    if (!entry) return false;
    for (std::size_t j = 0; j < order.size(); ++j) {
        PyObject* value = static_cast<PyRandomVariable*>(order[j].get())->value;
        PyTuple_SET_ITEM(entry.borrow(), Py_ssize_t(j), Py_NewRef(value ? value : Py_None));
    }
    PyTuple_SET_ITEM(entry.borrow(), Py_ssize_t(order.size()), Py_NewRef(Py_None));
    // The item is still null here, so a macro that releases no old value is enough. collect()
    // replaces a real tuple and uses PyList_SetItem, which does release it.
    PyList_SET_ITEM(results_.borrow(), Py_ssize_t(i), entry.release());

    PyRef runner(start_model_run(main_.model, main_.component.get(), frequencies_, run_kwargs_.borrow()));
    // A runner that comes with a pending Python error also counts as a failure. When there is no
    // error one is set, since returning null to the interpreter requires it.
    if (!runner || PyErr_Occurred()) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "Error starting S matrix computation.");
        return false;
    }
    slots_[i] = std::move(runner);
    ++running_;
    return true;
}

// Puts the S matrix into the entry of sample k, whose other items stay as they were started.
bool Sweep::collect(std::size_t k, PyObject* runner) {
    PyRef s_matrix(get_runner_smatrix(runner));
    if (!s_matrix) return false;
    PyObject* started = PyList_GET_ITEM(results_.borrow(), Py_ssize_t(k));
    // The number of variable values: a started tuple of three items gives 2, so items 0 and 1 are
    // carried over with a new reference each and item 2 is the S matrix.
    const Py_ssize_t m = PyTuple_GET_SIZE(started) - 1;
    PyRef entry(PyTuple_New(m + 1));
    if (!entry) return false;
    for (Py_ssize_t j = 0; j < m; ++j) PyTuple_SET_ITEM(entry.borrow(), j, Py_NewRef(PyTuple_GET_ITEM(started, j)));
    PyTuple_SET_ITEM(entry.borrow(), m, s_matrix.release());
    // PyList_SetItem takes over the reference even when it fails, so the release is right in both
    // cases.
    return PyList_SetItem(results_.borrow(), Py_ssize_t(k), entry.release()) == 0;
}

// One pass over the runs in flight: finished ones are collected, and a failed one ends the sweep.
// Call it only while `running_` is above 0. An occupied slot then stops `lowest_` before the slots
// of samples not started yet; without one it would move past them, and their runs would never be
// polled.
bool Sweep::poll() {
    bool busy = false;
    while (lowest_ < slots_.size() && !slots_[lowest_]) ++lowest_;
    for (std::size_t k = lowest_; k < slots_.size() && running_ > 0; ++k) {
        if (!slots_[k]) continue;
        std::string message;
        if (!read_runner_status(slots_[k].borrow(), &message, nullptr, nullptr)) return false;
        if (message == "success") {
            if (!collect(k, slots_[k].borrow())) return false;
            // Moving the runner out leaves the slot null, which tells later passes that this
            // sample is done.
            finished_.push_back(std::move(slots_[k]));
            --running_;
            if (options_.show_progress) {
                std::printf("Sample %zu done.\n", k + 1);
                std::fflush(stdout);
            }
        } else if (message == "running") {
            busy = true;
        } else if (message == "error") {
            // An error that is already pending is kept; the general message serves a run that left
            // none.
            if (!PyErr_Occurred()) set_runner_error("Model run resulted in error", slots_[k].borrow());
            return false;
        } else {
            PyErr_Format(PyExc_RuntimeError,
                         "Model status 'message' must be one of 'success', 'error', or 'running' (found '%s').",
                         message.c_str());
            return false;
        }
    }
    // There is no wait when every run looked at has ended, so the next sample can start at once.
    if (busy) wait_poll_interval();
    return true;
}

PyObject* Sweep::run(const std::vector<double>& frequencies, bool electrical) {
    frequencies_ = frequencies;
    if (!resolve_main(electrical) || !prepare()) return nullptr;
    const std::size_t n = samples_.count;
    const long long jobs = options_.parallel_jobs;
    // `n - 1` is evaluated only inside the loop, so an empty sample list cannot wrap it. The sweep
    // then goes straight to the restore and returns an empty result list.
    for (std::size_t i = 0; i < n; ++i) {
        if (!start_sample(i)) return nullptr;
        // After any sample but the last, this polls until a place is free: with `parallel_jobs` 2,
        // samples 0 and 1 start at once and sample 2 waits for one of them to end. After the last
        // sample it polls until no run is left, whatever the limit.
        for (;;) {
            if (running_ > 0 && i == n - 1) {
                if (!poll()) return nullptr;
                continue;
            }
            // The cast sees only positive limits, as the first condition takes zero and negative
            // ones. After the last sample this line is reached with `running_` at 0, so it breaks
            // then too.
            if (jobs <= 0 || running_ < static_cast<unsigned long long>(jobs)) break;
            if (!poll()) return nullptr;
        }
    }
    // Attempted once: a restore that fails here is not run again by the failure path.
    modified_ = false;
    // An error kept during the restore fails the whole call, even though all S matrices are
    // computed. An object that merely could not be reset gives a warning, and the results are
    // still returned.
    FirstError errors;
    plan_.restore(main_, errors);
    if (!errors.raise()) return nullptr;
    if (options_.show_progress && n > 0) {
        std::fputs("All samples done!\n", stdout);
        std::fflush(stdout);
    }
    return PyTuple_Pack(2, variables_list_.borrow(), results_.borrow());
}

void Sweep::restore_after_failure() {
    // Runs still in flight are let go, not stopped: models that go on computing work on copies.
    slots_.clear();
    // Either no sample was applied or run() has already tried the restore. The pending error stays
    // as it is.
    if (!modified_) return;
    FirstError errors;
    // Holding the original error clears the indicator, so the Python calls of the restore start
    // without a pending exception.
    errors.keep();
    try {
        plan_.restore(main_, errors);
    } catch (...) {
        // With the original error held, keep() discards the one made from the C++ exception.
        set_error_from_exception();
        errors.keep();
    }
    errors.raise();
}

}  // namespace

PyObject* s_matrix_function(PyObject*, PyObject* args, PyObject* kwargs) {
    if (PyTuple_GET_SIZE(args) < 2) {
        PyErr_SetString(PyExc_TypeError,
                        "'s_matrix' expects at least 2 positional arguments: component and frequencies.");
        return nullptr;
    }
    // The vector cannot signal a failure, so only the error indicator shows one.
    std::vector<double> frequencies = parse_real_vector(PyTuple_GET_ITEM(args, 1), "frequencies", true);
    if (PyErr_Occurred()) return nullptr;
    // A frequency that is not a number selects no model domain (NaN is not below 6e12) and every run
    // would return values at it.
    for (double f : frequencies) {
        if (!std::isfinite(f)) {
            PyErr_SetString(PyExc_ValueError, "Argument 'frequencies' must hold finite numbers.");
            return nullptr;
        }
    }
    bool electrical = false;
    // One frequency below the limit decides for all of them: 1e9 together with 2e14 selects the
    // electrical model.
    for (double f : frequencies) electrical = electrical || f < 6e12;
    Options options;
    // `kwargs` is null for a call without keywords, which the argument parser accepts.
    if (!parse_options(kwargs, options)) return nullptr;
    uint32_t seed = 0;
    if (!seed_of(options.random_seed, seed)) return nullptr;

    Sweep sweep(args, options, seed);
    PyObject* result = nullptr;
    // A C++ exception must not pass through the interpreter's C frames. After one the result is
    // still null, so the restore below covers both kinds of failure.
    try {
        result = sweep.run(frequencies, electrical);
    } catch (...) {
        set_error_from_exception();
    }
    if (!result) sweep.restore_after_failure();
    return result;
}

// CPython takes the text before the "--" line as the signature shown by introspection, so it has
// to begin with the function's name. The defaults repeat those in Options and the 62 repeats
// `max_sampled_variables`, so a change there has to be made here as well.
const char* const s_matrix_doc =
    "s_matrix(component, frequencies, *variables, show_progress=True, random_samples=0, corner_samples=0, "
    "corner_coverage=0.95, random_seed=None, parallel_jobs=0, chain_technology_updates=True, "
    "chain_component_updates=True, component_args=(), component_kwargs={}, model_kwargs={}, callback_fn=None)\n"
    "--\n\n"
    "Compute the S matrix of a component for samples of its random variables.\n\n"
    "For every sample the variables are set, the parametric technologies, components (sub-components\n"
    "first) and models that depend on them are rebuilt with the new values, and the component's active\n"
    "model is started. After the last run every rebuilt object is restored to the keyword arguments it\n"
    "had before the sweep; a failed sweep restores them too, then raises its error.\n\n"
    "Args:\n"
    "   component: Component, or a callable returning one (called with 'component_args' and\n"
    "      'component_kwargs', again for each sample when the component itself is updated).\n"
    "   frequencies (Sequence[float]): Frequencies in Hz. Any value below 6e12 selects the active\n"
    "      electrical model, otherwise the active optical model runs.\n"
    "   *variables: RandomVariable instances (a variable without parent belongs to the component),\n"
    "      '(name, object)' naming a variable in the 'random_variables' of 'object',\n"
    "      '(name, object, random_variable_kwargs)' making a new variable, or '(ref_spec, updates)'\n"
    "      whose 'updates' dictionary lists variables under 'technology_updates', 'component_updates'\n"
    "      or 'model_updates' for circuit models (passed to them in the keyword argument 'updates').\n"
    "      'object' is a Component, Technology or Model, or one of the words 'component',\n"
    "      'technology' and 'model' for the swept component, its technology and its active model.\n"
    "      Without variables, those listed by the component, its technology and its model are used.\n"
    "   show_progress (bool): Print a line when each sample starts and ends.\n"
    "   random_samples (int): Number of Latin hypercube samples. A negative value asks for every\n"
    "      combination of values when all variables are discrete.\n"
    "   corner_samples (int): Number of corner samples; negative (or at least 2**n for n variables)\n"
    "      for every corner, otherwise a Latin hypercube selection of corners.\n"
    "   corner_coverage (float): Probability between the low and high corners of normal variables.\n"
    "   random_seed (int | None): Seed of the sampling sequence (its low 32 bits are used).\n"
    "   parallel_jobs (int): Largest number of runs in flight; 0 or negative for no limit.\n"
    "   chain_technology_updates (bool): A technology update also rebuilds the components using it.\n"
    "   chain_component_updates (bool): A component update also rebuilds the components above it.\n"
    "   component_args (tuple): Positional arguments of the component function or update.\n"
    "   component_kwargs (dict): Keyword arguments of the component function or update.\n"
    "   model_kwargs (dict): Keyword arguments of every model run.\n"
    "   callback_fn: Called as 'callback_fn(component, variables)' before every run.\n\n"
    "Returns:\n"
    "   Tuple '(variables, results)': the variables in update order, and for each sample a tuple of\n"
    "   their values followed by the computed SMatrix.\n\n"
    "At most 62 variables that are not fixed can be sampled, and a sweep runs at most 1048576\n"
    "samples (corners, random samples and enumerated combinations together).";

}  // namespace veltrix
