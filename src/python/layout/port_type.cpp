// `veltrix.Port`: construction with a specification object or name, the attributes with centre
// snapping and the classification-keeping specification setter, terminals, the axis-aligned plane
// and copies.
#include "python/layout/port_type.hpp"

#include <string>
#include <string_view>

#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "core/units.hpp"
#include "layout/port_spec.hpp"
#include "layout/technology.hpp"
#include "python/frame/config_type.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/wrapper_type.hpp"
#include "python/solver/port_solver_export.hpp"
#include "python/layout/port_spec_type.hpp"
#include "python/frame/py_ref.hpp"
#include "python/layout/technology_type.hpp"
#include "python/layout/terminal_type.hpp"
#include "python/structures/vector_attributes.hpp"

namespace veltrix {

namespace {

using tessel::Port;

// The specification of the constructor's `spec`: a PortSpec, shared, or the name of one in the
// default technology.
std::shared_ptr<tessel::PortSpec> spec_argument(PyObject* object) {
    // A string goes through the default technology, and anything else must already be a PortSpec
    // object. Each failing path returns null with a Python exception pending, and port_init relies
    // on that when it returns -1 without raising anything itself.
    if (PyUnicode_Check(object)) {
        std::string name;
        if (!utf8_text(object, name)) return nullptr;
        // The reference is held until the function returns, so the technology and its port table
        // stay alive while `found` points into them.
        PyRef technology(default_technology_object());
        if (!technology) return nullptr;
        auto* t = core_of<TechnologyObject>(technology.borrow());
        if (!t) return nullptr;
        auto found = t->ports.find(name);
        if (found == t->ports.end()) {
            PyErr_SetString(PyExc_ValueError, "Port specification name not found in technology.");
            return nullptr;
        }
        // The caller gets a share in the table's own specification, not a copy of it. It therefore
        // outlives the technology reference dropped here, and a later change to that specification
        // shows in each port built from the name.
        return found->second;
    }
    // A PortSpec whose `__init__` never ran passes this type check, but held_port_spec then
    // returns null with RuntimeError set, and that null is passed on as it is.
    if (PyObject_TypeCheck(object, port_spec_type())) return held_port_spec(object);
    PyErr_SetString(PyExc_TypeError, "Argument 'spec' must be a PortSpec instance or name.");
    return nullptr;
}

// Each argument is converted into a local before the object is touched, and the new core is
// installed as the last step. When `__init__` is called again on a live port and an argument is
// bad, the port keeps its earlier state.
int port_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"center", "input_direction", "spec", "extended", "inverted", "bend_radius",
                                     nullptr};
    PyObject *center_object = nullptr, *spec_object = nullptr;
    // Arguments after the `|` in the format are optional, and the parser leaves their variables
    // alone when they are omitted. These initial values are thus the real defaults: extended on,
    // not inverted, bend radius 0. They have to agree with the signature in the documentation
    // string.
    double input_direction = 0, bend_radius = 0;
    int extended = 1, inverted = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OdO|ppd:Port", const_cast<char**>(keywords), &center_object,
                                     &input_direction, &spec_object, &extended, &inverted, &bend_radius))
        return -1;
    tessel::Vector2i center{};
    if (!parse_grid_vector(center_object, "center", true, center)) return -1;
    int64_t radius = 0;
    // The radius arrives as a floating-point user length and is stored as an integer length, as in
    // the `bend_radius` setter. Failure of the conversion aborts construction.
    if (!to_integer_length(bend_radius, radius)) return -1;
    auto spec = spec_argument(spec_object);
    if (!spec) return -1;
    // The `p` format writes an int of 0 or 1, so the comparisons only turn the flags into bool.
    // The specification is moved because the local share is no longer needed.
    wrapper_install<PortObject>(
        self, std::make_shared<Port>(center, input_direction, radius, std::move(spec), extended > 0, inverted > 0));
    return 0;
}

// --- attributes --------------------------------------------------------------------------------

PyObject* port_get_classification(PyObject* self, void*) {
    // The null from core_of goes straight back to Python as a failure, so it has to come with an
    // exception set. The other accessors and methods here depend on the same rule.
    auto* p = core_of<PortObject>(self);
    // The answer is computed from the current specification at each read. Nothing is stored on the
    // port, so it cannot fall out of step with `spec`.
    return p ? PyUnicode_FromString(p->spec->electrical() ? "electrical" : "optical") : nullptr;
}

