// Port detection: candidate ports on polygon sides whose length fits a port specification's key
// profile, verified against every profile of the specification, then ordered and filtered.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <numbers>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/grid.hpp"
#include "core/hash_combine.hpp"
#include "core/saturating.hpp"
#include "geometry/geometry_utils.hpp"
#include "layout/component.hpp"
#include "layout/detection_edge.hpp"
#include "layout/polygon.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"

namespace tessel {

double DetectionEdge::normal_angle() {
    if (cached_normal_angle != unknown_angle) return cached_normal_angle;
    // In 128 bits: the difference of two int64 coordinates may not fit in 64.
    const __int128 dx = __int128(end[0]) - start[0];
    const __int128 dy = __int128(start[1]) - end[1];
    if (dx == 0) {
        cached_normal_angle = dy > 0 ? 0.0 : 180.0;
    } else if (dy == 0) {
        cached_normal_angle = dx > 0 ? 90.0 : 270.0;
    } else {
        cached_normal_angle = std::atan2(double(dx), double(dy)) * 180.0 / std::numbers::pi;
    }
    return cached_normal_angle;
}

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

using TreePoint = bg::model::point<double, 2, bg::cs::cartesian>;
using TreeBox = bg::model::box<TreePoint>;
using TreeEntry = std::pair<TreeBox, std::size_t>;  // bounding box, position in the edge list
using EdgeTree = bgi::rtree<TreeEntry, bgi::rstar<16>>;

using std::numbers::pi;
using int128 = __int128;

int128 magnitude(int128 value) { return value < 0 ? -value : value; }

// The sides of one layer that meet the search box, and their tree.
struct LayerEdges {
    std::vector<DetectionEdge> edges;
    EdgeTree tree;
};

// One entry per layer named by a profile of a searched specification, built once per call.
using EdgeIndex = std::map<Layer, LayerEdges>;

struct CenterHash {
    std::size_t operator()(const Vector2i& center) const {
        uint64_t seed = uint64_t(center[0]);
        hash_combine(seed, uint64_t(center[1]));
        return std::size_t(seed);
    }
};

// Positions in a port vector by centre: ports that coincide or are equal share their centre, so
// only ports under the same key need comparing.
using CenterIndex = std::unordered_map<Vector2i, std::vector<std::size_t>, CenterHash>;

TreeBox tree_box(const Vector2i& a, const Vector2i& b) {
    return TreeBox(TreePoint(double(std::min(a[0], b[0])), double(std::min(a[1], b[1]))),
                   TreePoint(double(std::max(a[0], b[0])), double(std::max(a[1], b[1]))));
}

bool in_box(const Box2i& box, const Vector2i& point) {
    return point[0] >= box.min[0] && point[0] <= box.max[0] && point[1] >= box.min[1] && point[1] <= box.max[1];
}

// The sides of the polygons of `layer` (through every level of references) that meet `box`,
// touching included, with their tree loaded in one go.
void index_layer(const Component& component, const Layer& layer, const Box2i& box, double minimal_turn_angle,
                 ErrorHandler& errors, LayerEdges& out) {
    std::vector<TreeEntry> entries;
    for (const Polygon& polygon : component.layer_polygons(true, layer, -1, NameSet{}, errors)) {
        for (const BoundarySegment& side : polygon.boundary_segments(true, minimal_turn_angle)) {
            const Vector2i& a = side.first;
            const Vector2i& b = side.second;
            if (std::max(a[0], b[0]) < box.min[0] || std::min(a[0], b[0]) > box.max[0] ||
                std::max(a[1], b[1]) < box.min[1] || std::min(a[1], b[1]) > box.max[1])
                continue;
            entries.emplace_back(tree_box(a, b), out.edges.size());
            out.edges.push_back(DetectionEdge{a, b});
        }
    }
    out.tree = EdgeTree(entries.begin(), entries.end());
}

// Appends `candidate` to `list` unless a candidate already there coincides with it.
void keep_candidate(std::vector<Port>& list, CenterIndex& centers, Port&& candidate) {
    std::vector<std::size_t>& same = centers[candidate.center];
    for (std::size_t i : same)
        if (list[i].coincides_with(candidate)) return;
    same.push_back(list.size());
    list.push_back(std::move(candidate));
}

// Candidates on the sides whose rounded length lies within two grid steps of the key profile's
// width: the direct one shifted by the profile's offset toward the side's end, and for an asymmetric
// specification the inverted one shifted the other way. Only centres in the search box (before
// snapping) are kept.
void generate_candidates(std::vector<DetectionEdge>& edges, const PathProfile& profile,
                         const std::shared_ptr<PortSpec>& spec, bool symmetric, const Box2i& box,
                         std::vector<Port>& list) {
    const int128 reach = int128(2) * global_config.grid;
    CenterIndex centers;
    for (DetectionEdge& edge : edges) {
        const double ex = double(int128(edge.start[0]) - edge.end[0]);
        const double ey = double(int128(edge.start[1]) - edge.end[1]);
        const double length = std::sqrt(ex * ex + ey * ey);
        if (magnitude(int128(round_to_int64_saturating(length)) - profile.width) >= reach) continue;
        const double s = length >= 1e-16 ? double(profile.offset) / length : 1.0;
        const int64_t ox = round_to_int64_saturating(ex * s);
        const int64_t oy = round_to_int64_saturating(ey * s);
        // The average of two int64 values always fits; the sum may not.
        const int64_t mx = int64_t((int128(edge.start[0]) + edge.end[0]) / 2);
        const int64_t my = int64_t((int128(edge.start[1]) + edge.end[1]) / 2);
        const double direction = edge.normal_angle();

        const Vector2i direct{{saturating_subtract(mx, ox), saturating_subtract(my, oy)}};
        if (in_box(box, direct)) keep_candidate(list, centers, Port(direct, direction, 0, spec, true, false));
        if (symmetric) continue;
        const Vector2i mirrored{{saturating_add(mx, ox), saturating_add(my, oy)}};
        if (in_box(box, mirrored)) keep_candidate(list, centers, Port(mirrored, direction, 0, spec, true, true));
    }
}

// The point `e` across the port from its centre, each coordinate snapped to the full grid.
Vector2i across_point(const Vector2i& center, double sin_t, double cos_t, double e, int64_t grid) {
    return Vector2i{{round_to_grid(saturating_add(center[0], round_to_int64_saturating(-sin_t * e)), grid),
                     round_to_grid(saturating_add(center[1], round_to_int64_saturating(cos_t * e)), grid)}};
}

// Whether the layout of the profile's layer agrees with the profile at the candidate: the sides
// near the port must end the profile where the port's cross-section puts it. `hits` is scratch
// space.
bool profile_agrees(LayerEdges& layer, const PathProfile& profile, const Port& c, int64_t port_width,
                    double angle_tolerance, std::vector<TreeEntry>& hits) {
    const int64_t grid = global_config.grid;
    const double theta = c.input_direction / 180.0 * pi;
    const double sin_t = std::sin(theta);
    const double cos_t = std::cos(theta);
    const double half = double(port_width) / 2.0;
    const Vector2i reach{{round_to_int64_saturating(-sin_t * half), round_to_int64_saturating(cos_t * half)}};
    const Vector2i end_a{{saturating_add(c.center[0], reach[0]), saturating_add(c.center[1], reach[1])}};
    const Vector2i end_b{{saturating_subtract(c.center[0], reach[0]), saturating_subtract(c.center[1], reach[1])}};
    hits.clear();
    layer.tree.query(bgi::intersects(tree_box(end_a, end_b)), std::back_inserter(hits));

    auto facing = [&](DetectionEdge& edge) {
        return std::fabs(std::fmod(edge.normal_angle() - c.input_direction, 360.0)) < angle_tolerance;
    };
    const int128 w = profile.width;
    const int64_t offset = c.inverted ? saturating_negate(profile.offset) : profile.offset;
    const int128 o = magnitude(offset);
    const int128 W = port_width;

    if (w + 2 * o < W) {
        // Inside the port: the key side itself, from the profile's +a end to its -a end.
        const Vector2i q1 = across_point(c.center, sin_t, cos_t, double(offset) + double(profile.width) / 2, grid);
        const Vector2i q2 = across_point(c.center, sin_t, cos_t, double(offset) - double(profile.width) / 2, grid);
        for (const TreeEntry& hit : hits) {
            DetectionEdge& edge = layer.edges[hit.second];
            if (edge.start == q1 && edge.end == q2 && facing(edge)) return true;
        }
        return false;
    }
    if (w - 2 * o < W) {
        // Past the port on one side only: a side must end the profile at its inner end.
        const bool minus_side = offset <= 0;
        const double half_width = double(profile.width) / 2;
        const double e = minus_side ? double(offset) + half_width : double(offset) - half_width;
        const Vector2i q = across_point(c.center, sin_t, cos_t, e, grid);
        for (const TreeEntry& hit : hits) {
            DetectionEdge& edge = layer.edges[hit.second];
            if ((minus_side ? edge.start : edge.end) == q && facing(edge)) return true;
        }
        return false;
    }
    // Covering the port: some facing side must lie on the port's cross-section line.
    auto along = [&](const Vector2i& p) {
        const double px = double(int128(p[0]) - c.center[0]);
        const double py = double(int128(p[1]) - c.center[1]);
        return std::fabs(px * cos_t + py * sin_t);
    };
    for (const TreeEntry& hit : hits) {
        DetectionEdge& edge = layer.edges[hit.second];
        if (!facing(edge)) continue;
        const Vector2i middle{{int64_t((int128(edge.start[0]) + edge.end[0]) / 2),
                               int64_t((int128(edge.start[1]) + edge.end[1]) / 2)}};
        const double nearest = std::min({along(edge.start), along(edge.end), along(middle)});
        if (2.0 * nearest < double(grid)) return true;
    }
    return false;
}

// The component's own ports by centre, in name order under each centre.
std::unordered_map<Vector2i, std::vector<const Port*>, CenterHash> ports_by_center(const Component& component) {
    std::unordered_map<Vector2i, std::vector<const Port*>, CenterHash> index;
    for (const auto& [name, port] : component.ports)
        if (port) index[port->center].push_back(port.get());
    return index;
}

// Drops pairs of ports at one centre that connect to each other; `ports` is ordered by centre.
// Only the first connected partner after a port is paired with it.
void drop_internal_connections(std::vector<Port>& ports) {
    std::vector<char> paired(ports.size(), 0);
    std::vector<Port> kept;
    kept.reserve(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (paired[i]) continue;
        bool connected = false;
        for (std::size_t j = i + 1; j < ports.size() && ports[j].center == ports[i].center; ++j) {
            if (paired[j] || !ports[i].is_connected_to(ports[j])) continue;
            paired[j] = 1;
            connected = true;
            break;
        }
        if (!connected) kept.push_back(ports[i]);
    }
    ports = std::move(kept);
}

}  // namespace

