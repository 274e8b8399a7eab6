// Stored forms of 3D ports: the vxf record and the JSON object with the mode's members merged in.
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/medium.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "core/properties.hpp"
#include "layout/structure.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/json_values.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

// Saves and loads 3D ports whose mode is either Gaussian or fiber. In the binary record the mode
// follows the port's own fields in a form written by its own record code. In JSON the mode's
// members sit beside the port's in one object, and the type number tells the reader which set to
// expect. A direction vector that is negligible is refused by both readers, and a mode that cannot
// be read leaves no port.
constexpr uint8_t record_version = 0;
constexpr auto fiber_kind = uint8_t(StoreType::FiberPort);
constexpr auto gaussian_kind = uint8_t(StoreType::GaussianPort);

// Adds to the port's own object, so these names must differ from the members that
// Record<Port3D>::to_json has already set; an equal name would overwrite one of them.
void write_gaussian_members(nlohmann::json& out, const GaussianMode& mode) {
    out["field_tolerance"] = double_to_json(mode.field_tolerance);
    out["polarization_angle"] = double_to_json(mode.polarization_angle);
    out["waist_position"] = double_to_json(mode.waist_position);
    out["waist_radius"] = double_to_json(mode.waist_radius);
}

// Like the Gaussian writer, this adds to the port's object. It also needs the store and errors,
// because the cross-section holds structures and media that are written by their own records.
void write_fiber_members(nlohmann::json& out, const FiberMode& mode, Store& store, ErrorHandler& errors) {
    out["added_solver_modes"] = mode.added_solver_modes();
    out["extrusion_limits"] = point_to_json(mode.extrusion_limits);
    out["num_modes"] = mode.num_modes();
    out["polarization"] = polarization_to_json(mode.polarization);
    out["size"] = point_to_json(mode.size);
    out["target_neff"] = double_to_json(mode.target_neff);
    nlohmann::json entries = nlohmann::json::array();
    // Each entry becomes a two-item array, structure first and medium second, and
    // read_fiber_members depends on that order.
    for (const FiberMode::Entry& entry : mode.cross_section)
        entries.push_back(nlohmann::json::array(
            {Record<Structure>::to_json(store, entry.structure, errors), Record<Medium>::to_json(store, entry.medium, errors)}));
    out["cross_section"] = std::move(entries);
}

std::shared_ptr<PortMode> read_gaussian_members(const nlohmann::json& value, ErrorHandler& errors) {
    const double field_tolerance = read_json_member(value, "field_tolerance", json_to_double);
    const double polarization_angle = read_json_member(value, "polarization_angle", json_to_double);
    const double waist_position = read_json_member(value, "waist_position", json_to_double);
    const double waist_radius = read_json_member(value, "waist_radius", json_to_double);
    // The constructor takes the four doubles in another order than they are read, starting with
    // the waist radius. All have the same type, so a swap would compile without complaint.
    auto mode = std::make_shared<GaussianMode>(waist_radius, waist_position, polarization_angle, field_tolerance);
    // The values are checked as a group on the finished mode; on failure the mode is dropped and
    // the caller gets null.
    if (!mode->validate(errors)) return nullptr;
    return mode;
}

// Null when a cross-section element cannot be read (its reader has reported why).
std::shared_ptr<PortMode> read_fiber_members(const nlohmann::json& value, Store& store, ErrorHandler& errors) {
    const Polarization polarization = polarization_from_json(json_member(value, "polarization"));
    const uint32_t added_solver_modes = read_json_member(value, "added_solver_modes", json_to_uint32);
    const uint32_t num_modes = read_json_member(value, "num_modes", json_to_uint32);
    // Refused as the constructor refuses it.
    if (num_modes == 0) throw JsonDataError("num_modes", vxf_messages::fiber_without_modes);
    const double target_neff = read_json_member(value, "target_neff", json_to_double);
    const Vector2i limits = read_json_member(value, "extrusion_limits", json_to_point);
    const Vector2i size = read_json_member(value, "size", json_to_point);
    std::vector<FiberMode::Entry> entries;
    // The callback's result becomes complete: false as soon as one structure or medium fails,
    // which also stops the loop. An empty list gives no entries and counts as complete.
    const bool complete = read_json_member(value, "cross_section", [&](const nlohmann::json& items) {
        for (const nlohmann::json& item : items) {
            // Checked access throws when an entry has fewer than two items, so a half-given pair
            // is not taken as an entry.
            auto structure = Record<Structure>::from_json(item.at(0), store, errors);
            if (!structure) return false;
            auto medium = Record<Medium>::from_json(item.at(1), store, errors);
            if (!medium) return false;
            entries.push_back({std::move(structure), std::move(medium)});
        }
        return true;
    });
    if (!complete) return nullptr;
    // Size and limits share one type, and so do the two mode counts, so the compiler would not
    // notice a change in their order.
    return std::make_shared<FiberMode>(std::move(entries), size, limits, target_neff, num_modes, added_solver_modes,
                                       polarization);
}

}  // namespace

