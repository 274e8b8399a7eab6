// The cell of the layout hierarchy: structures and labels on layers, references to other components,
// ports, terminals, circuit models, virtual connections and nets, and the component's technology.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base_type.hpp"
#include "core/layer.hpp"
#include "layout/component_query_types.hpp"

namespace tessel {

class CopyMemo;
struct ErrorHandler;
class Label;
class Model;
class ParametricData;
class Port;
class Port3D;
class PortSpec;
struct QueryItem;
struct QueryResults;
class Reference;
class Structure;
class Technology;
class Terminal;
struct ErrorHandler;

// One port of one repetition element of a reference. Equal when they hold the same reference object
// (two nulls match), the same element and equal port names.
struct ReferencePort {
    std::shared_ptr<Reference> reference;
    std::string port_name;
    uint64_t repetition_index = 0;
    friend bool operator==(const ReferencePort&, const ReferencePort&) = default;
};

// A forced connection between two reference ports. Equal when the ends match as an unordered pair:
// end 0 with end 0 and end 1 with end 1, or crossed.
struct VirtualConnection {
    ReferencePort end0;
    ReferencePort end1;
    friend bool operator==(const VirtualConnection& a, const VirtualConnection& b) {
        return (a.end0 == b.end0 && a.end1 == b.end1) || (a.end0 == b.end1 && a.end1 == b.end0);
    }
};

// A terminal in a declared net: of the component's own boundary (no reference) or of one element of
// a reference; `port_name` names the port that owns the terminal, empty for a plain terminal.
struct VirtualNetMember {
    std::shared_ptr<Reference> reference;
    std::string terminal_name;
    uint64_t repetition_index = 0;
    std::string port_name;
    friend bool operator==(const VirtualNetMember&, const VirtualNetMember&) = default;
};

// The key of a terminal in a net: instance index (all ones for the component's boundary), terminal
// name, port name, and whether the terminal belongs to a port.
struct NetTerminalKey {
    uint64_t instance = 0;
    std::string terminal_name;
    std::string port_name;
    bool port_owned = false;
    // The port name counts only for terminals of ports.
    friend bool operator==(const NetTerminalKey& a, const NetTerminalKey& b) {
        return a.instance == b.instance && a.port_owned == b.port_owned && a.terminal_name == b.terminal_name &&
               (!a.port_owned || a.port_name == b.port_name);
    }
};

// The component boundary in place of an instance or reference index.
inline constexpr uint64_t component_boundary_index = ~uint64_t(0);

// One repetition element of a reference: the reference object and the element's index.
using Instance = std::pair<std::shared_ptr<Reference>, uint64_t>;

// Hash of (reference object, element index) keys.
struct InstanceKeyHash {
    std::size_t operator()(const std::pair<const Reference*, uint64_t>& key) const noexcept;
};

// From (reference object, element index) to the instance index; references by identity.
using InstanceMap = std::unordered_map<std::pair<const Reference*, uint64_t>, uint64_t, InstanceKeyHash>;

// A port addressed by instance index and port name.
using InstanceEnd = std::pair<uint64_t, std::string>;

// One end of a virtual connection resolved to an instance, with the modes of the port it names.
// Ordered by instance, port name (bytes) and mode count.
struct InstancePort {
    uint64_t instance = 0;
    std::string port_name;
    uint32_t num_modes = 0;
    friend auto operator<=>(const InstancePort&, const InstancePort&) = default;
    friend bool operator==(const InstancePort&, const InstancePort&) = default;
};

// A terminal named by the index of a reference in the component's list (or
// `component_boundary_index` for the component itself), terminal name and owning port name (empty
// for a plain terminal).
struct TerminalReference {
    uint64_t reference_index = component_boundary_index;
    std::string terminal_name;
    std::string port_name;
};

// Store type 26.
class Component : public BaseType {
public:
    Component(std::string name, std::shared_ptr<Technology> technology);
    ~Component() override;

    // `trq_id` when set, otherwise the identity text.
    std::string id() const override;
    // repr: `Component(name="N", technology=<repr>)`; str: `Component "N"` or "Unnamed Component".
    std::string to_string(bool repr) const override;

