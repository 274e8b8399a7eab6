// Methods of `veltrix.SMatrix`: copies, Touchstone files, symmetrisation, phase and delay estimates and
// the time-delay transformation.
#include "python/circuit/network/s_matrix_methods.hpp"

#include <climits>
#include <cmath>
#include <complex>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "core/circle_constants.hpp"
#include "core/error_handler.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/list_from.hpp"
#include "python/circuit/network/network_matrix_fields.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/py_ref.hpp"
#include "python/circuit/network/s_matrix_type.hpp"

namespace veltrix {

namespace {

using tessel::SMatrix;

using tessel::two_pi;

// The methods below return null at once when this gives null and set no error of their own.
SMatrix* core(PyObject* self) { return core_of<SMatrixObject>(self); }

PyObject* s_matrix_copy(PyObject* self) {
    auto* s = core(self);
    // The copy is a separate core object in its own Python object, so later in-place changes to
    // one matrix's elements do not show in the other.
    return s ? get_smatrix_object(SMatrix::copy(*s)) : nullptr;
}

// The memo and any other argument are ignored: a copy shares the ports anyway.
PyObject* s_matrix_deepcopy(PyObject* self, PyObject*, PyObject*) { return s_matrix_copy(self); }

PyObject* s_matrix_write_snp(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"filename", nullptr};
    std::optional<std::string> filename;
    // `O&` hands the argument to `file_path_argument`, which fills `filename`. The optional may be
    // dereferenced only after parsing has succeeded, which holds from here on because the argument
    // is required.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O&:write_snp", const_cast<char**>(keywords),
                                     &file_path_argument, &filename))
        return nullptr;
    auto* s = core(self);
    if (!s) return nullptr;
    tessel::ErrorHandler errors;
    tessel::write_touchstone_body(*s, filename->c_str(), errors);
    // Errors of the core are collected in `errors` and become a Python exception only here;
    // without this test a failed write would return `self` like a successful one.
    if (propagate_errors(errors)) return nullptr;
    return Py_NewRef(self);
}

// One item of `ports`: a str (one mode) or a (str, int) pair. The mode count is converted before the
// file is read, so that a negative or too large count fails the call with its conversion error.
bool parse_snp_port(PyObject* item, Py_ssize_t index, std::pair<std::string, uint32_t>& out) {
    // Tested before the pair form because a str is a sequence too: the name "ab" would otherwise
    // be taken for the two items "a" and "b".
    if (PyUnicode_Check(item)) {
        out.second = 1;
        return utf8_text(item, out.first);
    }
    PyRef name, count;
    // A list of two items passes as well as a tuple, although the message names only the tuple.
    // Any other length leaves both references null and falls into the TypeError below.
    if (PySequence_Check(item) && PySequence_Size(item) == 2) {
        name.reset(PySequence_GetItem(item, 0));
        count.reset(PySequence_GetItem(item, 1));
    }
    if (!name || !count || !PyUnicode_Check(name.borrow()) || !PyLong_Check(count.borrow())) {
        // A failed size or item lookup may have left its own error; it gives way to the message
        // that names the position in `ports`.
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "'ports[%zd]' is not a string or tuple[string, int].", index);
        return false;
    }
    const unsigned long value = PyLong_AsUnsignedLong(count.borrow());
    // The largest unsigned long is also the error value, so the pending error decides. A negative
    // count such as -1 ends here with Python's OverflowError.
    if (value == static_cast<unsigned long>(-1) && PyErr_Occurred()) return false;
    // Matters where unsigned long has 64 bits: 4294967296 converts without error above, but the
    // cast below would turn it into 0.
    if (value > UINT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C unsigned int");
        return false;
    }
    out.second = static_cast<uint32_t>(value);
    return utf8_text(name.borrow(), out.first);
}

