// `veltrix.Technology`: construction, the table readers, attributes, text forms, comparison and
// copies.
#include "python/layout/technology_type.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "core/copy_memo.hpp"
#include "core/parametric_data.hpp"
#include "layout/extrusion_spec.hpp"
#include "layout/layer_spec.hpp"
#include "layout/port_spec.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/deepcopy_bridge.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/wrapper_type.hpp"
#include "python/layout/extrusion_spec_type.hpp"
#include "python/layout/layer_args.hpp"
#include "python/layout/layer_spec_type.hpp"
#include "python/layout/mask_spec_type.hpp"
#include "python/layout/media_args.hpp"
#include "python/frame/module_state.hpp"
#include "python/frame/py_parametric_data.hpp"
#include "python/layout/port_spec_type.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

using tessel::Technology;

Technology* core(PyObject* self) { return core_of<TechnologyObject>(self); }

// --- table readers -------------------------------------------------------------------------------

struct NamedTable {
    const char* not_a_mapping;
    const char* key_not_text;
    const char* value_of_other_type;
};

constexpr NamedTable layer_table = {"Argument 'layers' must be a dictionary of layer names and specifications.",
                                    "Key %zd from 'layers' is not a string instance.",
                                    "Value %zd from 'layers' is not a LayerSpec instance."};
constexpr NamedTable port_table = {"Argument 'ports' must be a dictionary of port names and specifications.",
                                   "Key %zd from 'ports' is not a string instance.",
                                   "Value %zd from 'ports' is not a PortSpec instance."};

template <typename Object, typename Core>
std::map<std::string, std::shared_ptr<Core>> parse_named(PyObject* value, PyTypeObject* type, const NamedTable& table) {
    std::map<std::string, std::shared_ptr<Core>> result;
    PyRef items(value ? PyMapping_Items(value) : nullptr);
    if (!items) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, table.not_a_mapping);
        return result;
    }
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.borrow()); ++i) {
        PyObject* item = PyList_GET_ITEM(items.borrow(), i);
        if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2) {
            PyErr_SetString(PyExc_TypeError, table.not_a_mapping);
            return result;
        }
        PyObject* key = PyTuple_GET_ITEM(item, 0);
        PyObject* spec = PyTuple_GET_ITEM(item, 1);
        if (!PyUnicode_Check(key)) {
            PyErr_Format(PyExc_TypeError, table.key_not_text, i);
            return result;
        }
        std::string name;
        if (!utf8_text(key, name)) return result;
        if (!PyObject_TypeCheck(spec, type)) {
            PyErr_Format(PyExc_TypeError, table.value_of_other_type, i);
            return result;
        }
        if (!core_of<Object>(spec)) return result;
        result.try_emplace(std::move(name), as<Object>(spec)->core);
    }
    return result;
}

// --- construction ----------------------------------------------------------------------------------

constexpr const char* connections_deprecated = "Argument 'connections' is deprecated; use 'connected_layers' instead.";
constexpr const char* attribute_deprecated =
    "'Technology.connections' is deprecated; use 'Technology.connected_layers' instead.";

int technology_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"name",  "version",          "layers",           "extrusion_specs",
                                     "ports", "background_medium", "connected_layers", "connections", nullptr};
    const char *name = nullptr, *version = nullptr;
    PyObject *layers_object = nullptr, *extrusions_object = nullptr, *ports_object = nullptr,
             *medium_object = nullptr, *connected_object = nullptr, *connections_object = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ssOOOO|O$O:Technology", const_cast<char**>(keywords), &name,
                                     &version, &layers_object, &extrusions_object, &ports_object, &medium_object,
                                     &connected_object, &connections_object))
        return -1;
    if (connections_object) {
        if (connected_object) {
            PyErr_SetString(PyExc_TypeError, "Only one of 'connected_layers' and 'connections' may be provided.");
            return -1;
        }
        if (PyErr_WarnEx(PyExc_RuntimeWarning, connections_deprecated, 1) < 0) return -1;
        connected_object = connections_object;
    }
    auto technology = std::make_shared<Technology>();
    technology->layers = parse_layer_specs(layers_object);
    if (PyErr_Occurred()) return -1;
    technology->extrusion_specs = parse_extrusion_specs(extrusions_object);
    if (PyErr_Occurred()) return -1;
    technology->ports = parse_port_specs(ports_object);
    if (PyErr_Occurred()) return -1;
    // Layer names in the pairs resolve against the layers of this same call.
    technology->connected_layers = parse_connected_layers(connected_object, *technology);
    if (PyErr_Occurred()) return -1;
    technology->background_medium = parse_media(medium_object, "background_medium", true);
    if (PyErr_Occurred()) return -1;
    technology->name = name;
    technology->version = version;
    wrapper_install<TechnologyObject>(self, std::move(technology));
    return 0;
}

