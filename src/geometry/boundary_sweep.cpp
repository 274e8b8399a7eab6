// The boolean boundary of cut operand edges by a sweep in vertical strips.
//
// Pieces do not cross, so the winding numbers of both operands are a function of the place: the
// numbers above a non-vertical piece are those below it plus its counts, and those below a piece
// starting at x are those above the nearest piece under it just right of x. A strip starts from the
// pieces spanning its left line, ordered by y there, with the numbers above each as prefix sums of
// their counts; from then on a balanced tree of the pieces crossing the sweep line keeps, for each,
// the numbers above it. Vertical pieces take the numbers left of them from the nearest piece under
// their top end among those reaching their x from the left. Every piece belongs to the one strip in
// which it starts, so the strips run independently.
#include "geometry/boundary_sweep.hpp"

#include <algorithm>
#include <bit>
#include <iterator>
#include <cstddef>
#include <limits>
#include <memory>
#include <set>
#include <utility>

#include "core/exact_arithmetic.hpp"
#include "core/parallel_sort.hpp"
#include "core/radix_sort.hpp"
#include "core/release_storage.hpp"
#include "core/uninitialised_vector.hpp"
#include "core/worker_pool.hpp"
#include "geometry/boolean_operation.hpp"

namespace tessel {

namespace {

// A piece's ends, the lesser first.
struct Span {
    int64_t x0, y0, x1, y1;
};

// Distinct pieces with the counts of both operands added.
struct Piece : Span {
    int counts[2];
    bool vertical() const { return x0 == x1; }
};

// The winding numbers of both operands on one side of a piece.
struct Cover {
    int w[2] = {0, 0};
    unsigned operands() const { return (w[0] > 0 ? 1u : 0u) | (w[1] > 0 ? 2u : 0u); }
};

Cover plus(Cover c, const Piece& p) {
    c.w[0] += p.counts[0];
    c.w[1] += p.counts[1];
    return c;
}

// Twice the signed area of (p0, p1, (x, y)): positive when (x, y) lies above the line of a
// non-vertical piece.
// Coordinates differ by less than 2^62, so the differences fit 64 bits; where all four fit 32 bits
// (nearly always on chips) the products and their difference fit 64 bits too, and the 128-bit
// products, a few times dearer in the sweep's hottest comparisons, are not needed.
int128 side(const Span& p, int64_t x, int64_t y) {
    const int64_t dx = p.x1 - p.x0, dy = p.y1 - p.y0, ex = x - p.x0, ey = y - p.y0;
    constexpr uint64_t bias = uint64_t(1) << 31;
    if (((uint64_t(dx) + bias) | (uint64_t(dy) + bias) | (uint64_t(ex) + bias) | (uint64_t(ey) + bias)) >> 32 == 0)
        return dx * ey - dy * ex;
    return int128(dx) * ey - int128(dy) * ex;
}

// True when non-vertical `a` lies below non-vertical `b` where both cross a vertical line (they
// do not cross each other): the one starting further right is placed by its start, or where it
// starts on the other, by its end.
bool below(const Span& a, const Span& b) {
    if (a.x0 >= b.x0) {
        const int128 s = side(b, a.x0, a.y0);
        return s != 0 ? s < 0 : side(b, a.x1, a.y1) < 0;
    }
    const int128 s = side(a, b.x0, b.y0);
    return s != 0 ? s > 0 : side(a, b.x1, b.y1) > 0;
}

// The greatest y at or below a non-vertical piece where it meets the vertical line at x, within
// its x range.
int64_t y_floor_at(const Span& p, int64_t x) {
    const int128 dx = int128(p.x1) - p.x0;
    const int128 rise = (int128(p.y1) - p.y0) * (int128(x) - p.x0);
    int128 q = rise / dx;
    if (rise % dx != 0 && rise < 0) --q;
    return int64_t(p.y0 + q);
}

// Lexicographic order of the ends, which puts repeats next to each other and both kinds of pieces
// in the order of their starts.
bool ends_less(const Piece& a, const Piece& b) {
    if (a.x0 != b.x0) return a.x0 < b.x0;
    if (a.y0 != b.y0) return a.y0 < b.y0;
    if (a.x1 != b.x1) return a.x1 < b.x1;
    return a.y1 < b.y1;
}

bool same_ends(const Piece& a, const Piece& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

bool same_start(const Piece& a, const Piece& b) { return a.x0 == b.x0 && a.y0 == b.y0; }

// Pieces in a buffer that the threads fill: every large one here is written once in full.
using PieceList = UninitialisedVector<Piece>;

Piece piece_of(const OperandPiece& p) {
    Piece piece{{p.segment.first.x, p.segment.first.y, p.segment.second.x, p.segment.second.y}, {0, 0}};
    piece.counts[p.operand == 0 ? 0 : 1] = p.count;
    return piece;
}

// Sorts items[0, n) by the 64-bit keys `key_of` gives, equal keys in no set order, moving them
// through `scratch` (room for n items); the result is left in `scratch` when `into_scratch` holds,
// in `items` otherwise. A digit at a time from the top, each bucket on its own, the digit taken from
// the highest bit in which the bucket's keys differ: points crowded in narrow bands of x (crossings
// of long parallel edges come in such bands) share their top bits, which a fixed top digit would
// leave to a comparison sort of each band, while here those bits are passed by.
template <class T, class KeyOf>
void sort_bucket(T* items, T* scratch, std::size_t n, const KeyOf& key_of, bool into_scratch) {
    constexpr std::size_t few = 32;
    constexpr int max_digit_bits = 11;
    constexpr std::size_t stack_buckets = 256;  // the tables of larger digits, for buckets of thousands, go on the heap
    T* const to = into_scratch ? scratch : items;
    if (n > few) {
        uint64_t any = 0, all = ~uint64_t(0);
        for (std::size_t k = 0; k < n; ++k) {
            const uint64_t key = key_of(items[k]);
            any |= key;
            all &= key;
        }
        const int bits = int(std::bit_width(any ^ all));
        if (bits == 0) {
            if (into_scratch) std::copy(items, items + n, scratch);
            return;
        }
        // About eight items a bucket.
        const int digit_bits = std::clamp(int(std::bit_width(n)) - 3, 1, std::min(bits, max_digit_bits));
        const int shift = bits - digit_bits;
        const std::size_t buckets = std::size_t(1) << digit_bits;
        const auto digit = [&](const T& item) { return std::size_t(key_of(item) >> shift) & (buckets - 1); };
        uint32_t on_stack[2 * stack_buckets + 1];
        std::vector<uint32_t> on_heap;
        uint32_t* const start = buckets <= stack_buckets ? on_stack : (on_heap.resize(2 * buckets + 1), on_heap.data());
        uint32_t* const next = start + buckets + 1;
        std::fill(start, start + buckets + 1, 0);
        for (std::size_t k = 0; k < n; ++k) ++start[digit(items[k]) + 1];
        for (std::size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
        std::copy(start, start + buckets, next);
        for (std::size_t k = 0; k < n; ++k) scratch[next[digit(items[k])]++] = items[k];
        // The buckets now lie in the scratch buffer: each is sorted from there to where the result
        // is wanted, with no copy on the way.
        for (std::size_t b = 0; b < buckets; ++b)
            sort_bucket(scratch + start[b], items + start[b], start[b + 1] - start[b], key_of, !into_scratch);
        return;
    }
    // Few items: inserted one by one where they belong.
    for (std::size_t i = 0; i < n; ++i) {
        const T item = items[i];
        const uint64_t key = key_of(item);
        std::size_t j = i;
        for (; j > 0 && key < key_of(to[j - 1]); --j) to[j] = to[j - 1];
        to[j] = item;
    }
}

// Sorts `items` (fewer than 2^32) by `key_of` as `sort_bucket` does, on the kernel's threads: the
// top digit's pass in chunks, then the buckets in groups. The result does not depend on the number
// of threads: the pass keeps the items of a bucket in their order, and a bucket is sorted on one
// thread.
template <class Items, class KeyOf>
void radix_sort(Items& items, const KeyOf& key_of) {
    using Item = typename Items::value_type;
    const std::size_t n = items.size();
    if (n < 2) return;
    const std::size_t chunks = std::min(std::size_t(std::max(1, kernel_threads())), n / parallel_sort_min_chunk + 1);
    const auto chunk_first = [&](std::size_t c) { return c * n / chunks; };
    // On one thread: a pass this light costs less than waking the others once more.
    const int bits = varying_bits(items, key_of).high;
    if (bits == 0) return;
    constexpr int top_digit_bits = 11;
    constexpr std::size_t buckets_per_task = 64;
    const int shift = std::max(0, bits - top_digit_bits);
    const std::size_t buckets = std::size_t(1) << (bits - shift);
    const auto digit = [&](const Item& item) { return std::size_t(key_of(item) >> shift) & (buckets - 1); };
    std::vector<std::size_t> place(chunks * buckets, 0), start(buckets + 1);
    parallel_for(chunks, [&](std::size_t c) {
        std::size_t* count = place.data() + c * buckets;
        for (std::size_t k = chunk_first(c); k < chunk_first(c + 1); ++k) ++count[digit(items[k])];
    });
    chunk_digit_places(place, chunks, buckets, start);
    start[buckets] = n;
    Items scratch(n);
    parallel_for(chunks, [&](std::size_t c) {
        std::size_t* next = place.data() + c * buckets;
        for (std::size_t k = chunk_first(c); k < chunk_first(c + 1); ++k) scratch[next[digit(items[k])]++] = items[k];
    });
    parallel_ranges(buckets, buckets_per_task, [&](std::size_t first, std::size_t last) {
        for (std::size_t b = first; b < last; ++b)
            sort_bucket(scratch.data() + start[b], items.data() + start[b], start[b + 1] - start[b], key_of, true);
    });
}

// How many pieces ahead a scattered gather asks for its reads.
constexpr std::size_t gather_distance = 16;

// The input's pieces sorted by `ends_less`. Where the starts' coordinates pack into one key, a radix
// sort orders the pieces' indices by start, the pieces are gathered from the input in that order,
// and the few sharing a start are then ordered by their end, in runs taken by the block holding
// their first piece. Each piece is written once, with no other copy of the input: on this path the
// cost of a buffer is mostly the first touch of its pages.
PieceList sorted_pieces(std::span<const OperandPiece> input, std::size_t block) {
    const std::size_t n = input.size();
    PieceList sorted(n);
    const PointKeys key = n == 0 ? PointKeys(0, 0, 0, 0)
                                 : bounding_point_keys(input, [](const OperandPiece& p) {
                                       return std::pair{p.segment.first.x, p.segment.first.y};
                                   });
    if (!key.fits() || n >= (std::size_t(1) << 32)) {
        std::vector<Piece> all(n);
        parallel_ranges(n, block, [&](std::size_t first, std::size_t last) {
            for (std::size_t k = first; k < last; ++k) all[k] = piece_of(input[k]);
        });
        parallel_sort(all, ends_less);
        parallel_ranges(n, block, [&](std::size_t first, std::size_t last) {
            std::copy(all.begin() + std::ptrdiff_t(first), all.begin() + std::ptrdiff_t(last),
                      sorted.begin() + std::ptrdiff_t(first));
        });
        return sorted;
    }
    UninitialisedVector<KeyedIndex> keyed(n);
    parallel_ranges(n, block, [&](std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k)
            keyed[k] = {key(input[k].segment.first.x, input[k].segment.first.y), uint32_t(k)};
    });
    radix_sort(keyed, [](const KeyedIndex& item) { return item.key; });
    // The gather reads the input at scattered places: each read is asked for a few pieces early.
    parallel_ranges(n, block, [&](std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k) {
            if (k + gather_distance < last) __builtin_prefetch(&input[keyed[k + gather_distance].index]);
            sorted[k] = piece_of(input[keyed[k].index]);
        }
    });
    release_storage(keyed);
    parallel_ranges(n, block, [&](std::size_t first, std::size_t last) {
        std::size_t k = first;
        while (k > 0 && k < last && same_start(sorted[k], sorted[k - 1])) ++k;
        while (k < last) {
            std::size_t run_end = k + 1;
            while (run_end < n && same_start(sorted[run_end], sorted[k])) ++run_end;
            if (run_end - k > 1)
                std::sort(sorted.begin() + std::ptrdiff_t(k), sorted.begin() + std::ptrdiff_t(run_end), ends_less);
            k = run_end;
        }
    });
    return sorted;
}

// The distinct pieces, non-vertical and vertical apart, each in the order of its start; pieces
// from one point come from the lowest slope up (the order in which they stack just right of it).
// Pieces whose counts cancel bound nothing and are dropped. The sorted pieces are merged in blocks
// of at least `block` pieces cut where the start point changes, so that repeats and the pieces
// from one point stay within a block and the blocks run on the threads. The sloped pieces keep the
// sorted buffer, moved to its front on one thread (cheaper than the first touch of another).
void distinct_pieces(std::span<const OperandPiece> input, PieceList& sloped, PieceList& vertical,
                     std::size_t block) {
    PieceList all = sorted_pieces(input, block);
    const std::size_t n = all.size();

    std::vector<std::size_t> cut{0};
    for (std::size_t k = block; k < n;) {
        while (k < n && same_start(all[k], all[k - 1])) ++k;
        if (k >= n) break;
        cut.push_back(k);
        k += block;
    }
    cut.push_back(n);
    const std::size_t blocks = cut.size() - 1;
    // Each block merged in place: its sloped pieces to its front, each point's sorted while they are
    // at hand, its vertical ones to a list of the block's own.
    std::vector<std::size_t> merged_end(blocks), vertical_at(blocks + 1, 0);
    std::vector<std::vector<Piece>> block_vertical(blocks);
    parallel_for(blocks, [&](std::size_t b) {
        std::size_t out = cut[b], point_out = out;
        for (std::size_t k = cut[b]; k < cut[b + 1];) {
            Piece merged = all[k];
            for (++k; k < cut[b + 1] && same_ends(all[k], merged); ++k) {
                merged.counts[0] += all[k].counts[0];
                merged.counts[1] += all[k].counts[1];
            }
            if (merged.counts[0] != 0 || merged.counts[1] != 0) {
                if (merged.vertical()) block_vertical[b].push_back(merged);
                else all[out++] = merged;
            }
            if (k == cut[b + 1] || !same_start(all[k], merged)) {
                if (out - point_out > 1)
                    std::sort(all.begin() + std::ptrdiff_t(point_out), all.begin() + std::ptrdiff_t(out), below);
                point_out = out;
            }
        }
        merged_end[b] = out;
        vertical_at[b + 1] = block_vertical[b].size();
    });
    for (std::size_t b = 0; b < blocks; ++b) vertical_at[b + 1] += vertical_at[b];
    vertical.resize(vertical_at[blocks]);
    parallel_for(blocks, [&](std::size_t b) {
        std::copy(block_vertical[b].begin(), block_vertical[b].end(), vertical.begin() + std::ptrdiff_t(vertical_at[b]));
    });
    // Every sloped piece moves to or below where it is, and blocks move in order.
    std::size_t to_sloped = 0;
    for (std::size_t b = 0; b < blocks; ++b)
        for (std::size_t k = cut[b]; k < merged_end[b]; ++k) all[to_sloped++] = all[k];
    all.resize(to_sloped);
    sloped.swap(all);
}

// Which side of a piece is in the result, from the operands covering its two sides (bit 0: the
// first operand, bit 1: the second): +1 for the side above or left (the left of the piece run
// from its lesser end), -1 for the other, 0 when it is no boundary.
template <int32_t Operation>
int result_side(unsigned left, unsigned right) {
    if (left == right) return 0;
    auto in = [](unsigned operands) {
        if constexpr (Operation == boolean_union) return operands != 0;
        else if constexpr (Operation == boolean_intersection) return operands == 3;
        else if constexpr (Operation == boolean_difference) return operands == 1;
        else return operands == 1 || operands == 2;
    };
    const bool l = in(left), r = in(right);
    return l == r ? 0 : l ? 1 : -1;
}

// A piece crossing the sweep line with the winding numbers above it; its ends are kept here so
// that comparisons stay within the tree's nodes.
struct Active : Span {
    Cover above;
};

// A point on the sweep line.
struct Probe {
    int64_t x, y;
};

struct ActiveOrder {
    using is_transparent = void;
    bool operator()(const Active& a, const Active& b) const { return below(a, b); }
    // A piece is before a point when the point lies strictly above it.
    bool operator()(const Active& a, const Probe& p) const { return side(a, p.x, p.y) > 0; }
    bool operator()(const Probe& p, const Active& a) const { return side(a, p.x, p.y) < 0; }
};

// The strips: sloped pieces begin[s] .. begin[s + 1] - 1 start in strip s, which covers x from
// left[s] up to left[s + 1] (left[0] and the end are unbounded).
struct Strips {
    std::vector<std::size_t> begin;
    std::vector<int64_t> left;
};

Strips cut_strips(const PieceList& sloped, std::size_t wanted) {
    Strips strips;
    strips.begin.push_back(0);
    strips.left.push_back(std::numeric_limits<int64_t>::min());
    const std::size_t n = sloped.size();
    for (std::size_t s = 1; s < wanted; ++s) {
        std::size_t k = std::max(s * n / wanted, strips.begin.back() + 1);
        while (k < n && sloped[k].x0 == sloped[k - 1].x0) ++k;
        if (k >= n) break;
        strips.begin.push_back(k);
        strips.left.push_back(sloped[k].x0);
    }
    strips.begin.push_back(n);
    return strips;
}

// How many pieces above its hint an insertion looks for its place before it searches the tree.
constexpr int hint_steps = 4;

// How many ends ahead the sweep asks for their nodes.
constexpr std::size_t end_distance = 8;

// Blocks that a strip's tree draws its nodes from, one node size per pool. Nodes of one tree then
// lie together in memory, whatever state the heap is in (after other work has left it in many
// small pieces, nodes from it would be strewn over all of them and every step down the tree would
// miss the caches); all go at once when the strip ends.
class NodeBlocks {
public:
    explicit NodeBlocks(std::size_t node_size)
        : node_size_((node_size + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                     alignof(std::max_align_t)) {}
    NodeBlocks(const NodeBlocks&) = delete;
    NodeBlocks& operator=(const NodeBlocks&) = delete;

    std::size_t node_size() const { return node_size_; }

    void* take() {
        if (free_) {
            void* p = free_;
            free_ = *static_cast<void**>(free_);
            return p;
        }
        if (left_ == 0) {
            blocks_.emplace_back(new std::byte[node_size_ * nodes_per_block]);
            next_ = blocks_.back().get();
            left_ = nodes_per_block;
        }
        void* p = next_;
        next_ += node_size_;
        --left_;
        return p;
    }

    void give_back(void* p) {
        *static_cast<void**>(p) = free_;
        free_ = p;
    }

private:
    static constexpr std::size_t nodes_per_block = 1024;
    std::size_t node_size_;
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::byte* next_ = nullptr;
    std::size_t left_ = 0;
    void* free_ = nullptr;
};

// The allocator of a tree over `NodeBlocks`: single nodes come from the blocks, anything else from
// the heap.
template <typename T>
struct BlockAllocator {
    using value_type = T;
    NodeBlocks* blocks;

