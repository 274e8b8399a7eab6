// `veltrix.Component`: construction, name, technology, counts, dependencies, notebook views, text
// forms, comparison and copies. The members of contents, ports, models and queries are in the
// component_*.cpp files beside this one.
#include "python/layout/component_type.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "core/error_handler.hpp"
#include "layout/component_query_types.hpp"
#include "layout/technology.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/wrapper_type.hpp"
#include "python/layout/component_methods.hpp"
#include "python/frame/config_type.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/layout/hierarchy_copies.hpp"
#include "python/frame/module_state.hpp"
#include "python/frame/py_parametric_data.hpp"
#include "python/frame/py_ref.hpp"
#include "python/layout/technology_type.hpp"

namespace veltrix {

namespace {

using tessel::Component;

// The component behind self, borrowed from the wrapper, so it must not be kept after the call.
// Null means the wrapper holds no core, for instance after Component.__new__ without __init__.
// Callers then return their own failure value, null or -1, without setting another Python error.
Component* core(PyObject* self) { return core_of<ComponentObject>(self); }

// The core technology of an object already known to be a Technology; empty with RuntimeError for
// one whose initializer never ran.
std::shared_ptr<tessel::Technology> technology_of(PyObject* object) {
    // core_of yields a plain pointer and is used here only as the test that a core exists. The
    // shared pointer is read from the wrapper afterwards, because the callers need to share
    // ownership.
    if (!core_of<TechnologyObject>(object)) return nullptr;
    // A copy of the shared pointer, not of the technology: the component and the Python Technology
    // object then refer to the same one, and it survives even if Python drops its object.
    return as<TechnologyObject>(object)->core;
}

// --- construction --------------------------------------------------------------------------------

int component_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    // The order must match the "|sO" format and the variables passed after it, and the null entry
    // ends the list. The cast is needed because the C API declares the parameter without const.
    static const char* keywords[] = {"name", "technology", nullptr};
    // PyArg_ParseTupleAndKeywords leaves the variable of an omitted argument alone, so this is the
    // name of a component created without one. The "s" format refuses None and text with embedded
    // null characters.
    const char* name = "";
    // Remains null when the argument is left out. Both that case and an explicit None take the
    // branch for the default technology below.
    PyObject* technology_object = nullptr;
    // An initializer reports failure with -1, not with null as the methods do.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|sO:Component", const_cast<char**>(keywords), &name,
                                     &technology_object))
        return -1;
    // Declared outside the branches so that both can fill it and one test afterwards covers a
    // failure in either.
    std::shared_ptr<tessel::Technology> technology;
    if (is_none(technology_object)) {
        // The reference to the default technology object ends with this block. That is early
        // enough to matter: technology_of has to take its share of the core before the closing
        // brace.
        PyRef fallback(default_technology_object());
        if (!fallback) return -1;
        technology = technology_of(fallback.borrow());
    } else {
        // Has to come before technology_of, which casts the object without looking at its type.
        // Instances of subclasses of Technology pass.
        if (!PyObject_TypeCheck(technology_object, technology_type())) {
            PyErr_SetString(PyExc_TypeError, "Argument 'technology' must be a Technology instance.");
            return -1;
        }
        technology = technology_of(technology_object);
    }
    // Empty only when technology_of failed, and the Python error is set by then, so nothing is
    // raised here.
    if (!technology) return -1;
    // The last step, reached only when the arguments have been accepted and the technology found,
    // so a failing call does not touch the core of self. The technology pointer is moved because
    // this function has no further use for it.
    wrapper_install<ComponentObject>(self, std::make_shared<Component>(name, std::move(technology)));
    return 0;
}

// --- attributes ------------------------------------------------------------------------------------

PyObject* component_get_name(PyObject* self, void*) {
    auto* c = core(self);
    // Makes a Python string from the current name. Strings cannot be changed in place, so a new
    // name has to go through component_set_name.
    return c ? text_object(c->name) : nullptr;
}

// Python calls a setter with a null value for `del component.name`. There is no separate test for
// it here; the value goes to text_value as it comes. Success is 0 and failure -1.
int component_set_name(PyObject* self, PyObject* value, void*) {
    auto* c = core(self);
    if (!c) return -1;
    std::string text;
    // The text is read into a local first, so a refused value leaves the old name as it was. The
    // attribute name is passed along with the value.
    if (!text_value(value, "name", text)) return -1;
    // No check is made against the names of other components, so several may share one.
    c->name = std::move(text);
    return 0;
}

// Exposed in Python as _trq_id. The string is returned as stored, without being parsed.
PyObject* component_get_trq_id(PyObject* self, void*) {
    auto* c = core(self);
    return c ? text_object(c->trq_id) : nullptr;
}

// Works like component_set_name on another member. The content is not checked here beyond being
// readable as text.
int component_set_trq_id(PyObject* self, PyObject* value, void*) {
    auto* c = core(self);
    if (!c) return -1;
    std::string text;
    // The Python spelling with the underscore is passed, since that is the attribute the caller
    // used.
    if (!text_value(value, "_trq_id", text)) return -1;
    c->trq_id = std::move(text);
    return 0;
}

// Gives None for a component without a technology. Code that reads this attribute in Python
// therefore has to allow for None, although component_set_technology does not accept None.
PyObject* component_get_technology(PyObject* self, void*) {
    auto* c = core(self);
    if (!c) return nullptr;
    // Tested before the wrapper is made, so get_technology_object receives only a filled pointer
    // from here.
    if (!c->technology) Py_RETURN_NONE;
    // The shared pointer itself is handed on, so no technology is copied for the caller.
    return get_technology_object(c->technology);
}

// Changes the technology of this component alone; the components it references keep theirs.
// component_replace_technology is the call that hands the work to the core for a wider change.
int component_set_technology(PyObject* self, PyObject* value, void*) {
    auto* c = core(self);
    if (!c) return -1;
    // Must come before the type test: on `del component.technology` the value is null, and
    // PyObject_TypeCheck would read through it.
    if (refuse_deletion(value, "technology")) return -1;
    // None fails this test and raises TypeError, whereas the constructor takes None as a request
    // for the default technology.
    if (!PyObject_TypeCheck(value, technology_type())) {
        PyErr_SetString(PyExc_TypeError, "Value must be an instance of Technology.");
        return -1;
    }
    // Held in a local first, so a Technology without a core leaves the component with its present
    // technology.
    auto technology = technology_of(value);
    if (!technology) return -1;
    // The move replaces the component's share of the old technology, which is freed if nobody else
    // holds it.
    c->technology = std::move(technology);
    return 0;
}

