// Electrical connectivity and netlists of a component from Python: the extraction keywords, the
// netlist dict, the extracted nets and their conductors, and the open ports of its references.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "circuit/netlist/cached_extraction.hpp"
#include "circuit/netlist/cached_netlist.hpp"
#include "circuit/netlist/connectivity.hpp"
#include "circuit/netlist/net_extraction.hpp"
#include "circuit/netlist/netlist.hpp"
#include "circuit/netlist/open_reference_ports.hpp"
#include "circuit/netlist/watched_results.hpp"
#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "core/update_kwargs.hpp"
#include "core/model.hpp"
#include "layout/component.hpp"
#include "layout/polygon.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/reference.hpp"
#include "layout/technology.hpp"
#include "python/layout/component_methods.hpp"
#include "python/layout/component_type.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/layout/layer_args.hpp"
#include "python/circuit/network/model_types.hpp"
#include "python/circuit/netlist/netlist_result_forms.hpp"
#include "python/structures/polygon_type.hpp"
#include "python/layout/port3d_binding.hpp"
#include "python/layout/port_type.hpp"
#include "python/frame/list_from.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/py_update_kwargs.hpp"
#include "python/layout/reference_type.hpp"
#include "python/layout/virtual_links.hpp"

namespace veltrix {

namespace {

using tessel::Component;

// The eight extraction keywords as given; null for an omitted one.
struct ExtractionArguments {
    PyObject* conductive_layers = nullptr;
    PyObject* connected_layers = nullptr;
    PyObject* device_layers = nullptr;
    PyObject* excluded_layers = nullptr;
    PyObject* excluded_layer_connections = nullptr;
    int connect_by_abutment = 1;
    PyObject* black_boxes = nullptr;
    PyObject* conductive_components = nullptr;
};

// Every item of an iterable as a pair of layers, stored with the smaller layer first.
bool parse_layer_pair_set(PyObject* object, const tessel::Technology& technology, const char* name,
                          tessel::LayerPairSet& out) {
    PyRef iterator(PyObject_GetIter(object));
    if (!iterator) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "Argument '%s' must be an iterable of layer pairs.", name);
        return false;
    }
    while (PyRef item{PyIter_Next(iterator.borrow())}) {
        const bool pair = PySequence_Check(item.borrow()) && PySequence_Size(item.borrow()) == 2;
        if (!pair) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "All items in '%s' must contain exactly 2 layers.", name);
            return false;
        }
        tessel::Layer layers[2];
        for (Py_ssize_t i = 0; i < 2; ++i) {
            PyRef layer(PySequence_GetItem(item.borrow(), i));
            if (!layer) return false;
            layers[i] = parse_layer(layer.borrow(), technology, name, true);
            if (PyErr_Occurred()) return false;
        }
        const std::optional<tessel::LayerPair> normalised = tessel::make_layer_pair(layers[0], layers[1]);
        if (!normalised) {
            PyErr_SetString(PyExc_ValueError,
                            "A layer cannot be connected to itself. Set 'LayerSpec.conductive' instead.");
            return false;
        }
        out.insert(*normalised);
    }
    return !PyErr_Occurred();
}

// Components given as objects (any, by identity) or by name (every dependency of `component` that
// carries it).
bool parse_component_set(PyObject* object, const Component& component, const char* name,
                         tessel::ComponentSet& out) {
    PyRef iterator(PyObject_GetIter(object));
    if (!iterator) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "Argument '%s' must be an iterable of Component instances or names.", name);
        return false;
    }
    std::optional<Component::DependencySet> dependencies;  // walked once, on the first name
    while (PyRef item{PyIter_Next(iterator.borrow())}) {
        if (PyObject_TypeCheck(item.borrow(), component_type())) {
            std::shared_ptr<Component> given = component_from_object(item.borrow());
            if (!given) return false;
            out.insert(std::move(given));
        } else if (PyUnicode_Check(item.borrow())) {
            std::string text;
            if (!utf8_text(item.borrow(), text)) return false;
            if (!dependencies) dependencies = component.dependencies();
            bool found = false;
            for (const auto& dependency : *dependencies) {
                if (dependency->name != text) continue;
                out.insert(dependency);
                found = true;
            }
            if (!found) {
                PyErr_Format(PyExc_ValueError, "Argument '%s' names no component '%s'.", name, text.c_str());
                return false;
            }
        } else {
            PyErr_Format(PyExc_TypeError, "All items in '%s' must be Component instances or names.", name);
            return false;
        }
    }
    return !PyErr_Occurred();
}

