// The placement of a component inside another: origin, rotation, scaling, mirror and a lattice of
// repeated copies.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base_type.hpp"
#include "core/vector.hpp"
#include "layout/component_query_types.hpp"

namespace tessel {

class Component;
class Port;
class Port3D;
struct QueryItem;
struct QueryResults;
class Terminal;
class UpdateKwargs;
struct ErrorHandler;
class CopyMemo;

// Elements that an operation placing every element apart (flattening, gathers, placed ports and
// terminals, instances, netlists, connectivity, pictures) expands at most from one lattice, or
// from the lattices nested along one path down a hierarchy, which multiply: the layout readers
// hold repetitions to the same bound. A lattice of 2^32 x 2^32 elements is a valid reference whose
// bounds and stored forms are cheap, but one object per element would take the machine, so such
// operations are refused instead.
inline constexpr uint64_t expanded_element_limit = uint64_t(1) << 24;

// True when `elements` placed elements may be expanded; otherwise reports "Reference repetitions
// expand to more than N elements, the limit of what can be placed one by one." and gives false.
bool expansion_fits(uint64_t elements, ErrorHandler& errors);
// The elements of a lattice placed `outer` times; saturates past the bound.
uint64_t nested_elements(uint64_t outer, uint64_t lattice);

// The most columns or rows of a lattice: what the constructor, the setters and the readers take.
inline constexpr uint32_t max_lattice_count = 0x7FFFFFFF;

// The lattice of placed copies: element i = r × columns + c sits at (c × spacing.x, r × spacing.y)
// from the origin, in the parent's axes.
struct Repetition {
    uint32_t columns = 1;
    uint32_t rows = 1;
    Vector2i spacing{{0, 0}};

    uint64_t size() const { return uint64_t(columns) * rows; }
    // No element at all (0 columns or 0 rows): every walk over the elements ends at once.
    bool empty() const { return columns == 0 || rows == 0; }
    // The offset of one element; an index that names no element reports "Index larger than the
    // maximum repetition index" and gives (0, 0).
    Vector2i offset(uint64_t index, ErrorHandler& errors) const;
    // All offsets, in index order.
    std::vector<Vector2i> offsets() const;
    // `expansion_fits(size(), errors)`: checked by every operation that expands the elements one by
    // one (those that walk nested lattices check the product along the path).
    bool expandable(ErrorHandler& errors) const;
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

    // --- equality and copies -------------------------------------------------------------------
    // Same origin, reflection and lattice, scalings within 1e-16, rotations equal modulo 360, the
    // same or deeply equal components (as component equality; one missing and the other not is
    // unequal) and the same or equal update keyword sets. Properties and identity take no part.
    friend bool operator==(const Reference& a, const Reference& b);
    // A new reference (new identity) with the same placement, the source's properties copied and
    // its update keyword set copied deeply through `memo`. With `deep` the component is copied
    // through `memo` (as `Component::copy` with the same flags), otherwise shared. The copy made
    // earlier for this reference within `memo` is returned again, whatever the flags. Null, without
    // a report, when the reference has no component or a copy it needs fails; what the failed copy
    // recorded in the memo for this reference is taken back.
    std::shared_ptr<Reference> copy(bool deep, bool copy_technology, CopyMemo& memo) const;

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
    // origin + offset (a lattice offset), saturating at the int64 range: the translation of one
    // element's placement.
    Vector2i placed_origin(const Vector2i& offset) const;
    // A new component named `name` holding the component's content as element `repetition_index`
    // places it: the same technology and models, its references with the placement composed onto
    // theirs, and copies of its structures, labels, ports, 3D ports and terminals moved into place.
    // Null for an index past the lattice or a missing component (both reported) and whenever
    // `errors` already holds an error; errors of the structure transforms stay in `errors` and the
    // component is still made.
    std::shared_ptr<Component> transformed_component(const std::string& name, uint64_t repetition_index,
                                                     ErrorHandler& errors) const;

    // --- ports and terminals of references -----------------------------------------------------
    // The component's port, 3D port or terminal of that name as placed by each lattice element, in
    // element order: new objects, the component's own ones untouched. Empty without a component,
    // for a name the component lacks, or for an empty lattice.
    std::vector<Port> get_port(const std::string& name) const;
    std::vector<Port3D> get_port3d(const std::string& name) const;
    // Structure transform errors go to `errors`; the terminals are still made.
    std::vector<Terminal> get_terminal(const std::string& name, ErrorHandler& errors) const;
    // Every name of the component's map with its placed copies, as the lookups by name build them.
    // Sorted by name (byte-wise), like the component's maps.
    std::map<std::string, std::vector<Port>> get_ports() const;
    std::map<std::string, std::vector<Port3D>> get_ports3d() const;
    std::map<std::string, std::vector<Terminal>> get_terminals(ErrorHandler& errors) const;
    // The named terminal as lattice element `index` places it; empty without a component, for a
    // missing name or an index past the lattice, and whenever `errors` holds an error.
    std::optional<Terminal> instance_terminal(const std::string& name, uint64_t index, ErrorHandler& errors) const;
    // The named port or 3D port as lattice element `index` places it, without placing the other
    // elements; empty without a component, for a missing name or an index past the lattice.
    std::optional<Port> element_port(const std::string& name, uint64_t index) const;
    std::optional<Port3D> element_port3d(const std::string& name, uint64_t index) const;
    // Turns and moves the reference (mirroring it first when the port profiles ask for it) so that
    // the named port of element `repetition_index` sits on `to_port`'s centre facing it. False,
    // with an error and the reference unchanged, for an index past the lattice or a missing planar
    // port; mismatched port kinds or profiles only warn.
    bool connect(const std::string& port_name, const Port& to_port, uint64_t repetition_index, ErrorHandler& errors);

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

    // --- queries -------------------------------------------------------------------------------
    // The component's query results (see `Component::query`) as each lattice element places them,
    // grouped by element in element order; nothing without a component.
    void query(std::span<const QueryItem> items, QueryResults& results, ErrorHandler& errors) const;

    // --- drawing -------------------------------------------------------------------------------
    // The reference in SVG: one use element per lattice element pointing at the group of the
    // component drawn with one level less (registered in `symbols`, layout/svg_symbol_map.hpp),
    // or at `depth` 0 the box of each element with an optional name label. A negative depth draws
    // every level. With `fragment` only the elements; otherwise a whole document with the
    // definitions of every group in `symbols`. Empty without a component or lattice elements.
    // Errors of the bounds and of the definitions go to `errors`.
    std::string to_svg(class SvgSymbolMap& symbols, bool fragment, int64_t depth, ErrorHandler& errors) const;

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
