// The cell of the layout hierarchy: structures and labels on layers, references to other components,
// ports, terminals, circuit models, virtual connections and nets, and the component's technology.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/base_type.hpp"
#include "core/layer.hpp"

namespace tessel {

class CopyMemo;
struct ErrorHandler;
class Label;
class Model;
class ParametricData;
class Port;
class Port3D;
struct QueryItem;
struct QueryResults;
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
// Orderings by centre: x then y for planar ports, x, y, z for 3D ports; both ports non-null.
bool port_center_less(const std::shared_ptr<Port>& a, const std::shared_ptr<Port>& b);
bool port3d_center_less(const std::shared_ptr<Port3D>& a, const std::shared_ptr<Port3D>& b);
// Whether the unordered pair {a, b} (a != b) is in a set of pairs kept smaller first.
bool layer_pair_set_contains(const std::set<std::pair<Layer, Layer>>& set, const Layer& a, const Layer& b);

}  // namespace tessel
