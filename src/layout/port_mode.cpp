// Port modes: construction, copies, reversal, validity, text forms and comparisons.
#include "layout/port_mode.hpp"

#include <cmath>
#include <sstream>
#include <unordered_map>

#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "core/medium.hpp"
#include "layout/structure.hpp"
#include "layout/structure_equality.hpp"
#include "core/units.hpp"
#include "core/vector_text.hpp"
#include "geometry/geometry_utils.hpp"

namespace tessel {

namespace {

// Implements the value behaviour of the two port modes: copying, reversing, validating, printing
// and comparing. Both public comparisons run through one dispatcher that checks the kinds, casts,
// and hands a looseness flag to the comparison for that kind. Gaussian modes hold only numbers, so
// copying their fields is enough, while fiber modes point to structures and media, and their
// copying methods differ in which of these stay shared.
constexpr double tolerance = 1e-16;

// Absolute and strict: from 0.5 upwards neighbouring doubles lie more than 1e-16 apart, so there
// this amounts to exact equality. A NaN, or two equal infinities, never compare close, because the
// difference is NaN.
bool close(double a, double b) { return std::fabs(a - b) < tolerance; }

// Compares two modes of the same kind; `loose` leaves out the fields that matching ignores.
bool compare_gaussian(const GaussianMode& a, const GaussianMode& b, bool loose) {
    // Angles match modulo a full turn, so 10 and 370 degrees agree.
    return close(a.waist_radius, b.waist_radius) && close(a.waist_position, b.waist_position) &&
           differs_by_multiple(a.polarization_angle, b.polarization_angle, 360.0) &&
           (loose || close(a.field_tolerance, b.field_tolerance));
}

bool compare_fiber(const FiberMode& a, const FiberMode& b, bool loose) {
    // The plain fields go first, so structures are compared only when these agree. The size test
    // also keeps the index into b in range below.
    if (a.cross_section.size() != b.cross_section.size() || a.size != b.size ||
        (!loose && a.extrusion_limits != b.extrusion_limits) || a.mode_count != b.mode_count ||
        a.added_mode_count != b.added_mode_count || a.polarization != b.polarization ||
        !close(a.target_neff, b.target_neff))
        return false;
    for (std::size_t i = 0; i < a.cross_section.size(); ++i) {
        // Entries are paired by position: the same entries in another order compare unequal. Both
        // pointers are dereferenced unchecked, relying on the rule that an entry holds no null.
        const FiberMode::Entry& x = a.cross_section[i];
        const FiberMode::Entry& y = b.cross_section[i];
        if (!structures_equal(*x.structure, *y.structure) || !x.medium->equals(y.medium)) return false;
    }
    return true;
}

bool compare(const PortMode& a, const PortMode& b, bool loose) {
    // Must precede the switch, which looks at a's kind only and casts both modes to it.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case PortModeKind::Gaussian:
            return compare_gaussian(static_cast<const GaussianMode&>(a), static_cast<const GaussianMode&>(b), loose);
        case PortModeKind::Fiber:
            return compare_fiber(static_cast<const FiberMode&>(a), static_cast<const FiberMode&>(b), loose);
    }
    return false;
}

}  // namespace

PortMode::~PortMode() = default;

// --- Gaussian mode ---------------------------------------------------------------------------------

GaussianMode::GaussianMode(double waist_radius_, double waist_position_, double polarization_angle_,
                           double field_tolerance_)
    : PortMode(PortModeKind::Gaussian),
      waist_radius(waist_radius_),
      waist_position(waist_position_),
      polarization_angle(polarization_angle_),
      field_tolerance(field_tolerance_) {}

GaussianMode::~GaussianMode() = default;

std::shared_ptr<PortMode> GaussianMode::clone() const { return std::make_shared<GaussianMode>(*this); }

// The memo goes unused, as there is no shared object to track.
std::shared_ptr<PortMode> GaussianMode::copy(CopyMemo&) const { return std::make_shared<GaussianMode>(*this); }

std::shared_ptr<PortMode> GaussianMode::reversed(ErrorHandler&) const {
    // A waist at 500 with angle 30 becomes a waist at -500 with angle -30; reversing again
    // restores both.
    return std::make_shared<GaussianMode>(waist_radius, -waist_position, -polarization_angle, field_tolerance);
}

std::string GaussianMode::to_string() const {
    std::ostringstream out;
    // Only the two lengths are converted; the angle stays in degrees and the tolerance is a ratio.
    // The stream's default of six significant digits applies, so the text can lose precision.
    out << "waist_radius=" << waist_radius * user_length_per_unit
        << ", waist_position=" << waist_position * user_length_per_unit
        << ", polarization_angle=" << polarization_angle << ", field_tolerance=" << field_tolerance;
    return std::move(out).str();
}

