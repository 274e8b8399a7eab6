// `config`: reads and writes the global configuration record and the package settings.
#include "python/frame/config_type.hpp"

#include <sstream>
#include <string>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "layout/technology.hpp"
#include "core/text_utils.hpp"
#include "core/units.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/module_state.hpp"
#include "python/frame/py_native.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/wrapper_type.hpp"
#include "python/layout/technology_type.hpp"
#include "verification/engine.hpp"

namespace veltrix {

namespace {

using tessel::global_config;

// Python calls a setter with a null value for `del config.grid`, so the setters run this first,
// before they touch the value. Zero means go on; -1 leaves a TypeError pending, which the setter
// passes on.
int refuse_configuration_deletion(PyObject* value) {
    if (value) return 0;
    PyErr_SetString(PyExc_TypeError, "Configuration attributes cannot be deleted.");
    return -1;
}

// The grid and tolerance settings: lengths with a half added and then truncated, as the settings
// have always been made, and refused with the texts of a setting rather than those of a coordinate.
constexpr LengthMessages setting_messages = {"Value must be a finite number.", setting_out_of_range};

// For example, 2.4 units become 2.9 and are stored as 2, while 2.5 become 3.0 and are stored as 3.
// On false the setters return before they write to global_config.
bool length_setting(PyObject* value, int64_t& out) {
    return parse_length(value, out, LengthRounding::add_half_truncate, setting_messages);
}

PyObject* config_get_grid(PyObject*, void*) { return length_object(global_config.grid); }

int config_set_grid(PyObject*, PyObject* value, void*) {
    if (refuse_configuration_deletion(value)) return -1;
    int64_t n = 0;
    if (!length_setting(value, n)) return -1;
    // The comparison uses the converted integer, so zero and negative lengths also end here and
    // are raised to the minimum. A tolerance out of range is refused instead.
    if (n < tessel::min_grid) {
        // When the warning filters turn this into an exception, the setter fails before the
        // assignment and the old grid stays in force.
        if (PyErr_WarnEx(PyExc_RuntimeWarning, "Grid value too small. Resetting to minimal value.", 1) < 0)
            return -1;
        n = tessel::min_grid;
    }
    global_config.grid = n;
    return 0;
}

PyObject* config_get_tolerance(PyObject*, void*) { return length_object(global_config.tolerance); }

int config_set_tolerance(PyObject*, PyObject* value, void*) {
    if (refuse_configuration_deletion(value)) return -1;
    int64_t n = 0;
    if (!length_setting(value, n)) return -1;
    // Checked after conversion, because a positive input can vanish there: 0.4 units become 0.9
    // and truncate to 0.
    if (!tessel::tolerance_in_range(n)) {
        PyErr_SetString(PyExc_ValueError,
                        "Tolerance must be a positive number after conversion. Please increase the desired value.");
        return -1;
    }
    global_config.tolerance = n;
    return 0;
}

PyObject* config_get_mesh_refinement(PyObject*, void*) {
    return PyFloat_FromDouble(global_config.default_mesh_refinement);
}

int config_set_mesh_refinement(PyObject*, PyObject* value, void*) {
    if (refuse_configuration_deletion(value)) return -1;
    double x = PyFloat_AsDouble(value);
    // -1.0 is both a legal float and the failure value of PyFloat_AsDouble; only a pending
    // exception tells them apart. A real -1.0 goes on to the range check.
    if (x == -1.0 && PyErr_Occurred()) return -1;
    if (!tessel::mesh_refinement_in_range(x)) {
        PyErr_SetString(PyExc_RuntimeError, "The default mesh_refinement must be positive.");
        return -1;
    }
    global_config.default_mesh_refinement = x;
    return 0;
}

// Reading can change the configuration: with no default set, default_technology_object creates a
// basic technology, warns and stores it.
PyObject* config_get_default_technology(PyObject*, void*) { return default_technology_object(); }

int config_set_default_technology(PyObject*, PyObject* value, void*) {
    if (refuse_configuration_deletion(value)) return -1;
    // Must come before core_of and as, which treat the object as a TechnologyObject.
    if (!PyObject_TypeCheck(value, technology_type())) {
        PyErr_SetString(PyExc_TypeError, "The default technology must be an instance of the Technology class.");
        return -1;
    }
    if (!core_of<TechnologyObject>(value)) return -1;
    // The configuration keeps the core, not the Python object; the getter returns to Python
    // through get_technology_object.
    global_config.default_technology = as<TechnologyObject>(value)->core;
    return 0;
}

// Only whether the closure is null counts, not what it points to: the table passes kwargs_tag for
// default_kwargs and null for default_time_steppers. The slot is returned by reference so that
// config_set_dict can replace the pointer in place.
std::shared_ptr<tessel::Native>& dict_slot(void* closure) {
    return closure ? global_config.default_kwargs : global_config.default_time_steppers;
}

PyObject* config_get_dict(PyObject*, void* closure) {
    const auto& slot = dict_slot(closure);
    if (!slot) {
        PyErr_SetString(PyExc_RuntimeError, "Missing base object.");
        return nullptr;
    }
    // A getter must hand Python a reference of its own, hence true here; append_dict_text and
    // default_kwarg pass false and release nothing.
    return get_base_object(*slot, true);
}

int config_set_dict(PyObject*, PyObject* value, void* closure) {
    if (refuse_configuration_deletion(value)) return -1;
    // The exact check also refuses subclasses such as OrderedDict and defaultdict.
    if (!PyDict_CheckExact(value)) {
        PyErr_SetString(PyExc_RuntimeError, closure ? "'default_kwargs' must be a dictionary."
                                                    : "'default_time_steppers' must be a dictionary.");
        return -1;
    }
    // The value is wrapped before the slot is touched, so an exception thrown here leaves the
    // former dict in place.
    auto native = make_native(value, PyNative::Ownership::borrow);
    dict_slot(closure) = std::move(native);
    return 0;
}

PyObject* config_get_depth(PyObject*, void*) { return PyLong_FromLongLong(global_config.svg_reference_depth); }

int config_set_depth(PyObject*, PyObject* value, void*) {
    if (refuse_configuration_deletion(value)) return -1;
    long long depth = PyLong_AsLongLong(value);
    // -1 is a valid depth, meaning no limit. It is also what PyLong_AsLongLong returns for a
    // non-integer or an int beyond 64 bits, but then with an exception pending.
    if (depth == -1 && PyErr_Occurred()) return -1;
    global_config.svg_reference_depth = depth;
    return 0;
}

// The closure is the address of a bool in global_config, put there by FLAG. The cast is unchecked,
// so a table entry with another kind of closure must not use this getter or config_set_flag.
PyObject* config_get_flag(PyObject*, void* closure) { return PyBool_FromLong(*static_cast<bool*>(closure)); }

// Compares identity with the two singletons, so 1, 0 and other truthy or falsy objects are refused
// rather than converted. `out` is written only on success.
bool exact_bool(PyObject* value, bool& out) {
    if (value != Py_True && value != Py_False) {
        PyErr_SetString(PyExc_RuntimeError, "Expected 'True' or 'False'.");
        return false;
    }
    out = value == Py_True;
    return true;
}

int config_set_flag(PyObject*, PyObject* value, void* closure) {
    if (refuse_configuration_deletion(value)) return -1;
    bool flag = false;
    if (!exact_bool(value, flag)) return -1;
    *static_cast<bool*>(closure) = flag;
    return 0;
}

PyObject* config_get_label_scaling(PyObject*, void*) { return PyFloat_FromDouble(global_config.svg_label_scaling); }

int config_set_label_scaling(PyObject*, PyObject* value, void*) {
    if (refuse_configuration_deletion(value)) return -1;
    double x = PyFloat_AsDouble(value);
    if (x == -1.0 && PyErr_Occurred()) return -1;
    // Zero is never stored: it becomes -1.0, an absolute factor of 1, and reads back as -1.0.
    // Other values are kept as given, sign included, since the sign selects the scaling mode.
    global_config.svg_label_scaling = x == 0 ? -1.0 : x;
    return 0;
}

// These settings live in the Python module veltrix._config, not in global_config. Only the success
// of the call matters: its result is dropped, and an exception raised there stays pending for the
// setter to report.
int set_setting(const char* name, PyObject* value) {
    PyRef settings(PyImport_ImportModule("veltrix._config"));
    if (!settings) return -1;
    PyRef result(PyObject_CallMethod(settings.borrow(), "set_setting", "sO", name, value));
    return result ? 0 : -1;
}

PyObject* config_get_setting(PyObject*, void* closure) { return get_setting(static_cast<const char*>(closure)); }

int config_set_bool_setting(PyObject*, PyObject* value, void* closure) {
    if (refuse_configuration_deletion(value)) return -1;
    bool flag = false;
    if (!exact_bool(value, flag)) return -1;
    // The flag served only to validate; the original Python bool is what gets stored.
    return set_setting(static_cast<const char*>(closure), value);
}

int config_set_text_setting(PyObject*, PyObject* value, void* closure) {
    if (refuse_configuration_deletion(value)) return -1;
    // None is a value of its own here and is passed on to set_setting, unlike a deletion, which
    // was refused above.
    if (value != Py_None && !PyUnicode_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "Expected a string or 'None'.");
        return -1;
    }
    return set_setting(static_cast<const char*>(closure), value);
}

int config_set_engine(PyObject*, PyObject* value, void* closure) {
    if (refuse_configuration_deletion(value)) return -1;
    // None skips the name check and goes straight to set_setting.
    if (value != Py_None) {
        if (!PyUnicode_Check(value)) {
            PyErr_SetString(PyExc_TypeError, "Expected an engine name or 'None'.");
            return -1;
        }
        std::string_view name;
        if (!utf8_view(value, name)) return -1;
        // This collector lives for one call: its message becomes the ValueError text. The parsed
        // engine is discarded as well, and the string is stored as the user wrote it.
        tessel::ErrorHandler errors;
        tessel::VerificationEngine engine;
        if (!tessel::parse_verification_engine(name, engine, errors)) {
            PyErr_SetString(PyExc_ValueError, errors.message.c_str());
            return -1;
        }
    }
    return set_setting(static_cast<const char*>(closure), value);
}

// Appends str() of a held dict.
bool append_dict_text(std::string& text, const std::shared_ptr<tessel::Native>& slot) {
    PyObject* dict = slot ? get_base_object(*slot, false) : nullptr;
    if (!dict) {
        // Null stands for an empty slot or a failed lookup. An exception from the lookup is kept;
        // otherwise this one is set, so that false comes with an error pending.
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "Missing base object.");
        return false;
    }
    PyRef str(PyObject_Str(dict));
    if (!str) return false;
    // The UTF-8 buffer belongs to the string object, so it has to be appended while `str` is still
    // alive.
    const char* utf8 = PyUnicode_AsUTF8(str.borrow());
    if (!utf8) return false;
    text += utf8;
    return true;
}

