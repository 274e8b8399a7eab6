// Conductor islands found cell by cell: each component of a tree is clustered once, from its own
// conductor pieces and the clusters of the components it places, instead of placing every piece
// of the tree in the top's frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "circuit/netlist/connectivity.hpp"

namespace tessel {

struct GatherState;

class CellClusters {
public:
    // The clusters of the tree below `top`, or null when the tree is not one whose clusters are
    // known to be the islands of the flat extraction: a reference cycle, a placement that is not
    // an exact quarter turn on the grid above a conductor piece, a piece off the grid, a black box
    // (given, or a component with a port-mapping model), a device-marker piece, coordinates past
    // 2^50, nesting past 256 levels, lattices past the expansion limit, or anything that converting
    // or joining the pieces reports. Null reports nothing: the caller extracts flat and meets the
    // same conditions there. Structures are converted through `state`'s cache, which the caller
    // passes on to its own gathering so that nothing is converted twice; a conversion that reported
    // anything is not left in it.
    static std::unique_ptr<CellClusters> build(const Component& top, const SortedLayerSet& conductive,
                                               const SortedLayerSet& device, const ConnectivityOptions& options,
                                               const LayerPairSet& pairs, GatherState& state);
    ~CellClusters();
    CellClusters(const CellClusters&) = delete;
    CellClusters& operator=(const CellClusters&) = delete;

    // Calls `visit` with every conductor piece of the tree, placed in the top's frame as the flat
    // extraction places it, whose box meets `box` (boundaries included), and the cluster of the
    // top it belongs to. Two pieces share a cluster exactly when they share a flat island.
    void for_each_piece(const Box2i& box,
                        const std::function<void(const ConductorPolygon& piece, uint64_t cluster)>& visit) const;

    struct Cell;

private:
    CellClusters();
    std::vector<Cell> cells_;
    uint32_t top_ = 0;
};

}  // namespace tessel