    // --- counts --------------------------------------------------------------------------------
    // Entries of all layer lists of this component only.
    uint64_t structure_count() const;
    uint64_t label_count() const;
    // Ports of one classification: 3D ports count as optical; a planar port is electrical exactly
    // when its specification has an electrical part.
    uint64_t count_ports(bool electrical) const;
    // With `include_ports`, any port, 3D port or terminal makes the component non-empty; otherwise
    // only non-empty structure or label lists and references that are not empty do.
    bool is_empty(bool include_ports) const;

    // --- editing -------------------------------------------------------------------------------
    // None of these reports: storing under a name in use replaces, renaming to a name in use
    // exchanges the two names, and a name that is not there makes a rename or removal do nothing.
    // Default names count upward from a per-kind start, skipping names in use.

    // Objects taken by identity (the same object, not an equal one).
    template <typename T>
    using IdentitySet = std::set<std::shared_ptr<T>>;

    // Stores the port under `port_name` and drops a port of the other kind of that name, so that a name
    // belongs to one port only.
    void set_port(std::shared_ptr<Port> port, const std::string& port_name);
    void set_port3d(std::shared_ptr<Port3D> port, const std::string& port_name);
    // Stores under the first free "P<n>" (optical) or "E<n>" (electrical specification), n counting
    // from `count_ports` of the port's kind; 3D ports are optical. Returns the name.
    std::string add_port(std::shared_ptr<Port> port);
    std::string add_port3d(std::shared_ptr<Port3D> port);
    // Moves a planar or 3D port to the new name, exchanging names with a port (of either kind) that
    // holds it already; each port keeps its kind. Nothing else follows the rename.
    void rename_port(const std::string& old_name, const std::string& new_name);

    // Stores under the first free "T<n>", n counting from the number of terminals; with
    // `add_structure` also appends the terminal's own structure object to `layer`. Returns the name.
    std::string add_terminal(std::shared_ptr<Terminal> terminal, bool add_structure, const Layer& layer);
    // Stores under `terminal_name`. With `replace_structure` the structure of a terminal replaced here leaves
    // every layer and the new terminal's structure is appended to `layer`; without it no structure
    // list is touched.
    void set_terminal(std::shared_ptr<Terminal> terminal, const std::string& terminal_name, bool replace_structure,
                      const Layer& layer);
    // Erases the terminal; with `remove_structure` its structure object first leaves every layer.
    // Virtual nets are left as they are.
    void remove_terminal(const std::string& terminal_name, bool remove_structure);
    // Exchanges names with an existing terminal, or moves the terminal; a move also renames the
    // boundary members of the virtual nets, drops those it would duplicate and then every net left
    // with fewer than two members.
    void rename_terminal(const std::string& old_name, const std::string& new_name);

    // Stores under `model_name`; the flags make it the active optical or electrical model.
    void set_model(std::shared_ptr<Model> model, const std::string& model_name, bool set_optical, bool set_electrical);
    // Stores under the model's own name (`Model::name`), else that name followed by 1, 2, ...;
    // returns the name.
    std::string add_model(std::shared_ptr<Model> model, bool set_optical, bool set_electrical);
    // Exchanges or moves as for ports; active names equal to `old_name` follow, whether or not a
    // model of that name existed.
    void rename_model(const std::string& old_name, const std::string& new_name);
    // Erases the model and clears active names equal to `model_name`, whether or not it existed.
    void remove_model(const std::string& model_name);

    // Remove the given objects from every layer list (or from one layer's), keeping the order of the
    // rest; a layer whose list is then empty leaves the map.
    void remove_structures(const IdentitySet<Structure>& removed);
    void remove_structures_on_layer(const IdentitySet<Structure>& removed, const Layer& layer);
    void remove_labels(const IdentitySet<Label>& removed);
    void remove_labels_on_layer(const IdentitySet<Label>& removed, const Layer& layer);
    // Removes the references, then the virtual links that point at them.
    void remove_references(const IdentitySet<Reference>& removed);
    // Drops the virtual connections with an end on one of the references and the net members of
    // those references, then every net left with fewer than two members.
    void remove_virtual_links(const IdentitySet<Reference>& removed);

