// A component's own ports and terminals from Python: adding (one, a sequence or a dictionary),
// removing, renaming, listing, selecting by classification, and lookup by name.
#include <string>
#include <utility>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_spec.hpp"
#include "layout/terminal.hpp"
#include "python/layout/component_methods.hpp"
#include "python/layout/component_type.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/layout/layer_args.hpp"
#include "python/layout/port3d_binding.hpp"
#include "python/layout/port_type.hpp"
#include "python/frame/py_ref.hpp"
#include "python/layout/terminal_type.hpp"

namespace veltrix {

namespace {

using tessel::Component;

// The component behind self, borrowed from the wrapper, so the pointer must not be kept beyond the
// call. Null means the wrapper has no core; the callers then return null at once and rely on the
// Python error being set already.
Component* core(PyObject* self) { return core_of<ComponentObject>(self); }

// Tells which map of the component an object belongs to: planar ports go to `ports`, fiber and
// Gaussian ports to `ports3d`. `none` is not an error by itself, since add_port goes on to try a
// dictionary or a sequence.
enum class PortKind { none, planar, spatial };

// Accepts subclasses as well, because PyObject_TypeCheck does. It sets no Python error for `none`,
// so a caller that cannot go on has to raise its own. store_port casts without a type test and
// depends on this result.
PortKind port_kind(PyObject* object) {
    if (PyObject_TypeCheck(object, port_type())) return PortKind::planar;
    if (PyObject_TypeCheck(object, fiber_port_type()) || PyObject_TypeCheck(object, gaussian_port_type()))
        return PortKind::spatial;
    return PortKind::none;
}

// Stores one port object: under `name` when given, else under its default name. The name used, or
// null with the Python error.
PyObject* store_port(Component& c, PyObject* object, PortKind kind, const std::string* name) {
    // The shared pointer is copied out of the wrapper and handed to the component, so both refer
    // to one port object rather than to two equal ones.
    if (kind == PortKind::planar) {
        if (!core_of<PortObject>(object)) return nullptr;
        auto port = as<PortObject>(object)->core;
        if (name) {
            // set_port is given the name, so that same text is the answer. Without a name,
            // add_port chooses one and returns it, which is the only way the caller learns it.
            c.set_port(std::move(port), *name);
            return text_object(*name);
        }
        return text_object(c.add_port(std::move(port)));
    }
    // The type of the object is known by now; this test catches a wrapper without a core before
    // the core is read below.
    if (!port3d_of(object)) return nullptr;
    // Gaussian ports pass through this cast too, so the wrapper structs of both classes must keep
    // `core` at the same place and with the same type.
    auto port = as<FiberPortObject>(object)->core;
    if (name) {
        c.set_port3d(std::move(port), *name);
        return text_object(*name);
    }
    return text_object(c.add_port3d(std::move(port)));
}

// Stores one terminal object, on `layer` or else its routing layer.
PyObject* store_terminal(Component& c, PyObject* object, const std::string* name, bool add_structure,
                         const tessel::Layer* layer) {
    if (!core_of<TerminalObject>(object)) return nullptr;
    auto terminal = as<TerminalObject>(object)->core;
    // Read before the moves below, because `terminal` is empty once it has been moved from. The
    // layer is taken by value for the same reason.
    const tessel::Layer target = layer ? *layer : terminal->routing_layer;
    if (name) {
        c.set_terminal(std::move(terminal), *name, add_structure, target);
        return text_object(*name);
    }
    return text_object(c.add_terminal(std::move(terminal), add_structure, target));
}

// Shared loop of the three fillers below. `wrap` makes the Python object for one map entry and is
// a template argument, so each filler fixes it together with the map type. On failure the
// dictionary may be partly filled, and the callers drop it.
template <typename Map, PyObject* (*wrap)(const typename Map::mapped_type&)>
bool fill_dict(PyObject* dict, const Map& map) {
    for (const auto& [name, item] : map) {
        // An entry without an object is left out instead of appearing as None.
        if (!item) continue;
        // PyDict_SetItem takes its own references to key and value, so both are held in PyRef
        // here, which gives up the local ones on success and on failure alike.
        PyRef object(wrap(item));
        if (!object) return false;
        PyRef key(text_object(name));
        // An existing key is overwritten. When planar and 3D ports are filled into one dictionary,
        // the later call decides what a shared name shows.
        if (!key || PyDict_SetItem(dict, key.borrow(), object.borrow()) < 0) return false;
    }
    return true;
}

bool fill_ports(PyObject* dict, const std::map<std::string, std::shared_ptr<tessel::Port>>& map) {
    return fill_dict<std::map<std::string, std::shared_ptr<tessel::Port>>, &get_port_object>(dict, map);
}

bool fill_ports3d(PyObject* dict, const std::map<std::string, std::shared_ptr<tessel::Port3D>>& map) {
    return fill_dict<std::map<std::string, std::shared_ptr<tessel::Port3D>>, &get_port3d_object>(dict, map);
}

bool fill_terminals(PyObject* dict, const std::map<std::string, std::shared_ptr<tessel::Terminal>>& map) {
    return fill_dict<std::map<std::string, std::shared_ptr<tessel::Terminal>>, &get_terminal_object>(dict, map);
}

// A port without a specification counts as not electrical, so select_ports lists it under
// "optical".
bool is_electrical(const tessel::Port& port) { return port.spec && port.spec->electrical(); }

}  // namespace

// The argument is tried as a port object, then as a dictionary, then as a sequence. Items are
// stored one by one as they are checked, so an error at the third item leaves the first two in the
// component.
PyObject* component_add_port(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"port", "port_name", nullptr};
    PyObject* port = nullptr;
    const char* port_name = nullptr;
    // The "z" format lets port_name be None, which gives the same null pointer as leaving it out.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|z:add_port", const_cast<char**>(keywords), &port, &port_name))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    // Whether a name was given is read from the pointer port_name, not from this string: an
    // explicit empty name is still a name, while null asks for default names.
    const std::string name = port_name ? port_name : "";
    if (PortKind kind = port_kind(port); kind != PortKind::none) return store_port(*c, port, kind, port_name ? &name : nullptr);
    // port_name plays no part for a dictionary; the keys are the names.
    if (PyDict_Check(port)) {
        // The slots start out null and are filled in order. Returning early is fine, since a list
        // can be released with null slots in it.
        PyRef names(PyList_New(PyDict_GET_SIZE(port)));
        if (!names) return nullptr;
        // `position` is the private cursor of PyDict_Next and need not go up by one, so the list
        // slot is counted separately in `index`.
        Py_ssize_t position = 0, index = 0;
        PyObject *key = nullptr, *value = nullptr;
        while (PyDict_Next(port, &position, &key, &value)) {
            if (!PyUnicode_Check(key)) {
                PyErr_SetString(PyExc_TypeError, "Dictionary keys must be strings, because they will be used as port names.");
                return nullptr;
            }
            const PortKind kind = port_kind(value);
            if (kind == PortKind::none) {
                PyErr_SetString(PyExc_TypeError, "Dictionary values must be instances of one of the port classes.");
                return nullptr;
            }
            std::string key_text;
            if (!utf8_text(key, key_text)) return nullptr;
            // The returned name equals the key, so it serves only as the sign of success and is
            // dropped; the key object itself goes into the list.
            PyRef stored(store_port(*c, value, kind, &key_text));
            if (!stored) return nullptr;
            // PyDict_Next lends its key, while PyList_SET_ITEM takes over a reference, hence the
            // new one.
            PyList_SET_ITEM(names.borrow(), index++, Py_NewRef(key));
        }
        return names.release();
    }
    // Sets and generators are turned down here. A string passes as a sequence, but its items are
    // no ports, so add_port("abc") fails in the loop with "Object 'port[0]' is not an instance of
    // a port class."
    if (!PySequence_Check(port)) {
        PyErr_SetString(PyExc_TypeError,
                        "Argument 'port' must be an instance of one of the port classes, or a sequence or dictionary of "
                        "ports.");
        return nullptr;
    }
    const Py_ssize_t count = PySequence_Size(port);
    if (count < 0) return nullptr;
    PyRef names(PyList_New(count));
    if (!names) return nullptr;
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyRef item(PySequence_GetItem(port, i));
        if (!item) return nullptr;
        const PortKind kind = port_kind(item.borrow());
        if (kind == PortKind::none) {
            PyErr_Format(PyExc_TypeError, "Object 'port[%zd]' is not an instance of a port class.", i);
            return nullptr;
        }
        // The index is appended to the given name: port_name "in" with three ports gives "in0",
        // "in1" and "in2". Without port_name the text is not used and each port gets its default
        // name.
        const std::string item_name = name + std::to_string(i);
        // Left as a plain pointer because the list takes over this reference two steps further on.
        PyObject* stored = store_port(*c, item.borrow(), kind, port_name ? &item_name : nullptr);
        if (!stored) return nullptr;
        PyList_SET_ITEM(names.borrow(), i, stored);
    }
    return names.release();
}

