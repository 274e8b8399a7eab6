// The attributes of `veltrix._CircuitKernel` that expose its plan: schedule, loops, fused runs,
// silence, activation, path delays, and the `plan` dictionary that code generators follow.
#include <Python.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "python/circuit/time_domain/circuit_kernel_object.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/list_from.hpp"
#include "python/frame/numpy_api.hpp"

namespace veltrix {

namespace {

using tessel::CircuitKernel;
using tessel::KernelInstance;
using tessel::ScheduleEntry;

// Like the other item makers here, this gives a new reference, or null with a Python error set, so
// it can be passed by name to `tuple_from` and `list_from`.
PyObject* index_object(size_t value) { return PyLong_FromSize_t(value); }
PyObject* bool_object(bool value) { return PyBool_FromLong(value ? 1 : 0); }

PyObject* indices(const std::vector<size_t>& values) { return tuple_from(values, index_object); }

// Templated on the container. The lambda takes a plain `bool`, so the proxy elements of a
// `std::vector<bool>` convert as well.
template <typename Bits>
PyObject* flags(const Bits& bits) {
    return tuple_from(bits, [](bool bit) { return bool_object(bit); });
}

// A float64 (2n, 2n) array holding a copy of a real direct matrix; None when there is none.
PyObject* direct_array(const std::vector<double>& values, size_t n) {
    if (values.empty()) Py_RETURN_NONE;
    // The side is twice the instance size: n = 2 gives a 4 x 4 array of 16 doubles. The copy below
    // runs over the whole vector, so `values` must hold exactly 4 * n * n numbers; a longer one
    // would write past the array.
    const Py_ssize_t shape[] = {static_cast<Py_ssize_t>(2 * n), static_cast<Py_ssize_t>(2 * n)};
    PyObject* array = make_array(2, shape, NPY_DOUBLE);
    if (array)
        std::copy(values.begin(), values.end(), static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array))));
    return array;
}

PyObject* connections_object(const std::vector<tessel::KernelConnection>& connections) {
    return tuple_from(connections, [](const tessel::KernelConnection& c) {
        // `n` reads a `Py_ssize_t` from C varargs, which are not converted to fit the format. The
        // casts make each argument match, whatever integer type the field has.
        return Py_BuildValue("(nnn)", Py_ssize_t(c.from_port), Py_ssize_t(c.to_instance), Py_ssize_t(c.to_port));
    });
}

PyObject* links_object(const std::vector<tessel::KernelLink>& links) {
    return tuple_from(links, [](const tessel::KernelLink& l) {
        return Py_BuildValue("(nnnn)", Py_ssize_t(l.from_instance), Py_ssize_t(l.from_port), Py_ssize_t(l.to_instance),
                             Py_ssize_t(l.to_port));
    });
}

PyObject* delays_object(const KernelInstance& instance, const tessel::DelayLineSet& lines) {
    // The test is on the instance and not on `lines`, so an instance without delay lines shows
    // None for both its input and its output delays, never a tuple of zeros.
    if (!instance.has_delay_lines()) Py_RETURN_NONE;
    return tuple_from(lines.delays, [](int64_t d) { return PyLong_FromLongLong(d); });
}

PyObject* native_object(const KernelInstanceReferences& references) {
    const NativeStep& native = references.native;
    // Without a parsed native function the whole item is None, so a reader never meets a tuple
    // with a zero step address.
    if (!native.step) Py_RETURN_NONE;
    // `borrow()` gives no ownership, while the tuple must own its items, so both the array and the
    // None that replaces a missing one need a reference of their own.
    auto array_or_none = [](const PyRef& array) { return Py_NewRef(array ? array.borrow() : Py_None); };
    // The step and the context leave as plain integers, which keep nothing alive. The context's
    // owner is held by the record's `native_entry`, so the addresses hold good only as long as
    // that reference does.
    return tuple_of([&native] { return PyLong_FromVoidPtr(reinterpret_cast<void*>(native.step)); },
                    [&native] { return PyLong_FromVoidPtr(native.context); },
                    [&] { return array_or_none(native.state_array); },
                    [&] { return array_or_none(native.cstate_array); });
}

