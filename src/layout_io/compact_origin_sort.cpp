// In-place sorts of origin records: marks on the records' lattice where they lie densely on it,
// packed keys sorted by radix in the records' own storage where the coordinates pack into 64 bits,
// otherwise a most-significant-digit sort a byte at a time.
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

// The inverse of an odd number modulo 2^64: each Newton step doubles the correct low bits, from the
// three that x * x = 1 (mod 8) gives.
uint64_t odd_inverse(uint64_t odd) {
    uint64_t inverse = odd;
    for (int step = 0; step < 5; ++step) inverse *= 2 - odd * inverse;
    return inverse;
}

// One coordinate over a range of records: its least and greatest values, and the greatest
// odd * 2^shift that divides every difference between two of them (every difference from the
// first value), so that lattice coordinates a spacing apart that is no power of two still pack
// into the bits of their count.
struct CoordinateSpread {
    explicit CoordinateSpread(int64_t first_value) : first(first_value), low(first_value), high(first_value) {}

    void add(int64_t value) {
        low = std::min(low, value);
        high = std::max(high, value);
        const uint64_t offset =
            value >= first ? uint64_t(value) - uint64_t(first) : uint64_t(first) - uint64_t(value);
        offsets |= offset;
        // A multiple of the odd factor exactly when offset * inverse <= (2^64 - 1) / odd: a
        // multiplication per value, and a gcd only where the factor shrinks (fewer than 64 times).
        // While every offset is 0 the limit is 0, so the first other one sets the factor.
        if (offset * inverse > limit) {
            odd = std::gcd(odd, offset);
            odd >>= std::countr_zero(odd);
            inverse = odd_inverse(odd);
            limit = ~uint64_t(0) / odd;
        }
    }

    int64_t first;
    int64_t low;
    int64_t high;
    uint64_t offsets = 0;  // all offsets from the first value or-ed: their common power of two
    uint64_t odd = 0;      // 0 while every value is the first
    uint64_t inverse = 1;
    uint64_t limit = 0;
};

// A coordinate's values as quotients: (value - low) >> shift is a multiple of `odd` for every value,
// so times the inverse of `odd` it is the exact quotient, and one multiplication unpacks it.
struct Quotients {
    explicit Quotients(const CoordinateSpread& spread)
        : low(spread.low),
          shift(spread.offsets == 0 ? 0 : std::countr_zero(spread.offsets)),
          odd(spread.odd == 0 ? 1 : spread.odd),
          inverse(odd_inverse(odd)),
          largest(((uint64_t(spread.high) - uint64_t(spread.low)) >> shift) / odd),
          bits(std::bit_width(largest)) {}

    uint64_t pack(int64_t value) const { return ((uint64_t(value) - uint64_t(low)) >> shift) * inverse; }
    int64_t unpack(uint64_t quotient) const { return int64_t(uint64_t(low) + ((quotient * odd) << shift)); }

    int64_t low;
    int shift;
    uint64_t odd;
    uint64_t inverse;
    uint64_t largest;  // the quotient of the greatest value
    int bits;
};

// The pass's first-compared coordinate and the other.
template <bool column_pass>
int64_t major(const OriginRecord& record) {
    return column_pass ? record.x : record.y;
}
template <bool column_pass>
int64_t minor(const OriginRecord& record) {
    return column_pass ? record.y : record.x;
}
template <bool column_pass>
OriginRecord record_of(int64_t major_value, int64_t minor_value) {
    return column_pass ? OriginRecord{major_value, minor_value} : OriginRecord{minor_value, major_value};
}

// Bits of the quotient lattice allowed per record: beyond this the marks cost more to clear and read
// than the radix passes they spare.
constexpr unsigned __int128 lattice_bits_per_record = 8;