    // --- dependencies and equality -------------------------------------------------------------
    // Components reached through references: each held once, in the order in which it was first
    // reached, and looked up by identity.
    class DependencySet {
    public:
        // Adds the component unless it is already held; true when added.
        bool insert(const std::shared_ptr<Component>& component);
        bool contains(const Component* component) const { return positions_.count(component) != 0; }
        // The held pointer to the component, null when it is not held.
        std::shared_ptr<Component> find(const Component* component) const;
        std::size_t size() const { return components_.size(); }
        bool empty() const { return components_.empty(); }
        std::vector<std::shared_ptr<Component>>::const_iterator begin() const { return components_.begin(); }
        std::vector<std::shared_ptr<Component>>::const_iterator end() const { return components_.end(); }

    private:
        std::vector<std::shared_ptr<Component>> components_;
        std::map<const Component*, std::size_t> positions_;
    };

    // Every component reachable through references at any depth, in depth-first pre-order: a
    // component's references in order, each newly reached component's own references before the
    // next reference of its parent. References without a component are skipped. This component is
    // included only when it is reachable from itself. Finishes on cyclic hierarchies.
    DependencySet dependencies() const;
    // Adds what `dependencies` reaches from here to `found`, without entering components already
    // held there. Walks with an explicit stack, so hierarchy depth does not use the call stack.
    void collect_dependencies(DependencySet& found) const;
    // The first component, in depth-first order over references starting with this one, that is
    // reachable from itself; null when no component of the hierarchy below lies on a cycle.
    std::shared_ptr<Component> detect_dependency_cycle() const;
    // Gives `new_technology` to this component and to each dependency whose technology is the object
    // `old_technology` (compared by identity, never by value), or to all of them when
    // `old_technology` is null.
    void replace_technology(const std::shared_ptr<Technology>& new_technology,
                            const std::shared_ptr<Technology>& old_technology = nullptr);
    // The rule that keeps the reference graph free of cycles: a reference to `component` may be
    // added here only when it is another component that does not reach this one. The containers do
    // not check it; callers that add references do.
    bool may_reference(const Component& component) const;

    // Deep equality: name, sizes, active model names, technologies (when both have one), structures
    // and labels layer by layer in order, ports, 3D ports, terminals, references pairwise in order
    // (comparing the referenced components the same way), virtual connections and virtual nets as
    // multisets keyed by the positions of their references in each component's own reference list,
    // models by name, and parametric data. A model or parametric-data comparison that reports an
    // error makes the components unequal. `trq_id`, identity and properties take no part. Pairs of
    // components already under comparison count as equal, so cyclic hierarchies compare in finite
    // time; the hierarchy is walked with an explicit work list.
    friend bool operator==(const Component& a, const Component& b);

    // --- copies --------------------------------------------------------------------------------
    // A new component (new identity, empty `trq_id`) with its own copies of everything this one owns
    // directly: references, structures, labels, ports, 3D ports, terminals, models (always deep),
    // virtual connections and nets re-pointed at the copied references, parametric data and
    // properties. `deep` copies the referenced components too (otherwise the copy's references
    // place the same ones); `copy_technology` gives the copy a copy of the technology (otherwise the
    // same object). Everything goes through `memo`: a component or other object reached again within
    // one copy yields the copy already made, so sharing is kept and cycles finish; the copy is
    // recorded before its contents are copied. Null when a technology, reference, model or
    // parametric-data copy fails (a reference without a component cannot be copied); the components
    // this copy recorded in the memo are taken back then. Nested components are copied with an
    // explicit stack, so hierarchy depth does not use the call stack.
    std::shared_ptr<Component> copy(bool deep, bool copy_technology, CopyMemo& memo) const;

