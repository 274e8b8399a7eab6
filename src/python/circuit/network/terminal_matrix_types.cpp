// `veltrix.YMatrix`, `veltrix.ZMatrix` and `veltrix.MNAMatrix`: one implementation for the three
// kinds of terminal matrix, specialised by the kind's tag.
#include "python/circuit/network/terminal_matrix_types.hpp"

#include <complex>
#include <string>
#include <utility>
#include <vector>

#include "layout/content_map_equality.hpp"
#include "layout/terminal.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/circuit/network/network_conversion_functions.hpp"
#include "python/circuit/network/network_matrix_fields.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/wrapper_type.hpp"
#include "python/layout/terminal_type.hpp"

namespace veltrix {

namespace {

using tessel::MNAMatrixTag;
using tessel::TerminalMatrix;
using tessel::YMatrixTag;
using tessel::ZMatrixTag;

// Gives Python three matrix types over one templated implementation, with a tag choosing the kind.
// Binding holds the constructor, getters, subscript, comparison and copy functions; Texts holds
// the names and doc strings; the tables and matrix_type join the two into a type object, built
// once for each kind. Construction reads frequencies, terminals and elements in that order into a
// fresh core matrix, then installs it. Calls on an object go from the wrapper to its shared core
// matrix, and stop with a Python error when it has none. The functions at the end turn core
// matrices into wrappers and back.
template <typename Tag>
using MatrixObject = Wrapper<TerminalMatrix<Tag>>;


constexpr const char* element_key_message = "Keys in 'elements' must be sequences of 2 strings: terminal1, terminal2.";

// Overloads on the tag let the templates below reach their type object from a default-built Tag{}.
// A new kind needs one of these as well as its own Texts.
PyTypeObject* type_of(YMatrixTag) { return y_matrix_type(); }
PyTypeObject* type_of(ZMatrixTag) { return z_matrix_type(); }
PyTypeObject* type_of(MNAMatrixTag) { return mna_matrix_type(); }

// An element key: a sequence of exactly two str (so a two-character str is a key too). An error
// raised by the sequence itself while it is read comes out unchanged.
bool parse_terminal_pair(PyObject* key, std::pair<std::string, std::string>& out) {
    // 'ab' reads as the pair a, b, and 'abc' fails for its length of 3. `out` can be half filled
    // when the second item fails, so callers use it on success alone.
    if (!PySequence_Check(key)) {
        PyErr_SetString(PyExc_TypeError, element_key_message);
        return false;
    }
    const Py_ssize_t size = PySequence_Size(key);
    // A negative size means the sequence's own length method raised. Testing it before the
    // comparison with 2 keeps that error from being replaced by the TypeError.
    if (size < 0) return false;
    if (size != 2) {
        PyErr_SetString(PyExc_TypeError, element_key_message);
        return false;
    }
    for (Py_ssize_t i = 0; i < 2; ++i) {
        PyRef item(PySequence_GetItem(key, i));
        if (!item) return false;
        if (!PyUnicode_Check(item.borrow())) {
            PyErr_SetString(PyExc_TypeError, element_key_message);
            return false;
        }
        if (!utf8_text(item.borrow(), i == 0 ? out.first : out.second)) return false;
    }
    return true;
}

// The binding of one kind. Its members are the slots of the kind's type object.
template <typename Tag>
struct Binding {
    using Matrix = TerminalMatrix<Tag>;
    using Object = MatrixObject<Tag>;

    static PyObject* wrap(const std::shared_ptr<Matrix>& matrix) {
        return get_or_create_wrapper<Object>(type_of(Tag{}), matrix);
    }

    // The core matrix, held for the length of a call.
    static std::shared_ptr<Matrix> held(PyObject* self) {
        // core_of raises for an uninitialised wrapper. The copied shared_ptr then keeps the maps
        // alive while Python objects are made from them, even if __init__ runs again on self
        // meanwhile.
        return core_of<Object>(self) ? as<Object>(self)->core : nullptr;
    }

