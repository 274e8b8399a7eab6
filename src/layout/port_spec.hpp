// Port specifications: the cross-section template of a waveguide or electrical port, with its path
// profiles by layer and an optional electrical part.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base_type.hpp"
#include "core/layer.hpp"
#include "layout/polarization.hpp"
#include "core/vector.hpp"

namespace tessel {

class CopyMemo;
struct ErrorHandler;
class Interpolator;

// One path drawn by a port on one layer. Lengths in grid units.
struct PathProfile {
    int64_t width = 0;
    // Distance of the path's centre line from the port's, measured across the port (signed).
    int64_t offset = 0;
    Layer layer;
    friend bool operator==(const PathProfile&, const PathProfile&) = default;
};

// "(width, offset, (layer, datatype))", lengths in user units in the stream's number format.
std::ostream& operator<<(std::ostream& out, const PathProfile& profile);

// Profiles by name, in bytewise (unsigned) order of the names.
using ProfileMap = std::map<std::string, PathProfile>;

// Key of the unnamed profile with an index: the byte 0xFF followed by the index's decimal digits,
// so unnamed keys sort after every name whose first byte is lower, and among themselves as texts
// (index 10 before index 2).
std::string unnamed_profile_key(std::size_t index);
// Whether a profile map counts as unnamed: empty, or its first key is non-empty and starts with
// 0xFF. Decides the list or dictionary form of the text, JSON and scripting forms.
bool profiles_unnamed(const ProfileMap& profiles);
// Profiles under the unnamed keys of their list positions.
ProfileMap unnamed_profiles(const std::vector<PathProfile>& profiles);

// The electrical part of a port specification: integration paths in the port's cross-section
// plane (first coordinate across the port, second out of plane, grid units) and the impedance.
// Always held by shared pointer; never changed once built.
class ElectricalSpec {
public:
    ElectricalSpec() = default;
    ElectricalSpec(std::vector<Vector2i> voltage, std::vector<Vector2i> current, std::shared_ptr<Interpolator> z)
        : voltage_path(std::move(voltage)), current_path(std::move(current)), impedance(std::move(z)) {}

    // Same paths and the same impedance data (the same object, or interpolators equal in every
    // stored field); both without impedance also counts.
    friend bool operator==(const ElectricalSpec& a, const ElectricalSpec& b);
    // The part seen from the mirrored side: first path coordinates negated (saturating at the
    // int64 ends) and the impedance deep-copied through a memo of its own.
    std::shared_ptr<ElectricalSpec> inverted() const;
    // Deep copy; the impedance goes through `memo`, so an interpolator shared by several parts is
    // copied once per deep copy.
    std::shared_ptr<ElectricalSpec> copy(CopyMemo& memo) const;
    // "voltage_path=[...], current_path=[...], impedance=<repr or None>"; the same text for both
    // flags.
    std::string to_string(bool repr) const;

    std::vector<Vector2i> voltage_path;
    std::vector<Vector2i> current_path;
    // Impedance in ohms, one value entry per mode; null means it is to be found by mode solving.
    std::shared_ptr<Interpolator> impedance;
};

// Store type 10. Specifications are shared by every port, technology entry and stream that uses
// them; operations never change an existing one (derived specifications are new objects).
class PortSpec : public BaseType {
public:
    // Merged, clipped profile intervals across the port, by layer.
    using Interval = std::pair<int64_t, int64_t>;
    using LayerIntervals = std::map<Layer, std::vector<Interval>>;

    // The state readers start from: no description, zero lengths, one mode, target index 1.
    PortSpec() : BaseType(StoreType::PortSpec) {}
    // Every field; the two limits are stored in increasing order.
    PortSpec(std::string description, int64_t width, std::array<int64_t, 2> limits, int64_t default_radius = 0,
             uint32_t num_modes = 1, uint32_t added_solver_modes = 0, Polarization polarization = Polarization::none,
             double target_neff = 1.0, ProfileMap path_profiles = {},
             std::shared_ptr<ElectricalSpec> electrical_spec = nullptr);
    PortSpec(const PortSpec&) = default;
    PortSpec(PortSpec&&) noexcept = default;
    ~PortSpec() override = default;

    // For readers, which start from the empty state: `order_limits` orders the limits as the full
    // constructor does; `unsound_fields` says why the fields could not have come from the
    // constructors and setters (a width or profile width that is not positive, a negative default
    // radius, no modes), which readers refuse, and is null when they could.
    void order_limits();
    const char* unsound_fields() const;

    // "PortSpec(description=..., width=..., ..., path_profiles=[...] or {...}[, electrical])" with
    // lengths in user units; short form "[Electrical ]PortSpec \"description\"".
    std::string to_string(bool repr) const override;

    bool electrical() const { return electrical_spec != nullptr; }

    // Same scalar fields (target index within 1e-16), the same profiles under the same names and
    // equal electrical parts. Description and properties take no part.
    friend bool operator==(const PortSpec& a, const PortSpec& b);

    // Every profile with a non-zero offset has its mirror (same width and layer, negated offset).
    // Names and the electrical part take no part; no profiles is symmetric.
    bool symmetric() const;
    // A new specification (no properties, new identity) with every profile's offset negated under
    // its own name and the electrical part inverted.
    PortSpec inverted() const;
    // Whether two ports with these specifications can meet: the same mode settings, both or
    // neither electrical, and the same merged profile intervals per layer inside the window of the
    // wider of the two widths. Names, limits, radius and description take no part.
    bool profile_matches(const PortSpec& other) const;
    // This specification's settings and electrical part (copied) with this one's profiles followed
    // by the other's shifted by `offset`, all under unnamed keys in that order. Offsets saturate
    // at the int64 ends.
    PortSpec combined_with(const PortSpec& other, int64_t offset) const;
    // The profiles clipped to the window [-h, h], h = (window_width + 1) / 2, as merged intervals
    // per layer: overlapping and touching intervals join. Profiles that only touch the window or
    // lie outside it are left out.
    LayerIntervals layer_intervals(int64_t window_width) const;

    // Deep copy inside a running copy: a specification already copied through `memo` yields that
    // same copy. The copy has every field, a deep-copied electrical part and properties, and a new
    // identity.
    static std::shared_ptr<PortSpec> copy(const PortSpec& source, CopyMemo& memo);

    std::string description;
    int64_t width = 0;  // in-plane width, grid units
    // Out-of-plane bounds, grid units; the constructor orders them, readers keep them as stored.
    std::array<int64_t, 2> limits{};
    int64_t default_radius = 0;  // default bend radius, grid units; 0 for none
    uint32_t num_modes = 1;
    uint32_t added_solver_modes = 0;  // solved in addition, not part of S parameters
    Polarization polarization = Polarization::none;
    double target_neff = 1.0;
    ProfileMap path_profiles;
    std::shared_ptr<ElectricalSpec> electrical_spec;
};

}  // namespace tessel
