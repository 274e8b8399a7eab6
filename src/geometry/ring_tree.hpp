// The ring-nesting tree: the rings of non-overlapping polygons with holes arranged by containment.
#pragma once

#include <cstdint>
#include <forward_list>
#include <span>
#include <vector>

#include "core/vector.hpp"
#include "geometry/rings.hpp"

namespace tessel {

// The root stands for the whole plane and has an empty ring. A node at odd depth is the outer ring
// (counter-clockwise, non-zero area) of a filled region whose holes are exactly its children; a
// node at even depth above zero is a hole, whose children are the islands inside it.
//
// A node owns its subtree. Trees are built once by `build_ring_tree` and only read afterwards.
struct RingTreeNode {
    // Vertices in order, grid units; the closing vertex is not repeated. Empty for the root.
    Ring ring;
    std::forward_list<RingTreeNode> children;
    // One code per node of the subtree, in preorder: 0 for a ring of fewer than 3 vertices, +1 for
    // a convex ring, −1 otherwise; the codes taken from a child's list have their magnitude raised
    // by one. Two trees with equal signatures have the same nesting and convexity, ring for ring.
    std::vector<int32_t> signature;

    // Places a node (moved in with its ring and subtree) below this one: it descends into the hole
    // that contains all of its vertices, adopts the siblings that lie inside it by moving each into
    // the first of its holes that holds one of their vertices, and becomes the first child. A point
    // on a ring counts as inside it. Siblings inside the new ring but in none of its holes (only
    // possible for overlapping input) stay where they are.
    void insert(RingTreeNode node);
    // Sorts every child list of the subtree by centroid (`sort_by_centroid`).
    void sort_children();
    // Recomputes the signature of every node of the subtree.
    void compute_signature();
};

// Builds the tree of the given polygons (their outer rings and holes). Polygons whose outer ring
// is clockwise or has zero area are skipped whole; zero-area holes are skipped; holes of either
// orientation are kept. Child lists come sorted and signatures computed. Meant for polygons that do
// not overlap, such as the results of `offset_rings`.
RingTreeNode build_ring_tree(std::span<const PolygonRings> polygons);

// Orders the nodes by the integer mean of their ring's vertices (truncated toward zero), x first,
// then y; a node with an empty ring comes first. Nodes with equal keys keep their relative order.
// Rings are moved, never copied.
void sort_by_centroid(std::span<RingTreeNode> nodes);

// The mean of the points, each coordinate truncated toward zero (summed without overflow); the
// origin for no points. The centroid key of `sort_by_centroid`.
Vector2i mean_point(std::span<const Vector2i> points);

// False for fewer than 3 vertices; otherwise true unless the ring turns both left and right
// somewhere (collinear vertices are ignored, either orientation is accepted, and a self-
// intersecting ring that always turns one way counts as convex). Exact.
bool is_convex_ring(std::span<const Vector2i> ring);

// The filled regions of a tree in walk order: each region (an odd-depth node, its children being
// the holes), followed by the regions inside its holes, then the next region.
std::vector<const RingTreeNode*> filled_regions(const RingTreeNode& root);

}  // namespace tessel
