// Construction of `veltrix._CircuitKernel`: the netlist rows parsed and checked in a fixed order,
// the record with its buffers, views, delay lines and tables filled, analysed, then installed.
#include <Python.h>

#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "python/circuit/time_domain/array_memory_pin.hpp"
#include "python/circuit/time_domain/circuit_kernel_object.hpp"
#include "python/circuit/time_domain/native_step_interface.hpp"
#include "python/circuit/time_domain/native_step_run.hpp"
#include "python/frame/numpy_api.hpp"

namespace veltrix {

namespace {

using tessel::CircuitKernel;
using tessel::KernelComplex;
using tessel::KernelInstance;

// Turns the Python description of a circuit into a KernelRecord that the stepping code can run.
// circuit_kernel_init first parses every argument into plain rows, then build_record checks them
// and fills a fresh record, and only a complete, analysed record replaces the one the object
// holds, so a failed call leaves the object as it was. The order matters: instances come first
// because later rows are checked against their port counts, delay lines precede the shared buffer,
// and the analysis comes last. Rows hold borrowed pointers, so the sequences they were read from
// stay referenced until the build is over.
constexpr const char* tuples_expected = "Expected a sequence of tuples.";

// The rows keep borrowed items: the sequences they come from are held until construction ends.
struct InstanceRow {
    PyObject* step = nullptr;
    PyObject* native = nullptr;
    Py_ssize_t size = 0;
    // None stands for every (input, output) pair; otherwise a sequence of tuples that
    // fill_instance parses.
    PyObject* paths = nullptr;
};
struct ModeRow {
    Py_ssize_t instance = 0, port = 0;
    Py_complex factor{};
};
// Serves two arguments. For a connection (a, b) is the source instance and port and (c, d) the
// destination; for a delay (a, b) is the instance and port, c the input steps and d the output
// steps.
struct QuadRow {
    Py_ssize_t a = 0, b = 0, c = 0, d = 0;
};
struct ExternalRow {
    Py_ssize_t key = 0, instance = 0, port = 0;
};
struct MonitorRow {
    Py_ssize_t key = 0, instance = 0, port = 0;
    // An int, not a bool, because the "p" format of PyArg_ParseTuple writes through an int
    // pointer.
    int outgoing = 0;
};
struct DirectRow {
    Py_ssize_t instance = 0;
    PyObject* matrix = nullptr;
};
struct ActivationRow {
    Py_ssize_t instance = 0, output = 0;
    PyObject* inputs = nullptr;
};

// `object` read as a sequence, as a tuple: its items stay put while converting them runs Python
// code (__index__, __array__) that could change a list and free an item still in use. Null with
// TypeError `message` when it is no sequence.
PyRef frozen_sequence(PyObject* object, const char* message) {
    PyRef items(PySequence_Fast(object, message));
    // PySequence_Fast returns a list as it is, so a list has to be copied. The tuple is made
    // before reset drops the list, and a failed copy leaves `items` empty with the error set.
    if (items && PyList_Check(items.borrow())) items.reset(PyList_AsTuple(items.borrow()));
    return items;
}

// Reads `object` as a sequence whose items are tuples, each handed to `parse` (a tuple parser that
// sets its own error). The returned sequence keeps the rows alive; null with a Python error.
template <typename Parse>
PyRef read_rows(PyObject* object, Parse parse) {
    PyRef rows = frozen_sequence(object, tuples_expected);
    if (!rows) return rows;
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(rows.borrow());
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* row = PySequence_Fast_GET_ITEM(rows.borrow(), i);
        // Only tuples count as rows, so [[0, 1]] is refused although its inner list is a sequence.
        // An error set by the parser is kept, and the general TypeError is used only when there is
        // none.
        if (!PyTuple_Check(row) || !parse(row)) {
            if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, tuples_expected);
            return PyRef();
        }
    }
    return rows;
}

// Valid once fill_instance has run for the instances, as their sizes are the bounds. For an
// instance of 2 ports, 0 and 1 pass while 2 and -1 raise ValueError.
bool check_port(const CircuitKernel& kernel, Py_ssize_t instance, Py_ssize_t port) {
    if (instance >= 0 && static_cast<size_t>(instance) < kernel.instances.size() && port >= 0 &&
        static_cast<size_t>(port) < kernel.instances[static_cast<size_t>(instance)].size())
        return true;
    PyErr_Format(PyExc_ValueError, "Instance port (%zd, %zd) out of range.", instance, port);
    return false;
}

