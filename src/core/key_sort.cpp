// Sorting positions by 64-bit keys: a least-significant-digit radix sort.
#include "core/key_sort.hpp"

#include <algorithm>

namespace tessel {

namespace {

// Below this many pairs a comparison sort is faster than the radix passes over 65536 buckets.
constexpr std::size_t radix_min_items = 4096;

}  // namespace

void sort_keyed_positions(std::vector<KeyedPosition>& keyed) {
    const std::size_t n = keyed.size();
    if (n < radix_min_items) {
        std::sort(keyed.begin(), keyed.end());
        return;
    }
    // Digits on which the keys differ: set in some key and clear in another.
    uint64_t any = 0, all = ~uint64_t(0);
    for (const KeyedPosition& k : keyed) {
        any |= k.first;
        all &= k.first;
    }
    const uint64_t varying = any & ~all;
    std::vector<KeyedPosition> buffer(n);
    std::vector<std::size_t> start(65537);
    for (int shift = 0; shift < 64; shift += 16) {
        if (((varying >> shift) & 0xffff) == 0) continue;
        std::fill(start.begin(), start.end(), 0);
        for (const KeyedPosition& k : keyed) ++start[((k.first >> shift) & 0xffff) + 1];
        for (std::size_t d = 0; d < 65536; ++d) start[d + 1] += start[d];
        for (const KeyedPosition& k : keyed) buffer[start[(k.first >> shift) & 0xffff]++] = k;
        keyed.swap(buffer);
    }
}

}  // namespace tessel
