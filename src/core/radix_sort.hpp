// Sorting items by 64-bit integer keys with a radix sort, on the kernel's threads when large.
#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/parallel_sort.hpp"
#include "core/worker_pool.hpp"

namespace tessel {

// The key of a signed value in the order of unsigned keys: its sign bit flipped.
constexpr uint64_t signed_order_key(int64_t value) { return uint64_t(value) ^ (uint64_t(1) << 63); }

// An item to sort: its key and where it came from (the caller's index).
struct KeyedIndex {
    uint64_t key;
    uint32_t index;
};

// The bits in which the keys of a list differ: `low` is the lowest, `high` one past the highest
// (both 0 when every key is the same).
struct VaryingBits {
    int low = 0;
    int high = 0;
    uint64_t mask = 0;  // the differing bits themselves
};

template <class Items, class KeyOf>
VaryingBits varying_bits(const Items& items, const KeyOf& key_of) {
    uint64_t any = 0, all = ~uint64_t(0);
    for (const auto& item : items) {
        const uint64_t key = key_of(item);
        any |= key;
        all &= key;
    }
    const uint64_t mask = items.empty() ? 0 : any ^ all;
    if (mask == 0) return {};
    return {std::countr_zero(mask), 64 - std::countl_zero(mask), mask};
}

// Turns the digit counts of chunks of a list (`place[c * buckets + b]`: chunk c's items of digit b)
// into where each chunk's items of each digit go, bucket by bucket and chunk by chunk, so that a
// bucket keeps its items in their order; `start[b]` receives where bucket b begins.
inline void chunk_digit_places(std::vector<std::size_t>& place, std::size_t chunks, std::size_t buckets,
                               std::vector<std::size_t>& start) {
    std::size_t at = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        start[b] = at;
        for (std::size_t c = 0; c < chunks; ++c) {
            const std::size_t count = place[c * buckets + b];
            place[c * buckets + b] = at;
            at += count;
        }
    }
}

// Sorts `items` by key, items with equal keys kept in their order (a stable sort), so the result is
// one and the same on every thread count. Digits are taken only over the bits in which the keys
// differ, so keys packed from small coordinate ranges need few passes. Each pass counts digits in
// chunks on the threads, then moves every chunk's items to their places; keys of more than two
// digits take one pass and a comparison sort of each bucket.
// `key_of(item)` gives an item's key. `Items` is a vector; one whose allocator leaves new items unset
// (`UninitialisedVector`) spares the scratch buffer its serial first touch.
template <class Items, class KeyOf>
void stable_radix_sort(Items& items, KeyOf key_of) {
    using Item = typename Items::value_type;
    const std::size_t n = items.size();
    if (n < 2) return;
    const VaryingBits bits = varying_bits(items, key_of);
    if (bits.mask == 0) return;
    const uint64_t varying = bits.mask;
    constexpr int digit_bits = 11;
    constexpr std::size_t buckets = std::size_t(1) << digit_bits;
    constexpr std::size_t buckets_per_task = 64;
    const int low = bits.low, high = bits.high;
    const std::size_t chunks = std::min(std::size_t(std::max(1, kernel_threads())), n / parallel_sort_min_chunk + 1);
    std::vector<std::size_t> bounds(chunks + 1);
    for (std::size_t c = 0; c <= chunks; ++c) bounds[c] = c * n / chunks;
    Items moved(n);
    std::vector<std::size_t> place(chunks * buckets);
    std::vector<std::size_t> bucket_start(buckets + 1, n);
    // One pass: items into `moved` by their digit at `shift`, equal digits in their order.
    const auto pass = [&](int shift) {
        const auto digit = [shift, &key_of](const Item& item) { return std::size_t(key_of(item) >> shift) & (buckets - 1); };
        std::fill(place.begin(), place.end(), 0);
        parallel_for(chunks, [&](std::size_t c) {
            std::size_t* count = place.data() + c * buckets;
            for (std::size_t k = bounds[c]; k < bounds[c + 1]; ++k) ++count[digit(items[k])];
        });
        chunk_digit_places(place, chunks, buckets, bucket_start);
        parallel_for(chunks, [&](std::size_t c) {
            std::size_t* next = place.data() + c * buckets;
            for (std::size_t k = bounds[c]; k < bounds[c + 1]; ++k) moved[next[digit(items[k])]++] = items[k];
        });
        items.swap(moved);
    };
    // Keys wider than two digits (packed coordinates, mostly): one pass on the top digit, then each
    // bucket, a few hundred items on average, sorted where it lies by a stable comparison sort. The
    // passes left would each move every item to a scattered place, far dearer than sorting within
    // the cache; a bucket holding most items costs what a comparison sort of them all costs.
    if (high - low > 2 * digit_bits) {
        pass(high - digit_bits);
        moved = Items();
        parallel_ranges(buckets, buckets_per_task, [&](std::size_t first, std::size_t last) {
            for (std::size_t b = first; b < last; ++b)
                if (bucket_start[b + 1] - bucket_start[b] > 1)
                    std::stable_sort(items.begin() + std::ptrdiff_t(bucket_start[b]),
                                     items.begin() + std::ptrdiff_t(bucket_start[b + 1]),
                                     [&key_of](const Item& a, const Item& b) { return key_of(a) < key_of(b); });
        });
        return;
    }
    for (int shift = low; shift < high; shift += digit_bits)
        if (((varying >> shift) & (buckets - 1)) != 0) pass(shift);
}

template <class Items>
    requires std::same_as<typename Items::value_type, KeyedIndex>
void stable_radix_sort(Items& items) {
    stable_radix_sort(items, [](const KeyedIndex& item) { return item.key; });
}

// Keys that order points by x, then y: each coordinate less its least value, x in the high bits.
// `fits` is false when the two ranges need more than 64 bits together.
class PointKeys {
public:
    // Bounds of the points to key: least and greatest x and y.
    PointKeys(int64_t x_min, int64_t x_max, int64_t y_min, int64_t y_max)
        : x_min_(x_min), y_min_(y_min),
          y_bits_(std::bit_width(uint64_t(y_max) - uint64_t(y_min))),
          fits_(std::bit_width(uint64_t(x_max) - uint64_t(x_min)) + y_bits_ <= 64) {}
    bool fits() const { return fits_; }
    uint64_t operator()(int64_t x, int64_t y) const {
        const uint64_t high = uint64_t(x) - uint64_t(x_min_), low = uint64_t(y) - uint64_t(y_min_);
        return y_bits_ >= 64 ? low : (high << y_bits_) | low;
    }

private:
    int64_t x_min_, y_min_;
    int y_bits_;
    bool fits_;
};

// Point keys over the bounds of the points `xy(item)` gives ({x, y}) for a non-empty `items`.
template <class Items, class XY>
PointKeys bounding_point_keys(const Items& items, XY xy) {
    auto [x_min, y_min] = xy(items[0]);
    int64_t x_max = x_min, y_max = y_min;
    for (const auto& item : items) {
        const auto [x, y] = xy(item);
        x_min = std::min<int64_t>(x_min, x);
        x_max = std::max<int64_t>(x_max, x);
        y_min = std::min<int64_t>(y_min, y);
        y_max = std::max<int64_t>(y_max, y);
    }
    return PointKeys(x_min, x_max, y_min, y_max);
}

}  // namespace tessel