    // --- gathers by layer, bounds and hulls ----------------------------------------------------
    // Hierarchy walks take a depth: this component's own content is always used, its references
    // are followed while the depth is not 0, each with one level less, so a negative depth means
    // every level. Components named in `skip` give none of their own content; their references are
    // still followed. Gathers append new objects in this component's coordinates to `out`; content
    // placed through references follows this component's own, reference by reference. A reference
    // cycle met with a negative depth, or references nested deeper than `reference_nesting_limit`,
    // are reported and not followed. Transform errors go to `errors` and the walk goes on.
    void get_structures_on_layer(StructureList& out, const Layer& layer, int32_t depth, const NameSet& skip,
                                 ErrorHandler& errors) const;
    // Every layer of every visited structure map gets an entry, even for an empty list.
    void get_structures_by_layer(StructuresByLayer& out, int32_t depth, const NameSet& skip,
                                 ErrorHandler& errors) const;
    void get_labels_on_layer(LabelList& out, const Layer& layer, int32_t depth, const NameSet& skip,
                             ErrorHandler& errors) const;
    void get_labels_by_layer(LabelsByLayer& out, int32_t depth, const NameSet& skip, ErrorHandler& errors) const;
    // The structures of one layer (`one_layer`) or of all layers in layer order, as polygons.
    std::vector<Polygon> layer_polygons(bool one_layer, const Layer& layer, int32_t depth, const NameSet& skip,
                                        ErrorHandler& errors) const;
    // Where the structures of all layers (to `depth`) cross the segment of `length` centred on
    // `center` and lying on the line x = center.x (axis 0) or y = center.y (axis 1): one entry per
    // covered interval, layers in order, structures in list order; widths and offsets measured
    // across the axis. Any other axis gives nothing.
    std::vector<SliceProfileEntry> slice_profile(int axis, const Vector2i& center, int64_t length, int32_t depth,
                                                 ErrorHandler& errors) const;

    // The layer keys of both maps (as asked) of this component and of every component it depends
    // on; a key counts even when its list is empty.
    LayerSet layers(bool include_structures, bool include_labels) const;
    // Keeps only the layers in `layers` (`keep`) or removes them; with `include_dependencies` every
    // component reachable through references is filtered too, each once.
    void filter_layers(const LayerSet& layers, bool keep, bool include_dependencies);
    void filter_label_layers(const LayerSet& layers, bool keep, bool include_dependencies);
    // Moves each layer's list to its target in `map` (unlisted layers stay); lists meeting on one
    // target are joined in source-layer order. Chains are not followed.
    void remap_layers(const LayerMap& map, bool include_dependencies);
    void remap_label_layers(const LayerMap& map, bool include_dependencies);

    // Box of structures, label origins (`include_labels`), referenced content and, with
    // `include_ports`, the ports, 3D port centres and terminals of this component only. `layers`,
    // when given, limits structures and labels at every level. The memos belong to this request.
    // Nothing to bound gives the all-zero box.
    Box2i bounds(bool include_ports, bool include_labels, const LayerSet* layers, BoundsMemo& bounds_memo,
                 HullMemo& hull_memo, ErrorHandler& errors) const;
    // Convex hull of structure outlines (holes ignored), label origins and referenced content.
    std::vector<Vector2i> convex_hull(bool include_labels, const LayerSet* layers, HullMemo& hull_memo,
                                      ErrorHandler& errors) const;

    // --- port detection (port_detection.cpp) -------------------------------------------------
    // Proposes planar ports where the geometry here and below ends in the cross-section of one of
    // `specs` (searched in order): sides of polygons on the specifications' layers that lie in
    // `search_box` (bounds included) give candidates, kept when every profile agrees with the layout
    // around them. Sides touching vertices that turn by less than `minimal_turn_angle` degrees are
    // not used. New ports are appended to `result`; then the whole vector, earlier entries included,
    // is ordered by centre (x, then y), pairs of ports connected to each other are dropped when
    // `skip_internal_connections`, and ports coinciding with a port of this component are dropped.
    // A port equal to one already in `result` is not added again, so searching overlapping boxes
    // into one vector lists each port once. Gathering errors go to `errors`; the component is only
    // read.
    void detect_ports(const std::vector<std::shared_ptr<PortSpec>>& specs, const Box2i& search_box,
                      bool skip_internal_connections, std::vector<Port>& result, ErrorHandler& errors,
                      double minimal_turn_angle) const;

    // --- export preparation --------------------------------------------------------------------
    // Before a hierarchy is written as a layout file, its cells are collected (each once), copied
    // for the pre-export function when one is given, and named so that every written cell has a
    // non-empty name of its own. The given components are never changed: names change on copies.
    // The operations are the free functions declared after this class.

    // The cells to write, each once, in collection order: a component before the components it
    // references, those in reference order, a component reached again skipped.
    using ExportList = std::vector<std::shared_ptr<Component>>;
    // From each collected source component to the component written in its place (itself or its
    // copy); a writer resolves the component of every reference through it.
    using ExportMap = std::unordered_map<Component*, std::shared_ptr<Component>>;
    // The names handed out in one naming pass, with the component that carries each.
    using ExportNameMap = std::unordered_map<std::string, const Component*>;
    // Called with the shallow copy of each exported component, which it may change freely (its
    // name, contents and references); false stops the export. May be empty.
    using PreExportFunction = std::function<bool(const std::shared_ptr<Component>&)>;

