// `veltrix._CircuitKernel`: the type object, its lifetime and collection, `step`, `reset`, the
// native entry and the failure attributes.
#include <Python.h>

#include <cstdint>

#include "python/circuit/time_domain/circuit_kernel_object.hpp"
#include "python/circuit/time_domain/native_step_entries.hpp"
#include "python/circuit/time_domain/native_step_interface.hpp"
#include "python/circuit/time_domain/native_step_registry.hpp"
#include "python/circuit/time_domain/native_step_run.hpp"
#include "python/circuit/time_domain/step_call_arrays.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/list_from.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/frame/wrapper_type.hpp"

namespace veltrix {

namespace {

CircuitKernelObject* as_kernel(PyObject* self) { return reinterpret_cast<CircuitKernelObject*>(self); }

// Calls the Python step callables of the instances without a native step, with the lock held.
class PythonBodies final : public tessel::InstanceBodyCaller {
public:
    PythonBodies(KernelRecord& record, PyObject* time_index) : record_(record), time_index_(time_index) {}
    bool call(size_t instance, bool update_state, bool shutdown) override {
        KernelInstanceReferences& references = record_.references[instance];
        PyObject* args[] = {references.input_array.borrow(), references.output_array.borrow(), time_index_,
                            update_state ? Py_True : Py_False, shutdown ? Py_True : Py_False};
        PyRef result(PyObject_Vectorcall(references.step.borrow(), args, 5, nullptr));
        return bool(result);
    }

private:
    KernelRecord& record_;
    PyObject* time_index_;
};

int visit_record(const KernelRecord& record, visitproc visit, void* arg) {
    Py_VISIT(record.buffer.borrow());
    for (const KernelInstanceReferences& references : record.references) {
        Py_VISIT(references.step.borrow());
        Py_VISIT(references.native_entry.borrow());
        Py_VISIT(references.native.context_owner.borrow());
        Py_VISIT(references.native.state_array.borrow());
        Py_VISIT(references.native.cstate_array.borrow());
        Py_VISIT(references.input_array.borrow());
        Py_VISIT(references.output_array.borrow());
    }
    return 0;
}

// --- the record owner ----------------------------------------------------------------------------

KernelRecordObject* as_owner(PyObject* self) { return reinterpret_cast<KernelRecordObject*>(self); }

int record_traverse(PyObject* self, visitproc visit, void* arg) {
    const KernelRecord* record = as_owner(self)->record;
    return record ? visit_record(*record, visit, arg) : 0;
}

// Detaches the record before releasing it: the references it drops may run arbitrary code. Its
// kernel stops being a known context first.
int record_clear(PyObject* self) {
    std::unique_ptr<KernelRecord> record(std::exchange(as_owner(self)->record, nullptr));
    if (record) unlist_kernel_context(&record->kernel, self);
    record.reset();
    return 0;
}

void record_dealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    record_clear(self);
    Py_TYPE(self)->tp_free(self);
}

PyTypeObject* kernel_record_type() {
    static PyTypeObject type = make_type({
        .name = "veltrix._CircuitKernelRecord",
        .doc = "The stepping record of a _CircuitKernel, kept alive by its native step tuples.",
        .basic_size = sizeof(KernelRecordObject),
        .dealloc = record_dealloc,
        .traverse = record_traverse,
        .clear = record_clear,
    });
    return &type;
}

// --- the kernel object ---------------------------------------------------------------------------

int circuit_kernel_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(as_kernel(self)->record);
    return 0;
}

int circuit_kernel_clear(PyObject* self) {
    Py_CLEAR(as_kernel(self)->record);
    return 0;
}

void circuit_kernel_dealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    circuit_kernel_clear(self);
    Py_TYPE(self)->tp_free(self);
}

PyObject* circuit_kernel_new(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* self = type->tp_alloc(type, 0);
    if (self) as_kernel(self)->record = nullptr;
    return self;
}

bool uninitialized() {
    PyErr_SetString(PyExc_RuntimeError, "Uninitialized _CircuitKernel.");
    return false;
}

// --- methods -------------------------------------------------------------------------------------