void Component::detect_ports(const std::vector<std::shared_ptr<PortSpec>>& specs, const Box2i& search_box,
                             bool skip_internal_connections, std::vector<Port>& result, ErrorHandler& errors,
                             double minimal_turn_angle) const {
    EdgeIndex index;
    // Candidate lists by specification object, each filled from its key profile only once.
    std::unordered_map<const PortSpec*, std::vector<Port>> candidates;
    for (const std::shared_ptr<PortSpec>& spec : specs) {
        if (!spec) continue;
        const bool symmetric = spec->symmetric();
        for (const auto& [name, profile] : spec->path_profiles) {
            auto [entry, fresh] = index.try_emplace(profile.layer);
            if (fresh) index_layer(*this, profile.layer, search_box, minimal_turn_angle, errors, entry->second);
            if (int128(profile.width) + 2 * magnitude(profile.offset) >= spec->width ||
                candidates.contains(spec.get()))
                continue;
            std::vector<Port>& list = candidates[spec.get()];
            generate_candidates(entry->second.edges, profile, spec, symmetric, search_box, list);
        }
    }

    const auto own_ports = ports_by_center(*this);
    // Ports already in the result, so that one found again (by a search of an overlapping box into
    // the same vector, or through a specification given twice) is not listed twice.
    CenterIndex listed;
    for (std::size_t i = 0; i < result.size(); ++i) listed[result[i].center].push_back(i);

    std::vector<TreeEntry> hits;
    for (const std::shared_ptr<PortSpec>& spec : specs) {
        if (!spec) continue;
        std::vector<Port>& list = candidates[spec.get()];
        for (const auto& [name, profile] : spec->path_profiles) {
            if (list.empty()) break;
            LayerEdges& layer = index.at(profile.layer);
            const double ratio = std::min(0.1, 2.0 * double(global_config.tolerance) / double(profile.width));
            const double tolerance = std::asin(ratio) * 180.0 / pi;
            std::erase_if(list, [&](const Port& c) {
                return !profile_agrees(layer, profile, c, spec->width, tolerance, hits);
            });
        }
        for (const Port& c : list) {
            if (auto own = own_ports.find(c.center); own != own_ports.end() &&
                std::any_of(own->second.begin(), own->second.end(), [&](const Port* p) { return *p == c; }))
                continue;
            std::vector<std::size_t>& same = listed[c.center];
            if (std::any_of(same.begin(), same.end(), [&](std::size_t i) { return result[i] == c; })) continue;
            same.push_back(result.size());
            result.push_back(c);
        }
    }

    std::sort(result.begin(), result.end(), [](const Port& a, const Port& b) {
        return a.center[0] != b.center[0] ? a.center[0] < b.center[0] : a.center[1] < b.center[1];
    });
    if (skip_internal_connections) drop_internal_connections(result);
    std::erase_if(result, [&](const Port& r) {
        auto own = own_ports.find(r.center);
        return own != own_ports.end() &&
               std::any_of(own->second.begin(), own->second.end(), [&](const Port* p) { return r.coincides_with(*p); });
    });
}

}  // namespace tessel
