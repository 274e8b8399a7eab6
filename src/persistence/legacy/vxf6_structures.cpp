// Reader of the older vxf records of planar structures: rectangles, circles, polygons and paths.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/circle.hpp"
#include "layout/path.hpp"
#include "layout/polygon.hpp"
#include "layout/rectangle.hpp"
#include "layout/structure.hpp"
#include "persistence/circle_fields.hpp"
#include "persistence/legacy/vxf6_primitives.hpp"
#include "persistence/legacy/vxf6_stream.hpp"

namespace tessel {

namespace {

// Rectangle flags.
constexpr uint8_t rectangle_rotated = 1;
// Circle flags.
constexpr uint8_t has_inner_radius = 1;
constexpr uint8_t has_sector = 2;
constexpr uint8_t circle_rotated = 4;
constexpr uint8_t has_min_evals = 8;

Vector2i read_signed_pair(ByteReader& in) {
    const int64_t x = read_vxf6_signed_varint(in);
    const int64_t y = read_vxf6_signed_varint(in);
    return Vector2i{{x, y}};
}

// Sizes are kept as their absolute values (the constructor's rule).
std::shared_ptr<Structure> read_rectangle(ByteReader& in, uint16_t version) {
    const auto flags = static_cast<uint8_t>(in.get());
    const Vector2i center = read_signed_pair(in);
    const Vector2i size = read_signed_pair(in);
    const double rotation = flags & rectangle_rotated ? read_vxf6_double(in) : 0.0;
    auto result = std::make_shared<Rectangle>(center, size, rotation);
    read_vxf6_base(*result, in, version);
    return result;
}

// The constructor stores the sector sorted, the smaller angle first. Fields that no circle may hold
// (negative radii, angles that are not finite, ...) are refused as every other circle reader does.
std::shared_ptr<Structure> read_circle(ByteReader& in, uint16_t version, ErrorHandler& errors) {
    const auto flags = static_cast<uint8_t>(in.get());
    const Vector2i radius = read_signed_pair(in);
    const Vector2i inner_radius = flags & has_inner_radius ? read_signed_pair(in) : Vector2i{};
    const Vector2i center = read_signed_pair(in);
    const Vector2d sector = flags & has_sector ? read_vxf6_double_pair(in) : Vector2d{};
    const double rotation = flags & circle_rotated ? read_vxf6_double(in) : 0.0;
    const auto min_evals = flags & has_min_evals ? static_cast<uint32_t>(read_vxf6_varint(in)) : uint32_t(0);
    auto result = std::make_shared<Circle>(radius, inner_radius, center, sector[0], sector[1], rotation, min_evals);
    read_vxf6_base(*result, in, version);
    if (const char* unsound = unsound_circle_fields(result->radius(), result->inner_radius(), result->sector_start(),
                                                    result->sector_end(), result->rotation())) {
        if (in) errors.error(std::string("Circle fields out of range (") + unsound + "): invalid or corrupted file.");
        return nullptr;
    }
    return result;
}

// The constructor snaps every ring to the grid in force and drops repeated vertices.
std::shared_ptr<Structure> read_polygon(ByteReader& in, uint16_t version) {
    if (in.get() != 0) return nullptr;
    Ring vertices = read_vxf6_points(in);
    std::vector<Ring> holes;
    const uint64_t count = read_vxf6_varint(in);
    for (uint64_t i = 0; i < count && in; ++i) holes.push_back(read_vxf6_points(in));
    auto result = std::make_shared<Polygon>(std::move(vertices), std::move(holes));
    read_vxf6_base(*result, in, version);
    return result;
}

}  // namespace

std::shared_ptr<Structure> Vxf6Stream::read_structure(ErrorHandler& errors) {
    ByteReader& in = input();
    switch (in.get()) {
        case int(StructureKind::Rectangle): return read_rectangle(in, version);
        case int(StructureKind::Circle): return read_circle(in, version, errors);
        case int(StructureKind::Polygon): return read_polygon(in, version);
        case int(StructureKind::Path): return read_vxf6_path(errors);
        default: errors.error("Unexpected structure type: invalid or currupted file."); return nullptr;
    }
}

}  // namespace tessel
