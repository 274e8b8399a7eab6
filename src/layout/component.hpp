// The cell of the layout hierarchy: structures and labels on layers, references to other components,
// ports, terminals, circuit models, virtual connections and nets, and the component's technology.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base_type.hpp"
#include "core/layer.hpp"
#include "layout/component_query_types.hpp"

namespace tessel {

class Label;
class Model;
class ParametricData;
class Port;
class Port3D;
class Reference;
class Structure;
class Technology;
class Terminal;

// One port of one repetition element of a reference. Equal when they hold the same reference object
// (two nulls match), the same element and equal port names.
struct ReferencePort {
    std::shared_ptr<Reference> reference;
    std::string port_name;
    uint64_t repetition_index = 0;
    friend bool operator==(const ReferencePort&, const ReferencePort&) = default;
};

struct VirtualConnection {
    ReferencePort end0;
    ReferencePort end1;
    friend bool operator==(const VirtualConnection&, const VirtualConnection&) = default;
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

    // --- dependencies and equality -------------------------------------------------------------

    // --- copies --------------------------------------------------------------------------------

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
// Orderings by centre: x then y for planar ports, x, y, z for 3D ports.
bool port_center_less(const std::shared_ptr<Port>& a, const std::shared_ptr<Port>& b);
bool port3d_center_less(const std::shared_ptr<Port3D>& a, const std::shared_ptr<Port3D>& b);
// Whether the unordered pair {a, b} (a != b) is in a set of pairs kept smaller first.
bool layer_pair_set_contains(const std::set<std::pair<Layer, Layer>>& set, const Layer& a, const Layer& b);

}  // namespace tessel
