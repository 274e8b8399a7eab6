// Sorting short lists of 64-bit keys by merges without branches on the keys.
#pragma once

#include <cstdint>
#include <vector>

namespace tessel {

// Sorts `keys` ascending (repeats kept) on the calling thread. Each merge step takes the lesser of
// two heads through a conditional move instead of a branch, and each merge runs from both ends at
// once, two chains of loads that do not wait for each other: on keys in no useful order a
// comparison sort's branches miss about every other time, which is what a list of a few hundred
// keys costs most. For lists of up to some thousands; longer ones are better served by
// `stable_radix_sort`. `scratch` is a buffer the caller keeps from call to call (its contents are
// overwritten).
void sort_short_keys(std::vector<uint64_t>& keys, std::vector<uint64_t>& scratch);

}  // namespace tessel
