// The stack frame shared by the walks that go through an occurrence's placements element by element.
#pragma once

#include <cstdint>

#include "viewport/packets/scene_geometry.hpp"
#include "viewport/packets/visibility_filters.hpp"
#include "viewport/scene/viewport_records.hpp"

namespace tessel {

// How the frame's current placement hands out its elements: not at all (the next placement is
// due), as a range of lattice columns and rows, or one element index after the other.
enum class PlacementElements : uint8_t { none, range, enumerated };

// One occurrence (cell, hidden-path node, world transform, depth) whose placements are being gone
// through, with the placement whose elements it is descending into. `local_window` is the request's
// window in the cell's coordinates; `next` is the offset of the next placement in the cell's range.
// Walks that carry more per placement derive from it.
struct PlacementWalkFrame {
    uint64_t cell = 0;
    int64_t node = hidden_path_none;
    Affine2 transform;
    uint64_t depth = 0;
    Box2d local_window{};
    uint64_t next = 0;

    PlacementElements elements = PlacementElements::none;
    ViewportPlacementRecord placement;
    Affine2 linear;  // the placement's own linear part
    uint64_t child = 0;
    int64_t child_node = hidden_path_none;
    IndexRange columns;  // PlacementElements::range: the lattice's columns and rows still to visit
    IndexRange rows;
    int64_t column = 0;
    int64_t row = 0;
    uint64_t element = 0;  // PlacementElements::enumerated: the next element and their count
    uint64_t element_count = 0;
};

}  // namespace tessel
