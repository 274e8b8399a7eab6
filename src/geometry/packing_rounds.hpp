// Best-first packing rounds: each round places the best-ranked placement among all sizes still to
// place, as `RectanglePacker::place_all` does.
#pragma once

#include <vector>

#include "geometry/rectangle_packing.hpp"

namespace tessel {

// Places the sizes into `packer` round by round until none fits: each round commits the placement
// that `score_placement` ranks best over the remaining sizes (the earliest size winning a tie), and
// the placed size's place in the list is taken by the last one. `method` is 0 to 4. The placements
// are returned in the order made.
std::vector<PackingRect> place_best_first(RectanglePacker& packer, std::vector<Vector2i> sizes, int method);

}  // namespace tessel
