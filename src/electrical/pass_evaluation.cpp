// The evaluation after each negotiated pass: clearance between groups, the best pass so far, the
// map of tracks blocked by other groups' metal, the group order and the history of contested tracks.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "core/hash_combine.hpp"
#include "electrical/clearance_conflicts.hpp"
#include "electrical/electrical_messages.hpp"
#include "electrical/electrical_predicates.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical/electrical_run_state.hpp"

namespace tessel::electrical_run {

namespace {

using NetMetal = std::vector<std::vector<std::vector<Polygon>>>;

// History only grows; it saturates rather than wrapping after very many passes.
void raise(int32_t& counter, int64_t amount) {
    const int64_t sum = static_cast<int64_t>(counter) + amount;
    counter = static_cast<int32_t>(std::min<int64_t>(sum, std::numeric_limits<int32_t>::max()));
}

void add_blocker(std::vector<int32_t>& list, int32_t group) {
    if (std::find(list.begin(), list.end(), group) == list.end()) list.push_back(group);
}

Ring box_ring(const Box2i& b) {
    return {{{b.min[0], b.min[1]}}, {{b.max[0], b.min[1]}}, {{b.max[0], b.max[1]}}, {{b.min[0], b.max[1]}}};
}

Box2i grown(const Box2i& b, int64_t by) {
    return Box2i{{{b.min[0] - by, b.min[1] - by}}, {{b.max[0] + by, b.max[1] + by}}};
}

void block_axis_parallel(Run& run, const NetMetal& metal) {
    ElectricalRouter& router = run.router;
    for (size_t e = 0; e < run.nets.size() && e < metal.size(); ++e) {
        const auto group = static_cast<int32_t>(router.group_of_net[e]);
        for (size_t k = 0; k < metal[e].size() && k < router.mesh.rules.size(); ++k) {
            const ElectricalRule& rule = router.mesh.rules[k];
            for (const Polygon& polygon : metal[e][k]) {
                const Box2i box = grown(polygon.bounds(), rule.spacing);
                for (uint64_t t : router.tracks_meeting(box))
                    if (router.tracks[t].rule == k && router.tracks[t].overlaps_box(rule.width / 2, box, router.grid))
                        add_blocker(router.blocking[t], group);
            }
        }
    }
}

// The same map for routers with diagonal tracks, by separating axes against the track footprints
// (the occupancy marking does exactly that test; the router's own occupants are kept aside).
void block_diagonal(Run& run) {
    ElectricalRouter& router = run.router;
    const auto& rules = router.mesh.rules;
    std::vector<std::vector<int64_t>> kept = std::move(router.occupants);
    router.occupants.assign(router.tracks.size(), {});
    for (size_t e = 0; e < run.nets.size(); ++e) {
        const ElectricalRoute& route = run.routes[e];
        for (size_t p = 0; p < route.paths.size() && p < route.path_rules.size(); ++p) {
            const int64_t r = route.path_rules[p];
            if (r < 0 || static_cast<size_t>(r) >= rules.size()) continue;
            const int64_t half = rules[r].width / 2 + rules[r].spacing;
            const std::vector<Vector2i>& path = route.paths[p];
            for (size_t k = 0; k + 1 < path.size(); ++k)
                router.mark_segment_occupancy(run.track_footprints, e, r, segment_footprint(path[k], path[k + 1], half));
        }
        for (const ElectricalRouteVia& via : route.vias) {
            if (via.via < 0 || static_cast<size_t>(via.via) >= router.vias.size()) continue;
            const ElectricalVia& kind = router.vias[static_cast<size_t>(via.via)];
            for (size_t w = 0; w < rules.size() && w < 32; ++w) {
                if (!(kind.metal_layers >> w & 1u)) continue;
                const int64_t gx = kind.footprint_x + rules[w].spacing, gy = kind.footprint_y + rules[w].spacing;
                router.mark_segment_occupancy(run.track_footprints, e, static_cast<int64_t>(w),
                                              box_ring(Box2i{{{via.x - gx, via.y - gy}}, {{via.x + gx, via.y + gy}}}));
            }
        }
        for (const auto& [r, polygon] : run.nets[e].own_metal) {
            if (r < 0 || static_cast<size_t>(r) >= rules.size()) continue;
            const Box2i b = polygon.bounds();
            router.mark_segment_occupancy(run.track_footprints, e, r,
                                          segment_footprint(b.min, b.max, rules[r].spacing));
        }
    }
    for (size_t t = 0; t < router.tracks.size(); ++t)
        for (int64_t group : router.occupants[t]) add_blocker(router.blocking[t], static_cast<int32_t>(group));
    router.occupants = std::move(kept);
}

void raise_history(Run& run, const std::vector<ClearanceConflict>& pairs) {
    ElectricalRouter& router = run.router;
    for (size_t t = 0; t < router.tracks.size(); ++t) {
        if (router.present_use[t] >= 2) raise(router.use_history[t], router.present_use[t] - 1);
        if (router.neighbour_present_use[t] >= 2) raise(router.neighbour_history[t], router.neighbour_present_use[t] - 1);
    }
    // The tracks of a pair's first net are marked with the pair's number, so that the test for a
    // shared track takes the length of both lists rather than their product.
    std::vector<size_t> marked_by(router.tracks.size(), 0);
    for (size_t k = 0; k < pairs.size(); ++k) {
        const ClearanceConflict& pair = pairs[k];
        const std::vector<uint64_t>& a = run.tracks_used[static_cast<size_t>(pair.offender)];
        const std::vector<uint64_t>& b = run.tracks_used[static_cast<size_t>(pair.hit)];
        for (uint64_t t : a)
            if (t < marked_by.size()) marked_by[t] = k + 1;
        // Nets that share a track are already priced by its use count.
        const bool share = std::any_of(b.begin(), b.end(), [&](uint64_t t) {
            return t < marked_by.size() && marked_by[t] == k + 1;
        });
        if (share) continue;
        for (const std::vector<uint64_t>* list : {&a, &b})
            for (uint64_t t : *list) {
                raise(router.use_history[t], 1);
                for (uint64_t u : router.neighbours[t]) raise(router.neighbour_history[u], 1);
            }
    }
}

// The first pairs are enough to find the trouble; a message naming all of them grows with the
// square of the nets.
constexpr size_t named_pairs_limit = 10;

std::string unresolved_text(const Run& run) {
    std::string text = "Electrical routing could not keep " + std::to_string(run.best_pairs.size()) +
                       " pair(s) of nets apart in its best of " + std::to_string(run.iterations) + " passes:";
    const size_t named = std::min(run.best_pairs.size(), named_pairs_limit);
    for (size_t k = 0; k < named; ++k) {
        const ClearanceConflict& pair = run.best_pairs[k];
        text += k == 0 ? " nets " : "; nets ";
        text += std::to_string(static_cast<uint64_t>(pair.offender)) + " and " +
                std::to_string(static_cast<uint64_t>(pair.hit)) + " near " +
                user_units_point_text(Vector2i{{pair.x, pair.y}});
    }
    if (named < run.best_pairs.size()) text += "; and " + std::to_string(run.best_pairs.size() - named) + " more";
    return text + ".";
}

// Unique pairs, net a below net b, each at its first record's place, in the order of first records.
std::vector<ClearanceConflict> unique_pairs(const std::vector<ClearanceConflict>& conflicts) {
    struct PairHash {
        size_t operator()(const std::pair<int64_t, int64_t>& p) const {
            uint64_t seed = static_cast<uint64_t>(p.first);
            hash_combine(seed, static_cast<uint64_t>(p.second));
            return static_cast<size_t>(seed);
        }
    };
    std::unordered_set<std::pair<int64_t, int64_t>, PairHash> seen;
    seen.reserve(conflicts.size());
    std::vector<ClearanceConflict> pairs;
    for (const ClearanceConflict& c : conflicts) {
        const ClearanceConflict pair{std::min(c.offender, c.hit), std::max(c.offender, c.hit), c.x, c.y};
        if (seen.emplace(pair.offender, pair.hit).second) pairs.push_back(pair);
    }
    return pairs;
}

}  // namespace

PassVerdict evaluate_pass(Run& run, int64_t pass) {
    ElectricalRouter& router = run.router;
    ClearanceCheck check(router, run.nets);
    if (!check.prepare(run.routes, run.errors)) return PassVerdict::failed;
    // One record per pair is all that counts here: a pair keeps its first record's place.
    const std::vector<ClearanceConflict> conflicts = check.conflicts(true);
    if (router.stopped) {
        if (!run.errors.has_error()) run.errors.error(electrical_interrupted_message);
        return PassVerdict::failed;
    }
    if (conflicts.empty()) return PassVerdict::clean;
    const NetMetal& metal = check.metal();

    std::vector<ClearanceConflict> pairs = unique_pairs(conflicts);
    if (!run.has_best || pairs.size() < run.best_pairs.size()) {
        run.has_best = true;
        run.best_pairs = pairs;
        run.best_routes = run.routes;
        run.best_joined_nets = run.joined_nets;
    }

    for (std::vector<int32_t>& list : router.blocking) list.clear();
    router.blocking.resize(router.tracks.size());
    if (router.diagonal)
        block_diagonal(run);
    else
        block_axis_parallel(run, metal);

    // Groups in conflict go first, so they choose their tracks before the others next pass.
    std::vector<bool> involved(run.nets.size(), false);
    for (const ClearanceConflict& pair : pairs) {
        involved[static_cast<size_t>(pair.offender)] = true;
        involved[static_cast<size_t>(pair.hit)] = true;
    }
    std::stable_partition(run.groups.begin(), run.groups.end(), [&](const std::vector<uint64_t>& members) {
        return std::any_of(members.begin(), members.end(), [&](uint64_t net) { return involved[net]; });
    });

    raise_history(run, pairs);

    if (pass + 1 < run.iterations) return PassVerdict::next_pass;
    if (run.allow_partial) return PassVerdict::conflicts_left;
    if (!run.errors.has_error()) run.errors.error(unresolved_text(run));
    return PassVerdict::failed;
}

}  // namespace tessel::electrical_run