// `Py_RETURN_NONE` is a statement. This wrapper makes it an expression, for use in the conditional
// operators below.
PyObject* none() { Py_RETURN_NONE; }

PyObject* mode_factor_object(const tessel::KernelModeFactor& mode) {
    return tuple_of([&mode] { return index_object(mode.port); },
                    [&mode] { return PyComplex_FromDoubles(mode.factor.real(), mode.factor.imag()); });
}

PyObject* path_object(const tessel::KernelPath& path) {
    return Py_BuildValue("(nnn)", Py_ssize_t(path.input), Py_ssize_t(path.output), Py_ssize_t(path.delay));
}

// `index` must be valid in both `kernel.instances` and `references`, which run in parallel. The
// values are passed as callables that capture local names by reference, so they can run only
// during this call.
PyObject* instance_object(const KernelRecord& record, size_t index) {
    const KernelInstance& instance = record.kernel.instances[index];
    const size_t n = instance.size();
    return dict_of(
        DictItem{"size", [n] { return index_object(n); }},
        DictItem{"native", [&] { return native_object(record.references[index]); }},
        DictItem{"mode_factors", [&] { return tuple_from(instance.mode_factors, mode_factor_object); }},
        DictItem{"input_delays", [&] { return delays_object(instance, instance.input_lines); }},
        DictItem{"output_delays", [&] { return delays_object(instance, instance.output_lines); }},
        DictItem{"connections", [&] { return connections_object(instance.connections); }},
        DictItem{"paths", [&] { return instance.all_paths ? none() : tuple_from(instance.paths, path_object); }},
        DictItem{"silent", [&] { return flags(instance.silent); }},
        DictItem{"direct", [&] { return direct_array(instance.direct, n); }},
        DictItem{"stateless", [&] { return bool_object(instance.stateless); }},
        DictItem{"body_direct", [&] { return direct_array(instance.body_direct, n); }},
        DictItem{"commit_pass", [&] { return bool_object(instance.commit_pass); }});
}

// A negative number marks the lack of a unit, since 0 is a valid index: -1 becomes None and 0
// stays 0.
PyObject* commit_unit_object(int64_t unit) { return unit < 0 ? none() : PyLong_FromLongLong(unit); }

PyObject* jacobian_entry_object(const tessel::JacobianEntry& e) {
    // `i` reads a C int, so row and column are narrowed and must fit in one.
    return Py_BuildValue("(iid)", int(e.row), int(e.column), e.value);
}

PyObject* loop_object(const CircuitKernel& kernel, const ScheduleEntry& entry) {
    // None has two causes: the entry is no loop, or the kernel allows a single iteration. The
    // second is the case `solver_name` calls "lagged"; the entry tuple then still carries a true
    // `in_loop` beside this None, which is how a reader tells the two apart.
    if (!entry.in_loop || kernel.max_iterations == 1) Py_RETURN_NONE;
    return dict_of(
        DictItem{"loop", [&] { return links_object(entry.loop); }},
        DictItem{"members", [&] { return indices(entry.members); }},
        DictItem{"member_units", [&] { return tuple_from(entry.member_units, indices); }},
        DictItem{"commit_unit", [&] { return tuple_from(entry.commit_unit, commit_unit_object); }},
        DictItem{"affine", [&] { return bool_object(entry.affine); }},
        DictItem{"predictable", [&] { return entry.affine ? flags(entry.predictable) : none(); }},
        DictItem{"entries", [&] { return tuple_from(entry.entries, jacobian_entry_object); }},
        DictItem{"use_sparse", [&] { return bool_object(entry.use_sparse); }});
}

