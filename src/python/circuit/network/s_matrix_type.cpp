// `veltrix.SMatrix`: construction from frequencies, elements and ports, the read-only views, element
// lookup by port-mode pair, comparison and the type object.
#include "python/circuit/network/s_matrix_type.hpp"

#include <complex>
#include <string>
#include <utility>
#include <vector>

#include "layout/content_map_equality.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/circuit/network/network_matrix_fields.hpp"
#include "python/frame/wrapper_type.hpp"
#include "python/frame/py_ref.hpp"
#include "python/circuit/network/s_matrix_methods.hpp"

namespace veltrix {

namespace {

using tessel::PortModeKey;
using tessel::SMatrix;


// Lets Python build, read and compare scattering matrices held by a shared core object.
// Construction parses frequencies, then ports, then elements into a fresh core matrix and installs
// it in the wrapper at the end. The order matters: element lengths are checked against the
// frequencies, and element keys add the ports that the ports argument left out. Getters and
// subscripting fetch the core from the wrapper first and return null when it has none. The
// functions at the bottom turn core matrices into wrappers and back.
SMatrix* core(PyObject* self) { return core_of<SMatrixObject>(self); }

// --- arguments -----------------------------------------------------------------------------------

// Elements in dict order; a repeated pair keeps its first values. A port that only the element keys
// name joins the 3D map without a port object.
bool parse_elements(PyObject* elements, SMatrix& matrix) {
    if (!PyDict_Check(elements)) {
        PyErr_SetString(PyExc_TypeError, "Argument 'elements' must be a mapping of port tuples to value arrays.");
        return false;
    }
    const std::size_t frequencies = matrix.frequencies.size();
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(elements, &position, &key, &value)) {
        // Conversions may run Python code; the entry stays alive whatever it does to the dict.
        PyRef key_ref = PyRef::borrowed(key), value_ref = PyRef::borrowed(value);
        PortModeKey pair;
        if (!parse_element_key(key, pair)) return false;
        const std::string label = "elements['" + pair.first + "', '" + pair.second + "']";
        std::vector<std::complex<double>> values = parse_complex_vector(value, label.c_str(), true);
        // A failed conversion shows in Python's error state; an empty vector alone would not tell
        // failure from empty input.
        if (PyErr_Occurred()) return false;
        if (values.size() != frequencies) {
            PyErr_Format(PyExc_ValueError, "%s has length %zu, but 'frequencies' has length %zu: same size expected.",
                         label.c_str(), values.size(), frequencies);
            return false;
        }
        for (const std::string* name : {&pair.first, &pair.second}) {
            std::string port = tessel::split_port_mode(*name).port;
            // Both maps are searched, so a port already in `ports` gets no second, empty entry
            // here. With ports={'P0': p} and the key ('P0@0', 'P1@0'), P0 is left alone and P1 is
            // added with a null.
            if (!has_port(matrix.ports, matrix.ports_3d, port)) matrix.ports_3d.emplace(std::move(port), nullptr);
        }
        matrix.elements.emplace(std::move(pair), std::move(values));
    }
    return true;
}

// Returns 0, or -1 with a Python error set. Everything is read into a separate matrix, so a
// failure on any argument leaves self as it was.
int s_matrix_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"frequencies", "elements", "ports", nullptr};
    PyObject* frequencies = nullptr;
    PyObject* elements = nullptr;
    PyObject* ports = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|O:SMatrix", const_cast<char**>(keywords), &frequencies,
                                     &elements, &ports))
        return -1;
    auto matrix = std::make_shared<SMatrix>();
    matrix->frequencies = parse_real_vector(frequencies, "frequencies", true);
    if (PyErr_Occurred()) return -1;
    if (ports != Py_None && !parse_port_maps(ports, matrix->ports, matrix->ports_3d)) return -1;
    if (!parse_elements(elements, *matrix)) return -1;
    wrapper_install<SMatrixObject>(self, std::move(matrix));
    return 0;
}

// --- attributes ----------------------------------------------------------------------------------


PyObject* s_matrix_get_frequencies(PyObject* self, void*) {
    // Null means the wrapper was never initialised; core_of has then already raised RuntimeError.
    auto* s = core(self);
    return s ? make_real_array(s->frequencies) : nullptr;
}

PyObject* s_matrix_get_wavelengths(PyObject* self, void*) {
    auto* s = core(self);
    // Worked out at each read as 299792458000000 / f, in micrometres: 2e14 Hz gives about 1.499. A
    // frequency of 0 gives infinity by IEEE division.
    return s ? wavelength_array(s->frequencies) : nullptr;
}

PyObject* s_matrix_get_elements(PyObject* self, void*) {
    auto* s = core(self);
    return s ? elements_dict(s->elements) : nullptr;
}

PyObject* s_matrix_get_ports(PyObject* self, void*) {
    auto* s = core(self);
    return s ? ports_dict(s->ports, s->ports_3d) : nullptr;
}

// --- protocols -----------------------------------------------------------------------------------