// Reads a setting by Python truth, so None counts as false. On failure an exception is pending and
// `out` keeps its former value.
bool setting_truth(const char* name, bool& out) {
    PyRef value(get_setting(name));
    if (!value) return false;
    int truth = PyObject_IsTrue(value.borrow());
    if (truth < 0) return false;
    out = truth != 0;
    return true;
}

PyObject* config_repr(PyObject*) {
    bool local_solver = false, compile_steppers = false;
    // Both settings need a call into Python that can fail, so they are fetched before the text is
    // begun.
    if (!setting_truth("use_local_mode_solver", local_solver)) return nullptr;
    if (!setting_truth("compile_circuit_time_steppers", compile_steppers)) return nullptr;
    std::string text = "Current configuration:";
    text += "\n- grid: " + tessel::format_number(to_user_length(double(global_config.grid)));
    text += "\n- tolerance: " + tessel::format_number(to_user_length(double(global_config.tolerance)));
    text += "\n- default mesh refinement: " + tessel::format_number(global_config.default_mesh_refinement);
    text += "\n- default technology: ";
    // Reads the field directly instead of calling default_technology_object, so printing the
    // configuration neither creates a default technology nor issues its warning.
    text += global_config.default_technology ? global_config.default_technology->to_string(false) : "(unset)";
    text += "\n- default time steppers: ";
    if (!append_dict_text(text, global_config.default_time_steppers)) return nullptr;
    text += "\n- default kwargs: ";
    if (!append_dict_text(text, global_config.default_kwargs)) return nullptr;
    text += "\n- use local mode solver: ";
    text += local_solver ? "True" : "False";
    text += "\n- compile circuit time steppers: ";
    text += compile_steppers ? "True" : "False";
    return PyUnicode_FromStringAndSize(text.data(), Py_ssize_t(text.size()));
}