// --- attributes ----------------------------------------------------------------------------------

// `name`, `version` and `_trq_id`: the closure is the attribute's name.
char name_tag[] = "name";
char version_tag[] = "version";
char trq_id_tag[] = "_trq_id";

std::string& text_field(Technology& t, void* closure) {
    if (closure == version_tag) return t.version;
    if (closure == trq_id_tag) return t.trq_id;
    return t.name;
}
const char* text_field_name(void* closure) { return static_cast<const char*>(closure); }

PyObject* technology_get_text(PyObject* self, void* closure) {
    auto* t = core(self);
    // Texts read from stored data may hold a NUL; they read up to it, as assigned texts are cut.
    return t ? text_object(text_field(*t, closure).c_str()) : nullptr;
}

int technology_set_text(PyObject* self, PyObject* value, void* closure) {
    auto* t = core(self);
    if (!t) return -1;
    std::string text;
    if (!text_value(value, text_field_name(closure), text)) return -1;
    text_field(*t, closure) = std::move(text);
    return 0;
}

// `layers`, `extrusion_specs` and `ports`: a live view made by the package's own class.
PyObject* package_view(PyObject* self, PyObject* PackageAttributes::*slot) {
    if (!core(self) || !ensure_package_attributes()) return nullptr;
    return PyObject_CallOneArg(module_state().package.*slot, self);
}

PyObject* technology_get_layer_table(PyObject* self, void*) { return package_view(self, &PackageAttributes::layer_table); }
PyObject* technology_get_extrusion_table(PyObject* self, void*) {
    return package_view(self, &PackageAttributes::extrusion_table);
}
PyObject* technology_get_port_table(PyObject* self, void*) {
    return package_view(self, &PackageAttributes::port_spec_table);
}

template <typename Core, PyObject* (*wrap)(const std::shared_ptr<Core>&)>
PyObject* named_dict(const std::map<std::string, std::shared_ptr<Core>>& entries) {
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    for (const auto& [name, spec] : entries) {
        PyRef key(PyUnicode_FromStringAndSize(name.data(), Py_ssize_t(name.size())));
        PyRef value(spec ? wrap(spec) : Py_NewRef(Py_None));
        if (!key || !value || PyDict_SetItem(dict.borrow(), key.borrow(), value.borrow()) < 0) return nullptr;
    }
    return dict.release();
}

PyObject* technology_get_layers(PyObject* self, void*) {
    auto* t = core(self);
    return t ? named_dict<tessel::LayerSpec, &get_layer_spec_object>(t->layers) : nullptr;
}

int technology_set_layers(PyObject* self, PyObject* value, void*) {
    auto* t = core(self);
    if (!t) return -1;
    auto layers = parse_layer_specs(value);
    if (PyErr_Occurred()) return -1;
    t->layers = std::move(layers);
    return 0;
}

PyObject* technology_get_ports(PyObject* self, void*) {
    auto* t = core(self);
    return t ? named_dict<tessel::PortSpec, &get_port_spec_object>(t->ports) : nullptr;
}

