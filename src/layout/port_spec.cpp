// Port specifications: equality, symmetry, inversion, profile matching, combination, copies and
// text forms.
#include "layout/port_spec.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <tuple>

#include "core/copy_memo.hpp"
#include "core/interpolator.hpp"
#include "core/saturating.hpp"
#include "core/units.hpp"
#include "core/vector_text.hpp"

namespace tessel {

namespace {

// Compares, derives and prints port specifications without changing their sources. Inversion and
// combination build a new profile map and hand it to the full constructor, which sorts the limits,
// so both then put the source's limits back. Matching goes through layer_intervals, which reduces
// the profiles to sorted, merged intervals per layer, so that different sets of profiles covering
// the same cross-section compare equal. Electrical parts are duplicated through a CopyMemo: a
// local one for derived specifications, the caller's for deep copies.
constexpr double neff_tolerance = 1e-16;

double user_length(int64_t value) { return double(value) / units_per_user_length; }

void write_points(std::ostream& out, const std::vector<Vector2i>& points) {
    out << '[';
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0) out << ", ";
        out << user_units(points[i]);
    }
    out << ']';
}

std::vector<Vector2i> mirrored(const std::vector<Vector2i>& points) {
    std::vector<Vector2i> result = points;
    for (Vector2i& point : result) point[0] = saturating_negate(point[0]);
    return result;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const PathProfile& profile) {
    return out << '(' << user_length(profile.width) << ", " << user_length(profile.offset) << ", ("
               << profile.layer.layer << ", " << profile.layer.datatype << "))";
}

std::string unnamed_profile_key(std::size_t index) {
    std::string key(1, '\xFF');
    key += std::to_string(index);
    return key;
}

// Looking at the first key is enough to tell: names with a lower first byte sort ahead, so a map
// that mixes such names with generated keys counts as named.
bool profiles_unnamed(const ProfileMap& profiles) {
    if (profiles.empty()) return true;
    const std::string& first = profiles.begin()->first;
    // Without the cast, a signed char holding this byte would be -1 and never equal 0xFF.
    return !first.empty() && static_cast<unsigned char>(first.front()) == 0xFF;
}

ProfileMap unnamed_profiles(const std::vector<PathProfile>& profiles) {
    ProfileMap result;
    // From eleven profiles on, map order departs from list order: the key for index 10 comes
    // between those for 1 and 2.
    for (std::size_t i = 0; i < profiles.size(); ++i) result.emplace(unnamed_profile_key(i), profiles[i]);
    return result;
}

// --- electrical part ---------------------------------------------------------------------------

bool operator==(const ElectricalSpec& a, const ElectricalSpec& b) {
    if (&a == &b) return true;
    if (a.voltage_path != b.voltage_path || a.current_path != b.current_path) return false;
    if (!a.impedance || !b.impedance) return !a.impedance && !b.impedance;
    return a.impedance == b.impedance || *a.impedance == *b.impedance;
}

std::shared_ptr<ElectricalSpec> ElectricalSpec::inverted() const {
    auto result = std::make_shared<ElectricalSpec>(mirrored(voltage_path), mirrored(current_path), nullptr);
    if (impedance) {
        CopyMemo memo;
        result->impedance = Interpolator::copy(*impedance, memo);
    }
    return result;
}

std::shared_ptr<ElectricalSpec> ElectricalSpec::copy(CopyMemo& memo) const {
    auto result = std::make_shared<ElectricalSpec>(voltage_path, current_path, nullptr);
    if (impedance) result->impedance = Interpolator::copy(*impedance, memo);
    return result;
}

std::string ElectricalSpec::to_string(bool) const {
    std::ostringstream out;
    out << "voltage_path=";
    write_points(out, voltage_path);
    out << ", current_path=";
    write_points(out, current_path);
    out << ", impedance=" << (impedance ? impedance->to_string(true) : std::string("None"));
    return std::move(out).str();
}

// --- specification -------------------------------------------------------------------------------

void PortSpec::order_limits() {
    if (limits[0] > limits[1]) std::swap(limits[0], limits[1]);
}

// Tests run in a fixed order and the first failure wins, so a specification with several unsound
// fields reports one. The texts are literals that callers need not free. Limits are not tested, as
// order_limits can put them right.
const char* PortSpec::unsound_fields() const {
    if (width <= 0) return "a port specification whose width is not positive";
    if (default_radius < 0) return "a port specification with a negative default radius";
    if (num_modes == 0) return "a port specification without modes";
    for (const auto& [name, profile] : path_profiles)
        if (profile.width <= 0) return "a path profile whose width is not positive";
    return nullptr;
}

