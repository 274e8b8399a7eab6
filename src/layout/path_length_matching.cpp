// Validation, text forms, copies and equality of path-length matching specifications.
#include "layout/path_length_matching.hpp"

#include <array>
#include <cmath>
#include <sstream>
#include <unordered_set>

#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "core/interpolator.hpp"

namespace tessel {

namespace {

// Both tables are indexed by the enumerators' numeric values, for writing and for parsing. A new
// or moved enumerator needs the same change here, or names and values drift apart.
constexpr std::array<std::string_view, 3> objective_names = {"length", "phase", "group_delay"};
constexpr std::array<std::string_view, 3> contract_names = {"free", "equal_added", "equal"};

// A code past the end of the table gives an empty name instead of reading outside it.
template <std::size_t N>
std::string_view name_in(const std::array<std::string_view, N>& names, uint8_t code) {
    return code < N ? names[code] : std::string_view();
}

// Matches the whole name, case included. `out` is written only on success, so a caller's earlier
// value survives an unknown name.
template <typename Enum, std::size_t N>
bool parse_in(const std::array<std::string_view, N>& names, std::string_view name, Enum& out) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) {
            out = static_cast<Enum>(i);
            return true;
        }
    return false;
}

// Values in the tuple form of the scripting layer: (), (4,) and (0, 1, 2). Doubles in a stream's
// default notation (six significant digits), integers in decimal.
template <typename T>
void write_tuple(std::ostream& out, const std::vector<T>& values) {
    out << '(';
    for (std::size_t i = 0; i < values.size(); ++i) out << (i ? ", " : "") << values[i];
    if (values.size() == 1) out << ',';
    out << ')';
}

// Exact comparison, element by element and in order; a NaN in either list makes them differ.
bool same_doubles(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

}  // namespace

std::string_view match_objective_name(MatchObjective objective) {
    return name_in(objective_names, uint8_t(objective));
}

std::string_view bend_contract_name(BendContract bends) { return name_in(contract_names, uint8_t(bends)); }

bool parse_match_objective(std::string_view name, MatchObjective& out) { return parse_in(objective_names, name, out); }

bool parse_bend_contract(std::string_view name, BendContract& out) { return parse_in(contract_names, name, out); }

// The finiteness test turns away NaN and both infinities; zero is accepted.
bool usable_match_target(double value) { return std::isfinite(value) && value >= 0; }

// Unlike a target, an offset may be negative.
bool usable_match_offset(double value) { return std::isfinite(value); }

// Returns the first fault met in list order, or an empty string when there is none. {3, 5, 3}
// reports net 3 as repeated, while {3, -1, 3} reports the negative index, which comes first.
std::string net_index_fault(const std::vector<int64_t>& nets) {
    std::unordered_set<int64_t> seen;
    for (int64_t net : nets) {
        if (net < 0) return "Net indices in 'nets' must be non-negative.";
        if (!seen.insert(net).second) return "Net index " + std::to_string(net) + " repeated in 'nets'.";
    }
    return {};
}

// Without nets there is nothing to count against, so any number passes. With three nets, zero, one
// (shared by all) or three targets fit, and two do not.
bool PathLengthMatching::target_count_fits() const {
    return nets.empty() || target.size() <= 1 || target.size() == nets.size();
}

// A single offset is not shared between nets: with three nets, one offset fails where one target
// would pass.
bool PathLengthMatching::offsets_count_fits() const {
    return nets.empty() || offsets.empty() || offsets.size() == nets.size();
}