    // A None value is kept as a null pointer, so the name counts as known without an object. On
    // false a Python error is set and `matrix` may be partly filled; `init` then drops it.
    static bool parse_terminals(PyObject* terminals, Matrix& matrix) {
        if (is_none(terminals)) return true;
        if (!PyDict_Check(terminals)) {
            PyErr_SetString(PyExc_TypeError,
                            "Argument 'terminals' must be a mapping of terminal names to terminal instances.");
            return false;
        }
        // A snapshot of the items: converting them may run code that changes the dict.
        PyRef items(PyDict_Items(terminals));
        if (!items) return false;
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.borrow()); ++i) {
            PyObject* item = PyList_GET_ITEM(items.borrow(), i);
            PyObject* key = PyTuple_GET_ITEM(item, 0);
            PyObject* value = PyTuple_GET_ITEM(item, 1);
            if (!PyUnicode_Check(key)) {
                PyErr_SetString(PyExc_TypeError, "Keys in 'terminals' must be strings.");
                return false;
            }
            std::string name;
            if (!utf8_text(key, name)) return false;
            std::shared_ptr<tessel::Terminal> terminal;
            if (value != Py_None) {
                if (!PyObject_TypeCheck(value, terminal_type())) {
                    PyErr_Format(PyExc_TypeError, "'terminals[%s]' must be a Terminal instance or None.",
                                 name.c_str());
                    return false;
                }
                // A Terminal whose initialiser never ran has no core. Failing here keeps it from
                // being stored as a null, which would read as None.
                if (!core_of<TerminalObject>(value)) return false;
                // The matrix shares the core terminal with the Python object instead of copying
                // it, so a later change to that terminal shows through the matrix.
                terminal = as<TerminalObject>(value)->core;
            }
            matrix.terminals.emplace(std::move(name), std::move(terminal));
        }
        return true;
    }

