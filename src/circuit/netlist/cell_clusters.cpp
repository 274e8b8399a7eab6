// Clustering each component of a tree once: a union-find over its own pieces and the clusters of
// every placed element, joined where pieces meet inside the component, between its own pieces and
// an element, and between two elements, each pair tested in the frame of the component that holds
// both. Exact quarter turns on the grid keep every contact test's answer what it is in the top's
// frame.
#include "circuit/netlist/cell_clusters.hpp"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "circuit/netlist/conductor_islands.hpp"
#include "circuit/netlist/shape_gathering.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "geometry/box_index.hpp"
#include "geometry/geometry_utils.hpp"
#include "layout/component.hpp"
#include "layout/placement.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"

namespace tessel {

namespace {

constexpr int max_depth = 256;
constexpr uint64_t max_nodes = uint64_t(1) << 26;
// Well inside the range where the box index's doubles hold every coordinate exactly.
constexpr int64_t max_reach = int64_t(1) << 50;
constexpr uint64_t max_flat_pieces = uint64_t(1) << 40;
constexpr uint64_t work_per_flat_piece = 64;
constexpr uint64_t base_work = uint64_t(1) << 16;

// p -> translation + R(turns x 90 degrees) F(p), F negating y when reflected.
struct ExactPlacement {
    int64_t tx = 0;
    int64_t ty = 0;
    int turns = 0;  // 0..3
    bool reflected = false;
};

Vector2i turned(int64_t x, int64_t y, int turns) {
    switch (turns) {
        case 0: return Vector2i{{x, y}};
        case 1: return Vector2i{{-y, x}};
        case 2: return Vector2i{{-x, -y}};
        default: return Vector2i{{y, -x}};
    }
}

Vector2i place(const ExactPlacement& t, const Vector2i& p) {
    const Vector2i r = turned(p[0], t.reflected ? -p[1] : p[1], t.turns);
    return Vector2i{{r[0] + t.tx, r[1] + t.ty}};
}

// The inverse of `place`.
Vector2i unplace(const ExactPlacement& t, const Vector2i& p) {
    const Vector2i r = turned(p[0] - t.tx, p[1] - t.ty, (4 - t.turns) % 4);
    return Vector2i{{r[0], t.reflected ? -r[1] : r[1]}};
}

Box2i box_of(const Vector2i& a, const Vector2i& b) {
    return Box2i{{{std::min(a[0], b[0]), std::min(a[1], b[1])}}, {{std::max(a[0], b[0]), std::max(a[1], b[1])}}};
}

Box2i place(const ExactPlacement& t, const Box2i& box) { return box_of(place(t, box.min), place(t, box.max)); }
Box2i unplace(const ExactPlacement& t, const Box2i& box) { return box_of(unplace(t, box.min), unplace(t, box.max)); }

// `outer` after `inner`, composed as the flat gathering composes a transform stack.
ExactPlacement compose(const ExactPlacement& outer, const ExactPlacement& inner) {
    const Vector2i t = place(outer, Vector2i{{inner.tx, inner.ty}});
    ExactPlacement result;
    result.tx = t[0];
    result.ty = t[1];
    result.turns = outer.reflected ? (outer.turns - inner.turns + 4) % 4 : (outer.turns + inner.turns) % 4;
    result.reflected = outer.reflected != inner.reflected;
    return result;
}

bool exact_placement(const Placement& placement, ExactPlacement& out) {
    const auto k = exact_quarter_turns(placement.rotation, placement.scaling);
    const int64_t grid = global_config.grid;
    if (!k || placement.translation[0] % grid != 0 || placement.translation[1] % grid != 0) return false;
    out.tx = placement.translation[0];
    out.ty = placement.translation[1];
    out.turns = int(((*k % 4) + 4) % 4);
    out.reflected = placement.x_reflection;
    return true;
}

// The piece as the flat gathering places it under the composed transform.
ConductorPolygon placed_piece(const ConductorPolygon& piece, const ExactPlacement& t) {
    ConductorPolygon placed;
    placed.layer = piece.layer;
    placed.polygon = piece.polygon;
    ErrorHandler ignored;  // exact quarter turns of on-grid polygons in range report nothing
    if (t.turns != 0 || t.reflected)
        placed.polygon.transform(Vector2i{{t.tx, t.ty}}, t.turns * 90.0, 1.0, t.reflected, ignored);
    else if (t.tx != 0 || t.ty != 0)
        placed.polygon.translate(Vector2i{{t.tx, t.ty}}, ignored);
    placed.bounds = placed.polygon.bounds();
    placed.is_rectangle = polygon_is_rectangle(placed.polygon, placed.bounds);
    return placed;
}

// The largest coordinate magnitude of any vertex. The outer ring's is at a corner of its bounds;
// holes are walked, since a polygon taken as given need not hold its holes inside the outer ring.
int64_t reach_of(const Polygon& polygon, const Box2i& outer_bounds) {
    int64_t reach = std::max({std::abs(outer_bounds.min[0]), std::abs(outer_bounds.min[1]),
                              std::abs(outer_bounds.max[0]), std::abs(outer_bounds.max[1])});
    for (const Ring& hole : polygon.holes)
        for (const Vector2i& v : hole) reach = std::max({reach, std::abs(v[0]), std::abs(v[1])});
    return reach;
}

class UnionFind {
public:
    explicit UnionFind(uint64_t size) : parent_(size) { std::iota(parent_.begin(), parent_.end(), uint64_t(0)); }
    uint64_t find(uint64_t x) {
        uint64_t root = x;
        while (parent_[root] != root) root = parent_[root];
        while (parent_[x] != root) x = std::exchange(parent_[x], root);
        return root;
    }
    void unite(uint64_t a, uint64_t b) {
        a = find(a);
        b = find(b);
        if (a != b) parent_[std::max(a, b)] = std::min(a, b);
    }

private:
    std::vector<uint64_t> parent_;
};

}  // namespace

struct CellClusters::Cell {
    struct Element {
        uint32_t cell = 0;
        ExactPlacement placement;
        Box2i bounds;             // of the placed cell's pieces
        uint64_t first_node = 0;  // node of the placed cell's cluster 0
    };
    std::vector<ConductorPolygon> own;
    std::vector<Element> elements;
    bool has_pieces = false;
    uint64_t flat_pieces = 0;  // pieces the flat extraction places for this cell, saturating
    Box2i bounds;  // of every piece below, when it has any
    int64_t reach = 0;
    uint64_t nested = 1;  // most elements placed along one path down from here
    // Own pieces first, then each element's clusters: the cluster of the cell each node is in.
    std::vector<uint32_t> node_cluster;
    uint32_t clusters = 0;
    // Own pieces, then elements, by position.
    std::unique_ptr<BoxIndex> index;
};

namespace {

struct Found {
    ConductorPolygon piece;
    uint32_t cluster;
};

using Cell = CellClusters::Cell;

// The pieces below `cell`, placed into the frame of its parent by `placement`, whose boxes meet
// `box` (in that frame), each with its cluster of `cell`.
void collect(const std::vector<Cell>& cells, uint32_t index, const ExactPlacement& placement, const Box2i& box,
             std::vector<Found>& out) {
    const Cell& cell = cells[index];
    const Box2i local = unplace(placement, box);
    for (const uint64_t i : cell.index->query(local)) {
        if (i < cell.own.size()) {
            out.push_back(Found{placed_piece(cell.own[i], placement), cell.node_cluster[i]});
            continue;
        }
        const Cell::Element& element = cell.elements[i - cell.own.size()];
        const std::size_t first = out.size();
        collect(cells, element.cell, compose(placement, element.placement), box, out);
        for (std::size_t j = first; j < out.size(); ++j)
            out[j].cluster = cell.node_cluster[element.first_node + out[j].cluster];
    }
}

class CellBuilder {
public:
    CellBuilder(std::vector<Cell>& cells, const SortedLayerSet& conductive, const SortedLayerSet& device,
                const ConnectivityOptions& options, const LayerPairSet& pairs, GatherState& state)
        : cells_(cells), conductive_(conductive), device_(device), pairs_(pairs),
          abutment_(options.connect_by_abutment), black_boxes_(options), state_(state) {}

