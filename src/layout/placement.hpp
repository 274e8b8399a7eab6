// The transform that puts one repetition element of a reference into its parent's coordinates,
// and the mapping of points by it.
#pragma once

#include <vector>

#include "core/error_handler.hpp"
#include "core/vector.hpp"

namespace tessel {

class Reference;

// Maps p to translation + R(rotation)·(scaling·F(p)), F negating y under x reflection; the argument
// order of `Structure::transform` and `Label::transform`.
struct Placement {
    Vector2i translation{};
    double rotation = 0.0;  // degrees, counter-clockwise
    double scaling = 1.0;
    bool x_reflection = false;
};

// The placement of the lattice element at `offset`: the reference's rotation, scaling and
// reflection with translation = origin + offset (the offset is in the parent's axes, never turned
// or scaled). False, with an error, when the translation leaves the int64 range.
bool element_placement(const Reference& reference, const Vector2i& offset, Placement& placement, ErrorHandler& errors);
// The placements of all elements in index order (`Repetition::offsets`); an element whose
// translation leaves the int64 range is reported and left out.
std::vector<Placement> element_placements(const Reference& reference, ErrorHandler& errors);

// The points mapped by the placement (`transform_points`), appended to `out`. False, with an error
// and nothing appended, when the rotation or scaling is not finite or a point leaves the int64
// range.
bool place_points(const std::vector<Vector2i>& points, const Placement& placement, std::vector<Vector2i>& out,
                  ErrorHandler& errors);

}  // namespace tessel