// External keys run from 0 to num_keys - 1; with num_keys 0 every key is refused.
bool check_external(const CircuitKernel& kernel, Py_ssize_t key) {
    if (key >= 0 && static_cast<size_t>(key) < kernel.num_keys) return true;
    PyErr_Format(PyExc_ValueError, "External index %zd out of range.", key);
    return false;
}

// What the instances so far ask for, against the kernel's size bounds.
struct InstanceTotals {
    size_t ports = 0;
    // Sum of n * n over the instances whose paths are None.
    size_t implied_paths = 0;
};

// Counts one instance of `size` ports into `totals`; false with ValueError past a bound.
bool count_instance(InstanceTotals& totals, const InstanceRow& row) {
    // The caller has already refused a negative size, so the cast keeps the value. The bound is
    // compared by subtraction because the total never exceeds the maximum: the difference cannot
    // wrap, whereas adding a huge n to the total could.
    const auto n = static_cast<size_t>(row.size);
    if (n > tessel::kernel_max_ports - totals.ports) {
        PyErr_Format(PyExc_ValueError, "Argument 'instances' holds more than %zu ports.", tessel::kernel_max_ports);
        return false;
    }
    totals.ports += n;
    // Declared paths cost nothing against the second bound. With the documented limit of 2**22 =
    // 4194304 pairs, one instance of 2048 ports and paths None fits exactly (2048 * 2048), and one
    // of 2049 is refused.
    if (row.paths != Py_None) return true;
    // n is below 2^24 here, so n * n cannot overflow.
    if (n * n > tessel::kernel_max_implied_paths - totals.implied_paths) {
        PyErr_Format(PyExc_ValueError,
                     "Argument 'instances' implies more than %zu signal paths: give 'paths' for instances with many "
                     "ports.",
                     tessel::kernel_max_implied_paths);
        return false;
    }
    totals.implied_paths += n * n;
    return true;
}

// A run marks each circuit kernel it steps once, so one reached through two members (directly or
// inside member kernels) would make every step refuse to start. `first` maps the kernels reached so
// far to the top-level instance they were reached through; false with ValueError naming both
// instances at the first repeat. Each kernel is walked once. (A model stepped by two members is
// refused when the run starts, as it is when a run elsewhere holds it.)
bool gather_stepped(const tessel::KernelNative& native, size_t instance,
                    std::unordered_map<const CircuitKernel*, size_t>& first) {
    // A member without a native step holds no kernel to walk, and neither does a native one whose
    // context is not a circuit kernel.
    if (!native.step) return true;
    if (!native.circuit) return true;
    // emplace leaves an existing entry alone, so on a repeat `found->second` still names the
    // instance that reached the kernel first. If instance 0 is a kernel that instance 2 also
    // contains, the message names 0 and 2.
    const auto [found, fresh] = first.emplace(native.circuit, instance);
    if (!fresh) {
        PyErr_Format(PyExc_ValueError,
                     "Instances %zu and %zu of the circuit kernel step the same circuit kernel: a member kernel "
                     "can be stepped by one instance only.",
                     found->second, instance);
        return false;
    }
    // Inner members are booked under the same top-level instance, since that is the index the
    // caller knows. The recursion ends because a kernel met a second time returns false at once.
    for (const KernelInstance& inner : native.circuit->instances)
        if (!gather_stepped(inner.native, instance, first)) return false;
    return true;
}

// One map serves all the instances; with a map per instance, a kernel shared by two of them would
// go unnoticed.
bool refuse_repeated_members(const CircuitKernel& kernel) {
    std::unordered_map<const CircuitKernel*, size_t> first;
    for (size_t i = 0; i < kernel.instances.size(); ++i)
        if (!gather_stepped(kernel.instances[i].native, i, first)) return false;
    return true;
}

