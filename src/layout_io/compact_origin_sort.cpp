// In-place radix sorts of origin records: packed keys sorted in the records' own storage where the
// coordinates pack into 64 bits, otherwise a most-significant-digit sort a byte at a time.
#include "layout_io/compact_origin_sort.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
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

// One coordinate's values as small quotients: (value - low) is a multiple of `odd` << `shift` for
// every value, so it packs as ((value - low) >> shift) times the inverse of `odd` modulo 2^64 (an
// exact division), and unpacks by one multiplication. Lattice origins, a spacing apart that is no
// power of two, then take the bits of their count instead of those of their span.
struct Quotients {
    int64_t low = 0;
    int shift = 0;
    uint64_t odd = 1;
    uint64_t inverse = 1;
    int bits = 0;  // of the largest quotient

    uint64_t pack(int64_t value) const { return ((uint64_t(value) - uint64_t(low)) >> shift) * inverse; }
    int64_t unpack(uint64_t quotient) const { return int64_t(uint64_t(low) + ((quotient * odd) << shift)); }
};

// The inverse of an odd number modulo 2^64: each Newton step doubles the correct low bits, from the
// three that x * x = 1 (mod 8) gives.
uint64_t odd_inverse(uint64_t odd) {
    uint64_t inverse = odd;
    for (int step = 0; step < 5; ++step) inverse *= 2 - odd * inverse;
    return inverse;
}

// Narrows each coordinate's odd factor to the greatest one that divides every shifted offset. An
// offset u is a multiple of odd exactly when u * inverse(odd) <= (2^64 - 1) / odd, so the sweep
// costs a multiplication per value, and a gcd only where the factor shrinks (at most 64 times).
// Stops as soon as both factors are 1.
template <typename Major, typename Minor>
void narrow_odd_factors(const OriginRecord* first, const OriginRecord* last, const Major& major, const Minor& minor,
                        Quotients& high, Quotients& low) {
    Quotients* const both[2] = {&high, &low};
    uint64_t limit[2];
    for (int c = 0; c < 2; ++c) {
        Quotients& q = *both[c];
        q.inverse = odd_inverse(q.odd);
        limit[c] = ~uint64_t(0) / q.odd;
    }
    const auto narrow = [&](int c, uint64_t offset) {
        Quotients& q = *both[c];
        q.odd = std::gcd(q.odd, offset);
        q.inverse = odd_inverse(q.odd);
        limit[c] = ~uint64_t(0) / q.odd;
    };
    for (const OriginRecord* record = first; record != last && (high.odd != 1 || low.odd != 1); ++record) {
        const uint64_t u = (uint64_t(major(*record)) - uint64_t(high.low)) >> high.shift;
        const uint64_t v = (uint64_t(minor(*record)) - uint64_t(low.low)) >> low.shift;
        if (u * high.inverse > limit[0]) narrow(0, u);
        if (v * low.inverse > limit[1]) narrow(1, v);
    }
}

