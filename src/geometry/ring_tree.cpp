// Ring-nesting tree: building by containment, centroid order and shape signatures.
#include "geometry/ring_tree.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "core/exact_arithmetic.hpp"
#include "geometry/point_in_polygon.hpp"

namespace tessel {
namespace {

// Arranges the rings of polygons with holes into a tree whose levels alternate between filled
// regions and holes. `build_ring_tree` turns each accepted polygon into a two-level node and hands
// it to `insert`, which finds its place through the vertex-in-ring tests here, so polygons may
// arrive in any nesting order. Child lists are then sorted by centroid, and only afterwards are
// signatures computed, because a signature concatenates the children's codes in list order.
bool all_vertices_inside(const Ring& inner, const Ring& outer) {
    return std::all_of(inner.begin(), inner.end(), [&](const Vector2i& p) { return point_in_polygon(p, outer); });
}

bool any_vertex_inside(const Ring& inner, const Ring& outer) {
    return std::any_of(inner.begin(), inner.end(), [&](const Vector2i& p) { return point_in_polygon(p, outer); });
}

Vector2i centroid_key(const Ring& ring) {
    // `mean_point` would give the origin for an empty ring, which would sort it among real rings;
    // the lowest pair puts it in front.
    if (ring.empty()) {
        constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
        return {{lowest, lowest}};
    }
    return mean_point(ring);
}

int32_t ring_code(const Ring& ring) {
    if (ring.size() < 3) return 0;
    return is_convex_ring(ring) ? 1 : -1;
}

// `node` must be the root or a hole: its children are regions, and the recursion skips a level to
// call itself on each region's holes.
void walk_regions(const RingTreeNode& node, std::vector<const RingTreeNode*>& regions) {
    for (const RingTreeNode& region : node.children) {
        regions.push_back(&region);
        for (const RingTreeNode& hole : region.children) walk_regions(hole, regions);
    }
}

}  // namespace

void RingTreeNode::insert(RingTreeNode node) {
    RingTreeNode* parent = this;
    for (bool descended = true; descended;) {
        descended = false;
        // Each pass goes two levels down, from region to hole, so `parent` is always this node or
        // a hole below it. Both loops must be left once `parent` changes, since they still iterate
        // over the old parent's lists.
        for (RingTreeNode& child : parent->children) {
            for (RingTreeNode& hole : child.children) {
                if (all_vertices_inside(node.ring, hole.ring)) {
                    parent = &hole;
                    descended = true;
                    break;
                }
            }
            if (descended) break;
        }
    }

    // `before` trails `it` by one element because a forward_list can only erase the element after
    // a given position.
    auto before = parent->children.before_begin();
    for (auto it = parent->children.begin(); it != parent->children.end();) {
        RingTreeNode* target = nullptr;
        if (all_vertices_inside(it->ring, node.ring)) {
            for (RingTreeNode& hole : node.children) {
                if (any_vertex_inside(it->ring, hole.ring)) {
                    target = &hole;
                    break;
                }
            }
        }
        if (!target) {
            before = it++;
            continue;
        }
        // The sibling is moved out before its list element is destroyed. `target` points into
        // `node.children`, so adoption has to finish before `node` itself is moved into the list.
        RingTreeNode adopted = std::move(*it);
        it = parent->children.erase_after(before);
        target->insert(std::move(adopted));
    }
    parent->children.push_front(std::move(node));
}

void RingTreeNode::sort_children() {
    if (children.empty()) return;
    std::vector<RingTreeNode> nodes;
    nodes.reserve(static_cast<std::size_t>(std::distance(children.begin(), children.end())));
    for (RingTreeNode& child : children) {
        child.sort_children();
        nodes.push_back(std::move(child));
    }
    sort_by_centroid(nodes);
    children.clear();
    // `push_front` reverses, so the sorted nodes are walked from last to first.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) children.push_front(std::move(*it));
}

void RingTreeNode::compute_signature() {
    signature.clear();
    signature.push_back(ring_code(ring));
    for (RingTreeNode& child : children) {
        child.compute_signature();
        // A region with a convex outer ring and one convex hole has the list 1, 2; under the root
        // it becomes 0, 2, 3. Zero stays zero at every depth.
        for (const int32_t code : child.signature) signature.push_back(code > 0 ? code + 1 : code < 0 ? code - 1 : 0);
    }
}

void sort_by_centroid(std::span<RingTreeNode> nodes) {
    struct Entry {
        Vector2i key;
        std::size_t position;
    };
    std::vector<Entry> order;
    order.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) order.push_back({centroid_key(nodes[i].ring), i});
    std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) {
        if (a.key[0] != b.key[0]) return a.key[0] < b.key[0];
        if (a.key[1] != b.key[1]) return a.key[1] < b.key[1];
        return a.position < b.position;
    });
    // Permute in place along the cycles of the order, one move per node.
    std::vector<bool> placed(nodes.size(), false);
    // With keys 30, 10, 20 the order's positions are 1, 2, 0: slot 0 takes node 1, slot 1 takes
    // node 2, and slot 2 closes the cycle with the held node.
    for (std::size_t start = 0; start < nodes.size(); ++start) {
        if (placed[start]) continue;
        RingTreeNode held = std::move(nodes[start]);
        std::size_t slot = start;
        while (true) {
            placed[slot] = true;
            const std::size_t source = order[slot].position;
            if (source == start) {
                nodes[slot] = std::move(held);
                break;
            }
            nodes[slot] = std::move(nodes[source]);
            slot = source;
        }
    }
}

bool is_convex_ring(std::span<const Vector2i> ring) {
    const std::size_t n = ring.size();
    if (n < 3) return false;
    bool left = false;
    bool right = false;
    for (std::size_t i = 0; i < n; ++i) {
        // The indices wrap, so each corner, including those at the closing edge, is tested once.
        const int turn = turn_sign(ring[(i + n - 2) % n], ring[(i + n - 1) % n], ring[i]);
        left = left || turn > 0;
        right = right || turn < 0;
        if (left && right) return false;
    }
    return true;
}

RingTreeNode build_ring_tree(std::span<const PolygonRings> polygons) {
    RingTreeNode root;
    for (const PolygonRings& polygon : polygons) {
        if (exact_polygon_area(polygon.vertices).sign() <= 0) continue;
        RingTreeNode node;
        node.ring = polygon.vertices;
        for (const Ring& hole : polygon.holes) {
            if (exact_polygon_area(hole).is_zero()) continue;
            // Holes are collected in reverse; `sort_children` later orders them by centroid.
            node.children.push_front(RingTreeNode{hole, {}, {}});
        }
        root.insert(std::move(node));
    }
    root.sort_children();
    root.compute_signature();
    return root;
}

Vector2i mean_point(std::span<const Vector2i> points) {
    if (points.empty()) return {};
    // Summed in 128 bits: the mean always fits 64 bits even where the sum does not.
    int128 sx = 0;
    int128 sy = 0;
    for (const Vector2i& p : points) {
        sx += p[0];
        sy += p[1];
    }
    const int128 n = static_cast<int128>(points.size());
    return {{static_cast<int64_t>(sx / n), static_cast<int64_t>(sy / n)}};
}

// The pointers refer into `root`, which must outlive them and keep its nodes in place.
std::vector<const RingTreeNode*> filled_regions(const RingTreeNode& root) {
    std::vector<const RingTreeNode*> regions;
    walk_regions(root, regions);
    return regions;
}

}  // namespace tessel