// Fails for any arguments, so calling the class from Python raises instead of yielding a second
// configuration object.
int config_init(PyObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_RuntimeError,
                    "The config class cannot be instantiated. Use 'veltrix.config' to control the module configuration.");
    return -1;
}

// The object is a bare PyObject and owns nothing that must be released first; the values it shows
// are in global_config and veltrix._config.
void config_dealloc(PyObject* self) { Py_TYPE(self)->tp_free(self); }

// A closure is a plain void pointer, to which a string literal does not convert implicitly, so the
// names are non-const arrays with static lifetime. Their text is the key passed to get_setting and
// set_setting and must match what veltrix._config expects.
char use_local_mode_solver[] = "use_local_mode_solver";
char compile_circuit_time_steppers[] = "compile_circuit_time_steppers";
char klayout_executable[] = "klayout_executable";
char calibre_executable[] = "calibre_executable";
char default_drc_lvs_engine[] = "default_drc_lvs_engine";
// Only the non-null address matters, to dict_slot and config_set_dict; the text is not read.
char kwargs_tag[] = "kwargs";

// One name gives both the attribute and the field, so the two cannot drift apart. The field must
// be a bool, because the accessors cast the closure to one.
#define FLAG(name, doc) \
    {#name, guarded<&config_get_flag>, guarded<&config_set_flag>, doc, &global_config.name}

// Python walks this table up to the entry with a null name, so that entry must stay last. The
// closure has to suit the accessors of its row: null, a tag, the address of a bool or a setting
// name.
PyGetSetDef getset[] = {
    {"grid", guarded<&config_get_grid>, guarded<&config_set_grid>,
     "float: Snapping grid for planar vertices, in user length units (never below 4e-5).", nullptr},
    {"tolerance", guarded<&config_get_tolerance>, guarded<&config_set_tolerance>,
     "float: Tolerance for the discretisation of curves, in user length units.", nullptr},
    {"default_mesh_refinement", guarded<&config_get_mesh_refinement>, guarded<&config_set_mesh_refinement>,
     "float: Default mesh refinement of solver grids.", nullptr},
    {"default_technology", guarded<&config_get_default_technology>, guarded<&config_set_default_technology>,
     "Technology: Technology used by default for new components.", nullptr},
    {"default_time_steppers", guarded<&config_get_dict>, guarded<&config_set_dict>,
     "dict: Time stepper per model class name ('*' for any model).", nullptr},
    {"default_kwargs", guarded<&config_get_dict>, guarded<&config_set_dict>,
     "dict: Default keyword arguments of parametric components, globally or under a component name.",
     kwargs_tag},
    {"svg_reference_depth", guarded<&config_get_depth>, guarded<&config_set_depth>,
     "int: Depth of references drawn in SVG output; deeper ones are drawn as boxes. Negative: no limit.",
     nullptr},
    FLAG(svg_reference_names, "bool: Draw reference names in SVG output."),
    FLAG(svg_reference_ports, "bool: Draw the ports of references in SVG output."),
    FLAG(svg_reference_port_names, "bool: Draw the port names of references in SVG output."),
    FLAG(svg_reference_labels, "bool: Draw the labels of references in SVG output."),
    FLAG(svg_ports, "bool: Draw ports in SVG output."),
    FLAG(svg_port_names, "bool: Draw port names in SVG output."),
    FLAG(svg_labels, "bool: Draw labels in SVG output."),
    FLAG(svg_virtual_connections, "bool: Draw virtual connections in SVG output."),
    {"svg_label_scaling", guarded<&config_get_label_scaling>, guarded<&config_set_label_scaling>,
     "float: Label scaling in SVG output; positive values follow each label's own scaling, negative "
     "values are absolute factors.",
     nullptr},
    {"use_local_mode_solver", guarded<&config_get_setting>, guarded<&config_set_bool_setting>,
     "bool: Use the solver's local mode solver (setting 'plugins.veltrix.use_local_mode_solver').",
     use_local_mode_solver},
    {"compile_circuit_time_steppers", guarded<&config_get_setting>, guarded<&config_set_bool_setting>,
     "bool: Compile circuit time steppers when the compiler package is available (setting "
     "'plugins.veltrix.compile_circuit_time_steppers').",
     compile_circuit_time_steppers},
    {"klayout_executable", guarded<&config_get_setting>, guarded<&config_set_text_setting>,
     "str | None: KLayout executable (setting 'plugins.veltrix.klayout_executable'); searched when unset.",
     klayout_executable},
    {"calibre_executable", guarded<&config_get_setting>, guarded<&config_set_text_setting>,
     "str | None: Calibre executable (setting 'plugins.veltrix.calibre_executable'); searched when unset.",
     calibre_executable},
    {"default_drc_lvs_engine", guarded<&config_get_setting>, guarded<&config_set_engine>,
     "str | None: Engine of DRC and LVS checks, 'klayout' or 'calibre' (setting "
     "'plugins.veltrix.default_drc_lvs_engine').",
     default_drc_lvs_engine},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

#undef FLAG

}  // namespace

// Returns a new reference that the caller must release, or null with the Python exception pending.
PyObject* get_setting(const char* name) {
    PyRef settings(PyImport_ImportModule("veltrix._config"));
    if (!settings) return nullptr;
    return PyObject_CallMethod(settings.borrow(), "get_setting", "s", name);
}

// Returns the default technology as a new reference. When none is set it calls the module's
// basic_technology, checks the result, warns and stores it, so later calls take the short way out.
PyObject* default_technology_object() {
    if (global_config.default_technology) return get_technology_object(global_config.default_technology);
    PyObject* module = module_state().module;
    if (!module) {
        PyErr_SetString(PyExc_RuntimeError, "Module not initialized.");
        return nullptr;
    }
    PyRef make_basic(PyObject_GetAttrString(module, "basic_technology"));
    if (!make_basic) return nullptr;
    PyRef technology(PyObject_CallNoArgs(make_basic.borrow()));
    if (!technology) return nullptr;
    if (!PyObject_TypeCheck(technology.borrow(), technology_type()) || !core_of<TechnologyObject>(technology.borrow())) {
        // A wrong type sets no exception by itself, whereas core_of may have set one, which is
        // then kept.
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "The default technology must be an instance of the Technology class.");
        return nullptr;
    }
    // The warning comes before the store: if the filters turn it into an exception, the default
    // stays unset and the next call tries again.
    if (PyErr_WarnEx(PyExc_RuntimeWarning,
                     "Setting default technology to a basic default. Set 'veltrix.config.default_technology' "
                     "to the desired technology.",
                     1) < 0)
        return nullptr;
    global_config.default_technology = as<TechnologyObject>(technology.borrow())->core;
    return technology.release();
}