// The instance's step, native entry, port count and declared paths (step 13 of the order).
bool fill_instance(KernelRecord& record, size_t index, const InstanceRow& row, InstanceTotals& totals) {
    // `instances` and `references` run in parallel: the same index gives the core data and the
    // Python objects that belong to it.
    KernelInstance& instance = record.kernel.instances[index];
    KernelInstanceReferences& references = record.references[index];
    if (!PyCallable_Check(row.step) || row.size < 0) {
        PyErr_SetString(PyExc_TypeError, "Argument 'instances' must hold (callable, native, size, paths) tuples.");
        return false;
    }
    // Counted before anything is allocated, so an enormous size gives a ValueError instead of an
    // attempt to reserve memory for its ports.
    if (!count_instance(totals, row)) return false;
    references.step = PyRef::borrowed(row.step);
    if (row.native != Py_None) {
        // None skips this block and leaves the native pointers at their defaults; the instance
        // then has only its Python callable, and the kernel does not count as all native.
        if (!parse_native_step(row.native, references.native)) return false;
        references.native_entry = PyRef::borrowed(row.native);
        const NativeStep& native = references.native;
        // The body's buffers hold one value per port: a function that reads and writes another
        // count of keys would run past them.
        if (native.facts.key_count >= 0 && native.facts.key_count != int64_t(row.size)) {
            // A negative key count means that the function states no fixed number, so no
            // comparison is made. A function that states 4 keys is refused for an instance of 2
            // ports.
            PyErr_Format(PyExc_ValueError, "Native step of instance %zu needs %lld ports, not %zd.",
                         index, static_cast<long long>(native.facts.key_count), row.size);
            return false;
        }
        // Checked now for the error at construction; every step prepares the kernel again.
        if (!check_bound_kernel(native, row.size)) return false;
        // The core gets bare pointers copied from the parsed entry, while `references` holds the
        // Python entry object for as long as the record lives.
        tessel::KernelNative& core = instance.native;
        core.step = native.step;
        core.context = native.context;
        core.state = native.state;
        core.cstate = native.cstate;
        core.library = library_kernel_of(native);
        // Arrays are fetched only for a library kernel; for other steps the field keeps its
        // default.
        if (core.library) core.arrays = library_kernel_arrays(native, row.size);
        if (native.facts.context_kind == NativeContextKind::model)
            core.model = static_cast<tessel::TimeDomainModel*>(native.context);
        // The context is an untyped pointer, so its declared kind is checked before the cast. For
        // a circuit kernel the step must also be the kernel's own callback. The `circuit` pointer
        // set here is what gather_stepped follows to find nested kernels.
        if (native.facts.context_kind == NativeContextKind::kernel &&
            reinterpret_cast<const void*>(native.step) == reinterpret_cast<const void*>(&tessel::native_step_callback))
            core.circuit = static_cast<CircuitKernel*>(native.context);
    }
    const size_t n = static_cast<size_t>(row.size);
    // Each of these tables has one slot per port and starts neutral; activation rows fill some of
    // them later in build_record.
    instance.committed_inputs.assign(n, KernelComplex());
    instance.silent.assign(n, false);
    instance.activated.assign(n, false);
    instance.activation_inputs.assign(n, {});
    if (row.paths == Py_None) return true;
    std::vector<tessel::KernelPath> paths;
    PyRef rows = read_rows(row.paths, [&paths, n, index](PyObject* tuple) {
        Py_ssize_t input = 0, output = 0, delay = 0;
        if (!PyArg_ParseTuple(tuple, "nnn", &input, &output, &delay)) return false;
        // Ports must lie in 0 to n - 1 and a delay of 0 is allowed. For n = 2, (0, 1, 3) passes,
        // while (2, 0, 0) and (0, 1, -1) are refused.
        if (input < 0 || static_cast<size_t>(input) >= n || output < 0 || static_cast<size_t>(output) >= n ||
            delay < 0) {
            PyErr_Format(PyExc_ValueError, "Invalid path (%zd, %zd, %zd) for instance %zu.", input, output, delay,
                         index);
            return false;
        }
        paths.push_back({static_cast<size_t>(input), static_cast<size_t>(output), static_cast<size_t>(delay)});
        return true;
    });
    if (!rows) return false;
    // Reached only when every path was valid, so the instance never holds part of a list. An empty
    // sequence is not the same as None: it declares that the instance has no paths, rather than
    // all of them.
    instance.all_paths = false;
    instance.paths = std::move(paths);
    return true;
}