    // --- instances, virtual connections and nets -----------------------------------------------
    // Instances are the lattice elements of the references that have a component: references in
    // list order, each one's elements in index order (columns fastest), numbered from 0. Null
    // references and references without a component have none.

    // Clears both, then fills `list` with every instance in order and `map` with the index of each
    // (reference, element); a reference listed twice keeps the indices of its first occurrence in
    // the map while the list holds both. Materialises every lattice element.
    void build_instance_maps(InstanceMap& map, std::vector<Instance>& list) const;
    // True when every reference with a component has a lattice that may be expanded
    // (`Repetition::expandable`); the first one that may not is reported. Checked before
    // `build_instance_maps` and `expand_instances`.
    bool instances_expandable(ErrorHandler& errors) const;

    // Erases every virtual connection with an end equal to `port`, keeping the order of the rest;
    // true when one was erased.
    bool remove_virtual_connection(const ReferencePort& port);
    // Appends the connection between the named ports of two instances; the port names are not
    // checked. False, with a warning, when an index is not below the number of instances.
    bool add_virtual_connection_by_instance(const InstanceEnd& end0, const InstanceEnd& end1, ErrorHandler& errors);
    // `remove_virtual_connection` of the named port of one instance; false for an index past the
    // instances.
    bool remove_virtual_connection_by_instance(uint64_t instance, const std::string& port_name);
    // The virtual connections whose two ends are instances, in stored order, as instance ends;
    // port names are not looked up.
    std::vector<std::pair<InstanceEnd, InstanceEnd>> virtual_connections_by_instance() const;
    // Copies of the virtual connections that do not resolve (see `resolve_virtual_connection`), in
    // stored order, without warnings.
    std::vector<VirtualConnection> invalid_virtual_connections() const;
    // Resolves both ends through `map` (end 1 only when end 0 resolves); true when both name an
    // existing planar or 3D port of their instance and the two ports carry the same number of
    // modes. With `warn`, the reason for a false result is added to `errors` as a warning.
    static bool resolve_virtual_connection(const VirtualConnection& connection, const InstanceMap& map,
                                           InstancePort& first, InstancePort& second, bool warn,
                                           ErrorHandler& errors);

    // Appends a net after checking its members in order: at least two; non-empty terminal names;
    // a reference must be one of this component's references and the element within its lattice;
    // a port name must name a planar port of the member's component (this one for the boundary,
    // nothing to check for a reference without a component) defining that terminal; a boundary member has element 0 and no group separator (0x1D) in its
    // terminal name; no member twice. False, with an error and nothing stored, on the first
    // failure.
    bool add_virtual_net(std::vector<VirtualNetMember> members, ErrorHandler& errors);
    // Erases every net holding a member equal to `member`; true when one was erased.
    bool remove_virtual_net(const VirtualNetMember& member);
    // Erases the members equal to `member` from every net, and every net left (or found) with fewer
    // than two members; true when a member was erased.
    bool remove_virtual_net_member(const VirtualNetMember& member);
    // `remove_virtual_net` of the named terminal of one instance; false for an index past the
    // instances.
    bool remove_virtual_net_by_instance(uint64_t instance, const std::string& terminal_name,
                                        const std::string& port_name);

    // --- queries -------------------------------------------------------------------------------
    // Appends to `results` the ports, 3D ports and terminals that the steps select here and through
    // the references below: every step but the last picks referenced components by name, one level
    // per step, numbering the instances of each component name in reference and lattice order; the
    // last picks ports, then 3D ports, then terminals by name (one instance count per name across
    // the three kinds); an any-depth step tries the steps after it here and at every depth below.
    // Errors of terminal structure transforms go to `errors`. An any-depth step that would walk a
    // reference cycle is refused with an error (its results would never end) and the query stops.
    // Walks with an explicit stack, so neither hierarchy depth nor query length uses the call stack.
    void query(std::span<const QueryItem> items, QueryResults& results, ErrorHandler& errors) const;