void Record<Port3D>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Port3D>& port,
                       ErrorHandler& errors) {
    const Port3D& p = *port;
    stream.write_record_header(out, port, record_version, errors);
    // The center is written as integers and the direction as three doubles, with the mode last;
    // read_vxf takes them in this same order.
    for (int64_t coordinate : p.center.c) write_signed_varint(out, coordinate);
    for (double component : p.input_vector.c) write_double(out, component);
    Record<PortMode>::write_vxf(out, p.mode, stream, errors);
}

std::shared_ptr<Port3D> Record<Port3D>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    // Looks at the kind byte without consuming it, because the header read below still has to take
    // it.
    const uint8_t next = stream.peek_kind();
    // Two kinds are valid here but the header check accepts one. A fiber or Gaussian byte is
    // passed on as the expected kind; any other byte is compared with the Gaussian kind and so
    // does not match.
    const uint8_t expected = next == fiber_kind || next == gaussian_kind ? next : gaussian_kind;
    std::shared_ptr<Properties> properties;
    if (!stream.read_checked_record_header(expected, record_version, properties, errors)) return nullptr;
    ByteReader& in = stream.input();
    Vector3i center;
    for (int64_t& coordinate : center.c) coordinate = read_signed_varint(in);
    Vector3d input_vector;
    for (double& component : input_vector.c) component = read_double(in);
    // Must come before the direction test, since numbers from a short input would otherwise be
    // judged as if they had been stored.
    if (!stream.check_input(errors)) return nullptr;
    // Tested before the mode is read, so a port without a usable direction is refused without
    // decoding the rest.
    if (negligible_direction(input_vector)) {
        errors.error(vxf_messages::corrupted(vxf_messages::port_without_direction));
        return nullptr;
    }
    auto mode = Record<PortMode>::read_vxf(stream, errors);
    if (!mode) return nullptr;
    // The store type follows the mode read, whatever the record's kind byte said.
    auto result = std::make_shared<Port3D>(center, input_vector, std::move(mode));
    // The properties were read with the header but are attached last, when the port exists.
    result->properties = std::move(properties);
    return result;
}

nlohmann::json Record<Port3D>::to_json(Store& store, const std::shared_ptr<Port3D>& port, ErrorHandler& errors) {
    const Port3D& p = *port;
    // The type comes from the port's store_type, while the switch below goes by the mode's kind.
    // The two must agree, because from_json picks the mode reader from the type alone.
    nlohmann::json result = {
        {"center", nlohmann::json::array({p.center[0], p.center[1], p.center[2]})},
        {"input_vector", nlohmann::json::array({double_to_json(p.input_vector[0]), double_to_json(p.input_vector[1]),
                                                double_to_json(p.input_vector[2])})},
        {"properties", p.properties ? Record<Properties>::to_json(store, p.properties, errors) : nlohmann::json(nullptr)},
        {"type", uint8_t(p.store_type)},
        {"type_version", "0.0"}};
    // The casts are not checked at run time, so kind() must tell the true class of the mode. The
    // order in which members are added does not show in the result, as the library keeps object
    // keys sorted.
    switch (p.mode->kind()) {
        case PortModeKind::Gaussian: write_gaussian_members(result, static_cast<const GaussianMode&>(*p.mode)); break;
        case PortModeKind::Fiber:
            write_fiber_members(result, static_cast<const FiberMode&>(*p.mode), store, errors);
            break;
    }
    return result;
}

std::shared_ptr<Port3D> Record<Port3D>::from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors) {
    // Read directly because a port may have either of two types, while check_json_type compares
    // with a single one.
    const uint8_t type = read_json_member(value, "type", json_store_type);
    if (type != fiber_kind && type != gaussian_kind) {
        errors.error("Expected type 'FiberPort' or 'GaussianPort', found '" + std::string(store_type_name(type)) +
                     "'.");
        return nullptr;
    }
    // Both helpers return the base PortMode pointer, which lets one expression choose between
    // them. The mode is read from the same object as the port, not from a member of its own.
    auto mode = type == gaussian_kind ? read_gaussian_members(value, errors) : read_fiber_members(value, store, errors);
    if (!mode) return nullptr;
    // Fewer than three components make at() throw; further ones are ignored. The center below is
    // read the same way, but as integers.
    const Vector3d input_vector = read_json_member(value, "input_vector", [](const nlohmann::json& vector) {
        return Vector3d{{json_to_double(vector.at(0)), json_to_double(vector.at(1)), json_to_double(vector.at(2))}};
    });
    if (negligible_direction(input_vector)) throw JsonDataError("input_vector", vxf_messages::port_without_direction);
    const Vector3i center = read_json_member(value, "center", [](const nlohmann::json& position) {
        return Vector3i{{json_to_int64(position.at(0)), json_to_int64(position.at(1)), json_to_int64(position.at(2))}};
    });
    auto result = std::make_shared<Port3D>(center, input_vector, std::move(mode));
    read_json_properties(value, store, result->properties, errors);  // loaded without them on failure
    return result;
}

}  // namespace tessel