// Step 16: the one zero-filled buffer and the per-instance views over what each body reads and
// writes; every view holds its own reference to the buffer.
bool make_buffers(KernelRecord& record) {
    // Called after the instances and delay lines are filled, because both the size and the layout
    // of the buffer are computed from the kernel.
    CircuitKernel& kernel = record.kernel;
    const npy_intp total = static_cast<npy_intp>(tessel::kernel_buffer_size(kernel));
    record.buffer.reset(PyArray_ZEROS(1, const_cast<npy_intp*>(&total), NPY_CDOUBLE, 0));
    // The members reach the buffer as the base of their views; the kernel writes it in place.
    if (!record.buffer || !pin_memory(record.buffer.borrow(), record.buffer_pin)) return false;
    auto* data = static_cast<KernelComplex*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(record.buffer.borrow())));
    tessel::lay_out_kernel_buffers(kernel, std::span<KernelComplex>(data, static_cast<size_t>(total)));
    // Wraps a stretch of the buffer as a writable one-dimensional array without copying. NumPy
    // does not own memory passed in this way, so the base reference set below is what keeps the
    // buffer alive while a member still holds its view.
    auto view = [&record](KernelComplex* slots, size_t n) -> PyObject* {
        npy_intp size = static_cast<npy_intp>(n);
        PyRef array(PyArray_New(&PyArray_Type, 1, &size, NPY_CDOUBLE, nullptr, slots, 0, NPY_ARRAY_CARRAY, nullptr));
        if (!array) return nullptr;
        // Steals the new reference, also on failure.
        if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array.borrow()), record.buffer.new_reference()) < 0)
            return nullptr;
        return array.release();
    };
    for (size_t i = 0; i < kernel.instances.size(); ++i) {
        const KernelInstance& instance = kernel.instances[i];
        // The views cover what the body itself reads and writes, n values each, and are made once
        // so that a run does not have to create arrays for the members.
        record.references[i].input_array.reset(view(instance.body_in(), instance.size()));
        if (!record.references[i].input_array) return false;
        record.references[i].output_array.reset(view(instance.body_out(), instance.size()));
        if (!record.references[i].output_array) return false;
    }
    return true;
}

// Step 20: the direct matrix in its real interleaved form.
bool fill_direct(KernelInstance& instance, Py_ssize_t index, PyObject* matrix) {
    // The conversion gives aligned, C-ordered complex data whatever was passed in, so the flat
    // row-major indexing below is valid. It may run Python code through `__array__`.
    PyRef converted(PyArray_FROM_OTF(matrix, NPY_CDOUBLE, NPY_ARRAY_IN_ARRAY));
    if (!converted) return false;
    auto* array = reinterpret_cast<PyArrayObject*>(converted.borrow());
    const size_t n = instance.size();
    const size_t m = 2 * n;
    const auto* values = static_cast<const KernelComplex*>(PyArray_DATA(array));
    const bool square = PyArray_NDIM(array) == 2;
    std::vector<double>& direct = instance.direct;
    // Already in real form: entries are taken as they are, NaN markers included, and imaginary
    // parts are dropped. For n of at least 1, the shapes (2n, 2n) and (n, n) cannot be confused.
    if (square && static_cast<size_t>(PyArray_DIM(array, 0)) == m && static_cast<size_t>(PyArray_DIM(array, 1)) == m) {
        direct.assign(m * m, 0.0);
        for (size_t k = 0; k < m * m; ++k) direct[k] = values[k].real();
        return true;
    }
    if (square && static_cast<size_t>(PyArray_DIM(array, 0)) == n && static_cast<size_t>(PyArray_DIM(array, 1)) == n) {
        direct.assign(m * m, 0.0);
        for (size_t o = 0; o < n; ++o)
            for (size_t i = 0; i < n; ++i) {
                // Row is output, column is input. Each complex entry becomes a 2 by 2 real block
                // that multiplies a (real, imaginary) pair.
                const KernelComplex z = values[o * n + i];
                const bool finite = tessel::kernel_finite(z.real()) && tessel::kernel_finite(z.imag());
                const double nan = std::numeric_limits<double>::quiet_NaN();
                // The block for z = a + bi is [[a, -b], [b, a]]. With n = 2, so m = 4, the entry 2
                // + 3i at output 1 and input 0 writes 2 and -3 at positions 8 and 9, then 3 and 2
                // at positions 12 and 13. If either part is not finite, all four become NaN, so
                // the whole pair is marked as not affine.
                direct[(2 * o) * m + 2 * i] = finite ? z.real() : nan;
                direct[(2 * o) * m + 2 * i + 1] = finite ? -z.imag() : nan;
                direct[(2 * o + 1) * m + 2 * i] = finite ? z.imag() : nan;
                direct[(2 * o + 1) * m + 2 * i + 1] = finite ? z.real() : nan;
            }
        return true;
    }
    PyErr_Format(PyExc_TypeError, "Direct matrix of instance %zd must have shape (%zu, %zu) or (%zu, %zu).", index, n,
                 n, m, m);
    return false;
}