    // --- flattening and clipping ----------------------------------------------------------------
    // Replaces the references by what they place: reference by reference, the structures and then
    // the labels of every level below, one transformed copy per lattice element, are appended after
    // this component's own on each layer. Then the references, virtual connections and virtual nets
    // (boundary-only nets too) are dropped. Ports, 3D ports, terminals and models of the placed
    // components are not brought in; this component's own stay. References without a component or
    // lattice elements add nothing. Transform errors go to `errors` and the flattening goes on; a
    // hierarchy whose lattices would place too many elements (`expansions_fit`) is refused before
    // anything changes.
    void flatten(ErrorHandler& errors);
    // Whether no path of references below places more elements than an expansion may
    // (`expansion_fits`: the lattices along a path multiply); otherwise reported. Found without
    // expanding anything and without recursion, the most elements below each component kept once
    // known. References back onto the path and paths past `reference_nesting_limit` are not
    // followed: the walks that expand refuse those themselves.
    bool expansions_fit(ErrorHandler& errors) const;
    // The instances as values, in instance order: element i is the single-element reference (same
    // component and transform, origin moved by the element's offset, 1 × 1 lattice, the element's
    // update arguments) of instance i of `build_instance_maps`. Fills `map`, given empty, with the
    // same (reference, element) -> index entries as that function. Reports nothing; the component
    // is not changed. Materialises every lattice element.
    std::vector<Reference> expand_instances(InstanceMap& map) const;
    // Clips this component's own content, in place, to the closed box spanned by `corners` (grid
    // units; the coordinates are ordered first, so either diagonal may be given). An object whose
    // box lies inside stays as it is, one whose box does not meet the clip box goes, and one that
    // crosses its border is cut: a lattice reference is split into single-element references judged
    // in the same pass, a single-element reference is replaced by its structures of every level
    // (not its labels), an unrotated rectangle by a rectangle whose box is exactly the part of its
    // box inside, any other structure by the polygons of its intersection with the box (snapped to
    // the grid). Labels stay when their origin is inside, planar ports when both ends of their face
    // are, terminals when their structure's box is; missing (null) entries go. Virtual links
    // through removed references go. Referenced components, 3D ports and models are never changed.
    // Errors of bounds, conversions and transforms go to `errors`; the passes run to the end.
    void set_bounds(const Box2i& corners, ErrorHandler& errors);

    // --- masks and extrusion -------------------------------------------------------------------
    // Masks, extrusion specifications and solids are named here as `class MaskSpec` and so on,
    // which declares them in this namespace without widening the includes.

    // `MaskSpec::hash`, so that maps keyed by masks agree with mask equality.
    struct MaskSpecHash {
        std::size_t operator()(const class MaskSpec& mask) const;
    };
    // The polygons of the masks evaluated in one top-level evaluation, keyed by mask equality, so
    // equal sub-masks (in any operand order) are computed once. An entry, once stored, is kept.
    // Entries record neither the component nor the feature limit, and nothing here notices edits:
    // the caller makes a memo empty for one evaluation and drops it afterwards.
    using MaskMemo = std::unordered_map<MaskSpec, std::vector<Polygon>, MaskSpecHash>;

    // The polygons of `mask` on this component, in its coordinates (grid units). A layer leaf is
    // every structure on that layer here and at every depth below, placed and merged; an operation
    // node without operands is the rectangle of the bounds (ports included, labels not; no polygon
    // when there is nothing to bound); any other node combines its operands by its operation. Each
    // node is then dilated (eroded when negative), healed of features narrower than `heal` grid
    // units unless it is 0 (the full bounds are neither dilated nor healed), and moved by its
    // translation. Results are looked up in and stored into `memo`. Errors of conversions, bounds
    // and moves go to `errors` and the evaluation goes on with what was made. Changes nothing.
    std::vector<Polygon> build_mask(const MaskSpec& mask, int64_t heal, MaskMemo& memo, ErrorHandler& errors) const;

