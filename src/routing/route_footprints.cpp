// Route footprints and the collision tests that decide whether changed routes may be adopted.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_set>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/polygon.hpp"
#include "layout/polygon_sets.hpp"
#include "layout/reference.hpp"
#include "routing/route_builder.hpp"
#include "routing/route_boxes.hpp"
#include "routing/router_result.hpp"

namespace tessel {

namespace {

void append(std::vector<Polygon>& to, const std::vector<Polygon>& from) { to.insert(to.end(), from.begin(), from.end()); }

template <typename Source>
std::vector<Polygon> polygons_on_layers(const Source& source, const std::vector<Layer>& layers, ErrorHandler& errors) {
    const NameSet skip;
    // An empty list means no layer filter, not no polygons. With a list, the results are joined
    // layer by layer, so a layer named twice contributes twice.
    if (layers.empty()) return source.layer_polygons(false, Layer{}, -1, skip, errors);
    std::vector<Polygon> result;
    for (const Layer& layer : layers) {
        std::vector<Polygon> on_layer = source.layer_polygons(true, layer, -1, skip, errors);
        // Discards what earlier layers gave, so a caller never works with a partial set.
        if (errors.has_error()) return {};
        result.insert(result.end(), std::make_move_iterator(on_layer.begin()), std::make_move_iterator(on_layer.end()));
    }
    return result;
}

bool contains(const std::vector<std::size_t>& positions, std::size_t i) {
    return std::find(positions.begin(), positions.end(), i) != positions.end();
}

}  // namespace

std::vector<Polygon> collision_polygons(const Component& component, const std::vector<Layer>& layers,
                                        ErrorHandler& errors) {
    return polygons_on_layers(component, layers, errors);
}

std::vector<Polygon> collision_polygons(const Reference& reference, const std::vector<Layer>& layers,
                                        ErrorHandler& errors) {
    return polygons_on_layers(reference, layers, errors);
}

std::vector<Polygon> RouteBuilder::collision_polygons(const Component& component, ErrorHandler& errors) const {
    // The qualification is needed because inside the class the member of the same name hides the
    // free functions.
    return tessel::collision_polygons(component, collision_layers, errors);
}

std::vector<Polygon> RouteBuilder::collision_polygons(const Reference& reference, ErrorHandler& errors) const {
    return tessel::collision_polygons(reference, collision_layers, errors);
}

// Draws the route into a temporary component and reads back its polygons, so the footprint matches
// what `build_route` places. An empty result can mean a failed build or a route with nothing on
// the collision layers; `errors` has to be checked to tell them apart.
std::vector<Polygon> RouteBuilder::route_footprint(const OpticalRouterResult& result,
                                                   const SectionPortNames& port_names, ErrorHandler& errors) const {
    Component scratch("route_refinement", nullptr);
    if (!build_route(scratch, result, port_names, errors)) return {};
    return collision_polygons(scratch, errors);
}

// Judges the new polygons against what the old ones already overlapped. No overlap by the new ones
// gives false; an overlap where the old ones had none gives true; when both overlap, the last
// boolean operation on the two regions decides.
bool introduces_collision(const std::vector<Polygon>& old_polygons, const std::vector<Polygon>& new_polygons,
                          const std::vector<Polygon>& obstacles, int64_t distance, GridSettings settings) {
    if (new_polygons.empty() || obstacles.empty()) return false;
    BoxTests boxes;
    Box2i box = empty_box();
    boxes.grow_over(box, new_polygons);
    boxes.grow_over(box, old_polygons);
    // Growing by `distance` keeps obstacles that the polygons reach only after being offset. The
    // box spans old and new polygons, so one candidate list serves both tests.
    box = grown(box, distance);
    std::vector<Polygon> candidates;
    for (const Polygon& obstacle : obstacles)
        if (boxes.overlaps(obstacle, box)) candidates.push_back(obstacle);
    if (candidates.empty()) return false;
    std::vector<Polygon> added =
        boolean_polygons(offset_polygons(new_polygons, distance, true, settings), candidates, 1, settings);
    if (added.empty()) return false;
    // With nothing to compare against, any overlap is new.
    if (old_polygons.empty()) return true;
    std::vector<Polygon> before =
        boolean_polygons(offset_polygons(old_polygons, distance, true, settings), candidates, 1, settings);
    if (before.empty()) return true;
    return !boolean_polygons(added, before, 2, settings).empty();
}

// True means that the change must not be adopted, and errors give true as well. The routes are
// tested first, with their present footprints as the old set, and the removed and added references
// afterwards against the same obstacles.
bool RouteBuilder::routes_collide(const std::vector<OpticalRouterResult>& current_results,
                                  const std::vector<OpticalRouterResult>& candidate_results,
                                  const std::vector<std::size_t>& changed,
                                  const std::vector<std::shared_ptr<Reference>>& removed_references,
                                  const std::vector<std::shared_ptr<Reference>>& added_references,
                                  const SectionPortNames& port_names,
                                  const std::vector<std::vector<Polygon>>& current_footprints, ErrorHandler& errors,
                                  std::vector<RouteFootprint>* footprints_out) const {
    // Static so that the reference returned by the lambda stays valid. A result beyond the end of
    // `current_footprints` is treated as having no polygons.
    static const std::vector<Polygon> no_footprint;
    auto current_footprint = [&](std::size_t i) -> const std::vector<Polygon>& {
        return i < current_footprints.size() ? current_footprints[i] : no_footprint;
    };
    std::vector<Polygon> old_set;
    std::vector<Polygon> new_set;
    std::vector<std::size_t> unchanged;
    for (std::size_t i = 0; i < current_results.size(); ++i) {
        // A route that has not succeeded is neither an obstacle nor a change to test.
        if (!current_results[i].success) continue;
        if (!contains(changed, i)) {
            unchanged.push_back(i);
            continue;
        }
        if (i >= candidate_results.size() || !candidate_results[i].success) continue;
        append(old_set, current_footprint(i));
        std::vector<Polygon> footprint = route_footprint(candidate_results[i], port_names, errors);
        if (errors.has_error()) return true;
        append(new_set, footprint);
        // The footprint is moved out, so this has to come after it has been copied into `new_set`.
        // Entries are appended to what the caller passed and stay there even when the function
        // returns true.
        if (footprints_out) footprints_out->push_back(RouteFootprint{i, std::move(footprint)});
    }

    BoxTests boxes;
    bool filtering = false;
    Box2i filter = empty_box();
    // The filter box covers only the routes' old and new shapes. Added or removed references may
    // lie elsewhere, so with any of them present every obstacle is kept for the final test.
    if (removed_references.empty() && added_references.empty()) {
        boxes.grow_over(filter, new_set);
        boxes.grow_over(filter, old_set);
        // With both sets empty the box stays inverted, minimum above maximum, and growing it would
        // be meaningless, so filtering remains off.
        if (filter.min[0] <= filter.max[0] && filter.min[1] <= filter.max[1]) {
            filter = grown(filter, collision_offset);
            filtering = true;
        }
    }
    auto passes = [&](const Polygon& polygon) { return !filtering || boxes.overlaps(polygon, filter); };

    std::vector<Polygon> obstacle_set;
    for (const Polygon& obstacle : obstacles)
        if (passes(obstacle)) obstacle_set.push_back(obstacle);
    for (std::size_t k : unchanged) {
        const std::vector<Polygon>& footprint = current_footprint(k);
        bool take = !filtering;
        if (!take) {
            Box2i own = empty_box();
            boxes.grow_over(own, footprint);
            // An unchanged route is kept or dropped as a whole. When its box is empty or a box
            // computation has failed, the box proves nothing and the route is kept.
            take = own.min[0] > own.max[0] || own.min[1] > own.max[1] || boxes.failed() || overlap(own, filter);
        }
        if (take) append(obstacle_set, footprint);
    }
    std::unordered_set<const Reference*> visited;
    // Removed references count as visited so that they never become obstacles.
    for (const auto& reference : removed_references) visited.insert(reference.get());
    // Runs over changed routes too, so the crossings they hold now still act as obstacles unless
    // they are listed as removed.
    for (const OpticalRouterResult& result : current_results) {
        if (!result.success) continue;
        for (const PathEvent& event : result.events) {
            if (event.kind != PathEventKind::crossing || !event.reference) continue;
            // A crossing inserted into the route it crosses appears in both routes under the same
            // pointer, and this adds its polygons only once.
            if (!visited.insert(event.reference.get()).second) continue;
            std::vector<Polygon> polygons = collision_polygons(*event.reference, errors);
            if (errors.has_error()) return true;
            for (Polygon& polygon : polygons)
                if (passes(polygon)) obstacle_set.push_back(std::move(polygon));
        }
    }

    if (introduces_collision(old_set, new_set, obstacle_set, collision_offset, geometry_settings)) return true;
    std::vector<Polygon> removed;
    std::vector<Polygon> added;
    // Removed references play the part of the old polygons and added ones that of the new, so
    // replacing a section is judged against the overlap it already had.
    for (const auto& reference : removed_references) {
        if (!reference) continue;
        append(removed, collision_polygons(*reference, errors));
        if (errors.has_error()) return true;
    }
    for (const auto& reference : added_references) {
        if (!reference) continue;
        append(added, collision_polygons(*reference, errors));
        if (errors.has_error()) return true;
    }
    return introduces_collision(removed, added, obstacle_set, collision_offset, geometry_settings);
}

// `indices` and `changed` both hold positions in `results`, while `raw`, `grown_set` and `box` are
// indexed by position in `indices`. An error while building a footprint counts as a collision.
bool RouteBuilder::route_pairs_collide(const std::vector<OpticalRouterResult>& results,
                                       const std::vector<std::size_t>& indices,
                                       const std::vector<std::size_t>& changed, const SectionPortNames& port_names,
                                       ErrorHandler& errors) const {
    const std::size_t n = indices.size();
    std::vector<std::vector<Polygon>> raw(n);
    std::vector<std::vector<Polygon>> grown_set(n);
    std::vector<Box2i> box(n, empty_box());
    BoxTests boxes;
    for (std::size_t p = 0; p < n; ++p) {
        // Entries that are out of range or unsuccessful keep an empty `raw`, which the pair loop
        // skips.
        if (indices[p] >= results.size() || !results[indices[p]].success) continue;
        raw[p] = route_footprint(results[indices[p]], port_names, errors);
        if (errors.has_error()) return true;
        grown_set[p] = offset_polygons(raw[p], collision_offset, true, geometry_settings);
        boxes.grow_over(box[p], grown_set[p]);
    }
    // Comes after the footprints are built, so that even a single route that cannot be built is
    // reported through `errors` and a true result.
    if (n < 2) return false;
    for (std::size_t a = 0; a + 1 < n; ++a) {
        if (raw[a].empty()) continue;
        for (std::size_t b = a + 1; b < n; ++b) {
            if (raw[b].empty()) continue;
            // A pair in which neither route changed is not a consequence of the change, so it is
            // left out.
            if (!contains(changed, indices[a]) && !contains(changed, indices[b])) continue;
            // A pair may be skipped on its boxes only while all box computations have succeeded;
            // otherwise the polygon test runs regardless.
            if (!boxes.failed() && !overlap(box[a], box[b])) continue;
            // Growing one route alone applies the offset once per pair: with an offset of 10 and a
            // gap of 6, the grown route reaches 4 into the other.
            if (!boolean_polygons(grown_set[a], raw[b], 1, geometry_settings).empty()) return true;
        }
    }
    return false;
}

}  // namespace tessel
