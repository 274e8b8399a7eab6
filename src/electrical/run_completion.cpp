// The end of an electrical routing run: nets left out one at a time while conflicts remain, then
// planning of the surviving routes and their check against the obstacles.
#include <cstdint>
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

// Drops every net that joined a dropped net, scan after scan, until a scan drops nothing.
void drop_joined(Run& run, std::vector<bool>& dropped) {
    for (bool again = true; again;) {
        again = false;
        for (size_t h = 0; h < run.nets.size(); ++h) {
            if (dropped[h]) continue;
            for (uint64_t j : run.joined_nets[h]) {
                if (!dropped[j]) continue;
                warn(run, h, "joined net " + std::to_string(j) + ", which was left out.");
                run.routes[h] = ElectricalRoute{};
                dropped[h] = true;
                again = true;
                break;
            }
        }
    }
}

// Leaves out the worst offender until the routes keep their clearance. False when the conflict
// check fails.
bool leave_nets_out(Run& run, std::vector<bool>& dropped) {
    run.routes = run.best_routes;
    run.joined_nets = run.best_joined_nets;
    std::vector<std::vector<std::vector<Polygon>>> metal;
    std::vector<ClearanceConflict> conflicts;
    while (true) {
        if (!run.router.clearance_conflicts(run.nets, run.errors, run.routes, metal, conflicts)) return false;
        if (conflicts.empty()) return true;
        std::vector<int64_t> offences(run.nets.size(), 0);
        for (const ClearanceConflict& c : conflicts) ++offences[static_cast<size_t>(c.offender)];
        size_t worst = 0;
        for (size_t i = 1; i < offences.size(); ++i)
            if (offences[i] > offences[worst]) worst = i;
        // Only route metal offends, so a dropped net cannot be chosen again; stop rather than loop
        // should that ever fail.
        if (dropped[worst]) return true;
        for (const ClearanceConflict& c : conflicts) {
            if (static_cast<size_t>(c.offender) != worst) continue;
            warn(run, worst,
                 "could not be kept apart from net " + std::to_string(static_cast<uint64_t>(c.hit)) + " near " +
                     user_units_point_text(Vector2i{{c.x, c.y}}) + " in the best of " +
                     std::to_string(run.iterations) + " passes.");
            break;
        }
        run.routes[worst] = ElectricalRoute{};
        dropped[worst] = true;
        drop_joined(run, dropped);
    }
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
