// Virtual connections and declared nets of a component from Python, by reference and element or
// by instance index, and the instance maps that relate the two.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/port.hpp"
#include "layout/reference.hpp"
#include "python/layout/component_methods.hpp"
#include "python/layout/component_type.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/list_from.hpp"
#include "python/frame/py_ref.hpp"
#include "python/layout/reference_type.hpp"
#include "python/layout/virtual_links.hpp"

namespace veltrix {

namespace {

using tessel::Component;

// The Python methods and getters here fetch the component through this and return null when it
// gives null, adding no error of their own, so the Python error has to be set by core_of. The
// pointer takes no share in ownership; it is good only while the wrapper keeps its component.
Component* core(PyObject* self) { return core_of<ComponentObject>(self); }

// Both branches hand over a new reference, so callers can put the result into a PyRef without
// looking at which one was taken. None stands for the empty reference of a boundary terminal in a
// net.
PyObject* reference_or_none(const std::shared_ptr<tessel::Reference>& reference) {
    return reference ? get_reference_object(reference) : Py_NewRef(Py_None);
}

// Gives (reference, port name, repetition index). Py_BuildValue takes its own references for "O",
// so the two PyRef holders may drop theirs on return. The cast matters because "K" reads an
// unsigned long long from variadic arguments, where nothing is converted.
PyObject* end_tuple(const tessel::ReferencePort& end) {
    PyRef reference(reference_or_none(end.reference));
    if (!reference) return nullptr;
    PyRef name(text_object(end.port_name));
    if (!name) return nullptr;
    return Py_BuildValue("(OOK)", reference.borrow(), name.borrow(), (unsigned long long)end.repetition_index);
}

// The core reference of a Reference argument; `message` as TypeError for anything else.
std::shared_ptr<tessel::Reference> reference_argument(PyObject* object, const char* message) {
    // The type test has to come before any cast to ReferenceObject, which would otherwise read a
    // foreign object's memory as a wrapper.
    if (!PyObject_TypeCheck(object, reference_type())) {
        PyErr_SetString(PyExc_TypeError, message);
        return nullptr;
    }
    // A Reference without a core fails here with the error of core_of, not with `message`. Callers
    // therefore only test the result for null and leave the error as it is.
    if (!core_of<ReferenceObject>(object)) return nullptr;
    return as<ReferenceObject>(object)->core;
}

// Indices are parsed as signed numbers so that a negative one can be seen and refused here, before
// the cast to uint64_t. Without this test, -1 would turn into 18446744073709551615.
bool not_negative(long long value, const char* message) {
    if (value >= 0) return true;
    PyErr_SetString(PyExc_ValueError, message);
    return false;
}

// A member's terminal: a name, or a (port name, terminal name) pair.
bool parse_net_terminal(PyObject* object, std::string& terminal_name, std::string& port_name) {
    constexpr const char* empty_name = "A terminal name may not be empty.";
    // An empty port name is the mark of a plain terminal name. The port check and the list builder
    // both branch on it, so it is cleared before the form of the argument is known.
    port_name.clear();
    // Strings must be handled before the sequence test below, since a Python string is a sequence
    // too: the name "ab" has length 2 and would be read as the pair ("a", "b").
    if (object && PyUnicode_Check(object)) {
        if (!utf8_text(object, terminal_name)) return false;
        if (terminal_name.empty()) {
            PyErr_SetString(PyExc_ValueError, empty_name);
            return false;
        }
        return true;
    }
    // Any sequence of two items passes, so a list works as well as a tuple; bytes are shut out by
    // name because two bytes also have length 2. PySequence_Size can fail with -1 and leave an
    // error behind, which is cleared so that the TypeError below takes its place.
    if (!object || !PySequence_Check(object) || PyBytes_Check(object) || PySequence_Size(object) != 2) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "A terminal must be a terminal name or a '(port_name, terminal_name)' tuple.");
        return false;
    }
    constexpr const char* bad_pair = "A port terminal must be a '(port_name, terminal_name)' tuple of non-empty strings.";
    // The items are new references, as a sequence may create them on request; the holders keep
    // both strings alive until their text has been read.
    PyRef port(PySequence_GetItem(object, 0));
    if (!port) return false;
    PyRef terminal(PySequence_GetItem(object, 1));
    if (!terminal) return false;
    if (!PyUnicode_Check(port.borrow()) || !PyUnicode_Check(terminal.borrow())) {
        PyErr_SetString(PyExc_TypeError, bad_pair);
        return false;
    }
    if (!utf8_text(port.borrow(), port_name) || !utf8_text(terminal.borrow(), terminal_name)) return false;
    // An empty port name cannot be let through: ("", "in") would be stored exactly like the plain
    // name "in" and would skip the port check.
    if (port_name.empty()) {
        PyErr_SetString(PyExc_TypeError, bad_pair);
        return false;
    }
    if (terminal_name.empty()) {
        PyErr_SetString(PyExc_ValueError, empty_name);
        return false;
    }
    return true;
}

