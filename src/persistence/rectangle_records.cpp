// Stored forms of Rectangle: the vxf record (kind 12) and the JSON object.
#include <cmath>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/properties.hpp"
#include "layout/rectangle.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/json_values.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {
constexpr uint8_t record_version = 0;
constexpr auto kind = uint8_t(StoreType::Rectangle);
}  // namespace

void Record<Rectangle>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Rectangle>& rectangle,
                          ErrorHandler& errors) {
    const Rectangle& r = *rectangle;
    stream.write_record_header(out, rectangle, record_version, errors);
    write_signed_varint(out, r.center_[0]);
    write_signed_varint(out, r.center_[1]);
    write_signed_varint(out, r.size_[0]);
    write_signed_varint(out, r.size_[1]);
    // -0.0 compares equal to 0.0 and is left out too; a NaN is written.
    const bool rotated = r.rotation_ != 0.0;
    out.put(rotated ? 1 : 0);
    if (rotated) write_double(out, r.rotation_);
}

std::shared_ptr<Rectangle> Record<Rectangle>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    std::shared_ptr<Properties> properties;
    if (!stream.read_checked_record_header(kind, record_version, properties, errors)) return nullptr;
    ByteReader& in = stream.input();
    Vector2i center;
    Vector2i size;
    center[0] = read_signed_varint(in);
    center[1] = read_signed_varint(in);
    size[0] = read_signed_varint(in);
    size[1] = read_signed_varint(in);
    const int flag = in.get();
    const double rotation = flag > 0 ? read_double(in) : 0.0;
    if (!stream.check_input(errors)) return nullptr;
    // Rectangles are made with finite rotations only.
    if (!std::isfinite(rotation)) {
        errors.error(vxf_messages::corrupted("a rectangle rotation is not finite"));
        return nullptr;
    }
    auto rectangle = std::make_shared<Rectangle>(center, size, rotation);
    rectangle->properties = std::move(properties);
    return rectangle;
}

nlohmann::json Record<Rectangle>::to_json(Store& store, const std::shared_ptr<Rectangle>& rectangle, ErrorHandler& errors) {
    const Rectangle& r = *rectangle;
    return {{"center", point_to_json(r.center_)},
            {"properties", r.properties ? Record<Properties>::to_json(store, r.properties, errors) : nlohmann::json(nullptr)},
            {"rotation", double_to_json(r.rotation_)},
            {"size", point_to_json(r.size_)},
            {"type", kind},
            {"type_version", "0.0"}};
}

std::shared_ptr<Rectangle> Record<Rectangle>::from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors) {
    if (!check_json_type(value, kind, errors)) return nullptr;
    const Vector2i center = read_json_member(value, "center", json_to_point);
    const Vector2i size = read_json_member(value, "size", json_to_point);
    const double rotation = read_json_member(value, "rotation", json_to_finite_double);
    auto rectangle = std::make_shared<Rectangle>(center, size, rotation);
    if (!read_json_properties(value, store, rectangle->properties, errors)) return nullptr;
    return rectangle;
}

}  // namespace tessel