    explicit BlockAllocator(NodeBlocks* b) : blocks(b) {}
    template <typename U>
    BlockAllocator(const BlockAllocator<U>& other) : blocks(other.blocks) {}

    T* allocate(std::size_t n) {
        if (n == 1 && sizeof(T) <= blocks->node_size() && alignof(T) <= alignof(std::max_align_t))
            return static_cast<T*>(blocks->take());
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) {
        if (n == 1 && sizeof(T) <= blocks->node_size() && alignof(T) <= alignof(std::max_align_t))
            blocks->give_back(p);
        else
            std::allocator<T>().deallocate(p, n);
    }
    template <typename U>
    bool operator==(const BlockAllocator<U>& other) const { return blocks == other.blocks; }
};

template <int32_t Operation>
class StripSweep {
public:
    StripSweep(const PieceList& sloped, const PieceList& vertical, std::vector<BoundaryEdge>& out)
        : sloped_(sloped), vertical_(vertical), out_(out), active_(ActiveOrder{}, BlockAllocator<Active>(&nodes_)) {}

    // Sloped pieces [first, last) start at x in [x_begin, x_end), and so do vertical pieces
    // [vertical_first, vertical_last).
    void run(std::size_t first, std::size_t last, int64_t x_begin, int64_t x_end, std::size_t vertical_first,
             std::size_t vertical_last) {
        first_ = first;
        // Each piece gives at most one edge: room for all spares the output its copies as it grows.
        out_.reserve(out_.size() + (last - first) + (vertical_last - vertical_first));
        start_from_left(first, last, x_begin, x_end);
        for (std::size_t k = first; k < last; ++k)
            if (sloped_[k].x1 < x_end) add_end(sloped_[k].x1, sloped_[k].y1, uint32_t(spanning_ + k - first));
        sort_ends();
        where_.resize(spanning_ + (last - first));

        std::size_t next = first, next_vertical = vertical_first, next_end = 0;
        while (next < last || next_vertical < vertical_last) {
            int64_t x = std::numeric_limits<int64_t>::max();
            if (next < last) x = sloped_[next].x0;
            if (next_vertical < vertical_last) x = std::min(x, vertical_[next_vertical].x0);
            // Pieces ending left of x no longer meet the sweep line; those ending at x still
            // bound the region left of the vertical pieces there.
            for (; next_end < ends_.size() && ends_[next_end].x < x; ++next_end) retire(where_[ends_[next_end].slot]);
            for (; next_vertical < vertical_last && vertical_[next_vertical].x0 == x; ++next_vertical)
                emit_vertical(vertical_[next_vertical]);
            // Point by point up the line: the pieces ending at a point leave a gap in the order
            // which the pieces starting there fill.
            while (next < last && sloped_[next].x0 == x) {
                ask_ahead(next_end);
                const int64_t y = sloped_[next].y0;
                for (; next_end < ends_.size() && ends_[next_end].x == x && ends_[next_end].y < y; ++next_end)
                    retire(where_[ends_[next_end].slot]);
                const std::size_t ended = next_end, starting = next;
                while (next_end < ends_.size() && ends_[next_end].x == x && ends_[next_end].y == y) ++next_end;
                while (next < last && sloped_[next].x0 == x && sloped_[next].y0 == y) ++next;
                if (!take_over(ended, next_end, starting, next)) {
                    Iterator gap = active_.end();
                    for (std::size_t e = ended; e < next_end; ++e) {
                        gap = std::next(where_[ends_[e].slot]);
                        retire(where_[ends_[e].slot]);
                    }
                    // Pieces from one point come in the order they stack, each just below the last
                    // one's upper neighbour. With none ending there, the next place up from the last
                    // insertion on this line is where they go, on boundaries that start along it.
                    const Iterator* hint = next_end > ended ? &gap : finger_x_ == x ? &finger_ : nullptr;
                    for (std::size_t k = starting; k < next; ++k) {
                        gap = insert(uint32_t(k), hint);
                        hint = &gap;
                    }
                    finger_ = gap;
                    finger_x_ = x;
                }
            }
        }
    }

private:
    using Tree = std::set<Active, ActiveOrder, BlockAllocator<Active>>;
    using Iterator = typename Tree::iterator;
    using Node = typename Tree::node_type;