// A port terminal must be one the component's planar port defines; plain names are not checked.
bool check_net_port_terminal(const Component& component, const std::string& port_name,
                             const std::string& terminal_name) {
    if (port_name.empty()) return true;
    auto found = component.ports.find(port_name);
    // A port entry may hold a null pointer. It counts as a missing port, which also makes the
    // dereference below valid.
    if (found == component.ports.end() || !found->second) {
        PyErr_Format(PyExc_ValueError, "Component '%s' has no port '%s'.", component.name.c_str(), port_name.c_str());
        return false;
    }
    // What `terminals` reports to this handler is not passed on to Python; the outcome rests only
    // on whether the name is among the terminals returned.
    tessel::ErrorHandler ignored;
    if (!found->second->terminals(ignored).contains(terminal_name)) {
        PyErr_Format(PyExc_ValueError, "Port '%s' has no terminal '%s'.", port_name.c_str(), terminal_name.c_str());
        return false;
    }
    return true;
}

// Compares addresses, not contents: an equal copy of a held reference is not held. The search is
// linear in the number of references.
bool holds_reference(const Component& c, const tessel::Reference* reference) {
    for (const auto& held : c.references)
        if (held.get() == reference) return true;
    return false;
}

// One member of `add_virtual_net`, checked.
bool parse_net_member(const Component& c, PyObject* item, tessel::VirtualNetMember& out) {
    // The starting values describe a boundary terminal: no reference, the item itself as terminal,
    // index 0. A string keeps them as they are, while a tuple overwrites them. So "in" and (None,
    // "in") give the same member, and (r, ("P0", "T0"), 2) names a port terminal on repetition 2
    // of r.
    PyObject* reference_object = Py_None;
    PyObject* terminal_object = item;
    long long index = 0;
    if (PyUnicode_Check(item)) {
        // A boundary terminal given by its name alone.
    } else if (PyTuple_Check(item)) {
        // The parsed objects are borrowed from the tuple, which the caller keeps alive through its
        // own sequence. The index may be left out and then stays 0.
        if (!PyArg_ParseTuple(item, "OO|L", &reference_object, &terminal_object, &index)) return false;
    } else {
        PyErr_SetString(PyExc_TypeError,
                        "Each net member must be a '(reference, terminal[, repetition_index])' tuple, or a string "
                        "naming a component boundary terminal.");
        return false;
    }
    if (!parse_net_terminal(terminal_object, out.terminal_name, out.port_name)) return false;
    if (!not_negative(index, "A repetition index may not be negative.")) return false;
    out.repetition_index = uint64_t(index);
    if (reference_object != Py_None) {
        out.reference = reference_argument(
            reference_object, "Each terminal must be a '(Reference | None, terminal[, repetition_index])' tuple.");
        if (!out.reference) return false;
        // Membership is tested by identity, so the Reference object must be the one added to the
        // component, not a copy of it.
        if (!holds_reference(c, out.reference.get())) {
            PyErr_SetString(PyExc_ValueError, "Each Reference in a net must already be added to this component.");
            return false;
        }
        // With a repetition of size 4, indices 0 to 3 pass and 4 is refused.
        if (out.repetition_index >= out.reference->repetition.size()) {
            PyErr_SetString(PyExc_ValueError, "A net terminal repetition index is out of range.");
            return false;
        }
        // The port is looked up in the component that the reference points to, not in the one that
        // receives the net. A reference without a component has nothing to look in, so its names
        // are taken unchecked.
        if (out.reference->component &&
            !check_net_port_terminal(*out.reference->component, out.port_name, out.terminal_name))
            return false;
        return true;
    }
    // From here on the member lies on the boundary, so its port, if it has one, must belong to
    // this component itself.
    if (!check_net_port_terminal(c, out.port_name, out.terminal_name)) return false;
    // Only boundary terminal names get this test; members with a reference have already returned
    // above.
    if (out.terminal_name.find('\x1d') != std::string::npos) {
        PyErr_SetString(PyExc_ValueError,
                        "A boundary terminal name may not contain the group separator control character (\\x1d).");
        return false;
    }
    // Only the tuple form can get here with another index, as in (None, "in", 1); a bare string
    // keeps index 0.
    if (out.repetition_index != 0) {
        PyErr_SetString(PyExc_ValueError, "A component boundary terminal cannot have a repetition index.");
        return false;
    }
    return true;
}