    static bool parse_elements(PyObject* elements, Matrix& matrix) {
        if (!PyDict_Check(elements)) {
            PyErr_SetString(PyExc_TypeError,
                            "Argument 'elements' must be a mapping of terminal tuples to value arrays.");
            return false;
        }
        PyRef items(PyDict_Items(elements));
        if (!items) return false;
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.borrow()); ++i) {
            PyObject* item = PyList_GET_ITEM(items.borrow(), i);
            std::pair<std::string, std::string> key;
            if (!parse_terminal_pair(PyTuple_GET_ITEM(item, 0), key)) return false;
            const std::string name =
                std::string(Tag::type_name) + " elements['" + key.first + "', '" + key.second + "']";
            std::vector<std::complex<double>> values =
                parse_complex_vector(PyTuple_GET_ITEM(item, 1), name.c_str(), true);
            if (PyErr_Occurred()) return false;
            // With frequencies [1e9, 2e9], a value of [0.02] has length 1 against 2 and raises
            // ValueError.
            if (values.size() != matrix.frequencies.size()) {
                PyErr_Format(PyExc_ValueError, "%s has length %zu, but 'frequencies' has length %zu: same size expected.",
                             name.c_str(), values.size(), matrix.frequencies.size());
                return false;
            }
            // emplace does nothing for a name already present, so an object given in `terminals`
            // survives. With terminals={'a': t} and the key ('a', 'b'), a keeps t and b is added
            // with a null, which the `terminals` getter shows as None.
            matrix.terminals.emplace(key.first, nullptr);
            matrix.terminals.emplace(key.second, nullptr);
            // Distinct dict keys can parse to one pair, as 'ab' and ('a', 'b') do; the first in
            // dict order stays. The key is moved last because the lines above still read it.
            matrix.elements.emplace(std::move(key), std::move(values));
        }
        return true;
    }

    // The new matrix is filled on its own and installed only when every argument was read, so a
    // failed call leaves a live object as it was.
    static int init(PyObject* self, PyObject* args, PyObject* kwargs) {
        static const char* keywords[] = {"frequencies", "elements", "terminals", nullptr};
        // Built once for each kind. Two arguments are required and the third is optional; the text
        // after the colon names the type in Python's argument errors.
        static const std::string format = std::string("OO|O:") + Tag::type_name;
        PyObject *frequencies = nullptr, *elements = nullptr, *terminals = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, format.c_str(), const_cast<char**>(keywords), &frequencies,
                                         &elements, &terminals))
            return -1;
        auto matrix = std::make_shared<Matrix>();
        matrix->frequencies = parse_real_vector(frequencies, "frequencies", true);
        if (PyErr_Occurred()) return -1;
        // Terminals must go in before elements: the other way round, a null entry made for an
        // element key would block the object given under the same name.
        if (!parse_terminals(terminals, *matrix) || !parse_elements(elements, *matrix)) return -1;
        wrapper_install<Object>(self, std::move(matrix));
        return 0;
    }

    static PyObject* get_frequencies(PyObject* self, void*) {
        auto* m = core_of<Object>(self);
        return m ? make_real_array(m->frequencies) : nullptr;
    }

    static PyObject* get_wavelengths(PyObject* self, void*) {
        auto* m = core_of<Object>(self);
        return m ? wavelength_array(m->frequencies) : nullptr;
    }

    static PyObject* get_elements(PyObject* self, void*) {
        auto matrix = held(self);
        return matrix ? elements_dict(matrix->elements) : nullptr;
    }

    static PyObject* get_terminals(PyObject* self, void*) {
        auto matrix = held(self);
        if (!matrix) return nullptr;
        PyRef dict(PyDict_New());
        if (!dict) return nullptr;
        for (const auto& [name, terminal] : matrix->terminals) {
            // Both branches yield a reference this code owns, so PyRef can release either one the
            // same way; a bare Py_None would be released without having been taken.
            PyRef value(terminal ? get_terminal_object(terminal) : Py_NewRef(Py_None));
            if (!value) return nullptr;
            PyRef key(text_object(name));
            // PyDict_SetItem takes its own references and the two PyRefs drop theirs at the end of
            // the pass. On failure the partly filled dict is freed by its PyRef.
            if (!key || PyDict_SetItem(dict.borrow(), key.borrow(), value.borrow()) < 0) return nullptr;
        }
        return dict.release();
    }

    static PyObject* subscript(PyObject* self, PyObject* key_object) {
        std::pair<std::string, std::string> key;
        // The key is read before the matrix is fetched: a sequence key may run Python code that
        // reinitialises self, and the lookup then sees the current matrix.
        if (!parse_terminal_pair(key_object, key)) return nullptr;
        auto matrix = held(self);
        if (!matrix) return nullptr;
        auto element = matrix->elements.find(key);
        if (element != matrix->elements.end()) return make_complex_array(element->second);
        // For a Z matrix with elements ('a', 'a') and ('b', 'b') at one frequency, the pair ('a',
        // 'b') gives a single zero, while ('a', 'c') raises KeyError for c.
        for (const std::string* name : {&key.first, &key.second}) {
            if (!matrix->terminals.count(*name)) {
                PyErr_Format(PyExc_KeyError, "'%s' is not a valid terminal name.", name->c_str());
                return nullptr;
            }
        }
        return make_complex_array(std::vector<std::complex<double>>(matrix->frequencies.size()));
    }

    // Frequencies and element values compare exactly, so a NaN makes two matrices unequal. An
    // element stored as zeros is not equal to a missing one, though `subscript` reads both as
    // zeros.
    static bool equal(const Matrix& a, const Matrix& b) {
        return a.frequencies == b.frequencies && a.elements == b.elements &&
               tessel::terminal_maps_equal(a.terminals, b.terminals);
    }

    // The copy is wrapped in the kind's own type, so copying an instance of a Python subclass
    // gives a plain matrix, not the subclass.
    static PyObject* copy(PyObject* self) {
        auto* m = core_of<Object>(self);
        return m ? wrap(m->copy()) : nullptr;
    }

    // Python passes a memo dict to __deepcopy__; it is accepted and ignored, so the result is that
    // of `copy`.
    static PyObject* deepcopy(PyObject* self, PyObject*, PyObject*) { return copy(self); }

    // Changes the core matrix in place, so whoever shares it sees the change. Returning self, with
    // the new reference a method result needs, allows chained calls.
    static PyObject* force_symmetric(PyObject* self) {
        auto* m = core_of<Object>(self);
        if (!m) return nullptr;
        m->force_symmetric();
        return Py_NewRef(self);
    }
};

// Conversions stand outside Binding since they exist for Y and Z alone. The held pointer keeps the
// source matrix alive until the inversion returns.
PyObject* y_matrix_to_z_matrix(PyObject* self) {
    auto y = Binding<YMatrixTag>::held(self);
    return y ? inverted_y_matrix(*y) : nullptr;
}

PyObject* z_matrix_to_y_matrix(PyObject* self) {
    auto z = Binding<ZMatrixTag>::held(self);
    return z ? inverted_z_matrix(*z) : nullptr;
}