// --- counts and dependencies -------------------------------------------------------------------------

PyObject* component_structure_count(PyObject* self) {
    auto* c = core(self);
    // A null core passes straight through as a null result, with the error from core_of. The count
    // comes from the core and is only converted here, through the widest unsigned type so that a
    // size value fits.
    return c ? PyLong_FromUnsignedLongLong(c->structure_count()) : nullptr;
}

// The label counterpart of component_structure_count, with the same conversion and the same result
// for a wrapper without a core.
PyObject* component_label_count(PyObject* self) {
    auto* c = core(self);
    return c ? PyLong_FromUnsignedLongLong(c->label_count()) : nullptr;
}

// The core gathers the components and this function only turns them into a Python list. The list
// has the iteration order of the set, so callers should not read a meaning into the position of an
// item.
PyObject* component_dependencies(PyObject* self) {
    auto* c = core(self);
    if (!c) return nullptr;
    // Kept as a local set for the length of the function. Its shared pointers keep the components
    // alive while their Python objects are made, even if something else lets go of them meanwhile.
    Component::DependencySet found = c->dependencies();
    // Sized in advance, so PyList_SET_ITEM can fill the slots directly. That macro is meant for
    // new lists only, because it does not release an item already in the slot.
    PyRef list(PyList_New(Py_ssize_t(found.size())));
    if (!list) return nullptr;
    // A set has no positions, so the slot is counted by hand. It ends equal to the size of the
    // set, which leaves no null slot in the list that is returned.
    Py_ssize_t index = 0;
    for (const auto& dependency : found) {
        PyObject* item = get_component_object(dependency);
        // `list` releases the items made so far. The slots still null are no obstacle to freeing
        // it.
        if (!item) return nullptr;
        // The list takes over the reference from get_component_object, which is why `item` is not
        // held in a PyRef.
        PyList_SET_ITEM(list.borrow(), index++, item);
    }
    return list.release();
}

// Returns a component, not a flag, so a caller can tell where the cycle is. In Python the test
// should be `is not None`, which does not depend on how the object converts to a truth value.
PyObject* component_detect_dependency_cycle(PyObject* self) {
    auto* c = core(self);
    if (!c) return nullptr;
    std::shared_ptr<Component> found = c->detect_dependency_cycle();
    // An empty pointer is the ordinary answer for a hierarchy without a cycle and becomes None. It
    // is caught here so that get_component_object is not called with it.
    if (!found) Py_RETURN_NONE;
    return get_component_object(found);
}

// The arguments are checked in full before the core is called, so a wrong type for either
// technology leaves the whole hierarchy unchanged.
PyObject* component_replace_technology(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"new_technology", "old_technology", nullptr};
    // old_object stays null when omitted. The later is_none tests treat that like None, so
    // replace_technology(t) and replace_technology(t, None) do the same.
    PyObject *new_object = nullptr, *old_object = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:replace_technology", const_cast<char**>(keywords),
                                     &new_object, &old_object))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    // None is refused for the new technology; only the old one may be None.
    if (!PyObject_TypeCheck(new_object, technology_type())) {
        PyErr_SetString(PyExc_TypeError, "Argument 'new_technology' must be a Technology.");
        return nullptr;
    }
    // is_none is tested first because the pointer may be null, and PyObject_TypeCheck must not be
    // given null.
    if (!is_none(old_object) && !PyObject_TypeCheck(old_object, technology_type())) {
        PyErr_SetString(PyExc_TypeError, "Argument 'old_technology' must be a Technology or None.");
        return nullptr;
    }
    auto new_technology = technology_of(new_object);
    // The type is right but the object may lack a core; technology_of has set the error in that
    // case.
    if (!new_technology) return nullptr;
    // Stays empty when no old technology was given, and goes to the core like that to mean no
    // restriction.
    std::shared_ptr<tessel::Technology> old_technology;
    // Asked again because an empty pointer has two meanings here: None was given, which is fine,
    // or technology_of failed, which must end the call. Only inside this block is an empty result
    // an error.
    if (!is_none(old_object)) {
        old_technology = technology_of(old_object);
        if (!old_technology) return nullptr;
    }
    // The core compares and replaces technologies through the shared pointers, so it works on the
    // objects Python holds and not on copies of them.
    c->replace_technology(new_technology, old_technology);
    // Lets calls be chained: component.replace_technology(t).flatten() works on one and the same
    // component.
    return Py_NewRef(self);
}

// --- notebook views ------------------------------------------------------------------------------

PyObject* component_tree_view(PyObject* self, PyObject* args, PyObject* kwargs) {
    // The pointer is not needed. The call makes sure that self has a core before the object is
    // given to code outside this function.
    if (!core(self)) return nullptr;
    // Has to succeed before module_state().package.tree is read at the end. On failure its Python
    // error is passed on.
    if (!ensure_package_attributes()) return nullptr;
    // Arguments are not parsed here but forwarded, so their defaults and the errors for wrong ones
    // come from the callable that is stored as `tree`. The signature in the method table is only
    // text and has to be kept in step with that callable by hand.
    const Py_ssize_t count = PyTuple_GET_SIZE(args);
    // One slot more than the caller's arguments, since self goes in front. For
    // component.tree_view(True), count is 1 and the new tuple is (component, True).
    PyRef call_args(PyTuple_New(count + 1));
    if (!call_args) return nullptr;
    // PyTuple_SET_ITEM takes over a reference while self is only borrowed, so a new one is made.
    // The same holds for the arguments copied below.
    PyTuple_SET_ITEM(call_args.borrow(), 0, Py_NewRef(self));
    // Each argument moves up by one slot: item 0 goes to slot 1, and the last, count - 1, to slot
    // count. With no arguments the loop does not run and the tuple holds self alone.
    for (Py_ssize_t i = 0; i < count; ++i) PyTuple_SET_ITEM(call_args.borrow(), i + 1, Py_NewRef(PyTuple_GET_ITEM(args, i)));
    // kwargs is forwarded unchanged. It may be null when no keywords were given, which
    // PyObject_Call allows. The result or the error of the callable becomes the result of the
    // method.
    return PyObject_Call(module_state().package.tree, call_args.borrow(), kwargs);
}

