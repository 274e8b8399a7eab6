// Construction of the batch router and the acceptance of nets: duplicate ends, port resolution and
// the axis-aligned port test.
#include <algorithm>
#include <utility>

#include "core/error_handler.hpp"
#include "layout/reference.hpp"
#include "routing/batch_router.hpp"

namespace tessel {

BatchRouter::BatchRouter(OpticalRouter* router_, int64_t crossing_limit_, int32_t max_reroute_rounds_,
                         double reroute_history_cost_, SBendFactory s_bend_factory_,
                         BatchRouterProgressCallback progress_)
    : router(router_),
      crossing_limit(crossing_limit_),
      max_reroute_rounds(max_reroute_rounds_),
      reroute_history_cost(reroute_history_cost_),
      s_bend_factory(std::move(s_bend_factory_)),
      progress(std::move(progress_)) {}

std::optional<Port> resolve_reference_port(const ReferencePort& end, ErrorHandler& errors) {
    if (!end.reference) {
        errors.error("Reference port must reference a valid device instance.");
        return std::nullopt;
    }
    std::vector<Port> placed = end.reference->get_port(end.port_name);
    if (end.repetition_index >= placed.size()) {
        errors.error("Reference port repetition index is out of range.");
        return std::nullopt;
    }
    return placed[end.repetition_index];
}

namespace {

bool axis_aligned_exactly(const Port& port) {
    SnappedOrientation snapped = snap_orientation(port.input_direction);
    return snapped.exact && is_axis_aligned(snapped.orientation);
}

}  // namespace

void BatchRouter::add_net(const ReferencePort& source, const ReferencePort& target, ErrorHandler& errors) {
    // Duplicates are caught before resolution, so that a reused end is named as such even when it
    // could not be resolved either. Ends compare as `ReferencePort` does: the reference object by
    // identity, the element and the name.
    const auto reuses_an_end = [&](const BatchRouterNet& net) {
        return source == net.ends[0] || source == net.ends[1] || target == net.ends[0] || target == net.ends[1];
    };
    if (source == target || std::any_of(nets.begin(), nets.end(), reuses_an_end)) {
        errors.error("Reference port may only appear in one routed net.");
        return;
    }

    // Both ends are resolved so that each may report; the handler keeps the source's error.
    std::optional<Port> source_port = resolve_reference_port(source, errors);
    std::optional<Port> target_port = resolve_reference_port(target, errors);
    if (!source_port || !target_port) return;

    if (!axis_aligned_exactly(*source_port)) {
        errors.error("Optical routing currently requires axis-aligned source port orientations.");
        return;
    }
    if (!axis_aligned_exactly(*target_port)) {
        errors.error("Optical routing currently requires axis-aligned target port orientations.");
        return;
    }

    nets.push_back(BatchRouterNet{
        .key = next_key,
        .ends = {source, target},
        .ports = {*source_port, *target_port},
        .route_ports = {*source_port, *target_port},
    });
    ++next_key;
    ports_adjusted = false;
    net_index.clear();
}

void BatchRouter::reindex_nets() {
    net_index.clear();
    net_index.reserve(nets.size());
    for (std::size_t i = 0; i < nets.size(); ++i) net_index.emplace(nets[i].key, uint64_t(i));
}

}  // namespace tessel
