// The elements of a placement's repetition as the query walk sees them: which can meet a window,
// where they lie and what they cover.
#pragma once

#include <cstdint>
#include <vector>

#include "viewport/packets/scene_geometry.hpp"

namespace tessel {

class ViewportScene;
struct ViewportPlacementRecord;

// The grid elements whose box (`element_box`, relative to an element's origin, parent µm) can meet
// `local_window`: a range of columns and rows, nothing, or the word that the steps are parallel
// and the elements must be enumerated one by one.
struct GridElementRange {
    IndexRange columns;
    IndexRange rows;
    bool enumerate = false;
    bool empty() const { return !enumerate && (columns.empty() || rows.empty()); }
};
GridElementRange grid_element_range(const ViewportPlacementRecord& placement, const Box2d& element_box,
                                    const Box2d& local_window);

// Origin in µm of element `index` in enumeration order: a point list's points, a grid's rows
// outer and columns inner. False (the scene marked failed) where the origin cannot be formed.
bool element_origin_microns(const ViewportScene& scene, const ViewportPlacementRecord& placement, uint64_t index,
                            Vector2d& out);

// The world transforms (`parent` composed with `linear` at each origin) of the elements whose box
// meets `local_window`, in enumeration order, up to the first origin that cannot be formed.
void collect_element_transforms(const ViewportScene& scene, const ViewportPlacementRecord& placement,
                                const Box2d& element_box, const Box2d& local_window, const Affine2& parent,
                                const Affine2& linear, std::vector<Affine2>& out);
// As above, keeping the world box of `child_box` under each transform.
void collect_element_boxes(const ViewportScene& scene, const ViewportPlacementRecord& placement,
                           const Box2d& element_box, const Box2d& local_window, const Affine2& parent,
                           const Affine2& linear, const Box2d& child_box, std::vector<Box2d>& out);
// The world box of `child_box` over the four corner elements of a grid range; all zero when an
// origin cannot be formed.
Box2d block_corner_bounds(const ViewportScene& scene, const ViewportPlacementRecord& placement, const Affine2& parent,
                          const Affine2& linear, const Box2d& child_box, const IndexRange& columns,
                          const IndexRange& rows);
// The world box of the whole repetition: a grid's four corners, widened by half a scene unit for
// the rounding of origins (all zero when a corner cannot be formed or the grid is empty), or every
// point of a point list up to the first that cannot be formed.
Box2d repetition_world_bounds(const ViewportScene& scene, const ViewportPlacementRecord& placement,
                              const Affine2& parent, const Affine2& linear, const Box2d& child_box);

}  // namespace tessel
