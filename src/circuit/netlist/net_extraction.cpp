// Net extraction: layers selected, shapes gathered, conductors cut and joined into islands, and
// terminal probes attached to the islands they touch.
#include "circuit/netlist/net_extraction.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "circuit/netlist/cell_clusters.hpp"
#include "circuit/netlist/conductor_islands.hpp"
#include "circuit/netlist/device_marker_cutting.hpp"
#include "circuit/netlist/layer_selection.hpp"
#include "circuit/netlist/shape_gathering.hpp"
#include "core/error_handler.hpp"
#include "geometry/geometry_utils.hpp"
#include "layout/component.hpp"

namespace tessel {

namespace {

struct NetUnderConstruction {
    Net members;
    std::vector<LayeredPolygon> conductors;
};

// Whether the probe touches the conductor piece (on its own layer): a probe without area by its
// centre, inside the piece or on its outer boundary and neither inside a hole nor on a hole's
// boundary.
bool probe_touches(const TerminalProbe& probe, const ConductorPolygon& piece, ErrorHandler& errors) {
    if (probe.zero_area)
        return box_contains(piece.bounds, probe.center) && piece.polygon.contains_point(probe.center, false, errors);
    return boxes_meet(piece.bounds, probe.bounds) &&
           shapes_in_contact(piece.polygon, piece.bounds, piece.is_rectangle, probe.shape, probe.bounds,
                             probe.is_rectangle);
}

// Adds to `roots` the island of every piece on the probe's layer that it touches.
using ProbeRoots = std::function<void(const TerminalProbe& probe, std::set<uint64_t>& roots)>;

// Fills `result` with one net per island that probes touch (a probe touching several is dropped
// with a warning) and one per plain probe over no conductor, in net order; with
// `island_conductors` also each net's pieces, taken from that map by island.
void assemble_nets(ExtractionResult& result, const std::vector<TerminalProbe>& probes, const ProbeRoots& roots_of,
                   std::map<uint64_t, std::vector<LayeredPolygon>>* island_conductors, ErrorHandler& errors) {
    std::map<uint64_t, Net> island_members;
    Net dangling;
    for (const TerminalProbe& probe : probes) {
        std::set<uint64_t> roots;
        roots_of(probe, roots);
        if (roots.size() == 1) {
            island_members[*roots.begin()].push_back(probe.member);
        } else if (roots.size() > 1) {
            if (!errors.has_error())
                errors.warning("Terminal probe '" + probe.member.terminal +
                               "' touches multiple disconnected conductor islands and will be ignored.");
        } else if (probe.member.port.empty()) {
            // A port-derived member over no conductor is dropped silently.
            dangling.push_back(probe.member);
        }
    }

    std::vector<NetUnderConstruction> nets;
    nets.reserve(island_members.size() + dangling.size());
    for (auto& [root, members] : island_members) {
        std::sort(members.begin(), members.end());
        members.erase(std::unique(members.begin(), members.end()), members.end());
        NetUnderConstruction net{std::move(members), {}};
        if (island_conductors) net.conductors = std::move((*island_conductors)[root]);
        nets.push_back(std::move(net));
    }
    // Equal plain members over no conductor are distinct terminals on nothing, each a net of its own.
    for (NetMember& member : dangling) nets.push_back(NetUnderConstruction{Net{std::move(member)}, {}});

    std::sort(nets.begin(), nets.end(), [](const NetUnderConstruction& a, const NetUnderConstruction& b) {
        return net_precedes(a.members, b.members);
    });
    result.nets.reserve(nets.size());
    if (island_conductors) result.net_conductors.reserve(nets.size());
    for (NetUnderConstruction& net : nets) {
        result.nets.push_back(std::move(net.members));
        if (island_conductors) result.net_conductors.push_back(std::move(net.conductors));
    }
}

}  // namespace

void extract_nets(ExtractionResult& result, const Component& component, const ConnectivityOptions& options,
                  ErrorHandler& errors, bool collect_conductors) {
    const SortedLayerSet conductive = effective_conductive_layers(component, options);
    const LayerPairSet pairs = selected_layer_pairs(component, options, conductive);
    if (conductive.empty()) return;
    const SortedLayerSet device = extraction_device_layers(component, options);
    if (!check_device_layers(device, conductive, errors)) return;

    // One conversion cache for the clustering and the gathering after it, clustered or flat.
    GatherState state;
    if (!collect_conductors) {
        if (const auto clusters = CellClusters::build(component, conductive, device, options, pairs, state)) {
            std::vector<TerminalProbe> probes;
            gather_net_probes(component, conductive, options, state, probes, errors);
            if (errors.has_error()) return;
            const auto roots_of = [&](const TerminalProbe& probe, std::set<uint64_t>& roots) {
                clusters->for_each_piece(probe.bounds, [&](const ConductorPolygon& piece, uint64_t cluster) {
                    if (piece.layer == probe.layer && probe_touches(probe, piece, errors)) roots.insert(cluster);
                });
            };
            assemble_nets(result, probes, roots_of, nullptr, errors);
            return;
        }
    }

    std::vector<ConductorPolygon> conductors;
    std::vector<ConductorPolygon> markers;
    std::vector<TerminalProbe> probes;
    gather_component_shapes(component, conductive, device, options, -1, false, 0, true, state, conductors, markers,
                            probes, errors);
    if (errors.has_error()) return;
    if (!markers.empty()) {
        cut_device_markers(conductors, markers, probes, errors);
        if (errors.has_error()) return;
    }

    // From here on errors no longer stop the extraction; callers discard its result.
    ConductorIslands islands(conductors);
    islands.join(pairs, options.connect_by_abutment, errors);

    std::map<uint64_t, std::vector<LayeredPolygon>> island_conductors;
    if (collect_conductors)
        for (std::size_t position = 0; position < conductors.size(); ++position)
            island_conductors[islands.find(position)].push_back(
                LayeredPolygon{conductors[position].layer, conductors[position].polygon});

    const auto roots_of = [&](const TerminalProbe& probe, std::set<uint64_t>& roots) {
        for (const uint64_t position : islands.query(probe.bounds)) {
            const ConductorPolygon& piece = conductors[position];
            if (piece.layer != probe.layer) continue;
            if (probe_touches(probe, piece, errors)) roots.insert(islands.find(position));
        }
    };
    assemble_nets(result, probes, roots_of, collect_conductors ? &island_conductors : nullptr, errors);
}

std::vector<std::vector<LayeredPolygon>> extract_net_conductors(const Component& component,
                                                                const ConnectivityOptions& options,
                                                                ErrorHandler& errors) {
    // A handler of its own: the extraction's warnings are not passed on.
    ErrorHandler local;
    ExtractionResult result;
    extract_nets(result, component, options, local, true);
    if (local.has_error()) {
        if (!errors.has_error()) errors.error(local.message);
        return {};
    }
    return std::move(result.net_conductors);
}

}  // namespace tessel
