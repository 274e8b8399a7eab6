// Disjoint sets over indices kept as a parent vector (a root is its own parent).
#pragma once

#include <cstddef>
#include <vector>

namespace tessel {

// The root of `i`'s set, halving the path on the way.
template <typename Index>
std::size_t union_find_root(std::vector<Index>& parent, std::size_t i) {
    while (std::size_t(parent[i]) != i) {
        parent[i] = parent[std::size_t(parent[i])];
        i = std::size_t(parent[i]);
    }
    return i;
}

}  // namespace tessel
