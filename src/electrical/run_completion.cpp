// The end of an electrical routing run: nets left out one at a time while conflicts remain, then
// planning of the surviving routes and their check against the obstacles.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "electrical/clearance_conflicts.hpp"
#include "electrical/electrical_messages.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical/electrical_run_state.hpp"
#include "electrical/route_metal.hpp"
#include "electrical/route_smoothing.hpp"

namespace tessel::electrical_run {

namespace {

void warn(Run& run, size_t net, const std::string& text) {
    if (!run.errors.has_error()) run.errors.warning(net_message(run.nets, net, text));
}

// Drops every net that joined a dropped net, scan after scan, until a scan drops nothing; the nets
// it drops are appended to `newly`.
void drop_joined(Run& run, std::vector<bool>& dropped, std::vector<size_t>& newly) {
    for (bool again = true; again;) {
        again = false;
        for (size_t h = 0; h < run.nets.size(); ++h) {
            if (dropped[h]) continue;
            for (uint64_t j : run.joined_nets[h]) {
                if (!dropped[j]) continue;
                warn(run, h, "joined net " + std::to_string(j) + ", which was left out.");
                run.routes[h] = ElectricalRoute{};
                dropped[h] = true;
                newly.push_back(h);
                again = true;
                break;
            }
        }
    }
}

// The records of the conflict check by offending net, each net's in the order of the full check
// (ascending hit net), with the offenders that hit each net. Leaving a net out takes its route
// away, which removes its own records and can only shrink or remove those that hit it: every other
// record stays as the full check would find it again, so only those are asked again.
class Offences {
public:
    Offences(size_t nets, const std::vector<ClearanceConflict>& records)
        : by_offender_(nets), hitting_(nets), counts_(nets, 0) {
        for (const ClearanceConflict& c : records) {
            const auto p = static_cast<size_t>(c.offender);
            by_offender_[p].push_back(Entry{c.hit, c.x, c.y, true});
            hitting_[static_cast<size_t>(c.hit)].push_back(p);
            ++counts_[p];
        }
        live_ = records.size();
    }

    bool empty() const { return live_ == 0; }

    // The net with the most records; the lowest index among equals.
    size_t worst() const {
        return static_cast<size_t>(std::max_element(counts_.begin(), counts_.end()) - counts_.begin());
    }

    // The first record of net p that is still there.
    ClearanceConflict first_of(size_t p) const {
        for (const Entry& e : by_offender_[p])
            if (e.live) return ClearanceConflict{static_cast<int64_t>(p), e.hit, e.x, e.y};
        return ClearanceConflict{static_cast<int64_t>(p), 0, 0, 0};
    }

    // Net d left out (its route already taken away in `check`): its records go, and those that hit
    // it are asked again.
    void leave_out(size_t d, const ClearanceCheck& check) {
        for (Entry& e : by_offender_[d]) remove(d, e);
        for (size_t p : hitting_[d]) {
            auto& entries = by_offender_[p];
            auto at = std::lower_bound(entries.begin(), entries.end(), static_cast<int64_t>(d),
                                       [](const Entry& e, int64_t hit) { return e.hit < hit; });
            if (at == entries.end() || at->hit != static_cast<int64_t>(d) || !at->live) continue;
            if (const std::optional<ClearanceConflict> again = check.direction(p, d)) {
                at->x = again->x;
                at->y = again->y;
            } else {
                remove(p, *at);
            }
        }
    }

private:
    struct Entry {
        int64_t hit;
        int64_t x, y;
        bool live;
    };

    void remove(size_t p, Entry& e) {
        if (!e.live) return;
        e.live = false;
        --counts_[p];
        --live_;
    }

    std::vector<std::vector<Entry>> by_offender_;
    std::vector<std::vector<size_t>> hitting_;
    std::vector<int64_t> counts_;
    size_t live_ = 0;
};

// Leaves out the worst offender until the routes keep their clearance. False when the conflict
// check fails or the run is stopped.
bool leave_nets_out(Run& run, std::vector<bool>& dropped) {
    run.routes = run.best_routes;
    run.joined_nets = run.best_joined_nets;
    ClearanceCheck check(run.router, run.nets);
    if (!check.prepare(run.routes, run.errors)) return false;
    Offences offences(run.nets.size(), check.conflicts());
    // A stopped check leaves its records incomplete; the run then ends without routes.
    while (!run.router.stop_requested()) {
        if (offences.empty()) return true;
        const size_t worst = offences.worst();
        // Only route metal offends, so a dropped net cannot be chosen again; stop rather than loop
        // should that ever fail.
        if (dropped[worst]) return true;
        const ClearanceConflict c = offences.first_of(worst);
        warn(run, worst,
             "could not be kept apart from net " + std::to_string(static_cast<uint64_t>(c.hit)) + " near " +
                 user_units_point_text(Vector2i{{c.x, c.y}}) + " in the best of " + std::to_string(run.iterations) +
                 " passes.");
        run.routes[worst] = ElectricalRoute{};
        dropped[worst] = true;
        std::vector<size_t> newly{worst};
        drop_joined(run, dropped, newly);
        for (size_t d : newly) check.drop_route(d);
        for (size_t d : newly) offences.leave_out(d, check);
    }
    if (!run.errors.has_error()) run.errors.error(electrical_interrupted_message);
    return false;
}

}  // namespace

void finish_run(Run& run, bool conflicts_left, std::vector<ElectricalRoute>& output) {
    output.clear();
    const size_t n = run.nets.size();
    std::vector<bool> dropped(n, false);
    if (conflicts_left && !leave_nets_out(run, dropped)) return;

    std::vector<bool> joined_targets(n, false);
    for (size_t i = 0; i < n; ++i)
        if (!dropped[i])
            for (uint64_t j : run.joined_nets[i]) joined_targets[j] = true;
    plan_electrical_routes(run.router, run.nets, run.routes, joined_targets, run.errors);
    if (run.errors.has_error()) return;
    for (size_t i = 0; i < n; ++i) {
        const std::vector<Polygon> collisions =
            planned_route_collisions(run.router, run.routes[i], run.router.group_of_net[i], run.errors);
        if (run.errors.has_error()) return;
        if (!collisions.empty()) {
            run.errors.error(
                "Electrical route collides with an obstacle its plan reported as clear. This is a routing-mesh "
                "defect, not a layout one.");
            return;
        }
    }
    output = std::move(run.routes);
}

}  // namespace tessel::electrical_run
