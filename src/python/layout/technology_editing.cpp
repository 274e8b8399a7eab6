// Editing a technology in place (extrusion specifications, layers, ports, connections), reading its
// background media, and making it again with its parametric function.
#include <string_view>

#include "core/parametric_data.hpp"
#include "layout/extrusion_spec.hpp"
#include "layout/layer_spec.hpp"
#include "layout/port_spec.hpp"
#include "python/frame/convert.hpp"
#include "python/layout/extrusion_spec_type.hpp"
#include "python/layout/layer_args.hpp"
#include "python/layout/layer_spec_type.hpp"
#include "python/frame/module_state.hpp"
#include "python/frame/py_parametric_data.hpp"
#include "python/layout/port_spec_type.hpp"
#include "python/frame/py_ref.hpp"
#include "python/solver/solvane_model.hpp"
#include "python/layout/technology_type.hpp"

namespace veltrix {

namespace {

using tessel::Technology;

Technology* core(PyObject* self) { return core_of<TechnologyObject>(self); }

// The wrapped core specification of an argument of the given type; TypeError `message` otherwise.
template <typename Object>
auto specification_argument(PyObject* object, PyTypeObject* type, const char* message) {
    // The type is taken from the wrapper's `core` member. decltype does not evaluate its operand,
    // so the cast is not performed on an object whose type is still unchecked. The holder starts
    // empty, and empty is what callers test for to detect failure.
    decltype(as<Object>(object)->core) spec;
    if (!PyObject_TypeCheck(object, type)) {
        PyErr_SetString(PyExc_TypeError, message);
        return spec;
    }
    // An object without a usable core leaves the holder empty. Otherwise the holder is copied, not
    // the specification, so the technology and the Python object refer to the same one and an edit
    // through either shows in both.
    if (core_of<Object>(object)) spec = as<Object>(object)->core;
    return spec;
}

// The two layers of a connection, read against this technology and ordered. False with the layer
// reader's error pending.
bool connection_layers(PyObject* self, PyObject* args, PyObject* kwargs, const char* format,
                       tessel::Layer& first, tessel::Layer& second) {
    static const char* keywords[] = {"layer1", "layer2", nullptr};
    PyObject *layer1 = nullptr, *layer2 = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), &layer1, &layer2))
        return false;
    // The layers are read against `self`, so its core has to be usable first. The callers rely on
    // this check: after a true result they use the core without testing it again.
    if (!core(self)) return false;
    first = parse_layer_default_technology(layer1, self, "layer1", true);
    // The reader returns a layer by value and has no failure value, so the pending exception is
    // the only sign of an error. It is tested between the two reads so that the second does not
    // start with an exception set.
    if (PyErr_Occurred()) return false;
    second = parse_layer_default_technology(layer2, self, "layer2", true);
    return !PyErr_Occurred();
}

}  // namespace

PyObject* technology_insert_extrusion_spec(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"index", "extrusion_spec", nullptr};
    long long index = 0;
    PyObject* object = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "LO:insert_extrusion_spec", const_cast<char**>(keywords), &index,
                                     &object))
        return nullptr;
    auto* t = core(self);
    if (!t) return nullptr;
    auto spec = specification_argument<ExtrusionSpecObject>(
        object, extrusion_spec_type(), "Argument 'extrusion_spec' must be an instance of ExtrusionSpec.");
    if (!spec) return nullptr;
    // The positions of list.insert.
    const auto n = static_cast<long long>(t->extrusion_specs.size());
    // With three entries, -1 becomes 2 and inserts before the last one, -5 is clamped to 0, and 7
    // is clamped to 3, which appends. Both clamps are needed because an iterator outside begin to
    // end is undefined behaviour.
    if (index < 0) index = index + n < 0 ? 0 : index + n;
    if (index > n) index = n;
    t->extrusion_specs.insert(t->extrusion_specs.begin() + index, std::move(spec));
    return Py_NewRef(self);
}