// Records that lie densely on their lattice of quotients and never repeat are sorted by marking each
// in a bitmap of that lattice, one row of bits per first-compared quotient, and writing the marks
// back in order: one sweep reads the records, one writes them, and no keys move in between. False,
// with the records untouched, when the lattice is too sparse or a record repeats (a mark holds no
// count).
template <bool column_pass>
bool sort_on_lattice(OriginRecord* first, OriginRecord* last, const Quotients& high, const Quotients& low) {
    const std::size_t n = std::size_t(last - first);
    const uint64_t rows = high.largest + 1;
    const uint64_t row_words = (low.largest >> 6) + 1;
    if (rows == 0 || row_words == 0 ||
        (unsigned __int128)rows * row_words * 64 > lattice_bits_per_record * (unsigned __int128)n)
        return false;
    std::vector<uint64_t> marks(std::size_t(rows * row_words), 0);
    for (const OriginRecord* record = first; record != last; ++record) {
        const uint64_t column = low.pack(minor<column_pass>(*record));
        uint64_t& word = marks[std::size_t(high.pack(major<column_pass>(*record)) * row_words + (column >> 6))];
        const uint64_t bit = uint64_t(1) << (column & 63);
        if (word & bit) return false;
        word |= bit;
    }
    OriginRecord* out = first;
    for (uint64_t row = 0; row < rows; ++row) {
        const int64_t major_value = high.unpack(row);
        const uint64_t* const words = marks.data() + std::size_t(row * row_words);
        for (uint64_t w = 0; w < row_words; ++w) {
            for (uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
                *out++ = record_of<column_pass>(major_value, low.unpack(w * 64 + uint64_t(std::countr_zero(bits))));
            }
        }
    }
    return true;
}

// Where the quotients of both coordinates fit in 64 bits together, each record is packed into one
// key (the first-compared coordinate's quotient above the other's) written over the first half of
// the array, the keys are sorted least significant digit first between the two halves, and
// unpacked back into records. A record is read before its key lands on its bytes and keys are read
// before a record is written over them, so the array is the only storage. `minor_rising`: the
// second-compared coordinate never falls in the records' order, so the first one's digits alone
// sort them (the passes keep the order of equal digits).
template <bool column_pass>
void sort_packed(OriginRecord* first, OriginRecord* last, const Quotients& high, const Quotients& low,
                 bool minor_rising) {
    const std::size_t n = std::size_t(last - first);
    const int minor_bits = low.bits;
    const int bits = high.bits + minor_bits;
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
    constexpr int digit_bits = 11;
    const int first_bit = minor_rising ? minor_bits : 0;
    const int digits = (bits - first_bit + digit_bits - 1) / digit_bits;
    const int width = digits == 0 ? 0 : (bits - first_bit + digits - 1) / digits;
    const std::size_t buckets = std::size_t(1) << width;
    std::vector<std::size_t> counts(std::size_t(digits) * buckets, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const OriginRecord record = first[i];
        const uint64_t major_key = high.pack(major<column_pass>(record));
        const uint64_t minor_key = low.pack(minor<column_pass>(record));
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
        first[i] = record_of<column_pass>(high.unpack(minor_bits >= 64 ? 0 : key >> minor_bits),
                                          low.unpack(key & minor_mask));
    }
}

// One sweep gathers what both sorts need, and whether the records are in order already (nothing to
// do) or their second-compared coordinate never falls. False when the quotients do not fit 64 bits
// together.
template <bool column_pass>
bool sort_on_quotients(OriginRecord* first, OriginRecord* last) {
    CoordinateSpread major_spread(major<column_pass>(*first));
    CoordinateSpread minor_spread(minor<column_pass>(*first));
    bool in_order = true;
    bool minor_rising = true;
    int64_t previous_major = major<column_pass>(*first);
    int64_t previous_minor = minor<column_pass>(*first);
    for (const OriginRecord* record = first + 1; record != last; ++record) {
        const int64_t major_value = major<column_pass>(*record);
        const int64_t minor_value = minor<column_pass>(*record);
        major_spread.add(major_value);
        minor_spread.add(minor_value);
        minor_rising &= previous_minor <= minor_value;
        in_order &= previous_major < major_value || (previous_major == major_value && previous_minor <= minor_value);
        previous_major = major_value;
        previous_minor = minor_value;
    }
    if (in_order) return true;
    const Quotients high(major_spread);
    const Quotients low(minor_spread);
    if (high.bits + low.bits > 64) return false;
    if (!sort_on_lattice<column_pass>(first, last, high, low)) sort_packed<column_pass>(first, last, high, low, minor_rising);
    return true;
}

}  // namespace

void radix_sort_origins(OriginRecord* first, OriginRecord* last, bool column_pass) {
    if (last - first < 2) return;
    if (last - first < comparison_sort_below) {
        std::sort(first, last, OriginOrder{column_pass});
    } else if (!(column_pass ? sort_on_quotients<true>(first, last) : sort_on_quotients<false>(first, last))) {
        sort_range(first, last, OriginKeys{column_pass}, 0);
    }
}

}  // namespace tessel::layout
