// Planar ports: construction with grid snapping, transforms, reversal, connection and equality
// tests, the axis-aligned plane and deep copies.
#include "layout/port.hpp"

#include <cmath>
#include <numbers>
#include <utility>

#include "core/cache_key_bytes.hpp"
#include "core/copy_memo.hpp"
#include "core/exact_arithmetic.hpp"
#include "core/global_config.hpp"
#include "core/grid.hpp"
#include "layout/port_spec.hpp"
#include "core/saturating.hpp"
#include "geometry/geometry_utils.hpp"

namespace tessel {

namespace {

using std::numbers::pi;

// Whether the other's profiles, seen mirrored, agree with these. Only this specification's symmetry
// is asked: a symmetric one may also agree with the profiles as they are.
bool matches_mirrored(const PortSpec& mine, const PortSpec& theirs) {
    // Matching as they are settles the question for a symmetric specification; when it fails, the
    // mirrored comparison below still decides.
    if (mine.symmetric() && mine.profile_matches(theirs)) return true;
    return mine.profile_matches(theirs.inverted());
}

}  // namespace

Port::Port(const Vector2i& center_, double input_direction_, int64_t bend_radius_, std::shared_ptr<PortSpec> spec_,
           bool extended_, bool inverted_)
    : BaseType(StoreType::Port),
      center(center_),
      input_direction(input_direction_),
      bend_radius(bend_radius_),
      spec(std::move(spec_)),
      extended(extended_),
      inverted(inverted_) {
    // Snapping reads both the centre and the direction, so it runs once all members are set.
    snap_center();
}

Port::~Port() = default;

Vector2i snapped_port_center(const Vector2i& center, double input_direction, int64_t grid) {
    const int64_t half = grid / 2;
    // Along the port's direction the centre lies on the full grid, across it on half steps, so
    // that face ends can fall on the grid. With grid 10, direction 0 and width 30, a centre at y =
    // 5 puts the ends at -10 and 20.
    if (differs_by_multiple(input_direction, 0.0, 180.0))
        return {{round_to_grid(center[0], grid), round_to_grid(center[1], half)}};
    if (differs_by_multiple(input_direction, 90.0, 180.0))
        return {{round_to_grid(center[0], half), round_to_grid(center[1], grid)}};
    // At other angles neither axis runs along the port, so both coordinates may take half steps.
    return {{round_to_grid(center[0], half), round_to_grid(center[1], half)}};
}

void Port::snap_center() { center = snapped_port_center(center, input_direction, global_config.grid); }

void Port::transform(const Vector2i& translation, bool x_reflection, double rotation, double magnification) {
    // Reflection comes before rotation, and the order matters: direction 30 reflected and then
    // turned by 90 gives -30 + 90 = 60, while turning first would give -120.
    if (x_reflection) {
        inverted = !inverted;
        bend_radius = saturating_negate(bend_radius);
        input_direction = -input_direction;
    }
    input_direction += rotation;
    // If the point transform gives no value, the centre keeps its old position, although the
    // direction has already changed.
    if (auto moved = transform_point(center, translation[0], translation[1], x_reflection, rotation, magnification))
        center = *moved;
    // The snapping rule depends on the direction, so this has to follow the update of
    // `input_direction`: a quarter turn swaps which coordinate may take half steps.
    snap_center();
}

std::shared_ptr<Port> Port::transformed(const Vector2i& translation, bool x_reflection, double rotation,
                                        double magnification) const {
    // The sign flips in saturating integer arithmetic, then the scaling is done in floating point;
    // the product is rounded back, again saturating, when the new port is built.
    const double radius = double(x_reflection ? saturating_negate(bend_radius) : bend_radius) * magnification;
    const Vector2i placed =
        transform_point(center, translation[0], translation[1], x_reflection, rotation, magnification)
            .value_or(center);
    // Reflection first, then rotation, as in `transform`. The constructor called below snaps the
    // centre for this new direction.
    const double direction = x_reflection ? rotation - input_direction : input_direction + rotation;
    return std::make_shared<Port>(placed, direction, round_to_int64_saturating(radius), spec, extended,
                                  inverted != x_reflection);
}

std::shared_ptr<Port> Port::reversed() const {
    auto result = std::make_shared<Port>(*this);
    // The angle is not brought back into one turn: 270 becomes 450, which the comparisons accept
    // because they work modulo 360. A half turn also leaves the snapping rule unchanged, so the
    // centre needs no new snap.
    result->input_direction += 180.0;
    result->inverted = !inverted;
    return result;
}

bool Port::is_connected_to(const Port& other) const {
    if (center != other.center || spec->electrical() != other.spec->electrical()) return false;
    // Connected ports face opposite ways: for directions 0 and 180 the values compared are -180
    // and 180, a full turn apart.
    if (!differs_by_multiple(input_direction - 180.0, other.input_direction, 360.0)) return false;
    // Facing each other, two ports of the same orientation see each other's profiles mirrored.
    if (inverted != other.inverted) return spec->profile_matches(*other.spec);
    return matches_mirrored(*spec, *other.spec);
}

bool Port::matches(const Port& other) const {
    if (center != other.center || spec->electrical() != other.spec->electrical()) return false;
    if (!differs_by_multiple(input_direction, other.input_direction, 360.0)) return false;
    // Both ports look the same way here, so the roles are the reverse of those in
    // `is_connected_to`: equal flags compare the profiles directly and unequal flags compare them
    // mirrored.
    if (inverted == other.inverted) return spec->profile_matches(*other.spec);
    return matches_mirrored(*spec, *other.spec);
}

bool Port::coincides_with(const Port& other) const {
    if (this != &other && center != other.center) return false;
    if (!differs_by_multiple(input_direction, other.input_direction, 360.0)) return false;
    // Bend radius and extension play no part in this test, unlike in `operator==`. The pointer
    // comparison spares the full one when both ports share a specification.
    if ((inverted == other.inverted || spec->symmetric()) && (spec == other.spec || *spec == *other.spec))
        return true;
    // Reached with unequal flags, this accepts a port that describes the same geometry through a
    // mirrored specification.
    return inverted != other.inverted && *spec == other.spec->inverted();
}

bool operator==(const Port& a, const Port& b) {
    if (&a == &b) return true;
    return a.center == b.center && a.bend_radius == b.bend_radius && a.extended == b.extended &&
           a.inverted == b.inverted && differs_by_multiple(b.input_direction, a.input_direction, 360.0) &&
           (a.spec == b.spec || *a.spec == *b.spec);
}

std::array<Vector2i, 2> Port::face_ends() const {
    const double theta = input_direction / 180.0 * pi;
    const double half_width = double(spec->width) * 0.5;
    // The face runs along (-sin, cos), a quarter turn counter-clockwise from the direction. For
    // direction 0, width 1000 and centre (0, 0) the offset is (0, 500), so the ends are (0, -500)
    // and then (0, 500).
    const int64_t a = round_to_int64_saturating(-std::sin(theta) * half_width);
    const int64_t b = round_to_int64_saturating(std::cos(theta) * half_width);
    return {Vector2i{{saturating_subtract(center[0], a), saturating_subtract(center[1], b)}},
            Vector2i{{saturating_add(center[0], a), saturating_add(center[1], b)}}};
}

AxisAlignedProperties Port::axis_aligned_properties() const {
    AxisAlignedProperties result;
    const int64_t l0 = spec->limits[0];
    const int64_t l1 = spec->limits[1];
    // Truncating division, as the integers give it: limits (-4, 0) centre at -1.
    result.center = {{center[0], center[1], saturate_to_int64((int128(l0) + l1 + 1) / 2)}};

    const double d = input_direction / 180.0 * pi;
    const double c = std::cos(d);
    const double s = std::sin(d);
    // The small allowance gives near ties to the x axis, so rounding in the sine and cosine does
    // not decide the axis at 45 degrees.
    result.axis = std::fabs(c) + 1e-8 >= std::fabs(s) ? 0 : 1;
    const double dominant = result.axis == 0 ? c : s;
    result.direction = dominant > 0 ? '+' : '-';
    // `k` counts quarter turns to the chosen half-axis: 0 for +x, 1 for +y, 2 for -x, 3 for -y.
    // Direction 200 gives axis 0, '-', k = 2 and a residual of 20; direction -170 gives the same k
    // and -350, which the loops below turn into 10.
    const int64_t k = result.axis + (result.direction == '-' ? 2 : 0);

    // The residual angle in [-180, 180]. The remainder first keeps huge directions from looping.
    double r = input_direction - 90.0 * double(k);
    if (std::fabs(r) > 540.0) r = std::fmod(r, 360.0);
    while (r > 180.0) r -= 360.0;
    while (r < -180.0) r += 360.0;

    // The slanted face is widened to its extent on the axis-aligned plane: width 1000 at a
    // residual of 20 becomes about 1064. As the dominant axis was chosen, the residual stays near
    // 45 at most and the cosine well away from zero.
    const int64_t transverse = round_to_int64_saturating(double(spec->width) / std::cos(r / 180.0 * pi));
    // The plane has no thickness along its axis. The height is the absolute distance of the
    // limits, taken in 128 bits because the difference of two 64-bit values can overflow.
    result.size = {{result.axis == 0 ? 0 : transverse, result.axis == 0 ? transverse : 0,
                    saturate_to_int64(int128(l1) - l0 < 0 ? int128(l0) - l1 : int128(l1) - l0)}};
    result.angle_theta = std::fabs(r);
    // `angle_theta` holds only the size of the tilt, so its sign goes here: a residual of +20
    // gives 0 on the x axis but 180 on the y axis.
    result.angle_phi = (result.axis == 0) != (r >= 0.0) ? 180.0 : 0.0;
    return result;
}

std::shared_ptr<Port> Port::copy(CopyMemo& memo) const {
    if (auto existing = memo.find(this)) return existing;
    // The specification is copied under the same memo, so ports that share one can go on sharing
    // its copy.
    std::shared_ptr<PortSpec> spec_copy = PortSpec::copy(*spec, memo);
    auto result = std::make_shared<Port>(center, input_direction, bend_radius, std::move(spec_copy), extended, inverted);
    memo.insert(this, result);
    // The constructor receives only the port's own fields, so the properties have to be carried
    // over separately.
    result->copy_properties_from(*this);
    return result;
}

// --- cache key ----------------------------------------------------------------------------------

// Little-endian fields; a specification already met under the same ordinals is named by its
// ordinal alone.
bool Port::append_cache_key(std::string& key, CacheKeyOrdinals& ordinals) const {
    key.push_back(static_cast<char>(store_type));
    append_key_bytes(key, center);
    append_key_bytes(key, input_direction);
    append_key_bytes(key, bend_radius);
    key.push_back(extended ? 1 : 0);
    key.push_back(inverted ? 1 : 0);
    // This byte tells a port without a specification from one whose ordinal follows.
    key.push_back(spec ? 1 : 0);
    if (!spec) return true;
    // The ordinal is the number of entries present before the insertion, so numbering starts at 0.
    // Entries go by address: two equal specifications held in separate objects get different
    // ordinals.
    auto [entry, inserted] = ordinals.try_emplace(spec.get(), ordinals.size());
    append_key_bytes(key, uint64_t(entry->second));
    if (!inserted) return true;
    std::string bytes;
    // On failure the key keeps the fields appended so far and the ordinal stays registered, so
    // neither describes a complete port.
    if (!ordinals.stored_bytes || !ordinals.stored_bytes(spec, bytes)) return false;
    // The length goes ahead of the bytes so that their end is fixed and whatever is appended next
    // cannot be taken for part of them.
    append_key_bytes(key, uint64_t(bytes.size()));
    key += bytes;
    return true;
}

}  // namespace tessel
