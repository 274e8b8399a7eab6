// Sorting positions by 64-bit keys in linear time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tessel {

// A key with the position of its item.
using KeyedPosition = std::pair<uint64_t, std::size_t>;

// Sorts pairs given in increasing position order into increasing key order, equal keys keeping
// their position order (so the result is the order of the pairs as wholes). Long inputs go
// through the stable radix sort of `radix_sort.hpp`; short ones through a comparison sort.
void sort_keyed_positions(std::vector<KeyedPosition>& keyed);

// The key of a signed value in unsigned order: its offset from the least value `least`.
inline uint64_t offset_key(int64_t value, int64_t least) { return uint64_t(value) - uint64_t(least); }

}  // namespace tessel