bool GaussianMode::valid() const {
    // Infinity passes the > 0 test, hence the separate finiteness check. A NaN tolerance fails
    // both of its comparisons. The polarization angle is not examined.
    return std::isfinite(waist_radius) && waist_radius > 0 && std::isfinite(waist_position) && field_tolerance > 0 &&
           field_tolerance < 1;
}

// Tests the same conditions as valid() and must be kept in step with it. Only the first failure is
// reported.
bool GaussianMode::validate(ErrorHandler& errors) const {
    if (!(std::isfinite(waist_radius) && waist_radius > 0)) {
        errors.error("Gaussian mode waist radius must be a positive number.");
        return false;
    }
    if (!std::isfinite(waist_position)) {
        errors.error("Gaussian mode waist position must be a finite number.");
        return false;
    }
    if (!(field_tolerance > 0 && field_tolerance < 1)) {
        errors.error("Gaussian mode field tolerance must lie between 0 and 1.");
        return false;
    }
    return true;
}

// --- fiber mode ------------------------------------------------------------------------------------

FiberMode::FiberMode(std::vector<Entry> cross_section_, const Vector2i& size_, const Vector2i& extrusion_limits_,
                     double target_neff_, uint32_t num_modes_, uint32_t added_solver_modes_,
                     Polarization polarization_)
    : PortMode(PortModeKind::Fiber),
      cross_section(std::move(cross_section_)),
      size(size_),
      extrusion_limits(extrusion_limits_),
      target_neff(target_neff_),
      mode_count(num_modes_),
      added_mode_count(added_solver_modes_),
      polarization(polarization_) {}

FiberMode::~FiberMode() = default;

// Copies the pointers, so a structure edited through the clone changes in the source mode too.
std::shared_ptr<PortMode> FiberMode::clone() const { return std::make_shared<FiberMode>(*this); }

std::shared_ptr<PortMode> FiberMode::copy(CopyMemo& memo) const {
    auto result = std::make_shared<FiberMode>(*this);
    // The copied entry still points to the source's structure until this replaces it. Passing one
    // memo to several copies keeps structures shared among them; the medium pointer is left alone.
    for (Entry& entry : result->cross_section) entry.structure = copy_structure(entry.structure.get(), memo);
    return result;
}

std::shared_ptr<PortMode> FiberMode::reversed(ErrorHandler& errors) const {
    auto result = std::make_shared<FiberMode>(*this);
    // Local to this call, so sharing survives within the reversed mode but not between separately
    // reversed modes.
    CopyMemo memo;
    // Entries that share a structure share its one mirrored copy.
    std::unordered_map<const Structure*, bool> mirrored;
    for (Entry& entry : result->cross_section) {
        // Copying comes before mirroring, which works in place and would otherwise alter the
        // source mode's structures.
        entry.structure = copy_structure(entry.structure.get(), memo);
        // The insertion succeeds only the first time a copy is seen. Without this, a structure
        // used by two entries would be mirrored twice and end up unreversed. The mirror takes (3,
        // 2) to (-3, 2).
        if (mirrored.emplace(entry.structure.get(), true).second)
            entry.structure->mirror(Vector2i{{0, 1}}, Vector2i{{0, 0}}, errors);
    }
    return result;
}

std::string FiberMode::to_string() const {
    std::ostringstream out;
    out << "size=" << user_units(size) << ", extrusion_limits=" << user_units(extrusion_limits)
        << ", cross_section=[";
    // An empty cross-section prints as "[]".
    for (std::size_t i = 0; i < cross_section.size(); ++i) {
        if (i > 0) out << ", ";
        out << '(' << cross_section[i].structure->to_string(true) << ", " << cross_section[i].medium->to_string(true)
            << ')';
    }
    out << "], num_modes=" << mode_count << ", added_solver_modes=" << added_mode_count
        << ", target_neff=" << target_neff << ", polarization=\"" << polarization_text(polarization) << '"';
    return std::move(out).str();
}

// --- comparisons -----------------------------------------------------------------------------------

bool port_modes_equal(const PortMode& a, const PortMode& b) { return compare(a, b, false); }

// Modes that differ only in field tolerance or extrusion limits are compatible though not equal.
bool port_modes_compatible(const PortMode& a, const PortMode& b) { return compare(a, b, true); }

}  // namespace tessel
