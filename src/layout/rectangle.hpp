// The rotated rectangle: a centre, a size and a rotation about the centre, exact at quarter turns.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "layout/polygon.hpp"
#include "layout/structure.hpp"

namespace tessel {

template <typename K>
struct Record;  // the stored forms (persistence)

// Structure kind 0, store type 12. Keeps its defining numbers instead of vertices, so that
// measures, bounds and line intervals at quarter turns are exact; other rotations go through the
// grid-snapped polygon of `to_polygon`. Lengths in grid units, the rotation in degrees
// counter-clockwise about the centre. The size is never negative. No cached data.
//
// The rotation should be finite: one that is not (possible only through the constructor or a
// stored record) is never turned into coordinates; the operations that would need it report an
// error instead and give an empty result.
class Rectangle : public Structure {
public:
    // The absolute values of the size are stored (the most negative int64 as the largest one).
    Rectangle(const Vector2i& center, const Vector2i& size, double rotation);
    // From an integer box: centre (min + max) / 2 per component, truncated toward zero; size
    // |max − min|, saturating at the int64 maximum.
    explicit Rectangle(const Box2i& box, double rotation = 0.0);
    // A new identity with a deep copy of the properties.
    Rectangle(const Rectangle& other) = default;
    ~Rectangle() override;

    // --- BaseType ------------------------------------------------------------------------------
    // Structure kind (4 bytes), centre (16), size (16), rotation (8), little-endian; always true.
    bool append_cache_key(std::string& key, CacheKeyOrdinals& ordinals) const override;
    // repr: "Rectangle(center=(x, y), size=(w, h), rotation=r)" in user units; str:
    // "Rectangle at (x, y)".
    std::string to_string(bool repr) const override;

    // --- Structure -----------------------------------------------------------------------------
    std::shared_ptr<Structure> copy() const override;
    // The four corners, snapped to `config.grid` and normalised (counter-clockwise); an odd size
    // loses one unit at quarter turns (the half sizes are truncated). Empty, with an error, when the
    // rotation is not finite or a corner lies beyond the int64 range.
    Polygon to_polygon(ErrorHandler& errors) const override;
    // size.x × size.y, exact whatever the rotation.
    Area area(ErrorHandler& errors) const override;
    // 2 × (size.x + size.y), saturating at the int64 maximum.
    int64_t perimeter(ErrorHandler& errors) const override;
    // At a quarter turn exactly ex by ey (the extents after the turn), the odd unit of an odd extent
    // on the low side, not snapped (saturating at the ends of the int64 range); otherwise the box of
    // `to_polygon`.
    Box2i bounds(ErrorHandler& errors) const override;
    // True when either size component is 0.
    bool is_empty(ErrorHandler& errors) const override;
    // Centre by `transform_point`; size × |scaling| (kept exactly for |scaling| = 1); rotation
    // f × rotation + rotation_delta with f = +1 when x_reflection equals (scaling < 0), −1
    // otherwise. Non-finite factors, a centre or size beyond the int64 range, or a resulting
    // rotation that is not finite report an error and change nothing.
    void transform(const Vector2i& translation, double rotation, double scaling, bool x_reflection,
                   ErrorHandler& errors) override;
    // Moves the centre exactly; a centre beyond the int64 range reports an error and stays.
    void translate(const Vector2i& translation, ErrorHandler& errors) override;
    // At a quarter turn one interval across the whole rectangle when |position − centre| is at most
    // half the extent along the axis (truncated), nothing when that interval is empty; otherwise the
    // intervals of `to_polygon`.
    std::vector<Interval> line_intervals(int axis, int64_t position, ErrorHandler& errors) const override;
    // `<rect class=... x y width height [transform="translate rotate translate"] />` in user units;
    // the transform only for a rotation other than 0 (NaN included).
    std::string to_svg(const std::string& css_class, bool element_only, ErrorHandler& errors) const override;

    // --- fields --------------------------------------------------------------------------------
    const Vector2i& center() const { return center_; }
    const Vector2i& size() const { return size_; }
    double rotation() const { return rotation_; }
    void set_center(const Vector2i& center) { center_ = center; }
    // Stores the absolute values.
    void set_size(const Vector2i& size);
    // A rotation that is not finite is refused with an error; false then.
    bool set_rotation(double rotation, ErrorHandler& errors);
    // k when the rotation lies within 1e-16 of k × 90 degrees; empty otherwise (and when the
    // rotation is not finite).
    std::optional<int64_t> quarter_turns() const;

private:
    friend struct Record<Rectangle>;  // the stored forms read and write the fields directly
    // The corners center ± u ± v before snapping; empty (with an error) when they cannot be formed.
    std::optional<Ring> corners(ErrorHandler& errors) const;

    Vector2i center_;
    Vector2i size_;
    double rotation_;
};

}  // namespace tessel