// Where the quotients of both coordinates fit in 64 bits together, each record is packed into one
// key (the first-compared coordinate's quotient above the other's) written over the first half of
// the array, the keys are sorted least significant digit first between the two halves, and
// unpacked back into records. A record is read before its key lands on its bytes and keys are read
// before a record is written over them, so the array is the only storage. False when the keys do
// not fit.
bool sort_packed(OriginRecord* first, OriginRecord* last, bool column_pass) {
    const std::size_t n = std::size_t(last - first);
    const auto major = [column_pass](const OriginRecord& record) { return column_pass ? record.x : record.y; };
    const auto minor = [column_pass](const OriginRecord& record) { return column_pass ? record.y : record.x; };
    int64_t major_low = major(*first), major_high = major_low, minor_low = minor(*first), minor_high = minor_low;
    // The low bits in which no two coordinates differ (lattice coordinates share many) are left out
    // of the keys.
    uint64_t major_differing = 0;
    uint64_t minor_differing = 0;
    // Records already in order need no move; records whose second-compared coordinate never falls
    // (a lattice read column by column, sorted for rows) need only the first coordinate's digits, as
    // the passes keep the order of equal digits.
    bool in_order = true;
    bool minor_rising = true;
    for (const OriginRecord* record = first; record != last; ++record) {
        major_low = std::min(major_low, major(*record));
        major_high = std::max(major_high, major(*record));
        minor_low = std::min(minor_low, minor(*record));
        minor_high = std::max(minor_high, minor(*record));
        major_differing |= uint64_t(major(*record)) ^ uint64_t(major(*first));
        minor_differing |= uint64_t(minor(*record)) ^ uint64_t(minor(*first));
        if (record != first) {
            const OriginRecord& previous = record[-1];
            minor_rising &= minor(previous) <= minor(*record);
            in_order &= major(previous) < major(*record) ||
                        (major(previous) == major(*record) && minor(previous) <= minor(*record));
        }
    }
    if (in_order) return true;
    Quotients high{major_low, major_differing == 0 ? 0 : std::countr_zero(major_differing)};
    Quotients low{minor_low, minor_differing == 0 ? 0 : std::countr_zero(minor_differing)};
    const uint64_t major_span = (uint64_t(major_high) - uint64_t(major_low)) >> high.shift;
    const uint64_t minor_span = (uint64_t(minor_high) - uint64_t(minor_low)) >> low.shift;
    // Each span is a multiple of its coordinate's odd factor: its own odd part is where that
    // factor's search starts.
    if (major_span != 0) high.odd = major_span >> std::countr_zero(major_span);
    if (minor_span != 0) low.odd = minor_span >> std::countr_zero(minor_span);
    constexpr int digit_bits = 11;
    const auto sorted_bits = [&](int major_bits, int minor_bits) {
        return minor_rising ? major_bits : major_bits + minor_bits;
    };
    // Worth a sweep only when it may save a pass.
    if (sorted_bits(std::bit_width(major_span), std::bit_width(minor_span)) > digit_bits) {
        narrow_odd_factors(first, last, major, minor, high, low);
    } else {
        high.odd = 1;
        low.odd = 1;
    }
    high.inverse = odd_inverse(high.odd);
    low.inverse = odd_inverse(low.odd);
    high.bits = std::bit_width(major_span / high.odd);
    low.bits = std::bit_width(minor_span / low.odd);
    const int minor_bits = low.bits;
    const int bits = high.bits + minor_bits;
    if (bits > 64) return false;

    unsigned char* const bytes = reinterpret_cast<unsigned char*>(first);
    const auto load = [](const unsigned char* at) {
        uint64_t value;
        std::memcpy(&value, at, sizeof value);
        return value;
    };
    const auto store = [](unsigned char* at, uint64_t value) { std::memcpy(at, &value, sizeof value); };
    // The digits span the bits that decide the order, in as few passes as 11-bit digits allow and
    // each as narrow as those passes allow (fewer buckets to scatter into). Every digit's counts are
    // taken while packing: one sweep instead of one per digit.
    const int first_bit = minor_rising ? minor_bits : 0;
    const int digits = (bits - first_bit + digit_bits - 1) / digit_bits;
    const int width = digits == 0 ? 0 : (bits - first_bit + digits - 1) / digits;
    const std::size_t buckets = std::size_t(1) << width;
    std::vector<std::size_t> counts(std::size_t(digits) * buckets, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const OriginRecord record = first[i];
        const uint64_t major_key = high.pack(major(record));
        const uint64_t minor_key = low.pack(minor(record));
        const uint64_t key = minor_bits >= 64 ? minor_key : (major_key << minor_bits) | minor_key;
        store(bytes + 8 * i, key);
        for (int d = 0; d < digits; ++d) {
            ++counts[std::size_t(d) * buckets + (std::size_t(key >> (first_bit + d * width)) & (buckets - 1))];
        }
    }
    unsigned char* from = bytes;
    unsigned char* to = bytes + 8 * n;
    for (int d = 0; d < digits; ++d) {
        std::size_t* const count = counts.data() + std::size_t(d) * buckets;
        const int shift = first_bit + d * width;
        const auto digit = [shift, buckets](uint64_t key) { return std::size_t(key >> shift) & (buckets - 1); };
        // A digit that all keys share moves nothing.
        if (count[digit(load(from))] == n) continue;
        std::size_t offset = 0;
        for (std::size_t b = 0; b < buckets; ++b) offset += std::exchange(count[b], offset);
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
        const int64_t major_value = high.unpack(minor_bits >= 64 ? 0 : key >> minor_bits);
        const int64_t minor_value = low.unpack(key & minor_mask);
        first[i] = column_pass ? OriginRecord{major_value, minor_value} : OriginRecord{minor_value, major_value};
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