    // A piece's right end and where its position in the tree is kept.
    struct End {
        int64_t x, y;
        uint32_t slot;
    };

    // The pieces spanning the strip's left line just left of it, ordered by y there, with the
    // winding numbers above each summed from below. The strip's own pieces are [first, last).
    void start_from_left(std::size_t first, std::size_t last, int64_t x_begin, int64_t x_end) {
        // Each with its own counts until they are summed, and where it passes the line rounded down:
        // pieces apart there need no slope products to be ordered.
        std::vector<std::pair<int64_t, Active>> spanning;
        for (std::size_t k = 0; k < first; ++k) {
            const Piece& p = sloped_[k];
            if (p.x1 >= x_begin) spanning.push_back({y_floor_at(p, x_begin), Active{p, {{p.counts[0], p.counts[1]}}}});
        }
        std::sort(spanning.begin(), spanning.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : below(a.second, b.second);
        });
        spanning_ = spanning.size();
        where_.resize(spanning_);
        ends_.reserve(spanning_ + (last - first));
        Cover cover;
        for (std::size_t i = 0; i < spanning_; ++i) {
            Active& a = spanning[i].second;
            cover.w[0] += a.above.w[0];
            cover.w[1] += a.above.w[1];
            a.above = cover;
            where_[i] = active_.insert(active_.end(), a);
            if (a.x1 < x_end) add_end(a.x1, a.y1, uint32_t(i));
        }
    }

