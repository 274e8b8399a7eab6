// Bounding boxes and convex hulls of components and references, each object measured once per
// request, and the corner elements of a repetition lattice.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/saturating.hpp"
#include "geometry/convex_hull.hpp"
#include "geometry/geometry_utils.hpp"
#include "geometry/rings.hpp"
#include "layout/component.hpp"
#include "layout/hierarchy_walk.hpp"
#include "layout/label.hpp"
#include "layout/placement.hpp"
#include "layout/polygon.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_spec.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout/terminal.hpp"

namespace tessel {

namespace {

constexpr int64_t all_elements = -1;

// The measurement keeps "nothing to bound" apart from a box that happens to be all zero: a box
// with min above max holds nothing, widening by it changes nothing, and only the public results
// turn it into the all-zero box. So a referenced component with nothing to bound under the request
// (all its layers filtered out, or only labels while labels are left out) adds nothing to its
// parent, instead of the point where its origin lands.
constexpr Box2i nothing_box() {
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    constexpr int64_t highest = std::numeric_limits<int64_t>::max();
    return Box2i{{{highest, highest}}, {{lowest, lowest}}};
}

bool holds_nothing(const Box2i& box) { return box.max[0] < box.min[0] || box.max[1] < box.min[1]; }

Box2i finished(const Box2i& box) { return holds_nothing(box) ? Box2i{} : box; }

void widen(Box2i& box, const Vector2i& point) {
    for (int i = 0; i < 2; ++i) {
        box.min[i] = std::min(box.min[i], point[i]);
        box.max[i] = std::max(box.max[i], point[i]);
    }
}

void widen(Box2i& box, const Box2i& other) {
    if (holds_nothing(other)) return;
    widen(box, other.min);
    widen(box, other.max);
}

bool passes(const LayerSet* layers, const Layer& layer) { return layers == nullptr || layers->contains(layer); }

// The two ends of the face of a planar port.
void widen_by_port(Box2i& box, const Port& port) {
    if (!port.spec) return;
    for (const Vector2i& end : port.face_ends()) widen(box, end);
}

// The lattice offsets at which a reference is measured: one element, or the corner elements,
// whose extremes are those of the whole lattice.
std::vector<Vector2i> measured_offsets(const Reference& reference, int64_t index, ErrorHandler& errors) {
    if (index < 0) return reference.repetition.corner_offsets();
    return {reference.repetition.offset(uint64_t(index), errors)};
}

// One bounds or hull request: its flags, filter, memos, error collector and the guard of its walk.
class Measure {
public:
    Measure(bool include_labels, const LayerSet* layers, BoundsMemo* bounds_memo, HullMemo& hull_memo,
            ErrorHandler& errors)
        : include_labels_(include_labels), layers_(layers), bounds_memo_(bounds_memo), hull_memo_(hull_memo),
          errors_(errors) {}