bool given(PyObject* object) { return object && object != Py_None; }

// The extraction options of the keywords; false with the Python error set.
bool parse_connectivity_options(const Component& component, const ExtractionArguments& args,
                                tessel::ConnectivityOptions& options) {
    if (!component.technology) {
        PyErr_SetString(PyExc_RuntimeError, "Connectivity extraction requires a component technology.");
        return false;
    }
    const tessel::Technology& technology = *component.technology;
    if (given(args.conductive_layers) &&
        !parse_layer_set(args.conductive_layers, technology, "conductive_layers", options.conductive_layers.emplace()))
        return false;
    if (given(args.connected_layers) && !parse_layer_pair_set(args.connected_layers, technology, "connected_layers",
                                                               options.connected_layers.emplace()))
        return false;
    if (given(args.device_layers) &&
        !parse_layer_set(args.device_layers, technology, "device_layers", options.device_layers.emplace()))
        return false;
    if (args.excluded_layers &&
        !parse_layer_set(args.excluded_layers, technology, "excluded_layers", options.excluded_layers))
        return false;
    if (args.excluded_layer_connections &&
        !parse_layer_pair_set(args.excluded_layer_connections, technology, "excluded_layer_connections",
                              options.excluded_layer_connections))
        return false;
    options.connect_by_abutment = args.connect_by_abutment > 0;
    if (args.black_boxes && !parse_component_set(args.black_boxes, component, "black_boxes", options.black_boxes))
        return false;
    if (args.conductive_components &&
        !parse_component_set(args.conductive_components, component, "conductive_components",
                             options.conductive_components))
        return false;
    return true;
}

// A cache key that could not be formed may leave the Python error of a Python-backed object behind;
// the result was computed without the cache, so that error is dropped unless the core failed too.
// True when a Python exception is pending afterwards.
bool finish_core_call(bool key_failed, const tessel::ErrorHandler& errors) {
    if (key_failed && !errors.has_error()) PyErr_Clear();
    return propagate_errors(errors);
}

PyObject* instance_index_or_none(uint64_t instance) {
    if (instance == tessel::component_boundary_index) return Py_NewRef(Py_None);
    return PyLong_FromUnsignedLongLong(instance);
}

// (instance, port name, number of modes).
PyObject* instance_port_to_tuple(const tessel::InstancePort& port) {
    PyRef name(text_object(port.port_name));
    if (!name) return nullptr;
    return Py_BuildValue("(KOk)", (unsigned long long)port.instance, name.borrow(), (unsigned long)port.num_modes);
}

// (instance or None, terminal name) or (instance or None, (port name, terminal name)).
PyObject* instance_terminal_to_tuple(const tessel::InstanceTerminal& terminal) {
    PyRef instance(instance_index_or_none(terminal.instance));
    if (!instance) return nullptr;
    PyRef name(text_object(terminal.terminal_name));
    if (!name) return nullptr;
    if (terminal.port_owned) {
        PyRef port(text_object(terminal.port_name));
        if (!port) return nullptr;
        name = PyRef(PyTuple_Pack(2, port.borrow(), name.borrow()));
        if (!name) return nullptr;
    }
    return PyTuple_Pack(2, instance.borrow(), name.borrow());
}

// Instances copied in one allocation each: a wide netlist makes thousands on every call, and an
// instance that a caller keeps holds no more than its block.
constexpr std::size_t instance_block = 64;