struct Arguments {
    // All object pointers are borrowed from the call's arguments. The optional ones stay null when
    // left out, which the caller tests before reading rows; an explicit None is not null and is
    // refused as no sequence.
    PyObject *instances = nullptr, *mode_factors = nullptr, *connections = nullptr, *externals = nullptr,
             *monitors = nullptr;
    Py_ssize_t num_keys = 0;
    double abs_tolerance = 0, rel_tolerance = 0;
    long max_iterations = 0;
    PyObject *delays = nullptr, *directs = nullptr, *activations = nullptr, *stateless = nullptr;
    int fuse = 1;
};

// Steps 12 to 25 on parsed rows; the record is complete and analysed when this returns true.
struct Rows {
    std::vector<InstanceRow> instances;
    std::vector<ModeRow> mode_factors;
    std::vector<QuadRow> connections;
    std::vector<ExternalRow> externals;
    std::vector<MonitorRow> monitors;
    std::vector<QuadRow> delays;
    std::vector<DirectRow> directs;
    std::vector<ActivationRow> activations;
    // Instance indices, not yet checked for range; build_record does that once the instances
    // exist.
    std::vector<Py_ssize_t> stateless;
};

// Fills `record` from start to finish or returns false with a Python error. After a failure the
// record is half filled and can only be dropped.
bool build_record(KernelRecord& record, const Arguments& a, const Rows& rows) {
    CircuitKernel& kernel = record.kernel;
    kernel.num_keys = static_cast<size_t>(a.num_keys);
    kernel.abs_tolerance = a.abs_tolerance;
    kernel.rel_tolerance = a.rel_tolerance;
    kernel.fuse = a.fuse != 0;
    // Values below 1 are raised to 1, so 0 and -5 both mean a single update per loop and sample.
    kernel.max_iterations = a.max_iterations < 1 ? 1 : static_cast<int64_t>(a.max_iterations);
    // Both vectors get their final length here, before pointers and references to their elements
    // are taken; growing them later would move the elements.
    kernel.instances.resize(rows.instances.size());
    record.references.resize(rows.instances.size());
    InstanceTotals totals;
    for (size_t i = 0; i < rows.instances.size(); ++i)
        if (!fill_instance(record, i, rows.instances[i], totals)) return false;
    // Needs the `circuit` pointers of all the instances, so it waits until the loop above is done.
    if (!refuse_repeated_members(kernel)) return false;

    for (const QuadRow& row : rows.delays) {
        if (!check_port(kernel, row.a, row.b)) return false;
        if (row.c < 0 || row.d < 0) {
            PyErr_SetString(PyExc_ValueError, "Delays cannot be negative.");
            return false;
        }
        KernelInstance& instance = kernel.instances[static_cast<size_t>(row.a)];
        // The first delay row of an instance creates lines for all its ports with zero delay, so
        // ports without a row of their own pass values straight through.
        if (!instance.has_delay_lines()) {
            instance.input_lines.delays.assign(instance.size(), 0);
            instance.output_lines.delays.assign(instance.size(), 0);
        }
        // A later row for the same port replaces the earlier one: (0, 1, 2, 3) followed by (0, 1,
        // 5, 0) leaves 5 input steps and 0 output steps.
        instance.input_lines.delays[static_cast<size_t>(row.b)] = row.c;
        instance.output_lines.delays[static_cast<size_t>(row.b)] = row.d;
    }
    // The lines are prepared in a second pass because only now are the delays of every port final.
    // Failures arrive in a local handler and are passed on as ValueError.
    for (KernelInstance& instance : kernel.instances) {
        if (!instance.has_delay_lines()) continue;
        tessel::ErrorHandler errors;
        if (!instance.input_lines.prepare(errors) || !instance.output_lines.prepare(errors)) {
            PyErr_SetString(PyExc_ValueError, errors.message.c_str());
            return false;
        }
    }
    if (!make_buffers(record)) return false;

    for (const ModeRow& row : rows.mode_factors) {
        if (!check_port(kernel, row.instance, row.port)) return false;
        const KernelComplex factor(row.factor.real, row.factor.imag);
        // Ports divide by their factors every sample: a zero or non-finite one would turn every
        // value it touches into NaN or infinity.
        if (!tessel::kernel_finite(factor.real()) || !tessel::kernel_finite(factor.imag()) ||
            factor == KernelComplex()) {
            PyErr_Format(PyExc_ValueError, "Mode factor of instance port (%zd, %zd) must be finite and nonzero.",
                         row.instance, row.port);
            return false;
        }
        // Factors are appended, not merged, so two rows for one port stay two entries.
        kernel.instances[static_cast<size_t>(row.instance)].mode_factors.push_back({static_cast<size_t>(row.port), factor});
    }

    for (const ActivationRow& row : rows.activations) {
        if (!check_port(kernel, row.instance, row.output)) return false;
        PyRef items = frozen_sequence(row.inputs, "Activation inputs must be a sequence.");
        if (!items) return false;
        std::vector<size_t> inputs;
        for (Py_ssize_t k = 0; k < PySequence_Fast_GET_SIZE(items.borrow()); ++k) {
            // With a null exception argument, an integer too large for the type is clipped instead
            // of raising OverflowError, and check_port then refuses it. -1 can be an error or a
            // real value; a real -1 goes on to check_port and fails there as well.
            const Py_ssize_t input = PyNumber_AsSsize_t(PySequence_Fast_GET_ITEM(items.borrow(), k), nullptr);
            if (input == -1 && PyErr_Occurred()) return false;
            if (!check_port(kernel, row.instance, input)) return false;
            inputs.push_back(static_cast<size_t>(input));
        }
        KernelInstance& instance = kernel.instances[static_cast<size_t>(row.instance)];
        // The flag is stored apart from the list because an empty list has a meaning of its own:
        // the output is then zero in every case, while an output without a row has no such rule. A
        // second row for the same output replaces the first.
        instance.activated[static_cast<size_t>(row.output)] = true;
        instance.activation_inputs[static_cast<size_t>(row.output)] = std::move(inputs);
    }

    for (Py_ssize_t index : rows.stateless) {
        // Port 0 is used to check the index alone. An instance with no ports fails this test too.
        if (!check_port(kernel, index, 0)) return false;
        kernel.instances[static_cast<size_t>(index)].stateless = true;
    }

    for (const DirectRow& row : rows.directs) {
        if (!check_port(kernel, row.instance, 0)) return false;
        // A second matrix for the same instance overwrites the first, as fill_direct assigns the
        // whole table.
        if (!fill_direct(kernel.instances[static_cast<size_t>(row.instance)], row.instance, row.matrix)) return false;
    }

    for (const QuadRow& row : rows.connections) {
        if (!check_port(kernel, row.a, row.b) || !check_port(kernel, row.c, row.d)) return false;
        // A connection is stored with its source instance, so only the other three numbers are
        // kept: (0, 1, 2, 0) adds {1, 2, 0} to instance 0.
        kernel.instances[static_cast<size_t>(row.a)].connections.push_back(
            {static_cast<size_t>(row.b), static_cast<size_t>(row.c), static_cast<size_t>(row.d)});
    }
    for (const ExternalRow& row : rows.externals) {
        if (!check_external(kernel, row.key) || !check_port(kernel, row.instance, row.port)) return false;
        kernel.externals.push_back(
            {static_cast<size_t>(row.key), static_cast<size_t>(row.instance), static_cast<size_t>(row.port)});
    }
    for (const MonitorRow& row : rows.monitors) {
        if (!check_external(kernel, row.key) || !check_port(kernel, row.instance, row.port)) return false;
        kernel.monitors.push_back({static_cast<size_t>(row.key), static_cast<size_t>(row.instance),
                                   static_cast<size_t>(row.port), row.outgoing != 0});
    }

    // One instance without a native step makes this false for the whole kernel. With no instances
    // at all it stays true.
    kernel.all_native = true;
    for (const KernelInstance& instance : kernel.instances) kernel.all_native = kernel.all_native && instance.has_native();

    tessel::ErrorHandler errors;
    // Runs last because it works on the finished netlist. If it leaves a Python error pending,
    // that error is kept; otherwise its message becomes a ValueError.
    if (!tessel::analyse(kernel, errors)) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, errors.message.c_str());
        return false;
    }
    return true;
}

}  // namespace