PyObject* technology_pop_extrusion_spec(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"index", nullptr};
    long long index = -1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|L:pop_extrusion_spec", const_cast<char**>(keywords), &index))
        return nullptr;
    auto* t = core(self);
    if (!t) return nullptr;
    const auto n = static_cast<long long>(t->extrusion_specs.size());
    // Unlike insertion, an index out of range is an error here. Three entries accept -3 to 2,
    // where -3 means 0 and -1 means 2; with no entries even the default of -1 is refused.
    if (index < -n || index >= n) {
        PyErr_SetString(PyExc_IndexError, "Index out of range.");
        return nullptr;
    }
    if (index < 0) index += n;
    auto spec = t->extrusion_specs[static_cast<std::size_t>(index)];
    // The Python object is made before the entry is erased, so a failure here leaves the list as
    // it was. The local copy of the holder keeps the specification alive, and an empty entry comes
    // back as None.
    PyRef result(spec ? get_extrusion_spec_object(spec) : Py_NewRef(Py_None));
    if (!result) return nullptr;
    t->extrusion_specs.erase(t->extrusion_specs.begin() + index);
    return result.release();
}

PyObject* technology_add_layer(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"layer_name", "layer_spec", nullptr};
    const char* name = nullptr;
    PyObject* object = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "sO:add_layer", const_cast<char**>(keywords), &name, &object))
        return nullptr;
    auto* t = core(self);
    if (!t) return nullptr;
    auto spec = specification_argument<LayerSpecObject>(object, layer_spec_type(),
                                                         "Argument 'layer_spec' must be an instance of LayerSpec.");
    if (!spec) return nullptr;
    // An existing entry of the same name is replaced without an error.
    t->layers[name] = std::move(spec);
    return Py_NewRef(self);
}

PyObject* technology_remove_layer(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"layer_name", nullptr};
    const char* name = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s:remove_layer", const_cast<char**>(keywords), &name))
        return nullptr;
    auto* t = core(self);
    if (!t) return nullptr;
    // Erasing by key does nothing for an unknown name, so the call then succeeds and still returns
    // the technology.
    t->layers.erase(name);
    return Py_NewRef(self);
}

PyObject* technology_add_port(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"port_name", "port_spec", nullptr};
    const char* name = nullptr;
    PyObject* object = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "sO:add_port", const_cast<char**>(keywords), &name, &object))
        return nullptr;
    auto* t = core(self);
    if (!t) return nullptr;
    auto spec = specification_argument<PortSpecObject>(object, port_spec_type(),
                                                        "Argument 'port_spec' must be an instance of PortSpec.");
    if (!spec) return nullptr;
    t->ports[name] = std::move(spec);
    return Py_NewRef(self);
}

PyObject* technology_remove_port(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"port_name", nullptr};
    const char* name = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s:remove_port", const_cast<char**>(keywords), &name))
        return nullptr;
    auto* t = core(self);
    if (!t) return nullptr;
    t->ports.erase(name);
    return Py_NewRef(self);
}

PyObject* technology_add_connection(PyObject* self, PyObject* args, PyObject* kwargs) {
    tessel::Layer first, second;
    if (!connection_layers(self, args, kwargs, "OO:add_connection", first, second)) return nullptr;
    Technology* t = core(self);
    if (!t->add_connection(first, second)) {
        PyErr_SetString(PyExc_ValueError, "A layer cannot be connected to itself. Set 'LayerSpec.conductive' instead.");
        return nullptr;
    }
    // Runs only once the connection has been accepted, so a refused pair leaves the flags alone.
    // Several names may hold specifications for the same layer, so the loop goes through all
    // entries instead of stopping at the first match. The specifications are shared, so the flag
    // also shows in LayerSpec objects that Python already holds.
    for (const auto& [name, spec] : t->layers)
        if (spec && (spec->layer == first || spec->layer == second)) spec->conductive = true;
    return Py_NewRef(self);
}

PyObject* technology_remove_connection(PyObject* self, PyObject* args, PyObject* kwargs) {
    tessel::Layer first, second;
    if (!connection_layers(self, args, kwargs, "OO:remove_connection", first, second)) return nullptr;
    tessel::LayerConnection connection;
    // When no connection can be made from the two layers, nothing is erased and the call still
    // succeeds, where adding would raise ValueError. The conductive flags are not touched here.
    if (Technology::make_connection(first, second, connection)) core(self)->connected_layers.erase(connection);
    return Py_NewRef(self);
}

