// Module start-up of `veltrix.extension`: NumPy, prototypes and codecs, types, `config`, registries
// and the solver table, in that order; any failure fails the import.
#include <Python.h>

#include "core/global_config.hpp"
#include "python/frame/method_table.hpp"
#include "python/layout/basic_technology_function.hpp"
#include "python/circuit/time_domain/circuit_kernel_object.hpp"
#include "python/circuit/network/circuit_utility_functions.hpp"
#include "python/structures/circle_type.hpp"
#include "python/layout/component_type.hpp"
#include "python/frame/config_type.hpp"
#include "python/circuit/connection/connect_s_matrices.hpp"
#include "python/electrical/electrical_functions.hpp"
#include "python/structures/constructive_solid_type.hpp"
#include "python/frame/errors.hpp"
#include "python/structures/expression_type.hpp"
#include "python/structures/extruded_type.hpp"
#include "python/layout/extrusion_spec_type.hpp"
#include "python/store/from_bytes_function.hpp"
#include "python/store/py_object_codecs.hpp"
#include "python/circuit/connection/mna_functions.hpp"
#include "python/circuit/netlist/netlist_cache_functions.hpp"
#include "python/structures/interpolator_type.hpp"
#include "python/geometry/geometry_functions.hpp"
#include "python/frame/iterator_type.hpp"
#include "python/geometry/kernel_threads_function.hpp"
#include "python/matching/match_functions.hpp"
#include "python/routing/route_functions.hpp"
#include "python/structures/label_type.hpp"
#include "python/layout/layer_spec_type.hpp"
#include "python/layout/mask_spec_type.hpp"
#include "python/circuit/network/network_conversion_functions.hpp"
#include "python/frame/module_state.hpp"
#include "python/structures/path_type.hpp"
#include "python/circuit/network/pole_residue_fit_function.hpp"
#include "python/circuit/network/pole_residue_matrix_type.hpp"
#include "python/circuit/time_domain/native_step_entries.hpp"
#include "python/circuit/time_domain/native_step_interface.hpp"
#include "python/circuit/time_domain/step_guard_call.hpp"
#include "python/circuit/time_domain/time_domain_model_type.hpp"
#include "python/circuit/time_domain/time_series_type.hpp"
#include "python/matching/path_length_matching_type.hpp"
#include "python/routing/route_measure_functions.hpp"
#include "python/circuit/time_domain/py_time_stepper.hpp"
#include "python/circuit/time_domain/time_stepper_object.hpp"
#include "python/structures/polygon_type.hpp"
#include "python/structures/polyhedron_type.hpp"
#include "python/layout/port3d_binding.hpp"
#include "python/layout/port_spec_type.hpp"
#include "python/layout/port_type.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/frame/properties_type.hpp"
#include "python/frame/py_native.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/read_only_entries.hpp"
#include "python/circuit/connection/random_variable_type.hpp"
#include "python/structures/rectangle_type.hpp"
#include "python/circuit/network/s_matrix_type.hpp"
#include "python/circuit/connection/s_matrix_sweep.hpp"
#include "python/layout/reference_type.hpp"
#include "python/solver/solver_table.hpp"
#include "python/layout/hierarchy_functions.hpp"
#include "python/io/layout_functions.hpp"
#include "python/circuit/network/lumped_model_runner.hpp"
#include "python/circuit/network/model_types.hpp"
#include "python/store/store_functions.hpp"
#include "python/layout/technology_type.hpp"
#include "python/circuit/network/terminal_matrix_types.hpp"
#include "python/circuit/verilog_a/verilog_a_builder_type.hpp"
#include "python/layout/terminal_type.hpp"
#include "python/io/touchstone_functions.hpp"
#include "python/store/vxf_functions.hpp"
#include "python/store/vxf_stream_type.hpp"
#include "python/verification/verification_functions.hpp"
#include "python/viewport/viewport_scene_type.hpp"

