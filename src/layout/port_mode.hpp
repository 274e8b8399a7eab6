// The modes of 3D ports: a Gaussian beam given by four numbers, or a fiber mode solved from a
// cross-section of planar structures with their media.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "layout/polarization.hpp"
#include "core/vector.hpp"

namespace tessel {

class CopyMemo;
struct ErrorHandler;
class Medium;
class Structure;

// The kind of a port mode; a 3D port's store type follows it (22 GaussianPort, 21 FiberPort).
enum class PortModeKind : int32_t { Gaussian = 0, Fiber = 1 };

// Abstract mode of a 3D port. Not a stored object: no store type, properties or identity. Every
// copy of a port makes a new mode object; fiber cross-section structures and media may be shared.
class PortMode {
public:
    virtual ~PortMode();

    PortModeKind kind() const { return kind_; }

    // A new mode with the same fields, sharing what the value copy of the kind shares (a fiber
    // mode's structures and media).
    virtual std::shared_ptr<PortMode> clone() const = 0;
    // Deep copy; fiber structures go through `memo` (so shared structures stay shared among the
    // copies), media are shared.
    virtual std::shared_ptr<PortMode> copy(CopyMemo& memo) const = 0;
    // The same mode seen from the opposite propagation direction. Mirror reports of fiber
    // structures go to `errors`; the mode is returned in any case.
    virtual std::shared_ptr<PortMode> reversed(ErrorHandler& errors) const = 0;
    // Modes the port carries, and modes asked of mode solvers in addition (not in S parameters).
    virtual uint32_t num_modes() const = 0;
    virtual uint32_t added_solver_modes() const = 0;
    // The fields as text, lengths in user units, for the repr of a 3D port.
    virtual std::string to_string() const = 0;

protected:
    explicit PortMode(PortModeKind kind) : kind_(kind) {}
    PortMode(const PortMode&) = default;
    PortMode& operator=(const PortMode&) = default;

private:
    PortModeKind kind_;
};

// A Gaussian beam. Lengths in grid units, held as doubles.
//
// A mode is valid when its waist radius and waist position are finite, the radius is positive and
// 0 < field_tolerance < 1; the scripting layer and the readers refuse any other. The beam
// operations give zeros for an invalid mode rather than sizes and fields that are not numbers.
class GaussianMode : public PortMode {
public:
    GaussianMode(double waist_radius, double waist_position, double polarization_angle, double field_tolerance);
    GaussianMode(const GaussianMode&) = default;
    ~GaussianMode() override;

    std::shared_ptr<PortMode> clone() const override;
    std::shared_ptr<PortMode> copy(CopyMemo& memo) const override;
    // Waist position and polarization angle negated.
    std::shared_ptr<PortMode> reversed(ErrorHandler& errors) const override;
    uint32_t num_modes() const override { return 1; }
    uint32_t added_solver_modes() const override { return 0; }
    // "waist_radius=..., waist_position=..., polarization_angle=..., field_tolerance=...".
    std::string to_string() const override;

    bool valid() const;
    // Reports why the mode is not valid; false then.
    bool validate(ErrorHandler& errors) const;

    // Extents (s1, s2) of an axis-aligned plane holding the beam's field down to the field
    // tolerance, over every frequency (hertz) with its relative permittivity; `theta` and `phi`
    // (degrees) give the tilt of the beam against the plane's normal. Frequencies without a
    // permittivity are skipped. (0, 0) without frequencies or for an invalid mode.
    std::pair<double, double> plane_size(const std::vector<double>& frequencies,
                                         const std::vector<double>& permittivities, double theta, double phi) const;
    // The field at distance r from the beam axis and z along it from the port plane (grid units),
    // normalised to 1 with phase 0 at the waist; 0 for an invalid mode.
    std::complex<double> field_at(double r, double z, double frequency, double permittivity) const;
    // Electric and magnetic amplitudes of unit power; (0, 0) for an invalid mode.
    std::pair<double, double> unit_power_amplitudes(double permittivity) const;

    double waist_radius;
    // Signed distance from the port plane to the waist along the input direction (positive in
    // front of the plane).
    double waist_position;
    double polarization_angle;  // degrees from the polarization reference direction
    double field_tolerance;     // relative field magnitude at the edge of the port's extent
};

// A mode solved numerically on a cross-section extruded along the port's input direction.
class FiberMode : public PortMode {
public:
    // One element of the cross-section; structure coordinates lie in the cross-section plane with
    // (0, 0) at the port centre. Neither pointer is null.
    struct Entry {
        std::shared_ptr<Structure> structure;
        std::shared_ptr<Medium> medium;
    };

    FiberMode(std::vector<Entry> cross_section, const Vector2i& size, const Vector2i& extrusion_limits,
              double target_neff, uint32_t num_modes, uint32_t added_solver_modes, Polarization polarization);
    // Every field; the entries point to the same structures and media.
    FiberMode(const FiberMode&) = default;
    ~FiberMode() override;

    std::shared_ptr<PortMode> clone() const override;
    std::shared_ptr<PortMode> copy(CopyMemo& memo) const override;
    // Structures copied once each and mirrored across the cross-section's y axis; media shared.
    std::shared_ptr<PortMode> reversed(ErrorHandler& errors) const override;
    uint32_t num_modes() const override { return mode_count; }
    uint32_t added_solver_modes() const override { return added_mode_count; }
    // "size=(w, h), extrusion_limits=(lo, hi), cross_section=[(structure, medium), ...],
    // num_modes=..., added_solver_modes=..., target_neff=..., polarization=\"...\"".
    std::string to_string() const override;

    // The axis-aligned plane through the port centre that holds the mode-solving plane seen along
    // the unit input vector `v`, with normal `axis` (0 x, 1 y, 2 z): its extents (0 along the
    // normal), and in `extrusion_length` how far (grid units) the corners lie from it along `v`.
    Vector3d plane_size(const Vector3d& v, std::size_t axis, int64_t& extrusion_length) const;

    std::vector<Entry> cross_section;
    Vector2i size;              // width and height of the mode-solving plane, grid units
    Vector2i extrusion_limits;  // (behind, in front of) the port plane along the input direction
    double target_neff;
    uint32_t mode_count;        // `num_modes`: modes the port supports
    uint32_t added_mode_count;  // `added_solver_modes`
    Polarization polarization;
};

// Full equality: the same kind and every field (doubles within 1e-16, polarization angles modulo
// 360, fiber structures and media compared by value).
bool port_modes_equal(const PortMode& a, const PortMode& b);
// The looser test of matching ports: as equality without a Gaussian mode's field tolerance and a
// fiber mode's extrusion limits.
bool port_modes_compatible(const PortMode& a, const PortMode& b);

}  // namespace tessel
