// Groups of boxes that meet, directly or through others (the connected parts of their overlap
// graph), found in close to linear time on the usual layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/vector.hpp"

namespace tessel {

// Boxes are closed: a shared edge or corner joins two boxes. Each box must have min <= max on both
// axes. Groups are numbered in the order of their least box number and list their boxes in
// increasing order, so the result depends only on the boxes, never on how they were found.
struct BoxGroups {
    std::vector<std::size_t> members;  // box numbers, group after group
    std::vector<std::size_t> starts;   // where each group's members start, and the end
    std::size_t count() const { return starts.empty() ? 0 : starts.size() - 1; }
};

BoxGroups meeting_groups(const std::vector<Box2i>& boxes);

// The least box number of each box's group (boxes closed, min <= max), found on a grid of square
// cells at least as wide as the largest box: each box lies in at most four cells, two boxes that
// meet share one, and the boxes of a cell are compared pair by pair. Nothing when the cells would
// hold more than `budget` pairs (boxes crowding one place, or a few long boxes among many short
// ones), when a box spans more than 2^62 units, or for 2^32 boxes or more.
std::optional<std::vector<uint32_t>> grid_groups(const std::vector<Box2i>& boxes, std::size_t budget);

}  // namespace tessel