bool parse_snp_ports(PyObject* ports, std::vector<std::pair<std::string, uint32_t>>& out) {
    if (!PySequence_Check(ports)) {
        PyErr_SetString(PyExc_TypeError, "'ports' must be a sequence of strings.");
        return false;
    }
    // A class can pass the sequence check and still fail to give a length; the error it raised is
    // replaced by the one below.
    const Py_ssize_t size = PySequence_Size(ports);
    if (size < 0) {
        PyErr_SetString(PyExc_RuntimeError, "Unable to get lenght of 'ports'.");
        return false;
    }
    // Sized once, before the loop. `names` holds views into the strings in `out`, and growing the
    // vector later could move those strings and leave the views dangling.
    out.resize(static_cast<std::size_t>(size));
    std::set<std::string_view> names;
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyRef item(PySequence_GetItem(ports, i));
        auto& port = out[static_cast<std::size_t>(i)];
        // A null item comes with the error of the sequence's own item access, which is passed on.
        if (!item || !parse_snp_port(item.borrow(), i, port)) return false;
        // Either would leave values of the file out of the matrix.
        if (port.second == 0) {
            PyErr_Format(PyExc_ValueError, "'ports[%zd]' has no modes: every port needs at least one.", i);
            return false;
        }
        // Only the name counts: ("in", 1) followed by ("in", 2) is refused although the mode
        // counts differ. The view is taken after the name has been parsed into its final place.
        if (!names.insert(port.first).second) {
            PyErr_Format(PyExc_ValueError, "'ports[%zd]': port name '%s' is given more than once.", i,
                         port.first.c_str());
            return false;
        }
    }
    return true;
}

PyObject* s_matrix_load_snp(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"filename", "ports", nullptr};
    std::optional<std::string> filename;
    PyObject* ports_arg = nullptr;
    // The first parameter is the class, as this is a class method, and it is not used. `ports_arg`
    // stays null when the argument is left out; an explicit None is not a sequence and raises the
    // TypeError of `parse_snp_ports`.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O&|O:load_snp", const_cast<char**>(keywords),
                                     &file_path_argument, &filename, &ports_arg))
        return nullptr;
    std::vector<std::pair<std::string, uint32_t>> ports;
    // Runs before the file is opened, so a bad `ports` argument is reported even when the file
    // does not exist. An omitted argument and an empty sequence both pass on an empty vector.
    if (ports_arg && !parse_snp_ports(ports_arg, ports)) return nullptr;
    tessel::ErrorHandler errors;
    std::shared_ptr<SMatrix> matrix = SMatrix::load_touchstone(filename->c_str(), ports, errors);
    // Reported errors come first, as they say what went wrong; the general message below covers a
    // null matrix with no error reported.
    if (propagate_errors(errors)) return nullptr;
    if (!matrix) {
        PyErr_SetString(PyExc_RuntimeError, "Unable to load the Touchstone file.");
        return nullptr;
    }
    return get_smatrix_object(matrix);
}

PyObject* s_matrix_force_symmetric(PyObject* self) {
    auto* s = core(self);
    if (!s) return nullptr;
    // Changes the matrix in place, so each Python reference to this object sees the result.
    // Returning `self` allows chained calls.
    s->force_symmetric();
    return Py_NewRef(self);
}

PyObject* s_matrix_estimate_delays(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"lossless", nullptr};
    int lossless = 0;
    // The `p` format accepts any object and stores its truth value as an int, which is why
    // `lossless` is not a bool here.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|p:estimate_delays", const_cast<char**>(keywords), &lossless))
        return nullptr;
    auto* s = core(self);
    if (!s) return nullptr;
    tessel::DelayMap delays;
    s->estimate_delays(lossless != 0, delays);
    // Each key of the map becomes a Python object through `name_pair_object` and each delay a
    // float. The dict is built from the local map, so changing it does not affect the matrix.
    return dict_from(delays, name_pair_object, PyFloat_FromDouble);
}

PyObject* s_matrix_estimate_phase(PyObject* self) {
    auto* s = core(self);
    if (!s) return nullptr;
    // The estimate overwrites the elements it works on, so it runs on a copy and `self` keeps its
    // phases.
    std::shared_ptr<SMatrix> copy = SMatrix::copy(*s);
    copy->estimate_phase();
    return get_smatrix_object(copy);
}

