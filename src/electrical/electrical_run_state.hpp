// The per-run state of `route_electrical_nets`, shared by its stages (preparation, passes, pass
// evaluation and the end of the run); private to the router's files.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "electrical/clearance_conflicts.hpp"
#include "electrical/electrical_records.hpp"
#include "electrical/electrical_router.hpp"
#include "geometry/rings.hpp"
#include "layout/polygon.hpp"

namespace tessel::electrical_run {

using Pads = std::vector<std::pair<int64_t, Polygon>>;

// Endpoint e of net i is 2i (start) or 2i + 1 (end). Everything here lives for one run.
struct Run {
    ElectricalRouter& router;
    const std::vector<ElectricalNet>& nets;
    int64_t iterations;
    bool allow_partial;
    bool join_connected;
    ErrorHandler& errors;

    Run(ElectricalRouter& router, const std::vector<ElectricalNet>& nets, int64_t iterations, bool allow_partial,
        bool join_connected, ErrorHandler& errors)
        : router(router), nets(nets), iterations(iterations), allow_partial(allow_partial),
          join_connected(join_connected), errors(errors) {}

    std::vector<uint64_t> order;                 // net indices in processing order
    std::vector<std::vector<uint64_t>> groups;   // members in processing order; carries over passes
    std::vector<uint64_t> endpoint_root;         // representative of each endpoint's joined set
    std::vector<Pads> joined_pads;               // per representative: the pads of its whole set
    std::vector<Ring> track_footprints;          // diagonal routers only, one per track

    std::vector<ElectricalRoute> routes;         // of the current pass
    std::vector<std::vector<uint64_t>> tracks_used;
    std::vector<std::vector<uint64_t>> joined_nets;
    std::vector<bool> failed;
    std::vector<std::string> failure_text;
    std::vector<int64_t> track_owner;

    std::vector<ClearanceConflict> best_pairs;
    std::vector<ElectricalRoute> best_routes;
    std::vector<std::vector<uint64_t>> best_joined_nets;
    bool has_best = false;
};

// Union-find root with path halving; representatives are always the smaller index.
uint64_t find_root(std::vector<uint64_t>& parent, uint64_t e);
// Merges the sets of a and b (roots) under the smaller; returns (kept, merged away).
std::pair<uint64_t, uint64_t> join_roots(std::vector<uint64_t>& parent, uint64_t a, uint64_t b);

// Order, groups, router preparation, track footprints, joined endpoints and the zeroed counters.
void prepare_run(Run& run);

// One pass with penalty factor for pass `pass`. False when the run ends with an empty output
// (search failures without allow_partial, route metal that cannot be made, or a stopped run).
bool route_pass(Run& run, int64_t pass);

enum class PassVerdict {
    clean,          // no conflicts: the passes end with this pass's routes
    next_pass,      // conflicts; another pass follows
    conflicts_left, // conflicts after the last pass, with allow_partial
    failed,         // the run ends with an empty output (the error is in the collector)
};

// Checks the pass's clearance, keeps the best pass, rebuilds the blocking map, reorders the groups
// and raises the history.
PassVerdict evaluate_pass(Run& run, int64_t pass);

// Leaves nets out while conflicts remain (when `conflicts_left`), plans and verifies the routes
// and writes the output (empty after any error).
void finish_run(Run& run, bool conflicts_left, std::vector<ElectricalRoute>& output);

}  // namespace tessel::electrical_run
