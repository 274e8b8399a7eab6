// Conductor pieces joined into islands of touching pieces, within a layer and across connected
// layer pairs, with a spatial index that terminal attachment reuses.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "circuit/netlist/connectivity.hpp"

namespace tessel {

struct ErrorHandler;

// Whether two shapes whose boxes overlap or touch are in contact: by box alone when both are
// rectangles, else when their boundaries cross or touch or one lies inside the other.
bool shapes_in_contact(const Polygon& a, const Box2i& a_bounds, bool a_rectangle, const Polygon& b,
                       const Box2i& b_bounds, bool b_rectangle);

// Whether two pieces join one island: on one layer on any contact; on a selected pair of layers on
// overlap of positive area, or on any contact with `connect_by_abutment`; never otherwise.
bool pieces_connect(const ConductorPolygon& a, const ConductorPolygon& b, const LayerPairSet& pairs,
                    bool connect_by_abutment, ErrorHandler& errors);

class ConductorIslands {
public:
    // Keeps a reference to `conductors`, which must outlive the islands and stay unchanged.
    explicit ConductorIslands(const std::vector<ConductorPolygon>& conductors);
    ~ConductorIslands();
    ConductorIslands(const ConductorIslands&) = delete;
    ConductorIslands& operator=(const ConductorIslands&) = delete;

    // Unites the islands of every two pieces in contact: on one layer on any contact; on a selected
    // pair of layers on overlap of positive area, or on any contact with `connect_by_abutment`.
    void join(const LayerPairSet& pairs, bool connect_by_abutment, ErrorHandler& errors);
    // The root of the piece's island: the smallest position in it.
    uint64_t find(uint64_t position);
    // Positions of the pieces whose boxes meet `box` (boundaries included), in index order.
    std::vector<uint64_t> query(const Box2i& box) const;
    const std::vector<ConductorPolygon>& conductors() const { return conductors_; }

private:
    struct Index;
    const std::vector<ConductorPolygon>& conductors_;
    std::unique_ptr<Index> index_;
    std::vector<uint64_t> parent_;
};

}  // namespace tessel
