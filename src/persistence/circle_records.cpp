// Stored forms of Circle: the vxf record (kind 13) and the JSON object.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "layout/circle.hpp"
#include "core/properties.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/json_values.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

constexpr uint8_t record_version = 0;
constexpr auto kind = uint8_t(StoreType::Circle);

// Which optional fields follow the radius; bits 4 to 7 are written as 0 and ignored on reading.
enum Flag : uint8_t { has_inner_radius = 1, has_sector = 2, has_rotation = 4, has_min_evals = 8 };

}  // namespace

void Record<Circle>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Circle>& circle,
                       ErrorHandler& errors) {
    const Circle& c = *circle;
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
    std::istream& in = stream.input();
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
    const auto min_evals = static_cast<uint32_t>(flags & has_min_evals ? read_varint(in) : 0);
    if (!stream.check_input(errors)) return nullptr;
    auto circle = std::make_shared<Circle>(radius, inner, center, start, end, rotation, min_evals);
    circle->properties = std::move(properties);
    return circle;
}

nlohmann::json Record<Circle>::to_json(Store& store, const std::shared_ptr<Circle>& circle, ErrorHandler& errors) {
    const Circle& c = *circle;
    return {{"center", point_to_json(c.center_)},
            {"inner_radius", point_to_json(c.inner_radius_)},
            {"min_evals", c.min_evals_},
            {"properties", c.properties ? Record<Properties>::to_json(store, c.properties, errors) : nlohmann::json(nullptr)},
            {"radius", point_to_json(c.radius_)},
            {"rotation", c.rotation_},
            {"sector", nlohmann::json::array({c.sector_start_, c.sector_end_})},
            {"type", kind},
            {"type_version", "0.0"}};
}

std::shared_ptr<Circle> Record<Circle>::from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors) {
    if (!check_json_type(value, kind, errors)) return nullptr;
    const Vector2i radius = json_to_point(value.at("radius"));
    const Vector2i inner = json_to_point(value.at("inner_radius"));
    const Vector2i center = json_to_point(value.at("center"));
    const nlohmann::json& sector = value.at("sector");
    const double start = sector.at(0).get<double>();
    const double end = sector.at(1).get<double>();
    const double rotation = value.at("rotation").get<double>();
    // A flag is taken as the count 0 or 1.
    const nlohmann::json& count = value.at("min_evals");
    const uint32_t min_evals = count.is_boolean() ? uint32_t(count.get<bool>()) : json_to_uint32(count);
    auto circle = std::make_shared<Circle>(radius, inner, center, start, end, rotation, min_evals);
    if (!read_json_properties(value, store, circle->properties, errors)) return nullptr;
    return circle;
}

}  // namespace tessel
