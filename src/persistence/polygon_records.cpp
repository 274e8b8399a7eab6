// Stored forms of Polygon: the vxf record (kind 14) and the JSON object.
#include <nlohmann/json.hpp>

#include "layout/polygon.hpp"
#include "core/properties.hpp"
#include "geometry/rings.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/json_points.hpp"
#include "persistence/json_values.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_points.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {
constexpr uint8_t record_version = 0;
constexpr auto kind = uint8_t(StoreType::Polygon);

// The constructor refuses rings that enclose no area (among them every ring of fewer than three
// vertices), after snapping them to the grid as the readers do. Whether the holes lie inside the
// outer ring is not tested: that takes a boolean operation and changes the rings. Null when every
// ring encloses an area.
const char* degenerate_ring(const Polygon& polygon) {
    if (exact_polygon_area(polygon.vertices).is_zero()) return "a polygon's outer ring encloses no area";
    for (const Ring& hole : polygon.holes)
        if (exact_polygon_area(hole).is_zero()) return "a polygon's hole encloses no area";
    return nullptr;
}

// The readers refuse such rings, so they are reported when written instead of leaving a record
// that cannot be read back (the record itself stays complete).
void report_degenerate(const Polygon& polygon, ErrorHandler& errors) {
    if (const char* degenerate = degenerate_ring(polygon))
        errors.error(std::string("Unable to store 'Polygon': ") + degenerate + ".");
}

}  // namespace

void Record<Polygon>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Polygon>& polygon,
                        ErrorHandler& errors) {
    report_degenerate(*polygon, errors);
    stream.write_record_header(out, polygon, record_version, errors);
    write_vxf_points(out, polygon->vertices);
    write_varint(out, polygon->holes.size());
    for (const Ring& hole : polygon->holes) write_vxf_points(out, hole);
}

std::shared_ptr<Polygon> Record<Polygon>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    std::shared_ptr<Properties> properties;
    if (!stream.read_checked_record_header(kind, record_version, properties, errors)) return nullptr;
    auto polygon = std::make_shared<Polygon>();
    if (!read_vxf_points(stream, polygon->vertices, errors)) return nullptr;
    // Every hole takes at least its count byte.
    uint64_t hole_count = 0;
    if (!stream.read_count(hole_count, 1, errors)) return nullptr;
    polygon->holes.resize(hole_count);
    for (Ring& hole : polygon->holes)
        if (!read_vxf_points(stream, hole, errors)) return nullptr;
    polygon->snap_to_grid();
    if (const char* degenerate = degenerate_ring(*polygon)) {
        errors.error(vxf_messages::corrupted(degenerate));
        return nullptr;
    }
    polygon->properties = std::move(properties);
    return polygon;
}

nlohmann::json Record<Polygon>::to_json(Store& store, const std::shared_ptr<Polygon>& polygon, ErrorHandler& errors) {
    report_degenerate(*polygon, errors);
    nlohmann::json holes = nlohmann::json::array();
    for (const Ring& hole : polygon->holes) holes.push_back(points_to_json(hole));
    nlohmann::json properties =
        polygon->properties ? Record<Properties>::to_json(store, polygon->properties, errors) : nlohmann::json(nullptr);
    return {{"holes", std::move(holes)},
            {"properties", std::move(properties)},
            {"type", kind},
            {"type_version", "0.0"},
            {"vertices", points_to_json(polygon->vertices)}};
}

std::shared_ptr<Polygon> Record<Polygon>::from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors) {
    if (!check_json_type(value, kind, errors)) return nullptr;
    auto polygon = std::make_shared<Polygon>();
    read_json_member(value, "vertices", [&](const nlohmann::json& points) {
        points_from_json(points, polygon->vertices);
        return true;
    });
    read_json_member(value, "holes", [&](const nlohmann::json& holes) {
        if (holes.is_array()) {
            polygon->holes.resize(holes.size());
            for (std::size_t i = 0; i < holes.size(); ++i) points_from_json(holes[i], polygon->holes[i]);
        } else if (!holes.is_null()) {
            // Checked access raises the library's type error, as for any other wrong value type.
            static_cast<void>(holes.get_ref<const nlohmann::json::array_t&>());
        }
        return true;
    });
    polygon->snap_to_grid();
    if (const char* degenerate = degenerate_ring(*polygon)) throw JsonDataError(degenerate);
    if (!read_json_properties(value, store, polygon->properties, errors)) return nullptr;
    return polygon;
}

}  // namespace tessel
