// Composing occurrence transforms through placements and boxing a cell's bounds under them.
#include "viewport/packets/occurrence_transforms.hpp"

#include <algorithm>
#include <cmath>

#include "core/units.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

// Carries occurrence transforms one placement level down and turns them into boxes around a cell's
// bounds. The first function multiplies a list of parent transforms by the instances of one
// placement, and its output can serve as the parent list of the next level. The second takes such
// a list with the cell it belongs to and maps that cell's bounds through each entry. Both convert
// database units to µm before any transform is applied, and neither keeps state between calls.
bool compose_placement_transforms(const ViewportScene& scene, const OccurrenceTransforms& parents,
                                  const ViewportPlacementRecord& placement, OccurrenceTransforms& out) {
    out.clear();
    const uint64_t instances = viewport_instance_count(placement);
    // Dividing the limit avoids a product that could overflow. With 700 instances 2000 / 700 is 2,
    // so 2 parents (1400) fit and 3 (2100) are cut. The product below is formed only when it is
    // known to fit.
    const bool truncated = instances != 0 && parents.size() > occurrence_transform_limit / instances;
    const std::size_t wanted = std::size_t(std::min<uint64_t>(
        occurrence_transform_limit, truncated ? occurrence_transform_limit : parents.size() * instances));
    out.reserve(wanted);

    const Affine2 local = placement_linear_transform(placement);
    const bool grid = placement.repetition_kind == viewport_repetition_grid;
    for (const OccurrenceTransform& parent : parents) {
        for (uint64_t i = 0; i < instances; ++i) {
            if (out.size() >= occurrence_transform_limit) return truncated;
            // A grid index runs along a row first: with 3 columns, instance 7 is column 1, row 2.
            // Other kinds leave both at 0 and are told apart by the index alone.
            const uint32_t column = grid ? uint32_t(i % placement.columns) : 0;
            const uint32_t row = grid ? uint32_t(i / placement.columns) : 0;
            Vector2i origin;
            if (!scene.instance_origin(placement, column, row, i, origin)) {
                out.clear();
                return truncated;
            }
            out.push_back(compose_affine(parent, local, double(origin[0]) / units_per_user_length,
                                         double(origin[1]) / units_per_user_length));
        }
    }
    return truncated;
}

std::vector<OccurrenceBox> occurrence_boxes(const ViewportCellRecord& cell, const OccurrenceTransforms& transforms,
                                            std::size_t limit) {
    std::vector<OccurrenceBox> boxes;
    if (!cell.bounds_valid) return boxes;
    const std::size_t count = std::min(limit, transforms.size());
    boxes.reserve(count);
    const double x0 = double(cell.bounds.min[0]) / units_per_user_length;
    const double y0 = double(cell.bounds.min[1]) / units_per_user_length;
    const double x1 = double(cell.bounds.max[0]) / units_per_user_length;
    const double y1 = double(cell.bounds.max[1]) / units_per_user_length;
    for (std::size_t k = 0; k < count; ++k) {
        const OccurrenceTransform& t = transforms[k];
        // Starts inside out so that the first corner sets all four sides. All corners are mapped
        // because a rotation can make any of them the extreme: (0, 0)–(2, 1) turned by 90° becomes
        // (-1, 0)–(0, 2).
        OccurrenceBox box{INFINITY, INFINITY, -INFINITY, -INFINITY};
        for (const auto& [x, y] : {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x1, y1}, std::pair{x0, y1}}) {
            const double wx = t.a * x + t.b * y + t.tx;
            const double wy = t.c * x + t.d * y + t.ty;
            box.min_x = std::min(box.min_x, wx);
            box.min_y = std::min(box.min_y, wy);
            box.max_x = std::max(box.max_x, wx);
            box.max_y = std::max(box.max_y, wy);
        }
        boxes.push_back(box);
    }
    return boxes;
}

}  // namespace tessel