// Looks among the planar ports first and among the 3D ports only when that fails, so a name
// present in both maps loses its planar port and keeps the other.
PyObject* component_remove_port(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"port_name", nullptr};
    const char* name = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s:remove_port", const_cast<char**>(keywords), &name))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    if (auto found = c->ports.find(name); found != c->ports.end()) {
        // The Python object is made before the entry is erased. The entry's shared pointer is
        // still needed for it, and if making it fails the component has not changed.
        PyObject* object = found->second ? get_port_object(found->second) : Py_NewRef(Py_None);
        if (!object) return nullptr;
        c->ports.erase(found);
        return object;
    }
    if (auto found = c->ports3d.find(name); found != c->ports3d.end()) {
        PyObject* object = found->second ? get_port3d_object(found->second) : Py_NewRef(Py_None);
        if (!object) return nullptr;
        c->ports3d.erase(found);
        return object;
    }
    Py_RETURN_NONE;
}

PyObject* component_rename_port(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"old_name", "new_name", nullptr};
    const char *old_name = nullptr, *new_name = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ss:rename_port", const_cast<char**>(keywords), &old_name, &new_name))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    // No check of either name is made here; what happens with a missing or taken name is decided
    // by the core method.
    c->rename_port(old_name, new_name);
    return Py_NewRef(self);
}

