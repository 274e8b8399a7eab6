// Sorting short lists of 64-bit keys by merges without branches on the keys.
#include "core/short_key_sort.hpp"

#include <algorithm>
#include <utility>

namespace tessel {

void sort_short_keys(std::vector<uint64_t>& keys, std::vector<uint64_t>& scratch) {
    const std::size_t n = keys.size();
    if (n < 2) return;
    scratch.resize(n);
    uint64_t* from = keys.data();
    uint64_t* to = scratch.data();
    // Runs of four by a sorting network, the tail by insertion.
    auto order = [](uint64_t& a, uint64_t& b) {
        const uint64_t lo = std::min(a, b), hi = std::max(a, b);
        a = lo;
        b = hi;
    };
    std::size_t run_end = 0;
    for (; run_end + 4 <= n; run_end += 4) {
        uint64_t* r = from + run_end;
        order(r[0], r[1]);
        order(r[2], r[3]);
        order(r[0], r[2]);
        order(r[1], r[3]);
        order(r[1], r[2]);
    }
    for (std::size_t k = run_end + 1; k < n; ++k)
        for (std::size_t j = k; j > run_end && from[j] < from[j - 1]; --j) std::swap(from[j], from[j - 1]);
    for (std::size_t width = 4; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const uint64_t* a = from + lo;
            const uint64_t* a_end = from + std::min(lo + width, n);
            const uint64_t* b = a_end;
            const uint64_t* b_end = from + std::min(lo + 2 * width, n);
            uint64_t* out = to + lo;
            // The least keys from the front and the greatest from the back at once, two chains of
            // loads that do not wait for each other, ties taken as a stable merge takes them (from
            // the first run at the front, from the second at the back), so that the two ends are
            // that merge's first and last keys. While the steps from each end are fewer than either
            // run's length, no step reads past a run.
            const std::size_t both = std::size_t(std::min(a_end - a, b_end - b));
            const uint64_t* a_back = a_end - 1;
            const uint64_t* b_back = b_end - 1;
            uint64_t* out_back = to + (b_end - from) - 1;
            for (std::size_t k = 0; k < both; ++k) {
                const uint64_t x = *a, y = *b;
                const bool front_b = y < x;
                *out++ = front_b ? y : x;
                b += front_b;
                a += !front_b;
                const uint64_t xb = *a_back, yb = *b_back;
                const bool back_a = yb < xb;
                *out_back-- = back_a ? xb : yb;
                a_back -= back_a;
                b_back -= !back_a;
            }
            // What neither end took (the longer run's excess) goes between them.
            a_end = a_back + 1;
            b_end = b_back + 1;
            while (a != a_end && b != b_end) {
                const uint64_t x = *a, y = *b;
                const bool take_b = y < x;
                *out++ = take_b ? y : x;
                b += take_b;
                a += !take_b;
            }
            out = std::copy(a, a_end, out);
            std::copy(b, b_end, out);
        }
        std::swap(from, to);
    }
    if (from != keys.data()) std::copy(from, from + n, keys.data());
}

}  // namespace tessel
