// Stored forms of Circle: the vxf record (kind 13) and the JSON object.
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "layout/circle.hpp"
#include "persistence/circle_fields.hpp"
#include "core/properties.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/json_values.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

// What no circle holds, whichever way it was made: a negative radius, a hole reaching beyond the
// shape along either axis (the constructor refuses one as large as the shape too, but scaling can
// make that), angles that are not finite or a sector of more than one turn. Null when the fields
// are sound.
const char* unsound_circle_fields(const Vector2i& radius, const Vector2i& inner, double start, double end, double rotation) {
    if (radius[0] < 0 || radius[1] < 0 || inner[0] < 0 || inner[1] < 0) return "a circle's radius is negative";
    if (inner[0] > radius[0] || inner[1] > radius[1]) return "a circle's inner radius exceeds its radius";
    if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(rotation))
        return "a circle's sector or rotation is not finite";
    if (!Circle::sector_within_one_turn(start, end)) return "a circle's sector spans more than one turn";
    return nullptr;
}

namespace {

constexpr uint8_t record_version = 0;
constexpr auto kind = uint8_t(StoreType::Circle);

// Which optional fields follow the radius; bits 4 to 7 are written as 0 and ignored on reading.
enum Flag : uint8_t { has_inner_radius = 1, has_sector = 2, has_rotation = 4, has_min_evals = 8 };

// The readers refuse such fields, so they are reported when written instead of leaving a record
// that cannot be read back (the record itself stays complete).
void report_unsound(const Circle& c, ErrorHandler& errors) {
    if (const char* unsound = unsound_circle_fields(c.radius(), c.inner_radius(), c.sector_start(), c.sector_end(), c.rotation()))
        errors.error(std::string("Unable to store 'Circle': ") + unsound + ".");
}

}  // namespace

void Record<Circle>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Circle>& circle,
                       ErrorHandler& errors) {
    const Circle& c = *circle;
    report_unsound(c, errors);
    stream.write_record_header(out, circle, record_version, errors);
    // A NaN compares unequal to 0.0 and is written; only (0, 0) leaves the sector out, so a full
    // shape stored as (30, 30) keeps its angles.
    uint8_t flags = 0;
    if (c.inner_radius_[0] != 0 || c.inner_radius_[1] != 0) flags |= has_inner_radius;
    if (c.sector_start_ != 0.0 || c.sector_end_ != 0.0) flags |= has_sector;
    if (c.rotation_ != 0.0) flags |= has_rotation;
    if (c.min_evals_ != 0) flags |= has_min_evals;
    out.put(static_cast<char>(flags));
    // The centre comes before the radius here, unlike the field order.
    write_signed_varint(out, c.center_[0]);
    write_signed_varint(out, c.center_[1]);
    write_signed_varint(out, c.radius_[0]);
    write_signed_varint(out, c.radius_[1]);
    if (flags & has_inner_radius) {
        write_signed_varint(out, c.inner_radius_[0]);
        write_signed_varint(out, c.inner_radius_[1]);
    }
    if (flags & has_sector) {
        write_double(out, c.sector_start_);
        write_double(out, c.sector_end_);
    }
    if (flags & has_rotation) write_double(out, c.rotation_);
    if (flags & has_min_evals) write_varint(out, c.min_evals_);
}

std::shared_ptr<Circle> Record<Circle>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    std::shared_ptr<Properties> properties;
    if (!stream.read_checked_record_header(kind, record_version, properties, errors)) return nullptr;
    ByteReader& in = stream.input();
    const auto flags = static_cast<uint8_t>(in.get());
    Vector2i center;
    Vector2i radius;
    Vector2i inner;
    center[0] = read_signed_varint(in);
    center[1] = read_signed_varint(in);
    radius[0] = read_signed_varint(in);
    radius[1] = read_signed_varint(in);
    if (flags & has_inner_radius) {
        inner[0] = read_signed_varint(in);
        inner[1] = read_signed_varint(in);
    }
    double start = 0.0;
    double end = 0.0;
    if (flags & has_sector) {
        start = read_double(in);
        end = read_double(in);
    }
    const double rotation = flags & has_rotation ? read_double(in) : 0.0;
    const uint64_t min_evals = flags & has_min_evals ? read_varint(in) : 0;
    if (!stream.check_input(errors)) return nullptr;
    if (min_evals > std::numeric_limits<uint32_t>::max()) {
        errors.error(vxf_messages::corrupted("a circle's min_evals exceeds 32 bits"));
        return nullptr;
    }
    if (const char* unsound = unsound_circle_fields(radius, inner, start, end, rotation)) {
        errors.error(vxf_messages::corrupted(unsound));
        return nullptr;
    }
    auto circle = std::make_shared<Circle>(radius, inner, center, start, end, rotation, uint32_t(min_evals));
    circle->properties = std::move(properties);
    return circle;
}

nlohmann::json Record<Circle>::to_json(Store& store, const std::shared_ptr<Circle>& circle, ErrorHandler& errors) {
    report_unsound(*circle, errors);
    const Circle& c = *circle;
    return {{"center", point_to_json(c.center_)},
            {"inner_radius", point_to_json(c.inner_radius_)},
            {"min_evals", c.min_evals_},
            {"properties", c.properties ? Record<Properties>::to_json(store, c.properties, errors) : nlohmann::json(nullptr)},
            {"radius", point_to_json(c.radius_)},
            {"rotation", double_to_json(c.rotation_)},
            {"sector", nlohmann::json::array({double_to_json(c.sector_start_), double_to_json(c.sector_end_)})},
            {"type", kind},
            {"type_version", "0.0"}};
}

std::shared_ptr<Circle> Record<Circle>::from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors) {
    if (!check_json_type(value, kind, errors)) return nullptr;
    const Vector2i radius = read_json_member(value, "radius", json_to_point);
    const Vector2i inner = read_json_member(value, "inner_radius", json_to_point);
    const Vector2i center = read_json_member(value, "center", json_to_point);
    const auto [start, end] = read_json_member(value, "sector", [](const nlohmann::json& sector) {
        return std::pair(json_to_double(sector.at(0)), json_to_double(sector.at(1)));
    });
    const double rotation = read_json_member(value, "rotation", json_to_double);
    // A flag is taken as the count 0 or 1.
    const uint32_t min_evals = read_json_member(value, "min_evals", [](const nlohmann::json& count) {
        return count.is_boolean() ? uint32_t(count.get<bool>()) : json_to_uint32(count);
    });
    if (const char* unsound = unsound_circle_fields(radius, inner, start, end, rotation)) throw JsonDataError(unsound);
    auto circle = std::make_shared<Circle>(radius, inner, center, start, end, rotation, min_evals);
    if (!read_json_properties(value, store, circle->properties, errors)) return nullptr;
    return circle;
}

}  // namespace tessel