    // Lists a piece's right end, and takes it into the bounds of the ends' points, which key their sort.
    void add_end(int64_t x, int64_t y, uint32_t slot) {
        ends_.push_back({x, y, slot});
        end_x_min_ = std::min(end_x_min_, x);
        end_x_max_ = std::max(end_x_max_, x);
        end_y_min_ = std::min(end_y_min_, y);
        end_y_max_ = std::max(end_y_max_, y);
    }

    // The ends by point; those at one point may come in any order, as each only leaves the tree.
    // The radix sort moves the ends themselves: an index sort would need the keys, their scratch
    // buffer and a gathered copy, three buffers to touch for the first time instead of one.
    void sort_ends() {
        const std::size_t n = ends_.size();
        if (n < 2) return;
        const PointKeys key(end_x_min_, end_x_max_, end_y_min_, end_y_max_);
        if (!key.fits()) {
            std::sort(ends_.begin(), ends_.end(), [](const End& a, const End& b) {
                return a.x != b.x ? a.x < b.x : a.y < b.y;
            });
            return;
        }
        radix_sort(ends_, [&key](const End& e) { return key(e.x, e.y); });
    }

    // Inserts piece k just below `gap`, or a few places above it, when that is its place (the tree
    // is searched otherwise), and returns the position just above it.
    Iterator insert(uint32_t k, const Iterator* gap) {
        const ActiveOrder& order = active_.key_comp();
        const Active key{sloped_[k], {}};
        const Iterator none = active_.end();
        Iterator at = gap ? *gap : none, lower;
        // A place a few pieces above the hint is still found by steps up the order.
        for (int step = 0; gap && step < hint_steps && at != none && order(*at, key); ++step) ++at;
        if (!gap || (at != none && !order(key, *at)) || ((lower = under(at)) != none && !order(*lower, key))) {
            at = active_.lower_bound(key);
            lower = under(at);
        }
        const Cover below_piece = lower == none ? Cover{} : lower->above;
        const Cover above = plus(below_piece, sloped_[k]);
        where_[spanning_ + (k - first_)] = place(at, Active{sloped_[k], above});
        emit(sloped_[k], above, below_piece, 1);
        return at;
    }

