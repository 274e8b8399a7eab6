// The placement of a component inside another: origin, rotation, scaling, mirror and a lattice of
// repeated copies.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base_type.hpp"
#include "core/vector.hpp"
#include "layout/component_query_types.hpp"

namespace tessel {

class Component;
class UpdateKwargs;
struct ErrorHandler;

// The lattice of placed copies: element i = r × columns + c sits at (c × spacing.x, r × spacing.y)
// from the origin, in the parent's axes.
struct Repetition {
    uint32_t columns = 1;
    uint32_t rows = 1;
    Vector2i spacing{{0, 0}};

    uint64_t size() const { return uint64_t(columns) * rows; }
    // The offset of one element; an index that names no element reports "Index larger than the
    // maximum repetition index" and gives (0, 0).
    Vector2i offset(uint64_t index, ErrorHandler& errors) const;
    // All offsets, in index order.
    std::vector<Vector2i> offsets() const;
    // The offsets of the corner elements of the lattice.
    std::vector<Vector2i> corner_offsets() const;
    // repr: `Repetition(columns=C, rows=R, spacing=(x, y))`; short: `CxR repetition`.
    std::string to_string(bool repr) const;

    friend bool operator==(const Repetition&, const Repetition&) = default;
};

// Store type 25. A point p of the component is placed at origin + R(rotation)·(scaling·F(p)), F
// negating y when `x_reflection` is set; element i adds its lattice offset to the origin.
class Reference : public BaseType {
public:
    explicit Reference(std::shared_ptr<Component> component = nullptr);
    ~Reference() override;

    // repr: `Reference(component="N", origin=(x, y), rotation=r, scaling=s, x_reflection=B,
    // repetition=<repr>)`; str: `Reference to "N" at (x, y)` and ` in a CxR repetition` for lattices.
    std::string to_string(bool repr) const override;

    // --- placement -----------------------------------------------------------------------------
    // Composes P ↦ translation + R(rotation)·(scaling·F(P)) with the placement; exact for quarter
    // turns at unit scaling.
    void transform(const Vector2i& translation, double rotation, double scaling, bool x_reflection);
    // Mirrors the placement across the line through the two points; nothing for equal points.
    void mirror(const Vector2i& axis_endpoint, const Vector2i& axis_origin);
    // No component, or a component that is empty without counting ports.
    bool is_empty() const;
    // The component's name; empty without a component.
    std::string component_name() const;
    // The single-element reference of one lattice element (new identity, no properties).
    Reference get_repetition(uint64_t index, ErrorHandler& errors) const;
    std::vector<Reference> get_repetitions() const;
    void append_repetitions(std::vector<Reference>& out) const;

    // --- ports and terminals of references -----------------------------------------------------

    // --- gathers, bounds and hulls -------------------------------------------------------------
    // The component's answer to the same gather with the same depth, placed once per lattice
    // element: item by item, and for each item element by element. Nothing without a component or
    // lattice elements.
    void get_structures_on_layer(StructureList& out, const Layer& layer, int32_t depth, const NameSet& skip,
                                 ErrorHandler& errors) const;
    void get_structures_by_layer(StructuresByLayer& out, int32_t depth, const NameSet& skip,
                                 ErrorHandler& errors) const;
    void get_labels_on_layer(LabelList& out, const Layer& layer, int32_t depth, const NameSet& skip,
                             ErrorHandler& errors) const;
    void get_labels_by_layer(LabelsByLayer& out, int32_t depth, const NameSet& skip, ErrorHandler& errors) const;
    std::vector<Polygon> layer_polygons(bool one_layer, const Layer& layer, int32_t depth, const NameSet& skip,
                                        ErrorHandler& errors) const;

    // Box in the parent's coordinates of all elements (`index` −1) or of one element; the
    // component's ports never count. Exact from the component's box for quarter-turn rotations,
    // from the hull otherwise. Nothing to bound gives the all-zero box.
    Box2i bounds(bool include_labels, const LayerSet* layers, int64_t index, BoundsMemo& bounds_memo,
                 HullMemo& hull_memo, ErrorHandler& errors) const;
    // Hull in the parent's coordinates of all elements (`index` −1) or of one element.
    std::vector<Vector2i> convex_hull(bool include_labels, const LayerSet* layers, int64_t index,
                                      HullMemo& hull_memo, ErrorHandler& errors) const;

    // --- members -------------------------------------------------------------------------------
    std::shared_ptr<Component> component;
    Vector2i origin{{0, 0}};
    double rotation = 0.0;
    double scaling = 1.0;
    bool x_reflection = false;
    Repetition repetition;
    std::shared_ptr<UpdateKwargs> update_kwargs;
};

}  // namespace tessel