// Stops at the first failed check, so at most one error is reported per call. The record itself is
// not changed.
bool PathLengthMatching::validate(ErrorHandler& errors) const {
    auto fail = [&](const std::string& message) {
        errors.error(message);
        return false;
    };
    if (const std::string fault = net_index_fault(nets); !fault.empty()) return fail(fault);
    if (frequency < 0) return fail("'frequency' cannot be negative.");
    // The length objective refuses optical inputs outright. The phase and group delay objectives
    // need at least one source for their index: an interpolator or a positive frequency.
    if (objective == MatchObjective::length) {
        if (index) return fail("'index' is only used by the optical objectives.");
        if (frequency != 0) return fail("'frequency' is only used by the optical objectives.");
    } else if ((objective == MatchObjective::phase || objective == MatchObjective::group_delay) && !index &&
               !(frequency > 0)) {
        // The message names the kind of index the interpolator must hold, which depends on the
        // objective.
        const char* quantity = objective == MatchObjective::phase ? "n_eff" : "n_group";
        return fail("Objective '" + std::string(match_objective_name(objective)) +
                    "' requires 'index' -- an interpolator over curvature holding " + quantity +
                    " values -- or 'frequency', to mode-solve one from the route's own cross-section.");
    }
    if (tolerance < 0) return fail("'tolerance' cannot be negative.");
    if (min_gap < 0) return fail("'min_gap' cannot be negative.");
    if (!target_count_fits())
        return fail("'target' must be a single value or one value per net (" + std::to_string(nets.size()) +
                    "), not " + std::to_string(target.size()) + ".");
    if (!offsets_count_fits())
        return fail("'offsets' must have one value per net (" + std::to_string(nets.size()) + "), not " +
                    std::to_string(offsets.size()) + ".");
    return true;
}

// A stored tolerance of 0 stands for the objective's own default; any positive value is used as it
// is.
double PathLengthMatching::effective_tolerance() const {
    if (tolerance > 0) return tolerance;
    switch (objective) {
        case MatchObjective::phase: return 0.005;
        case MatchObjective::group_delay: return 0.01;
        default: return 0.001;
    }
}

// The short form gives the net count and objective. The long form leaves out optional fields at
// their neutral values: nets 0 and 1 with target 100 and free bends print as
// PathLengthMatching(nets=(0, 1), target=100, objective="length", tolerance=0.001, bends="free").
std::string PathLengthMatching::to_string(bool repr) const {
    std::ostringstream out;
    if (!repr) {
        out << "PathLengthMatching " << nets.size() << " net(s), " << match_objective_name(objective);
        return out.str();
    }
    out << "PathLengthMatching(nets=";
    write_tuple(out, nets);
    out << ", target=";
    // The three forms mirror how targets are counted: none, one shared value written without
    // parentheses, or one per net as a tuple.
    if (target.empty())
        out << "None";
    else if (target.size() == 1)
        out << target[0];
    else
        write_tuple(out, target);
    if (!offsets.empty()) {
        out << ", offsets=";
        write_tuple(out, offsets);
    }
    out << ", objective=\"" << match_objective_name(objective) << '"';
    if (frequency > 0) out << ", frequency=" << frequency;
    // Prints the tolerance in effect, so a stored 0 shows as the default and not as 0.
    out << ", tolerance=" << effective_tolerance();
    out << ", bends=\"" << bend_contract_name(bends) << '"';
    if (min_gap > 0) out << ", min_gap=" << min_gap;
    if (strict) out << ", strict=True";
    out << ')';
    return out.str();
}

std::shared_ptr<PathLengthMatching> PathLengthMatching::copy(CopyMemo& memo) const {
    // The copy constructor gives the new record deep-copied properties and no identity or wrapper.
    auto result = std::make_shared<PathLengthMatching>(*this);
    // The copied record would otherwise refer to the same interpolator as the source. The caller's
    // memo is passed on to the interpolator's copy; a record without an index stays without one.
    if (index) result->index = Interpolator::copy(*index, memo);
    return result;
}

bool operator==(const PathLengthMatching& a, const PathLengthMatching& b) {
    // Also makes a record equal to itself when it holds a NaN, which the comparisons below would
    // reject.
    if (&a == &b) return true;
    // Indices match when both are absent, are the same object or have equal contents. The null
    // tests must come before the dereference.
    const bool same_index = a.index == b.index || (a.index && b.index && *a.index == *b.index);
    return a.nets == b.nets && same_doubles(a.target, b.target) && same_doubles(a.offsets, b.offsets) &&
           a.objective == b.objective && a.bends == b.bends && a.strict == b.strict && a.frequency == b.frequency &&
           a.tolerance == b.tolerance && a.min_gap == b.min_gap && same_index;
}

}  // namespace tessel
