// The boxes of conductor and marker pieces.
#include "circuit/netlist/piece_bounds.hpp"

namespace tessel {

std::vector<Box2i> piece_bounds(const std::vector<ConductorPolygon>& pieces) {
    std::vector<Box2i> boxes;
    boxes.reserve(pieces.size());
    for (const ConductorPolygon& piece : pieces) boxes.push_back(piece.bounds);
    return boxes;
}

}  // namespace tessel
