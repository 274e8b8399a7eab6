// Joining conductor pieces into islands with a union-find over a box index of the pieces.
#include "circuit/netlist/conductor_islands.hpp"

#include <algorithm>
#include <cassert>
#include <utility>

#include "circuit/netlist/piece_bounds.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "geometry/box_index.hpp"
#include "geometry/polygon_intersection.hpp"
#include "layout/component.hpp"
#include "layout/polygon_sets.hpp"

namespace tessel {
namespace {

// Whether two pieces on a connected pair of layers connect without abutment: they must share area.
bool overlap_with_area(const ConductorPolygon& a, const ConductorPolygon& b, ErrorHandler& errors) {
    const int64_t x0 = std::max(a.bounds.min[0], b.bounds.min[0]);
    const int64_t x1 = std::min(a.bounds.max[0], b.bounds.max[0]);
    const int64_t y0 = std::max(a.bounds.min[1], b.bounds.min[1]);
    const int64_t y1 = std::min(a.bounds.max[1], b.bounds.max[1]);
    // Boxes that share only an edge or a corner overlap in a strip of zero width or height, so no
    // area can be common: x ranges 0..10 and 10..20 give x0 == x1 == 10. The caller must already
    // know that the boxes meet, because disjoint ones would give x0 > x1 and pass this test.
    if (x0 == x1 || y0 == y1) return false;
    if (a.is_rectangle && b.is_rectangle) return true;
    // The exact intersection is computed only when a box comparison cannot decide; shared parts
    // without positive area do not count.
    for (const Polygon& shared : boolean_pair(a.polygon, b.polygon, boolean_intersection, grid_settings()))
        if (shared.area(errors).sign() > 0) return true;
    return false;
}

}  // namespace

bool shapes_in_contact(const Polygon& a, const Box2i& a_bounds, bool a_rectangle, const Polygon& b,
                       const Box2i& b_bounds, bool b_rectangle) {
    if (!boxes_meet(a_bounds, b_bounds)) return false;
    if (a_rectangle && b_rectangle) return true;
    return polygons_intersect(a, b);
}

bool pieces_connect(const ConductorPolygon& a, const ConductorPolygon& b, const LayerPairSet& pairs,
                    bool connect_by_abutment, ErrorHandler& errors) {
    // Within a layer `connect_by_abutment` plays no part: a shared edge or corner is enough.
    if (a.layer == b.layer)
        return shapes_in_contact(a.polygon, a.bounds, a.is_rectangle, b.polygon, b.bounds, b.is_rectangle);
    if (!layer_pair_set_contains(pairs, a.layer, b.layer) || !boxes_meet(a.bounds, b.bounds)) return false;
    return connect_by_abutment
               ? shapes_in_contact(a.polygon, a.bounds, a.is_rectangle, b.polygon, b.bounds, b.is_rectangle)
               : overlap_with_area(a, b, errors);
}

struct ConductorIslands::Index {
    explicit Index(const std::vector<Box2i>& bounds) : boxes(bounds) {}
    BoxIndex boxes;
};

ConductorIslands::ConductorIslands(const std::vector<ConductorPolygon>& conductors)
    : conductors_(conductors),
      index_(std::make_unique<Index>(piece_bounds(conductors))),
      parent_(conductors.size()) {
    // Every piece starts as its own root, an island of one.
    for (uint64_t i = 0; i < parent_.size(); ++i) parent_[i] = i;
}

// Defaulted here rather than in the header because `unique_ptr` needs the complete `Index` to
// delete it.
ConductorIslands::~ConductorIslands() = default;

uint64_t ConductorIslands::find(uint64_t position) {
    assert(position < parent_.size());
    // The first loop walks to the root, the second points the entries on the way straight at it.
    // With parents 3 -> 2 -> 0, find(3) returns 0 and leaves 3 pointing to 0, which keeps later
    // walks short.
    uint64_t root = position;
    while (parent_[root] != root) root = parent_[root];
    while (parent_[position] != root) position = std::exchange(parent_[position], root);
    return root;
}

std::vector<uint64_t> ConductorIslands::query(const Box2i& box) const { return index_->boxes.query(box); }

void ConductorIslands::join(const LayerPairSet& pairs, bool connect_by_abutment, ErrorHandler& errors) {
    for (uint64_t i = 0; i < conductors_.size(); ++i) {
        const ConductorPolygon& a = conductors_[i];
        for (const uint64_t j : query(a.bounds)) {
            // Two pieces whose boxes meet find each other from both sides, and a piece finds
            // itself; j > i leaves one test per pair. Pieces already in one island skip the
            // geometry test.
            if (j <= i || find(i) == find(j)) continue;
            if (!pieces_connect(a, conductors_[j], pairs, connect_by_abutment, errors)) continue;
            const uint64_t root_a = find(i);
            const uint64_t root_b = find(j);
            // The smaller root stays, so an island's root is its smallest position whatever the order.
            if (root_a < root_b) parent_[root_b] = root_a;
            else parent_[root_a] = root_b;
        }
    }
}

}  // namespace tessel
