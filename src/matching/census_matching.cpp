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

// Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about `"r" + std::to_string(...)` once
// this is inlined into its callers.
std::string route_note(std::size_t route_index, const std::string& text) {
    std::string note = "r";
    note += std::to_string(route_index);
    note += text;
    return note;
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

// One entry's insert as its candidates try it: kind and size, the window of its centre, and the
// frame of its cell.
struct InsertShape {
    int32_t code = 0;
    bool staircase = false;
    int32_t loops = 1;
    double width = 0.0;        // along the cell
    double lo = 0.0, hi = 0.0;  // the window of the centre
    Vector2d a{}, b{};         // the cell's port centres
    std::size_t along = 0, across = 1;
    double index = 0.0;   // the bend weight across the cell
    double rises = 2.0;   // risers of the insert
    double p_lo = 0.0, p_hi = 0.0;
    double x0 = 0.0;      // the solver's first height
};

// How one entry's insert (or one of its candidates) ended: placed; skipped with a note of why (the
// entry is not done); not placed; or the whole match stopped with the outcome as it stands.
enum class InsertResult { placed, skipped, unplaced, stopped };

// One call of `match_census`: the census and its plan, the common target, the done list, and the
// phases in the order the call takes them. Each phase that ends the call leaves the outcome to
// return as it stands.
class CensusRun {
public:
    CensusRun(std::vector<SpliceEntry>& entries, SpliceState& state, const SpliceContext& context,
              ErrorHandler& errors)
        : entries_(entries),
          state_(state),
          context_(context),
          errors_(errors),
          tol_(context.tolerance),
          sp_(std::max(context.spacing, context.min_gap)),
          grid_um_(static_cast<double>(context.grid) / units_per_user_length) {}

    MatchOutcome& outcome() { return outcome_; }

    // The routes' lengths and bend counts, the group's bend and the census plan; false when the
    // plan is not feasible.
    bool plan_census();
    // The common target: the plan's, raised to what every planned insert adds at least.
    void set_target();
    // Every route's polyline, kept in the state for the overlap tests; false when one cannot be read.
    bool recover_polylines();
    // An insert for every entry that must gain bends; false when the match stopped on the way
    // (interrupted, or a stub that cannot be built), with the done list reverted.
    bool place_inserts();
    // Takes back the done list unless every entry is done and the group is clear of obstacles and
    // of its spacing floor; then the outcome is the match.
    void verify_and_finish();

private:
    int32_t code_of(std::size_t p) const { return p < plan_.added_bends.size() ? plan_.added_bends[p] : 0; }
    static int32_t loops_of(int32_t code) { return code < 4 ? 1 : code / 4; }
    // Reverts the done list and ends the call with the joined notes.
    void stop() {
        revert_listed_stubs(done_list_, entries_);
        outcome_.notes = join_notes(state_.notes);
    }
    // The insert of entry p, which must gain bends.
    InsertResult place_insert(std::size_t p);
    // The shape of entry p's insert in its cell; false when the cell is too short for it.
    bool shape_insert(std::size_t p, InsertShape& shape) const;
    // One candidate: the insert at `centre` on `side` of the cell, solved for the target.
    InsertResult try_candidate(std::size_t p, const InsertShape& shape, double centre, double side);
    // Reverts the done list; the outcome's notes tell why.
    void revert(const std::string& reason) {
        revert_listed_stubs(done_list_, entries_);
        outcome_.notes = join_notes(state_.notes) + "; REVERTED (" + reason + ")";
    }

    std::vector<SpliceEntry>& entries_;
    SpliceState& state_;
    const SpliceContext& context_;
    ErrorHandler& errors_;
    MatchOutcome outcome_;
    const double tol_;
    const double sp_;
    const double grid_um_;
    std::vector<double> lengths_;
    double r_ = 0.0;
    InsertGeometry bend_{};
    CensusPlan plan_{};
    double target_ = 0.0;
    std::vector<std::size_t> done_list_;
    std::size_t done_ = 0;
};

bool CensusRun::plan_census() {
    std::vector<CensusNet> nets;
    for (const SpliceEntry& entry : entries_) {
        const double length = context_.measure ? context_.measure(entry.route) : 0.0;
        lengths_.push_back(length);
        nets.push_back({length, entry.route ? route_bend_count(*entry.route) : 0});
        r_ = std::max(r_, entry.radius);
    }
    std::vector<std::shared_ptr<Component>> routes;
    for (const SpliceEntry& entry : entries_) routes.push_back(entry.route);
    bend_ = measure_group_bend(routes, context_.measure, context_.census_index, r_);

    plan_ = bend_count(nets, bend_, tol_);
    if (!plan_.handled) {
        outcome_.notes = plan_.notes;
        return false;
    }
    return true;
}

void CensusRun::set_target() {
    target_ = plan_.target;
    for (std::size_t p = 0; p < entries_.size(); ++p) {
        const int32_t code = code_of(p);
        if (code == 0) continue;
        target_ = std::max(target_,
                           lengths_[p] + insert_delta(code % 4 != 0, loops_of(code), bend_, 2.0 * r_ + sp_));
    }
    state_.notes.push_back("bend_count K=" + std::to_string(plan_.bend_count) + " T=" + format_fixed(target_, 2));
}

bool CensusRun::recover_polylines() {
    for (SpliceEntry& entry : entries_) {
        if (!entry.route || !recover_route_polyline(*entry.route, entry.polyline)) {
            outcome_.notes = "bend_count: r" + std::to_string(entry.route_index) + " recovery failed";
            return false;
        }
        state_.polylines[entry.route_index] = entry.polyline;
    }
    return true;
}

bool CensusRun::place_inserts() {
    for (std::size_t p = 0; p < entries_.size(); ++p) {
        if (matching_interrupted(context_, errors_)) {
            stop();
            return false;
        }
        if (code_of(p) == 0) {
            ++done_;
            continue;
        }
        const InsertResult result = place_insert(p);
        if (result == InsertResult::stopped) return false;
        if (result == InsertResult::unplaced)
            state_.notes.push_back(route_note(entries_[p].route_index, ": bend-count insert unplaced"));
    }
    return true;
}

bool CensusRun::shape_insert(std::size_t p, InsertShape& shape) const {
    const SpliceEntry& entry = entries_[p];
    const InsertCell& cell = entry.cell;
    shape.code = code_of(p);
    shape.staircase = shape.code % 4 != 0;
    shape.loops = loops_of(shape.code);
    shape.width = shape.staircase ? 4.0 * r_ + sp_ : (2.0 * r_ + sp_) * shape.loops;
    shape.lo = cell.start + (2.0 + r_) + shape.width / 2.0;
    shape.hi = cell.end - (2.0 + r_) - shape.width / 2.0;
    if (shape.lo > shape.hi) return false;

    // A cell without both ports fails in `build_stub` before these are used.
    shape.a = cell.port_a ? to_user_points({cell.port_a->center}).front() : Vector2d{};
    shape.b = cell.port_b ? to_user_points({cell.port_b->center}).front() : Vector2d{};
    shape.along = cell.axis == 0 ? 0 : 1;
    shape.across = 1 - shape.along;
    shape.index = cell.axis == 1 ? context_.census_index.x : context_.census_index.y;
    shape.rises = shape.staircase ? 4.0 : 2.0;
    shape.p_lo = std::min(cell.start_offset, cell.end_offset);
    shape.p_hi = std::max(cell.start_offset, cell.end_offset);
    InsertGeometry sized = bend_;
    sized.axis = 1 - cell.axis;
    shape.x0 = insert_depth(shape.staircase, shape.loops, sized, target_ - lengths_[p]);
    return true;
}

InsertResult CensusRun::place_insert(std::size_t p) {
    SpliceEntry& entry = entries_[p];
    entry.cell = find_insert_cell(*entry.route, 2.0 * r_ + sp_, r_ + 2.0);
    if (!entry.cell.found) {
        state_.notes.push_back(route_note(entry.route_index, ": no insert cell"));
        return InsertResult::skipped;
    }
    InsertShape shape;
    if (!shape_insert(p, shape)) {
        state_.notes.push_back(route_note(entry.route_index, ": cell too short for census insert"));
        return InsertResult::skipped;
    }
    for (double centre : census_centres(shape.lo, shape.hi)) {
        for (double side : {-1.0, 1.0}) {
            const InsertResult result = try_candidate(p, shape, centre, side);
            if (result != InsertResult::unplaced) return result;
        }
    }
    return InsertResult::unplaced;
}

InsertResult CensusRun::try_candidate(std::size_t p, const InsertShape& shape, double centre, double side) {
    SpliceEntry& entry = entries_[p];
    const InsertCell& cell = entry.cell;
    const double r = r_;
    const double sp = sp_;
    const double width = shape.width;
    const double excursion = ((target_ - lengths_[p]) / (shape.rises * shape.index) + 2.0 * r) * side;
    Box2d box;
    box.min[shape.across] = std::min(shape.p_lo, shape.p_hi + excursion) - sp;
    box.max[shape.across] = std::max(shape.p_lo + excursion, shape.p_hi) + sp;
    box.min[shape.along] = centre - width / 2.0 - sp;
    box.max[shape.along] = centre + width / 2.0 + sp;
    if (box_hits_boxes(box, state_.obstacle_boxes) || touches_other_route(state_, entry.route_index, box))
        return InsertResult::unplaced;

    if (!build_stub(entry, context_.make_section, context_.grid)) {
        stop();
        return InsertResult::stopped;
    }
    const AmplitudeEvaluation evaluate = [&](double x) {
        if (shape.staircase)
            return reshape_and_measure(context_, entry.stub, entry.route,
                                       staircase_polyline(shape.a, shape.b, cell.axis, centre, width,
                                                          side * std::max(2.0 * r, std::fabs(x)), context_.grid),
                                       r);
        return reshape_and_measure(context_, entry.stub, entry.route,
                                   trombone_polyline(shape.a, shape.b, cell.axis, shape.loops, centre, width,
                                                     side * std::fabs(x), 2.0 * r + sp, context_.grid),
                                   2.0 * r);
    };
    double achieved = 0.0;
    solve_secant(evaluate, achieved, target_, shape.x0, 1.2 * shape.x0 + 2.0, tol_, grid_um_);
    if (std::fabs(target_ - achieved) <= tol_ && route_bend_count(*entry.route) == plan_.bend_count) {
        done_list_.push_back(p);
        ++done_;
        state_.obstacle_boxes.push_back(box);
        state_.notes.push_back(route_note(entry.route_index, ": +" + std::to_string(shape.code) + " bends (" +
                                                                 (shape.staircase ? "staircase" : "trombone") + ")"));
        return InsertResult::placed;
    }
    revert_stub(entry);
    return InsertResult::unplaced;
}

void CensusRun::verify_and_finish() {
    if (done_ < entries_.size()) return revert("group incomplete");

    const std::vector<bool> collisions = flag_colliding_routes(context_, errors_, false, 0.0);
    const std::vector<bool> spacing = flag_spacing_violations(context_, errors_);
    if (errors_.has_error()) {
        revert_listed_stubs(done_list_, entries_);
        return;
    }
    if (std::find(collisions.begin(), collisions.end(), true) != collisions.end()) return revert("collision");
    if (std::find(spacing.begin(), spacing.end(), true) != spacing.end()) return revert("spacing floor");

    outcome_.handled = true;
    outcome_.targets.assign(entries_.size(), target_);
    outcome_.notes = join_notes(state_.notes);
    outcome_.changed.assign(entries_.size(), 0);
    for (std::size_t p : done_list_) {
        const std::size_t index = entries_[p].route_index;
        if (index < outcome_.changed.size()) outcome_.changed[index] = 1;
    }
}

}  // namespace

MatchOutcome match_census(std::vector<SpliceEntry>& entries, SpliceState& state, const SpliceContext& context,
                          ErrorHandler& errors) {
    CensusRun run(entries, state, context, errors);
    if (run.plan_census()) {
        run.set_target();
        if (run.recover_polylines() && run.place_inserts()) run.verify_and_finish();
    }
    return std::move(run.outcome());
}

}  // namespace tessel
