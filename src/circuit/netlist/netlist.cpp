// The netlist of a component: instances, exposed ports, port-to-port links, physical nets from
// the cached extraction, declared virtual links and the naming of instance terminals after the
// component's own.
#include "circuit/netlist/netlist.hpp"

#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "circuit/netlist/cached_extraction.hpp"
#include "circuit/netlist/connection_overlay.hpp"
#include "circuit/netlist/hierarchy_key.hpp"
#include "circuit/netlist/layer_selection.hpp"
#include "circuit/netlist/netlist_warnings.hpp"
#include "circuit/netlist/port_summary.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/units.hpp"
#include "geometry/geometry_utils.hpp"
#include "layout/polygon_sets.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout/structure_equality.hpp"
#include "layout/terminal.hpp"

namespace tessel {

namespace {

// Operation code for `boolean_pair`; an empty result means the two polygons cover the same area.
constexpr int32_t symmetric_difference = 3;

// The working data of one `get_netlist` call.
struct NetlistBuild {
    const Component& component;
    Netlist& netlist;
    ErrorHandler& errors;
    bool report_warnings;
    // Filled by `expand_instances`; everything that turns a reference and repetition into an
    // instance index reads it, so expansion has to come first.
    InstanceMap instance_map;
    // Starts as the summary's connected ports and grows with each accepted virtual connection,
    // while `free` shrinks by the same ports.
    std::set<InstancePort> used;
    std::set<InstancePort> free;
    // Ports joined to something by the summary or a virtual connection.
    InstancePortNames joined;
    // Ports joined through a net that enters the netlist.
    InstancePortNames net_joined;
    // Own terminals seen in an extracted net, even alone there; `name_terminals_by_shape` gives no
    // mismatch warning for them.
    std::set<std::string> boundary_in_nets;
    // The subset whose net has at least two extracted members. `add_physical_nets` already tries
    // to name a partner for these, so shape matching skips them.
    std::set<std::string> boundary_in_shared_nets;