    // The index of the component's cell, or -1 when the tree does not qualify.
    int64_t build(const Component& component, int depth, bool top) {
        if (const auto found = built_.find(&component); found != built_.end()) return found->second;
        if (depth > max_depth || !path_.insert(&component).second) return -1;
        if (black_boxes_.applies(component, top)) return -1;
        Cell cell;
        if (!gather_own(component, cell) || !place_elements(component, cell, depth)) return -1;
        if (!cluster(cell)) return -1;
        path_.erase(&component);
        const auto index = int64_t(cells_.size());
        cells_.push_back(std::move(cell));
        built_.emplace(&component, index);
        return index;
    }

private:
    bool gather_own(const Component& component, Cell& cell) {
        for (const auto& [layer, list] : component.structures) {
            const bool conducts = conductive_.contains(layer);
            if (!conducts && !device_.contains(layer)) continue;
            for (const auto& structure : list) {
                if (!structure) continue;
                if (!conducts) return false;  // a device marker: the flat extraction cuts pieces by it
                CachedStructurePolygon converted;
                ErrorHandler local;
                if (!structure_polygon(*structure, state_, true, converted, local)) return false;
                if (local.level != 0) {
                    // The flat extraction that takes over converts it again, and reports what
                    // converting reports.
                    state_.polygon_cache.erase(structure.get());
                    return false;
                }
                if (!converted.positive_area) continue;
                if (!converted.on_grid) return false;
                ConductorPolygon piece;
                piece.layer = layer;
                piece.bounds = converted.polygon.bounds();
                piece.is_rectangle = polygon_is_rectangle(converted.polygon, piece.bounds);
                piece.polygon = std::move(converted.polygon);
                cell.reach = std::max(cell.reach, reach_of(piece.polygon, piece.bounds));
                cell.own.push_back(std::move(piece));
            }
        }
        cell.flat_pieces = cell.own.size();
        return cell.reach <= max_reach;
    }