namespace veltrix {

namespace {

// The public types in the order in which they are readied and added. Kinds whose bindings are not
// part of this build have no type yet and are skipped.
struct TypeEntry {
    // Name under which the type becomes an attribute of the module. It is given to
    // `PyModule_AddObjectRef` as it stands and is not derived from the type's own `tp_name`, so
    // changing it here changes what Python code must import.
    const char* attribute;
    // Function that yields the type object. The table holds the function and not the type, so the
    // table can be a compile-time constant while the type object is asked for only when
    // `add_types` runs. A null entry means that there is no type for the row.
    PyTypeObject* (*type)();
};

// `add_types` walks this table from top to bottom and stops at the first failure, so the row order
// is the order of start-up. A type listed here needs no other registration in this function chain:
// its row alone gets it readied and published. Names with a leading underscore are added like the
// others; the underscore only marks them as internal by Python convention and keeps them out of a
// star import.
constexpr TypeEntry public_types[] = {
    {"Circle", &circle_type},
    {"Component", &component_type},
    {"ConstructiveSolid", &constructive_solid_type},
    {"Extruded", &extruded_type},
    {"ExtrusionSpec", &extrusion_spec_type},
    {"FiberPort", &fiber_port_type},
    {"GaussianPort", &gaussian_port_type},
    {"_Iterator", &iterator_type},
    {"Label", &label_type},
    {"LayerSpec", &layer_spec_type},
    {"MaskSpec", &mask_spec_type},
    {"Model", &model_type},
    {"Path", &path_type},
    {"PathLengthMatching", &path_length_matching_type},
    {"VxfStream", &vxf_stream_type},
    {"Expression", &expression_type},
    {"PoleResidueMatrix", &pole_residue_matrix_type},
    {"Polygon", &polygon_type},
    {"Polyhedron", &polyhedron_type},
    {"Port", &port_type},
    {"PortSpec", &port_spec_type},
    {"Properties", &properties_type},
    {"RandomVariable", &random_variable_type},
    {"Rectangle", &rectangle_type},
    {"Reference", &reference_type},
    {"SMatrix", &s_matrix_type},
    {"Technology", &technology_type},
    {"Terminal", &terminal_type},
    {"_CircuitKernel", &circuit_kernel_type},
    {"TimeDomainModel", &time_domain_model_type},
    {"TimeSeries", &time_series_type},
    {"TimeStepper", &time_stepper_type},
    {"Interpolator", &interpolator_type},
    {"ZMatrix", &z_matrix_type},
    {"YMatrix", &y_matrix_type},
    {"MNAMatrix", &mna_matrix_type},
    {"LumpedModel", &lumped_model_type},
    {"_ViewportScene", &viewport_scene_type},
    {"_VerilogABuilder", &verilog_a_builder_type},
};
// Pins the number of rows, so that a type cannot be dropped or added unnoticed. With a fortieth
// row the size is 40, the comparison with 39 fails and the build stops until the number is changed
// along with the table.
static_assert(std::size(public_types) == 39);

// Has the plain `void()` signature that `Py_AtExit` takes. The interpreter runs such callbacks
// after its own finalization is done, when the Python API may no longer be called, so this one
// does nothing but store an atomic flag. Once it is set, `release_python_reference` returns
// without touching its object.
void at_exit() { mark_interpreter_finalizing(); }

// Readies each type and publishes it in the module. On failure it returns false with the Python
// error left pending; types added before the failing row are not taken out again, since the caller
// gives up the whole module then.
bool add_types(PyObject* module) {
    for (const TypeEntry& entry : public_types) {
        // Must come before the call below, which would otherwise go through a null function
        // pointer. A skipped row still counts in the size assertion above.
        if (!entry.type) continue;
        PyTypeObject* type = entry.type();
        // `PyType_Ready` fills in inherited slots and builds the type's dict, so it has to succeed
        // before the type is exposed to Python code. It returns at once for a type that is ready
        // already, which makes it harmless if another type that derives from this one caused it to
        // be readied earlier.
        if (PyType_Ready(type) < 0) return false;
        // `PyModule_AddObjectRef` takes a reference of its own and does not steal the caller's, on
        // success or on failure. The pointer from `entry.type()` is therefore passed without a
        // preceding increment and needs no release on the error path.
        if (PyModule_AddObjectRef(module, entry.attribute, reinterpret_cast<PyObject*>(type)) < 0) return false;
    }
    return true;
}

// Creates the one `config` object and shares it between the module attribute and `module_state()`.
// The type itself is not added to the module here, only the instance, which is why it is readied
// in this function and has no row in `public_types`.
bool add_config(PyObject* module) {
    PyTypeObject* type = config_type();
    if (PyType_Ready(type) < 0) return false;
    // The instance comes straight from the allocator, so neither `tp_new` nor `tp_init` of the
    // type runs for it. Whatever setup those slots might gain later would not reach this object.
    // The type must be ready by now, because `tp_alloc` is usually an inherited slot that
    // `PyType_Ready` fills in.
    PyRef config(type->tp_alloc(type, 0));
    if (!config) return false;
    if (PyModule_AddObjectRef(module, "config", config.borrow()) < 0) return false;
    // The module has its own reference from the line above, and `release` hands the one from the
    // allocation to the process-wide state. The object thus outlives a deletion or rebinding of
    // `veltrix.extension.config`, and core code keeps seeing the same instance.
    module_state().config = config.release();
    return true;
}

// Puts two separate empty dicts into the global configuration, each wrapped by `make_native`. They
// are not module attributes, unlike the registries. If the second allocation fails, the first
// default stays set while the function returns false and the import fails.
bool create_default_dicts() {
    PyRef time_steppers(PyDict_New());
    if (!time_steppers) return false;
    // Passed as `borrow`: the reference from `PyDict_New` stays with the local `PyRef`, which
    // gives it up at the end of the function. With `take` here the same reference would have two
    // owners and be released twice.
    tessel::global_config.default_time_steppers = make_native(time_steppers.borrow(), PyNative::Ownership::borrow);
    PyRef kwargs(PyDict_New());
    if (!kwargs) return false;
    tessel::global_config.default_kwargs = make_native(kwargs.borrow(), PyNative::Ownership::borrow);
    return true;
}

// A registry dict, empty or holding one entry.
bool add_registry(PyObject* module, const char* name, PyObject*& slot, const char* key = nullptr,
                  PyObject* value = nullptr) {
    // Until the end of the function the new dict belongs to this `PyRef`, so each early return
    // drops it. The slot is written last and keeps its former value when a step fails.
    PyRef registry(PyDict_New());
    if (!registry) return false;
    // Without a key the dict stays empty and `value` is never looked at. With a key, `value` must
    // not be null; the dict takes its own reference to it, so the caller keeps and releases its
    // own.
    if (key && PyDict_SetItemString(registry.borrow(), key, value) < 0) return false;
    if (PyModule_AddObjectRef(module, name, registry.borrow()) < 0) return false;
    // Module and slot now refer to the same dict, so an entry added through the Python attribute
    // is seen by code that reads the slot, and the other way round. Rebinding the attribute in
    // Python does not change the slot. `Py_XSETREF` stores the new pointer before it releases the
    // old one, and accepts a slot that is still null.
    Py_XSETREF(slot, registry.release());
    return true;
}

// The function table of the module. It must stay in static storage, because the function objects
// made from it keep pointing at their rows, and it must end with the all-null row, at which the
// interpreter stops reading. In the texts written here, the part before `--` is the signature:
// CPython cuts it off `__doc__` and serves it as `__text_signature__`, but only if it starts with
// the row's own name. Rename `heal` in the row alone and its help shows the raw signature line. A
// null text gives a `__doc__` of `None`.
PyMethodDef module_functions[] = {
    method_row<&load_vxf_function>("load_vxf", load_vxf_doc),
    method_row<&load_full_vxf_function>("load_full_vxf", load_full_vxf_doc),
    method_row<&write_vxf_function>("write_vxf", write_vxf_doc),
    method_row<&content_repr_function>("_content_repr", content_repr_doc),
    method_row<&export_function>("_export", export_doc),
    method_row<&import_function>("_import", import_doc),
    method_row<&from_bytes_function>("_from_bytes", from_bytes_doc),
    method_row<&set_netlist_cache_capacity_function>("_set_netlist_cache_capacity", nullptr),
    method_row<&netlist_cache_sizes_function>("_netlist_cache_sizes", nullptr),
    method_row<&clear_netlist_caches_function>("_clear_netlist_caches", nullptr),
    // Unguarded, so that reading them is no change (they cannot throw).
    unguarded_method_row<&mutation_epoch_function>("_mutation_epoch", nullptr),
    unguarded_method_row<&read_only_entries_function>("_read_only_entries", nullptr),
    method_row<&assemble_mna_function>("_assemble_mna", assemble_mna_doc),
    method_row<&assemble_component_mna_function>("_assemble_component_mna", assemble_component_mna_doc),
    method_row<&native_step_call_function>("_native_step_call", native_step_call_doc),
    method_row<&native_entry_function>("_native_entry", native_entry_doc),
    method_row<&guard_call_function>("_guard_call", guard_call_doc),
    method_row<&list_guard_function>("_list_guard", list_guard_doc),
    method_row<&register_model_class_function>("register_model_class", register_model_class_doc),
    method_row<&register_time_stepper_class_function>("register_time_stepper_class", register_time_stepper_class_doc),
    method_row<&mna_to_s_function>("_mna_to_s", mna_to_s_doc),
    method_row<&connect_s_matrices_function>("_connect_s_matrices", connect_s_matrices_doc),
    method_row<&dependencies_function>("_dependencies", dependencies_doc),
    method_row<&write_layout_function>("write_layout", write_layout_doc),
    method_row<&load_layout_function>("load_layout", load_layout_doc),
    method_row<&solvane_structures_from_layout_function>("solvane_structures_from_layout",
        solvane_structures_from_layout_doc),
    method_row<&find_top_level_function>("find_top_level", find_top_level_doc),
    method_row<&set_unique_names_function>("set_unique_names", set_unique_names_doc),
    method_row<&basic_technology_function>("basic_technology", basic_technology_doc),
    method_row<&store_type_function>("_store_type", store_type_doc),
    method_row<&boolean_function>("boolean",
        "boolean(operand1, operand2, operation)\n--\n\nBoolean operation between two sets of structures: '+' "
        "(union), '*' (intersection), '-' (difference) or '^' (symmetric difference).\n\nReturns:\n   list[Polygon]"),
    method_row<&offset_function>("offset",
        "offset(operand, distance, round_joins=False, trim_x_min=False, trim_x_max=False, trim_y_min=False, "
        "trim_y_max=False)\n--\n\nDilate (positive distance) or erode (negative distance) structures; the trim "
        "flags keep the original extent on their sides.\n\nReturns:\n   list[Polygon]"),
    method_row<&heal_function>("heal",
        "heal(operand, feature_size)\n--\n\nRemove features smaller than the given size (opening and closing)."
        "\n\nReturns:\n   list[Polygon]"),
    method_row<&envelope_function>("envelope",
        "envelope(operand, offset=0, trim_x_min=False, trim_x_max=False, trim_y_min=False, trim_y_max=False, "
        "round_joins=False, use_box=False)\n--\n\nConvex hull (or bounding box) of structures, grown by an offset."
        "\n\nReturns:\n   Polygon | Rectangle"),
    method_row<&snap_to_grid_function>("snap_to_grid",
        "snap_to_grid(value, grid=None, multiple=1)\n--\n\nSnap values or points to the nearest grid multiple."),
    method_row<&grid_floor_function>("grid_floor",
        "grid_floor(value, grid=None, multiple=1)\n--\n\nRound values or points down to the grid."),
    method_row<&grid_ceil_function>("grid_ceil",
        "grid_ceil(value, grid=None, multiple=1)\n--\n\nRound values or points up to the grid."),
    method_row<&triangulate_function>("_triangulate",
        "_triangulate(vertices, ring_ends)\n--\n\nTriangulate a polygon given as concatenated rings."),
    method_row<&text_function>("text",
        "text(text_string, size, origin=(0, 0), rotation=0, x_reflection=False, typeface=0)\n--\n\nPolygons of a "
        "text drawn with a built-in typeface (0: counters cut open, 1: counters as holes); tabs, line breaks and "
        "carriage returns move the pen.\n\nReturns:\n   list[Polygon]"),
    method_row<&pack_rectangles_function>("_pack_rectangles",
        "_pack_rectangles(sizes, method, max_size, aspect_ratio, growth_factor, keep_order, allow_rotation)\n--\n\n"
        "Pack rectangles into one growing bin.\n\nReturns:\n   list[tuple[int, ndarray, bool]]"),
    method_row<&route_auto_function>("_route_auto", route_auto_doc),
    method_row<&route_function>("_route", route_doc),
    method_row<&route_length_function>("_route_length", route_length_doc),
    method_row<&route_collisions_function>("_route_collisions", route_collisions_doc),
    method_row<&manhatan_path_function>("_manhatan_path", manhatan_path_doc),
    method_row<&match_insert_function>("_match_insert", match_insert_doc),
    method_row<&match_resolve_targets_function>("_match_resolve_targets", match_resolve_targets_doc),
    method_row<&match_corners_function>("_match_corners", match_corners_doc),
    method_row<&match_ride_bus_function>("_match_ride_bus", match_ride_bus_doc),
    method_row<&match_census_plan_function>("_match_census_plan", match_census_plan_doc),
    method_row<&match_geometry_function>("_match_geometry", match_geometry_doc),
    method_row<&electrical_mesh_function>("_electrical_mesh", electrical_mesh_doc),
    method_row<&electrical_route_function>("_electrical_route", electrical_route_doc),
    method_row<&drc_check_function>("drc_check", drc_check_doc),
    method_row<&lvs_check_function>("lvs_check", lvs_check_doc),
    method_row<&load_drc_results_function>("load_drc_results", load_drc_results_doc),
    method_row<&load_lvs_results_function>("load_lvs_results", load_lvs_results_doc),
    method_row<&find_klayout_function>("_find_klayout", find_klayout_doc),
    method_row<&find_calibre_function>("_find_calibre", find_calibre_doc),
    method_row<&klayout_version_function>("_klayout_version", klayout_version_doc),
    method_row<&kernel_threads_function>("_kernel_threads",
        "_kernel_threads(threads=None)\n--\n\nThe number of threads the geometry kernels use; an integer sets it first "
        "(0 restores the default, 1 keeps kernels on the calling thread).\n\nReturns:\n   int"),
    method_row<&y_to_z_matrix_function>("y_to_z_matrix", y_to_z_matrix_doc),
    method_row<&z_to_y_matrix_function>("z_to_y_matrix", z_to_y_matrix_doc),
    method_row<&s_to_y_matrix_function>("s_to_y_matrix", s_to_y_matrix_doc),
    method_row<&y_to_s_matrix_function>("y_to_s_matrix", y_to_s_matrix_doc),
    method_row<&s_to_z_matrix_function>("s_to_z_matrix", s_to_z_matrix_doc),
    method_row<&z_to_s_matrix_function>("z_to_s_matrix", z_to_s_matrix_doc),
    method_row<&pole_residue_fit_function>("pole_residue_fit", pole_residue_fit_doc),
    method_row<&s_matrix_function>("s_matrix", s_matrix_doc),
    method_row<&frequency_classification_function>("frequency_classification", frequency_classification_doc),
    method_row<&s_bend_length_function>("s_bend_length", s_bend_length_doc),
    method_row<&prbs7_function>("_prbs7", prbs_doc),
    method_row<&prbs15_function>("_prbs15", prbs_doc),
    method_row<&prbs31_function>("_prbs31", prbs_doc),
    method_row<&auto_scale_from_refinement_function>("_auto_scale_from_refinement", auto_scale_from_refinement_doc),
    method_row<&layer_steps_from_refinement_function>("_layer_steps_from_refinement", layer_steps_from_refinement_doc),
    method_row<&make_layer_refinement_spec_function>("_make_layer_refinement_spec", make_layer_refinement_spec_doc),
    method_row<&cross_function>("cross",
        "cross(arm_length, arm_width)\n--\n\nCross-shaped alignment mark centred on the origin; each arm reaches "
        "arm_length from the centre.\n\nReturns:\n   Polygon or None"),
    method_row<&ruler_function>("ruler",
        "ruler(unit, minor_marker_length, marker_width, num_markers=11, medium_marker_steps=5, "
        "medium_marker_length=0, major_marker_steps=10, major_marker_length=0, triangular_marker=False)\n--\n\n"
        "Markers of a ruler along the x axis, one every unit; marker lengths of 0 default to 1.5 (medium) and 2 "
        "(major) times the minor length.\n\nReturns:\n   list[Rectangle | Polygon]"),
    method_row<&vernier_scale_function>("vernier_scale",
        "vernier_scale(unit, marker_length, marker_width, divider=10, gap=0, triangular_marker=False)\n--\n\n"
        "Main and secondary scales of a Vernier pair; the secondary pitch is unit * (divider - 1) / divider."
        "\n\nReturns:\n   tuple[list[Rectangle | Polygon], list[Rectangle | Polygon]]"),
    method_row<&grating_function>("grating",
        "grating(period, num_periods, width, fill_factor=0.5, taper_length=0, taper_width=0)\n--\n\n"
        "Linear grating along +x with an optional input taper. The fill factor is a number, an expression text in "
        "'u' or an Expression, with u running from 0 to 1 along the grating.\n\nReturns:\n   list[Polygon | "
        "Rectangle]"),
    method_row<&linear_taper_function>("linear_taper",
        "linear_taper(length, widths)\n--\n\nTaper from x = 0 to x = length between two widths (a single number "
        "gives equal widths).\n\nReturns:\n   Polygon or None"),
    method_row<&mmi_function>("mmi",
        "mmi(length, width, num_ports, port_length, port_width, tapered_width=None, port_separation=None)\n--\n\n"
        "Multimode interference section with its port sections; the port arguments take one value for both sides "
        "or a pair (left, right).\n\nReturns:\n   list[Rectangle | Polygon]"),
    method_row<&apodized_grating_function>("apodized_grating",
        "apodized_grating(teeth_gaps, teeth_widths, width, taper_length, taper_width)\n--\n\n"
        "Linear grating from explicit gaps and tooth widths (the shorter list repeats its last value).\n\n"
        "Returns:\n   list[Polygon | Rectangle]"),
    method_row<&focused_grating_function>("focused_grating",
        "focused_grating(wavelength, period, n_sin, focal_length, length, width=None, angle=None, input_width=None, "
        "fill_factor=0.5)\n--\n\nFocusing grating of confocal elliptical teeth around a focus at the origin; "
        "exactly one of width and angle must be given.\n\nReturns:\n   list[Polygon | Circle]"),
    method_row<&apodized_focused_grating_function>("apodized_focused_grating",
        "apodized_focused_grating(teeth_gaps, teeth_widths, n_eff, n_sin, focal_length, width=None, angle=None, "
        "input_width=None)\n--\n\nFocusing grating from explicit gaps, tooth widths and effective indices; exactly "
        "one of width and angle must be given.\n\nReturns:\n   list[Polygon | Circle]"),
    method_row<&load_snp_function>("load_snp", load_snp_doc),
    {nullptr, nullptr, 0, nullptr},
};

// The size of -1 declares that the module keeps its state in globals, here `module_state()` and
// `tessel::global_config`, and so cannot be set up separately for each sub-interpreter. A size of
// 0 or more would promise otherwise.
PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "veltrix.extension",
    "Design, simulation and verification of optical components.",
    -1,
    module_functions,
};

// Runs the start-up steps in a fixed order and returns a new reference to the module, or null as
// soon as one fails. The local `PyRef` drops the half-filled module on such a return, but
// process-wide state written by earlier steps, such as the prototypes or `config`, is not rolled
// back.
PyObject* initialize() {
    // Registered before the steps that store Python references in global objects, so the flag is
    // sure to be set at shutdown even when a later step fails the import. `Py_AtExit` has a
    // limited number of places and returns -1 when they are used up.
    if (Py_AtExit(at_exit) < 0) return nullptr;
    if (!import_numpy()) return nullptr;
    // This call and the next return nothing, so there is no result to test. They need no module
    // object and run before any type of the table is readied.
    create_prototypes();
    install_object_codecs();
    // The returned pointer is only tested, not stored. The call imports `datetime` and looks up
    // its C API capsule, so that a failure shows up at import with its error pending.
    if (!PyCapsule_Import("datetime.datetime_CAPI", 0)) return nullptr;

    // `PyModule_Create` also turns the rows of `module_functions` into attributes, so from here on
    // the functions can be looked up on the module; the technology registry below relies on it.
    PyRef module(PyModule_Create(&definition));
    if (!module) return nullptr;
    // A borrowed pointer for the calls below. It is valid as long as `module` owns the object,
    // that is until the `release` at the end.
    PyObject* m = module.borrow();
    if (PyModule_AddStringConstant(m, "__version__", VELTRIX_VERSION) < 0) return nullptr;
    if (!add_types(m)) return nullptr;
    // Readied on its own because it has no row in `public_types`, so the table's loop neither
    // readies nor publishes it.
    if (!ready_lumped_model_runner_type()) return nullptr;
    if (!add_config(m)) return nullptr;
    if (!create_default_dicts()) return nullptr;
    // `Py_False` is a shared singleton. It can be passed as it is, since the module takes its own
    // reference to it.
    if (PyModule_AddObjectRef(m, "_local_solvane_solver", Py_False) < 0) return nullptr;
    // The float is a new reference held by `z_max`, and the module adds a second one. The null
    // test comes first in the condition, so a failed allocation returns before the module call is
    // made.
    PyRef z_max(PyFloat_FromDouble(1e7));
    if (!z_max || PyModule_AddObjectRef(m, "Z_MAX", z_max.borrow()) < 0) return nullptr;
    PyRef z_inf(PyFloat_FromDouble(2e7));
    if (!z_inf || PyModule_AddObjectRef(m, "Z_INF", z_inf.borrow()) < 0) return nullptr;

    // The registries are created empty except the technology one. Each call fills both a module
    // attribute and the matching slot of this state, so name and slot must be kept in step when a
    // registry is added.
    ModuleState& state = module_state();
    if (!add_registry(m, "_model_registry", state.model_registry)) return nullptr;
    if (!add_registry(m, "_time_stepper_registry", state.time_stepper_registry)) return nullptr;
    if (!add_registry(m, "_component_registry", state.component_registry)) return nullptr;
    // Stored before it is tested, so after a failure the slot holds null and the import ends. The
    // state owns the class; it is not added to the module here.
    state.native_step_entry_type = make_native_step_entry_type();
    if (!state.native_step_entry_type) return nullptr;
    // Fetches the Python function object that the table row of that name produced, bound to this
    // module. If the row were renamed or removed, this lookup would raise `AttributeError` and the
    // import would fail.
    PyRef basic_technology(PyObject_GetAttrString(m, "basic_technology"));
    // The registry starts with one entry, which maps the text `veltrix.basic_technology` to the
    // function itself, not to a technology made by calling it. `||` guarantees that a failed
    // lookup never reaches `borrow`.
    if (!basic_technology || !add_registry(m, "_technology_registry", state.technology_registry,
                                           "veltrix.basic_technology", basic_technology.borrow()))
        return nullptr;
    if (!keep_re_objects()) return nullptr;
    if (!import_solvane_modules(solvane_modules())) return nullptr;

    // The state gets a reference of its own, and the one held by `module` goes to the interpreter
    // in the return. Being the last step, it leaves `state.module` untouched by an import that
    // fails earlier.
    Py_XSETREF(state.module, module.new_reference());
    return module.release();
}

}  // namespace

}  // namespace veltrix

// The interpreter finds this symbol by name: `PyInit_` followed by the last part of the module
// name, `extension`. Renaming the module means changing this function and the name in `definition`
// together. `initialize` runs inside `guarded<>`, as the functions in the method table do.
PyMODINIT_FUNC PyInit_extension() { return veltrix::guarded<&veltrix::initialize>(); }
