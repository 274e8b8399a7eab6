// Sorting positions by 64-bit keys: the shared stable radix sort, or a comparison sort when short.
#include "core/key_sort.hpp"

#include <algorithm>

#include "core/radix_sort.hpp"

namespace tessel {

namespace {

// Below this many pairs a comparison sort is faster than the radix passes.
constexpr std::size_t radix_min_items = 4096;

}  // namespace

void sort_keyed_positions(std::vector<KeyedPosition>& keyed) {
    const std::size_t n = keyed.size();
    if (n < radix_min_items) {
        std::sort(keyed.begin(), keyed.end());
        return;
    }
    stable_radix_sort(keyed, [](const KeyedPosition& k) { return k.first; });
}

}  // namespace tessel