    bool place_elements(const Component& component, Cell& cell, int depth) {
        uint64_t node = cell.own.size();
        for (const auto& reference : component.references) {
            if (!reference || !reference->component) continue;
            const int64_t child_index = build(*reference->component, depth + 1, false);
            if (child_index < 0) return false;
            const uint64_t count = reference->repetition.size();
            if (count == 0) continue;
            // `cells_` may have grown: the child is read by index from here on.
            cell.nested = std::max(cell.nested, nested_elements(count, cells_[child_index].nested));
            ErrorHandler local;
            if (!expansion_fits(cell.nested, local)) return false;
            for (uint64_t e = 0; e < count; ++e) {
                const Vector2i offset = reference->repetition.offset(e, local);
                Placement placement;
                if (local.level != 0 || !element_placement(*reference, offset, placement, local)) return false;
                const Cell& child = cells_[child_index];
                if (!child.has_pieces) continue;
                Cell::Element element;
                element.cell = uint32_t(child_index);
                if (!exact_placement(placement, element.placement)) return false;
                const int64_t shift = std::max(std::abs(placement.translation[0]), std::abs(placement.translation[1]));
                if (shift > max_reach || child.reach > max_reach - shift) return false;
                cell.reach = std::max(cell.reach, child.reach + shift);
                element.bounds = place(element.placement, child.bounds);
                element.first_node = node;
                node += child.clusters;
                cell.flat_pieces = std::min(cell.flat_pieces + child.flat_pieces, max_flat_pieces);
                if (node > max_nodes) return false;
                cell.elements.push_back(element);
            }
        }
        return true;
    }