// The include and exclude arguments that a notebook may pass are accepted and ignored, which is
// why the parameters have no names.
PyObject* component_repr_mimebundle(PyObject* self, PyObject*, PyObject*) {
    // Outside the fallback on purpose: the error for a wrapper without a core reaches the caller,
    // while the failures further down are turned into None.
    if (!core(self)) return nullptr;
    // A notebook falls back to the SVG view when the live viewer is missing or fails.
    PyRef module(PyImport_ImportModule("veltrix._live_viewer.notebook"));
    // Each step runs only if the one before gave an object. A failed import therefore passes null
    // down the chain, and no further Python call is made while its error is pending.
    PyRef bundle_function(module ? PyObject_GetAttrString(module.borrow(), "notebook_bundle") : nullptr);
    PyRef bundle(bundle_function ? PyObject_CallOneArg(bundle_function.borrow(), self) : nullptr);
    // One test for three possible failures: the import, the attribute lookup and the call itself.
    if (!bundle) {
        // Needed because None is a normal result, and Python raises SystemError when a function
        // returns a value with an error still set.
        PyErr_Clear();
        Py_RETURN_NONE;
    }
    // Passes the reference on to the caller; returning the borrowed pointer would leave it
    // dangling once `bundle` is destroyed.
    return bundle.release();
}

// --- copies ----------------------------------------------------------------------------------------

constexpr char copy_failure[] = "Error copying component.";
using Copies = HierarchyCopies<ComponentObject, &get_component_object, copy_failure>;

// A named function because compared_by takes a function pointer as a template argument and an
// operator expression cannot be given there. Equality is what the core operator decides, so two
// separate components can be equal in Python without being the same object.
bool components_equal(const Component& a, const Component& b) { return a == b; }

// --- tables ----------------------------------------------------------------------------------------

