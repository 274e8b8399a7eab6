// Legacy records of solids (polyhedron, extruded, constructive solid) and of single media.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "core/medium.hpp"
#include "layout/constructive_solid.hpp"
#include "layout/extruded.hpp"
#include "layout/polyhedron.hpp"
#include "layout/structure.hpp"
#include "persistence/legacy/vxf6_primitives.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/vxf_primitives.hpp"

namespace tessel {

namespace {

constexpr const char* unexpected_type = "Unexpected structure3d type: invalid or currupted file.";
constexpr const char* bad_triangle = "Polyhedron triangle index out of range: invalid or corrupted file.";
constexpr const char* bad_axis = "Unexpected extrusion axis: invalid or corrupted file.";
constexpr const char* bad_operation = "Unexpected boolean operation: invalid or corrupted file.";
constexpr const char* too_deep = "Constructive solids nested too deeply: invalid or corrupted file.";

// Two's-complement sums: deltas wrap as the writer's integers did, without signed overflow.
int64_t wrapping_sum(int64_t a, int64_t b) { return static_cast<int64_t>(uint64_t(a) + uint64_t(b)); }

// Vertices and triangles as deltas from the previous one. Counts are not trusted: the lists stop at
// the end of the data, and an index that names no vertex rejects the record, so that no later
// operation can read outside the vertex list.
std::shared_ptr<Structure3D> read_polyhedron(Vxf6Stream& stream, std::shared_ptr<Medium> medium,
                                             ErrorHandler& errors) {
    ByteReader& in = stream.input();
    if (in.get() != 0) return nullptr;
    std::vector<Vector3i> vertices;
    const uint64_t vertex_count = read_vxf6_varint(in);
    Vector3i vertex{};
    for (uint64_t n = 0; n < vertex_count && in; ++n) {
        for (std::size_t i = 0; i < 3; ++i) vertex[i] = wrapping_sum(vertex[i], read_vxf6_signed_varint(in));
        if (in) vertices.push_back(vertex);
    }
    std::vector<TriangleIndices> triangles;
    const uint64_t triangle_count = read_vxf6_varint(in);
    TriangleIndices triangle{};
    for (uint64_t n = 0; n < triangle_count && in; ++n) {
        for (std::size_t i = 0; i < 3; ++i) triangle[i] += read_vxf6_varint(in);
        if (in) triangles.push_back(triangle);
    }
    if (!in) return nullptr;  // the loader reports the input error
    if (Polyhedron::first_bad_index(triangles, vertices.size())) {
        errors.error(bad_triangle);
        return nullptr;
    }
    return std::make_shared<Polyhedron>(std::move(medium), std::move(vertices), std::move(triangles));
}

std::shared_ptr<Structure3D> read_extruded(Vxf6Stream& stream, std::shared_ptr<Medium> medium, ErrorHandler& errors) {
    ByteReader& in = stream.input();
    const int flags = in.get();
    auto face = stream.load<Structure>(LegacyKind::structure, errors);
    if (!face) return nullptr;
    Vector2i limits{{0, 0}};
    Vector2i dilations{{0, 0}};
    limits[0] = read_vxf6_signed_varint(in);
    limits[1] = read_vxf6_signed_varint(in);
    if (flags & 1) {
        dilations[0] = read_vxf6_signed_varint(in);
        dilations[1] = read_vxf6_signed_varint(in);
    }
    const int axis = in.get();
    if (!in) return nullptr;
    if (axis > 2) {
        errors.error(bad_axis);
        return nullptr;
    }
    return std::make_shared<Extruded>(std::move(medium), std::move(face), limits, dilations, axis);
}

// A count, then that many solids; a solid listed twice is kept once. False when one fails.
bool read_operands(Vxf6Stream& stream, OperandSet& operands, ErrorHandler& errors) {
    ByteReader& in = stream.input();
    const uint64_t count = read_vxf6_varint(in);
    for (uint64_t n = 0; n < count && in; ++n) {
        auto member = stream.load<Structure3D>(LegacyKind::structure3d, errors);
        if (!member) return false;
        operands.insert(std::move(member));
    }
    return true;
}

std::shared_ptr<Structure3D> read_constructive_solid(Vxf6Stream& stream, std::shared_ptr<Medium> medium,
                                                     ErrorHandler& errors) {
    ByteReader& in = stream.input();
    if (in.get() != 0) return nullptr;
    OperandSet first;
    OperandSet second;
    if (!read_operands(stream, first, errors) || !read_operands(stream, second, errors)) return nullptr;
    const int operation = in.get();
    if (!in) return nullptr;
    if (operation > 3) {
        errors.error(bad_operation);
        return nullptr;
    }
    // What the solid's own bound refuses is refused here too, instead of failing its construction.
    if (std::max(ConstructiveSolid::nesting_depth(first), ConstructiveSolid::nesting_depth(second)) >=
        constructive_nesting_limit) {
        errors.error(too_deep);
        return nullptr;
    }
    return std::make_shared<ConstructiveSolid>(std::move(first), std::move(second), BooleanOperation(operation),
                                               std::move(medium));
}

}  // namespace

std::shared_ptr<Structure3D> Vxf6Stream::read_structure3d(ErrorHandler& errors) {
    ByteReader& in = input();
    const int type = in.get();
    auto medium = load<Medium>(LegacyKind::medium, errors);
    if (!medium) return nullptr;
    std::shared_ptr<Structure3D> result;
    switch (type) {
        case 0: result = read_polyhedron(*this, std::move(medium), errors); break;
        case 1: result = read_extruded(*this, std::move(medium), errors); break;
        case 2: result = read_constructive_solid(*this, std::move(medium), errors); break;
        default: errors.error(unexpected_type); return nullptr;
    }
    if (!result) return nullptr;
    read_vxf6_base(*result, in, version);
    return result;
}

// The medium's serialized form through the medium codec (a binary JSON buffer up to version 3, the
// medium's own bytes after).
std::shared_ptr<Medium> Vxf6Stream::read_medium(ErrorHandler& errors) {
    const MediumCodec* codec = codec_for_reading<Medium>(errors);
    if (!codec) return nullptr;
    auto medium = codec->read_vxf6_data(*this, errors);
    // The loader reports a failed input; the message stands only when the codec reported nothing.
    if (!medium && input()) errors.error("Error in object deserialization.");
    return medium;
}

}  // namespace tessel
