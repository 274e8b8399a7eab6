// The round primitive: circles, ellipses, rings, sectors and turned ellipses, kept analytically
// and turned into a cached polygon on demand.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "layout/polygon.hpp"
#include "layout/structure.hpp"

namespace tessel {

template <typename K>
struct Record;  // the stored forms (persistence)

// Structure kind 1, store type 13. Lengths in grid units, angles in degrees.
//
// - radius: the semi-axes along the first axis (x before rotation) and the second; equal
//   components make a circle.
// - inner_radius: the semi-axes of the hole; a hole exists only when both are at least 1.
// - sector (start, end): polar angles from the first axis of the unrotated shape; start equal to
//   end (exactly) is the full shape; start ≤ end always (every writer sorts them).
// - rotation: counter-clockwise turn of the whole shape about its centre.
// - min_evals: the least number of points one arc (or the whole outline) gets.
//
// Radii are not validated (a record may hold negative radii or a hole as large as the shape).
// Angles should be finite; non-finite angles, possible only through the constructor or a stored
// record, are never turned into coordinates: the operations that would need them report an error.
//
// The polygon of `to_polygon` is cached. Every change of a field goes through the setters or the
// transforms, which drop it; const queries fill it, so one circle must not be queried from two
// threads at once. Full round shapes answer area, perimeter, line intervals and (at quarter turns)
// bounds without it.
class Circle : public Structure {
public:
    // The sector is stored sorted, the smaller angle first.
    Circle(const Vector2i& radius, const Vector2i& inner_radius, const Vector2i& center, double sector_start,
           double sector_end, double rotation, uint32_t min_evals);
    // The same fields and a deep copy of the properties, with a new identity and no cached polygon.
    Circle(const Circle& other);
    Circle& operator=(const Circle&) = delete;
    ~Circle() override;

    // --- BaseType ------------------------------------------------------------------------------
    // 80 bytes, little-endian: structure kind (4), radius, inner radius, centre (16 each), sector
    // start and end, rotation (8 each, their bit patterns), min_evals (4). Always true.
    bool append_cache_key(std::string& key, CacheKeyOrdinals& ordinals) const override;
    // repr: "Circle(radius=(rx, ry), inner_radius=(ix, iy), center=(x, y), sector=(start, end),
    // rotation=r, min_evals=n)", lengths in user units; str: "Circle at (x, y)".
    std::string to_string(bool repr) const override;

    // --- Structure -----------------------------------------------------------------------------
    std::shared_ptr<Structure> copy() const override;
    // Full shape: the outline counter-clockwise from the first axis and, with a hole, the hole
    // clockwise. Sector: one ring along the outer arc from start to end, closed through the centre or
    // back along the inner arc. Turned by the rotation, moved to the centre, snapped to
    // `config.grid`; not normalised. Every curve gets max(min_evals, the chord count of
    // `config.tolerance`) points (at least 3 for an outline, 2 for an arc), capped at
    // `max_ellipse_points` with the warning "Circle outline limited to N points per curve.". Empty,
    // with an error, when an angle is not finite or a point lies beyond the int64 range.
    Polygon to_polygon(ErrorHandler& errors) const override;
    // π (rx·ry − ix·iy) truncated toward zero for the full shape, times the sector's share of a turn
    // for round sectors; the polygon's area for other sectors. Saturates at the largest Area.
    Area area(ErrorHandler& errors) const override;
    // Round shapes: the arcs' length plus, for a sector, its two straight sides (saturating);
    // otherwise the polygon's perimeter.
    int64_t perimeter(ErrorHandler& errors) const override;
    // Full shapes at a quarter turn: centre ± |radius| (components exchanged for odd turns),
    // exactly; otherwise the box of the polygon's outer ring.
    Box2i bounds(ErrorHandler& errors) const override;
    // True when either radius component is 0.
    bool is_empty(ErrorHandler& errors) const override;
    // Centre by `transform_point`; radii × |scaling| (kept exactly for |scaling| = 1); sector and
    // rotation multiplied by s = +1 when x_reflection equals (scaling < 0), −1 otherwise, the
    // sector re-sorted and the rotation increased by `rotation`. Non-finite factors, results beyond
    // the int64 range or a non-finite resulting rotation report an error and change nothing.
    void transform(const Vector2i& translation, double rotation, double scaling, bool x_reflection,
                   ErrorHandler& errors) override;
    // Moves the centre exactly; a centre beyond the int64 range reports an error and stays.
    void translate(const Vector2i& translation, ErrorHandler& errors) override;
    // Full round shapes in closed form (a tangent line gives nothing, a ring two intervals);
    // otherwise the polygon's intervals.
    std::vector<Interval> line_intervals(int axis, int64_t position, ErrorHandler& errors) const override;
    // `<circle .../>` or `<ellipse .../>` for full shapes without a hole (with a rotation transform
    // unless the rotation is 0); the polygon's path element for rings and sectors.
    std::string to_svg(const std::string& css_class, bool element_only, ErrorHandler& errors) const override;

    // --- fields --------------------------------------------------------------------------------
    const Vector2i& radius() const { return radius_; }
    const Vector2i& inner_radius() const { return inner_radius_; }
    const Vector2i& center() const { return center_; }
    double sector_start() const { return sector_start_; }
    double sector_end() const { return sector_end_; }
    double rotation() const { return rotation_; }
    uint32_t min_evals() const { return min_evals_; }

    // Radii made from outside input are never negative; these are the refusals' texts.
    static constexpr const char* negative_radius_message = "Circle radius must not be negative.";
    static constexpr const char* negative_inner_radius_message = "Inner radius must not be negative.";

    // Every setter drops the cached polygon. Angles that are not finite are refused with an error
    // (false, nothing changed).
    void set_radius(const Vector2i& radius);
    void set_inner_radius(const Vector2i& inner_radius);
    void set_center(const Vector2i& center);
    // Stored sorted, the smaller angle first. A sector spans at most one turn: finite angles
    // farther apart are refused with `sector_span_message` (false, nothing changed).
    bool set_sector(double start, double end, ErrorHandler& errors);
    static constexpr const char* sector_span_message = "Circle sector must not span more than 360 degrees.";
    // False only for finite angles more than one turn apart.
    static bool sector_within_one_turn(double start, double end);
    bool set_rotation(double rotation, ErrorHandler& errors);
    void set_min_evals(uint32_t min_evals);

    // Start equal to end (exactly): no sector.
    bool is_full() const { return sector_start_ == sector_end_; }
    // Both radius components equal and both inner-radius components equal.
    bool is_round() const { return radius_[0] == radius_[1] && inner_radius_[0] == inner_radius_[1]; }
    // Both inner-radius components at least 1.
    bool has_hole() const { return inner_radius_[0] >= 1 && inner_radius_[1] >= 1; }

private:
    friend struct Record<Circle>;  // the stored forms read and write the fields directly
    // The cached polygon, built first when needed; null (with an error) when it cannot be built.
    const Polygon* cached_polygon(ErrorHandler& errors) const;
    bool build_polygon(Polygon& result, ErrorHandler& errors) const;
    void drop_cache();

    Vector2i radius_;
    Vector2i inner_radius_;
    Vector2i center_;
    double sector_start_;
    double sector_end_;
    double rotation_;
    uint32_t min_evals_;
    // Not computed while its outer ring is empty (a built outline keeps at least one vertex).
    mutable Polygon polygon_cache_;
};

}  // namespace tessel