PortSpec::PortSpec(std::string description_, int64_t width_, std::array<int64_t, 2> limits_, int64_t default_radius_,
                   uint32_t num_modes_, uint32_t added_solver_modes_, Polarization polarization_, double target_neff_,
                   ProfileMap path_profiles_, std::shared_ptr<ElectricalSpec> electrical_spec_)
    : BaseType(StoreType::PortSpec),
      description(std::move(description_)),
      width(width_),
      limits{std::min(limits_[0], limits_[1]), std::max(limits_[0], limits_[1])},
      default_radius(default_radius_),
      num_modes(num_modes_),
      added_solver_modes(added_solver_modes_),
      polarization(polarization_),
      target_neff(target_neff_),
      path_profiles(std::move(path_profiles_)),
      electrical_spec(std::move(electrical_spec_)) {}

bool operator==(const PortSpec& a, const PortSpec& b) {
    if (&a == &b) return true;
    // The negated less-than makes a NaN target index unequal to everything, itself included,
    // unless both operands are the same object and the first test has already returned.
    if (a.width != b.width || a.limits != b.limits || a.default_radius != b.default_radius ||
        a.num_modes != b.num_modes || a.added_solver_modes != b.added_solver_modes ||
        a.polarization != b.polarization || !(std::fabs(a.target_neff - b.target_neff) < neff_tolerance))
        return false;
    // Names and profiles, pair by pair in map order.
    if (a.path_profiles != b.path_profiles) return false;
    if (!a.electrical_spec || !b.electrical_spec) return !a.electrical_spec && !b.electrical_spec;
    return *a.electrical_spec == *b.electrical_spec;
}

bool PortSpec::symmetric() const {
    using Tuple = std::tuple<int64_t, int64_t, Layer>;
    // The set drops repeats, so how often a profile occurs does not count: two at offset 300 and
    // one at -300, alike in width and layer, are symmetric.
    std::set<Tuple> distinct;
    for (const auto& [name, profile] : path_profiles) distinct.emplace(profile.width, profile.offset, profile.layer);
    for (const auto& [w, offset, layer] : distinct) {
        if (offset == 0) continue;
        // The most negative offset has no mirror in the int64 range.
        if (offset == std::numeric_limits<int64_t>::min() || !distinct.count(Tuple{w, -offset, layer})) return false;
    }
    return true;
}

PortSpec PortSpec::inverted() const {
    ProfileMap profiles = path_profiles;
    for (auto& [name, profile] : profiles) profile.offset = saturating_negate(profile.offset);
    PortSpec result(description, width, limits, default_radius, num_modes, added_solver_modes, polarization,
                    target_neff, std::move(profiles), electrical_spec ? electrical_spec->inverted() : nullptr);
    // The constructor orders the limits; the inverted form keeps them as this one holds them.
    result.limits = limits;
    return result;
}

PortSpec::LayerIntervals PortSpec::layer_intervals(int64_t window_width) const {
    // In 128 bits: widths and offsets may lie anywhere in the int64 range.
    const __int128 h = (__int128(window_width) + 1) / 2;
    LayerIntervals result;
    for (const auto& [name, profile] : path_profiles) {
        // The half width rounds up, so an odd width covers one unit more: width 5 at offset 0
        // gives -3 to 3.
        const __int128 half = (__int128(profile.width) + 1) / 2;
        const __int128 lo = profile.offset - half;
        const __int128 hi = profile.offset + half;
        // Skipping before the map is touched means a layer with nothing inside the window gets no
        // entry; an empty one would make otherwise equal results differ in profile_matches. For
        // window 1000, h is 500: width 500 at offset 400 spans 150 to 650 and is stored as 150 to
        // 500.
        if (hi <= -h || lo >= h) continue;
        // Clipped to the window, whose ends fit int64 (|h| <= 2^62).
        result[profile.layer].emplace_back(int64_t(std::max(lo, -h)), int64_t(std::min(hi, h)));
    }
    for (auto& [layer, intervals] : result) {
        // Sorted by lower end, an interval can join only the last merged one, so one pass is
        // enough.
        std::sort(intervals.begin(), intervals.end());
        std::vector<Interval> merged;
        for (const Interval& interval : intervals) {
            // Equality joins intervals that share an end: -250 to 0 and 0 to 250 become -250 to
            // 250. Taking the larger upper end keeps an interval nested in the last one from
            // shortening it.
            if (!merged.empty() && interval.first <= merged.back().second)
                merged.back().second = std::max(merged.back().second, interval.second);
            else
                merged.push_back(interval);
        }
        intervals = std::move(merged);
    }
    return result;
}

