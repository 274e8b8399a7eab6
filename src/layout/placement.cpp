// Placements of reference lattice elements and the points they map.
#include "layout/placement.hpp"

#include <cmath>

#include "geometry/geometry_utils.hpp"
#include "layout/reference.hpp"

namespace tessel {

namespace {

// Turns a reference into placements, one for each lattice offset that fits, and appends points
// mapped by a placement to a caller's list. Placements of one reference share its rotation,
// scaling and reflection and differ in translation; the factors are checked for finiteness only
// when points are mapped.
constexpr const char* not_finite = "Reference transformation requires finite rotation and scaling.";
constexpr const char* out_of_range = "Reference transformation moves coordinates beyond the integer range.";

}  // namespace

// The offset is added to the origin as it stands, neither rotated nor scaled: origin (100, 0) and
// offset (50, 20) give translation (150, 20).
bool element_placement(const Reference& reference, const Vector2i& offset, Placement& placement, ErrorHandler& errors) {
    Vector2i translation;
    if (__builtin_add_overflow(reference.origin[0], offset[0], &translation[0]) ||
        __builtin_add_overflow(reference.origin[1], offset[1], &translation[1])) {
        errors.error(out_of_range);
        return false;
    }
    placement = Placement{translation, reference.rotation, reference.scaling, reference.x_reflection};
    return true;
}

std::vector<Placement> element_placements(const Reference& reference, ErrorHandler& errors) {
    if (!reference.repetition.expandable(errors)) return {};
    const std::vector<Vector2i> offsets = reference.repetition.offsets();
    std::vector<Placement> placements;
    placements.reserve(offsets.size());
    for (const Vector2i& offset : offsets) {
        Placement placement;
        // An element whose translation overflows is reported and skipped while the others stay, so
        // the result may be shorter than `offsets` and indexes need not match.
        if (element_placement(reference, offset, placement, errors)) placements.push_back(placement);
    }
    return placements;
}

bool place_points(const std::vector<Vector2i>& points, const Placement& placement, std::vector<Vector2i>& out,
                  ErrorHandler& errors) {
    if (!std::isfinite(placement.rotation) || !std::isfinite(placement.scaling)) {
        errors.error(not_finite);
        return false;
    }
    const auto placed = transform_points(points, placement.translation[0], placement.translation[1],
                                         placement.x_reflection, placement.rotation, placement.scaling);
    if (!placed) {
        errors.error(out_of_range);
        return false;
    }
    // Reached only once all points were mapped; a failure leaves `out` as it was.
    out.insert(out.end(), placed->begin(), placed->end());
    return true;
}

}  // namespace tessel