PyObject* unit_object(const tessel::KernelUnit& unit) {
    // The fields are told apart by position alone, here and in the other tuples, so a new order
    // would change their meaning for readers of the plan without raising an error.
    return tuple_of([&] { return index_object(unit.instance); }, [&] { return indices(unit.outputs); },
                    [&] { return bool_object(unit.commits); }, [&] { return bool_object(unit.last); },
                    [&] { return connections_object(unit.connections); });
}

PyObject* entry_object(const CircuitKernel& kernel, const ScheduleEntry& entry) {
    return tuple_of([&] { return indices(entry.units); }, [&] { return bool_object(entry.in_loop); },
                    [&] { return entry.fused_member < 0 ? none() : PyLong_FromLongLong(entry.fused_member); },
                    [&] { return loop_object(kernel, entry); });
}

PyObject* term_object(const tessel::AffineTerm& t) {
    return Py_BuildValue("(nndddd)", Py_ssize_t(t.input), Py_ssize_t(t.output), t.a, t.b, t.c, t.d);
}

PyObject* member_object(const tessel::FusedMember& member) {
    return tuple_of([&] { return index_object(member.instance); }, [&] { return bool_object(member.applied); },
                    [&] { return tuple_from(member.terms, term_object); });
}

PyObject* external_object(const tessel::KernelExternal& e) {
    return Py_BuildValue("(nnn)", Py_ssize_t(e.key), Py_ssize_t(e.instance), Py_ssize_t(e.port));
}

PyObject* monitor_object(const tessel::KernelMonitor& m) {
    // `O` takes its own reference to the object, so the borrowed `Py_True` and `Py_False` need no
    // extra count.
    return Py_BuildValue("(nnnO)", Py_ssize_t(m.key), Py_ssize_t(m.instance), Py_ssize_t(m.port),
                         m.outgoing ? Py_True : Py_False);
}

PyObject* plan_object(const KernelRecord& record) {
    const CircuitKernel& kernel = record.kernel;
    // `tuple_from` hands its callback an element and not a position, but `instance_object` needs
    // the position to reach both the core instance and its Python references. Three instances give
    // the list 0, 1, 2 to map over.
    std::vector<size_t> instance_indices(kernel.instances.size());
    for (size_t i = 0; i < instance_indices.size(); ++i) instance_indices[i] = i;
    return dict_of(
        DictItem{"version", [] { return PyLong_FromLong(1); }},
        DictItem{"num_keys", [&] { return index_object(kernel.num_keys); }},
        DictItem{"max_iterations", [&] { return PyLong_FromLongLong(kernel.max_iterations); }},
        DictItem{"abs_tolerance", [&] { return PyFloat_FromDouble(kernel.abs_tolerance); }},
        DictItem{"rel_tolerance", [&] { return PyFloat_FromDouble(kernel.rel_tolerance); }},
        DictItem{"fuse", [&] { return bool_object(kernel.fuse); }},
        DictItem{"instances",
                 [&] { return tuple_from(instance_indices, [&record](size_t i) { return instance_object(record, i); }); }},
        DictItem{"units", [&] { return tuple_from(kernel.units, unit_object); }},
        DictItem{"schedule",
                 [&] { return tuple_from(kernel.schedule, [&kernel](const ScheduleEntry& e) { return entry_object(kernel, e); }); }},
        DictItem{"commit_pass", [&] { return indices(kernel.commit_pass); }},
        DictItem{"members", [&] { return tuple_from(kernel.members, member_object); }},
        DictItem{"plain", [&] { return indices(kernel.plain); }},
        DictItem{"line_propagate", [&] { return links_object(kernel.line_propagate); }},
        DictItem{"externals", [&] { return tuple_from(kernel.externals, external_object); }},
        DictItem{"monitors", [&] { return tuple_from(kernel.monitors, monitor_object); }});
}

