// The polygon with holes: the planar structure that every other shape turns into, and the one the
// geometry kernels take as it is (it is a `PolygonRings`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "geometry/rings.hpp"
#include "layout/structure.hpp"

namespace tessel {

// A piece of boundary between two corners (`Polygon::boundary_segments`).
struct BoundarySegment {
    Vector2i first;
    Vector2i second;
    friend constexpr bool operator==(const BoundarySegment&, const BoundarySegment&) = default;
};

// Rings are closed implicitly (the first vertex is not repeated at the end) and hold int64 grid
// units. Builders assign `vertices` and `holes`, then call `snap_to_grid`, and `normalize` when they
// need a valid polygon (false: invalid, worded by the caller).
//
// After `snap_to_grid`: every coordinate is a multiple of `config.grid`, no ring repeats a vertex
// consecutively or ends with its first vertex. After `normalize` returned true: the outer ring runs
// counter-clockwise around a non-zero area, the holes run clockwise inside it, and the polygon minus
// its holes is connected.
//
// Area, perimeter, bounds and hole boxes are cached; const queries fill the caches, every change
// of the rings through the members empties them. Code that edits `vertices` or `holes` directly
// must call `snap_to_grid` (or `clear_caches`) afterwards.
class Polygon : public Structure, public PolygonRings {
public:
    // Marks rings that already are in the form `snap_to_grid` leaves (every kernel returns its
    // polygons so), which the constructor taking it keeps as they are.
    struct SnappedTag {};
    static constexpr SnappedTag snapped{};

    Polygon();
    // Takes the rings and snaps them to the grid (not normalised).
    explicit Polygon(Ring vertices, std::vector<Ring> holes = {});
    // Takes the rings of a kernel result and snaps them to the grid (not normalised).
    explicit Polygon(PolygonRings rings);
    // The same with the grid given, for code running without the interpreter lock.
    Polygon(PolygonRings rings, int64_t grid);
    // Takes rings already snapped to the grid (`Polygon::snapped`) without snapping them again:
    // equal to `Polygon(rings, grid)` for such rings, without a pass over every vertex.
    Polygon(PolygonRings rings, SnappedTag);
    Polygon(const Polygon& other);
    Polygon(Polygon&& other) noexcept;
    Polygon& operator=(const Polygon& other);
    Polygon& operator=(Polygon&& other) noexcept;
    ~Polygon() override;

    // --- BaseType ------------------------------------------------------------------------------
    // Appends kind, outer ring and holes as raw little-endian bytes; always true.
    bool append_cache_key(std::string& key, CacheKeyOrdinals& ordinals) const override;
    // repr: "Polygon(vertices=[(x, y), ...], holes=[[...], ...])" in user units;
    // str: "Polygon with N vertices and M holes".
    std::string to_string(bool repr) const override;

    // --- Structure -----------------------------------------------------------------------------
    // Re-snapped to the grid in force, caches unset, not normalised.
    std::shared_ptr<Structure> copy() const override;
    Polygon to_polygon(ErrorHandler& errors) const override;
    // Signed sum of the ring areas (each ring counts with its own orientation).
    Area area(ErrorHandler& errors) const override;
    // Total edge length of all rings, rounded half up.
    int64_t perimeter(ErrorHandler& errors) const override;
    // Box of the outer ring (holes never widen it); all zero for an empty polygon.
    Box2i bounds(ErrorHandler& errors) const override;
    bool is_empty(ErrorHandler& errors) const override;
    void transform(const Vector2i& translation, double rotation, double scaling, bool x_reflection,
                   ErrorHandler& errors) override;
    void translate(const Vector2i& translation, ErrorHandler& errors) override;
    // Works on a normalised copy; an invalid polygon or a line outside the bounds gives nothing.
    std::vector<Interval> line_intervals(int axis, int64_t position, ErrorHandler& errors) const override;
    std::string to_svg(const std::string& css_class, bool element_only, ErrorHandler& errors) const override;

    // The same queries for callers without an error collector (polygons never report into it).
    Area area() const;
    int64_t perimeter() const;
    Box2i bounds() const;
    bool is_empty() const;

    // --- shape ---------------------------------------------------------------------------------
    // Rounds every coordinate to `config.grid` (`round_to_grid`: nearest multiple, halves toward
    // +infinity), removes repeated vertices, clears the caches.
    void snap_to_grid();
    // The same on the given grid; reads no configuration.
    void snap_to_grid(int64_t grid);
    // Orients the outer ring counter-clockwise and subtracts the holes from it with the boolean
    // engine. False for a zero outer area (nothing changed), or when a hole has zero area or the
    // difference is not exactly one polygon (then the outer ring stays, oriented, without holes).
    bool normalize();
    void clear_caches();
    // One box per hole, in hole order (an empty hole gives the zero box).
    std::vector<Box2i> bounds_of_holes() const;

    // Removes exactly collinear vertices from every ring; returns how many.
    std::size_t remove_collinear();
    // Rounds every corner with an arc of `radius` grid units (smaller where an edge is too short).
    // When the rounded rings would make the holes invalid, the polygon stays as it was and the
    // warning "Fillet radius invalidated polygon holes; polygon unchanged." is added.
    void fillet(int64_t radius, ErrorHandler& errors);
    // Inside the outer ring (boundary included) and, unless ignore_holes, not in a hole (a hole's
    // boundary belongs to the hole).
    bool contains_point(const Vector2i& point, bool ignore_holes, ErrorHandler& errors) const;
    bool point_in_holes(const Vector2i& point, ErrorHandler& errors) const;
    // Every edge (previous vertex, vertex) of all rings when skip_collinear is false and
    // minimal_turn_angle ≤ 0; otherwise the stretches between corners (turns of more than
    // minimal_turn_angle degrees), with collinear vertices passed over when skip_collinear.
    std::vector<BoundarySegment> boundary_segments(bool skip_collinear, double minimal_turn_angle) const;

private:
    // Sentinels: a zero value means "unset", so genuinely zero measures are recomputed each time.
    mutable Area area_cache_;
    mutable int64_t perimeter_cache_ = 0;
    mutable Box2i bounds_cache_;
    mutable std::vector<Box2i> hole_bounds_cache_;  // unset while its size differs from holes.size()
};

}  // namespace tessel
