// The planar port: where a waveguide or electrical line enters a component, the direction power
// enters in, and the port specification of its cross-section.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/base_type.hpp"
#include "core/layer.hpp"
#include "core/vector.hpp"

namespace tessel {

class CopyMemo;
struct ErrorHandler;
class Path;
struct PathProfile;
class PortSpec;
class Rectangle;
class Terminal;

// A planar port as an axis-aligned source or monitor plane of the solver export. Lengths in grid
// units. (3D ports have a record of their own, `Port3D::AxisAlignedProperties`.)
struct AxisAlignedProperties {
    Vector<int64_t, 3> center{};  // centre of the mode plane
    Vector<int64_t, 3> size{};    // extent of the plane; 0 along the normal axis
    int64_t axis = 0;             // normal axis: 0 x, 1 y
    double angle_theta = 0.0;     // degrees between the input direction and the normal axis
    double angle_phi = 0.0;       // 0 or 180 degrees
    char direction = '+';         // sense of propagation along the normal axis
};

// Store type 20. The specification is shared, never copied, by plain copies, transforms and
// reversal; deep copies go through a copy memo.
class Port : public BaseType {
public:
    // Takes every field, then snaps the centre with the grid in force (`snap_center`). `spec` must
    // not be null.
    Port(const Vector2i& center, double input_direction, int64_t bend_radius, std::shared_ptr<PortSpec> spec,
         bool extended, bool inverted);
    // Every field exactly as it is (no snapping), the specification shared, properties deep-copied,
    // a new identity.
    Port(const Port& other) = default;
    ~Port() override;

    // Store type, centre, direction, bend radius, flags, then the specification as an ordinal in
    // `ordinals` and, on its first appearance, its vxf content bytes. False when the specification
    // cannot be serialised.
    bool append_cache_key(std::string& key, CacheKeyOrdinals& ordinals) const override;
    // "Port(center=(x, y), input_direction=..., spec=<repr>, extended=..., inverted=...,
    // bend_radius=...)"; short form "Port at (x, y) at D deg with spec \"description\"".
    std::string to_string(bool repr) const override;
    // The port's SVG element (own ports with their cross-section line and bend mark, reference
    // ports with their own symbol) and its label, or a whole document around it when not
    // `fragment`. Empty when the configuration hides ports of that kind.
    std::string to_svg(bool fragment, const std::string& label, bool own_port) const;

    // Rounds the centre with g = `config.grid`: along the propagation axis to g and across it to
    // g / 2 for a direction that is a multiple of 90 degrees (within 1e-16), both to g / 2 for any
    // other direction. A grid below 2 leaves coordinates on a step of 1.
    void snap_center();

    // In place: reflection across the x axis (toggling `inverted`, negating bend radius and
    // direction), then rotation (degrees) added to the direction, the centre transformed with
    // magnification and translation, and snapped. The bend radius is not magnified. A centre the
    // transform cannot represent (non-finite factors, leaving the int64 range) stays where it was.
    void transform(const Vector2i& translation, bool x_reflection, double rotation, double magnification);
    // A new port (no properties) placed by the transform; unlike `transform` the bend radius is
    // magnified (rounded, halves away from zero, saturating at the int64 ends).
    std::shared_ptr<Port> transformed(const Vector2i& translation, bool x_reflection, double rotation,
                                      double magnification) const;
    // A copy facing the other way: direction + 180 (not reduced) and `inverted` toggled.
    std::shared_ptr<Port> reversed() const;

    // Same centre, facing each other (directions 180 apart modulo 360), both or neither
    // electrical, and profiles that meet (mirrored unless exactly one port is inverted).
    bool is_connected_to(const Port& other) const;
    // Same centre and direction (modulo 360), both or neither electrical, and profiles that agree
    // (mirrored when exactly one port is inverted).
    bool matches(const Port& other) const;
    // Whether the two stand for one port whatever their bend radius and extension: the same centre
    // (or the same object), directions equal modulo 360, and equal specifications, where a port of
    // the other orientation counts when its specification, mirrored, equals this one's.
    bool coincides_with(const Port& other) const;
    // Same centre, bend radius, flags, direction modulo 360 and equal specifications. Properties
    // and identity take no part.
    friend bool operator==(const Port& a, const Port& b);

    AxisAlignedProperties axis_aligned_properties() const;

    // The two ends of the port's face: the segment of the specification's width across the input
    // direction, centred on `center`, each half rounded (halves away from zero) from
    // -sin(d) * width / 2 and cos(d) * width / 2. Ends that the int64 range cannot hold saturate.
    std::array<Vector2i, 2> face_ends() const;

    // Where a profile's path crosses the port: a zero-width rectangle across the port, |width|
    // long, at the profile's offset (mirrored when the port is inverted), turned to the input
    // direction. The geometry of the profile's terminal. Transform errors go to `errors`.
    std::shared_ptr<Rectangle> terminal_rectangle(const PathProfile& profile, ErrorHandler& errors) const;
    // The terminal of the named profile (any key, unnamed ones included): its rectangle on the
    // profile's layer. Null when the specification has no such profile. Each call makes new objects.
    std::shared_ptr<Terminal> terminal(const std::string& name, ErrorHandler& errors) const;
    // One terminal per named profile, by name; empty when the profiles are unnamed or absent.
    std::map<std::string, std::shared_ptr<Terminal>> terminals(ErrorHandler& errors) const;
    // One straight path per profile, in profile-map order, from the centre `length` grid units along
    // the input direction (outward when negative), at the profile's width and offset. Asymmetric
    // profiles are mirrored when the port is inverted and the path runs inward, or the port is not
    // inverted and the path runs outward. Off the quarter turns each path starts one grid step
    // behind the port. Builder errors go to `errors`; every path built is returned.
    std::vector<std::pair<Layer, std::shared_ptr<Path>>> extension_paths(int64_t length, ErrorHandler& errors) const;

    // Deep copy inside a running copy: the port already copied through `memo`, or a new port with
    // the specification copied through `memo`, snapped to the grid in force, and deep-copied
    // properties.
    std::shared_ptr<Port> copy(CopyMemo& memo) const;

    Vector2i center{};  // grid units, on the snapping lattice of its direction
    // Degrees counter-clockwise from +x of the power entering the component; never reduced.
    double input_direction = 0.0;
    // Grid units; 0 straight, positive for a left turn and negative for a right turn along the input
    // direction.
    int64_t bend_radius = 0;
    std::shared_ptr<PortSpec> spec;  // never null
    bool extended = true;            // extended into the absorbing region during extrusion
    bool inverted = false;           // profiles used with mirrored offsets
};

// The centre `snap_center` gives a port of `input_direction` with the snapping grid `grid`; for
// kernels that carry their grid by value instead of reading the configuration.
Vector2i snapped_port_center(const Vector2i& center, double input_direction, int64_t grid);

}  // namespace tessel
