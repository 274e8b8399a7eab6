// 3D ports: construction with grid snapping, copies, transforms, matching and equality.
#include "layout/port3d.hpp"

#include <cmath>
#include <utility>

#include "core/copy_memo.hpp"
#include "core/global_config.hpp"
#include "core/grid.hpp"
#include "layout/port_mode.hpp"
#include "geometry/geometry_utils.hpp"

namespace tessel {

namespace {

// Builds 3D ports and keeps centre, direction, mode and store type in step through copies, moves
// and comparisons. Construction snaps the centre and normalises the direction, and the memo copy
// passes through it again. Plain copies, assignment and transforms do neither, so a transformed
// centre may lie off the half grid. Plain copies clone the mode, so the two ports do not share
// one.
constexpr double tolerance = 1e-16;

bool vectors_close(const Vector3d& a, const Vector3d& b) {
    const double dx = a[0] - b[0];
    const double dy = a[1] - b[1];
    const double dz = a[2] - b[2];
    // Neighbouring doubles between 0.5 and 1 are about 1.1e-16 apart, so a single rounding step in
    // such a component already makes two vectors differ.
    return std::sqrt(dx * dx + dy * dy + dz * dz) < tolerance;
}

}  // namespace

bool negligible_direction(const Vector3d& vector) {
    return std::sqrt(vector[0] * vector[0] + vector[1] * vector[1] + vector[2] * vector[2]) < tolerance;
}

Port3D::Port3D(const Vector3i& center_, const Vector3d& input_vector_, std::shared_ptr<PortMode> mode_)
    : BaseType(StoreType::Void), center(center_), input_vector(input_vector_), mode(std::move(mode_)) {
    // Integer division: a grid of 5 gives a step of 2, and a grid of 3 gives 1, which moves
    // nothing.
    const int64_t half = global_config.grid / 2;
    for (int64_t& coordinate : center.c) coordinate = round_to_grid(coordinate, half);
    const double norm = std::sqrt(input_vector[0] * input_vector[0] + input_vector[1] * input_vector[1] +
                                  input_vector[2] * input_vector[2]);
    // A zero vector stays zero instead of being divided by zero; (3, 0, 4) has norm 5 and becomes
    // (0.6, 0, 0.8).
    if (!(norm < tolerance)) {
        const double scale = 1.0 / norm;
        for (double& component : input_vector.c) component *= scale;
    }
    set_store_type();
}

Port3D::Port3D(const Port3D& other)
    : BaseType(other), center(other.center), input_vector(other.input_vector),
      mode(other.mode ? other.mode->clone() : nullptr) {}

Port3D& Port3D::operator=(const Port3D& other) {
    if (this == &other) return *this;
    BaseType::operator=(other);
    // The kind must follow the mode cloned below, since a fiber port may be assigned to a Gaussian
    // one.
    store_type = other.store_type;
    center = other.center;
    input_vector = other.input_vector;
    mode = other.mode ? other.mode->clone() : nullptr;
    return *this;
}

Port3D::~Port3D() = default;

void Port3D::set_store_type() {
    store_type = StoreType::Void;
    if (!mode) return;
    switch (mode->kind()) {
        case PortModeKind::Gaussian: store_type = StoreType::GaussianPort; break;
        case PortModeKind::Fiber: store_type = StoreType::FiberPort; break;
    }
}

std::shared_ptr<Port3D> Port3D::copy(CopyMemo& memo) const {
    if (auto existing = memo.find(this)) return existing;
    auto result = std::make_shared<Port3D>(center, input_vector, mode->copy(memo));
    memo.insert(this, result);
    result->copy_properties_from(*this);
    return result;
}

void Port3D::transform(const Vector2i& translation, bool x_reflection, double rotation, double magnification) {
    const Vector2i planar{{center[0], center[1]}};
    // When the point cannot be transformed the centre stays, but the direction below still turns.
    if (auto moved = transform_point(planar, translation[0], translation[1], x_reflection, rotation, magnification)) {
        center[0] = (*moved)[0];
        center[1] = (*moved)[1];
    }
    // A direction takes no translation and magnification 1, so its length is kept: 90 degrees
    // turns (0.6, 0, 0.8) into about (0, 0.6, 0.8).
    const Vector2d direction =
        transform_real_point(Vector2d{{input_vector[0], input_vector[1]}}, x_reflection, 0.0, 0.0, rotation, 1.0);
    input_vector[0] = direction[0];
    input_vector[1] = direction[1];
}

Port3D Port3D::transformed(const Vector2i& translation, bool x_reflection, double rotation,
                           double magnification) const {
    Port3D result(*this);
    result.transform(translation, x_reflection, rotation, magnification);
    return result;
}

bool Port3D::matches(const Port3D& other) const {
    // Also lets a port with a NaN direction match itself, which the distance test would deny.
    if (this == &other) return true;
    return center == other.center && vectors_close(input_vector, other.input_vector) &&
           port_modes_compatible(*mode, *other.mode);
}

bool operator==(const Port3D& a, const Port3D& b) {
    if (&a == &b) return true;
    return a.center == b.center && vectors_close(a.input_vector, b.input_vector) && port_modes_equal(*a.mode, *b.mode);
}

}  // namespace tessel