// --- type objects ----------------------------------------------------------------------------

template <typename Tag>
struct Texts;

// The primary template is declared but not defined, so a kind without its own specialisation fails
// to compile. Member names must match across the specialisations, because the tables below reach
// them through Tag.
template <>
struct Texts<YMatrixTag> {
    static constexpr const char* python_name = "veltrix.YMatrix";
    static constexpr const char* frequencies = "ndarray: Y matrix frequencies (read only).";
    static constexpr const char* wavelengths = "ndarray: Y matrix wavelengths (read only).";
    static constexpr const char* elements = "dict[tuple[str, str], ndarray]: Y matrix elements (read only).";
    static constexpr const char* terminals = "dict[str, Terminal | None]: Y matrix terminals (read only).";
    static constexpr const char* copy = "copy(self)\n--\n\nCreate a copy.\n\nReturns:\n   YMatrix: New copy.";
    static constexpr const char* force_symmetric =
        "force_symmetric(self)\n--\n\nForce this Y matrix to be symmetric.\n\n"
        "Transposed entries are averaged when both are present; a missing transposed entry is filled in with "
        "the existing one.\n\nReturns:\n   YMatrix: This matrix.";
    // The first line must open with the last part of python_name for Python to take it as the
    // signature. The example is a 50 ohm resistor between a and b; its determinant, 0.02 * 0.02 -
    // 0.02 * 0.02, is 0, so that matrix has no inverse.
    static constexpr const char* documentation =
        "YMatrix(frequencies, elements, terminals=None)\n--\n\n"
        "Nodal admittance matrix (Y matrix).\n\n"
        "A frequency-dependent admittance matrix whose terminals correspond to circuit nodes. It can be "
        "returned from `LumpedModel.start_mna`; when a `port_map` is given, `LumpedModel` extracts the port "
        "parameters and converts them to an S matrix.\n\n"
        "Args:\n"
        "   frequencies (Sequence[float]): Frequency values.\n"
        "   elements (dict[tuple[str, str], Sequence[complex]]): Matrix elements keyed by pairs of terminal "
        "names (row, column), one value per frequency.\n"
        "   terminals (dict[str, Terminal | None] | None): Terminal objects by name; terminals named in "
        "'elements' are added without an object.\n\n"
        "Example:\n"
        "   >>> y = veltrix.YMatrix([1e9], {('a', 'a'): [0.02], ('a', 'b'): [-0.02], ('b', 'a'): [-0.02],\n"
        "   ...                             ('b', 'b'): [0.02]})\n";
};

template <>
struct Texts<ZMatrixTag> {
    static constexpr const char* python_name = "veltrix.ZMatrix";
    static constexpr const char* frequencies = "ndarray: Z matrix frequencies (read only).";
    static constexpr const char* wavelengths = "ndarray: Z matrix wavelengths (read only).";
    static constexpr const char* elements = "dict[tuple[str, str], ndarray]: Z matrix elements (read only).";
    static constexpr const char* terminals = "dict[str, Terminal | None]: Z matrix terminals (read only).";
    static constexpr const char* copy = "copy(self)\n--\n\nCreate a copy.\n\nReturns:\n   ZMatrix: New copy.";
    static constexpr const char* force_symmetric =
        "force_symmetric(self)\n--\n\nForce this Z matrix to be symmetric.\n\n"
        "Transposed entries are averaged when both are present; a missing transposed entry is filled in with "
        "the existing one.\n\nReturns:\n   ZMatrix: This matrix.";
    // The example leaves out ('a', 'b') and ('b', 'a'), which subscripting reads as zeros: two
    // nodes of 50 ohm each without coupling.
    static constexpr const char* documentation =
        "ZMatrix(frequencies, elements, terminals=None)\n--\n\n"
        "Nodal impedance matrix (Z matrix).\n\n"
        "A frequency-dependent impedance matrix whose terminals correspond to circuit nodes. It can be "
        "returned from `LumpedModel.start_mna`; when a `port_map` is given, `LumpedModel` extracts the port "
        "parameters and converts them to an S matrix.\n\n"
        "Args:\n"
        "   frequencies (Sequence[float]): Frequency values.\n"
        "   elements (dict[tuple[str, str], Sequence[complex]]): Matrix elements keyed by pairs of terminal "
        "names (row, column), one value per frequency.\n"
        "   terminals (dict[str, Terminal | None] | None): Terminal objects by name; terminals named in "
        "'elements' are added without an object.\n\n"
        "Example:\n"
        "   >>> z = veltrix.ZMatrix([1e9], {('a', 'a'): [50], ('b', 'b'): [50]})\n";
};