    // Empty when the pair was not expanded into an instance. Physical nets skip such a member,
    // while a virtual net reports an error and is dropped.
    std::optional<uint64_t> instance_of(const Reference* reference, uint64_t repetition) const {
        const auto found = instance_map.find({reference, repetition});
        if (found == instance_map.end()) return std::nullopt;
        return found->second;
    }
};

// Ownership follows from the port name alone: an empty `port` gives a plain terminal, any other
// text a port-owned one.
InstanceTerminal instance_terminal(uint64_t instance, const std::string& terminal, const std::string& port) {
    return InstanceTerminal{instance, terminal, port, !port.empty()};
}

void add_virtual_connections(NetlistBuild& build) {
    for (const VirtualConnection& connection : build.component.virtual_connections) {
        InstancePort first;
        InstancePort second;
        // The resolver warns about an unusable connection whether or not connection warnings are
        // reported; one whose end is already in use is dropped silently.
        if (!Component::resolve_virtual_connection(connection, build.instance_map, first, second, true, build.errors))
            continue;
        // The earlier declaration wins: after A-B is accepted, B-C is dropped because B is in
        // `used`, and C stays in `free`, where it can still be reported as unconnected.
        if (build.used.contains(first) || build.used.contains(second)) continue;
        build.netlist.virtual_connections.emplace_back(first, second);
        build.free.erase(first);
        build.free.erase(second);
        build.used.insert(first);
        build.used.insert(second);
    }
}

// Names the boundary terminal `boundary` after the candidate whose placed terminal has its shape,
// else after the first candidate not yet taken.
void name_boundary_terminal(NetlistBuild& build, const NetMember& boundary,
                            const std::vector<const NetMember*>& candidates, std::vector<bool>& taken) {
    const Component& component = build.component;
    // An unknown name or a terminal without structure leaves nothing to compare, so the loop only
    // finds the first untaken candidate.
    const auto own_entry = component.terminals.find(boundary.terminal);
    const Terminal* own = own_entry != component.terminals.end() ? own_entry->second.get() : nullptr;
    std::optional<std::size_t> first_free;
    std::optional<std::size_t> chosen;
    // A shape match ends the search; otherwise the fallback applies. With candidate 0 taken, 1 of
    // another shape and 2 matching, `first_free` is 1 but 2 is chosen; without the match, 1 would
    // be.
    for (std::size_t k = 0; k < candidates.size() && !chosen; ++k) {
        if (taken[k]) continue;
        if (!first_free) first_free = k;
        if (!own || !own->structure) continue;
        const NetMember& c = *candidates[k];
        // The reference index can be used unchecked because `add_physical_nets` validates it
        // before a member becomes a candidate.
        const std::optional<Terminal> placed = virtual_net_member_terminal(
            *component.references[std::size_t(c.reference_index)], c.port, c.terminal, c.repetition, build.errors);
        if (placed && placed->routing_layer == own->routing_layer && placed->structure &&
            structures_geometrically_equal(*placed->structure, *own->structure, build.errors))
            chosen = k;
    }
    if (!chosen) chosen = first_free;
    // Happens when a net has more own terminals than candidates; the surplus ones name nothing.
    if (!chosen) return;
    taken[*chosen] = true;
    const NetMember& c = *candidates[*chosen];
    const std::optional<uint64_t> instance =
        build.instance_of(component.references[std::size_t(c.reference_index)].get(), c.repetition);
    if (instance)
        build.netlist.terminals.try_emplace(instance_terminal(*instance, c.terminal, c.port), boundary.terminal);
}

// Converts the extraction's nets; false after reporting a member whose reference ordinal is past
// the component's references.
bool add_physical_nets(NetlistBuild& build, const ExtractionResult& extraction) {
    const Component& component = build.component;
    for (const Net& net : extraction.nets) {
        std::vector<InstanceTerminal> members;
        // These lists point into the shared extraction, which the caller keeps alive and which is
        // not modified here.
        std::vector<const NetMember*> candidates;
        std::vector<const NetMember*> port_candidates;
        std::vector<const NetMember*> boundary;
        for (const NetMember& m : net) {
            if (m.reference_index != -1) {
                // A negative ordinal other than -1 reads as a huge one and is refused the same way.
                if (uint64_t(m.reference_index) >= component.references.size()) {
                    build.errors.error("Cached connectivity contains an invalid root reference ordinal.");
                    return false;
                }
                const std::optional<uint64_t> instance =
                    build.instance_of(component.references[std::size_t(m.reference_index)].get(), m.repetition);
                if (!instance) continue;
                if (m.port.empty()) {
                    candidates.push_back(&m);
                } else {
                    // Recorded before the `joined` test, so a terminal of an already joined port
                    // can still be named after an own terminal although it is left out of the
                    // net's members.
                    port_candidates.push_back(&m);
                    if (build.joined.contains({*instance, m.port})) continue;
                }
                members.push_back(instance_terminal(*instance, m.terminal, m.port));
            } else {
                if (!m.port.empty()) continue;
                build.boundary_in_nets.insert(m.terminal);
                // Counts the extracted members, including those dropped from `members`. An own
                // terminal beside one terminal of a joined port gives size 2, so it counts as
                // shared even though the stored net holds it alone.
                if (net.size() >= 2) {
                    build.boundary_in_shared_nets.insert(m.terminal);
                    boundary.push_back(&m);
                }
                members.push_back(instance_terminal(component_boundary_index, m.terminal, std::string()));
            }
        }
        // A net whose members were all dropped leaves no entry. Ports are marked before the move,
        // which empties `members`.
        if (!members.empty()) {
            mark_net_connected_ports(members, build.net_joined);
            build.netlist.nets.push_back(std::move(members));
        }
        // Plain terminals go ahead of port terminals, so the first-free fallback in
        // `name_boundary_terminal` uses a port's terminal only when no plain one is left.
        candidates.insert(candidates.end(), port_candidates.begin(), port_candidates.end());
        // Shared by all own terminals of this net, so two of them never claim the same candidate.
        std::vector<bool> taken(candidates.size(), false);
        for (const NetMember* b : boundary) name_boundary_terminal(build, *b, candidates, taken);
    }
    return true;
}

// "(x, y)" in user units of the centre of a box.
std::string box_center_text(const Box2i& box) {
    const Vector2i center = box_center(box);
    std::ostringstream out;
    out << '(' << double(center[0]) * user_length_per_unit << ", " << double(center[1]) * user_length_per_unit << ')';
    return out.str();
}

// Names reference terminals after the component's terminals of the same layer and shape, each
// reference terminal at most once.
void name_terminals_by_shape(NetlistBuild& build, const PortConnectivitySummary& summary, bool extraction_active,
                             const SortedLayerSet& conductive) {
    const std::vector<ReferenceTerminalShape>& shapes = summary.reference_terminals;
    std::vector<bool> matched(shapes.size(), false);
    for (const auto& [name, terminal] : build.component.terminals) {
        if (!terminal || !terminal->structure) continue;
        if (build.boundary_in_shared_nets.contains(name)) continue;
        // With extraction active, an own terminal off the conductive layers is passed over without
        // a warning.
        if (extraction_active && !conductive.contains(terminal->routing_layer)) continue;
        const Box2i box = terminal->structure->bounds(build.errors);
        const Polygon polygon = terminal->structure->to_polygon(build.errors);
        bool found = false;
        for (std::size_t k = 0; k < shapes.size(); ++k) {
            const ReferenceTerminalShape& shape = shapes[k];
            // Comparing bounds and layer first spares the costly polygon operation for shapes that
            // cannot match.
            if (matched[k] || !(shape.bounds == box) || !(shape.layer == terminal->routing_layer)) continue;
            // Equal bounds do not prove equal shapes: an L and a full square can share a box, but
            // their symmetric difference is not empty.
            if (!boolean_pair(polygon, shape.polygon, symmetric_difference, grid_settings()).empty()) continue;
            // A name given by the physical nets stays, as `try_emplace` does not overwrite. The
            // shape still counts as matched, so a second own terminal of the same shape moves on
            // to the next one.
            build.netlist.terminals.try_emplace(shape.terminal, name);
            matched[k] = true;
            found = true;
            break;
        }
        // An own terminal alone in an extracted net is left to `report_dangling_terminals`, which
        // avoids two warnings about it.
        if (!found && build.report_warnings && !build.boundary_in_nets.contains(name) && !build.errors.has_error())
            build.errors.warning("Terminal '" + name + "' at " + box_center_text(box) + " from component '" +
                                 build.component.name +
                                 "' does not match any reference terminals and will be ignored.");
    }
}

void add_virtual_nets(NetlistBuild& build) {
    const Component& component = build.component;
    for (const std::vector<VirtualNetMember>& declared : component.virtual_nets) {
        std::vector<InstanceTerminal> members;
        bool complete = true;
        for (const VirtualNetMember& m : declared) {
            // A member without a reference means the component's own terminal, which has no
            // repetitions; hence the check for a non-zero index below.
            uint64_t instance = component_boundary_index;
            if (m.reference) {
                const std::optional<uint64_t> found = build.instance_of(m.reference.get(), m.repetition_index);
                if (!found) {
                    build.errors.error("A net references a Reference that is not present in component '" +
                                       component.name + "'.");
                    complete = false;
                    break;
                }
                instance = *found;
            } else if (m.repetition_index != 0) {
                build.errors.error("A component boundary terminal cannot have a repetition index.");
                complete = false;
                break;
            }
            members.push_back(instance_terminal(instance, m.terminal_name, m.port_name));
        }
        // One bad member discards its whole net, but the loop goes on, so later nets are still
        // added and their errors reported.
        if (!complete) continue;
        // Unlike in physical nets, terminals of ports that are already joined stay in the members.
        mark_net_connected_ports(members, build.net_joined);
        build.netlist.virtual_nets.push_back(std::move(members));
    }
}

}  // namespace

// For callers that need neither the shared analyses nor ready keys: the sources are dropped and
// the keys formed inside.
void get_netlist(Netlist& netlist, const Component& component, ErrorHandler& errors, bool report_warnings,
                 bool include_virtual_connections, const ConnectivityOptions& options, bool* key_failed) {
    NetlistSources sources;
    get_netlist(netlist, component, errors, report_warnings, include_virtual_connections, options, key_failed,
                sources, nullptr);
}

void get_netlist(Netlist& netlist, const Component& component, ErrorHandler& errors, bool report_warnings,
                 bool include_virtual_connections, const ConnectivityOptions& options, bool* key_failed,
                 NetlistSources& sources, const NetlistKeys* keys) {
    // Both outputs are reset before any early return, so a failed call never leaves results of a
    // previous one.
    sources = NetlistSources{};
    netlist = Netlist{};
    NetlistBuild build{component, netlist, errors, report_warnings, {}, {}, {}, {}, {}, {}, {}};
    if (!component.instances_expandable(errors)) return;
    netlist.instances = component.expand_instances(build.instance_map);

    std::string own_key;
    // Given `keys` are taken as valid and `own_key` stays empty; otherwise a failure to form the
    // key is passed on through `key_valid`.
    const bool key_valid = keys || hierarchy_cache_key(component, own_key, false);
    const std::shared_ptr<const PortConnectivitySummary> summary = get_port_connectivity_summary(
        component, netlist, errors, key_failed, keys ? keys->summary : own_key, key_valid);
    if (!summary) return;

    const SortedLayerSet conductive = effective_conductive_layers(component, options);
    std::shared_ptr<const ExtractionResult> extraction;
    // An empty extraction lets the later steps run unchanged over zero nets, while
    // `sources.extraction` stays null.
    if (conductive.empty()) {
        extraction = std::make_shared<const ExtractionResult>();
    } else {
        extraction = keys ? cached_extract_nets(keys->extraction, component, options, errors, report_warnings)
                          : cached_extract_nets(component, options, errors, report_warnings, key_failed);
        if (!extraction) return;
        sources.extraction = extraction;
    }
    // Set only after the extraction succeeded, so a failed one leaves both sources null.
    sources.summary = summary;

    netlist.ports = summary->ports;
    netlist.connections = summary->connections;
    netlist.butt_couplings = summary->butt_couplings;
    // Copied because the summary is shared and immutable, while virtual connections move ports
    // between the two sets.
    build.used = summary->connected_ports;
    build.free = summary->unconnected_ports;

    // Warnings that are not suppressible go out even without `report_warnings`, but none follow an
    // error.
    for (const SummaryWarning& warning : summary->warnings)
        if ((!warning.suppressible || report_warnings) && !errors.has_error()) errors.warning(warning.text);

    if (include_virtual_connections) add_virtual_connections(build);

    // Explicitly given layers count as active even if none is effective; `name_terminals_by_shape`
    // then skips every terminal. With no layers given and none effective, it compares terminals on
    // all layers.
    const bool extraction_active = options.conductive_layers.has_value() || !conductive.empty();
    // Has to follow the virtual connections, so that their ports are also left out of the physical
    // nets.
    for (const InstancePort& port : build.used) build.joined.emplace(port.instance, port.port_name);

    // Runs before the shape matching, which depends on the boundary sets filled here and on names
    // already given.
    if (!add_physical_nets(build, *extraction)) return;
    name_terminals_by_shape(build, *summary, extraction_active, conductive);
    if (include_virtual_connections) add_virtual_nets(build);

    // Comes last because a port counts as unconnected, or a terminal as dangling, only once
    // physical and virtual nets are both complete.
    if (report_warnings) {
        report_unconnected_ports(build.free, build.net_joined, netlist, errors);
        report_dangling_terminals(netlist, errors);
    }
}

}  // namespace tessel