    // The solids that the extrusion specifications of the technology make of this component, in
    // specification order; each specification that made a solid is appended to `used_extrusions`.
    // Lengths in grid units. Ports marked `extended` are first prolonged outward by
    // `port_extension` (0 for none) on the layers of their path profiles, merged with the
    // structures they meet at the port face, and the bounds that the full-bounds mask stands for
    // grow by the same length on every side. Without healing (`heal` 0), for walls that stay
    // vertical and for masks without a dilated boolean node, a specification builds its solids
    // straight from the mask tree: an extruded solid per layer structure and a constructive solid
    // per boolean node (an intersection, difference or symmetric difference over 100 or more
    // solids is evaluated as polygons instead). Otherwise the mask is evaluated into polygons
    // (`build_mask` with the feature limit `heal`) and extruded by the specification with
    // `extrusion_tolerance`. One mask memo serves the whole call. `electrical` selects each specification's
    // electrical medium (falling back to the optical one). A specification without a medium for
    // the classification gives nothing either way. No technology or nothing to bound gives no
    // solid; a dependency whose technology differs from this one's is warned about once. The
    // structure lists and layers of the component are changed while the call runs and are exactly
    // as before when it returns or throws.
    std::vector<std::shared_ptr<class Structure3D>> extrude(
        int64_t port_extension, int64_t heal, int64_t extrusion_tolerance, bool electrical,
        std::vector<std::shared_ptr<class ExtrusionSpec>>& used_extrusions, ErrorHandler& errors);

    // --- drawing -------------------------------------------------------------------------------
    // The component as one SVG group: id from `symbols` (layout/svg_symbol_map.hpp), then the
    // references (use elements, or boxes where `depth` runs out), structures by layer, ports, 3D
    // ports, terminals and, when `draw_labels` allows it, labels. `top_level` picks the display
    // options of own ports rather than of ports seen through references, and counts the ports in
    // the document bounds. `depth` is how many levels of references below are drawn as placed
    // groups, negative for all. With `nested` the result is the group alone; otherwise a whole
    // document whose definitions hold the groups of everything the drawing placed (not in
    // `partial` mode, where groups are named by TRQ ids and defined elsewhere). `light_page`
    // darkens the layer styles. Partial mode needs a TRQ id: without one it reports an error and
    // gives empty text. Errors of the drawings it calls go to `errors` and the drawing goes on.
    std::string to_svg(class SvgSymbolMap& symbols, bool partial, bool nested, bool top_level, bool draw_labels,
                       int64_t depth, bool light_page, ErrorHandler& errors) const;

    // --- active models -------------------------------------------------------------------------
    // Requests are classified by frequency: one that involves a frequency strictly below this limit
    // (Hz) is electrical, every other one optical.
    static constexpr double electrical_frequency_limit = 6e12;
    // True when some frequency (Hz) lies strictly below the limit; a NaN never does, and an empty
    // list is optical.
    static bool is_electrical_request(std::span<const double> frequencies);
    // A time-domain request: the carrier frequency (Hz) decides when it is positive, otherwise the
    // rate 1 / time_step (s); a zero time step is an infinite rate, so optical.
    static bool is_electrical_request(double time_step, double carrier_frequency);
    // The model stored under the active electrical or optical name, compared as exact text; null
    // when no model is stored under that name (or no name was chosen).
    std::shared_ptr<Model> active_model(bool electrical) const;
    // `active_model`, or null after reporting "No active electrical model found in component
    // '<name>'." (electrical) or "No active model found in component '<name>'." (optical) unless
    // an error is held already. The circuit operations of a component start here.
    std::shared_ptr<Model> require_active_model(bool electrical, ErrorHandler& errors) const;