// The distinct instances of a loop entry's units, in first-seen order.
std::vector<size_t> loop_instances(const CircuitKernel& kernel, const ScheduleEntry& entry) {
    // Several units can belong to one instance: units of instances 2, 0, 2 give [2, 0].
    std::vector<size_t> instances;
    for (size_t unit : entry.units) {
        const size_t instance = kernel.units[unit].instance;
        if (std::find(instances.begin(), instances.end(), instance) == instances.end()) instances.push_back(instance);
    }
    return instances;
}

const char* solver_name(const CircuitKernel& kernel, const ScheduleEntry& entry) {
    // This test must come first: an affine loop with `max_iterations` of 1 is reported as
    // "lagged", not "linear".
    if (kernel.max_iterations == 1) return "lagged";
    return entry.affine ? "linear" : "newton";
}

}  // namespace

// Keys come in the order of the externals, and a kernel object that was never constructed gives an
// empty list. The flags are the ones stored on the instances, unlike in
// `circuit_kernel_get_activated_by`, which computes silence anew.
PyObject* circuit_kernel_get_silent_outputs(PyObject* self, void*) {
    std::vector<size_t> keys;
    if (const KernelRecord* record = kernel_record(self))
        for (const tessel::KernelExternal& external : record->kernel.externals)
            if (record->kernel.instances[external.instance].silent[external.port]) keys.push_back(external.key);
    return list_from(keys, index_object);
}

PyObject* circuit_kernel_get_activated_by(PyObject* self, void*) {
    const KernelRecord* record = kernel_record(self);
    std::map<size_t, std::vector<size_t>> activated;
    // Keys are inserted in external order; a dict keeps that order, so the map is walked by it.
    std::vector<size_t> order;
    if (record) {
        const CircuitKernel& kernel = record->kernel;
        // Computed on each read of the attribute; the result is indexed by instance, then by port.
        const std::vector<std::vector<bool>> quiet = tessel::compute_silence(kernel, true);
        for (const tessel::KernelExternal& external : kernel.externals) {
            if (!quiet[external.instance][external.port]) continue;
            // Gathers the inputs that have a path to this output. With path delays for the key
            // pairs (1, 3), (2, 3) and (1, 4), output 3 gets [1, 2]. A quiet output that no path
            // reaches still gets an entry, with an empty list.
            std::vector<size_t> inputs;
            for (const tessel::KernelPathDelay& delay : kernel.path_delays)
                if (delay.output_key == external.key) inputs.push_back(delay.input_key);
            // The lookup must precede the assignment, which inserts the key. A key met twice is
            // thus listed once in `order`, and its list is simply replaced by an equal one.
            if (activated.find(external.key) == activated.end()) order.push_back(external.key);
            activated[external.key] = std::move(inputs);
        }
    }
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    for (size_t key : order) {
        PyRef key_object(index_object(key));
        if (!key_object) return nullptr;
        PyRef value(list_from(activated[key], index_object));
        // `PyDict_SetItem` takes its own references, so the two `PyRef` holders still release
        // theirs. On failure the early return also drops the unfinished dict.
        if (!value || PyDict_SetItem(dict.borrow(), key_object.borrow(), value.borrow()) < 0) return nullptr;
    }
    return dict.release();
}

PyObject* circuit_kernel_get_loops(PyObject* self, void*) {
    const KernelRecord* record = kernel_record(self);
    std::vector<const ScheduleEntry*> loops;
    if (record)
        for (const ScheduleEntry& entry : record->kernel.schedule)
            if (entry.in_loop) loops.push_back(&entry);
    // Without a record `loops` is empty, so the lambda, which dereferences `record`, has nothing
    // to run on.
    return list_from(loops, [record](const ScheduleEntry* entry) {
        return tuple_of([&] { return indices(loop_instances(record->kernel, *entry)); },
                        [&] { return PyUnicode_FromString(solver_name(record->kernel, *entry)); });
    });
}