    Box2i component_box(const Component& component, bool include_ports);
    Box2i reference_box(const Reference& reference, int64_t index);
    std::vector<Vector2i> component_hull(const Component& component);
    std::vector<Vector2i> reference_hull(const Reference& reference, int64_t index);

private:
    bool include_labels_;
    const LayerSet* layers_;
    BoundsMemo* bounds_memo_;  // null for hull requests, which never measure boxes
    HullMemo& hull_memo_;
    ErrorHandler& errors_;
    HierarchyWalk walk_;
};

Box2i Measure::component_box(const Component& component, bool include_ports) {
    const MeasureKey key{&component, all_elements};
    if (const auto it = bounds_memo_->find(key); it != bounds_memo_->end()) return it->second;

    Box2i box = nothing_box();
    {
        HierarchyStep step(walk_, component, true, errors_);
        if (!step) return box;
        for (const auto& [layer, list] : component.structures) {
            if (!passes(layers_, layer)) continue;
            for (const auto& structure : list)
                if (structure) widen(box, structure->bounds(errors_));
        }
        if (include_labels_) {
            for (const auto& [layer, list] : component.labels) {
                if (!passes(layers_, layer)) continue;
                for (const auto& label : list)
                    if (label) widen(box, label->origin);
            }
        }
        for (const auto& reference : component.references)
            if (reference && reference->component && reference->repetition.size() != 0)
                widen(box, reference_box(*reference, all_elements));
    }
    if (include_ports) {
        for (const auto& [name, port] : component.ports)
            if (port) widen_by_port(box, *port);
        for (const auto& [name, port] : component.ports3d)
            if (port) widen(box, Vector2i{{port->center[0], port->center[1]}});
        for (const auto& [name, terminal] : component.terminals)
            if (terminal && terminal->structure) widen(box, terminal->structure->bounds(errors_));
    }
    bounds_memo_->insert_or_assign(key, box);
    return box;
}

Box2i Measure::reference_box(const Reference& reference, int64_t index) {
    const MeasureKey key{&reference, index};
    if (const auto it = bounds_memo_->find(key); it != bounds_memo_->end()) return it->second;

    Box2i box = nothing_box();
    if (reference.component && reference.repetition.size() != 0) {
        if (exact_quarter_turns(reference.rotation, 1.0)) {
            // A quarter turn maps the component's box onto a box: its four corners place it exactly.
            const Box2i b = component_box(*reference.component, false);
            if (!holds_nothing(b)) {
                const std::vector<Vector2i> corners{b.min, Vector2i{{b.max[0], b.min[1]}}, b.max,
                                                    Vector2i{{b.min[0], b.max[1]}}};
                for (const Vector2i& offset : measured_offsets(reference, index, errors_)) {
                    Placement placement;
                    std::vector<Vector2i> placed;
                    if (element_placement(reference, offset, placement, errors_) &&
                        place_points(corners, placement, placed, errors_))
                        widen(box, points_bounds(placed));
                }
            }
        } else {
            const std::vector<Vector2i> hull = reference_hull(reference, index);
            if (!hull.empty()) widen(box, points_bounds(hull));
        }
    }
    bounds_memo_->insert_or_assign(key, box);
    return box;
}

std::vector<Vector2i> Measure::component_hull(const Component& component) {
    const MeasureKey key{&component, all_elements};
    if (const auto it = hull_memo_.find(key); it != hull_memo_.end()) return it->second;

    std::vector<Vector2i> points;
    {
        HierarchyStep step(walk_, component, true, errors_);
        if (!step) return points;
        for (const auto& [layer, list] : component.structures) {
            if (!passes(layers_, layer)) continue;
            for (const auto& structure : list) {
                if (!structure) continue;
                const Polygon outline = structure->to_polygon(errors_);
                points.insert(points.end(), outline.vertices.begin(), outline.vertices.end());
            }
        }
        if (include_labels_) {
            for (const auto& [layer, list] : component.labels) {
                if (!passes(layers_, layer)) continue;
                for (const auto& label : list)
                    if (label) points.push_back(label->origin);
            }
        }
        for (const auto& reference : component.references) {
            if (!reference) continue;
            const std::vector<Vector2i> placed = reference_hull(*reference, all_elements);
            points.insert(points.end(), placed.begin(), placed.end());
        }
    }
    std::vector<Vector2i> hull = convex_hull(points);
    hull_memo_.insert_or_assign(key, hull);
    return hull;
}

std::vector<Vector2i> Measure::reference_hull(const Reference& reference, int64_t index) {
    if (!reference.component || reference.repetition.size() == 0) return {};
    const MeasureKey key{&reference, index};
    if (const auto it = hull_memo_.find(key); it != hull_memo_.end()) return it->second;

    const std::vector<Vector2i> hull = component_hull(*reference.component);
    std::vector<Vector2i> result;
    if (!hull.empty()) {
        std::vector<Vector2i> placed;
        for (const Vector2i& offset : measured_offsets(reference, index, errors_)) {
            Placement placement;
            if (element_placement(reference, offset, placement, errors_))
                place_points(hull, placement, placed, errors_);
        }
        // One element keeps the placed hull as it is; the corners of a lattice need a new hull.
        result = index < 0 ? convex_hull(placed) : std::move(placed);
    }
    hull_memo_.insert_or_assign(key, result);
    return result;
}

}  // namespace

std::vector<Vector2i> Repetition::corner_offsets() const {
    if (columns == 0 || rows == 0) return {};
    // Indices of the first element, the first of the last row, the last of the first row and the
    // last element, each kept only when the lattice has it apart from the ones before.
    std::vector<uint64_t> indices{0};
    if (rows > 1) indices.push_back(uint64_t(rows - 1) * columns);
    if (columns > 1) indices.push_back(columns - 1);
    if (rows > 1 && columns > 1) indices.push_back(size() - 1);
    ErrorHandler unused;  // every index above names an element
    std::vector<Vector2i> offsets;
    offsets.reserve(indices.size());
    for (const uint64_t index : indices) offsets.push_back(offset(index, unused));
    return offsets;
}

Box2i Component::bounds(bool include_ports, bool include_labels, const LayerSet* layers, BoundsMemo& bounds_memo,
                        HullMemo& hull_memo, ErrorHandler& errors) const {
    return finished(Measure(include_labels, layers, &bounds_memo, hull_memo, errors).component_box(*this, include_ports));
}

std::vector<Vector2i> Component::convex_hull(bool include_labels, const LayerSet* layers, HullMemo& hull_memo,
                                             ErrorHandler& errors) const {
    return Measure(include_labels, layers, nullptr, hull_memo, errors).component_hull(*this);
}

Box2i Reference::bounds(bool include_labels, const LayerSet* layers, int64_t index, BoundsMemo& bounds_memo,
                        HullMemo& hull_memo, ErrorHandler& errors) const {
    return finished(Measure(include_labels, layers, &bounds_memo, hull_memo, errors).reference_box(*this, index));
}

std::vector<Vector2i> Reference::convex_hull(bool include_labels, const LayerSet* layers, int64_t index,
                                             HullMemo& hull_memo, ErrorHandler& errors) const {
    return Measure(include_labels, layers, nullptr, hull_memo, errors).reference_hull(*this, index);
}

}  // namespace tessel
