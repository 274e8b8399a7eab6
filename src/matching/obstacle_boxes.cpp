// Obstacle boxes of components and of a host's placed content for geometric matching.
#include "matching/obstacle_boxes.hpp"

#include <algorithm>
#include <unordered_map>

#include "core/error_handler.hpp"
#include "core/units.hpp"
#include "layout/component.hpp"
#include "layout/component_query_types.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "matching/splice_records.hpp"

namespace tessel {
namespace {

Box2d user_box(const Box2i& box) {
    return Box2d{Vector2d{{double(box.min[0]) * user_length_per_unit, double(box.min[1]) * user_length_per_unit}},
                 Vector2d{{double(box.max[0]) * user_length_per_unit, double(box.max[1]) * user_length_per_unit}}};
}

// The bounds functions give the all-zero box when there is nothing to bound; as an obstacle that
// would be a point at the origin, so it is left out.
bool bounds_something(const Box2i& box) { return !(box == Box2i{}); }

// The structure boxes of `gathered`, layers in order; false once `errors` holds an error.
bool append_structure_boxes(const StructuresByLayer& gathered, std::vector<Box2d>& boxes, ErrorHandler& errors) {
    for (const auto& [layer, structures] : gathered)
        for (const std::shared_ptr<Structure>& structure : structures) {
            if (!structure) continue;
            const Box2i box = structure->bounds(errors);
            if (errors.has_error()) return false;
            boxes.push_back(user_box(box));
        }
    return true;
}

// `component_obstacle_boxes` of the reference's component, placed by each lattice element.
void append_placed_boxes(const Reference& reference, std::vector<Box2d>& boxes, ErrorHandler& errors) {
    if (!reference.component || reference.repetition.size() == 0) return;
    const std::size_t before = boxes.size();
    StructuresByLayer own;
    reference.get_structures_by_layer(own, 0, NameSet{}, errors);
    if (errors.has_error() || !append_structure_boxes(own, boxes, errors) || boxes.size() > before) return;
    if (!reference.repetition.expandable(errors)) return;
    BoundsMemo bounds_memo;
    HullMemo hull_memo;
    for (uint64_t element = 0; element < reference.repetition.size(); ++element) {
        const Box2i box = reference.bounds(false, nullptr, int64_t(element), bounds_memo, hull_memo, errors);
        if (errors.has_error()) return;
        if (bounds_something(box)) boxes.push_back(user_box(box));
    }
}

// Hosts place the same component many times; its hierarchy is walked once.
class RouteReach {
public:
    explicit RouteReach(const std::vector<std::shared_ptr<Component>>& routes) : routes_(routes) {}

    bool operator()(const Component& component) {
        if (auto known = reaches_.find(&component); known != reaches_.end()) return known->second;
        bool reaches = is_route(component);
        if (!reaches) {
            const Component::DependencySet below = component.dependencies();
            reaches = std::any_of(routes_.begin(), routes_.end(),
                                  [&](const auto& route) { return route && below.contains(route.get()); });
        }
        reaches_.emplace(&component, reaches);
        return reaches;
    }

private:
    bool is_route(const Component& component) const {
        return std::any_of(routes_.begin(), routes_.end(),
                           [&](const auto& route) { return route.get() == &component; });
    }

    const std::vector<std::shared_ptr<Component>>& routes_;
    std::unordered_map<const Component*, bool> reaches_;
};

}  // namespace

std::vector<Box2d> component_obstacle_boxes(const Component& component, ErrorHandler& errors) {
    std::vector<Box2d> boxes;
    // The component's own layer map is what a gather without depth gives, without the copies.
    if (!append_structure_boxes(component.structures, boxes, errors) || !boxes.empty()) return boxes;
    BoundsMemo bounds_memo;
    HullMemo hull_memo;
    const Box2i box = component.bounds(false, false, nullptr, bounds_memo, hull_memo, errors);
    if (!errors.has_error() && bounds_something(box)) boxes.push_back(user_box(box));
    return boxes;
}

std::vector<Box2d> host_obstacle_boxes(const Component& host, const SpliceContext& context, ErrorHandler& errors) {
    std::vector<Box2d> boxes;
    RouteReach reaches_a_route(context.routes);
    for (const std::shared_ptr<Reference>& reference : host.references) {
        if (!reference || !reference->component || reaches_a_route(*reference->component)) continue;
        append_placed_boxes(*reference, boxes, errors);
        if (errors.has_error()) break;
    }
    return boxes;
}

}  // namespace tessel