    // Where pieces cross (most points of a dense boolean), as many pieces start at a point as end
    // there, and the ending ones are neighbours in the order: each starting piece takes over the
    // node of one ending piece, in the order they stack, so the tree keeps its shape and no node
    // is freed or made. Pieces ends[ended .. ended_last) end at the point, sloped pieces
    // [starting, starting_last) start there. Returns false, changing nothing, when the ending
    // pieces are not neighbours or the starting ones would not fill their place (a piece passing
    // through the point).
    bool take_over(std::size_t ended, std::size_t ended_last, std::size_t starting, std::size_t starting_last) {
        const std::size_t count = ended_last - ended;
        if (count == 0 || count != starting_last - starting) return false;
        // The ending pieces from the lowest up. Their nodes were asked for early, so the lowest is
        // found by comparing them rather than by steps down the tree.
        const End& at = ends_[ended];
        const auto ends_here = [&](Iterator it) { return it->x1 == at.x && it->y1 == at.y; };
        const ActiveOrder& order = active_.key_comp();
        const Iterator none = active_.end();
        Iterator low = where_[at.slot];
        for (std::size_t e = ended + 1; e < ended_last; ++e)
            if (const Iterator it = where_[ends_[e].slot]; order(*it, *low)) low = it;
        const Iterator lower = under(low);
        Iterator upper = std::next(low);
        std::size_t run = 1;
        for (; run <= count && upper != none && ends_here(upper); ++run) ++upper;
        if (run != count) return false;
        const Active lowest{sloped_[starting], {}}, highest{sloped_[starting_last - 1], {}};
        if (lower != none && !order(*lower, lowest)) return false;
        if (upper != none && !order(highest, *upper)) return false;
        Cover cover = lower == none ? Cover{} : lower->above;
        Iterator node = low;
        for (std::size_t k = starting; k < starting_last; ++k, ++node) {
            const Cover above = plus(cover, sloped_[k]);
            // The node keeps its rank in the order, so changing its value in place is safe.
            const_cast<Active&>(*node) = Active{sloped_[k], above};
            where_[spanning_ + (k - first_)] = node;
            emit(sloped_[k], above, cover, 1);
            cover = above;
        }
        return true;
    }