// The instances of a netlist made ready for copying, once per stored netlist. Copies share the
// update-keyword records of their templates (a Reference setter gives its reference a new record),
// but a caller may change the dicts of a non-empty record in place, so such records are copied
// deeply for every instance handed out. Empty records are all one record, so that copying touches
// no record of the stored netlist.
struct InstanceTemplates {
    std::vector<tessel::Reference> instances;
    // The stored records that each copy of the instance at that index gets a deep copy of.
    std::vector<std::pair<std::size_t, std::shared_ptr<const tessel::UpdateKwargs>>> deep_copied;
};

bool empty_record(const tessel::UpdateKwargs& kwargs) {
    if (typeid(kwargs) != typeid(PyUpdateKwargs)) return false;
    const auto& fields = static_cast<const PyUpdateKwargs&>(kwargs).fields;
    return std::all_of(fields.begin(), fields.end(), [](PyObject* field) { return field == nullptr; });
}

std::shared_ptr<const InstanceTemplates> instance_templates(const std::vector<tessel::Reference>& instances) {
    auto templates = std::make_shared<InstanceTemplates>();
    templates->instances = instances;
    const auto empty = std::make_shared<PyUpdateKwargs>();
    for (std::size_t i = 0; i < instances.size(); ++i) {
        std::shared_ptr<tessel::UpdateKwargs>& kwargs = templates->instances[i].update_kwargs;
        if (!kwargs) continue;
        if (empty_record(*kwargs)) {
            kwargs = empty;
        } else {
            templates->deep_copied.emplace_back(i, std::move(kwargs));
            kwargs.reset();
        }
    }
    return templates;
}

// New Reference objects, one per instance: copies with their own identity sharing the component,
// each owned through its block.
PyObject* instances_to_list(const InstanceTemplates& templates) {
    const std::vector<tessel::Reference>& instances = templates.instances;
    PyRef list(PyList_New(Py_ssize_t(instances.size())));
    if (!list) return nullptr;
    std::shared_ptr<std::vector<tessel::Reference>> block;
    auto deep_copied = templates.deep_copied.begin();
    for (std::size_t i = 0; i < instances.size(); ++i) {
        const std::size_t slot = i % instance_block;
        if (slot == 0) {
            const auto first = instances.begin() + std::ptrdiff_t(i);
            block = std::make_shared<std::vector<tessel::Reference>>(
                first, first + std::ptrdiff_t(std::min(instance_block, instances.size() - i)));
        }
        if (deep_copied != templates.deep_copied.end() && deep_copied->first == i) {
            tessel::CopyMemo memo;  // one per instance: copies share no dict with each other either
            (*block)[slot].update_kwargs = deep_copied->second->copy(true, memo);
            if (!(*block)[slot].update_kwargs) {
                if (!PyErr_Occurred())
                    PyErr_SetString(PyExc_RuntimeError, "Unable to copy the update arguments of an instance.");
                return nullptr;
            }
            ++deep_copied;
        }
        // The owner moves into the fresh wrapper: a copy through get_reference_object would cost
        // every instance one more atomic count up and down on the block.
        PyObject* item = get_or_create_wrapper<ReferenceObject>(
            reference_type(), std::shared_ptr<tessel::Reference>(block, &(*block)[slot]));
        if (!item) return nullptr;
        PyList_SET_ITEM(list.borrow(), Py_ssize_t(i), item);
    }
    return list.release();
}

PyObject* port_pairs_to_list(const std::vector<tessel::InstancePortPair>& pairs) {
    return list_from(pairs, [](const tessel::InstancePortPair& pair) {
        return pair_of([&] { return instance_port_to_tuple(pair.first); },
                       [&] { return instance_port_to_tuple(pair.second); });
    });
}

PyObject* nets_to_list(const std::vector<std::vector<tessel::InstanceTerminal>>& nets) {
    return list_from(nets, [](const std::vector<tessel::InstanceTerminal>& net) {
        return list_from(net, instance_terminal_to_tuple);
    });
}

