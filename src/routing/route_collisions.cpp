// Route overlaps with obstacles and with each other, route lengths and the layer they are taken on.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "core/error_handler.hpp"
#include "core/units.hpp"
#include "layout/component.hpp"
#include "layout/path.hpp"
#include "layout/polygon_sets.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "routing/route_boxes.hpp"
#include "routing/route_measures.hpp"

namespace tessel {

namespace {

// Neumaier's compensated sum: the sections of a route differ in length by orders of magnitude.
class CompensatedSum {
public:
    // Keeps in `c_` the low-order part that rounding drops from `s_`, taken from whichever operand
    // is smaller in magnitude. Adding 1, 1e100 and -1e100 leaves `s_` at 0 but `c_` at 1, so
    // `value()` gives 1 where a plain sum gives 0. The result depends on the exact order of these
    // floating-point operations, so they must not be regrouped.
    void add(double x) {
        const double t = s_ + x;
        c_ += std::fabs(s_) >= std::fabs(x) ? (s_ - t) + x : (x - t) + s_;
        s_ = t;
    }
    double value() const { return s_ + c_; }

private:
    double s_ = 0.0;
    double c_ = 0.0;
};

// Nearest multiple of `grid`, halves upward for an even grid.
int64_t snap(int64_t v, int64_t grid) {
    if (grid <= 1) return v;
    const int64_t h = grid >> 1;
    int64_t t = 0;
    // The remainder truncates toward zero, so the two signs need different shifts. With grid 10, 5
    // becomes 10 and stays 10, while -5 becomes -9 and drops to 0. If the shift would overflow,
    // the value is returned unsnapped.
    if (v > 0 ? __builtin_add_overflow(v, h, &t) : __builtin_add_overflow(v, 1 - h, &t)) return v;
    return t - t % grid;
}

// Identifies a section by its two end points, lower one first. The ordering compares all four
// coordinates, so two keys are equivalent in the map only when both points match.
struct SectionKey {
    Vector2i low;
    Vector2i high;
    friend bool operator<(const SectionKey& a, const SectionKey& b) {
        auto key = [](const SectionKey& k) { return std::array<int64_t, 4>{k.low[0], k.low[1], k.high[0], k.high[1]}; };
        return key(a) < key(b);
    }
};

// |v| without overflow at the smallest int64.
uint64_t magnitude(int64_t v) { return v < 0 ? 0 - uint64_t(v) : uint64_t(v); }

// Orders points by x, then by y, which gives each pair of distinct points one fixed order.
bool lower(const Vector2i& a, const Vector2i& b) { return a[0] < b[0] || (a[0] == b[0] && a[1] < b[1]); }

}  // namespace

// Only one side of each test is grown, so `spacing` is counted once: with spacing 5, a route 3
// away from an obstacle yields an overlap 2 deep. The bounding boxes only thin out the input of
// the costlier polygon operations.
RouteCollisions route_collisions(const std::vector<std::vector<Polygon>>& routes, const std::vector<Polygon>& obstacles,
                                 int64_t spacing, GridSettings settings) {
    RouteCollisions result;
    BoxTests boxes;
    std::vector<Box2i> obstacle_box(obstacles.size(), empty_box());
    for (std::size_t m = 0; m < obstacles.size(); ++m) boxes.grow_over(obstacle_box[m], obstacles[m]);
    std::vector<std::vector<Polygon>> grown_routes(routes.size());
    std::vector<Box2i> route_box(routes.size(), empty_box());
    // All boxes must be complete before the pair tests below, which read the boxes and grown
    // shapes of several routes.
    for (std::size_t k = 0; k < routes.size(); ++k) {
        grown_routes[k] = offset_polygons(routes[k], spacing, false, settings);
        boxes.grow_over(route_box[k], grown_routes[k]);
    }
    for (std::size_t k = 0; k < routes.size(); ++k) {
        std::vector<Polygon> near;
        for (std::size_t m = 0; m < obstacles.size(); ++m)
            if (overlap(obstacle_box[m], route_box[k])) near.push_back(obstacles[m]);
        if (!near.empty()) {
            std::vector<Polygon> overlaps = boolean_polygons(grown_routes[k], near, 1, settings);
            result.obstacle_overlaps.insert(result.obstacle_overlaps.end(), overlaps.begin(), overlaps.end());
        }
        // Taking only `j < k` visits each pair once, with the later route grown and the earlier
        // one as drawn. Running over all pairs would report a close pair twice.
        for (std::size_t j = 0; j < k; ++j) {
            if (!overlap(route_box[j], route_box[k])) continue;
            std::vector<Polygon> overlaps = boolean_polygons(grown_routes[k], routes[j], 1, settings);
            result.route_overlaps.insert(result.route_overlaps.end(), overlaps.begin(), overlaps.end());
        }
    }
    return result;
}

double layer_route_length(const std::vector<std::shared_ptr<Structure>>& structures, int64_t grid,
                          ErrorHandler& errors) {
    // Maps a section to its index in `groups`. Keeping the groups in a vector makes the summation
    // follow the order in which sections are first met.
    std::map<SectionKey, std::size_t> group_of;
    std::vector<std::vector<const Path*>> groups;
    for (const std::shared_ptr<Structure>& structure : structures) {
        // The kind test is what makes the `static_cast` below valid, so it must come first.
        if (!structure || structure->structure_kind() != StructureKind::Path) continue;
        const auto& path = static_cast<const Path&>(*structure);
        Vector2i start{};
        Vector2d gradient{};
        int64_t width = 0, offset = 0;
        path.at(0.0, start, gradient, width, offset, errors);
        if (errors.has_error()) return 0.0;
        Vector2i a{{snap(start[0], grid), snap(start[1], grid)}};
        Vector2i b{{snap(path.end_position[0], grid), snap(path.end_position[1], grid)}};
        // Puts the end points in a fixed order, so a path from (10,0) to (0,0) gets the same key
        // as one from (0,0) to (10,0).
        const SectionKey key = lower(b, a) ? SectionKey{b, a} : SectionKey{a, b};
        // `groups.size()` is the index the new group will get, so `emplace_back` must follow at
        // once when the key is fresh. For a known key the stored index stays. The groups borrow
        // raw pointers that `structures` keeps alive.
        auto [it, fresh] = group_of.emplace(key, groups.size());
        if (fresh) groups.emplace_back();
        groups[it->second].push_back(&path);
    }
    if (groups.empty()) return 0.0;
    CompensatedSum total;
    for (const std::vector<const Path*>& group : groups) {
        CompensatedSum sum;
        for (const Path* path : group) {
            const double length = path->length(false, errors);
            if (errors.has_error()) return 0.0;
            sum.add(length / units_per_user_length);
        }
        // A group is created only together with its first path, so the divisor is at least 1. Two
        // parallel paths of 10 and 12 units and a separate section of 5 give 11 + 5 = 16.
        total.add(sum.value() / double(group.size()));
    }
    return total.value();
}

double route_length(const Component& component, bool use_layer, const Layer& layer, int64_t grid,
                    ErrorHandler& errors) {
    const NameSet skip;
    if (use_layer) {
        StructureList structures;
        component.get_structures_on_layer(structures, layer, -1, skip, errors);
        if (errors.has_error()) return 0.0;
        return layer_route_length(structures, grid, errors);
    }
    StructuresByLayer by_layer;
    component.get_structures_by_layer(by_layer, -1, skip, errors);
    if (errors.has_error() || by_layer.empty()) return 0.0;
    double longest = 0.0;
    // Takes the maximum, not the sum, so a route drawn on several layers is not counted once per
    // layer: lengths 100, 100 and 40 give 100.
    for (const auto& [_, structures] : by_layer) {
        const double length = layer_route_length(structures, grid, errors);
        if (errors.has_error()) return 0.0;
        longest = std::max(longest, length);
    }
    return longest;
}

std::shared_ptr<PortSpec> route_port_spec(const Component& component) {
    std::vector<const Port*> optical;
    std::vector<const Port*> electrical;
    // Ports that are null or lack a specification count toward neither group. With four optical
    // and two electrical ports, the optical group fails the test for exactly two and the first
    // electrical specification is returned.
    for (const auto& [_, port] : component.ports) {
        if (!port || !port->spec) continue;
        (port->spec->electrical() ? electrical : optical).push_back(port.get());
    }
    if (optical.size() == 2) return optical.front()->spec;
    if (electrical.size() == 2) return electrical.front()->spec;
    return nullptr;
}

bool route_layer(const std::shared_ptr<PortSpec>& spec, Layer& layer) {
    if (!spec || spec->path_profiles.empty()) return false;
    const PathProfile* best = nullptr;
    for (const auto& [_, profile] : spec->path_profiles) {
        if (!best) {
            best = &profile;
            continue;
        }
        // Unsigned magnitudes let offsets on either side of the centre compare equal: -2 and 2
        // tie, and the narrower profile then wins. `best` points into the map held by `spec`, so
        // no profile is copied.
        const uint64_t o = magnitude(profile.offset);
        const uint64_t bo = magnitude(best->offset);
        if (o < bo || (o == bo && (profile.width < best->width ||
                                   (profile.width == best->width && profile.layer < best->layer))))
            best = &profile;
    }
    layer = best->layer;
    return true;
}

}  // namespace tessel