// The member named by the arguments of the two net removals; `reference_message` for a bad
// reference.
bool parse_removed_member(PyObject* args, PyObject* kwargs, const char* format, const char* reference_message,
                          tessel::VirtualNetMember& out) {
    // The caller's format string must match these three keywords and the variables below in number
    // and type. The text after its colon is the method name that Python puts into argument errors.
    static const char* keywords[] = {"reference", "terminal", "repetition_index", nullptr};
    PyObject *reference_object = nullptr, *terminal_object = nullptr;
    long long index = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), &reference_object,
                                     &terminal_object, &index))
        return false;
    // With a single argument the terminal sits in the reference slot, so remove_virtual_net("in")
    // is turned into (None, "in"). Only a string may be given this way; a port terminal on the
    // boundary needs the full form (None, ("P0", "T0")).
    if (!terminal_object) {
        if (!PyUnicode_Check(reference_object)) {
            PyErr_SetString(PyExc_TypeError, "A single argument must be a string naming a component boundary terminal.");
            return false;
        }
        terminal_object = reference_object;
        reference_object = Py_None;
    }
    // Only the form of the member is checked. Unlike parse_net_member, nothing here tests whether
    // the reference, port or repetition exists in the component; the core removal decides, and its
    // answer becomes the returned bool.
    if (!parse_net_terminal(terminal_object, out.terminal_name, out.port_name)) return false;
    if (!not_negative(index, "Argument 'repetition_index' may not be negative.")) return false;
    out.repetition_index = uint64_t(index);
    if (reference_object == Py_None) {
        // This also catches an index given by keyword next to a single string, as in
        // remove_virtual_net("in", repetition_index=1).
        if (index != 0) {
            PyErr_SetString(PyExc_ValueError, "A component boundary terminal cannot have a repetition index.");
            return false;
        }
        return true;
    }
    out.reference = reference_argument(reference_object, reference_message);
    return out.reference != nullptr;
}

}  // namespace

// Used for the stored and for the invalid connections alike, so both lists have items of the same
// form: a pair of (reference, port name, repetition index) ends.
PyObject* virtual_connections_to_list(const std::vector<tessel::VirtualConnection>& connections) {
    return list_from(connections, [](const tessel::VirtualConnection& connection) {
        return pair_of([&] { return end_tuple(connection.end0); }, [&] { return end_tuple(connection.end1); });
    });
}

