// The stored specification of one path-length matching group: its nets, targets and contracts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base_type.hpp"

namespace tessel {

class CopyMemo;
class Interpolator;
struct ErrorHandler;

// The quantity a group equalizes.
enum class MatchObjective : uint8_t { length = 0, phase = 1, group_delay = 2 };

// What a group's matching may do to its bends.
enum class BendContract : uint8_t { free = 0, equal_added = 1, equal = 2 };

// Names of the enumeration values; empty for a value outside the table (which only code of this
// library can set: the scripting layer and the readers refuse one).
std::string_view match_objective_name(MatchObjective objective);
std::string_view bend_contract_name(BendContract bends);
// Exact, case-sensitive lookup; false (and `out` untouched) for an unknown name.
bool parse_match_objective(std::string_view name, MatchObjective& out);
bool parse_bend_contract(std::string_view name, BendContract& out);

// Targets are lengths to reach: finite and not negative. Offsets are credits: finite, of either sign.
bool usable_match_target(double value);
bool usable_match_offset(double value);
// The first net index of a group that is negative or repeated, as `validate` reports it ("Net index
// 3 repeated in 'nets'."); empty when there is none.
std::string net_index_fault(const std::vector<int64_t>& nets);

// One matching group as the caller specified it. A plain value record: the matchers only read it,
// and its rules are checked by `validate` only. Setters check their own value, and readers refuse
// what no setter keeps (unknown codes, a negative or non-finite frequency, tolerance or min_gap,
// targets and offsets that are not usable, net indices negative or repeated) and counts of targets
// and offsets that do not fit the nets, which the constructor refuses.
// Lengths are user units (µm) as doubles; 0 in `frequency`, `tolerance` and `min_gap` means unset.
class PathLengthMatching : public BaseType {
public:
    PathLengthMatching() : BaseType(StoreType::PathLengthMatching) {}
    ~PathLengthMatching() override = default;

    // The first broken rule reported as an error (kept only when no error is recorded yet); false
    // then, true for a sound record.
    bool validate(ErrorHandler& errors) const;
    // Whether the counts fit the nets: `target` empty, one value or one per net; `offsets` empty or
    // one per net. An empty `nets` (every net of the job) fits any count until the job is known.
    bool target_count_fits() const;
    bool offsets_count_fits() const;
    // `tolerance` when above 0, else the default of the objective (any unknown objective taking
    // the length default): the grid quantizes optical length more coarsely.
    double effective_tolerance() const;
    // repr: "PathLengthMatching(nets=(...), target=..., ...)"; short: "PathLengthMatching N
    // net(s), <objective>".
    std::string to_string(bool repr) const override;
    // A new record with the fields copied and a fresh identity; a shared index is copied once per
    // memo, so records that share one interpolator share its copy. The record is not memoized.
    std::shared_ptr<PathLengthMatching> copy(CopyMemo& memo) const;

    // Fields equal (doubles by ==, so NaN equals nothing; indices the same object or equal data).
    // Properties and identity take no part.
    friend bool operator==(const PathLengthMatching& a, const PathLengthMatching& b);

    std::vector<int64_t> nets;  // empty: every net of the routing job
    // Empty: match to the longest net; one value: absolute target; else one target per net.
    std::vector<double> target;
    std::vector<double> offsets;  // empty, or one upstream length credit per net
    MatchObjective objective = MatchObjective::length;
    // Effective index (phase) or group index (group delay) over curvature; shared with its other
    // holders, never changed through this record.
    std::shared_ptr<Interpolator> index;
    double frequency = 0;  // Hz
    double tolerance = 0;
    BendContract bends = BendContract::free;
    double min_gap = 0;
    bool strict = false;
};

}  // namespace tessel