int technology_set_ports(PyObject* self, PyObject* value, void*) {
    auto* t = core(self);
    if (!t) return -1;
    auto ports = parse_port_specs(value);
    if (PyErr_Occurred()) return -1;
    t->ports = std::move(ports);
    return 0;
}

PyObject* technology_get_extrusion_specs(PyObject* self, void*) {
    auto* t = core(self);
    if (!t) return nullptr;
    PyRef list(PyList_New(Py_ssize_t(t->extrusion_specs.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < t->extrusion_specs.size(); ++i) {
        const auto& spec = t->extrusion_specs[i];
        PyObject* item = spec ? get_extrusion_spec_object(spec) : Py_NewRef(Py_None);
        if (!item) return nullptr;
        PyList_SET_ITEM(list.borrow(), Py_ssize_t(i), item);
    }
    return list.release();
}

int technology_set_extrusion_specs(PyObject* self, PyObject* value, void*) {
    auto* t = core(self);
    if (!t || refuse_deletion(value, "extrusion_specs")) return -1;
    auto specs = parse_extrusion_specs(value);
    if (PyErr_Occurred()) return -1;
    t->extrusion_specs = std::move(specs);
    return 0;
}

PyObject* connection_list(const Technology& t) {
    PyRef list(PyList_New(Py_ssize_t(t.connected_layers.size())));
    if (!list) return nullptr;
    Py_ssize_t i = 0;
    for (const auto& [first, second] : t.connected_layers) {
        PyRef a(layer_to_tuple(first));
        PyRef b(layer_to_tuple(second));
        PyObject* pair = a && b ? PyTuple_Pack(2, a.borrow(), b.borrow()) : nullptr;
        if (!pair) return nullptr;
        PyList_SET_ITEM(list.borrow(), i++, pair);
    }
    return list.release();
}

PyObject* technology_get_connected_layers(PyObject* self, void*) {
    auto* t = core(self);
    return t ? connection_list(*t) : nullptr;
}

// Deleting the attribute empties the set.
int technology_set_connected_layers(PyObject* self, PyObject* value, void*) {
    auto* t = core(self);
    if (!t) return -1;
    if (!value) {
        t->connected_layers.clear();
        return 0;
    }
    auto connections = parse_connected_layers(value, *t);
    if (PyErr_Occurred()) return -1;
    t->connected_layers = std::move(connections);
    return 0;
}

PyObject* technology_get_connections(PyObject* self, void* closure) {
    if (PyErr_WarnEx(PyExc_RuntimeWarning, attribute_deprecated, 1) < 0) return nullptr;
    return technology_get_connected_layers(self, closure);
}

int technology_set_connections(PyObject* self, PyObject* value, void* closure) {
    if (PyErr_WarnEx(PyExc_RuntimeWarning, attribute_deprecated, 1) < 0) return -1;
    return technology_set_connected_layers(self, value, closure);
}

PyObject* technology_get_background(PyObject* self, void*) {
    auto* t = core(self);
    return t ? media_to_python(t->background_medium) : nullptr;
}

int technology_set_background(PyObject* self, PyObject* value, void*) {
    auto* t = core(self);
    if (!t) return -1;
    tessel::Media media = parse_media(value, "background_medium", true);
    if (PyErr_Occurred()) return -1;
    t->background_medium = std::move(media);
    return 0;
}

// --- texts, comparison, copies ---------------------------------------------------------------------

bool append_repr(std::string& text, PyObject* object) {
    PyRef repr(object ? PyObject_Repr(object) : nullptr);
    std::string_view view;
    if (!repr || !utf8_view(repr.borrow(), view)) return false;
    text += view;
    return true;
}

bool append_medium(std::string& text, const std::shared_ptr<tessel::Medium>& medium) {
    if (!medium) {
        text += "None";
        return true;
    }
    text += medium->to_string(true);
    return !PyErr_Occurred();
}

PyObject* technology_repr(PyObject* self) {
    auto* t = core(self);
    if (!t) return nullptr;
    std::string text = "Name: " + t->name + "\nVersion: " + t->version;
    text += "\n\nLayers:\n";
    if (!append_repr(text, PyRef(technology_get_layer_table(self, nullptr)).borrow())) return nullptr;
    text += "\n\nExtrusion Specs:\n";
    if (!append_repr(text, PyRef(technology_get_extrusion_table(self, nullptr)).borrow())) return nullptr;
    text += "\n\nPorts:\n";
    if (!append_repr(text, PyRef(technology_get_port_table(self, nullptr)).borrow())) return nullptr;
    text += "\n\nBackground medium:\n- Optical: ";
    if (!append_medium(text, t->background_medium.optical)) return nullptr;
    text += "\n- Electrical: ";
    if (!append_medium(text, t->background_medium.get(tessel::MediumClassification::electrical))) return nullptr;
    text += "\n\nConnected layers: ";
    if (!append_repr(text, PyRef(connection_list(*t)).borrow())) return nullptr;
    return PyUnicode_FromStringAndSize(text.data(), Py_ssize_t(text.size()));
}

PyObject* technology_str(PyObject* self) {
    auto* t = core(self);
    return t ? checked_text(*t, false) : nullptr;
}

bool technologies_equal(const Technology& a, const Technology& b) { return a == b; }

// Comparing media and parametric data calls into Python, which may fail.
PyObject* technology_richcompare(PyObject* self, PyObject* other, int op) {
    PyObject* result = wrapper_richcompare<TechnologyObject, &technologies_equal>(self, other, op);
    if (result && PyErr_Occurred()) Py_CLEAR(result);
    return result;
}

PyObject* copy_result(std::shared_ptr<Technology> copy) {
    if (!copy) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "Error copying technology.");
        return nullptr;
    }
    return get_technology_object(copy);
}

