// The 3D port: a point in space, the direction of the input beam and the mode launched or received
// there, with the axis-aligned plane that stands for it in the solver.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "core/base_type.hpp"
#include "core/vector.hpp"

namespace tessel {

class CopyMemo;
struct ErrorHandler;
class PortMode;

using Vector3i = Vector<int64_t, 3>;

// True when a vector is too short to give a port's input direction (length below 1e-16; a length
// that is not a number is not): the constructors and the readers refuse such a vector.
bool negligible_direction(const Vector3d& vector);

// Store type 22 (GaussianPort) with a Gaussian mode, 21 (FiberPort) with a fiber mode. Each port
// owns its mode object: every copy makes a new one.
class Port3D : public BaseType {
public:
    // The plane normal to a coordinate axis that can stand for the port in the solver. Lengths in
    // grid units (the centre is not converted to user units).
    struct AxisAlignedProperties {
        Vector3d center{};
        Vector3d size{};  // 0 along the normal axis
        uint64_t axis = 0;  // 0 x, 1 y, 2 z
        double theta = 0.0;  // polar angle of the input vector from the normal axis, degrees
        // Azimuth of the input vector about the normal axis, degrees, measured in the plane of the
        // other two axes (in increasing index order) from the first toward the second.
        double phi = 0.0;
        int64_t extrusion_length = 0;  // fiber modes: how far the cross-section reaches along the axis
        char direction = 0;            // '+' or '-'
    };

    // Snaps each centre coordinate to half the grid (`round_to_grid`; a half grid below 2 leaves it),
    // scales the input vector to unit length unless it is shorter than 1e-16, and takes the store
    // type from the mode. `mode` must not be null.
    Port3D(const Vector3i& center, const Vector3d& input_vector, std::shared_ptr<PortMode> mode);
    // Centre and vector as they are, a new mode by the value copy of its kind (fiber structures and
    // media shared), properties deep-copied, a new identity.
    Port3D(const Port3D& other);
    // Takes the other's kind, fields, a value copy of its mode and a copy of its properties; the
    // identity stays.
    Port3D& operator=(const Port3D& other);
    ~Port3D() override;

    // repr: "GaussianPort((x, y, z), (vx, vy, vz), <mode fields>)" with the centre in user units;
    // short: "GaussianPort at (x, y, z)" (FiberPort likewise).
    std::string to_string(bool repr) const override;
    // The port's SVG symbol turned toward the input vector's projection on the x-y plane, with its
    // label for own ports (`port` true), or a whole document around it when not `fragment`.
    std::string to_svg(bool fragment, const std::string& label, bool port) const;

    // Deep copy inside a running copy: the port already copied through `memo`, or a new port with
    // the mode copied through `memo`, snapped to the grid in force, and deep-copied properties.
    std::shared_ptr<Port3D> copy(CopyMemo& memo) const;
    // In place, in the x-y plane only: the centre's x and y transformed (a centre the transform
    // cannot represent stays), the vector's x and y reflected and rotated. The z coordinates, the
    // mode, snapping and normalisation are left as they are.
    void transform(const Vector2i& translation, bool x_reflection, double rotation, double magnification);
    Port3D transformed(const Vector2i& translation, bool x_reflection, double rotation, double magnification) const;

    // Same centre, input vectors closer than 1e-16 and compatible modes.
    bool matches(const Port3D& other) const;
    // Same centre, input vectors closer than 1e-16 and equal modes. Properties and identity take no
    // part.
    friend bool operator==(const Port3D& a, const Port3D& b);

    // The plane for the solver; frequencies (hertz) with one relative permittivity each size a
    // Gaussian beam's plane and are not used for fiber modes.
    AxisAlignedProperties axis_aligned_properties(const std::vector<double>& frequencies,
                                                  const std::vector<double>& permittivities) const;
    // Beam coordinates of a point (grid units): `z` along the input vector from the port plane and
    // `r` from the beam axis, which is also returned.
    double beam_coordinates(const Vector3d& point, double& r, double& z) const;
    // Unit reference direction of a Gaussian polarization angle: perpendicular to the input vector
    // in its plane with the normal axis, or y (normal x) or x (otherwise) when they coincide.
    Vector3d polarization_reference() const;

    Vector3i center{};         // grid units, on the half grid after construction
    Vector3d input_vector{};   // unit vector of the input beam's propagation (or zero)
    std::shared_ptr<PortMode> mode;  // never null

private:
    void set_store_type();
};

}  // namespace tessel