PyObject* virtual_nets_to_list(const std::vector<std::vector<tessel::VirtualNetMember>>& nets) {
    PyRef list(PyList_New(Py_ssize_t(nets.size())));
    if (!list) return nullptr;
    for (std::size_t n = 0; n < nets.size(); ++n) {
        // Slots of a new list start out null. If a later step fails, the holders release the
        // partly filled lists, which CPython allows for null slots.
        PyRef members(PyList_New(Py_ssize_t(nets[n].size())));
        if (!members) return nullptr;
        for (std::size_t m = 0; m < nets[n].size(); ++m) {
            const tessel::VirtualNetMember& member = nets[n][m];
            PyRef reference(reference_or_none(member.reference));
            if (!reference) return nullptr;
            // Mirrors parse_net_terminal: an empty port name gives a plain string, any other a
            // (port name, terminal name) pair. A listed member therefore has the form that
            // add_virtual_net takes.
            PyRef terminal(member.port_name.empty()
                               ? text_object(member.terminal_name)
                               : Py_BuildValue("(s#s#)", member.port_name.data(), Py_ssize_t(member.port_name.size()),
                                               member.terminal_name.data(), Py_ssize_t(member.terminal_name.size())));
            if (!terminal) return nullptr;
            PyObject* item = Py_BuildValue("(OOK)", reference.borrow(), terminal.borrow(),
                                           (unsigned long long)member.repetition_index);
            if (!item) return nullptr;
            // PyList_SET_ITEM takes over the reference, so the item must not be released here. It
            // does not free an old value either, which is fine only because the slot is still
            // empty.
            PyList_SET_ITEM(members.borrow(), Py_ssize_t(m), item);
        }
        // `release` gives the inner list to the outer one; a plain borrow would leave two owners
        // for a single reference.
        PyList_SET_ITEM(list.borrow(), Py_ssize_t(n), members.release());
    }
    return list.release();
}

PyObject* component_add_virtual_connection(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"reference0",         "port_name0",         "reference1", "port_name1",
                                     "repetition_index0", "repetition_index1", nullptr};
    PyObject *object0 = nullptr, *object1 = nullptr;
    const char *port0 = nullptr, *port1 = nullptr;
    long long index0 = 0, index1 = 0;
    // The indices come last so that both can be left out, as in (r0, "P0", r1, "P1"). To give only
    // the second one, the caller must use its keyword.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OsOs|LL:add_connection", const_cast<char**>(keywords), &object0,
                                     &port0, &object1, &port1, &index0, &index1))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    auto reference0 = reference_argument(object0, "Argument 'reference0' is not a 'Reference' instance.");
    if (!reference0) return nullptr;
    auto reference1 = reference_argument(object1, "Argument 'reference1' is not a 'Reference' instance.");
    if (!reference1) return nullptr;
    if (!not_negative(index0, "Argument 'repetition_index0' may not be negative.") ||
        !not_negative(index1, "Argument 'repetition_index1' may not be negative."))
        return nullptr;
    // Reached only when all arguments have been accepted, so an error leaves the component as it
    // was. Unlike net members, the ends are not compared with the component's references, ports or
    // repetitions at this point.
    c->virtual_connections.push_back({{std::move(reference0), port0, uint64_t(index0)},
                                      {std::move(reference1), port1, uint64_t(index1)}});
    // Returning the component itself, as a new reference, lets calls be chained in Python.
    return Py_NewRef(self);
}

PyObject* component_remove_virtual_connection(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"reference", "port_name", "repetition_index", nullptr};
    PyObject* object = nullptr;
    const char* port = nullptr;
    long long index = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "Os|L:remove_virtual_connection", const_cast<char**>(keywords),
                                     &object, &port, &index))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    auto reference = reference_argument(object, "Argument 'reference' is not a 'Reference' instance.");
    if (!reference) return nullptr;
    if (!not_negative(index, "Argument 'repetition_index' may not be negative.")) return nullptr;
    // One end is enough to name the connection. The result of the core call is returned as a bool,
    // so no exception is raised here when nothing was removed.
    return PyBool_FromLong(c->remove_virtual_connection({std::move(reference), port, uint64_t(index)}));
}