// The value is parsed before the core is fetched. Converting a Python sequence can run user code,
// which could re-run `__init__` and replace the core, leaving a pointer taken earlier dangling.
// The other setters that convert a value keep this order too.
int port_set_center(PyObject* self, PyObject* value, void*) {
    tessel::Vector2i center{};
    if (!parse_grid_vector(value, "center", true, center)) return -1;
    auto* p = core_of<PortObject>(self);
    if (!p) return -1;
    p->center = center;
    // Snapping works on the stored centre, so it must follow the assignment. The grid step differs
    // between the input axis and the direction across it, which is why parsing alone cannot finish
    // the job.
    p->snap_center();
    return 0;
}

PyObject* port_get_input_direction(PyObject* self, void*) {
    auto* p = core_of<PortObject>(self);
    return p ? PyFloat_FromDouble(p->input_direction) : nullptr;
}

int port_set_input_direction(PyObject* self, PyObject* value, void*) {
    // Python calls a setter with a null value for `del port.input_direction`. It has to be caught
    // here, before PyFloat_AsDouble receives the value.
    if (refuse_deletion(value, "input_direction")) return -1;
    const double direction = PyFloat_AsDouble(value);
    // -1.0 is both the error marker of PyFloat_AsDouble and a legal direction. Only a pending
    // exception tells them apart, so `port.input_direction = -1` succeeds while a string fails.
    if (direction == -1.0 && PyErr_Occurred()) return -1;
    auto* p = core_of<PortObject>(self);
    if (!p) return -1;
    p->input_direction = direction;
    return 0;
}

PyObject* port_get_num_modes(PyObject* self, void*) {
    auto* p = core_of<PortObject>(self);
    // Mode counts belong to the specification, so this attribute has no setter. Assigning another
    // specification changes what is read here.
    return p ? PyLong_FromUnsignedLong(p->spec->num_modes) : nullptr;
}

PyObject* port_get_added_solver_modes(PyObject* self, void*) {
    auto* p = core_of<PortObject>(self);
    return p ? PyLong_FromUnsignedLong(p->spec->added_solver_modes) : nullptr;
}

PyObject* port_get_spec(PyObject* self, void*) {
    auto* p = core_of<PortObject>(self);
    // The wrapper refers to the specification the port itself uses. Changing it through
    // `port.spec` therefore affects this port and any others that share it.
    return p ? get_port_spec_object(p->spec) : nullptr;
}

// The new specification keeps the port's classification.
int port_set_spec(PyObject* self, PyObject* value, void*) {
    // The null test also covers `del port.spec`, which gets the same TypeError as a value of the
    // wrong type.
    if (!value || !PyObject_TypeCheck(value, port_spec_type())) {
        PyErr_SetString(PyExc_TypeError, "Argument 'spec' must be an instance of PortSpec.");
        return -1;
    }
    // This shared pointer keeps the new specification alive on its own, whatever happens to the
    // Python object during the call.
    auto spec = held_port_spec(value);
    if (!spec) return -1;
    auto* p = core_of<PortObject>(self);
    if (!p) return -1;
    // The old and new specifications must agree on electrical or optical. An electrical port given
    // an optical specification fails here, and the opposite case fails in the next test. Two of
    // the same kind pass both.
    if (p->spec->electrical() && !spec->electrical()) {
        PyErr_SetString(PyExc_TypeError, "'spec' must be an electrical port specification.");
        return -1;
    }
    if (!p->spec->electrical() && spec->electrical()) {
        PyErr_SetString(PyExc_TypeError, "'spec' cannot be an electrical port specification.");
        return -1;
    }
    // The assignment comes after all the checks, so a refused specification leaves the port
    // unchanged. Only this port's pointer is replaced, and ports sharing the old specification
    // keep it.
    p->spec = std::move(spec);
    return 0;
}

// The two flags, the closure naming the field.
bool Port::* flag_field(void* closure) {
    // Only the first letter of the closure is examined: "extended" selects the extended field, and
    // any other text selects inverted. Another flag routed through here would need its own case,
    // or it would silently read and write `inverted`.
    return static_cast<const char*>(closure)[0] == 'e' ? &Port::extended : &Port::inverted;
}

PyObject* port_get_flag(PyObject* self, void* closure) {
    auto* p = core_of<PortObject>(self);
    return p ? PyBool_FromLong(p->*flag_field(closure)) : nullptr;
}