PyObject* circuit_kernel_get_path_delays(PyObject* self, void*) {
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    if (const KernelRecord* record = kernel_record(self))
        for (const tessel::KernelPathDelay& delay : record->kernel.path_delays) {
            // The key is the pair of input and output keys: a path from 0 to 3 with delay 5 reads
            // {(0, 3): 5}. If a pair occurred twice, the later delay would replace the earlier.
            PyRef key(Py_BuildValue("(nn)", Py_ssize_t(delay.input_key), Py_ssize_t(delay.output_key)));
            if (!key) return nullptr;
            PyRef value(index_object(delay.delay));
            if (!value || PyDict_SetItem(dict.borrow(), key.borrow(), value.borrow()) < 0) return nullptr;
        }
    return dict.release();
}

PyObject* circuit_kernel_get_schedule(PyObject* self, void*) {
    const KernelRecord* record = kernel_record(self);
    // An unconstructed object gives None here, while the loops, runs and silent outputs give an
    // empty list.
    if (!record) Py_RETURN_NONE;
    const CircuitKernel& kernel = record->kernel;
    struct Call {
        size_t instance;
        bool commits;
        bool in_loop;
    };
    // The schedule flattened to one call per unit. A loop entry with a non-committing unit of
    // instance 0 and a committing unit of instance 1, followed by a commit pass of [0], gives (0,
    // False, True), (1, True, True), (0, True, False).
    std::vector<Call> calls;
    for (const ScheduleEntry& entry : kernel.schedule)
        for (size_t unit : entry.units) calls.push_back({kernel.units[unit].instance, kernel.units[unit].commits, entry.in_loop});
    // The commit pass comes after all scheduled units. Its elements are instance indices already,
    // so they must not be looked up in `kernel.units`; they always commit and lie outside the
    // loops.
    for (size_t instance : kernel.commit_pass) calls.push_back({instance, true, false});
    return list_from(calls, [](const Call& call) {
        return Py_BuildValue("(nOO)", Py_ssize_t(call.instance), call.commits ? Py_True : Py_False,
                             call.in_loop ? Py_True : Py_False);
    });
}

PyObject* circuit_kernel_get_runs(PyObject* self, void*) {
    std::vector<std::vector<size_t>> runs;
    if (const KernelRecord* record = kernel_record(self)) {
        // Collects neighbouring fused entries until an unfused one ends the run. Fused members 0,
        // 1, none, 2 with instances 4, 5 and 7 give [[4, 5], [7]]; several unfused entries in a
        // row add no empty run.
        std::vector<size_t> run;
        for (const ScheduleEntry& entry : record->kernel.schedule) {
            if (entry.fused_member >= 0) {
                run.push_back(record->kernel.members[static_cast<size_t>(entry.fused_member)].instance);
            } else if (!run.empty()) {
                runs.push_back(std::move(run));
                // A moved-from vector has unspecified contents, so it is cleared before the next
                // run is collected in it.
                run.clear();
            }
        }
        // A run that reaches the end of the schedule has no unfused entry to close it, so it is
        // stored here.
        if (!run.empty()) runs.push_back(std::move(run));
    }
    return list_from(runs, indices);
}

PyObject* circuit_kernel_get_applied(PyObject* self, void*) {
    std::vector<size_t> applied;
    if (const KernelRecord* record = kernel_record(self))
        for (const tessel::FusedMember& member : record->kernel.members)
            if (member.applied) applied.push_back(member.instance);
    return list_from(applied, index_object);
}

PyObject* circuit_kernel_get_plan(PyObject* self, void*) {
    const KernelRecord* record = kernel_record(self);
    if (!record) Py_RETURN_NONE;
    // Builds a new dictionary on each read. The numbers in it are copies, but the state arrays
    // under `native` are the very objects that the record holds.
    return plan_object(*record);
}

}  // namespace veltrix
