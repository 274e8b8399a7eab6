// The axis-aligned plane of a 3D port, the fiber cross-section frame, beam coordinates and the
// polarization reference direction.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "geometry/geometry_utils.hpp"

namespace tessel {

namespace {

using std::numbers::pi;
constexpr double tolerance = 1e-16;

// The two axes other than the normal, in increasing index order.
void transverse_axes(std::size_t axis, std::size_t& a, std::size_t& b) {
    a = axis == 0 ? 1 : 0;
    b = axis == 2 ? 1 : 2;
}

double dot(const Vector3d& u, const Vector3d& v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; }

// The axis the vector leans most along; ties go to the lower index.
std::size_t dominant_axis(const Vector3d& v) {
    const double x = std::fabs(v[0]);
    const double y = std::fabs(v[1]);
    const double z = std::fabs(v[2]);
    if (y > x) return z > y ? 2 : 1;
    return z > x ? 2 : 0;
}

}  // namespace

Vector3d FiberMode::plane_size(const Vector3d& v, std::size_t axis, int64_t& extrusion_length) const {
    const double w = double(size[0]);
    const double h = double(size[1]);
    // The cross-section frame: its x axis along u1, its y axis along u2.
    const double t = std::acos(std::clamp(v[2], -1.0, 1.0));
    const double p = std::atan2(v[0], -v[1]);
    const Vector3d u1{{std::cos(p), std::sin(p), 0.0}};
    const Vector3d u2{{-std::sin(p) * std::cos(t), std::cos(p) * std::cos(t), std::sin(t)}};
    Vector3d corners[2];
    for (std::size_t j = 0; j < 3; ++j) {
        corners[0][j] = w * u1[j] + h * u2[j];
        corners[1][j] = w * u1[j] - h * u2[j];
    }
    Vector3d result{};
    double reach = 0.0;
    for (const Vector3d& corner : corners) {
        // Along v onto the plane through the centre; a vector without a component along the
        // normal (only the zero vector) leaves the corner where it is.
        const double m = v[axis] != 0.0 ? corner[axis] / v[axis] : 0.0;
        for (std::size_t j = 0; j < 3; ++j) {
            if (j != axis) result[j] = std::max(result[j], std::fabs(corner[j] - m * v[j]));
        }
        reach = std::max(reach, std::fabs(m));
    }
    extrusion_length = round_to_int64_saturating(reach);
    return result;
}

Port3D::AxisAlignedProperties Port3D::axis_aligned_properties(const std::vector<double>& frequencies,
                                                              const std::vector<double>& permittivities) const {
    AxisAlignedProperties result;
    result.center = Vector3d{{double(center[0]), double(center[1]), double(center[2])}};
    const Vector3d& v = input_vector;
    const std::size_t axis = dominant_axis(v);
    std::size_t a = 0;
    std::size_t b = 0;
    transverse_axes(axis, a, b);
    result.axis = axis;
    const double c = v[axis];
    result.direction = c > 0 ? '+' : '-';
    const double e = std::sqrt(v[a] * v[a] + v[b] * v[b]);
    if (!(e < tolerance)) {
        // |c| may exceed 1 by a rounding step; acos would give no number there.
        result.theta = std::acos(std::min(std::fabs(c), 1.0)) / pi * 180.0;
        const double azimuth = std::atan2(v[b], v[a]) / pi;
        result.phi = (c < 0 ? azimuth + 1.0 : azimuth) * 180.0;
    }
    if (!mode) return result;
    switch (mode->kind()) {
        case PortModeKind::Gaussian: {
            const auto [s1, s2] =
                static_cast<const GaussianMode&>(*mode).plane_size(frequencies, permittivities, result.theta, result.phi);
            result.size[(axis + 1) % 3] = s1;
            result.size[(axis + 2) % 3] = s2;
            break;
        }
        case PortModeKind::Fiber:
            result.size = static_cast<const FiberMode&>(*mode).plane_size(v, axis, result.extrusion_length);
            break;
    }
    return result;
}

double Port3D::beam_coordinates(const Vector3d& point, double& r, double& z) const {
    const Vector3d d{{point[0] - double(center[0]), point[1] - double(center[1]), point[2] - double(center[2])}};
    z = dot(d, input_vector);
    r = std::sqrt(std::max(0.0, dot(d, d) - z * z));
    return r;
}

Vector3d Port3D::polarization_reference() const {
    const AxisAlignedProperties plane = axis_aligned_properties({}, {});
    Vector3d along{};
    along[plane.axis] = 1.0;
    if (plane.theta != 0.0) {
        const double projection = dot(along, input_vector);
        Vector3d reference{};
        for (std::size_t j = 0; j < 3; ++j) reference[j] = along[j] - projection * input_vector[j];
        const double norm = std::sqrt(dot(reference, reference));
        if (norm > 0.0 && std::isfinite(norm)) {
            for (double& component : reference.c) component /= norm;
            return reference;
        }
    }
    return plane.axis == 0 ? Vector3d{{0.0, 1.0, 0.0}} : Vector3d{{1.0, 0.0, 0.0}};
}

}  // namespace tessel