int port_set_flag(PyObject* self, PyObject* value, void* closure) {
    if (refuse_deletion(value, static_cast<const char*>(closure))) return -1;
    // Any Python object is accepted by its truth value, so 0, an empty list and None all clear the
    // flag. A `__bool__` that raises gives a negative result, and the port is left as it was.
    const int truth = PyObject_IsTrue(value);
    if (truth < 0) return -1;
    auto* p = core_of<PortObject>(self);
    if (!p) return -1;
    p->*flag_field(closure) = truth != 0;
    return 0;
}

PyObject* port_get_bend_radius(PyObject* self, void*) {
    auto* p = core_of<PortObject>(self);
    // The stored integer length is converted back to user units, the reverse of what the setter
    // does.
    return p ? length_object(p->bend_radius) : nullptr;
}

int port_set_bend_radius(PyObject* self, PyObject* value, void*) {
    if (refuse_deletion(value, "bend_radius")) return -1;
    int64_t radius = 0;
    if (!parse_length(value, radius)) return -1;
    auto* p = core_of<PortObject>(self);
    if (!p) return -1;
    p->bend_radius = radius;
    return 0;
}

// --- methods -----------------------------------------------------------------------------------

// Shallow: the same shared specification. Deep: the specification copied too.
PyObject* copied(PyObject* self, bool deep) {
    // Shared by `copy`, `__copy__` and `__deepcopy__`. Both branches make a new Port, so changing
    // the centre, direction or flags of the copy never affects the original. They differ in
    // whether the specification is shared.
    auto* p = core_of<PortObject>(self);
    if (!p) return nullptr;
    if (!deep) return get_port_object(std::make_shared<Port>(*p));
    // The memo lives for this one call, so separate deep copies do not share specifications
    // through it.
    tessel::CopyMemo memo;
    return get_port_object(p->copy(memo));
}

PyObject* port_copy(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"deep", nullptr};
    int deep = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|p:copy", const_cast<char**>(keywords), &deep)) return nullptr;
    return copied(self, deep != 0);
}

PyObject* port_shallow_copy(PyObject* self) { return copied(self, false); }

PyObject* port_deepcopy(PyObject* self, PyObject*, PyObject*) { return copied(self, true); }

// The result has two shapes. With a name it is one Terminal or None, and without one it is a
// dictionary keyed by profile name. The `z` format turns an explicit None into a null pointer, so
// `terminals(None)` behaves like `terminals()`.
PyObject* port_terminals(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"name", nullptr};
    const char* name = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|z:terminals", const_cast<char**>(keywords), &name))
        return nullptr;
    auto* p = core_of<PortObject>(self);
    if (!p) return nullptr;
    tessel::ErrorHandler errors;
    if (name) {
        auto terminal = p->terminal(name, errors);
        // Core errors are gathered in the handler rather than thrown, so it must be consulted
        // before the result is used. Otherwise a failure could pass for a missing terminal and
        // come back as None.
        if (propagate_errors(errors)) return nullptr;
        return terminal ? get_terminal_object(terminal) : Py_NewRef(Py_None);
    }
    const auto terminals = p->terminals(errors);
    if (propagate_errors(errors)) return nullptr;
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    // PyDict_SetItem takes its own references to key and value, so the PyRef locals release theirs
    // on each pass. An early return also frees the partly filled dictionary.
    for (const auto& [profile_name, terminal] : terminals) {
        PyRef value(get_terminal_object(terminal));
        if (!value) return nullptr;
        // The length is passed explicitly, so the name need not end in a null character. A null
        // error mode means strict decoding, and invalid UTF-8 raises an exception instead of being
        // altered.
        PyRef key(PyUnicode_DecodeUTF8(profile_name.data(), Py_ssize_t(profile_name.size()), nullptr));
        if (!key || PyDict_SetItem(dict.borrow(), key.borrow(), value.borrow()) < 0) return nullptr;
    }
    return dict.release();
}

PyObject* port_axis_aligned_properties(PyObject* self) {
    auto* p = core_of<PortObject>(self);
    if (!p) return nullptr;
    const tessel::AxisAlignedProperties plane = p->axis_aligned_properties();
    // The plane is held in integer units. This scales each coordinate to user units, while the two
    // angles are passed on as they are.
    const auto user = [](int64_t units) { return double(units) * tessel::user_length_per_unit; };
    PyRef center(make_real_array({user(plane.center[0]), user(plane.center[1]), user(plane.center[2])}));
    if (!center) return nullptr;
    PyRef size(make_real_array({user(plane.size[0]), user(plane.size[1]), user(plane.size[2])}));
    if (!size) return nullptr;
    // `direction` is a single character with no terminator, hence `s#` with a length of 1. The
    // length must be a Py_ssize_t, because variadic arguments are not converted. `O` adds its own
    // references, so both PyRefs can still release theirs.
    return Py_BuildValue("(OOs#dd)", center.borrow(), size.borrow(), &plane.direction, Py_ssize_t(1),
                         plane.angle_theta, plane.angle_phi);
}