// The entry under the component name wins over the global one: with {"A": {"w": 1}, "w": 2}, key
// "w" gives 1 for component "A" and 2 for others. The result is a new reference.
PyObject* default_kwarg(const char* key, const char* component_name, bool required) {
    const auto& slot = global_config.default_kwargs;
    PyObject* dict = slot ? get_base_object(*slot, false) : nullptr;
    if (!dict) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "Missing base object.");
        return nullptr;
    }
    if (component_name) {
        PyObject* group = PyDict_GetItemString(dict, component_name);
        // A component name may also be the key of an ordinary default, so a value that is not a
        // dict is passed over and the global lookup follows.
        if (group && PyDict_Check(group)) {
            PyObject* value = PyDict_GetItemString(group, key);
            // The dict lookup returns a borrowed reference, so the caller gets one of its own.
            if (value) return Py_NewRef(value);
        }
    }
    PyObject* value = PyDict_GetItemString(dict, key);
    if (value) return Py_NewRef(value);
    // Null without an exception means "not set" for an optional key. A missing dict sets an
    // exception even then, so callers must check for a pending one to tell the cases apart.
    if (!required) return nullptr;
    if (component_name)
        PyErr_Format(PyExc_RuntimeError,
                     "Please set 'config.default_kwargs[\"%s\"][\"%s\"]' or 'config.default_kwargs[\"%s\"]' "
                     "before trying to use it.",
                     component_name, key, key);
    else
        PyErr_Format(PyExc_RuntimeError, "Please set 'config.default_kwargs[\"%s\"]' before trying to use it.", key);
    return nullptr;
}

// Takes a stored integer through the same trip as a setting read and written back: to user length,
// scaled to units, a half added, truncated. False means the result does not fit; the converted
// value itself is not compared with `units`.
bool length_setting_in_range(int64_t units) {
    int64_t stored = 0;
    const double scaled = to_user_length(double(units)) * tessel::units_per_user_length;
    return tessel::add_half_and_truncate_to_int64(scaled, stored) == tessel::Rounding::ok;
}

// The type is built once, on the first call, and later calls return the same address, as Python
// type identity requires. str() and repr() share config_repr.
PyTypeObject* config_type() {
    static PyTypeObject type = make_type({
        .name = "veltrix.Config",
        .doc = "Global configuration of the module.\n\n"
               "The configuration is reached through 'veltrix.config'; this class is not to be instantiated.",
        .basic_size = sizeof(PyObject),
        .init = guarded<&config_init>,
        .dealloc = guarded<&config_dealloc>,
        .repr = guarded<&config_repr>,
        .str = guarded<&config_repr>,
        .getset = getset,
    });
    return &type;
}

}  // namespace veltrix
