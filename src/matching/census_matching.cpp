// One bend count and one target for a whole group: an insert per route that must gain bends, every
// insert taken back unless the whole group is matched and clear.
#include "matching/census_matching.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/error_handler.hpp"
#include "core/units.hpp"
#include "layout/component.hpp"
#include "matching/amplitude_solvers.hpp"
#include "matching/bend_census.hpp"
#include "matching/insert_formulas.hpp"
#include "matching/route_checks.hpp"
#include "matching/route_sections.hpp"
#include "matching/route_stubs.hpp"
#include "matching/splice_support.hpp"
#include "matching/u_shift.hpp"

namespace tessel {

namespace {

std::string route_note(std::size_t route_index, const std::string& text) {
    return "r" + std::to_string(route_index) + text;
}

// Eleven evenly spaced centres over [lo, hi], nearest the middle first, ties in ascending order.
std::vector<double> census_centres(double lo, double hi) {
    std::vector<double> centres;
    for (int j = 0; j < 10; ++j) centres.push_back(lo + j * (hi - lo) / 10.0);
    centres.push_back(hi);
    const double middle = (lo + hi) / 2.0;
    std::stable_sort(centres.begin(), centres.end(),
                     [middle](double a, double b) { return std::fabs(a - middle) < std::fabs(b - middle); });
    return centres;
}

bool touches_other_route(const SpliceState& state, std::size_t route_index, const Box2d& box) {
    for (const auto& [index, polyline] : state.polylines)
        if (index != route_index && polyline_touches_box(polyline, box)) return true;
    return false;
}

}  // namespace

MatchOutcome match_census(std::vector<SpliceEntry>& entries, SpliceState& state, const SpliceContext& context,
                          ErrorHandler& errors) {
    MatchOutcome outcome;
    const double tol = context.tolerance;
    const double sp = std::max(context.spacing, context.min_gap);
    const double grid_um = static_cast<double>(context.grid) / units_per_user_length;

    std::vector<CensusNet> nets;
    std::vector<double> lengths;
    double r = 0.0;
    for (const SpliceEntry& entry : entries) {
        const double length = context.measure ? context.measure(entry.route) : 0.0;
        lengths.push_back(length);
        nets.push_back({length, entry.route ? route_bend_count(*entry.route) : 0});
        r = std::max(r, entry.radius);
    }
    std::vector<std::shared_ptr<Component>> routes;
    for (const SpliceEntry& entry : entries) routes.push_back(entry.route);
    const InsertGeometry bend = measure_group_bend(routes, context.measure, context.census_index, r);

    const CensusPlan plan = bend_count(nets, bend, tol);
    if (!plan.handled) {
        outcome.notes = plan.notes;
        return outcome;
    }
    const auto code_of = [&](std::size_t p) { return p < plan.added_bends.size() ? plan.added_bends[p] : 0; };
    const auto loops_of = [](int32_t code) { return code < 4 ? 1 : code / 4; };

    double target = plan.target;
    for (std::size_t p = 0; p < entries.size(); ++p) {
        const int32_t code = code_of(p);
        if (code == 0) continue;
        target = std::max(target, lengths[p] + insert_delta(code % 4 != 0, loops_of(code), bend, 2.0 * r + sp));
    }
    state.notes.push_back("bend_count K=" + std::to_string(plan.bend_count) + " T=" + format_fixed(target, 2));

    for (SpliceEntry& entry : entries) {
        if (!entry.route || !recover_route_polyline(*entry.route, entry.polyline)) {
            outcome.notes = "bend_count: r" + std::to_string(entry.route_index) + " recovery failed";
            return outcome;
        }
        state.polylines[entry.route_index] = entry.polyline;
    }

    std::vector<std::size_t> done_list;
    std::size_t done = 0;
    for (std::size_t p = 0; p < entries.size(); ++p) {
        SpliceEntry& entry = entries[p];
        if (matching_interrupted(context, errors)) {
            revert_listed_stubs(done_list, entries);
            outcome.notes = join_notes(state.notes);
            return outcome;
        }
        const int32_t code = code_of(p);
        if (code == 0) {
            ++done;
            continue;
        }
        const bool staircase = code % 4 != 0;
        const int32_t loops = loops_of(code);

        entry.cell = find_insert_cell(*entry.route, 2.0 * r + sp, r + 2.0);
        if (!entry.cell.found) {
            state.notes.push_back(route_note(entry.route_index, ": no insert cell"));
            continue;
        }
        const InsertCell& cell = entry.cell;
        const double width = staircase ? 4.0 * r + sp : (2.0 * r + sp) * loops;
        const double lo = cell.start + (2.0 + r) + width / 2.0, hi = cell.end - (2.0 + r) - width / 2.0;
        if (lo > hi) {
            state.notes.push_back(route_note(entry.route_index, ": cell too short for census insert"));
            continue;
        }

        // A cell without both ports fails in `build_stub` before these are used.
        const Vector2d a = cell.port_a ? to_user_points({cell.port_a->center}).front() : Vector2d{};
        const Vector2d b = cell.port_b ? to_user_points({cell.port_b->center}).front() : Vector2d{};
        const std::size_t along = cell.axis == 0 ? 0 : 1, across = 1 - along;
        const double index = cell.axis == 1 ? context.census_index.x : context.census_index.y;
        const double rises = staircase ? 4.0 : 2.0;
        const double p_lo = std::min(cell.start_offset, cell.end_offset);
        const double p_hi = std::max(cell.start_offset, cell.end_offset);
        InsertGeometry sized = bend;
        sized.axis = 1 - cell.axis;
        const double x0 = insert_depth(staircase, loops, sized, target - lengths[p]);

        bool accepted = false;
        for (double centre : census_centres(lo, hi)) {
            for (double side : {-1.0, 1.0}) {
                const double excursion = ((target - lengths[p]) / (rises * index) + 2.0 * r) * side;
                Box2d box;
                box.min[across] = std::min(p_lo, p_hi + excursion) - sp;
                box.max[across] = std::max(p_lo + excursion, p_hi) + sp;
                box.min[along] = centre - width / 2.0 - sp;
                box.max[along] = centre + width / 2.0 + sp;
                if (box_hits_boxes(box, state.obstacle_boxes) || touches_other_route(state, entry.route_index, box))
                    continue;

                if (!build_stub(entry, context.make_section, context.grid)) {
                    revert_listed_stubs(done_list, entries);
                    outcome.notes = join_notes(state.notes);
                    return outcome;
                }
                const AmplitudeEvaluation evaluate = [&](double x) {
                    if (staircase)
                        return reshape_and_measure(context, entry.stub, entry.route,
                                                   staircase_polyline(a, b, cell.axis, centre, width,
                                                                      side * std::max(2.0 * r, std::fabs(x)),
                                                                      context.grid),
                                                   r);
                    return reshape_and_measure(context, entry.stub, entry.route,
                                               trombone_polyline(a, b, cell.axis, loops, centre, width,
                                                                 side * std::fabs(x), 2.0 * r + sp, context.grid),
                                               2.0 * r);
                };
                double achieved = 0.0;
                solve_secant(evaluate, achieved, target, x0, 1.2 * x0 + 2.0, tol, grid_um);
                if (std::fabs(target - achieved) <= tol && route_bend_count(*entry.route) == plan.bend_count) {
                    done_list.push_back(p);
                    ++done;
                    state.obstacle_boxes.push_back(box);
                    state.notes.push_back(route_note(entry.route_index, ": +" + std::to_string(code) + " bends (" +
                                                                            (staircase ? "staircase" : "trombone") +
                                                                            ")"));
                    accepted = true;
                    break;
                }
                revert_stub(entry);
            }
            if (accepted) break;
        }
        if (!accepted) state.notes.push_back(route_note(entry.route_index, ": bend-count insert unplaced"));
    }

    const auto reverted = [&](const std::string& reason) {
        revert_listed_stubs(done_list, entries);
        outcome.notes = join_notes(state.notes) + "; REVERTED (" + reason + ")";
        return outcome;
    };
    if (done < entries.size()) return reverted("group incomplete");

    const std::vector<bool> collisions = flag_colliding_routes(context, errors, false, 0.0);
    const std::vector<bool> spacing = flag_spacing_violations(context, errors);
    if (errors.has_error()) {
        revert_listed_stubs(done_list, entries);
        return outcome;
    }
    if (std::find(collisions.begin(), collisions.end(), true) != collisions.end()) return reverted("collision");
    if (std::find(spacing.begin(), spacing.end(), true) != spacing.end()) return reverted("spacing floor");

    outcome.handled = true;
    outcome.targets.assign(entries.size(), target);
    outcome.notes = join_notes(state.notes);
    outcome.changed.assign(entries.size(), 0);
    for (std::size_t p : done_list) {
        const std::size_t index = entries[p].route_index;
        if (index < outcome.changed.size()) outcome.changed[index] = 1;
    }
    return outcome;
}

}  // namespace tessel
