// In-place radix sorts of origin records: packed keys sorted in the records' own storage where the
// coordinates pack into 64 bits, otherwise a most-significant-digit sort a byte at a time.
#include "layout_io/compact_origin_sort.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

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

// Where the spans of both coordinates fit in 64 bits together, each record is packed into one key
// (the first-compared coordinate's offset above the other's) written over the first half of the
// array, the keys are sorted least significant digit first between the two halves, and unpacked
// back into records. A record is read before its key lands on its bytes and keys are read before a
// record is written over them, so the array is the only storage. False when the keys do not fit.
bool sort_packed(OriginRecord* first, OriginRecord* last, bool column_pass) {
    const std::size_t n = std::size_t(last - first);
    const auto major = [column_pass](const OriginRecord& record) { return column_pass ? record.x : record.y; };
    const auto minor = [column_pass](const OriginRecord& record) { return column_pass ? record.y : record.x; };
    int64_t major_low = major(*first), major_high = major_low, minor_low = minor(*first), minor_high = minor_low;
    // The low bits in which no two coordinates differ (lattice coordinates share many) are left out
    // of the keys.
    uint64_t major_differing = 0;
    uint64_t minor_differing = 0;
    for (const OriginRecord* record = first; record != last; ++record) {
        major_low = std::min(major_low, major(*record));
        major_high = std::max(major_high, major(*record));
        minor_low = std::min(minor_low, minor(*record));
        minor_high = std::max(minor_high, minor(*record));
        major_differing |= uint64_t(major(*record)) ^ uint64_t(major(*first));
        minor_differing |= uint64_t(minor(*record)) ^ uint64_t(minor(*first));
    }
    const int major_shift = major_differing == 0 ? 0 : std::countr_zero(major_differing);
    const int minor_shift = minor_differing == 0 ? 0 : std::countr_zero(minor_differing);
    const int minor_bits = std::bit_width((uint64_t(minor_high) - uint64_t(minor_low)) >> minor_shift);
    const int bits = std::bit_width((uint64_t(major_high) - uint64_t(major_low)) >> major_shift) + minor_bits;
    if (bits > 64) return false;
    if (bits == 0) return true;

    unsigned char* const bytes = reinterpret_cast<unsigned char*>(first);
    const auto load = [](const unsigned char* at) {
        uint64_t value;
        std::memcpy(&value, at, sizeof value);
        return value;
    };
    const auto store = [](unsigned char* at, uint64_t value) { std::memcpy(at, &value, sizeof value); };
    // Every digit's counts are taken while packing: one sweep instead of one per digit.
    constexpr int digit_bits = 11;
    constexpr std::size_t buckets = std::size_t(1) << digit_bits;
    const int digits = (bits + digit_bits - 1) / digit_bits;
    std::vector<std::array<std::size_t, buckets>> counts(std::size_t(digits), std::array<std::size_t, buckets>{});
    for (std::size_t i = 0; i < n; ++i) {
        const OriginRecord record = first[i];
        const uint64_t high = (uint64_t(major(record)) - uint64_t(major_low)) >> major_shift;
        const uint64_t low = (uint64_t(minor(record)) - uint64_t(minor_low)) >> minor_shift;
        const uint64_t key = minor_bits >= 64 ? low : (high << minor_bits) | low;
        store(bytes + 8 * i, key);
        for (int d = 0; d < digits; ++d) ++counts[std::size_t(d)][std::size_t(key >> (d * digit_bits)) & (buckets - 1)];
    }
    unsigned char* from = bytes;
    unsigned char* to = bytes + 8 * n;
    for (int d = 0; d < digits; ++d) {
        std::array<std::size_t, buckets>& count = counts[std::size_t(d)];
        const int shift = d * digit_bits;
        const auto digit = [shift](uint64_t key) { return std::size_t(key >> shift) & (buckets - 1); };
        // A digit that all keys share moves nothing.
        if (count[digit(load(from))] == n) continue;
        std::size_t offset = 0;
        for (std::size_t& c : count) offset += std::exchange(c, offset);
        for (std::size_t i = 0; i < n; ++i) {
            const uint64_t key = load(from + 8 * i);
            store(to + 8 * count[digit(key)]++, key);
        }
        std::swap(from, to);
    }
    if (from != bytes) std::memcpy(bytes, from, 8 * n);
    const uint64_t minor_mask = minor_bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << minor_bits) - 1;
    for (std::size_t i = n; i-- > 0;) {
        const uint64_t key = load(bytes + 8 * i);
        const int64_t high = int64_t(uint64_t(major_low) + ((minor_bits >= 64 ? 0 : key >> minor_bits) << major_shift));
        const int64_t low = int64_t(uint64_t(minor_low) + ((key & minor_mask) << minor_shift));
        first[i] = column_pass ? OriginRecord{high, low} : OriginRecord{low, high};
    }
    return true;
}

}  // namespace

void radix_sort_origins(OriginRecord* first, OriginRecord* last, bool column_pass) {
    if (last - first < 2) return;
    if (last - first < comparison_sort_below) {
        std::sort(first, last, OriginOrder{column_pass});
    } else if (!sort_packed(first, last, column_pass)) {
        sort_range(first, last, OriginKeys{column_pass}, 0);
    }
}

}  // namespace tessel::layout