PyObject* deep_copy(const Technology& t, PyObject* python_memo) {
    tessel::CopyMemo memo;
    memo.python_memo = python_memo;
    return copy_result(Technology::copy(t, memo));
}

PyObject* technology_copy(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"deep", nullptr};
    int deep = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|p:copy", const_cast<char**>(keywords), &deep)) return nullptr;
    auto* t = core(self);
    if (!t) return nullptr;
    return deep ? deep_copy(*t, nullptr) : copy_result(copy_technology_shallow(*t));
}

PyObject* technology_shallow_copy(PyObject* self) {
    auto* t = core(self);
    return t ? copy_result(copy_technology_shallow(*t)) : nullptr;
}

PyObject* technology_deepcopy(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyRef memo(parse_deepcopy_memo(args, kwargs));
    if (!memo) return nullptr;
    auto* t = core(self);
    if (!t) return nullptr;
    tessel::CopyMemo copy_memo;
    copy_memo.python_memo = memo.borrow();
    std::shared_ptr<Technology> copy = Technology::copy(*t, copy_memo);
    if (!copy) drop_python_entry(copy_memo, self);
    return copy_result(std::move(copy));
}

PyObject* technology_extrusion_layers(PyObject* self) {
    auto* t = core(self);
    if (!t) return nullptr;
    LayerHashSet layers;
    for (const auto& spec : t->extrusion_specs)
        if (spec && spec->mask_spec) collect_mask_layers(*spec->mask_spec, layers);
    return layer_set_object(layers);
}

PyObject* technology_repr_html(PyObject* self) {
    return package_view(self, &PackageAttributes::technology_html);
}

// --- tables --------------------------------------------------------------------------------------

constexpr const char* layers_doc = "dict[str, LayerSpec]: Layer definitions for this technology.";
constexpr const char* ports_doc = "dict[str, PortSpec]: Port specifications for this technology.";