    // --- members -------------------------------------------------------------------------------
    std::string trq_id;  // identifier text set from outside; empty unless set
    std::string name;
    std::vector<std::shared_ptr<Reference>> references;
    std::map<Layer, std::vector<std::shared_ptr<Structure>>> structures;
    std::map<Layer, std::vector<std::shared_ptr<Label>>> labels;
    std::map<std::string, std::shared_ptr<Port>> ports;
    std::map<std::string, std::shared_ptr<Port3D>> ports3d;
    std::map<std::string, std::shared_ptr<Terminal>> terminals;
    std::map<std::string, std::shared_ptr<Model>> models;
    std::vector<VirtualConnection> virtual_connections;
    std::vector<std::vector<VirtualNetMember>> virtual_nets;
    std::string active_optical_model_name;
    std::string active_electrical_model_name;
    std::shared_ptr<Technology> technology;
    std::shared_ptr<ParametricData> parametric_data;
};

// --- export preparation: the operations ------------------------------------------------------
// Appends `component` and everything it reaches through references to `list` and `map`, skipping
// components the map holds already and references without a component. A component entered here
// stands for itself: the one given is held without ownership (the caller keeps it alive), the
// others are shared with the references that reach them. Walks without recursion.
void collect_export_components(Component* component, Component::ExportList& list, Component::ExportMap& map);
// Like collection, on shallow copies made through `memo` (`Component::copy` without `deep`), each
// handed to `pre_export` (when not empty) before its references, as that function leaves them, are
// followed. False when a copy cannot be made (a component holding a reference without a component
// cannot be copied) or the function returns false; nothing is reported.
bool copy_export_components(Component* component, Component::ExportList& list, Component::ExportMap& map,
                            CopyMemo& memo, const Component::PreExportFunction& pre_export);
// Fills the empty `list` and `map` with the cells of one export of `components` (in the given
// order; null entries are skipped). Without a pre-export function, and when every collected name is
// non-empty and distinct, the components themselves are exported. Otherwise every collected
// component is copied and handed to the function, and copies whose names are empty or taken are
// renamed, with one warning listing the new names. False when a copy or the function fails; a copy
// that fails on a reference without a component is reported, anything else leaves `errors` alone.
bool prepare_export_components(const std::vector<Component*>& components, Component::ExportList& list,
                               Component::ExportMap& map, const Component::PreExportFunction& pre_export,
                               ErrorHandler& errors);
// The name under which `component` is known in the pass that `names` records: its own name ("C_0"
// when empty) when free or already handed to this very component, else the first free
// "<name>_<i>" ("C_<i>" when unnamed), i counting from 1. Records the name; the component is not
// changed.
std::string unique_component_name(const Component& component, Component::ExportNameMap& names);
// Renames the components and every component they reach, in place, so that all names are non-empty
// and distinct: each given component in order, each followed by its dependencies in depth-first
// pre-order. Returns the renamed components in the order of renaming; null entries are skipped.
std::vector<std::shared_ptr<Component>> assign_unique_names(const std::vector<std::shared_ptr<Component>>& components);
// The file name of a component written without one: the printable ASCII bytes of `name` other than
// the slash, the colon and the backslash, in order (so multi-byte characters drop whole),
// "component" when none remain, then the extension.
std::string default_layout_file_name(const std::string& name, std::string_view extension = ".gds");
// --- instances, virtual connections and nets ------------------------------------------------------
// One end of `resolve_virtual_connection`: fills `out` and returns true when the end's (reference,
// element) is in `map` and the reference's component has a planar or else 3D port of that name.
bool resolve_virtual_connection_end(const ReferencePort& end, const InstanceMap& map, InstancePort& out, bool warn,
                                    ErrorHandler& errors);
// "'T'", then " of port 'P'" for a port terminal, then " from component 'C'" for the boundary or
// " from reference to 'C'" for a reference of `component`; nothing more for an index past them.
void write_terminal_description(std::ostream& out, const Component& component, const TerminalReference& terminal);
// As above for a net terminal of an instance of `instances` (single-element references in instance
// order): " of port 'P'" whenever the key is port-owned, " from the component boundary" for the
// boundary index.
void write_net_member_description(std::ostream& out, const std::vector<Reference>& instances,
                                  const NetTerminalKey& terminal);

// --- helpers of connectivity extraction ------------------------------------------------------------
// "(layer, datatype)" in decimal.
std::ostream& write_layer(std::ostream& out, const Layer& layer);
// Plain terminals first; then by instance (the boundary last), terminal name and, for terminals of
// ports, port name.
bool net_terminal_less(const NetTerminalKey& a, const NetTerminalKey& b);
// Cache-key bytes: 8 bytes least significant first; a length and the bytes; layer then datatype.
void append_key_u64(std::string& key, uint64_t value);
void append_key_string(std::string& key, const std::string& text);
void append_key_layer(std::string& key, const Layer& layer);
// Orderings by centre: x then y for planar ports, x, y, z for 3D ports; both ports non-null.
bool port_center_less(const std::shared_ptr<Port>& a, const std::shared_ptr<Port>& b);
bool port3d_center_less(const std::shared_ptr<Port3D>& a, const std::shared_ptr<Port3D>& b);
// Whether the unordered pair {a, b} (a != b) is in a set of pairs kept smaller first.
bool layer_pair_set_contains(const std::set<std::pair<Layer, Layer>>& set, const Layer& a, const Layer& b);

}  // namespace tessel
