// The shared window: every route's own one-loop trombone, moved to one common centre and side and
// widened so that the outermost route's loop encloses the loops of the routes nearer in.
#include "matching/shared_window.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <utility>

#include "matching/route_measure.hpp"

namespace tessel {

SharedWindow plan_shared_window(const std::vector<RouteMeasure>& measures, const std::vector<double>& targets,
                                const InsertGeometry& geometry, double spacing, double side, int64_t grid) {
    SharedWindow window;
    const std::size_t n = measures.size();
    if (n < 2 || targets.size() != n) {
        window.note = "window: a shared window needs at least two nets";
        return window;
    }
    std::vector<InsertPlan> plans(n);
    for (std::size_t j = 0; j < n; ++j) {
        plan_trombone(plans[j], measures[j], geometry, targets[j], spacing, grid);
        if (!plans[j].planned) {
            window.note = "window: " + plans[j].note;
            return window;
        }
    }
    for (const InsertPlan& plan : plans)
        if (plan.axis != plans[0].axis) {
            window.note = "window: the group's legs do not share an axis";
            return window;
        }

    // The outermost route on the chosen side comes first.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return side > 0 ? plans[a].transverse > plans[b].transverse : plans[a].transverse < plans[b].transverse;
    });

    // Each nesting level widens a loop by one loop width and gap on either side.
    const double pitch = 2.0 * geometry.radius + spacing;
    const double half_outer = (double(n - 1) * 2.0 * pitch + plans[order[0]].span) / 2.0;
    double lo = -std::numeric_limits<double>::infinity();
    double hi = std::numeric_limits<double>::infinity();
    for (const InsertPlan& plan : plans) {
        lo = std::max(lo, plan.leg_min + half_outer + plan.margin);
        hi = std::min(hi, plan.leg_max - half_outer - plan.margin);
    }
    if (lo > hi) {
        window.note = "window: the group has no leg span wide enough to share";
        return window;
    }
    const double center = (lo + hi) / 2.0;

    double outer_crossbar = 0.0;
    for (std::size_t l = 0; l < n; ++l) {
        InsertPlan& plan = plans[order[l]];
        plan.span += double(n - 1 - l) * 2.0 * pitch;
        plan.height = std::fabs(plan.height) * side;
        plan.center = center;
        const double crossbar = plan.transverse + plan.height;
        if (l >= 1 && (outer_crossbar - crossbar) * side < spacing) {
            window.note = "window: the group's crossbars would cross";
            return window;
        }
        outer_crossbar = crossbar;
    }
    window.ok = true;
    window.plans = std::move(plans);
    return window;
}

}  // namespace tessel