PyGetSetDef getset[] = {
    {"properties", guarded<&wrapper_get_properties<TechnologyObject>>,
     guarded<&wrapper_set_properties<TechnologyObject>>, "Properties: Object properties.", nullptr},
    {"_id", guarded<&wrapper_get_id<TechnologyObject>>, guarded<&wrapper_set_id<TechnologyObject>>,
     "Internal object ID.", nullptr},
    {"_trq_id", guarded<&technology_get_text>, guarded<&technology_set_text>, "str: TRQ identifier.",
     trq_id_tag},
    {"name", guarded<&technology_get_text>, guarded<&technology_set_text>, "str: Technology name.",
     name_tag},
    {"version", guarded<&technology_get_text>, guarded<&technology_set_text>, "str: Technology version.",
     version_tag},
    {"layers", guarded<&technology_get_layer_table>, guarded<&technology_set_layers>, layers_doc, nullptr},
    {"_layers", guarded<&technology_get_layers>, guarded<&technology_set_layers>, layers_doc, nullptr},
    {"extrusion_specs", guarded<&technology_get_extrusion_table>, guarded<&technology_set_extrusion_specs>,
     "list[ExtrusionSpec]: Extrusion specifications for this technology.", nullptr},
    {"_extrusion_specs", guarded<&technology_get_extrusion_specs>, guarded<&technology_set_extrusion_specs>,
     "Extrusion specifications for this technology.", nullptr},
    {"ports", guarded<&technology_get_port_table>, guarded<&technology_set_ports>, ports_doc, nullptr},
    {"_ports", guarded<&technology_get_ports>, guarded<&technology_set_ports>, ports_doc, nullptr},
    {"connected_layers", guarded<&technology_get_connected_layers>, guarded<&technology_set_connected_layers>,
     "list[tuple[tuple[int, int], tuple[int, int]]]: Layer pairs whose geometry connects across layers. "
     "Extraction treats the layers of each pair as conductive.",
     nullptr},
    {"connections", guarded<&technology_get_connections>, guarded<&technology_set_connections>,
     "Deprecated alias for connected_layers.", nullptr},
    {"background_medium", guarded<&technology_get_background>, guarded<&technology_set_background>,
     "MediumType | dict[Literal['optical', 'electrical'], MediumType]: Background medium.", nullptr},
    {"parametric_function", guarded<&parametric_function_getter>,
     guarded<&parametric_function_setter>, "str: Function used to update a parametric technology.",
     nullptr},
    {"parametric_kwargs", guarded<&parametric_kwargs_getter>,
     guarded<&parametric_kwargs_setter>,
     "dict[str, object]: Keyword arguments used to update a parametric technology.", nullptr},
    {"random_variables", guarded<&random_variables_getter>,
     guarded<&random_variables_setter>,
     "list[RandomVariable]: Random variables associated to this technology's parameters.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef methods[] = {
    method_row<&technology_copy>("copy",
        "copy(self, deep=False)\n--\n\nCreate a copy of this technology.\n\nArgs:\n"
        "   deep (bool): If set, the layer, extrusion and port specifications and the media are\n"
        "     copied as well; otherwise the copy shares them.\n\nReturns:\n   Technology: New copy."),
    method_row<&technology_shallow_copy>("__copy__", nullptr),
    method_row<&technology_deepcopy>("__deepcopy__", nullptr),
    method_row<&technology_insert_extrusion_spec>("insert_extrusion_spec",
        "insert_extrusion_spec(self, index, extrusion_spec)\n--\n\n"
        "Insert an extrusion specification before a position, as list.insert does.\n\nArgs:\n"
        "   index (int): Position.\n   extrusion_spec (ExtrusionSpec): Specification to insert.\n\n"
        "Returns:\n   Technology: This technology."),
    method_row<&technology_pop_extrusion_spec>("pop_extrusion_spec",
        "pop_extrusion_spec(self, index=-1)\n--\n\n"
        "Remove an extrusion specification.\n\nArgs:\n   index (int): Position; negative values "
        "count from the end.\n\nReturns:\n   ExtrusionSpec: The removed specification."),
    method_row<&technology_add_layer>("add_layer",
        "add_layer(self, layer_name, layer_spec)\n--\n\n"
        "Add a layer, replacing any layer of the same name.\n\nArgs:\n   layer_name (str): Name.\n"
        "   layer_spec (LayerSpec): Layer specification.\n\nReturns:\n   Technology: This technology."),
    method_row<&technology_remove_layer>("remove_layer",
        "remove_layer(self, layer_name)\n--\n\nRemove a layer; a missing name is no error.\n\nArgs:\n"
        "   layer_name (str): Name.\n\nReturns:\n   Technology: This technology."),
    method_row<&technology_add_port>("add_port",
        "add_port(self, port_name, port_spec)\n--\n\n"
        "Add a port specification, replacing any of the same name.\n\nArgs:\n"
        "   port_name (str): Name.\n   port_spec (PortSpec): Port specification.\n\nReturns:\n"
        "   Technology: This technology."),
    method_row<&technology_remove_port>("remove_port",
        "remove_port(self, port_name)\n--\n\nRemove a port specification; a missing name is no "
        "error.\n\nArgs:\n   port_name (str): Name.\n\nReturns:\n   Technology: This technology."),
    method_row<&technology_add_connection>("add_connection",
        "add_connection(self, layer1, layer2)\n--\n\n"
        "Connect two layers electrically; the layers of this technology on them become conductive.\n\n"
        "Args:\n   layer1 (tuple[int, int] | str): First layer, or a layer name.\n"
        "   layer2 (tuple[int, int] | str): Second layer, or a layer name.\n\nReturns:\n"
        "   Technology: This technology."),
    method_row<&technology_remove_connection>("remove_connection",
        "remove_connection(self, layer1, layer2)\n--\n\n"
        "Remove the connection of two layers; a missing connection is no error.\n\nArgs:\n"
        "   layer1 (tuple[int, int] | str): First layer, or a layer name.\n"
        "   layer2 (tuple[int, int] | str): Second layer, or a layer name.\n\nReturns:\n"
        "   Technology: This technology."),
    method_row<&technology_get_background_medium>("get_background_medium",
        "get_background_medium(self, classification)\n--\n\n"
        "Background medium for one classification.\n\nArgs:\n"
        "   classification (str): 'optical' or 'electrical'; the optical medium stands in for a\n"
        "     missing electrical one.\n\nReturns:\n   MediumType"),
    method_row<&technology_update>("update",
        "update(self, *args, **kwargs)\n--\n\n"
        "Make this technology again with its parametric function, with changed arguments.\n\n"
        "The stored keyword arguments, updated with 'kwargs', are passed to the function; the\n"
        "technology keeps its identity and takes over the contents of the result.\n\nReturns:\n"
        "   Technology: This technology."),
    method_row<&technology_extrusion_layers>("extrusion_layers",
        "extrusion_layers(self)\n--\n\nLayers used by the masks of the extrusion specifications.\n\nReturns:\n"
        "   set[tuple[int, int]]"),
    method_row<&technology_repr_html>("_repr_html_",
        "_repr_html_(self)\n--\n\nHTML representation of this technology."),
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char* documentation =
    "Technology(name, version, layers, extrusion_specs, ports, background_medium, connected_layers=(), *, "
    "connections=None)\n--\n\n"
    "Fabrication technology: layers, their extrusion into solids, port specifications and media.\n\n"
    "Args:\n"
    "   name (str): Technology name.\n"
    "   version (str): Technology version.\n"
    "   layers (dict[str, LayerSpec]): Layer specifications by name.\n"
    "   extrusion_specs (Iterable[ExtrusionSpec]): Extrusion specifications, applied in order.\n"
    "   ports (dict[str, PortSpec]): Port specifications by name.\n"
    "   background_medium: Solver medium around the extruded solids, or a dictionary with the\n"
    "     keys 'optical' and 'electrical'.\n"
    "   connected_layers (Iterable[tuple]): Pairs of layers (tuples or names of 'layers') whose\n"
    "     geometry connects electrically.\n"
    "   connections: Deprecated alias for 'connected_layers'.\n";

}  // namespace

std::map<std::string, std::shared_ptr<tessel::LayerSpec>> parse_layer_specs(PyObject* value) {
    return parse_named<LayerSpecObject, tessel::LayerSpec>(value, layer_spec_type(), layer_table);
}

std::map<std::string, std::shared_ptr<tessel::PortSpec>> parse_port_specs(PyObject* value) {
    return parse_named<PortSpecObject, tessel::PortSpec>(value, port_spec_type(), port_table);
}

std::vector<std::shared_ptr<tessel::ExtrusionSpec>> parse_extrusion_specs(PyObject* value) {
    std::vector<std::shared_ptr<tessel::ExtrusionSpec>> result;
    PyRef iterator(value ? PyObject_GetIter(value) : nullptr);
    if (!iterator) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "Argument 'extrusion_specs' must be an iterable of ExtrusionSpec instances.");
        return result;
    }
    while (PyRef item{PyIter_Next(iterator.borrow())}) {
        if (!PyObject_TypeCheck(item.borrow(), extrusion_spec_type())) {
            PyErr_SetString(PyExc_TypeError, "All objects in 'extrusion_specs' must be ExtrusionSpec instances.");
            return result;
        }
        if (!core_of<ExtrusionSpecObject>(item.borrow())) return result;
        result.push_back(as<ExtrusionSpecObject>(item.borrow())->core);
    }
    return result;
}