int circuit_kernel_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"instances", "mode_factors", "connections", "externals", "monitors",
                                     "num_keys", "abs_tolerance", "rel_tolerance", "max_iterations", "delays",
                                     "directs", "activations", "stateless", "fuse", nullptr};
    Arguments a;
    // Nine arguments are required and the five after the bar are optional. The format letters must
    // match the C types of the fields: n for Py_ssize_t, d for double, l for long and p for int.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOOOnddl|OOOOp:_CircuitKernel", const_cast<char**>(keywords),
                                     &a.instances, &a.mode_factors, &a.connections, &a.externals, &a.monitors,
                                     &a.num_keys, &a.abs_tolerance, &a.rel_tolerance, &a.max_iterations, &a.delays,
                                     &a.directs, &a.activations, &a.stateless, &a.fuse))
        return -1;

    Rows rows;
    // The returned reference has to be kept in a named local: the parsed rows point into these
    // tuples, and build_record still reads them further down.
    PyRef instance_rows = read_rows(a.instances, [&rows](PyObject* row) {
        InstanceRow r;
        if (!PyArg_ParseTuple(row, "OOnO", &r.step, &r.native, &r.size, &r.paths)) return false;
        rows.instances.push_back(r);
        return true;
    });
    if (!instance_rows) return -1;
    PyRef mode_rows = read_rows(a.mode_factors, [&rows](PyObject* row) {
        ModeRow r;
        if (!PyArg_ParseTuple(row, "nnD", &r.instance, &r.port, &r.factor)) return false;
        rows.mode_factors.push_back(r);
        return true;
    });
    if (!mode_rows) return -1;
    // Makes a parser bound to one output vector, so connections and delays, both rows of four
    // integers, share the code. The vector is captured by reference and must outlive the parser,
    // which it does as a member of `rows`.
    auto quads = [](std::vector<QuadRow>& out) {
        return [&out](PyObject* row) {
            QuadRow r;
            if (!PyArg_ParseTuple(row, "nnnn", &r.a, &r.b, &r.c, &r.d)) return false;
            out.push_back(r);
            return true;
        };
    };
    PyRef connection_rows = read_rows(a.connections, quads(rows.connections));
    if (!connection_rows) return -1;
    PyRef external_rows = read_rows(a.externals, [&rows](PyObject* row) {
        ExternalRow r;
        if (!PyArg_ParseTuple(row, "nnn", &r.key, &r.instance, &r.port)) return false;
        rows.externals.push_back(r);
        return true;
    });
    if (!external_rows) return -1;
    PyRef monitor_rows = read_rows(a.monitors, [&rows](PyObject* row) {
        MonitorRow r;
        if (!PyArg_ParseTuple(row, "nnnp", &r.key, &r.instance, &r.port, &r.outgoing)) return false;
        rows.monitors.push_back(r);
        return true;
    });
    if (!monitor_rows) return -1;
    // Declared outside the branches below so that the rows stay alive until the build, not only
    // until the end of each branch.
    PyRef delay_rows, direct_rows, activation_rows, stateless_items;
    if (a.delays) {
        delay_rows = read_rows(a.delays, quads(rows.delays));
        if (!delay_rows) return -1;
    }
    if (a.directs) {
        direct_rows = read_rows(a.directs, [&rows](PyObject* row) {
            DirectRow r;
            if (!PyArg_ParseTuple(row, "nO", &r.instance, &r.matrix)) return false;
            rows.directs.push_back(r);
            return true;
        });
        if (!direct_rows) return -1;
    }
    if (a.activations) {
        activation_rows = read_rows(a.activations, [&rows](PyObject* row) {
            ActivationRow r;
            if (!PyArg_ParseTuple(row, "nnO", &r.instance, &r.output, &r.inputs)) return false;
            rows.activations.push_back(r);
            return true;
        });
        if (!activation_rows) return -1;
    }
    if (a.stateless) {
        stateless_items = frozen_sequence(a.stateless, "Expected a sequence of instance indices.");
        if (!stateless_items) return -1;
        for (Py_ssize_t k = 0; k < PySequence_Fast_GET_SIZE(stateless_items.borrow()); ++k) {
            // Converted like the activation inputs: too large values are clipped, and the range
            // check in build_record refuses them.
            const Py_ssize_t index = PyNumber_AsSsize_t(PySequence_Fast_GET_ITEM(stateless_items.borrow(), k), nullptr);
            if (index == -1 && PyErr_Occurred()) return -1;
            rows.stateless.push_back(index);
        }
    }
    // Tested before build_record casts the number to size_t, where -1 would turn into an enormous
    // count and let nearly any key through.
    if (a.num_keys < 0) {
        PyErr_SetString(PyExc_ValueError, "Argument 'num_keys' cannot be negative.");
        return -1;
    }
    // A NaN tolerance fails its closeness test for every pair: loops would run out of iterations
    // on every sample instead of converging.
    for (const auto& [value, name] :
         {std::pair{a.abs_tolerance, "abs_tolerance"}, std::pair{a.rel_tolerance, "rel_tolerance"}}) {
        if (std::isnan(value)) {
            PyErr_Format(PyExc_ValueError, "Argument '%s' cannot be NaN.", name);
            return -1;
        }
    }

    // The record is built apart from `self`. If the build fails, the unique_ptr drops it and an
    // earlier record of the object stays in place, which matters when `__init__` is called a
    // second time.
    auto record = std::make_unique<KernelRecord>();
    if (!build_record(*record, a, rows)) return -1;
    // A record that a run uses (the run, or Python code it called, got here) is not replaced until
    // the run ends; the run holds it either way.
    if (refuse_stepped_record(self)) return -1;

    // Ownership of the record moves into a Python object, so whatever uses the record can keep it
    // alive by holding a reference.
    PyObject* owner = make_kernel_record_object(std::move(record));
    if (!owner) return -1;
    // The old owner is released once the new one is installed: what it drops may run code that
    // reaches this object. Tuples and samples still holding it keep its record alive.
    Py_XSETREF(reinterpret_cast<CircuitKernelObject*>(self)->record, owner);
    return 0;
}

