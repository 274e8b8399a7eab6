// The table of stored kinds: one row per store type that this build stores, in the order in which
// writers test Python types. Kinds join when their bindings land.
#include "python/store/stored_kinds.hpp"

#include <nlohmann/json.hpp>

#include "layout/circle.hpp"
#include "core/error_handler.hpp"
#include "core/expression.hpp"
#include "core/interpolator.hpp"
#include "layout/label.hpp"
#include "layout/extrusion_spec.hpp"
#include "layout/layer_spec.hpp"
#include "layout/mask_spec.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_spec.hpp"
#include "layout/technology.hpp"
#include "layout/terminal.hpp"
#include "core/medium.hpp"
#include "core/native.hpp"
#include "core/properties.hpp"
#include "core/random_variable.hpp"
#include "layout/rectangle.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"
#include "python/structures/circle_type.hpp"
#include "python/layout/component_type.hpp"
#include "python/structures/constructive_solid_type.hpp"
#include "python/structures/expression_type.hpp"
#include "python/structures/extruded_type.hpp"
#include "python/layout/extrusion_spec_type.hpp"
#include "python/structures/interpolator_type.hpp"
#include "python/structures/label_type.hpp"
#include "python/layout/layer_spec_type.hpp"
#include "python/layout/mask_spec_type.hpp"
#include "python/circuit/network/model_types.hpp"
#include "python/frame/module_state.hpp"
#include "python/store/native_codec.hpp"
#include "python/structures/path_type.hpp"
#include "python/circuit/network/pole_residue_matrix_type.hpp"
#include "python/structures/polygon_type.hpp"
#include "python/structures/polyhedron_type.hpp"
#include "python/layout/port3d_binding.hpp"
#include "python/layout/port_spec_type.hpp"
#include "python/layout/port_type.hpp"
#include "python/frame/properties_type.hpp"
#include "python/frame/py_native.hpp"
#include "python/circuit/connection/random_variable_type.hpp"
#include "python/structures/rectangle_type.hpp"
#include "python/layout/reference_type.hpp"
#include "python/circuit/network/s_matrix_type.hpp"
#include "python/solver/solvane_model.hpp"
#include "python/layout/technology_type.hpp"
#include "python/circuit/network/terminal_matrix_types.hpp"
#include "python/circuit/time_domain/time_domain_model_type.hpp"
#include "python/circuit/time_domain/time_series_type.hpp"
#include "python/matching/path_length_matching_type.hpp"
#include "python/circuit/time_domain/py_time_stepper.hpp"
#include "python/circuit/time_domain/time_stepper_object.hpp"
#include "python/layout/terminal_type.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

