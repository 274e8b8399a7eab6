// One negotiated pass of the electrical router: every group's nets routed once with the current
// costs, joined endpoints building on each other, the groups' track use counted for the next pass.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "electrical/electrical_messages.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical/electrical_run_state.hpp"
#include "electrical/route_metal.hpp"

namespace tessel::electrical_run {

namespace {

// Join state of one group of one pass, indexed by endpoint set representatives.
struct PassJoins {
    // Parent links for `find_root`. Only the entries of the current group's representatives are
    // reset, so other entries may be stale.
    std::vector<uint64_t> root;
    // The set's own pads plus the metal routed onto it in this pass.
    std::vector<Pads> pads;
    // Nets routed into the set in this pass; empty means that the set has gained no metal yet.
    std::vector<std::vector<uint64_t>> nets;
};

void append_pads(const Pads& pads, int64_t rule, std::vector<Polygon>& joinable) {
    for (const auto& [r, polygon] : pads)
        if (r == rule) joinable.push_back(polygon);
}

}  // namespace

// Use is counted only after a group's last net, so while a group is routed the present counters
// hold just the groups before it. The penalty factor is 4 for pass 4, 32 for pass 11 and 64 from
// pass 12 on.
bool route_pass(Run& run, int64_t pass) {
    ElectricalRouter& router = run.router;
    // Doubling every second pass makes contested tracks dearer; 64 is the ceiling.
    router.penalty_factor = pass <= 11 ? int32_t{1} << (pass / 2) : 64;
    std::fill(router.present_use.begin(), router.present_use.end(), 0);
    std::fill(router.neighbour_present_use.begin(), router.neighbour_present_use.end(), 0);

    PassJoins joins;
    const size_t endpoints = run.endpoint_root.size();
    joins.root.resize(endpoints);
    joins.pads.resize(endpoints);
    joins.nets.resize(endpoints);
    std::vector<uint64_t> claimed;

    for (const std::vector<uint64_t>& members : run.groups) {
        // Groups must not be empty, since the first member supplies the group number.
        const int64_t group = router.group_of_net[members.front()];
        router.current_group = group;
        const bool joining = run.join_connected && members.size() >= 2;
        if (joining)
            for (uint64_t c : members)
                for (uint64_t e : {2 * c, 2 * c + 1}) {
                    // Starts from the run's touching-pad sets again, so joins and metal of an
                    // earlier pass do not leak into this one. Endpoints that share a
                    // representative merely repeat the reset.
                    const uint64_t r = run.endpoint_root[e];
                    joins.root[r] = r;
                    joins.pads[r] = run.joined_pads[r];
                    joins.nets[r].clear();
                }
        for (uint64_t c : members) {
            if (router.stop_requested()) {
                if (!run.errors.has_error()) run.errors.error(electrical_interrupted_message);
                router.current_group = -1;
                return false;
            }
            run.joined_nets[c].clear();
            // This function sets the flag but does not clear it, so a net that failed in an
            // earlier pass is not searched again while the flag stands.
            if (run.failed[c]) continue;
            // A copy, because the joinable lists grow with this pass's metal and the input nets
            // must stay unchanged.
            ElectricalNet work = run.nets[c];
            uint64_t a = 0, b = 0;
            if (joining) {
                a = find_root(joins.root, run.endpoint_root[2 * c]);
                b = find_root(joins.root, run.endpoint_root[2 * c + 1]);
                // Earlier nets already connect both ends. If net 0 joins A to B and net 1 joins B
                // to C, a net 2 from A to C finds one root, gets an empty route and records nets 0
                // and 1 as those it depends on.
                if (a == b) {
                    run.routes[c] = ElectricalRoute{};
                    run.tracks_used[c].clear();
                    run.joined_nets[c] = joins.nets[a];
                    continue;
                }
                if (!joins.nets[a].empty()) {
                    append_pads(joins.pads[a], work.start_rule, work.start_joinable);
                    run.joined_nets[c].insert(run.joined_nets[c].end(), joins.nets[a].begin(), joins.nets[a].end());
                }
                if (!joins.nets[b].empty()) {
                    append_pads(joins.pads[b], work.end_rule, work.end_joinable);
                    run.joined_nets[c].insert(run.joined_nets[c].end(), joins.nets[b].begin(), joins.nets[b].end());
                }
            }
            // A separate collector keeps one failed search from ending the pass; the text is
            // reported after all groups are done.
            ErrorHandler search_errors;
            router.find_route(run.routes[c], work, run.tracks_used[c], search_errors);
            if (router.stopped) {
                if (!run.errors.has_error()) run.errors.error(electrical_interrupted_message);
                router.current_group = -1;
                return false;
            }
            if (search_errors.has_error()) {
                // A failed net claims no tracks and leaves its two endpoint sets apart, so later
                // nets cannot build on it.
                run.failed[c] = true;
                run.failure_text[c] = search_errors.message;
                run.joined_nets[c].clear();
                continue;
            }
            // The owner mark makes a track count once per group: three nets of one group on the
            // same track raise its present use by 1, not 3.
            for (uint64_t t : run.tracks_used[c])
                if (run.track_owner[t] != group) {
                    claimed.push_back(t);
                    run.track_owner[t] = group;
                }
            if (joining) {
                const RuleMetal metal = route_metal(router, run.routes[c], run.errors);
                if (run.errors.has_error()) {
                    router.current_group = -1;
                    return false;
                }
                // The smaller root survives: roots 2 and 5 give r = 2 and o = 5. Pads and nets
                // must move to r, because later lookups end there.
                const auto [r, o] = join_roots(joins.root, a, b);
                joins.pads[r].insert(joins.pads[r].end(), joins.pads[o].begin(), joins.pads[o].end());
                joins.nets[r].insert(joins.nets[r].end(), joins.nets[o].begin(), joins.nets[o].end());
                joins.nets[r].push_back(c);
                // The metal's index k serves as the rule number by which `append_pads` filters.
                for (size_t k = 0; k < metal.size(); ++k)
                    for (const Polygon& polygon : metal[k]) joins.pads[r].emplace_back(static_cast<int64_t>(k), polygon);
            }
        }
        // A track next to two claimed tracks gains 2 in neighbour use. Resetting the owner through
        // the claimed list avoids a sweep over all tracks.
        for (uint64_t t : claimed) {
            ++router.present_use[t];
            for (uint64_t u : router.neighbours[t]) ++router.neighbour_present_use[u];
            run.track_owner[t] = -1;
        }
        claimed.clear();
        router.current_group = -1;
    }

    std::string failures;
    for (size_t i = 0; i < run.nets.size(); ++i) {
        if (run.failure_text[i].empty()) continue;
        const std::string text = net_message(run.nets, i, run.failure_text[i]);
        if (run.allow_partial) {
            if (!run.errors.has_error()) run.errors.warning(text);
            // Clearing the text keeps the same warning from being repeated after the next pass.
            run.failure_text[i].clear();
        } else {
            if (!failures.empty()) failures += ' ';
            failures += text;
        }
    }
    // The nets' failures are reported as one error, separated by spaces, after every group has
    // been tried.
    if (!run.allow_partial && !failures.empty()) {
        if (!run.errors.has_error()) run.errors.error(failures);
        return false;
    }
    return true;
}

}  // namespace tessel::electrical_run