    // The nodes of the pieces ending soon after ends_[e], and where those ending later are kept, are
    // scattered: they are asked for a few points early (about two pieces end at each point).
    void ask_ahead(std::size_t e) const {
        for (std::size_t k = e + end_distance; k < e + end_distance + 2 && k < ends_.size(); ++k)
            if (const Iterator it = where_[ends_[k].slot]; it != Iterator()) __builtin_prefetch(&*it);
        for (std::size_t k = e + 2 * end_distance; k < e + 2 * end_distance + 2 && k < ends_.size(); ++k)
            __builtin_prefetch(&where_[ends_[k].slot]);
    }

    // The node just under `it`, or the end when there is none. Each step to a neighbour may miss
    // the cache: callers take every one once.
    Iterator under(Iterator it) { return it == active_.begin() ? active_.end() : std::prev(it); }

    // A piece leaves the sweep; its node is kept for the next piece to come.
    void retire(Iterator it) {
        if (it == finger_) finger_x_ = std::numeric_limits<int64_t>::min();
        spare_.push_back(active_.extract(it));
    }

    Iterator place(Iterator hint, const Active& piece) {
        if (spare_.empty()) return active_.insert(hint, piece);
        Node node = std::move(spare_.back());
        spare_.pop_back();
        node.value() = piece;
        return active_.insert(hint, std::move(node));
    }