// Every element times exp(+i·2π·f·delay).
PyObject* s_matrix_apply_time_delay(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"delay", nullptr};
    double delay = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "d:apply_time_delay", const_cast<char**>(keywords), &delay))
        return nullptr;
    auto* s = core(self);
    if (!s) return nullptr;
    const std::size_t count = s->frequencies.size();
    // One factor per frequency, computed once and used for all elements, so the sine and cosine
    // are not repeated for each port pair.
    std::vector<std::complex<double>> factors(count);
    for (std::size_t n = 0; n < count; ++n) {
        // With a delay of 1e-12 s at 2.5e11 Hz the product is 0.25, so theta is π/2 and the factor
        // is about i: a value of 1 becomes i. A negative delay turns the other way and undoes an
        // equal positive one up to rounding.
        const double theta = (delay * s->frequencies[n]) * two_pi;
        factors[n] = {std::cos(theta), std::sin(theta)};
    }
    // Both bounds are tested because the factors follow the frequencies while each element has its
    // own length. Values beyond the last frequency are left unchanged.
    for (auto& [key, values] : s->elements)
        for (std::size_t n = 0; n < count && n < values.size(); ++n) values[n] *= factors[n];
    return Py_NewRef(self);
}

}  // namespace

// `copy` and `__copy__` share one function. In the doc strings the part before "--" is the
// signature that Python shows for the method, so it has to be kept in step with the keyword list
// of the function. The row of nulls at the end stops Python's scan of the table.
PyMethodDef s_matrix_methods[] = {
    method_row<&s_matrix_copy>("copy",
        "copy(self)\n--\n\nCreate a copy of this S matrix: new elements, the same port objects.\n\nReturns:\n"
        "   SMatrix: New copy."),
    method_row<&s_matrix_copy>("__copy__", nullptr),
    method_row<&s_matrix_deepcopy>("__deepcopy__", nullptr),
    method_row<&s_matrix_write_snp>("write_snp",
        "write_snp(self, filename)\n--\n\nWrite this S matrix to a Touchstone file, port-modes in sorted "
        "order. The reference impedances in the property 'reference_impedance' ([port-mode, ohm] pairs, "
        "as load_snp keeps them) are written with it; without it the file is for 50 ohm.\n\nArgs:\n   filename (str | PathLike): Output file name.\n\nReturns:\n   SMatrix: This object."),
    method_row<&s_matrix_load_snp, METH_CLASS>("load_snp",
        "load_snp(cls, filename, ports=())\n--\n\nRead an S matrix from a Touchstone file.\n\nArgs:\n   filename (str "
        "| PathLike): Input file name.\n   ports (Sequence[str | tuple[str, int]]): Port names in file order, each "
        "with its number of modes (1 for a bare name; each name once, each count at least 1). Empty: default port "
        "names.\n\nReturns:\n   SMatrix: New S matrix; a reference impedance of the file other than 50 ohm is kept in "
        "its property 'reference_impedance'."),
    method_row<&s_matrix_force_symmetric>("force_symmetric",
        "force_symmetric(self)\n--\n\nMake this S matrix reciprocal: a missing transposed element is copied "
        "and elements present in both directions are averaged.\n\nReturns:\n   SMatrix: This object."),
    method_row<&s_matrix_estimate_delays>("estimate_delays",
        "estimate_delays(self, lossless=False)\n--\n\nEstimate the delay of every element from its phase.\n\n"
        "Args:\n   lossless (bool): Leave out the minimum-phase part of each delay.\n\n"
        "Returns:\n   dict[tuple[str, str], float]: Delay in seconds per element."),
    method_row<&s_matrix_estimate_phase>("estimate_phase",
        "estimate_phase(self)\n--\n\nA copy of this S matrix with the phases of its elements estimated from "
        "their amplitudes; this object is unchanged.\n\nReturns:\n   SMatrix: New S matrix."),
    method_row<&s_matrix_apply_time_delay>("apply_time_delay",
        "apply_time_delay(self, delay)\n--\n\nDelay every element in place: each value is multiplied by "
        "exp(2πi·f·delay).\n\nArgs:\n   delay (float): Delay in seconds.\n\nReturns:\n   SMatrix: This object."),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace veltrix
