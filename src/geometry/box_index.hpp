// A static spatial index over integer boxes: which entries meet a query box.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/vector.hpp"
#include "geometry/geometry_utils.hpp"

namespace tessel {

// Entries are named by their position in the vector the index is built from. The boxes are held as
// doubles; int64 to double rounding is monotone, so boxes that meet as integers still meet in the
// index, and the integer boxes decide whatever the index returns.
class BoxIndex {
public:
    explicit BoxIndex(const std::vector<Box2i>& boxes);
    ~BoxIndex();
    BoxIndex(const BoxIndex&) = delete;
    BoxIndex& operator=(const BoxIndex&) = delete;

    // Positions of the entries whose boxes intersect `box`, touching boundaries included, in the
    // index's own order. An index built from no boxes returns nothing.
    std::vector<uint64_t> query(const Box2i& box) const;

private:
    struct Tree;
    std::unique_ptr<Tree> tree_;
};

}  // namespace tessel