bool PortSpec::profile_matches(const PortSpec& other) const {
    if (this == &other) return true;
    // For the electrical part only its presence is compared; paths and impedance may differ
    // between ports that match.
    if (num_modes != other.num_modes || added_solver_modes != other.added_solver_modes ||
        polarization != other.polarization || !(std::fabs(target_neff - other.target_neff) < neff_tolerance) ||
        electrical() != other.electrical())
        return false;
    // Both sides are clipped to one window, as separate ones would cut the same profile
    // differently. Widths 2000 and 3000 give a half window of 1500 for both.
    const int64_t window = std::max(width, other.width);
    return layer_intervals(window) == other.layer_intervals(window);
}

PortSpec PortSpec::combined_with(const PortSpec& other, int64_t offset) const {
    std::shared_ptr<ElectricalSpec> electrical_copy;
    if (electrical_spec) {
        CopyMemo memo;
        electrical_copy = electrical_spec->copy(memo);
    }
    ProfileMap profiles;
    // The counter runs on through both loops, so no key repeats and emplace drops no profile:
    // after two own profiles, the other's first gets index 2.
    std::size_t index = 0;
    for (const auto& [name, profile] : path_profiles) profiles.emplace(unnamed_profile_key(index++), profile);
    for (const auto& [name, profile] : other.path_profiles) {
        PathProfile shifted = profile;
        shifted.offset = saturating_add(profile.offset, offset);
        profiles.emplace(unnamed_profile_key(index++), shifted);
    }
    PortSpec result(description, width, limits, default_radius, num_modes, added_solver_modes, polarization,
                    target_neff, std::move(profiles), std::move(electrical_copy));
    result.limits = limits;
    return result;
}

std::shared_ptr<PortSpec> PortSpec::copy(const PortSpec& source, CopyMemo& memo) {
    if (auto existing = memo.find(&source)) return existing;
    // Starting from the default state and assigning keeps the limits in the source's order. Each
    // field is listed by hand, so a new one needs its own line here.
    auto result = std::make_shared<PortSpec>();
    result->description = source.description;
    result->width = source.width;
    result->limits = source.limits;
    result->default_radius = source.default_radius;
    result->num_modes = source.num_modes;
    result->added_solver_modes = source.added_solver_modes;
    result->polarization = source.polarization;
    result->target_neff = source.target_neff;
    result->path_profiles = source.path_profiles;
    // Registered ahead of the electrical part and the properties, so a lookup of the same source
    // while those are copied finds this object.
    memo.insert(&source, result);
    if (source.electrical_spec) result->electrical_spec = source.electrical_spec->copy(memo);
    result->copy_properties_from(source);
    return result;
}

std::string PortSpec::to_string(bool repr) const {
    std::ostringstream out;
    if (!repr) {
        if (electrical()) out << "Electrical ";
        out << "PortSpec \"" << description << '"';
        return std::move(out).str();
    }
    out << "PortSpec(description=\"" << description << "\", width=" << user_length(width) << ", limits=("
        << user_length(limits[0]) << ", " << user_length(limits[1]) << "), num_modes=" << num_modes
        << ", added_solver_modes=" << added_solver_modes << ", polarization=\"" << polarization_text(polarization)
        << "\", target_neff=" << target_neff << ", default_radius=" << user_length(default_radius)
        << ", path_profiles=";
    // Generated keys are left out of the text and the profiles print as a list; real names print
    // as a dictionary.
    const bool unnamed = profiles_unnamed(path_profiles);
    out << (unnamed ? '[' : '{');
    bool first = true;
    for (const auto& [name, profile] : path_profiles) {
        if (!first) out << ", ";
        first = false;
        if (!unnamed) out << '"' << name << "\": ";
        out << profile;
    }
    out << (unnamed ? ']' : '}');
    if (electrical_spec) out << ", " << electrical_spec->to_string(true);
    out << ')';
    return std::move(out).str();
}

}  // namespace tessel