// The values of a pair; zeros for a pair without element whose ports are both known.
PyObject* s_matrix_subscript(PyObject* self, PyObject* key) {
    auto* s = core(self);
    if (!s) return nullptr;
    PortModeKey pair;
    if (!parse_element_key(key, pair)) return nullptr;
    auto it = s->elements.find(pair);
    if (it != s->elements.end()) return make_complex_array(it->second);
    // A missing element is a zero response, not an error, as long as both ports exist; the mode
    // part is not looked up. With 3 frequencies and ports P0 and P1, a pair of them without
    // element gives three zeros, while 'P2@0' raises KeyError for P2.
    for (const std::string* name : {&pair.first, &pair.second}) {
        const std::string port = tessel::split_port_mode(*name).port;
        if (!has_port(s->ports, s->ports_3d, port)) {
            PyErr_Format(PyExc_KeyError, "'%s' is not a valid port name.", port.c_str());
            return nullptr;
        }
    }
    return make_complex_array(std::vector<std::complex<double>>(s->frequencies.size()));
}

// Frequencies and values under IEEE ==, then the ports; properties and identities are not compared.
bool s_matrices_equal(const SMatrix& a, const SMatrix& b) {
    // The sizes are compared first so that x cannot run past the end of a's map while y walks b's.
    // Both maps are sorted by pair, so equal contents meet in step. A NaN sample makes two
    // matrices unequal, and an element stored as zeros differs from a missing one, although
    // subscripting reads both alike.
    if (a.frequencies != b.frequencies || a.elements.size() != b.elements.size()) return false;
    auto x = a.elements.begin();
    for (auto y = b.elements.begin(); y != b.elements.end(); ++x, ++y)
        if (x->first != y->first || x->second != y->second) return false;
    return tessel::port_maps_equal(a.ports, b.ports) && tessel::port3d_maps_equal(a.ports_3d, b.ports_3d);
}

// A null setter makes Python refuse assignment, and the row of nulls ends the table.
PyGetSetDef getset[] = {
    {"frequencies", guarded<&s_matrix_get_frequencies>, nullptr, "ndarray: S matrix frequencies (read only).",
     nullptr},
    {"wavelengths", guarded<&s_matrix_get_wavelengths>, nullptr, "ndarray: S matrix wavelengths (read only).",
     nullptr},
    {"elements", guarded<&s_matrix_get_elements>, nullptr,
     "dict[tuple[str, str], ndarray]: S matrix elements (read only).", nullptr},
    {"ports", guarded<&s_matrix_get_ports>, nullptr,
     "dict[str, Port | FiberPort | GaussianPort | None]: S matrix ports (read only).", nullptr},
    {"properties", guarded<&wrapper_get_properties<SMatrixObject>>, guarded<&wrapper_set_properties<SMatrixObject>>,
     "Properties: Object properties.", nullptr},
    {"_id", guarded<&wrapper_get_id<SMatrixObject>>, guarded<&wrapper_set_id<SMatrixObject>>, "Internal object ID.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMappingMethods mapping = {nullptr, guarded<&s_matrix_subscript>, nullptr};

// Python takes the text up to the `--` line as the call signature, provided it begins with the
// type's name and a parenthesis.
constexpr const char* documentation =
    "SMatrix(frequencies, elements, ports=None)\n--\n\n"
    "Scattering matrix: S parameters sampled at a list of frequencies, keyed by pairs of port-mode names.\n\n"
    "Args:\n"
    "   frequencies (Sequence[float]): Frequencies in hertz.\n"
    "   elements (dict[tuple[str, str], Sequence[complex]]): Values keyed by (input, output) port-mode names, "
    "such as ('P0@0', 'P1@0'), each with one value per frequency.\n"
    "   ports (dict[str, Port | FiberPort | GaussianPort | None] | None): Ports by name. A port that only the "
    "element keys name is listed without a port object.\n";

}  // namespace

// The static is built on the first call and keeps one address from then on, which the type check
// in smatrix_from_object depends on.
PyTypeObject* s_matrix_type() {
    static PyTypeObject type = wrapper_type<SMatrixObject>({
        .name = "veltrix.SMatrix",
        .doc = documentation,
        .init = guarded<&s_matrix_init>,
        .richcompare = compared_by<SMatrixObject, &s_matrices_equal>,
        .mapping = &mapping,
        .methods = s_matrix_methods,
        .getset = getset,
    });
    return &type;
}

PyObject* get_smatrix_object(const std::shared_ptr<tessel::SMatrix>& matrix) {
    return get_or_create_wrapper<SMatrixObject>(s_matrix_type(), matrix);
}

// The object must not be null, as the type check reads its type. On an empty result,
// PyErr_Occurred tells an uninitialised matrix from a foreign object.
std::shared_ptr<tessel::SMatrix> smatrix_from_object(PyObject* object) {
    if (!PyObject_TypeCheck(object, s_matrix_type())) return nullptr;
    return core_of<SMatrixObject>(object) ? as<SMatrixObject>(object)->core : nullptr;
}

}  // namespace veltrix