PyObject* component_select_ports(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"classification", nullptr};
    const char* classification = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s:select_ports", const_cast<char**>(keywords), &classification))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    const std::string_view wanted(classification);
    // The comparison is exact, so "Optical" raises ValueError just like an unknown word.
    if (wanted != "electrical" && wanted != "optical") {
        PyErr_SetString(PyExc_ValueError, "Argument 'classification' must be one of 'electrical' or 'optical'.");
        return nullptr;
    }
    const bool electrical = wanted == "electrical";
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    // Collected into a map of the same type as `ports`, so that fill_ports can serve here too.
    // Only the shared pointers are copied.
    std::map<std::string, std::shared_ptr<tessel::Port>> selected;
    for (const auto& [name, port] : c->ports)
        if (port && is_electrical(*port) == electrical) selected.emplace(name, port);
    if (!fill_ports(dict.borrow(), selected)) return nullptr;
    // 3D ports are not tested one by one: they all count as optical and are absent from the
    // electrical selection.
    if (!electrical && !fill_ports3d(dict.borrow(), c->ports3d)) return nullptr;
    return dict.release();
}

// Follows the same three forms as component_add_port and also stores item by item. The structure
// flag and layer apply to each terminal of the call.
PyObject* component_add_terminal(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"terminal", "terminal_name", "add_structure", "structure_layer", nullptr};
    PyObject *terminal = nullptr, *layer_object = Py_None;
    const char* terminal_name = nullptr;
    int add_structure = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|zpO:add_terminal", const_cast<char**>(keywords), &terminal,
                                     &terminal_name, &add_structure, &layer_object))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    tessel::Layer layer;
    // Null means no layer was given, and store_terminal then uses the routing layer of each
    // terminal, which may differ from one to the next. Otherwise it points at the local above,
    // which lives until the call ends.
    const tessel::Layer* chosen = nullptr;
    if (layer_object != Py_None) {
        layer = parse_layer(layer_object, *c->technology, "structure_layer", true);
        // parse_layer returns a layer by value and has no spare value for failure, so the Python
        // error state has to be asked.
        if (PyErr_Occurred()) return nullptr;
        chosen = &layer;
    }
    const std::string name = terminal_name ? terminal_name : "";
    if (PyObject_TypeCheck(terminal, terminal_type()))
        return store_terminal(*c, terminal, terminal_name ? &name : nullptr, add_structure != 0, chosen);
    if (PyDict_Check(terminal)) {
        PyRef names(PyList_New(PyDict_GET_SIZE(terminal)));
        if (!names) return nullptr;
        Py_ssize_t position = 0, index = 0;
        PyObject *key = nullptr, *value = nullptr;
        while (PyDict_Next(terminal, &position, &key, &value)) {
            if (!PyUnicode_Check(key)) {
                PyErr_SetString(PyExc_TypeError,
                                "Dictionary keys must be strings, because they will be used as terminal names.");
                return nullptr;
            }
            if (!PyObject_TypeCheck(value, terminal_type())) {
                PyErr_SetString(PyExc_TypeError, "Dictionary values must be Terminal instances.");
                return nullptr;
            }
            std::string key_text;
            if (!utf8_text(key, key_text)) return nullptr;
            PyRef stored(store_terminal(*c, value, &key_text, add_structure != 0, chosen));
            if (!stored) return nullptr;
            // The list owns its items, so the borrowed key needs a reference of its own.
            PyList_SET_ITEM(names.borrow(), index++, Py_NewRef(key));
        }
        return names.release();
    }
    if (!PySequence_Check(terminal)) {
        PyErr_SetString(PyExc_TypeError,
                        "Argument 'terminal' must be a Terminal instance, or a sequence or dictionary of terminals.");
        return nullptr;
    }
    const Py_ssize_t count = PySequence_Size(terminal);
    if (count < 0) return nullptr;
    PyRef names(PyList_New(count));
    if (!names) return nullptr;
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyRef item(PySequence_GetItem(terminal, i));
        if (!item) return nullptr;
        if (!PyObject_TypeCheck(item.borrow(), terminal_type())) {
            PyErr_Format(PyExc_TypeError, "Object 'terminal[%zd]' is not a Terminal instance.", i);
            return nullptr;
        }
        // Numbered from zero as for ports: terminal_name "T" and two terminals give "T0" and "T1".
        const std::string item_name = name + std::to_string(i);
        PyObject* stored =
            store_terminal(*c, item.borrow(), terminal_name ? &item_name : nullptr, add_structure != 0, chosen);
        if (!stored) return nullptr;
        PyList_SET_ITEM(names.borrow(), i, stored);
    }
    return names.release();
}