template <>
struct Texts<MNAMatrixTag> {
    static constexpr const char* python_name = "veltrix.MNAMatrix";
    static constexpr const char* frequencies = "ndarray: MNA matrix frequencies (read only).";
    static constexpr const char* wavelengths = "ndarray: MNA matrix wavelengths (read only).";
    static constexpr const char* elements = "dict[tuple[str, str], ndarray]: MNA matrix elements (read only).";
    static constexpr const char* terminals = "dict[str, Terminal | None]: MNA matrix terminals (read only).";
    static constexpr const char* copy = "copy(self)\n--\n\nCreate a copy.\n\nReturns:\n   MNAMatrix: New copy.";
    static constexpr const char* force_symmetric =
        "force_symmetric(self)\n--\n\nForce this MNA matrix to be symmetric.\n\n"
        "Transposed entries are averaged when both are present; a missing transposed entry is filled in with "
        "the existing one.\n\nReturns:\n   MNAMatrix: This matrix.";
    // In the example, 1 / 50 ohm = 0.02 siemens. Ground gets no terminal, so the resistor adds a
    // single diagonal entry.
    static constexpr const char* documentation =
        "MNAMatrix(frequencies, elements, terminals=None)\n--\n\n"
        "Modified Nodal Analysis (MNA) matrix.\n\n"
        "A frequency-dependent stamp whose terminals correspond to circuit nodes or to auxiliary "
        "branch-current variables. Entries may be admittance-valued, impedance-valued or dimensionless "
        "(+/-1), depending on the terminal type. It is returned by `LumpedModel.start_mna` and used to "
        "extract S parameters by a port-augmented MNA solve.\n\n"
        "Args:\n"
        "   frequencies (Sequence[float]): Frequency values.\n"
        "   elements (dict[tuple[str, str], Sequence[complex]]): Matrix elements keyed by pairs of terminal "
        "names (row, column), one value per frequency.\n"
        "   terminals (dict[str, Terminal | None] | None): Terminal objects by name; terminals named in "
        "'elements' are added without an object.\n\n"
        "Example:\n"
        "   >>> # A 50-ohm resistor from node 'n' to ground.\n"
        "   >>> mna = veltrix.MNAMatrix([1e9], {('n', 'n'): [0.02]})\n";
};

