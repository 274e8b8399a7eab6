// Route end straightening: sideways misalignments at route ends removed on copies of the results,
// adopted only when the changed paths still run straight and collide with nothing new.
#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/port.hpp"
#include "layout/reference.hpp"
#include "routing/route_builder.hpp"
#include "routing/router_result.hpp"

namespace tessel {

namespace {

// An end level with its port (along 0) still counts here; one that lies behind (along below 0) is
// left alone.
bool sideways(const PortOffset& r) { return r.valid && r.across != 0 && r.along >= 0; }

// An end that route building can still join: not behind the path, and either in line or with room
// for an S bend.
bool joinable(const PortOffset& r) { return r.valid && r.along >= 0 && (r.across == 0 || r.along != 0); }

// Moves the endpoint event at `end` of `route` onto the far side of the S bend at event `j`. False
// when a port along the path cannot be found; the route may then be partly changed.
bool skip_s_bend(OpticalRouterResult& route, std::size_t j, bool at_end, const SectionPortNames& port_names) {
    // The stored start port seeds the walk, because each section's entry and exit are looked up
    // relative to the port the path arrives from.
    Port current = path_start_port(route.events.front(), route);
    if (!at_end) {
        std::optional<Port> exit = section_exit_port(route.events[j], port_names, current);
        if (!exit) return false;
        route.events.front().reference->origin = exit->center;
        // The two ends take the port's direction differently: for an input_direction of 270 the
        // front reference gets rotation 90, while the back one below gets 270 unchanged.
        route.events.front().reference->rotation = exit->input_direction - 180.0;
        return true;
    }
    // Needs j >= 1, so that the loop runs and sets the entry. The path is walked from the start,
    // each exit feeding the next lookup; at j only the entry is wanted, since the caller erases
    // that bend.
    std::optional<Port> entry;
    for (std::size_t e = 1; e <= j; ++e) {
        entry = section_entry_port(route.events[e], route, port_names, current);
        if (!entry) return false;
        if (e < j) {
            std::optional<Port> exit = section_exit_port(route.events[e], port_names, current);
            if (!exit) return false;
            current = *exit;
        }
    }
    route.events.back().reference->origin = entry->center;
    route.events.back().reference->rotation = entry->input_direction;
    return true;
}

}  // namespace

// Copying the vector alone would still share the references, so moving one in the copy would move
// it in the originals too. Each distinct reference is therefore cloned once.
std::vector<OpticalRouterResult> copy_route_results(const std::vector<OpticalRouterResult>& results) {
    std::vector<OpticalRouterResult> copy = results;
    std::unordered_map<const Reference*, std::shared_ptr<Reference>> copies;
    for (OpticalRouterResult& result : copy) {
        for (PathEvent& event : result.events) {
            if (!event.reference) continue;
            // The map keeps sharing intact: if two routes hold the same reference R, the first
            // event creates the clone and the second finds it, so moving the clone still moves it
            // for both.
            auto [it, fresh] = copies.emplace(event.reference.get(), nullptr);
            if (fresh) it->second = std::make_shared<Reference>(*event.reference);
            event.reference = it->second;
        }
    }
    return copy;
}

// Turns a sideways amount into a vector a quarter turn clockwise from the orientation, with y
// pointing up: orientation 0 and amount 5 give (0, -5), 90 gives (5, 0). Only these four exact
// values work; 360 or -90 yields no shift.
Vector2i lateral_vector(int32_t orientation, int64_t amount) {
    switch (orientation) {
        case 0: return Vector2i{{0, -amount}};
        case 90: return Vector2i{{amount, 0}};
        case 180: return Vector2i{{0, amount}};
        case 270: return Vector2i{{-amount, 0}};
        default: return Vector2i{{0, 0}};
    }
}

void RouteBuilder::refresh_footprints(const std::vector<std::size_t>& changed, std::vector<RouteFootprint>& records,
                                      const std::vector<OpticalRouterResult>& results,
                                      const SectionPortNames& port_names,
                                      std::vector<std::vector<Polygon>>& footprints, ErrorHandler& errors) const {
    if (footprints.size() < results.size()) footprints.resize(results.size());
    for (std::size_t p : changed) {
        if (p >= results.size() || !results[p].success) continue;
        // A record's polygons are moved out rather than copied, so the records must not be read
        // again afterwards. Routes without a record have their footprint computed afresh.
        auto record = std::find_if(records.begin(), records.end(), [p](const RouteFootprint& r) { return r.index == p; });
        if (record != records.end())
            footprints[p] = std::move(record->polygons);
        else
            footprints[p] = route_footprint(results[p], port_names, errors);
    }
}

void RouteBuilder::straighten_route_ends(std::vector<OpticalRouterResult>& results,
                                         const SectionPortNames& port_names, ErrorHandler& errors) const {
    if (results.empty()) return;
    // Indexed like the results; failed routes keep an empty entry. It must match the adopted
    // results at all times, since each collision check reads it.
    std::vector<std::vector<Polygon>> footprints(results.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i].success) continue;
        footprints[i] = route_footprint(results[i], port_names, errors);
        if (errors.has_error()) return;
    }
    std::vector<RouteFootprint> records;
    auto adopt = [&](std::vector<OpticalRouterResult>& candidate, const std::vector<std::size_t>& changed,
                     const std::vector<std::shared_ptr<Reference>>& removed,
                     const std::vector<std::shared_ptr<Reference>>& added) {
        records.clear();
        if (routes_collide(results, candidate, changed, removed, added, port_names, footprints, errors, &records))
            return false;
        // The results are replaced before the footprints are refreshed, because the refresh reads
        // them. The candidate is moved from here, so callers must not use it or references into it
        // after a successful adoption.
        results = std::move(candidate);
        refresh_footprints(changed, records, results, port_names, footprints, errors);
        return true;
    };

    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i].success) continue;
        // Sliding ends: routes with sections.
        for (bool at_end : {false, true}) {
            if (results[i].events.size() <= 2) continue;
            PortOffset r = endpoint_offset(results[i], at_end);
            if (!sideways(r)) continue;
            // The section next to this end: with 5 events, index 3 at the end and 1 at the start.
            const std::size_t j = at_end ? results[i].events.size() - 2 : 1;
            if (results[i].events[j].kind == PathEventKind::s_bend) {
                std::vector<OpticalRouterResult> candidate = copy_route_results(results);
                OpticalRouterResult& route = candidate[i];
                if (skip_s_bend(route, j, at_end, port_names)) {
                    route.events.erase(route.events.begin() + std::ptrdiff_t(j));
                    // Dropping the bend may leave the end sideways as long as it can be joined;
                    // the offset is then measured again and the slide below tries to remove the
                    // rest. If the bend stays, the slide uses the first offset.
                    if (joinable(endpoint_offset(route, at_end)) && path_runs_straight(route, port_names) &&
                        adopt(candidate, {i}, {}, {})) {
                        if (errors.has_error()) return;
                        if (results[i].events.size() <= 2) continue;
                        const PortOffset again = endpoint_offset(results[i], at_end);
                        if (!sideways(again)) continue;
                        r = again;
                    }
                }
            }
            if (errors.has_error()) return;

            std::vector<OpticalRouterResult> candidate = copy_route_results(results);
            OpticalRouterResult& route = candidate[i];
            // Worked out again, since an adopted bend removal has shortened the route.
            const std::size_t k = at_end ? route.events.size() - 2 : 1;
            const std::shared_ptr<Reference> moved = route.events[k].reference;
            const Vector2i v = lateral_vector(r.orientation, r.across);
            // Endpoint and neighbouring section shift together, which keeps the joint between
            // them; the section's other side is what may stop running straight. The start moves by
            // the opposite of v.
            if (at_end) {
                route.events.back().reference->origin += v;
                moved->origin += v;
            } else {
                route.events.front().reference->origin -= v;
                moved->origin -= v;
            }
            // The moved reference can belong to several routes, so each successful route holding
            // it is affected and has to be checked. The break lists an index once.
            std::vector<std::size_t> changed;
            for (std::size_t c = 0; c < candidate.size(); ++c) {
                if (!candidate[c].success) continue;
                for (const PathEvent& event : candidate[c].events) {
                    if (event.reference == moved) {
                        changed.push_back(c);
                        break;
                    }
                }
            }
            bool straight = true;
            for (std::size_t c : changed) straight = straight && path_runs_straight(candidate[c], port_names);
            const PortOffset after = endpoint_offset(route, at_end);
            // Stricter than for a dropped bend: the slide must bring the end exactly in line,
            // otherwise it is discarded.
            if (straight && after.valid && after.along >= 0 && after.across == 0) {
                std::vector<std::shared_ptr<Reference>> removed, added;
                if (route.events[k].kind == PathEventKind::crossing) {
                    // The results still hold the crossing at its old place and the candidate holds
                    // the moved clone, so both are handed to the collision check.
                    removed.push_back(results[i].events[k].reference);
                    added.push_back(moved);
                }
                adopt(candidate, changed, removed, added);
            }
            if (errors.has_error()) return;
        }
        // Shifting a path without sections: first in line with the target port, then the source.
        for (bool at_end : {false, true}) {
            // Also reached by routes that lost their last section above.
            if (results[i].events.size() != 2) break;
            const PortOffset r0 = endpoint_offset(results[i], false);
            const PortOffset r1 = endpoint_offset(results[i], true);
            // Both ends must be off, because the whole path shifts: an end already in line would
            // be pushed out of it.
            if (!r0.valid || !r1.valid || r0.across == 0 || r1.across == 0 || r0.along <= 0 || r1.along <= 0) break;
            std::vector<OpticalRouterResult> candidate = copy_route_results(results);
            OpticalRouterResult& route = candidate[i];
            // The flag names the end that is not being aligned, which is the one tested below. In
            // the first pass a target offset with orientation 90 and across 4 shifts the path by
            // (4, 0), and the start must remain joinable.
            Vector2i v = at_end ? Vector2i{{0, 0}} - lateral_vector(r0.orientation, r0.across)
                                : lateral_vector(r1.orientation, r1.across);
            route.events.front().reference->origin += v;
            // Both events may share one reference, which would otherwise be shifted twice.
            if (route.events.back().reference != route.events.front().reference)
                route.events.back().reference->origin += v;
            if (joinable(endpoint_offset(route, at_end)) && path_runs_straight(route, port_names) &&
                adopt(candidate, {i}, {}, {}))
                break;
            if (errors.has_error()) return;
        }
    }
}

}  // namespace tessel