PyObject* component_add_virtual_connection_by_instance(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"instance_index0", "port_name0", "instance_index1", "port_name1", nullptr};
    long long index0 = 0, index1 = 0;
    const char *port0 = nullptr, *port1 = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "LsLs:add_virtual_connection_by_instance",
                                     const_cast<char**>(keywords), &index0, &port0, &index1, &port1))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    if (!not_negative(index0, "Argument 'instance_index0' may not be negative.") ||
        !not_negative(index1, "Argument 'instance_index1' may not be negative."))
        return nullptr;
    // Only the sign of the indices is checked above. Anything else the core finds wrong arrives in
    // this handler and must be turned into a Python exception before returning, or the caller
    // would get the component back as if the call had worked.
    tessel::ErrorHandler errors;
    c->add_virtual_connection_by_instance({uint64_t(index0), port0}, {uint64_t(index1), port1}, errors);
    if (propagate_errors(errors)) return nullptr;
    return Py_NewRef(self);
}

PyObject* component_remove_virtual_connection_by_instance(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"instance_index", "port_name", nullptr};
    long long index = 0;
    const char* port = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "Ls:remove_virtual_connection_by_instance",
                                     const_cast<char**>(keywords), &index, &port))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    if (!not_negative(index, "Argument 'instance_index' may not be negative.")) return nullptr;
    return PyBool_FromLong(c->remove_virtual_connection_by_instance(uint64_t(index), port));
}

PyObject* component_invalid_virtual_connections(PyObject* self) {
    auto* c = core(self);
    return c ? virtual_connections_to_list(c->invalid_virtual_connections()) : nullptr;
}

PyObject* component_add_virtual_net(PyObject* self, PositionalArguments args) {
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, "O:add_virtual_net", &object)) return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    // PySequence_Fast returns a list or tuple as it is and copies any other iterable into a new
    // list. The holder keeps the items alive, since the items read in the loop are borrowed.
    PyRef items(PySequence_Fast(object, "Argument 'terminals' must be a sequence of (reference, terminal) tuples."));
    if (!items) return nullptr;
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(items.borrow());
    if (count < 2) {
        PyErr_SetString(PyExc_ValueError, "A net must join at least two terminals.");
        return nullptr;
    }
    std::vector<tessel::VirtualNetMember> members;
    members.reserve(std::size_t(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        tessel::VirtualNetMember member;
        if (!parse_net_member(*c, PySequence_Fast_GET_ITEM(items.borrow(), i), member)) return nullptr;
        // Each new member is compared with all earlier ones, so four members take up to six
        // comparisons. The comparison sees parsed members, not Python objects: "in" followed by
        // (None, "in") is a duplicate. Together with the minimum count, this leaves at least two
        // different terminals.
        for (const tessel::VirtualNetMember& earlier : members) {
            if (earlier == member) {
                PyErr_SetString(PyExc_ValueError, "A net may not contain duplicate terminals.");
                return nullptr;
            }
        }
        members.push_back(std::move(member));
    }
    // The net is stored only after its last member has passed, so a bad member leaves the
    // component's nets unchanged.
    c->virtual_nets.push_back(std::move(members));
    return Py_NewRef(self);
}

PyObject* component_remove_virtual_net(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto* c = core(self);
    if (!c) return nullptr;
    tessel::VirtualNetMember member;
    if (!parse_removed_member(args, kwargs, "O|OL:remove_virtual_net",
                              "Argument 'reference' must be a 'Reference' instance or None.", member))
        return nullptr;
    return PyBool_FromLong(c->remove_virtual_net(member));
}

PyObject* component_remove_virtual_net_member(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto* c = core(self);
    if (!c) return nullptr;
    tessel::VirtualNetMember member;
    // Takes the same argument forms as remove_virtual_net because both use parse_removed_member; a
    // change there affects both methods.
    if (!parse_removed_member(args, kwargs, "O|OL:remove_virtual_net_member",
                              "Argument 'reference' must be a 'Reference' instance, a string, or None.", member))
        return nullptr;
    return PyBool_FromLong(c->remove_virtual_net_member(member));
}