// The first line followed by "--" and a blank line is the form from which CPython takes the text
// signature shown by help(); the rest becomes the docstring.
const char* const circuit_kernel_doc =
    "_CircuitKernel(instances, mode_factors, connections, externals, monitors, num_keys, abs_tolerance, "
    "rel_tolerance, max_iterations, delays=())\n--\n\n"
    "Flow-order stepping loop used by CircuitTimeStepper.\n\n"
    "Args:\n"
    "    instances (Sequence[tuple]): One (step, native, size, paths) tuple per instance: the step callable,\n"
    "        None or a native step protocol entry (address, context, state, cstate), the number of ports,\n"
    "        and None or a sequence of (input, output, delay) signal paths with the delay in samples. The\n"
    "        instances hold at most 2**24 ports together; paths None stands for every (input, output)\n"
    "        pair, and such instances imply at most 2**22 pairs together.\n"
    "    mode_factors (Sequence[tuple]): (instance, port, factor) complex factors applied at ports.\n"
    "    connections (Sequence[tuple]): (instance, port, instance, port): the output wave of the first\n"
    "        port feeds the input wave of the second.\n"
    "    externals (Sequence[tuple]): (external, instance, port): the key feeds the port's input and\n"
    "        receives its output.\n"
    "    monitors (Sequence[tuple]): (external, instance, port, outgoing): the key receives the port's\n"
    "        output wave when outgoing is true, else its input wave.\n"
    "    num_keys (int): Number of external keys.\n"
    "    abs_tolerance (float): Absolute convergence tolerance of zero-delay loops.\n"
    "    rel_tolerance (float): Relative convergence tolerance of zero-delay loops.\n"
    "    max_iterations (int): Newton updates per loop and sample; 1 solves every loop lagged.\n"
    "    delays (Sequence[tuple]): (instance, port, input_steps, output_steps) delay lines around the\n"
    "        instance's body at that port.\n"
    "    directs (Sequence[tuple]): (instance, direct_matrix) affine terms: complex (n, n) indexed\n"
    "        [output, input], or real (2n, 2n) in interleaved coordinates; NaN marks a pair that is not\n"
    "        affine.\n"
    "    activations (Sequence[tuple]): (instance, output, inputs): the output is zero whenever all listed\n"
    "        inputs are zero (always, when the list is empty).\n"
    "    stateless (Sequence[int]): Instances whose body is their direct term alone.\n"
    "    fuse (bool): Whether feed-forward native instances may be fused.";

}  // namespace veltrix