std::set<tessel::LayerConnection> parse_connected_layers(PyObject* value, const Technology& technology) {
    std::set<tessel::LayerConnection> result;
    if (!value) return result;
    PyRef iterator(PyObject_GetIter(value));
    if (!iterator) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "Argument 'connected_layers' must be an iterable of layer pairs.");
        return result;
    }
    while (PyRef item{PyIter_Next(iterator.borrow())}) {
        const Py_ssize_t size = PySequence_Check(item.borrow()) ? PySequence_Size(item.borrow()) : -1;
        if (size != 2) {
            PyErr_Clear();
            PyErr_SetString(PyExc_TypeError, "All objects in 'connected_layers' must be sequences with 2 layers.");
            return result;
        }
        tessel::Layer layers[2];
        const char* names[] = {"layer[0]", "layer[1]"};
        for (Py_ssize_t i = 0; i < 2; ++i) {
            PyRef layer(PySequence_GetItem(item.borrow(), i));
            if (!layer) return result;
            layers[i] = parse_layer(layer.borrow(), technology, names[i], true);
            if (PyErr_Occurred()) return result;
        }
        tessel::LayerConnection connection;
        if (!Technology::make_connection(layers[0], layers[1], connection)) {
            PyErr_SetString(PyExc_ValueError,
                            "A layer cannot be connected to itself. Set 'LayerSpec.conductive' instead.");
            return result;
        }
        result.insert(connection);
    }
    return result;
}

