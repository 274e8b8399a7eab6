// Python forms of what S, terminal and pole-residue matrices share.
#include "python/circuit/network/network_matrix_fields.hpp"

#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/list_from.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/wrapper.hpp"
#include "python/layout/port3d_binding.hpp"
#include "python/layout/port_type.hpp"

namespace veltrix {

namespace {

// The digits are the metre value times 10^6, so the unit is micrometres per second and a quotient
// by hertz needs no further scaling.
constexpr double speed_of_light = 299792458000000.0;  // micrometres per second: hertz give micrometres

}  // namespace

// Values keep the order and count of the input, so index i of the array belongs to frequencies[i].
// 1.55e14 Hz gives about 1.934 micrometres.
PyObject* wavelength_array(const std::vector<double>& frequencies) {
    std::vector<double> wavelengths;
    wavelengths.reserve(frequencies.size());
    // The division is plain floating point: a frequency of 0 gives infinity, not an exception.
    for (double f : frequencies) wavelengths.push_back(speed_of_light / f);
    return make_real_array(wavelengths);
}

PyObject* name_pair_object(const NamePair& names) {
    return pair_of([&] { return text_object(names.first); }, [&] { return text_object(names.second); });
}

PyObject* elements_dict(const std::map<NamePair, std::vector<std::complex<double>>>& elements) {
    return dict_from(elements, name_pair_object, make_complex_array);
}

bool parse_element_key(PyObject* key, NamePair& out) {
    constexpr const char* message = "Keys in 'elements' must be sequences of 2 strings: input, output.";
    if (!PySequence_Check(key) || PySequence_Size(key) != 2) {
        // PySequence_Size can fail with an exception of its own; it is cleared so that the caller
        // sees only the message about keys.
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, message);
        return false;
    }
    std::string names[2];
    for (Py_ssize_t i = 0; i < 2; ++i) {
        // PySequence_GetItem returns a new reference, which PyRef gives back on each way out of
        // the loop body.
        PyRef item(PySequence_GetItem(key, i));
        if (!item || !PyUnicode_Check(item.borrow())) {
            PyErr_Clear();
            PyErr_SetString(PyExc_TypeError, message);
            return false;
        }
        if (!utf8_text(item.borrow(), names[i])) return false;
    }
    // Written only after both names were read, so a rejected key leaves `out` as it was.
    out = {std::move(names[0]), std::move(names[1])};
    return true;
}

// Entries go straight into the two maps, so those before a bad one stay there when this returns
// false. The caller must then drop the maps, as the constructor does with its unfinished model.
bool parse_port_maps(PyObject* ports, PlanarPorts& planar, Ports3D& ports_3d) {
    if (!PyDict_Check(ports)) {
        PyErr_SetString(PyExc_TypeError, "Argument 'ports' must be a mapping of port names to port instances.");
        return false;
    }
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    // Key and value are borrowed from the dict, so nothing in the loop may release them, and the
    // dict must not change during the walk.
    while (PyDict_Next(ports, &position, &key, &value)) {
        if (!PyUnicode_Check(key)) {
            PyErr_SetString(PyExc_TypeError, "Keys in 'ports' must be strings.");
            return false;
        }
        std::string name;
        if (!utf8_text(key, name)) return false;
        if (value == Py_None) {
            // The null pointer records a known name without a port object; ports_dict turns it
            // back into None.
            ports_3d.emplace(std::move(name), nullptr);
        } else if (PyObject_TypeCheck(value, port_type())) {
            if (!core_of<PortObject>(value)) return false;
            planar.emplace(std::move(name), as<PortObject>(value)->core);
        } else if (PyObject_TypeCheck(value, gaussian_port_type()) || PyObject_TypeCheck(value, fiber_port_type())) {
            if (!port3d_of(value)) return false;
            // Gaussian and fiber ports are both read through FiberPortObject, so the two Python
            // types must keep their core in the same layout.
            ports_3d.emplace(std::move(name), as<FiberPortObject>(value)->core);
        } else {
            PyErr_Format(PyExc_TypeError, "'ports[%s]' must be a port instance or None.", name.c_str());
            return false;
        }
    }
    return true;
}

bool has_port(const PlanarPorts& planar, const Ports3D& ports_3d, const std::string& name) {
    return planar.count(name) || ports_3d.count(name);
}

PyObject* ports_dict(const PlanarPorts& planar, const Ports3D& ports_3d) {
    PyRef result(PyDict_New());
    if (!result) return nullptr;
    // Takes over the reference in `port`. A null one means the conversion failed, and its
    // exception is passed on.
    auto add = [&](const std::string& name, PyObject* port) {
        PyRef owned(port);
        if (!owned) return false;
        PyRef key(text_object(name));
        // PyDict_SetItem takes references of its own, so `key` and `owned` can drop theirs here.
        return key && PyDict_SetItem(result.borrow(), key.borrow(), owned.borrow()) == 0;
    };
    // The 3D map is written second: for a name in both maps its entry replaces the planar one but
    // keeps the earlier position.
    for (const auto& [name, port] : planar)
        if (!add(name, port ? get_port_object(port) : Py_NewRef(Py_None))) return nullptr;
    for (const auto& [name, port] : ports_3d)
        if (!add(name, port ? get_port3d_object(port) : Py_NewRef(Py_None))) return nullptr;
    return result.release();
}

}  // namespace veltrix