PyObject* circuit_kernel_step(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 5) {
        PyErr_SetString(PyExc_TypeError, "step() takes exactly 5 arguments.");
        return nullptr;
    }
    KernelRecord* record = kernel_record(self);
    if (!record) return uninitialized(), nullptr;
    // The conversions below and the step callables may run code that constructs this object anew:
    // the call holds the owner of the record it works on.
    const PyRef owner = PyRef::borrowed(as_kernel(self)->record);
    tessel::CircuitKernel& kernel = record->kernel;
    const long long time_index = PyLong_AsLongLong(args[2]);
    if (time_index == -1 && PyErr_Occurred()) return nullptr;
    const int update_state = PyObject_IsTrue(args[3]);
    if (update_state < 0) return nullptr;
    const int shutdown = PyObject_IsTrue(args[4]);
    if (shutdown < 0) return nullptr;
    // After the conversions, which may run Python code that reallocates an array.
    StepCallArrays arrays;
    if (!check_step_call(args[0], args[1], kernel.num_keys, arrays) || !pin_step_call(arrays)) return nullptr;

    for (const KernelInstanceReferences& references : record->references)
        if (!refuse_overlapping_call(references.native, args[0], args[1])) return nullptr;

    // Every member prepared and marked for this step; Python bodies it calls find the kernel and
    // its models being stepped.
    if (!begin_python_kernel_run(kernel)) return nullptr;
    bool stepped = false;
    {
        // Ended on every path out of the step, an exception's too.
        const struct RunEnd {
            tessel::CircuitKernel& kernel;
            ~RunEnd() { tessel::end_kernel_run(kernel); }
        } run_end{kernel};
        PythonBodies bodies(*record, args[2]);
        stepped = tessel::step_sample(kernel, arrays.inputs, arrays.outputs, time_index, &bodies,
                                      update_state != 0, shutdown != 0);
    }
    if (stepped) Py_RETURN_NONE;
    if (PyErr_Occurred()) return nullptr;
    if (kernel.failure_instance == -1) {
        PyErr_SetString(PyExc_RuntimeError, kernel.failure_message.c_str());
    } else {
        PyErr_Format(PyExc_RuntimeError, "Native step of instance %zu failed with code %lld.",
                     static_cast<size_t>(kernel.failure_instance), static_cast<long long>(kernel.failure_code));
    }
    return nullptr;
}

PyObject* circuit_kernel_reset(PyObject* self) {
    KernelRecord* record = kernel_record(self);
    if (!record) Py_RETURN_NONE;
    // The members' arrays are checked as a step would check them.
    if (!begin_python_kernel_run(record->kernel)) return nullptr;
    tessel::end_kernel_run(record->kernel);
    tessel::reset_kernel(record->kernel);
    Py_RETURN_NONE;
}

// --- attributes ----------------------------------------------------------------------------------

PyObject* get_native_step(PyObject* self, void*) {
    KernelRecord* record = kernel_record(self);
    if (!record || !record->kernel.all_native) Py_RETURN_NONE;
    // The tuple holds the kernel object and the very record its address points into, which a
    // later construction of the object would otherwise release.
    PyRef owner(Py_BuildValue("(OO)", self, as_kernel(self)->record));
    if (!owner) return nullptr;
    return make_owned_native_entry(reinterpret_cast<void*>(&tessel::native_step_callback), &record->kernel,
                                   owner.borrow());
}

PyObject* get_unconverged(PyObject* self, void*) {
    const KernelRecord* record = kernel_record(self);
    if (!record || record->kernel.unconverged.empty()) Py_RETURN_NONE;
    return tuple_from(record->kernel.unconverged, [](size_t i) { return PyLong_FromSize_t(i); });
}

PyObject* get_evaluations(PyObject* self, void*) {
    const KernelRecord* record = kernel_record(self);
    return PyLong_FromUnsignedLongLong(record ? record->kernel.evaluations : 0);
}

PyObject* get_failure(PyObject* self, void*) {
    const KernelRecord* record = kernel_record(self);
    if (!record || record->kernel.failure_code == 0) Py_RETURN_NONE;
    const tessel::CircuitKernel& kernel = record->kernel;
    return pair_of(
        [&kernel]() -> PyObject* {
            if (kernel.failure_instance == -1) Py_RETURN_NONE;
            return PyLong_FromLongLong(kernel.failure_instance);
        },
        [&kernel] { return PyLong_FromLongLong(kernel.failure_code); });
}

PyObject* get_failure_message(PyObject* self, void*) {
    const KernelRecord* record = kernel_record(self);
    if (!record || record->kernel.failure_message.empty()) Py_RETURN_NONE;
    const std::string& message = record->kernel.failure_message;
    return PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
}

PyObject* get_inconsistent(PyObject* self, void*) {
    const KernelRecord* record = kernel_record(self);
    if (!record || record->kernel.inconsistent == -1) Py_RETURN_NONE;
    return PyLong_FromLongLong(record->kernel.inconsistent);
}

const char* const step_doc =
    "step(inputs, outputs, time_index, update_state, shutdown)\n--\n\n"
    "Take a single time step through the flow-order schedule.\n\n"
    "Args:\n"
    "    inputs (ndarray): Contiguous complex128 array of external inputs.\n"
    "    outputs (ndarray): Contiguous complex128 array for external outputs. It is fully overwritten.\n"
    "    time_index (int): Time series index passed to the instances.\n"
    "    update_state (bool): Whether to commit the instance inputs and let the instances update their\n"
    "        state on their last call.\n"
    "    shutdown (bool): Forwarded to the instances on their last call.\n\n"
    "Note:\n"
    "    A zero-delay loop that fails to converge is recorded in :attr:`unconverged`.";