std::shared_ptr<Technology> copy_technology_shallow(const Technology& source) {
    auto copy = std::make_shared<Technology>();
    copy->copy_properties_from(source);
    copy->trq_id = source.trq_id;
    copy->name = source.name;
    copy->version = source.version;
    copy->layers = source.layers;
    copy->extrusion_specs = source.extrusion_specs;
    copy->ports = source.ports;
    copy->connected_layers = source.connected_layers;
    copy->background_medium = source.background_medium;
    if (source.parametric_data) {
        tessel::CopyMemo memo;
        copy->parametric_data = source.parametric_data->copy(false, memo);
        if (!copy->parametric_data) return nullptr;
    }
    return copy;
}

PyTypeObject* technology_type() {
    static PyTypeObject type = wrapper_type<TechnologyObject>({
        .name = "veltrix.Technology",
        .doc = documentation,
        .init = guarded<&technology_init>,
        .repr = guarded<&technology_repr>,
        .str = guarded<&technology_str>,
        .richcompare = guarded<&technology_richcompare>,
        .methods = methods,
        .getset = getset,
    });
    return &type;
}

PyObject* get_technology_object(const std::shared_ptr<Technology>& technology) {
    return get_or_create_wrapper<TechnologyObject>(technology_type(), technology);
}

}  // namespace veltrix