    void emit_vertical(const Piece& p) {
        const auto at = active_.lower_bound(Probe{p.x0, p.y1});
        const Cover left = at == active_.begin() ? Cover{} : std::prev(at)->above;
        emit(p, left, plus(left, p), -1);
    }

    void emit(const Piece& p, const Cover& left, const Cover& right, int orientation) {
        const int sign = result_side<Operation>(left.operands(), right.operands());
        if (sign != 0) out_.push_back({{{p.x0, p.y0}, {p.x1, p.y1}}, sign * orientation});
    }

    const PieceList& sloped_;
    const PieceList& vertical_;
    std::vector<BoundaryEdge>& out_;
    // The size of the tree's nodes (a few pointers and a colour before the value).
    NodeBlocks nodes_{sizeof(Active) + 4 * sizeof(void*)};
    Tree active_;
    std::size_t first_ = 0;
    std::size_t spanning_ = 0;      // pieces starting left of the strip, in slots 0 ..
    std::vector<Iterator> where_;   // the tree position of each piece by slot, then the strip's own
    UninitialisedVector<End> ends_;  // pieces to retire within the strip, by their right end
    int64_t end_x_min_ = std::numeric_limits<int64_t>::max(), end_x_max_ = std::numeric_limits<int64_t>::min();
    int64_t end_y_min_ = std::numeric_limits<int64_t>::max(), end_y_max_ = std::numeric_limits<int64_t>::min();
    std::vector<Node> spare_;        // nodes of retired pieces, for pieces yet to start
    Iterator finger_;                // just above the last piece inserted, while the line is at finger_x_
    int64_t finger_x_ = std::numeric_limits<int64_t>::min();
};

// Below this many pieces per strip, threads cost more than they save.
constexpr std::size_t min_strip_pieces = 4096;

template <int32_t Operation>
std::vector<BoundaryEdge> sweep(const PieceList& sloped, const PieceList& vertical,
                                std::size_t wanted) {
    const Strips strips = cut_strips(sloped, std::max<std::size_t>(1, wanted));
    const std::size_t count = strips.left.size();
    std::vector<std::vector<BoundaryEdge>> outputs(count);
    parallel_for(count, [&](std::size_t s) {
        const int64_t x_begin = strips.left[s];
        const int64_t x_end = s + 1 < count ? strips.left[s + 1] : std::numeric_limits<int64_t>::max();
        auto vertical_at = [&](int64_t x) {
            return std::size_t(std::lower_bound(vertical.begin(), vertical.end(), x,
                                                [](const Piece& p, int64_t v) { return p.x0 < v; }) -
                               vertical.begin());
        };
        const std::size_t vertical_first = s == 0 ? 0 : vertical_at(x_begin);
        const std::size_t vertical_last = s + 1 < count ? vertical_at(x_end) : vertical.size();
        StripSweep<Operation>(sloped, vertical, outputs[s])
            .run(strips.begin[s], strips.begin[s + 1], x_begin, x_end, vertical_first, vertical_last);
    });
    if (count == 1) return std::move(outputs[0]);
    std::size_t total = 0;
    for (const auto& o : outputs) total += o.size();
    std::vector<BoundaryEdge> edges;
    edges.reserve(total);
    for (const auto& o : outputs) edges.insert(edges.end(), o.begin(), o.end());
    return edges;
}

}  // namespace

std::vector<BoundaryEdge> boundary_edges(std::span<const OperandPiece> pieces, int32_t operation,
                                         std::size_t strips, std::size_t block) {
    PieceList sloped, vertical;
    distinct_pieces(pieces, sloped, vertical, std::max<std::size_t>(1, block));
    switch (operation) {
        case boolean_union: return sweep<boolean_union>(sloped, vertical, strips);
        case boolean_intersection: return sweep<boolean_intersection>(sloped, vertical, strips);
        case boolean_difference: return sweep<boolean_difference>(sloped, vertical, strips);
        default: return sweep<boolean_symmetric_difference>(sloped, vertical, strips);
    }
}

std::vector<BoundaryEdge> boundary_edges(std::span<const OperandPiece> pieces, int32_t operation) {
    const std::size_t threads = std::size_t(std::max(1, kernel_threads()));
    return boundary_edges(pieces, operation, std::min(threads, std::max<std::size_t>(1, pieces.size() / min_strip_pieces)));
}

}  // namespace tessel