PyObject* ports_to_dict(const decltype(tessel::Netlist::ports)& ports) {
    return dict_from(ports, instance_port_to_tuple, text_object);
}

PyObject* terminals_to_dict(const decltype(tessel::Netlist::terminals)& terminals) {
    return dict_from(terminals, instance_terminal_to_tuple, text_object);
}

// One list per net of ((layer, datatype), Polygon), each polygon a new copy.
PyObject* conductors_to_list(const std::vector<std::vector<tessel::LayeredPolygon>>& nets) {
    PyRef list(PyList_New(Py_ssize_t(nets.size())));
    if (!list) return nullptr;
    for (std::size_t n = 0; n < nets.size(); ++n) {
        PyRef pieces(PyList_New(Py_ssize_t(nets[n].size())));
        if (!pieces) return nullptr;
        for (std::size_t p = 0; p < nets[n].size(); ++p) {
            const tessel::LayeredPolygon& piece = nets[n][p];
            PyRef polygon(get_polygon_object(std::make_shared<tessel::Polygon>(piece.polygon)));
            if (!polygon) return nullptr;
            PyObject* entry = Py_BuildValue("((kk)O)", (unsigned long)piece.layer.layer,
                                            (unsigned long)piece.layer.datatype, polygon.borrow());
            if (!entry) return nullptr;
            PyList_SET_ITEM(pieces.borrow(), Py_ssize_t(p), entry);
        }
        PyList_SET_ITEM(list.borrow(), Py_ssize_t(n), pieces.release());
    }
    return list.release();
}

bool set_item(PyObject* dict, const char* key, PyRef value) {
    return value && PyDict_SetItemString(dict, key, value.borrow()) == 0;
}

// Every entry of the netlist dict but the instances, in the dict's order.
PyObject* netlist_form(const tessel::Netlist& netlist) {
    PyRef form(PyDict_New());
    if (!form) return nullptr;
    PyObject* dict = form.borrow();
    if (!set_item(dict, "ports", PyRef(ports_to_dict(netlist.ports))) ||
        !set_item(dict, "terminals", PyRef(terminals_to_dict(netlist.terminals))) ||
        !set_item(dict, "connections", PyRef(port_pairs_to_list(netlist.connections))) ||
        !set_item(dict, "butt couplings", PyRef(port_pairs_to_list(netlist.butt_couplings))) ||
        !set_item(dict, "virtual connections", PyRef(port_pairs_to_list(netlist.virtual_connections))) ||
        !set_item(dict, "nets", PyRef(nets_to_list(netlist.nets))) ||
        !set_item(dict, "virtual nets", PyRef(nets_to_list(netlist.virtual_nets))))
        return nullptr;
    return form.release();
}

// Adds copies of the entries of a stored form to `dict`: its dicts and lists are the caller's to
// change, their tuples and texts are shared.
bool add_form_copies(PyObject* dict, PyObject* form) {
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(form, &position, &key, &value)) {
        PyRef copy(PyDict_Check(value) ? PyDict_Copy(value) : copy_list_of_lists(value));
        if (!copy || PyDict_SetItem(dict, key, copy.borrow()) != 0) return false;
    }
    return true;
}

// The reference wrappers of converted nets (the first item of each member), each once in a row.
WrapperCores net_wrappers(PyObject* nets) {
    WrapperCores wrappers;
    for (Py_ssize_t n = 0; n < PyList_GET_SIZE(nets); ++n) {
        PyObject* members = PyList_GET_ITEM(nets, n);
        for (Py_ssize_t m = 0; m < PyList_GET_SIZE(members); ++m) {
            PyObject* reference = PyTuple_GET_ITEM(PyList_GET_ITEM(members, m), 0);
            if (reference == Py_None || (!wrappers.empty() && wrappers.back().first == reference)) continue;
            wrappers.emplace_back(reference, as<ReferenceObject>(reference)->core.get());
        }
    }
    return wrappers;
}

}  // namespace

