// Whole bulk tables of a scene for the Python record methods, read out of the mapping once.
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// In memory the vector is the table; a mapped table is read element by element through its
// accessor, so that a damaged chunk gives failure values and the sticky flag instead of bytes.
template <typename Element, typename Read>
const std::vector<Element>& materialize(std::vector<Element>& table, bool mapped, uint64_t count, Read read) {
    if (!mapped || !table.empty()) return table;
    table.reserve(count);
    for (uint64_t index = 0; index < count; ++index) table.push_back(read(index));
    return table;
}

}  // namespace

const std::vector<ViewportPlacementRecord>& ViewportScene::materialize_placements() const {
    return materialize(bulk_.placements, mapped_.placements != nullptr, placement_count(),
                       [this](uint64_t i) { return placement_record(i); });
}

const std::vector<Vector2i>& ViewportScene::materialize_coordinates() const {
    return materialize(bulk_.coordinates, mapped_.coordinates != nullptr, coordinate_count(),
                       [this](uint64_t i) { return coordinate(i); });
}

const std::vector<uint64_t>& ViewportScene::materialize_ring_ends() const {
    return materialize(bulk_.ring_ends, mapped_.ring_ends != nullptr, ring_end_count(),
                       [this](uint64_t i) { return ring_end(i); });
}

const std::vector<Vector2d>& ViewportScene::materialize_mesh_vertices() const {
    return materialize(bulk_.mesh_vertices, mapped_.mesh_vertices != nullptr, mesh_vertex_count(),
                       [this](uint64_t i) { return mesh_vertex(i); });
}

const std::vector<ViewportTriangle>& ViewportScene::materialize_triangles() const {
    return materialize(bulk_.triangles, mapped_.triangles != nullptr, triangle_count(),
                       [this](uint64_t i) { return triangle(i); });
}

const std::vector<ViewportEdge>& ViewportScene::materialize_edges() const {
    return materialize(bulk_.edges, mapped_.edges != nullptr, edge_count(),
                       [this](uint64_t i) { return edge(i); });
}

}  // namespace tessel
