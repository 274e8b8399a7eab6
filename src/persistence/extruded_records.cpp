// Stored forms of Extruded: the vxf record (kind 17) and the JSON object.
#include <string>

#include <nlohmann/json.hpp>

#include "core/medium.hpp"
#include "core/properties.hpp"
#include "layout/structure.hpp"
#include "persistence/vxf_primitives.hpp"
#include "layout/extruded.hpp"
#include "persistence/json_values.hpp"
#include "persistence/store.hpp"
#include "persistence/structure3d_records.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

// Stores an extruded solid, made of a face, a medium, two limits, two dilations and an axis, and
// rebuilds it. The vxf record refers to the face by its location in the stream, whereas the JSON
// object holds the converted face itself. The vxf fields carry no tags, so writer and reader must
// keep the same order. Both readers return null when the face or the medium cannot be loaded, and
// construct the solid after its parts have been read.
constexpr uint8_t record_version = 0;
constexpr auto record_kind = uint8_t(StoreType::Extruded);
// The index is the axis code, shared by both JSON directions and equal to the byte in the vxf
// record: code 2 is "z". Reordering the texts would change the meaning of stored files.
constexpr const char* axis_names[] = {"x", "y", "z"};

// The texts "x", "y" and "z"; any other value is axis x.
int32_t axis_from_json(const nlohmann::json& value) {
    // A value of another JSON type compares unequal instead of raising an error, so the text "z"
    // gives 2 but the number 2 gives 0.
    for (int32_t axis = 0; axis < 3; ++axis)
        if (value == axis_names[axis]) return axis;
    return 0;
}

// Readers need a face; a solid without one is reported when written, its record kept complete.
void report_missing_face(ErrorHandler& errors) { errors.error("Unable to store 'Extruded': the solid has no face."); }

}  // namespace

// A missing face does not stop the writing: the error is reported and the remaining fields follow,
// so the record keeps its full layout.
void Record<Extruded>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Extruded>& extruded,
                         ErrorHandler& errors) {
    const Extruded& e = *extruded;
    stream.write_record_header(out, extruded, record_version, errors);
    write_varint(out, write_solid_medium(stream, e, errors));
    if (!e.face) report_missing_face(errors);
    write_varint(out, stream.write_object(e.face, false, errors));
    write_signed_varint(out, e.limits[0]);
    write_signed_varint(out, e.limits[1]);
    write_signed_varint(out, e.dilations[0]);
    write_signed_varint(out, e.dilations[1]);
    out.put(static_cast<char>(e.axis_));
}

std::shared_ptr<Extruded> Record<Extruded>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    std::shared_ptr<Properties> properties;
    if (!stream.read_checked_record_header(record_kind, record_version, properties, errors)) return nullptr;
    auto medium = read_solid_medium(stream, errors);
    if (!medium) return nullptr;
    ByteReader& in = stream.input();
    const uint64_t face_location = read_varint(in);
    // The location has to be known good before it is used to look up the face.
    if (!stream.check_input(errors)) return nullptr;
    auto face = stream.read_object<Structure>(face_location, true, "Structure", errors);
    if (!face) return nullptr;
    Vector2i limits;
    Vector2i dilations;
    // Four numbers and the axis byte are read in a row and covered by the one `check_input` below;
    // none of them is used before it.
    limits[0] = read_signed_varint(in);
    limits[1] = read_signed_varint(in);
    dilations[0] = read_signed_varint(in);
    dilations[1] = read_signed_varint(in);
    const int axis = in.get();
    if (!stream.check_input(errors)) return nullptr;
    // Tested after the input check, so a record that ends early is reported as such and not as a
    // bad axis. Codes 0 to 2 pass; 3 is refused.
    if (axis > 2) {
        errors.error(std::string(vxf_messages::corrupted_suffix) + " Extrusion axis code " + std::to_string(axis) +
                     " is out of range.");
        return nullptr;
    }
    auto result = std::make_shared<Extruded>(std::move(medium), std::move(face), limits, dilations, axis);
    result->properties = std::move(properties);
    return result;
}

// `axis_` indexes `axis_names` directly and must therefore lie between 0 and 2.
nlohmann::json Record<Extruded>::to_json(Store& store, const std::shared_ptr<Extruded>& extruded, ErrorHandler& errors) {
    const Extruded& e = *extruded;
    if (!e.face) report_missing_face(errors);
    return {{"axis", axis_names[e.axis_]},
            {"dilations", point_to_json(e.dilations)},
            {"face", Record<Structure>::to_json(store, e.face, errors)},
            {"limits", point_to_json(e.limits)},
            {"medium", solid_medium_to_json(store, e, errors)},
            {"properties", e.properties ? Record<Properties>::to_json(store, e.properties, errors) : nlohmann::json(nullptr)},
            {"type", record_kind},
            {"type_version", "0.0"}};
}

// More lenient than the vxf reader: an unknown axis text becomes x where an unknown vxf code is an
// error. Face and medium are still required.
std::shared_ptr<Extruded> Record<Extruded>::from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors) {
    if (!check_json_type(value, record_kind, errors)) return nullptr;
    auto face = read_json_member(value, "face", [&](const nlohmann::json& item) {
        return Record<Structure>::from_json(item, store, errors);
    });
    if (!face) return nullptr;
    auto medium = read_json_member(value, "medium", [&](const nlohmann::json& item) {
        return Record<Medium>::from_json(item, store, errors);
    });
    if (!medium) return nullptr;
    const int32_t axis = axis_from_json(json_member(value, "axis"));
    const Vector2i dilations = read_json_member(value, "dilations", json_to_point);
    const Vector2i limits = read_json_member(value, "limits", json_to_point);
    auto result = std::make_shared<Extruded>(std::move(medium), std::move(face), limits, dilations, axis);
    read_json_properties(value, store, result->properties, errors);  // loaded without them on failure
    return result;
}

}  // namespace tessel
