// The extruded solid: a planar structure swept along a coordinate axis between two limits, its
// outline offset separately at each limit, so that unequal offsets give slanted walls.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "layout/structure3d.hpp"

namespace tessel {

template <typename K>
struct Record;  // the stored forms (persistence)

class Structure;
struct RingTreeNode;

// Store type 17, kind Extruded. The face lies in the plane normal to the axis: its x goes to the
// 3D axis (axis + 1) mod 3 and its y to (axis + 2) mod 3 (axis z: (x, y); axis x: (y, z); axis y:
// (z, x)). The axis is always 0 (x), 1 (y) or 2 (z): the constructor, the setter and the readers
// hold to that.
class Extruded : public Structure3D {
public:
    // The face is shared, never modified here (a null face is allowed and has no extent). Throws
    // std::invalid_argument for an axis outside 0..2.
    Extruded(std::shared_ptr<Medium> solid_medium, std::shared_ptr<Structure> face, const Vector2i& limits,
             const Vector2i& dilations, int32_t axis);
    ~Extruded() override;

    // repr: "Extruded(face=<repr>, limits=(a, b), dilations=(c, d), axis=z, medium=<repr>)";
    // str: "Extruded <face str>, with z between a and b"; lengths in user units.
    std::string to_string(bool repr) const override;
    // `deep` copies the face through the memo; the medium is always shared.
    std::shared_ptr<Structure3D> copy(bool deep, CopyMemo& memo) const override;
    // On the axis, from the smaller to the larger limit; in the plane, the face's bounds grown by
    // the larger dilation (mitred), or the box that grows from nothing when that leaves nothing.
    Box3i bounds(ErrorHandler& errors) const override;

    int32_t axis() const { return axis_; }
    // False (reported, nothing changed) for an axis outside 0..2.
    bool set_axis(int32_t axis, ErrorHandler& errors);
    // "x", "y" or "z".
    char axis_name() const { return char('x' + axis_); }

    std::shared_ptr<Structure> face;
    Vector2i limits{};     // along the axis; lower first as the scripting layer stores them
    Vector2i dilations{};  // outline offsets at the lower and at the upper limit; positive grows

private:
    friend struct Record<Extruded>;  // the stored forms read and write the fields directly
    int32_t axis_;
};

// Appends one extruded solid per filled region of the tree (post-order: the islands inside a
// region's holes come before the region), each with a new polygon face made of the region's ring
// and its holes snapped to `config.grid`, the given limits, dilations, axis (0..2) and medium.
void ring_tree_extrusions(const RingTreeNode& root, int64_t l0, int64_t l1, int64_t d0, int64_t d1, int32_t axis,
                          const std::shared_ptr<Medium>& medium, std::vector<std::shared_ptr<Structure3D>>& result);

}  // namespace tessel