PyObject* component_remove_terminal(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"terminal_name", "remove_structure", nullptr};
    const char* name = nullptr;
    int remove_structure = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s|p:remove_terminal", const_cast<char**>(keywords), &name,
                                     &remove_structure))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    // A missing name gives None and changes nothing, whatever remove_structure says.
    auto found = c->terminals.find(name);
    if (found == c->terminals.end()) Py_RETURN_NONE;
    // Made before the removal, while the entry still holds the terminal; a failure here leaves the
    // terminal in place.
    PyObject* object = found->second ? get_terminal_object(found->second) : Py_NewRef(Py_None);
    if (!object) return nullptr;
    // Goes through the component instead of erasing the map entry, unlike component_remove_port,
    // because the terminal's structure may have to go as well.
    c->remove_terminal(name, remove_structure != 0);
    return object;
}

PyObject* component_rename_terminal(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"old_name", "new_name", nullptr};
    const char *old_name = nullptr, *new_name = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ss:rename_terminal", const_cast<char**>(keywords), &old_name,
                                     &new_name))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    c->rename_terminal(old_name, new_name);
    return Py_NewRef(self);
}

PyObject* component_ports_getter(PyObject* self, void*) {
    auto* c = core(self);
    if (!c) return nullptr;
    PyRef dict(PyDict_New());
    // The 3D ports come second, so for a name used in both maps this dictionary shows the 3D port.
    // component_subscript returns both.
    if (!dict || !fill_ports(dict.borrow(), c->ports) || !fill_ports3d(dict.borrow(), c->ports3d)) return nullptr;
    return dict.release();
}

PyObject* component_terminals_getter(PyObject* self, void*) {
    auto* c = core(self);
    if (!c) return nullptr;
    PyRef dict(PyDict_New());
    if (!dict || !fill_terminals(dict.borrow(), c->terminals)) return nullptr;
    return dict.release();
}

// One name may stand for a planar port, a 3D port and a terminal at once. A single match is
// returned as itself and several as a list in that order. No match gives an empty list, not a
// KeyError.
PyObject* component_subscript(PyObject* self, PyObject* key) {
    if (!PyUnicode_Check(key)) {
        PyErr_SetString(PyExc_TypeError, "Indexing key must be a port or terminal name string.");
        return nullptr;
    }
    auto* c = core(self);
    if (!c) return nullptr;
    std::string name;
    if (!utf8_text(key, name)) return nullptr;
    PyRef found(PyList_New(0));
    if (!found) return nullptr;
    // Takes over the reference it is given. A null object counts as failure, and PyList_Append
    // adds its own reference, so `held` can give up the first one.
    auto append = [&](PyObject* object) {
        PyRef held(object);
        return held && PyList_Append(found.borrow(), held.borrow()) == 0;
    };
    // Returns early only when the name exists and appending fails. An absent name makes the
    // condition false, and the search goes on with the next map.
    if (auto p = c->ports.find(name); p != c->ports.end() && p->second && !append(get_port_object(p->second)))
        return nullptr;
    if (auto p = c->ports3d.find(name); p != c->ports3d.end() && p->second && !append(get_port3d_object(p->second)))
        return nullptr;
    if (auto t = c->terminals.find(name); t != c->terminals.end() && t->second &&
                                          !append(get_terminal_object(t->second)))
        return nullptr;
    // The item is only borrowed from the list, which is released on return, so it needs a new
    // reference to outlive it.
    if (PyList_GET_SIZE(found.borrow()) == 1) return Py_NewRef(PyList_GET_ITEM(found.borrow(), 0));
    return found.release();
}

}  // namespace veltrix
