// The abstract planar structure on a layer, with the operations its kinds share.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "core/base_type.hpp"
#include "core/error_handler.hpp"
#include "core/exact_arithmetic.hpp"
#include "core/vector.hpp"

namespace tessel {

class CopyMemo;
class Polygon;

// Written into files and switched on by equality, the persistence writers and the Python wrapping.
enum class StructureKind : int32_t { Rectangle = 0, Circle = 1, Polygon = 2, Path = 3 };

// Where a shape covers an axis-parallel line: lo < hi, along the coordinate the line leaves free.
struct Interval {
    int64_t lo = 0;
    int64_t hi = 0;
    friend constexpr bool operator==(const Interval&, const Interval&) = default;
};

// Lengths are int64 grid units (1e-5 user units), areas exact square grid units, angles degrees.
// Structures are value objects held in shared pointers: a copy is a new object with a new identity
// and a deep copy of the properties. Const queries may fill caches, so one structure must not be
// queried from two threads at once.
class Structure : public BaseType {
public:
    ~Structure() override;

    StructureKind structure_kind() const { return kind_; }

    // New object of the same kind, same geometry, deep-copied properties.
    virtual std::shared_ptr<Structure> copy() const = 0;
    // The shape as one polygon with holes, carrying a deep copy of the properties.
    virtual Polygon to_polygon(ErrorHandler& errors) const = 0;
    virtual Area area(ErrorHandler& errors) const = 0;
    virtual int64_t perimeter(ErrorHandler& errors) const = 0;
    virtual Box2i bounds(ErrorHandler& errors) const = 0;
    // True when the shape covers no area.
    virtual bool is_empty(ErrorHandler& errors) const = 0;
    // In place: scale about the origin, reflect across the x axis when x_reflection, rotate about
    // the origin (degrees, counter-clockwise), translate. Non-finite factors and coordinates that
    // leave the int64 range are reported into `errors` and leave the structure unchanged.
    virtual void transform(const Vector2i& translation, double rotation, double scaling, bool x_reflection,
                           ErrorHandler& errors) = 0;
    // Exact integer move.
    virtual void translate(const Vector2i& translation, ErrorHandler& errors) = 0;
    // Turn about center: `transform` by −center (skipped for the origin), then `transform` turning by
    // rotation and moving back; exact for quarter turns. A rotation that is not finite is refused
    // before anything moves; a coordinate leaving the int64 range in the second step is reported
    // with the first step applied.
    virtual void rotate(double rotation, const Vector2i& center, ErrorHandler& errors);
    // Magnify about center, composed like `rotate`.
    virtual void scale(double scaling, const Vector2i& center, ErrorHandler& errors);
    // Reflect across the line through axis_origin and axis_endpoint; coincident points change nothing.
    virtual void mirror(const Vector2i& axis_endpoint, const Vector2i& axis_origin, ErrorHandler& errors);
    // Axis 0: the line x = position, intervals of y; axis 1: the line y = position, intervals of x;
    // any other axis: nothing. Never changes the structure.
    virtual std::vector<Interval> line_intervals(int axis, int64_t position, ErrorHandler& errors) const = 0;
    // The SVG element with class css_class, or a whole SVG document around it drawing its bounds.
    virtual std::string to_svg(const std::string& css_class, bool element_only, ErrorHandler& errors) const = 0;

protected:
    Structure(StoreType store_type, StructureKind kind) : BaseType(store_type), kind_(kind) {}
    Structure(const Structure&) = default;
    Structure(Structure&&) noexcept = default;
    Structure& operator=(const Structure&) = default;
    Structure& operator=(Structure&&) noexcept = default;

private:
    StructureKind kind_;
};

// The copy of a structure within one deep copy: the first request copies and records it, later
// requests for the same source return the same copy.
std::shared_ptr<Structure> copy_structure(const Structure* source, CopyMemo& memo);

}  // namespace tessel