namespace {

using Json = nlohmann::json;
using tessel::ErrorHandler;
using tessel::StoreType;
using tessel::Store;
using tessel::VxfStream;

// The name as an owned string, so that the readers can take a null-terminated pointer from it for
// their messages.
template <StoreType Kind>
std::string kind_name() {
    return std::string(tessel::store_type_name(Kind));
}

// --- Python objects to core objects -------------------------------------------------------------

template <typename Object, typename Core>
CoreObject wrapped_core(PyObject* object) {
    // Shares the wrapper's own core instead of copying it, so writing the same Python object twice
    // hands the writers the same core. The cast to Object relies on the row having been chosen by
    // the object's type.
    std::shared_ptr<Core> core = as<Object>(object)->core;
    // The core is null when an object was created without its initializer having run, as a Python
    // subclass that forgets to call super().__init__() can do.
    if (!core) PyErr_SetString(PyExc_RuntimeError, "Object is not initialized.");
    return core;
}

// A stepper whose base initializer never ran has no core to store.
CoreObject stepper_core(PyObject* object) {
    // Takes the core through time_stepper_from_object because a stepper has no `core` member of
    // the kind wrapped_core reads. The error text is the same, so callers see no difference.
    std::shared_ptr<tessel::TimeStepper> core = time_stepper_from_object(object);
    if (!core) PyErr_SetString(PyExc_RuntimeError, "Object is not initialized.");
    return core;
}

// Makes a new holder at each call. It borrows the Python object, so the object has to stay alive
// for as long as the holder is in use.
CoreObject new_native(PyObject* object) { return make_native(object, PyNative::Ownership::borrow); }

// Like new_native, this makes a holder for the object instead of finding an existing core, so two
// calls for one object give two different core objects.
CoreObject new_medium(PyObject* object) { return make_solvane_base_model(object); }

// --- writers ------------------------------------------------------------------------------------

template <typename Core>
uint64_t vxf_writer(VxfStream& stream, const CoreObject& object, bool explicit_write, ErrorHandler& errors) {
    // The cast is not checked at run time: a core object of another kind would be undefined
    // behaviour. It holds because callers take the function from the row that matches the object.
    return stream.write_object<Core>(std::static_pointer_cast<Core>(object), explicit_write, errors);
}

// Adds the object as an entry of the store and gives back its id, whereas json_writer returns the
// JSON itself for the caller to place.
template <typename Core>
std::string store_writer(Store& store, const CoreObject& object, bool top_level, ErrorHandler& errors) {
    return store.write_object<Core>(std::static_pointer_cast<Core>(object), top_level, errors);
}

// Makes no entry for the object itself. The store is passed because the record may refer to other
// objects that are stored there.
template <typename Core>
Json json_writer(Store& store, const CoreObject& object, ErrorHandler& errors) {
    return tessel::Record<Core>::to_json(store, std::static_pointer_cast<Core>(object), errors);
}

// --- readers ------------------------------------------------------------------------------------

template <typename Core, StoreType Kind>
CoreObject vxf_reader(VxfStream& stream, uint64_t location, ErrorHandler& errors) {
    // `true` marks the object as required. The temporary name lives until the end of this
    // statement, so the pointer is good during the call but must not be kept.
    return stream.read_object<Core>(location, true, kind_name<Kind>().c_str(), errors);
}

// A record of Properties without entries reads as no object; it was written for a Properties all
// the same, which comes back empty.
CoreObject properties_reader(VxfStream& stream, uint64_t location, ErrorHandler& errors) {
    // A null result can mean a failure or an empty record, and only the presence of an error tells
    // them apart. The separate collector keeps an error that `errors` already held from being
    // taken for one of this record.
    ErrorHandler record_errors;
    auto properties = stream.read_object<tessel::Properties>(location, true, "Properties", record_errors);
    if (record_errors.has_error()) errors.error(record_errors.message);
    for (const auto& text : record_errors.warnings) errors.warning(text);
    // With an error, the null is returned as it is and the reason has been copied above. Without
    // one, the record had no entries, and a new empty Properties takes its place.
    if (!properties && !record_errors.has_error()) properties = std::make_shared<tessel::Properties>();
    return properties;
}

// The JSON counterpart of vxf_reader: the object is found by its store id instead of by a
// location, with the same required flag and kind name.
template <typename Core, StoreType Kind>
CoreObject store_reader(Store& store, const std::string& id, ErrorHandler& errors) {
    return store.read_object<Core>(id, true, kind_name<Kind>().c_str(), errors);
}

// Reads the value given and not an entry of the store; the store is there for the objects that the
// value refers to by id. Exceptions are not caught here, so a caller needs a handler of its own.
template <typename Core>
CoreObject json_reader(const Json& value, Store& store, ErrorHandler& errors) {
    return tessel::Record<Core>::from_json(value, store, errors);
}

// --- core objects to Python objects ---------------------------------------------------------------

template <typename Core, PyObject* (*wrap)(const std::shared_ptr<Core>&)>
PyObject* wrapper_object(const CoreObject& object) {
    // The cast is checked here, unlike in the writers, because a loaded object may be of another
    // implementation. A mismatch gives null without a Python error, so a caller cannot count on an
    // exception being set.
    auto core = std::dynamic_pointer_cast<Core>(object);
    return core ? wrap(core) : nullptr;
}

// A stored native value stands for the value it holds.
PyObject* held_value(const CoreObject& object) {
    // The object a caller gets is the value inside the holder, so a stored dict comes back as a
    // dict and not as a wrapper around one. A holder of another class gives null with no error
    // set.
    auto* holder = dynamic_cast<const PyNative*>(object.get());
    return holder ? get_base_object(*holder, true) : nullptr;
}

// The counterpart of new_medium: gets the Python object back from the holder, or null without a
// Python error when the medium is not a SolvaneBaseModel.
PyObject* solver_object(const CoreObject& object) {
    auto* medium = dynamic_cast<const SolvaneBaseModel*>(object.get());
    return medium ? base_model_object(*medium, true) : nullptr;
}

// --- rows ---------------------------------------------------------------------------------------

template <typename Object, typename Core, StoreType Kind, PyObject* (*wrap)(const std::shared_ptr<Core>&)>
constexpr StoredKind wrapper_row(PyTypeObject* (*type)()) {
    // Everything that varies comes in as a template argument, so each entry is a plain function
    // pointer and the whole table is a compile-time constant. The Python type is given as a
    // function because its address is not known until run time.
    return {
        .kind = Kind,
        .type = type,
        .by_reference = false,
        .core_of = &wrapped_core<Object, Core>,
        .write_vxf = &vxf_writer<Core>,
        .write_store = &store_writer<Core>,
        .to_json = &json_writer<Core>,
        .read_vxf = &vxf_reader<Core, Kind>,
        .read_store = &store_reader<Core, Kind>,
        .from_json = &json_reader<Core>,
        .to_python = &wrapper_object<Core, wrap>,
    };
}

// Takes the general row and replaces a single reader. Writing, the JSON readers and the conversion
// to Python stay those of every other wrapper.
constexpr StoredKind properties_row() {
    StoredKind row = wrapper_row<PropertiesObject, tessel::Properties, StoreType::Properties, &get_properties_object>(
        &properties_type);
    // Without this, a Properties written with no entries would read back as null, which callers
    // take for a failure.
    row.read_vxf = &properties_reader;
    return row;
}

// Technologies inside the JSON of native values are stored once and referred to by identifier.
constexpr StoredKind technology_row() {
    StoredKind row = wrapper_row<TechnologyObject, tessel::Technology, StoreType::Technology, &get_technology_object>(
        &technology_type);
    // Keeps a technology that several native values share from being written out again in each of
    // them. The flag concerns native values only; the functions of the row are the same as
    // elsewhere.
    row.by_reference = true;
    return row;
}

// Components, like technologies, are stored once and referred to by identifier.
constexpr StoredKind component_row() {
    // The readers and writers are the general ones. Only the flag differs, so code that handles
    // native values has to look at by_reference before it calls to_json or from_json.
    StoredKind row = wrapper_row<ComponentObject, tessel::Component, StoreType::Component, &get_component_object>(
        &component_type);
    row.by_reference = true;
    return row;
}

// Time steppers hold their core in a record of their own, not a `Wrapper`.
constexpr StoredKind time_stepper_row() {
    // Differs from wrapper_row only in core_of, which cannot be the Wrapper-based one. A function
    // added to StoredKind must be filled in here and in holder_row too, since neither builds on
    // wrapper_row.
    return {
        .kind = StoreType::TimeStepper,
        .type = &time_stepper_type,
        .by_reference = false,
        .core_of = &stepper_core,
        .write_vxf = &vxf_writer<tessel::TimeStepper>,
        .write_store = &store_writer<tessel::TimeStepper>,
        .to_json = &json_writer<tessel::TimeStepper>,
        .read_vxf = &vxf_reader<tessel::TimeStepper, StoreType::TimeStepper>,
        .read_store = &store_reader<tessel::TimeStepper, StoreType::TimeStepper>,
        .from_json = &json_reader<tessel::TimeStepper>,
        .to_python = &wrapper_object<tessel::TimeStepper, &get_time_stepper_object>,
    };
}

// For the kinds without a Python type of their own. The row supplies the way into a holder and the
// way out of it; reading and writing between these two are the general functions.
template <typename Core, StoreType Kind>
constexpr StoredKind holder_row(CoreObject (*core_of)(PyObject*), PyObject* (*to_python)(const CoreObject&)) {
    // The null type makes wrapper_kind_of pass over the row. It is reached only by its store type,
    // through stored_kind, which is also how stored_kind_of gets to it.
    return {
        .kind = Kind,
        .type = nullptr,
        .by_reference = false,
        .core_of = core_of,
        .write_vxf = &vxf_writer<Core>,
        .write_store = &store_writer<Core>,
        .to_json = &json_writer<Core>,
        .read_vxf = &vxf_reader<Core, Kind>,
        .read_store = &store_reader<Core, Kind>,
        .from_json = &json_reader<Core>,
        .to_python = to_python,
    };
}

// Rows with a Python type come first, in the order writers test them: a subtype is written as the
// first listed type it derives from. Native and Medium close the table.
constexpr StoredKind stored_kinds[] = {
    properties_row(),
    wrapper_row<ExpressionObject, tessel::Expression, StoreType::Expression, &get_expression_object>(
        &expression_type),
    wrapper_row<LayerSpecObject, tessel::LayerSpec, StoreType::LayerSpec, &get_layer_spec_object>(&layer_spec_type),
    wrapper_row<MaskSpecObject, tessel::MaskSpec, StoreType::MaskSpec, &get_mask_spec_object>(&mask_spec_type),
    wrapper_row<ExtrusionSpecObject, tessel::ExtrusionSpec, StoreType::ExtrusionSpec, &get_extrusion_spec_object>(
        &extrusion_spec_type),
    wrapper_row<PortSpecObject, tessel::PortSpec, StoreType::PortSpec, &get_port_spec_object>(&port_spec_type),
    wrapper_row<PortObject, tessel::Port, StoreType::Port, &get_port_object>(&port_type),
    wrapper_row<TerminalObject, tessel::Terminal, StoreType::Terminal, &get_terminal_object>(&terminal_type),
    technology_row(),
    component_row(),
    wrapper_row<RectangleObject, tessel::Rectangle, StoreType::Rectangle, &get_rectangle_object>(&rectangle_type),
    wrapper_row<CircleObject, tessel::Circle, StoreType::Circle, &get_circle_object>(&circle_type),
    wrapper_row<PolygonObject, tessel::Polygon, StoreType::Polygon, &get_polygon_object>(&polygon_type),
    wrapper_row<PolyhedronObject, tessel::Polyhedron, StoreType::Polyhedron, &get_polyhedron_object>(
        &polyhedron_type),
    wrapper_row<ExtrudedObject, tessel::Extruded, StoreType::Extruded, &get_extruded_object>(&extruded_type),
    wrapper_row<ConstructiveSolidObject, tessel::ConstructiveSolid, StoreType::ConstructiveSolid,
                &get_constructive_solid_object>(&constructive_solid_type),
    wrapper_row<PathObject, tessel::Path, StoreType::Path, &get_path_object>(&path_type),
    wrapper_row<LabelObject, tessel::Label, StoreType::Label, &get_label_object>(&label_type),
    wrapper_row<ReferenceObject, tessel::Reference, StoreType::Reference, &get_reference_object>(&reference_type),
    wrapper_row<FiberPortObject, tessel::Port3D, StoreType::FiberPort, &get_port3d_object>(&fiber_port_type),
    wrapper_row<GaussianPortObject, tessel::Port3D, StoreType::GaussianPort, &get_port3d_object>(&gaussian_port_type),
    wrapper_row<InterpolatorObject, tessel::Interpolator, StoreType::Interpolator, &get_interpolator_object>(
        &interpolator_type),
    wrapper_row<RandomVariableObject, tessel::RandomVariable, StoreType::RandomVariable,
                &get_random_variable_object>(&random_variable_type),
    // LumpedModel objects are Model objects: one row stores both.
    wrapper_row<ModelObject, tessel::Model, StoreType::Model, &get_model_object>(&model_type),
    wrapper_row<SMatrixObject, tessel::SMatrix, StoreType::SMatrix, &get_smatrix_object>(&s_matrix_type),
    wrapper_row<PoleResidueMatrixObject, tessel::PoleResidueMatrix, StoreType::PoleResidueMatrix,
                &get_pole_residue_matrix_object>(&pole_residue_matrix_type),
    wrapper_row<TimeDomainModelObject, tessel::TimeDomainModel, StoreType::TimeDomainModel,
                &get_time_domain_model_object>(&time_domain_model_type),
    wrapper_row<TimeSeriesObject, tessel::TimeSeries, StoreType::TimeSeries, &get_time_series_object>(
        &time_series_type),
    time_stepper_row(),
    wrapper_row<Wrapper<tessel::ZMatrix>, tessel::ZMatrix, StoreType::ZMatrix, &get_z_matrix_object>(&z_matrix_type),
    wrapper_row<Wrapper<tessel::YMatrix>, tessel::YMatrix, StoreType::YMatrix, &get_y_matrix_object>(&y_matrix_type),
    wrapper_row<Wrapper<tessel::MNAMatrix>, tessel::MNAMatrix, StoreType::MNAMatrix, &get_mna_matrix_object>(
        &mna_matrix_type),
    wrapper_row<PathLengthMatchingObject, tessel::PathLengthMatching, StoreType::PathLengthMatching,
                &get_path_length_matching_object>(&path_length_matching_type),
    holder_row<tessel::Medium, StoreType::Medium>(&new_medium, &solver_object),
    holder_row<tessel::Native, StoreType::Native>(&new_native, &held_value),
};

}  // namespace

