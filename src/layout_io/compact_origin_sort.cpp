// An in-place most-significant-digit radix sort of origin records, a byte at a time.
#include "layout_io/compact_origin_sort.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/radix_sort.hpp"

namespace tessel::layout {

namespace {

// Below this many records a comparison sort beats another pass of counting.
constexpr std::ptrdiff_t comparison_sort_below = 256;

struct OriginKeys {
    bool column_pass;
    // Word 0 is the coordinate compared first, word 1 the other.
    uint64_t word(const OriginRecord& record, int which) const {
        const bool first_is_x = column_pass;
        const int64_t value = (which == 0) == first_is_x ? record.x : record.y;
        return signed_order_key(value);
    }
};

// Sorts a range whose records agree in every key byte above the current word's differing ones.
void sort_range(OriginRecord* first, OriginRecord* last, const OriginKeys& keys, int which) {
    while (last - first >= comparison_sort_below) {
        // Bytes where every record agrees are skipped: the pass starts at the highest differing one.
        const uint64_t base = keys.word(*first, which);
        uint64_t differing = 0;
        for (const OriginRecord* record = first; record != last; ++record) differing |= keys.word(*record, which) ^ base;
        if (differing == 0) {
            if (which == 1) return;
            which = 1;
            continue;
        }
        const int shift = (63 - std::countl_zero(differing)) / 8 * 8;
        const auto digit = [&](const OriginRecord& record) {
            return std::size_t((keys.word(record, which) >> shift) & 0xff);
        };
        std::array<std::size_t, 256> end{};
        for (const OriginRecord* record = first; record != last; ++record) ++end[digit(*record)];
        std::array<std::size_t, 256> next{};
        std::size_t offset = 0;
        for (std::size_t d = 0; d < 256; ++d) {
            next[d] = offset;
            offset += end[d];
            end[d] = offset;
        }
        // Each record is swapped straight into the next free place of its bucket.
        std::array<std::size_t, 256> begin = next;
        for (std::size_t d = 0; d < 256; ++d) {
            while (next[d] < end[d]) {
                const std::size_t home = digit(first[next[d]]);
                if (home == d) {
                    ++next[d];
                } else {
                    std::swap(first[next[d]], first[next[home]++]);
                }
            }
        }
        for (std::size_t d = 0; d < 256; ++d) {
            if (end[d] - begin[d] > 1) sort_range(first + begin[d], first + end[d], keys, which);
        }
        return;
    }
    std::sort(first, last, OriginOrder{keys.column_pass});
}

}  // namespace

void radix_sort_origins(OriginRecord* first, OriginRecord* last, bool column_pass) {
    if (last - first > 1) sort_range(first, last, OriginKeys{column_pass}, 0);
}

}  // namespace tessel::layout