    bool cluster(Cell& cell) {
        const uint64_t own_count = cell.own.size();
        std::vector<Box2i> bounds;
        bounds.reserve(own_count + cell.elements.size());
        for (const ConductorPolygon& piece : cell.own) bounds.push_back(piece.bounds);
        for (const Cell::Element& element : cell.elements) bounds.push_back(element.bounds);
        cell.index = std::make_unique<BoxIndex>(bounds);

        uint64_t nodes = cell.own.size();
        if (!cell.elements.empty()) nodes = cell.elements.back().first_node + cells_[cell.elements.back().cell].clusters;
        UnionFind sets(nodes);
        ErrorHandler local;
        // Pieces gathered and pairs tested here, held to a multiple of what the flat extraction
        // would place: elements that overlap widely are left to the flat extraction.
        uint64_t work = 0;
        const uint64_t allowance = work_per_flat_piece * cell.flat_pieces + base_work;

        // Own pieces with each other and with the pieces of the elements they meet.
        std::vector<Found> found;
        for (uint64_t i = 0; i < own_count; ++i) {
            for (const uint64_t j : cell.index->query(cell.own[i].bounds)) {
                if (j < own_count) {
                    if (j > i && sets.find(i) != sets.find(j) &&
                        pieces_connect(cell.own[i], cell.own[j], pairs_, abutment_, local))
                        sets.unite(i, j);
                    continue;
                }
                const Cell::Element& element = cell.elements[j - own_count];
                found.clear();
                collect(cells_, element.cell, element.placement, cell.own[i].bounds, found);
                work += found.size() + 1;
                if (work > allowance) return false;
                for (const Found& f : found) {
                    const uint64_t other = element.first_node + f.cluster;
                    if (sets.find(i) != sets.find(other) && pieces_connect(cell.own[i], f.piece, pairs_, abutment_, local))
                        sets.unite(i, other);
                }
            }
        }

        // Two elements whose boxes meet, over the pieces of both in the shared part of the boxes.
        std::vector<Found> other_found;
        for (uint64_t a = 0; a < cell.elements.size(); ++a) {
            const Cell::Element& first = cell.elements[a];
            for (const uint64_t position : cell.index->query(first.bounds)) {
                if (position < own_count || position - own_count <= a) continue;
                const Cell::Element& second = cell.elements[position - own_count];
                const Box2i shared{{{std::max(first.bounds.min[0], second.bounds.min[0]),
                                     std::max(first.bounds.min[1], second.bounds.min[1])}},
                                   {{std::min(first.bounds.max[0], second.bounds.max[0]),
                                     std::min(first.bounds.max[1], second.bounds.max[1])}}};
                if (++work > allowance) return false;
                found.clear();
                other_found.clear();
                collect(cells_, first.cell, first.placement, shared, found);
                if (found.empty()) continue;
                collect(cells_, second.cell, second.placement, shared, other_found);
                work += found.size() + other_found.size();
                if (work > allowance) return false;
                std::vector<Box2i> other_bounds;
                other_bounds.reserve(other_found.size());
                for (const Found& q : other_found) other_bounds.push_back(q.piece.bounds);
                const BoxIndex others(other_bounds);
                for (const Found& p : found) {
                    const uint64_t node_p = first.first_node + p.cluster;
                    const std::vector<uint64_t> meeting = others.query(p.piece.bounds);
                    work += meeting.size();
                    if (work > allowance) return false;
                    for (const uint64_t k : meeting) {
                        const Found& q = other_found[k];
                        const uint64_t node_q = second.first_node + q.cluster;
                        if (sets.find(node_p) == sets.find(node_q)) continue;
                        if (pieces_connect(p.piece, q.piece, pairs_, abutment_, local)) sets.unite(node_p, node_q);
                    }
                }
            }
        }
        if (local.level != 0) return false;

        // Clusters numbered in order of their first node.
        cell.node_cluster.assign(nodes, 0);
        std::unordered_map<uint64_t, uint32_t> numbers;
        for (uint64_t n = 0; n < nodes; ++n) {
            const auto [it, added] = numbers.try_emplace(sets.find(n), uint32_t(numbers.size()));
            cell.node_cluster[n] = it->second;
        }
        cell.clusters = uint32_t(numbers.size());
        cell.has_pieces = nodes > 0;
        bool first = true;
        const auto widen = [&](const Box2i& box) {
            if (first) cell.bounds = box;
            cell.bounds.min[0] = std::min(cell.bounds.min[0], box.min[0]);
            cell.bounds.min[1] = std::min(cell.bounds.min[1], box.min[1]);
            cell.bounds.max[0] = std::max(cell.bounds.max[0], box.max[0]);
            cell.bounds.max[1] = std::max(cell.bounds.max[1], box.max[1]);
            first = false;
        };
        for (const Box2i& box : bounds) widen(box);
        return true;
    }

    std::vector<Cell>& cells_;
    const SortedLayerSet& conductive_;
    const SortedLayerSet& device_;
    const LayerPairSet& pairs_;
    const bool abutment_;
    const BlackBoxRule black_boxes_;
    std::unordered_map<const Component*, int64_t> built_;
    std::unordered_set<const Component*> path_;
    GatherState& state_;
};

}  // namespace

CellClusters::CellClusters() = default;
CellClusters::~CellClusters() = default;

std::unique_ptr<CellClusters> CellClusters::build(const Component& top, const SortedLayerSet& conductive,
                                                  const SortedLayerSet& device, const ConnectivityOptions& options,
                                                  const LayerPairSet& pairs, GatherState& state) {
    if (!options.black_boxes.empty()) return nullptr;
    std::unique_ptr<CellClusters> clusters(new CellClusters());
    CellBuilder builder(clusters->cells_, conductive, device, options, pairs, state);
    const int64_t index = builder.build(top, 0, true);
    if (index < 0) return nullptr;
    clusters->top_ = uint32_t(index);
    return clusters;
}

void CellClusters::for_each_piece(const Box2i& box,
                                  const std::function<void(const ConductorPolygon&, uint64_t)>& visit) const {
    std::vector<Found> found;
    collect(cells_, top_, ExactPlacement{}, box, found);
    for (const Found& f : found) visit(f.piece, f.cluster);
}

}  // namespace tessel