// Each store type stands in the table once, so the first match is the only one. The code may come
// straight from stored data: an unlisted value gives null and must be tested for. The row has
// static lifetime, so the pointer can be kept.
const StoredKind* stored_kind(uint8_t code) {
    for (const StoredKind& row : stored_kinds)
        if (static_cast<uint8_t>(row.kind) == code) return &row;
    return nullptr;
}

// The order of the table decides. If a type and a type derived from it both had rows, the derived
// one would have to stand first, or its objects would be written as the base kind.
const StoredKind* wrapper_kind_of(PyObject* object) {
    // row.type is tested before it is called because the Medium and Native rows have none.
    // PyObject_TypeCheck looks only at the type and its bases and runs no Python code, so a null
    // result here never carries an error.
    for (const StoredKind& row : stored_kinds)
        if (row.type && PyObject_TypeCheck(object, row.type())) return &row;
    return nullptr;
}

// Wrapper types are tested first, so the solver test runs only for objects that no row claims. The
// integer 3, for example, matches no row and is no solver object, so it is stored as Native.
const StoredKind* stored_kind_of(PyObject* object) {
    if (const StoredKind* row = wrapper_kind_of(object)) return row;
    int solver = is_solver_object(object);
    // A negative answer means that the instance test itself raised. Going on would store the
    // object as Native with an exception still pending, so null is returned instead.
    if (solver < 0) return nullptr;
    // Both rows are in the table, so this lookup does not return null. That is why callers may
    // take a null from this function as a pending Python error.
    return stored_kind(solver > 0 ? StoreType::Medium : StoreType::Native);
}

}  // namespace veltrix