PyObject* technology_get_background_medium(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"classification", nullptr};
    const char* text = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s:get_background_medium", const_cast<char**>(keywords), &text))
        return nullptr;
    auto* t = core(self);
    if (!t) return nullptr;
    const std::string_view name(text);
    if (name != "optical" && name != "electrical") {
        PyErr_SetString(PyExc_ValueError, "Argument 'classification' must be one of 'electrical' or 'optical'.");
        return nullptr;
    }
    // Slot 0 holds the optical medium and slot 1 the electrical one. The name has been checked
    // above, so anything but "electrical" is "optical" here.
    const auto medium = t->background_medium.get(name == "electrical" ? 1u : 0u);
    // A dynamic_cast of a null pointer gives null, so an unset medium and one of another kind end
    // in the same error. Past this test the medium can be dereferenced.
    if (!dynamic_cast<const SolvaneBaseModel*>(medium.get())) {
        PyErr_Format(PyExc_RuntimeError, "Medium for classification '%s' is not available.", text);
        return nullptr;
    }
    return base_model_object(*medium, true);
}

PyObject* technology_update(PyObject* self, PyObject* args, PyObject* kwargs) {
    if (!core(self)) return nullptr;
    // The technology is held for the whole call: the parametric function runs Python code.
    std::shared_ptr<Technology> technology = as<TechnologyObject>(self)->core;
    PyObject* registry = module_state().technology_registry;
    if (!registry || !PyDict_Check(registry)) {
        PyErr_SetString(PyExc_RuntimeError, "Technology registry is invalid.");
        return nullptr;
    }
    // The cast gives null both when there is no parametric data and when it is not of the Python
    // kind, so one test covers both. Holding the data by shared pointer keeps it alive even if the
    // technology is given other data during the call.
    auto data = std::dynamic_pointer_cast<PyParametricData>(technology->parametric_data);
    if (!data || !data->function || !data->kwargs || !PyDict_Check(data->kwargs)) {
        PyErr_SetString(PyExc_RuntimeError, "Missing parametric data in technology.");
        return nullptr;
    }
    // The stored parts are held too: the function may replace them while it runs.
    PyRef name = PyRef::borrowed(data->function);
    PyRef function = PyRef::borrowed(PyDict_GetItemWithError(registry, name.borrow()));
    if (!function) {
        // The lookup returns null for a missing name and also when hashing or comparing the key
        // fails. Clearing first makes both cases end in the same RuntimeError.
        PyErr_Clear();
        PyErr_SetString(PyExc_RuntimeError, "Parametric technology function not found in technology registry.");
        return nullptr;
    }
    // The merge works on a copy, so the stored keywords keep their values even if the function
    // fails. Keywords of this call win over stored ones: stored width 1 and height 2, updated with
    // width 3, call the function with width 3 and height 2.
    PyRef keywords(PyDict_Copy(data->kwargs));
    if (!keywords) return nullptr;
    if (kwargs && PyDict_Update(keywords.borrow(), kwargs) < 0) return nullptr;
    // Set after the merge, so it overrides a value given by the stored keywords or by the caller.
    if (PyDict_SetItemString(keywords.borrow(), "use_parametric_cache", Py_False) < 0) return nullptr;
    PyRef result(PyObject_Call(function.borrow(), args, keywords.borrow()));
    if (!result) return nullptr;
    if (!PyObject_TypeCheck(result.borrow(), technology_type())) {
        PyErr_Format(PyExc_TypeError, "Updated object returned by parametric function '%S' is not a 'Technology' instance.",
                     name.borrow());
        return nullptr;
    }
    // A plain pointer into the returned object, valid because `result` holds that object until the
    // function returns.
    Technology* updated = core(result.borrow());
    if (!updated) return nullptr;
    // The function may return the very technology being updated, which then needs no transfer.
    // Otherwise the new state goes into the existing core instead of replacing it, so components
    // and wrappers that share this core keep pointing at the updated technology.
    if (updated != technology.get()) technology->update(*updated);
    return Py_NewRef(self);
}

}  // namespace veltrix