// Each kind gets its own table with static storage, which matters because Python's attribute
// descriptors point into the rows. Rows with a null setter are read only.
template <typename Tag>
PyGetSetDef getset[] = {
    {"properties", guarded<&wrapper_get_properties<MatrixObject<Tag>>>,
     guarded<&wrapper_set_properties<MatrixObject<Tag>>>, "Properties: Object properties.", nullptr},
    {"_id", guarded<&wrapper_get_id<MatrixObject<Tag>>>, guarded<&wrapper_set_id<MatrixObject<Tag>>>,
     "Internal object ID.", nullptr},
    {"frequencies", guarded<&Binding<Tag>::get_frequencies>, nullptr, Texts<Tag>::frequencies, nullptr},
    {"wavelengths", guarded<&Binding<Tag>::get_wavelengths>, nullptr, Texts<Tag>::wavelengths, nullptr},
    {"elements", guarded<&Binding<Tag>::get_elements>, nullptr, Texts<Tag>::elements, nullptr},
    {"terminals", guarded<&Binding<Tag>::get_terminals>, nullptr, Texts<Tag>::terminals, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// A macro because the rows are pasted into several array initialisers; it leaves off the last
// comma, which the user writes. Python's copy module looks for the two underscored names, and
// `__copy__` runs the same function as `copy`.
#define COMMON_METHODS(Tag)                                                                         \
    method_row<&Binding<Tag>::copy>("copy", Texts<Tag>::copy),                                      \
        method_row<&Binding<Tag>::copy>("__copy__", nullptr),                                       \
        method_row<&Binding<Tag>::deepcopy>("__deepcopy__", nullptr),                               \
        method_row<&Binding<Tag>::force_symmetric>("force_symmetric", Texts<Tag>::force_symmetric)

// Python reads the table up to the null name, so new rows go above it.
PyMethodDef y_methods[] = {
    COMMON_METHODS(YMatrixTag),
    method_row<&y_matrix_to_z_matrix>("to_z_matrix",
        "to_z_matrix(self)\n--\n\nConvert this Y matrix to a Z matrix by inversion.\n\n"
        "Z = Y^(-1) at every frequency.\n\nReturns:\n   ZMatrix: The inverted impedance matrix."),
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef z_methods[] = {
    COMMON_METHODS(ZMatrixTag),
    method_row<&z_matrix_to_y_matrix>("to_y_matrix",
        "to_y_matrix(self)\n--\n\nConvert this Z matrix to a Y matrix by inversion.\n\n"
        "Y = Z^(-1) at every frequency.\n\nReturns:\n   YMatrix: The corresponding admittance matrix."),
    {nullptr, nullptr, 0, nullptr},
};

// No inversion row here: the conversion functions take Y and Z matrices.
PyMethodDef mna_methods[] = {
    COMMON_METHODS(MNAMatrixTag),
    {nullptr, nullptr, 0, nullptr},
};

#undef COMMON_METHODS

// The type object keeps this table's address, so it needs static storage. The unfilled slots are
// length and item assignment.
template <typename Tag>
PyMappingMethods mapping = {nullptr, guarded<&Binding<Tag>::subscript>, nullptr};

// Returned by value into the statics below. It must not call type_of for the same tag: that would
// re-enter the static being initialised, which C++ leaves undefined.
template <typename Tag>
PyTypeObject matrix_type(PyMethodDef* methods) {
    using Object = MatrixObject<Tag>;
    return wrapper_type<Object>({
        .name = Texts<Tag>::python_name,
        .doc = Texts<Tag>::documentation,
        .init = guarded<&Binding<Tag>::init>,
        .richcompare = compared_by<Object, &Binding<Tag>::equal>,
        .mapping = &mapping<Tag>,
        .methods = methods,
        .getset = getset<Tag>,
    });
}

// Empty means a null object, another type or an uninitialised matrix, and the last alone sets an
// error. A Z matrix handed to the Y version counts as another type.
template <typename Tag>
std::shared_ptr<TerminalMatrix<Tag>> matrix_from_object(PyObject* object) {
    if (!object || !PyObject_TypeCheck(object, type_of(Tag{}))) return nullptr;
    return Binding<Tag>::held(object);
}

}  // namespace

// matrix_type runs on the first call; later calls return the same address, which the type checks
// compare against.
PyTypeObject* y_matrix_type() {
    static PyTypeObject type = matrix_type<YMatrixTag>(y_methods);
    return &type;
}

PyTypeObject* z_matrix_type() {
    static PyTypeObject type = matrix_type<ZMatrixTag>(z_methods);
    return &type;
}

PyTypeObject* mna_matrix_type() {
    static PyTypeObject type = matrix_type<MNAMatrixTag>(mna_methods);
    return &type;
}

PyObject* get_y_matrix_object(const std::shared_ptr<tessel::YMatrix>& matrix) {
    return Binding<YMatrixTag>::wrap(matrix);
}

PyObject* get_z_matrix_object(const std::shared_ptr<tessel::ZMatrix>& matrix) {
    return Binding<ZMatrixTag>::wrap(matrix);
}

PyObject* get_mna_matrix_object(const std::shared_ptr<tessel::MNAMatrix>& matrix) {
    return Binding<MNAMatrixTag>::wrap(matrix);
}

// Shares ownership: the returned pointer keeps the matrix alive after the Python object is gone.
std::shared_ptr<tessel::YMatrix> y_matrix_from_object(PyObject* object) {
    return matrix_from_object<YMatrixTag>(object);
}

std::shared_ptr<tessel::ZMatrix> z_matrix_from_object(PyObject* object) {
    return matrix_from_object<ZMatrixTag>(object);
}

// An empty result with no error lets a caller try one kind after another.
std::shared_ptr<tessel::MNAMatrix> mna_matrix_from_object(PyObject* object) {
    return matrix_from_object<MNAMatrixTag>(object);
}

}  // namespace veltrix