PyGetSetDef getset[] = {
    {"name", guarded<&component_get_name>, guarded<&component_set_name>, "src: Component name.", nullptr},
    {"_trq_id", guarded<&component_get_trq_id>, guarded<&component_set_trq_id>, "str: TRQ identifier.", nullptr},
    {"technology", guarded<&component_get_technology>, guarded<&component_set_technology>,
     "Technology: Component technology.", nullptr},
    {"properties", guarded<&wrapper_get_properties<ComponentObject>>, guarded<&wrapper_set_properties<ComponentObject>>,
     "Properties: Object properties.", nullptr},
    {"_id", guarded<&wrapper_get_id<ComponentObject>>, guarded<&wrapper_set_id<ComponentObject>>,
     "Internal object ID.", nullptr},
    {"structures", guarded<&component_structures_getter>, nullptr,
     "dict[tuple[int, int], Rectangle | Circle | Polygon | Path]: Component structures indexed by layer (read only).",
     nullptr},
    {"labels", guarded<&component_labels_getter>, nullptr,
     "dict[tuple[int, int], Label]: Component labels indexed by layer (read only).", nullptr},
    {"references", guarded<&component_references_getter>, nullptr, "list[Reference]: Component references (read only).",
     nullptr},
    {"ports", guarded<&component_ports_getter>, nullptr,
     "dict[str, Port | FiberPort | GaussianPort]: Component ports (read only).", nullptr},
    {"terminals", guarded<&component_terminals_getter>, nullptr, "dict[str, Terminal]: Component terminals (read only).",
     nullptr},
    {"virtual_connections", guarded<&component_virtual_connections_getter>, nullptr,
     "list[tuple[tuple[Reference, str, int], tuple[Reference, str, int]]]: Virtual connections between reference "
     "ports (read only).",
     nullptr},
    {"virtual_connections_by_instance", guarded<&component_virtual_connections_by_instance_getter>, nullptr,
     "list[tuple[tuple[int, str], tuple[int, str]]]: Virtual connections between instance ports (read only).",
     nullptr},
    {"virtual_nets", guarded<&component_virtual_nets_getter>, nullptr,
     "list[list[tuple[Reference | None, str | tuple[str, str], int]]]: Declared nets joining terminals (read only).",
     nullptr},
    {"models", guarded<&component_models_getter>, nullptr, "dict[str, Model]: Component models (read only).", nullptr},
    {"active_model", guarded<&component_active_model_getter>, nullptr,
     "dict[str, Model] | Model | None: Current active model for this component (read only).", nullptr},
    {"active_model_name", guarded<&component_active_model_name_getter>, nullptr,
     "dict[str, str] | str | None: Current active model name for this component (read only).", nullptr},
    {"parametric_function", guarded<&parametric_function_getter>, guarded<&parametric_function_setter>,
     "str | None: Function used to update a parametric component.", nullptr},
    {"parametric_kwargs", guarded<&parametric_kwargs_getter>, guarded<&parametric_kwargs_setter>,
     "dict[str, object]: Keyword arguments used to update a parametric component.", nullptr},
    {"random_variables", guarded<&random_variables_getter>, guarded<&random_variables_setter>,
     "list[RandomVariable]: Random variables associated to this component's parameters.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Python takes the signature shown by help() from the first line of each text, so it must start
// with the method's name and end with the "--" line and a blank line. The defaults written there
// are text only: remove_structure=True, for example, repeats the initial value 1 in
// component_remove_terminal, and a change to one needs the other. The row of nulls ends the table
// and has to stay last. The table must outlive the type, which keeps a pointer to it.
PyMethodDef methods[] = {
    method_row<&component_structure_count>("structure_count",
        "structure_count(self)\n--\n\nNumber of structures in this component (references are not followed).\n\n"
        "Returns:\n   int: Structure count."),
    method_row<&component_label_count>("label_count",
        "label_count(self)\n--\n\nNumber of labels in this component (references are not followed).\n\n"
        "Returns:\n   int: Label count."),
    method_row<&component_dependencies>("dependencies",
        "dependencies(self)\n--\n\nList of all components referenced by this one, at any depth.\n\n"
        "Returns:\n   list[Component]: Each referenced component once."),
    method_row<&component_detect_dependency_cycle>("detect_dependency_cycle",
        "detect_dependency_cycle(self)\n--\n\nCheck wheter this component includes a dependency cycle.\n\n"
        "Returns:\n   Component | None: A component on a reference cycle, or None."),
    method_row<&component_add>("add",
        "add(self, *args)\n--\n\nAdd structures, labels, and references to this component.\n\nArgs:\n"
        "   *args: Structures, labels, references and components to add; a layer (a (layer, datatype) tuple or a layer "
        "name of the component's technology) sets the layer of the structures and labels that follow it, starting at "
        "(0, 0). Iterators are drawn item by item.\n\nReturns:\n   Component: This component."),
    method_row<&component_add_reference>("add_reference",
        "add_reference(self, reference)\n--\n\nAdd a reference to this component.\n\nArgs:\n"
        "   reference (Reference | Component): Reference to add, or a component to reference at the "
        "origin.\n\nReturns:\n   Reference: The added reference."),
    method_row<&component_remove>("remove",
        "remove(self, *args, layer=None)\n--\n\nRemove structures, labels, and references from this "
        "component.\n\nArgs:\n   *args: Structures, labels and references to remove (iterators are "
        "drawn item by item).\n   layer: Only remove structures and labels from this layer.\n\n"
        "Returns:\n   Component: This component."),
    method_row<&component_get_structures>("get_structures",
        "get_structures(self, layer=None, depth=-1, skip_components=())\n--\n\nGet all structures in "
        "the component and its references.\n\nArgs:\n   layer: Layer to gather; all layers when None.\n"
        "   depth (int): Levels of references to follow; negative for all.\n"
        "   skip_components (Iterable[Component | str]): Components whose own structures are left out.\n"
        "\nReturns:\n   list | dict[tuple[int, int], list]: Copies of the structures, in this "
        "component's coordinates.\n\nNote:\n   Components are skipped by name, so all components "
        "sharing a skipped name are skipped together."),
    method_row<&component_get_labels>("get_labels",
        "get_labels(self, layer=None, depth=-1, skip_components=())\n--\n\nGet all labels in the "
        "component and its references.\n\nArgs:\n   layer: Layer to gather; all layers when None.\n"
        "   depth (int): Levels of references to follow; negative for all.\n"
        "   skip_components (Iterable[Component | str]): Components whose own labels are left out.\n\n"
        "Returns:\n   list[Label] | dict[tuple[int, int], list[Label]]: Copies of the labels, in this "
        "component's coordinates.\n\nNote:\n   Components are skipped by name, so all components "
        "sharing a skipped name are skipped together."),
    method_row<&component_layers>("layers",
        "layers(self, include_dependencies=False, include_structures=True, include_labels=True)\n--\n\n"
        "Return the layers used in this component.\n\nArgs:\n   include_dependencies (bool): Include "
        "the layers of referenced components.\n   include_structures (bool): Include structure layers.\n"
        "   include_labels (bool): Include label layers.\n\nReturns:\n   set[tuple[int, int]]: Layers."),
    method_row<&component_filter_layers>("filter_layers",
        "filter_layers(self, layers, keep, include_dependencies=False)\n--\n\nRemove structures from "
        "the component based on their layer.\n\nArgs:\n   layers (Iterable): Layers to filter.\n"
        "   keep (bool): Keep only the listed layers; otherwise remove them.\n"
        "   include_dependencies (bool): Filter the referenced components too.\n\nReturns:\n"
        "   Component: This component."),
    method_row<&component_filter_label_layers>("filter_label_layers",
        "filter_label_layers(self, layers, keep, include_dependencies=False)\n--\n\nRemove labels from "
        "the component based on their layer.\n\nArgs:\n   layers (Iterable): Layers to filter.\n"
        "   keep (bool): Keep only the listed layers; otherwise remove them.\n"
        "   include_dependencies (bool): Filter the referenced components too.\n\nReturns:\n"
        "   Component: This component."),
    method_row<&component_remap_layers>("remap_layers",
        "remap_layers(self, layer_map, include_dependencies=False)\n--\n\nReassign the layers in this "
        "component's structures.\n\nArgs:\n   layer_map (dict): Source layers mapped to their new "
        "layers.\n   include_dependencies (bool): Remap the referenced components too.\n\nReturns:\n"
        "   Component: This component."),
    method_row<&component_remap_label_layers>("remap_label_layers",
        "remap_label_layers(self, layer_map, include_dependencies=False)\n--\n\nReassign the layers in "
        "this component's labels.\n\nArgs:\n   layer_map (dict): Source layers mapped to their new "
        "layers.\n   include_dependencies (bool): Remap the referenced components too.\n\nReturns:\n"
        "   Component: This component."),
    method_row<&component_bounds>("bounds",
        "bounds(self, include_ports=True, include_labels=True, layers=None)\n--\n\nCalculate the "
        "component bounds.\n\nArgs:\n   include_ports (bool): Include ports and terminals.\n"
        "   include_labels (bool): Include label positions.\n   layers (Iterable | None): Only these "
        "layers; all when None.\n\nReturns:\n   tuple[ndarray, ndarray]: The lower-left and "
        "upper-right corners of the bounding box."),
    method_row<&component_center>("center",
        "center(self, include_ports=True, include_labels=True)\n--\n\nCalculate the component center."
        "\n\nArgs:\n   include_ports (bool): Include ports and terminals.\n   include_labels (bool): "
        "Include label positions.\n\nReturns:\n   ndarray: Center of the bounding box."),
    method_row<&component_size>("size",
        "size(self, include_ports=True, include_labels=True)\n--\n\nCalculate the component size.\n\n"
        "Args:\n   include_ports (bool): Include ports and terminals.\n   include_labels (bool): Include "
        "label positions.\n\nReturns:\n   ndarray: Size of the bounding box."),
    method_row<&component_convex_hull>("convex_hull",
        "convex_hull(self, include_labels=True, layers=None)\n--\n\nCalculate the convex hull of this "
        "component.\n\nArgs:\n   include_labels (bool): Include label positions.\n   layers (Iterable | "
        "None): Only these layers; all when None.\n\nReturns:\n   ndarray: Hull vertices."),
    method_row<&component_slice_profile>("slice_profile",
        "slice_profile(self, axis, center, length=None, depth=-1)\n--\n\nGet the slice profile of all "
        "structures in this component.\n\nArgs:\n   axis (str): 'x' for a slice along a line of "
        "constant x, 'y' for constant y.\n   center (Sequence[float]): Center of the slice.\n"
        "   length (float | None): Length of the slice; unlimited when None.\n   depth (int): Levels of "
        "references to include; negative for all.\n\nReturns:\n   list[tuple[float, float, tuple[int, "
        "int]]]: (width, offset, layer) of each covered interval.\n\nExample:\n   A straight waveguide "
        "with path profiles of widths 2.5 on (1, 0) and 0.5 on (2, 0), sliced along 'x' through (0.5, 0), "
        "gives [(2.5, 0.0, (1, 0)), (0.5, 0.0, (2, 0))]."),
    method_row<&component_add_virtual_connection>("add_virtual_connection",
        "add_virtual_connection(self, reference0, port_name0, reference1, port_name1, "
        "repetition_index0=0, repetition_index1=0)\n--\n\nConnect two reference ports virtually, "
        "without geometry.\n\nArgs:\n   reference0 (Reference): First reference.\n"
        "   port_name0 (str): Port of the first reference.\n   reference1 (Reference): Second reference.\n"
        "   port_name1 (str): Port of the second reference.\n   repetition_index0 (int): Element of the "
        "first reference.\n   repetition_index1 (int): Element of the second reference.\n\nReturns:\n"
        "   Component: This component."),
    method_row<&component_remove_virtual_connection>("remove_virtual_connection",
        "remove_virtual_connection(self, reference, port_name, repetition_index=0)\n--\n\nRemove the "
        "virtual connections of a reference port.\n\nArgs:\n   reference (Reference): Reference.\n"
        "   port_name (str): Port name.\n   repetition_index (int): Element of the reference.\n\n"
        "Returns:\n   bool: Whether a connection was removed."),
    method_row<&component_add_virtual_connection_by_instance>("add_virtual_connection_by_instance",
        "add_virtual_connection_by_instance(self, instance_index0, port_name0, instance_index1, "
        "port_name1)\n--\n\nConnect two instance ports virtually.\n\nArgs:\n   instance_index0 (int): "
        "First instance.\n   port_name0 (str): Port of the first instance.\n   instance_index1 (int): "
        "Second instance.\n   port_name1 (str): Port of the second instance.\n\nReturns:\n"
        "   Component: This component."),
    method_row<&component_remove_virtual_connection_by_instance>("remove_virtual_connection_by_instance",
        "remove_virtual_connection_by_instance(self, instance_index, port_name)\n--\n\nRemove the "
        "virtual connections of an instance port.\n\nArgs:\n   instance_index (int): Instance.\n"
        "   port_name (str): Port name.\n\nReturns:\n   bool: Whether a connection was removed."),
    method_row<&component_invalid_virtual_connections>("invalid_virtual_connections",
        "invalid_virtual_connections(self)\n--\n\nVirtual connections that cannot be resolved.\n\nReturns:\n"
        "   list: Connections whose reference, element or port is missing, or whose ports differ in modes."),
    method_row<&component_add_virtual_net>("add_virtual_net",
        "add_virtual_net(self, terminals)\n--\n\nDeclare a net joining terminals.\n\nArgs:\n   terminals: Sequence "
        "of (reference, terminal[, repetition_index]) tuples, or names of this component's boundary terminals; a "
        "terminal is a name or a (port_name, terminal_name) tuple.\n\nReturns:\n   Component: This component."),
    method_row<&component_remove_virtual_net>("remove_virtual_net",
        "remove_virtual_net(self, reference, terminal=None, repetition_index=0)\n--\n\nRemove the "
        "declared nets holding a terminal.\n\nArgs:\n   reference (Reference | str | None): Reference, "
        "or a boundary terminal name alone.\n   terminal: Terminal name or (port_name, terminal_name).\n"
        "   repetition_index (int): Element of the reference.\n\nReturns:\n   bool: Whether a net was "
        "removed."),
    method_row<&component_remove_virtual_net_member>("remove_virtual_net_member",
        "remove_virtual_net_member(self, reference, terminal=None, repetition_index=0)\n--\n\nRemove a "
        "terminal from the declared nets, and the nets left with fewer than two terminals.\n\nArgs:\n"
        "   reference (Reference | str | None): Reference, or a boundary terminal name alone.\n"
        "   terminal: Terminal name or (port_name, terminal_name).\n   repetition_index (int): Element "
        "of the reference.\n\nReturns:\n   bool: Whether a terminal was removed."),
    method_row<&component_remove_virtual_net_by_instance>("remove_virtual_net_by_instance",
        "remove_virtual_net_by_instance(self, instance_index, terminal)\n--\n\nRemove the declared nets "
        "holding a terminal of an instance.\n\nArgs:\n   instance_index (int): Instance.\n"
        "   terminal: Terminal name or (port_name, terminal_name).\n\nReturns:\n   bool: Whether a net "
        "was removed."),
    method_row<&component_get_instance_maps>("get_instance_maps",
        "get_instance_maps(self)\n--\n\nMaps between instance indices and (reference index, repetition index) "
        "pairs.\n\nReturns:\n   tuple[dict, list]: The instance index of each pair, and the pair of each instance."),
    method_row<&component_add_model>("add_model",
        "add_model(self, model, model_name=None, set_active=True)\n--\n\nAdd a circuit model to this "
        "component.\n\nArgs:\n   model (Model | Sequence[Model]): Model or models to add.\n"
        "   model_name (str | None): Name of the model (followed by the index for a sequence); the "
        "model's own name, made unique, when None.\n   set_active (bool | str): Make the model active "
        "for both ranges (True), one range (\"optical\" or \"electrical\"), or none (False).\n\n"
        "Returns:\n   str | list[str]: Name or names of the added models."),
    method_row<&component_remove_model>("remove_model",
        "remove_model(self, model_name)\n--\n\nRemove a model from this component.\n\nArgs:\n"
        "   model_name (str): Name of the model.\n\nReturns:\n   Model | None: The removed model."),
    method_row<&component_activate_model>("activate_model",
        "activate_model(self, model_name, classification=None)\n--\n\nMake a model active.\n\nArgs:\n"
        "   model_name (str): Name of the model.\n   classification (str | None): \"optical\", "
        "\"electrical\", or None for both.\n\nReturns:\n   Model: The activated model."),
    method_row<&component_select_active_model>("select_active_model",
        "select_active_model(self, classification)\n--\n\nActive model of a frequency range.\n\nArgs:\n"
        "   classification (str): \"optical\" or \"electrical\".\n\nReturns:\n   Model | None: The active "
        "model."),
    method_row<&component_rename_model>("rename_model",
        "rename_model(self, old_model_name, new_model_name)\n--\n\nRename a model of this component.\n\n"
        "Args:\n   old_model_name (str): Current name.\n   new_model_name (str): New name.\n\nReturns:\n"
        "   Component: This component."),
    method_row<&component_s_matrix>("s_matrix",
        "s_matrix(self, frequencies, show_progress=True, model_kwargs={})\n--\n\nCompute the scattering "
        "matrix of this component with its active model.\n\nArgs:\n   frequencies (Sequence[float]): "
        "Frequencies (in Hz).\n   show_progress (bool): Show the progress of the computation.\n"
        "   model_kwargs (dict): Keyword arguments for the model.\n\nReturns:\n   SMatrix: Scattering "
        "matrix."),
    method_row<&component_setup_time_stepper>("setup_time_stepper",
        "setup_time_stepper(self, time_step, carrier_frequency=0, show_progress=True, "
        "time_stepper_kwargs={})\n--\n\nSet up a time stepper for this component with its active model."
        "\n\nArgs:\n   time_step (float): Time step (in s).\n   carrier_frequency (float): Carrier "
        "frequency (in Hz).\n   show_progress (bool): Show the progress of the set-up.\n"
        "   time_stepper_kwargs (dict): Keyword arguments for the time stepper.\n\nReturns:\n"
        "   TimeStepper: Time stepper ready to run."),
    method_row<&component_update>("update",
        "update(self, *args, **kwargs)\n--\n\nRebuild this parametric component with changed arguments."
        "\n\nArgs:\n   *args: Positional arguments of the parametric function.\n   **kwargs: Keyword "
        "arguments that replace the stored ones.\n\nReturns:\n   Component: This component."),
    method_row<&component_replace_technology>("replace_technology",
        "replace_technology(self, new_technology, old_technology=None)\n--\n\n"
        "Replace the technology of this component and of its dependencies.\n\nArgs:\n"
        "   new_technology (Technology): Technology to use.\n"
        "   old_technology (Technology | None): Only components using this very technology object "
        "are changed; all of them when None.\n\nReturns:\n   Component: This component."),
    method_row<&component_tree_view>("tree_view",
        "tree_view(self, by_reference=False, interactive=False)\n--\n\n"
        "Tree view of this component and the components it references.\n\nArgs:\n"
        "   by_reference (bool): One branch per reference instead of per component.\n"
        "   interactive (bool): Interactive view for notebooks.\n\nReturns:\n   Tree view object."),
    method_row<&component_repr_mimebundle>("_repr_mimebundle_",
        "_repr_mimebundle_(self, include=None, exclude=None)\n--\n\n"
        "Notebook representation of this component.\n\nReturns:\n   dict | None: Notebook bundle."),
    method_row<&component_flatten>("flatten",
        "flatten(self)\n--\n\nReplace component references with their corresponding contents.\n\nReturns:\n"
        "   Component: This component."),
    method_row<&component_set_bounds>("set_bounds",
        "set_bounds(self, bounds)\n--\n\nClip the contents of this components to the given rectangular "
        "bounds.\n\nArgs:\n   bounds (Sequence[Sequence[float]]): Two opposite corners of the clip "
        "box.\n\nReturns:\n   Component: This component."),
    method_row<&component_build_mask>("build_mask",
        "build_mask(self, mask_spec, heal=False)\n--\n\nCompute the component's mask based on a mask "
        "specification.\n\nArgs:\n   mask_spec (MaskSpec | str | tuple[int, int]): Mask specification, or "
        "a layer.\n   heal (bool | float): Remove features narrower than this length (the configured "
        "tolerance when True).\n\nReturns:\n   list[Polygon]: Polygons of the mask."),
    method_row<&component_extrude>("extrude",
        "extrude(self, port_extension=0, heal=False, extrusion_tolerance=0, classification=\"optical\", "
        "used_extrusions=None)\n--\n\nExtrude this component according to its technology specification."
        "\n\nArgs:\n   port_extension (float): Length by which extended ports are prolonged.\n"
        "   heal (bool | float): Heal masks with the configured tolerance (True) or with this length (a "
        "float).\n   extrusion_tolerance (float): Tolerance of the extrusion; the configured tolerance "
        "when not positive.\n   classification (str): \"optical\" or \"electrical\" media.\n"
        "   used_extrusions (list | None): Receives the extrusion specifications that made solids.\n\n"
        "Returns:\n   list[Polyhedron | Extruded | ConstructiveSolid]: Solids."),
    method_row<&component_add_port>("add_port",
        "add_port(self, port, port_name=None)\n--\n\nAdd a port to this component.\n\nArgs:\n"
        "   port (Port | FiberPort | GaussianPort | Sequence | dict): Port, ports, or ports by name.\n"
        "   port_name (str | None): Name of the port (followed by the index for a sequence); a default "
        "name when None.\n\nReturns:\n   str | list[str]: Name or names of the added ports."),
    method_row<&component_remove_port>("remove_port",
        "remove_port(self, port_name)\n--\n\nRemove a port from this component.\n\nArgs:\n"
        "   port_name (str): Port name.\n\nReturns:\n   Port | FiberPort | GaussianPort | None: The "
        "removed port."),
    method_row<&component_rename_port>("rename_port",
        "rename_port(self, old_name, new_name)\n--\n\nRename a port of this component; two ports "
        "exchange names when the new name is taken.\n\nArgs:\n   old_name (str): Current name.\n"
        "   new_name (str): New name.\n\nReturns:\n   Component: This component."),
    method_row<&component_select_ports>("select_ports",
        "select_ports(self, classification)\n--\n\nPorts of one classification.\n\nArgs:\n"
        "   classification (str): \"optical\" or \"electrical\".\n\nReturns:\n   dict[str, Port | "
        "FiberPort | GaussianPort]: Selected ports by name."),
    method_row<&component_detect_ports>("detect_ports",
        "detect_ports(self, specs=None, bounds=None, skip_internal_connections=True, on_boundary=None, "
        "boundary_margin=0, minimal_turn_angle=10)\n--\n\nFind the places where this component's "
        "geometry ends in the cross-section of a port specification. The ports found are not added to "
        "the component.\n\nArgs:\n   specs (Sequence[PortSpec | str] | None): Specifications to look "
        "for, or their names in the component's technology; all specifications of the technology when "
        "None.\n   bounds (Sequence | None): Two corners of the area to search; no limit when None.\n"
        "   skip_internal_connections (bool): Leave out pairs of ports facing each other at one point.\n"
        "   on_boundary (str | None): Search only along the sides of the component's bounds: 'xy', "
        "'x', '+x', '-x', 'y', '-y' or '+y'.\n   boundary_margin (float): Width of the searched strip "
        "along each side.\n   minimal_turn_angle (float): Smallest turn, in degrees, between polygon "
        "sides taken as a corner.\n\nReturns:\n   list[Port]: New ports, ordered by center."),
    method_row<&component_add_terminal>("add_terminal",
        "add_terminal(self, terminal, terminal_name=None, add_structure=False, structure_layer=None)\n--"
        "\n\nAdd a terminal to this component.\n\nArgs:\n   terminal (Terminal | Sequence | dict): "
        "Terminal, terminals, or terminals by name.\n   terminal_name (str | None): Name of the terminal "
        "(followed by the index for a sequence); a default name when None.\n   add_structure (bool): "
        "Also add the terminal's structure to the component.\n   structure_layer: Layer of that structure; "
        "the terminal's routing layer when None.\n\nReturns:\n   str | list[str]: Name or names of the "
        "added terminals."),
    method_row<&component_remove_terminal>("remove_terminal",
        "remove_terminal(self, terminal_name, remove_structure=True)\n--\n\nRemove a terminal from this "
        "component.\n\nArgs:\n   terminal_name (str): Terminal name.\n   remove_structure (bool): Also "
        "remove the terminal's structure from the component.\n\nReturns:\n   Terminal | None: The "
        "removed terminal."),
    method_row<&component_rename_terminal>("rename_terminal",
        "rename_terminal(self, old_name, new_name)\n--\n\nRename a terminal of this component; two "
        "terminals exchange names when the new name is taken.\n\nArgs:\n   old_name (str): Current name."
        "\n   new_name (str): New name.\n\nReturns:\n   Component: This component."),
    method_row<&component_disconnected_reference_ports>("disconnected_reference_ports",
        "disconnected_reference_ports(self)\n--\n\nPorts of the references of this component that are not connected."
        "\n\nReturns:\n   list[Port | FiberPort | GaussianPort]: Placed copies of the open reference ports, planar "
        "ports first."),
    method_row<&component_add_reference_ports>("add_reference_ports",
        "add_reference_ports(self, include_dependencies=False, add_model=None)\n--\n\nAdd the ports "
        "of the references of this component that are not connected as ports of the component.\n\n"
        "Args:\n   include_dependencies (bool): First do the same in every component this one "
        "references.\n   add_model (Model | None): Model copied into every component processed that "
        "has no active model.\n\nReturns:\n   list[str]: Names of the ports added to this "
        "component."),
    method_row<&component_get_netlist>("get_netlist",
        "get_netlist(self, include_virtual_connections=True, *, conductive_layers=None, "
        "connected_layers=None, device_layers=None, excluded_layers=(), excluded_layer_connections=(), "
        "connect_by_abutment=True, black_boxes=(), conductive_components=(), suppress_warnings=False)"
        "\n--\n\nReturn a netlist representation of this component.\n\nArgs:\n"
        "   include_virtual_connections (bool): Use the virtual connections and nets of this component."
        "\n   conductive_layers: Conductive layers; those of the technology when None.\n"
        "   connected_layers: Pairs of connected layers; those of the technology when None.\n"
        "   device_layers: Device-marker layers; those of the technology when None.\n"
        "   excluded_layers: Layers that do not conduct.\n"
        "   excluded_layer_connections: Layer pairs that do not connect.\n"
        "   connect_by_abutment (bool): Geometry on connected layers that only touches connects.\n"
        "   black_boxes: Components (or names) whose internal geometry is left out.\n"
        "   conductive_components: Components (or names) extracted although their model describes "
        "their terminals.\n   suppress_warnings (bool): Do not warn about port and terminal "
        "connections.\n\nReturns:\n   dict: \"instances\", \"ports\", \"terminals\", "
        "\"connections\", \"butt couplings\", \"virtual connections\", \"nets\" and "
        "\"virtual nets\"."),
    method_row<&component_extract_connectivity>("extract_connectivity",
        "extract_connectivity(*, conductive_layers=None, connected_layers=None, device_layers=None, "
        "excluded_layers=(), excluded_layer_connections=(), connect_by_abutment=True, black_boxes=(), "
        "conductive_components=())\n--\n\nExtract physical electrical connectivity from layout "
        "geometry.\n\nArgs:\n   As for get_netlist.\n\nReturns:\n   list[list[tuple]]: One list "
        "per net of (reference or None, terminal name or (port name, terminal name), repetition "
        "index)."),
    method_row<&component_extract_net_conductors>("_extract_net_conductors",
        "_extract_net_conductors(self, *, conductive_layers=None, connected_layers=None, "
        "device_layers=None, excluded_layers=(), excluded_layer_connections=(), "
        "connect_by_abutment=True, black_boxes=(), conductive_components=())\n--\n\nReturn the "
        "conductor each extracted net is made of.\n\nArgs:\n   As for extract_connectivity.\n\n"
        "Returns:\n   list[list[tuple[tuple[int, int], Polygon]]]: One list per net of (layer, "
        "polygon)."),
    method_row<&component_query>("query",
        "query(self, *args)\n--\n\nQuery ports and terminals from the component or its references.\n\nArgs:\n"
        "   *args: Name patterns (whole-name regular expressions) of referenced components, each optionally followed "
        "by the instance number to select, then of the ports or terminals; None matches at any depth.\n\nReturns:\n"
        "   Port | FiberPort | GaussianPort | Terminal | list: The single object found, or a list of all."),
    method_row<&component_write_gds>("write_gds",
        "write_gds(self, filename='', paths_to_polygons=True, fracture_limit=0, "
        "pre_export_function=None)\n--\n\nExport this component as a GDSII file.\n\nArgs:\n   filename "
        "(str | bytes | os.PathLike): Output file; derived from the component name when empty.\n"
        "   paths_to_polygons (bool): Write paths as polygons.\n   fracture_limit (int): Polygons with "
        "more vertices are split (when above 4).\n   pre_export_function (callable): Called with each "
        "exported component before the file is written.\n\nReturns:\n   Component: This component."),
    method_row<&component_write_oas>("write_oas",
        "write_oas(self, filename='', paths_to_polygons=True, compression_level=9, "
        "library_properties=None, pre_export_function=None)\n--\n\nExport this component as an OASIS "
        "file.\n\nArgs:\n   filename (str | bytes | os.PathLike): Output file; derived from the "
        "component name (with '.oas') when empty.\n   paths_to_polygons (bool): Write paths as "
        "polygons.\n   compression_level (int): 0 (none) to 9.\n   library_properties (Properties): "
        "File properties.\n   pre_export_function (callable): Called with each exported component "
        "before the file is written.\n\nReturns:\n   Component: This component."),
    method_row<&component_repr_svg>("_repr_svg_",
        "_repr_svg_(self, partial=False, light_page=False)\n--\n\nSVG picture of this component.\n\n"
        "Args:\n   partial (bool): Leave out the definitions of referenced components, naming them by "
        "their identifiers.\n   light_page (bool): Colors for a light page.\n\nReturns:\n   str: SVG "
        "document."),
    method_row<&Copies::copy>("copy",
        "copy(self, deep=False, copy_technology=False)\n--\n\nCreate a copy of this component.\n\n"
        "Args:\n   deep (bool): Copy the referenced components too; otherwise the copy references the "
        "same ones.\n   copy_technology (bool): Give the copy a copy of the technology.\n\n"
        "Returns:\n   Component: New copy."),
    method_row<&Copies::shallow_copy>("__copy__", nullptr),
    method_row<&Copies::deep_copy>("__deepcopy__", nullptr),
    {nullptr, nullptr, 0, nullptr},
};

// The three slots are length, subscript and item assignment. Only the second is filled, so this
// table supports component["name"] but neither gives a length nor lets ports be set or deleted by
// subscript.
PyMappingMethods mapping = {nullptr, guarded<&component_subscript>, nullptr};

}  // namespace

// Returns the same address on each call. Type tests such as the one in component_from_object
// compare against that address, so there must be only one such object.
PyTypeObject* component_type() {
    // Built on the first call, and C++ makes this initialization happen once even with several
    // threads. The type stores pointers to `mapping`, `methods` and `getset`, so those have to
    // remain static objects and cannot become locals of this function.
    static PyTypeObject type = wrapper_type<ComponentObject>({
        .name = "veltrix.Component",
        .doc =
            "Component(name=\"\", technology=None)\n--\n\nLayout component: structures, labels, references to other "
            "components, ports, terminals and models.\n\nArgs:\n   name (str): Name of the component.\n"
            "   technology (Technology): Technology specification for the component; the configured default "
            "technology when None.",
        .init = guarded<&component_init>,
        .richcompare = compared_by<ComponentObject, &components_equal>,
        .mapping = &mapping,
        .methods = methods,
        .getset = getset,
    });
    // The address of a static object: callers borrow it and must not free it.
    return &type;
}

// Returns a new reference, or null with a Python error. component_dependencies relies on the first
// when its list takes the item over. Pass a filled pointer, as component_detect_dependency_cycle
// does by testing for an empty one beforehand.
PyObject* get_component_object(const std::shared_ptr<Component>& component) {
    return get_or_create_wrapper<ComponentObject>(component_type(), component);
}

// Gives a share in the component, so the result stays valid after the Python object is gone. An
// empty result has two meanings: for null or an object of another type no Python error is set,
// while for a Component without a core there is one. A caller that needs to tell them apart has to
// ask PyErr_Occurred.
std::shared_ptr<Component> component_from_object(PyObject* object) {
    // Null is allowed, so an optional argument can be passed on without a test. The type test
    // stands before core_of because that and the cast below take the type for granted.
    if (!object || !PyObject_TypeCheck(object, component_type())) return nullptr;
    // Only a test; the shared pointer is read from the wrapper in the next step because core_of
    // gives no ownership.
    if (!core_of<ComponentObject>(object)) return nullptr;
    return as<ComponentObject>(object)->core;
}

// For a caller that wants the bounds once and has no memo objects of its own. Nothing is carried
// over from one call to the next, so changes made to the component between two calls are taken
// into account, at the price of computing everything again.
tessel::Box2i bounds_with_fresh_cache(const Component& component, bool include_ports, bool include_labels,
                                      tessel::ErrorHandler& errors) {
    // Both memos start empty and end with this call. Code that asks for the bounds of many related
    // components can call Component::bounds directly with memos it keeps, but must then not reuse
    // them after an edit.
    tessel::BoundsMemo bounds_memo;
    tessel::HullMemo hull_memo;
    // The error handler belongs to the caller. It is passed through and not looked at here, so the
    // caller has to check it before using the returned box.
    return component.bounds(include_ports, include_labels, nullptr, bounds_memo, hull_memo, errors);
}

}  // namespace veltrix