PyObject* component_remove_virtual_net_by_instance(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"instance_index", "terminal", nullptr};
    long long index = 0;
    PyObject* terminal_object = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "LO:remove_virtual_net_by_instance", const_cast<char**>(keywords),
                                     &index, &terminal_object))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    std::string terminal_name, port_name;
    if (!parse_net_terminal(terminal_object, terminal_name, port_name)) return nullptr;
    if (!not_negative(index, "Argument 'instance_index' may not be negative.")) return nullptr;
    // The core takes the terminal name before the port name, the reverse of the Python pair. Both
    // are strings, so swapping them would still compile.
    return PyBool_FromLong(c->remove_virtual_net_by_instance(uint64_t(index), terminal_name, port_name));
}

PyObject* component_get_instance_maps(PyObject* self) {
    auto* c = core(self);
    if (!c) return nullptr;
    tessel::ErrorHandler errors;
    // This has to precede build_instance_maps, so that a component whose instances cannot be
    // expanded raises an error before any list of them is built.
    if (!c->instances_expandable(errors) && propagate_errors(errors)) return nullptr;
    tessel::InstanceMap map;
    std::vector<tessel::Instance> instances;
    c->build_instance_maps(map, instances);
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    PyRef list(PyList_New(Py_ssize_t(instances.size())));
    if (!list) return nullptr;
    uint64_t reference_index = 0;
    for (std::size_t i = 0; i < instances.size(); ++i) {
        // The reference number goes up whenever the reference differs from that of the previous
        // instance. Instances of A, A, B with repetitions 0, 1, 0 get the keys (0, 0), (0, 1), (1,
        // 0). This relies on the instances of one reference being adjacent: A, B, A would be
        // numbered 0, 1, 2.
        if (i > 0 && instances[i].first != instances[i - 1].first) ++reference_index;
        PyRef key(Py_BuildValue("(KK)", (unsigned long long)reference_index, (unsigned long long)instances[i].second));
        if (!key) return nullptr;
        PyRef value(PyLong_FromSize_t(i));
        // PyDict_SetItem takes references of its own, while PyList_SET_ITEM below takes over the
        // one it is given. The key must therefore go into the dictionary first and be released
        // into the list afterwards.
        if (!value || PyDict_SetItem(dict.borrow(), key.borrow(), value.borrow()) < 0) return nullptr;
        PyList_SET_ITEM(list.borrow(), Py_ssize_t(i), key.release());
    }
    // The two results are inverse to each other: the dictionary leads from (reference number,
    // repetition index) to the instance index, the list from the instance index back to that key.
    return PyTuple_Pack(2, dict.borrow(), list.borrow());
}

PyObject* component_virtual_connections_getter(PyObject* self, void*) {
    auto* c = core(self);
    return c ? virtual_connections_to_list(c->virtual_connections) : nullptr;
}

PyObject* component_virtual_connections_by_instance_getter(PyObject* self, void*) {
    auto* c = core(self);
    if (!c) return nullptr;
    const auto connections = c->virtual_connections_by_instance();
    PyRef list(PyList_New(Py_ssize_t(connections.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < connections.size(); ++i) {
        const auto& [first, second] = connections[i];
        // The nested format gives ((index, port name), (index, port name)), for example ((0,
        // "P0"), (3, "P1")).
        PyObject* item = Py_BuildValue("((Ks#)(Ks#))", (unsigned long long)first.first, first.second.data(),
                                       Py_ssize_t(first.second.size()), (unsigned long long)second.first,
                                       second.second.data(), Py_ssize_t(second.second.size()));
        if (!item) return nullptr;
        PyList_SET_ITEM(list.borrow(), Py_ssize_t(i), item);
    }
    return list.release();
}

// The lists are built anew on each access, so changing them in Python does not change the
// component's nets.
PyObject* component_virtual_nets_getter(PyObject* self, void*) {
    auto* c = core(self);
    return c ? virtual_nets_to_list(c->virtual_nets) : nullptr;
}

}  // namespace veltrix