// Gives the core's equality operator a plain function address, which compared_by needs as a
// template argument.
bool ports_equal(const Port& a, const Port& b) { return a == b; }

// Closures are passed as `void*`, which a string literal cannot convert to without a cast, so the
// names are writable arrays. The first letters of the two flag names also drive flag_field.
char extended_name[] = "extended", inverted_name[] = "inverted", center_name[] = "center";

// A null setter makes an attribute read-only, and Python then raises AttributeError on assignment.
// `extended` and `inverted` share one getter and one setter, told apart by the closure alone. The
// row of nulls ends the table and must stay last.
PyGetSetDef getset[] = {
    {"properties", guarded<&wrapper_get_properties<PortObject>>, guarded<&wrapper_set_properties<PortObject>>,
     "Properties: Object properties.", nullptr},
    {"_id", guarded<&wrapper_get_id<PortObject>>, guarded<&wrapper_set_id<PortObject>>, "Internal object ID.",
     nullptr},
    {"classification", guarded<&port_get_classification>, nullptr,
     "Literal['optical', 'electrical']: Port classification: optical or electrical (read only).", nullptr},
    {"center", guarded<&grid_vector_get<PortObject, &Port::center>>, guarded<&port_set_center>,
     "ndarray: Port center.", center_name},
    {"input_direction", guarded<&port_get_input_direction>, guarded<&port_set_input_direction>,
     "float: Port input direction.", nullptr},
    {"num_modes", guarded<&port_get_num_modes>, nullptr, "int: Number of modes supported by this port (read only).",
     nullptr},
    {"added_solver_modes", guarded<&port_get_added_solver_modes>, nullptr,
     "int: Additinal modes to include in mode solver runs for this port (read only).", nullptr},
    {"spec", guarded<&port_get_spec>, guarded<&port_set_spec>, "PortSpec: Port specification.", nullptr},
    {"extended", guarded<&port_get_flag>, guarded<&port_set_flag>, "bool: Port extended flag.", extended_name},
    {"inverted", guarded<&port_get_flag>, guarded<&port_set_flag>, "bool: Port inverted flag.", inverted_name},
    {"bend_radius", guarded<&port_get_bend_radius>, guarded<&port_set_bend_radius>, "float: Port bend radius.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Python takes the text before `--` in each docstring as the method's signature for `help` and
// `inspect`, so it must follow the keywords and defaults parsed in the function. The `copy` module
// finds `__copy__` and `__deepcopy__` by name. The null row ends the table.
PyMethodDef methods[] = {
    method_row<&port_copy>("copy",
        "copy(self, deep=False)\n--\n\nCreate a copy of this port.\n\nArgs:\n   deep (bool): Copy the port "
        "specification as well; a shallow copy shares it.\n\nReturns:\n   Port: New copy."),
    method_row<&port_shallow_copy>("__copy__", nullptr),
    method_row<&port_deepcopy>("__deepcopy__", nullptr),
    method_row<&port_terminals>("terminals",
        "terminals(self, name=None)\n--\n\nTerminals of the named path profiles of this port.\n\nArgs:\n"
        "   name (str | None): Path profile name; all named profiles when None.\n\nReturns:\n"
        "   Terminal | None | dict[str, Terminal]"),
    method_row<&port_matches>("matches",
        "matches(self, port)\n--\n\nWhether both ports sit at the same place, face the same direction and "
        "have matching profiles.\n\nArgs:\n   port (Port): Port to compare with.\n\nReturns:\n   bool"),
    method_row<&port_is_connected_to>("is_connected_to",
        "is_connected_to(self, port)\n--\n\nWhether both ports sit at the same place, face each other and have "
        "profiles that meet.\n\nArgs:\n   port (Port): Port to test.\n\nReturns:\n   bool"),
    method_row<&port_can_connect_to>("can_connect_to",
        "can_connect_to(self, port)\n--\n\nWhether both ports have profiles that meet when brought face to "
        "face.\n\nArgs:\n   port (Port): Port to test.\n\nReturns:\n   bool"),
    method_row<&port_axis_aligned_properties>("_axis_aligned_properties",
        "_axis_aligned_properties(self)\n--\n\nThe port as an axis-aligned plane.\n\nReturns:\n"
        "   tuple[ndarray, ndarray, str, float, float]: center, size, direction, theta and phi."),
    method_row<&port_to_solvane_source>("to_solvane_source",
        "to_solvane_source(self, frequencies, mode_index=0, name=None, use_angle_rotation=False)\n--\n\n"
        "Create a solver mode source for this port.\n\nArgs:\n   frequencies (Sequence[float]): Frequencies (in "
        "Hz).\n   mode_index (int): Mode launched.\n   name (str | None): Name of the source.\n"
        "   use_angle_rotation (bool): Rotate the fields of an oblique port instead of solving them tilted.\n\n"
        "Returns:\n   Solver mode source."),
    method_row<&port_to_solvane_monitor>("to_solvane_monitor",
        "to_solvane_monitor(self, frequencies, name, use_angle_rotation=False)\n--\n\nCreate a solver mode "
        "monitor for this port.\n\nArgs:\n   frequencies (Sequence[float]): Frequencies (in Hz).\n   name (str): "
        "Name of the monitor.\n   use_angle_rotation (bool): Rotate the fields of an oblique port instead of "
        "solving them tilted.\n\nReturns:\n   Solver mode monitor."),
    method_row<&port_to_solvane_mode_solver>("to_solvane_mode_solver",
        "to_solvane_mode_solver(self, frequencies, mesh_refinement=None, group_index=False, technology=None, "
        "use_angle_rotation=False)\n--\n\nCreate a solver mode solver for the cross-section of this port.\n\n"
        "Args:\n   frequencies (Sequence[float]): Frequencies (in Hz).\n   mesh_refinement (float | None): Grid "
        "steps per wavelength; the configured default when None.\n   group_index (bool): Also compute the group "
        "index.\n   technology (Technology | None): Technology of the cross-section; the configured default when "
        "None.\n   use_angle_rotation (bool): Rotate the fields of an oblique port instead of solving them tilted."
        "\n\nReturns:\n   Solver mode solver."),
    method_row<&port_to_solvane_impedance_calculator>("to_solvane_impedance_calculator",
        "to_solvane_impedance_calculator(self, extrapolate_to_endpoints=True, snap_to_grid=True)\n--\n\nCreate "
        "a solver impedance calculator for this electrical port.\n\nArgs:\n   extrapolate_to_endpoints (bool): "
        "Extrapolate the voltage path to its end points.\n   snap_to_grid (bool): Snap the integration paths to "
        "the grid.\n\nReturns:\n   Solver impedance calculator."),
    {nullptr, nullptr, 0, nullptr},
};

// The first line becomes the constructor's displayed signature, so a change to the keywords or
// defaults in port_init has to be repeated here.
constexpr const char* documentation =
    "Port(center, input_direction, spec, extended=True, inverted=False, bend_radius=0)\n--\n\n"
    "2D port.\n\n"
    "Args:\n"
    "   center (Sequence[float] | complex): Port center. Port centers are snapped to the grid along the input "
    "axis and to half the grid otherwise.\n"
    "   input_direction (float): Direction (degrees) of the power entering the component through this port.\n"
    "   spec (PortSpec | str): Port specification, or the name of one in the default technology.\n"
    "   extended (bool): Extend the port into the absorbing region during extrusion.\n"
    "   inverted (bool): Use the path profiles of the port specification with mirrored offsets.\n"
    "   bend_radius (float): Bend radius of the modes at this port; positive for a left turn along the input "
    "direction.\n";

}  // namespace

// The type is built on the first call and lives as long as the process. Every caller gets the same
// address, which type checks against it depend on.
PyTypeObject* port_type() {
    static PyTypeObject type = wrapper_type<PortObject>({
        .name = "veltrix.Port",
        .doc = documentation,
        .init = guarded<&port_init>,
        .richcompare = compared_by<PortObject, &ports_equal>,
        .methods = methods,
        .getset = getset,
    });
    return &type;
}

// Ports from the core reach Python through here, including the results of `copied`. The wrapper
// works on the given port itself, so changes made from Python are seen by its other holders.
PyObject* get_port_object(const std::shared_ptr<tessel::Port>& port) {
    return get_or_create_wrapper<PortObject>(port_type(), port);
}

}  // namespace veltrix