const char* const reset_doc =
    "reset()\n--\n\nZero the committed instance inputs and delay lines and clear :attr:`unconverged`.";

PyMethodDef methods[] = {
    method_row<&circuit_kernel_step>("step", step_doc),
    method_row<&circuit_kernel_reset>("reset", reset_doc),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef attributes[] = {
    {"_native_step", guarded<&get_native_step>, nullptr,
     "tuple | None: Native step protocol entry (address, context, state, cstate) of the whole circuit when "
     "every instance is native (read only).",
     nullptr},
    {"unconverged", guarded<&get_unconverged>, nullptr,
     "tuple[int, ...] | None: Instances of the first zero-delay loop that failed to converge since the last "
     "reset (read only).",
     nullptr},
    {"evaluations", guarded<&get_evaluations>, nullptr,
     "int: Instance evaluations since the last reset, by call or applied in place (read only).", nullptr},
    {"failure", guarded<&get_failure>, nullptr,
     "tuple[int | None, int] | None: Instance and code of the native failure in the last step, if any; the "
     "instance is None for a solver failure (read only).",
     nullptr},
    {"failure_message", guarded<&get_failure_message>, nullptr,
     "str | None: Description of the last solver failure (read only).", nullptr},
    {"inconsistent", guarded<&get_inconsistent>, nullptr,
     "int | None: Instance whose committing call missed the outputs its direct term predicted since the last "
     "reset (read only).",
     nullptr},
    {"silent_outputs", guarded<&circuit_kernel_get_silent_outputs>, nullptr,
     "list[int]: External outputs that are always zero (read only).", nullptr},
    {"activated_by", guarded<&circuit_kernel_get_activated_by>, nullptr,
     "dict[int, list[int]]: External outputs with the external inputs that can make them nonzero; an output "
     "left out is active on its own (read only).",
     nullptr},
    {"loops", guarded<&circuit_kernel_get_loops>, nullptr,
     "list[tuple[tuple[int, ...], str]]: Zero-delay loops as (instances, solver) with the solver 'lagged', "
     "'linear' or 'newton' (read only).",
     nullptr},
    {"path_delays", guarded<&circuit_kernel_get_path_delays>, nullptr,
     "dict[tuple[int, int], int]: Minimum delay in samples from each external input to each external output it "
     "reaches (read only).",
     nullptr},
    {"schedule", guarded<&circuit_kernel_get_schedule>, nullptr,
     "list[tuple[int, bool, bool]]: Planned calls per sample as (instance, commits, in a loop) (read only).",
     nullptr},
    {"runs", guarded<&circuit_kernel_get_runs>, nullptr,
     "list[tuple[int, ...]]: Maximal runs of consecutive fused instances in schedule order (read only).", nullptr},
    {"applied", guarded<&circuit_kernel_get_applied>, nullptr,
     "list[int]: Fused stateless instances applied in place instead of called (read only).", nullptr},
    {"plan", guarded<&circuit_kernel_get_plan>, nullptr,
     "dict: Units, schedule, loop solvers, members and per-instance tables that step() follows, for code "
     "generators. Loop solver entries describe the Jacobian the kernel factorizes; its Eigen factorization is "
     "not reproducible bitwise from them (read only).",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyObject* make_kernel_record_object(std::unique_ptr<KernelRecord> record) {
    PyTypeObject* type = kernel_record_type();
    if (PyType_Ready(type) < 0) return nullptr;
    PyObject* owner = type->tp_alloc(type, 0);
    if (!owner) return nullptr;
    // Its kernel is a context the record's native step entries hand out: known for what it is as
    // long as the record lives.
    list_kernel_context(&record->kernel, owner);
    as_owner(owner)->record = record.release();
    return owner;
}

PyTypeObject* circuit_kernel_type() {
    static PyTypeObject type = make_type({
        .name = "veltrix._CircuitKernel",
        .doc = circuit_kernel_doc,
        .basic_size = sizeof(CircuitKernelObject),
        .new_object = guarded<&circuit_kernel_new>,
        .init = guarded<&circuit_kernel_init>,
        .dealloc = circuit_kernel_dealloc,
        .traverse = circuit_kernel_traverse,
        .clear = circuit_kernel_clear,
        .methods = methods,
        .getset = attributes,
    });
    return &type;
}

bool refuse_stepped_record(PyObject* self) {
    const KernelRecord* record = kernel_record(self);
    return record && record->kernel.stepping && !refuse_while_stepped(stepped_kernel_text);
}

}  // namespace veltrix