PyObject* component_get_netlist(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"include_virtual_connections",
                                     "conductive_layers",
                                     "connected_layers",
                                     "device_layers",
                                     "excluded_layers",
                                     "excluded_layer_connections",
                                     "connect_by_abutment",
                                     "black_boxes",
                                     "conductive_components",
                                     "suppress_warnings",
                                     nullptr};
    int include_virtual_connections = 1, suppress_warnings = 0;
    ExtractionArguments a;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|p$OOOOOpOOp:get_netlist", const_cast<char**>(keywords),
                                     &include_virtual_connections, &a.conductive_layers, &a.connected_layers,
                                     &a.device_layers, &a.excluded_layers, &a.excluded_layer_connections,
                                     &a.connect_by_abutment, &a.black_boxes, &a.conductive_components,
                                     &suppress_warnings))
        return nullptr;
    Component* c = core_of<ComponentObject>(self);
    if (!c) return nullptr;
    tessel::ConnectivityOptions options;
    if (!parse_connectivity_options(*c, a, options)) return nullptr;
    tessel::ErrorHandler errors;
    bool key_failed = false;
    bool shared = false;
    // A read-only entry point: every change to the tree is announced, so the watched form serves.
    const std::shared_ptr<const tessel::CachedNetlist> cached =
        tessel::watched_netlist(as<ComponentObject>(self)->core, errors, suppress_warnings == 0,
                                include_virtual_connections != 0, options, &key_failed, &shared);
    // Null comes with an error only, raised here.
    if (finish_core_call(key_failed, errors)) return nullptr;
    const tessel::Netlist& netlist = cached->netlist;

    // Held for the copying, whose allocations may run code that drops stored forms.
    std::shared_ptr<const void> stored;
    PyRef form = PyRef::borrowed(shared ? find_result_form(cached, &stored) : nullptr);
    auto templates = std::static_pointer_cast<const InstanceTemplates>(stored);
    if (!form) {
        form = PyRef(netlist_form(netlist));
        if (!form) return nullptr;
        templates = instance_templates(netlist.instances);
        // A netlist built for this call alone is never handed out again: its form would only take
        // the place of one that serves later calls, and keep the netlist alive.
        if (shared) keep_result_form(cached, form.borrow(), {}, templates);
    }

    PyRef result(PyDict_New());
    if (!result) return nullptr;
    // The instances are new objects on every call: the caller may change them.
    PyRef instances(instances_to_list(*templates));
    if (!instances) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "Unable to 'instances' list.");
        return nullptr;
    }
    if (!set_item(result.borrow(), "instances", std::move(instances))) return nullptr;
    if (!add_form_copies(result.borrow(), form.borrow())) return nullptr;
    return result.release();
}

namespace {

// The component of `self` and the options of the eight keyword-only extraction arguments parsed
// with `format`; null after raising.
Component* parse_extraction_call(PyObject* self, PyObject* args, PyObject* kwargs, const char* format,
                                 tessel::ConnectivityOptions& options) {
    static const char* keywords[] = {"conductive_layers",
                                     "connected_layers",
                                     "device_layers",
                                     "excluded_layers",
                                     "excluded_layer_connections",
                                     "connect_by_abutment",
                                     "black_boxes",
                                     "conductive_components",
                                     nullptr};
    ExtractionArguments a;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), &a.conductive_layers,
                                     &a.connected_layers, &a.device_layers, &a.excluded_layers,
                                     &a.excluded_layer_connections, &a.connect_by_abutment, &a.black_boxes,
                                     &a.conductive_components))
        return nullptr;
    Component* c = core_of<ComponentObject>(self);
    if (!c || !parse_connectivity_options(*c, a, options)) return nullptr;
    return c;
}

}  // namespace

PyObject* component_extract_connectivity(PyObject* self, PyObject* args, PyObject* kwargs) {
    tessel::ConnectivityOptions options;
    Component* c = parse_extraction_call(self, args, kwargs, "|$OOOOOpOO:extract_connectivity", options);
    if (!c) return nullptr;
    tessel::ErrorHandler errors;
    bool key_failed = false;
    // A read-only entry point: every change to the tree is announced, so the watched form serves.
    const std::shared_ptr<const tessel::ExtractionResult> result =
        tessel::watched_extraction(as<ComponentObject>(self)->core, options, errors, &key_failed);
    // Held for the copying, whose allocations may run code that drops stored forms.
    PyRef form = PyRef::borrowed(result ? find_result_form(result) : nullptr);
    if (!form) {
        std::vector<std::vector<tessel::VirtualNetMember>> nets;
        if (result) nets = tessel::resolve_extracted_nets(*c, *result, errors);
        if (finish_core_call(key_failed, errors)) return nullptr;
        form = PyRef(virtual_nets_to_list(nets));
        if (!form) return nullptr;
        // An uncached result is never handed out again.
        if (result && !key_failed) keep_result_form(result, form.borrow(), net_wrappers(form.borrow()));
    } else if (finish_core_call(key_failed, errors)) {
        return nullptr;
    }
    return copy_list_of_lists(form.borrow());
}

PyObject* component_extract_net_conductors(PyObject* self, PyObject* args, PyObject* kwargs) {
    tessel::ConnectivityOptions options;
    Component* c = parse_extraction_call(self, args, kwargs, "|$OOOOOpOO:_extract_net_conductors", options);
    if (!c) return nullptr;
    tessel::ErrorHandler errors;
    const auto conductors = tessel::extract_net_conductors(*c, options, errors);
    if (propagate_errors(errors)) return nullptr;
    return conductors_to_list(conductors);
}

PyObject* component_disconnected_reference_ports(PyObject* self) {
    Component* c = core_of<ComponentObject>(self);
    if (!c) return nullptr;
    std::vector<std::shared_ptr<tessel::Port>> ports;
    std::vector<std::shared_ptr<tessel::Port3D>> ports3d;
    tessel::ErrorHandler errors;
    tessel::disconnected_reference_ports(*c, ports, ports3d, errors);
    if (propagate_errors(errors)) return nullptr;
    PyRef list(PyList_New(Py_ssize_t(ports.size() + ports3d.size())));
    if (!list) return nullptr;
    Py_ssize_t i = 0;
    for (const auto& port : ports) {
        PyObject* item = get_port_object(port);
        if (!item) return nullptr;
        PyList_SET_ITEM(list.borrow(), i++, item);
    }
    for (const auto& port : ports3d) {
        PyObject* item = get_port3d_object(port);
        if (!item) return nullptr;
        PyList_SET_ITEM(list.borrow(), i++, item);
    }
    return list.release();
}

PyObject* component_add_reference_ports(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"include_dependencies", "add_model", nullptr};
    int include_dependencies = 0;
    PyObject* add_model = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|pO:add_reference_ports", const_cast<char**>(keywords),
                                     &include_dependencies, &add_model))
        return nullptr;
    Component* c = core_of<ComponentObject>(self);
    if (!c) return nullptr;
    std::shared_ptr<tessel::Model> model;
    if (given(add_model)) {
        model = model_from_object(add_model);
        if (!model) {
            if (!PyErr_Occurred())
                PyErr_SetString(PyExc_TypeError, "Argument 'add_model' must be a Model instance.");
            return nullptr;
        }
    }
    std::vector<std::string> names;
    std::set<const Component*> visited;
    tessel::ErrorHandler errors;
    tessel::add_reference_ports(*c, names, include_dependencies != 0, model, visited, errors);
    if (propagate_errors(errors)) return nullptr;
    PyRef list(PyList_New(Py_ssize_t(names.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < names.size(); ++i) {
        PyObject* name = text_object(names[i]);
        if (!name) return nullptr;
        PyList_SET_ITEM(list.borrow(), Py_ssize_t(i), name);
    }
    return list.release();
}

}  // namespace veltrix
