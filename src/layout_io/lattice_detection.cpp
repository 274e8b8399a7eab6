// Detection of exact rectangular repetitions among the origins of one compaction group.
#include "layout_io/lattice_detection.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <tuple>
#include <utility>

#include "core/radix_sort.hpp"

namespace tessel::layout {

namespace {

// Held as 128-bit values so that wide products can be compared with the limits before any
// narrowing.
constexpr __int128 int64_low = std::numeric_limits<int64_t>::min();
constexpr __int128 int64_high = std::numeric_limits<int64_t>::max();

bool fits_int64(__int128 value) { return value >= int64_low && value <= int64_high; }

// Sorts indices by their keys, least significant digit first: the counts of every digit are taken
// in one sweep over the indices as they come (ascending, so the keys are read in memory order), then
// one sweep per digit moves them. Equal keys keep their order.
template <typename Index, typename KeyOf>
void radix_sort_indices(std::vector<Index>& order, const KeyOf& key_of) {
    const std::size_t n = order.size();
    const VaryingBits varying = varying_bits(order, key_of);
    // With no varying bit all keys are equal, and the order is already right.
    if (varying.mask == 0) return;
    constexpr int digit_bits = 11;
    constexpr std::size_t buckets = std::size_t(1) << digit_bits;
    const int low = varying.low;
    // Rounds up to whole digits over the varying bits alone: a span of 25 bits gives (25 + 10) /
    // 11 = 3 digits.
    const int digits = (varying.high - low + digit_bits - 1) / digit_bits;
    std::vector<std::size_t> counts(std::size_t(digits) * buckets, 0);
    for (const Index i : order) {
        const uint64_t key = key_of(i) >> low;
        for (int d = 0; d < digits; ++d)
            ++counts[std::size_t(d) * buckets + (std::size_t(key >> (d * digit_bits)) & (buckets - 1))];
    }
    std::vector<Index> moved(n);
    for (int d = 0; d < digits; ++d) {
        std::size_t* const count = counts.data() + std::size_t(d) * buckets;
        const int shift = low + d * digit_bits;
        // A digit that all keys share moves nothing.
        if (count[std::size_t(key_of(order[0]) >> shift) & (buckets - 1)] == n) continue;
        std::size_t offset = 0;
        // Turns the counts into the first free slot of each bucket: 3, 0, 2 become 0, 3, 3.
        for (std::size_t b = 0; b < buckets; ++b) offset += std::exchange(count[b], offset);
        // Reading in the current order and filling each bucket upwards keeps the result of the
        // lower digits among equal ones; the sort depends on that.
        for (const Index i : order) moved[count[std::size_t(key_of(i) >> shift) & (buckets - 1)]++] = i;
        order.swap(moved);
    }
}

// The indices of the origins not yet covered, in origin order (by line, then run coordinate).
template <typename Index>
std::vector<Index> uncovered_in_order(const std::vector<Vector2i>& origins, const std::vector<bool>& covered,
                                      std::size_t line_axis, std::size_t run_axis) {
    std::vector<Index> order;
    order.reserve(origins.size());
    const auto uncovered = [&] {
        order.clear();
        for (std::size_t i = 0; i < origins.size(); ++i) {
            // A flag vector shorter than the origins counts as uncovered beyond its end, so the
            // first pass may start with an empty one.
            if (i >= covered.size() || !covered[i]) order.push_back(static_cast<Index>(i));
        }
    };
    uncovered();
    // Fewer than four points cannot form a lattice, so they are returned unsorted; the caller
    // stops at the same limit.
    if (order.size() < 4) return order;
    const auto line_and_run = [&](Index i) { return std::pair{origins[i][line_axis], origins[i][run_axis]}; };
    // Packed coordinates sort by radix, a few passes over the indices however many origins there are.
    const PointKeys keys = bounding_point_keys(order, line_and_run);
    if (keys.fits()) {
        const auto key = [&](Index i) { return keys(origins[i][line_axis], origins[i][run_axis]); };
        radix_sort_indices(order, key);
        // Which of two equal origins a lattice covers decides where the other is placed singly: that
        // is the comparison sort's choice, so a group holding an origin twice is sorted by it.
        bool repeated = false;
        // Equal keys are neighbours after sorting, so one scan finds a repeated origin.
        for (std::size_t k = 1; k < order.size() && !repeated; ++k) repeated = key(order[k - 1]) == key(order[k]);
        if (!repeated) return order;
        // Restores ascending indices. The comparison sort is not stable and its result can depend
        // on its input, so it must not start from the radix order.
        uncovered();
    }
    std::sort(order.begin(), order.end(), [&](Index a, Index b) { return line_and_run(a) < line_and_run(b); });
    return order;
}

template <typename Index>
void search_pass(const std::vector<Vector2i>& origins, std::vector<bool>& covered, std::vector<Lattice>& lattices,
                 bool column_pass) {
    // Each pass sorts by line, forms runs, sorts those and stacks them. For x = 0, 10, 20 on y = 0
    // and y = 5, the row pass finds two runs of 3 with step 10, stacked 5 apart: a 3 × 2 lattice.
    const std::size_t line_axis = column_pass ? 0 : 1;
    const std::size_t run_axis = 1 - line_axis;
    const std::vector<Index> order = uncovered_in_order<Index>(origins, covered, line_axis, run_axis);
    if (order.size() < 4) return;

    std::vector<RunFormer::Run> runs;
    RunFormer former;
    RunFormer::Run run;
    for (std::size_t position = 0; position < order.size(); ++position) {
        const Vector2i& origin = origins[order[position]];
        if (former.add(origin[line_axis], origin[run_axis], position, run)) runs.push_back(run);
    }
    if (former.finish(run)) runs.push_back(run);
    // Brings runs of the same shape together in ascending line order, since the stacker compares a
    // run just with the stack it has open. `order` is not touched, so each run's first position
    // remains valid.
    std::sort(runs.begin(), runs.end(), [](const RunFormer::Run& a, const RunFormer::Run& b) {
        return run_order_less(a.record, b.record);
    });

    const auto accept = [&](const RunStacker::Stack& stack) {
        const uint64_t points = stack.first.count;
        // Checked first: both factors then fit in 32 bits, so the product below cannot overflow,
        // nor can the casts in stack_lattice lose bits. A rejected stack leaves its points
        // uncovered.
        if (stack.runs > std::numeric_limits<uint32_t>::max() || points > std::numeric_limits<uint32_t>::max()) return;
        // A lone run of 3 is dropped, while a lone run of 4 passes as a 4 × 1 lattice.
        if (stack.runs * points < 4) return;
        const Lattice lattice = stack_lattice(stack.first, stack.runs, stack.spacing, column_pass);
        // Steps that fit can still add up to too much: four points 6e18 apart, from -9e18 to 9e18,
        // span 18e18, beyond the int64 range.
        if (!lattice_extent_fits(lattice.columns, lattice.rows, lattice.spacing[0], lattice.spacing[1])) return;
        lattices.push_back(lattice);
        for (std::size_t r = stack.first_index; r < stack.first_index + stack.runs; ++r) {
            const RunFormer::Run& member = runs[r];
            // Two steps lead back to an origin: the run gives consecutive places in the sorted
            // order, and the order gives the origin's index.
            for (std::size_t p = 0; p < member.record.count; ++p) covered[order[member.first_position + p]] = true;
        }
    };
    // Must come before any stack is accepted, because accepting writes flags by origin index.
    // Flags from an earlier pass are kept.
    if (covered.size() < origins.size()) covered.resize(origins.size(), false);
    RunStacker stacker;
    RunStacker::Stack stack;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        // Runs are numbered by their place in the sorted list, so the members of a stack are
        // consecutive from its first index.
        if (stacker.add(runs[r].record, r, stack)) accept(stack);
    }
    if (stacker.finish(stack)) accept(stack);
}

}  // namespace

bool run_order_less(const RowRunRecord& a, const RowRunRecord& b) {
    // The line compares last, so runs with equal start, count and step become neighbours, ordered
    // by line.
    return std::tie(a.start, a.count, a.step, a.line) < std::tie(b.start, b.count, b.step, b.line);
}

bool positive_difference(int64_t b, int64_t a, int64_t& difference) {
    const __int128 exact = __int128(b) - __int128(a);
    // Equal values are refused, so a duplicate point never gives a step of 0. `difference` is left
    // unchanged on refusal.
    if (exact < 1 || exact > int64_high) return false;
    difference = static_cast<int64_t>(exact);
    return true;
}

bool lattice_extent_fits(uint32_t columns, uint32_t rows, int64_t spacing_x, int64_t spacing_y) {
    // |count - 1| < 2^32 and |spacing| <= 2^63, so each product stays within 2^95.
    const __int128 extent_x = (__int128(columns) - 1) * spacing_x;
    const __int128 extent_y = (__int128(rows) - 1) * spacing_y;
    return fits_int64(extent_x) && fits_int64(extent_y);
}

Lattice stack_lattice(const RowRunRecord& first, uint64_t runs, int64_t spacing, bool column_pass) {
    Lattice lattice;
    // Column runs go up y, so the point count becomes rows. Two runs of 3 from (7, 0) with step 5,
    // 10 apart, give 2 columns, 3 rows and spacing (10, 5).
    if (column_pass) {
        lattice.origin = Vector2i{{first.line, first.start}};
        lattice.columns = static_cast<uint32_t>(runs);
        lattice.rows = static_cast<uint32_t>(first.count);
        lattice.spacing = Vector2i{{spacing, first.step}};
    } else {
        lattice.origin = Vector2i{{first.start, first.line}};
        lattice.columns = static_cast<uint32_t>(first.count);
        lattice.rows = static_cast<uint32_t>(runs);
        lattice.spacing = Vector2i{{first.step, spacing}};
    }
    return lattice;
}

bool RunFormer::close(Run& finished) {
    // A single point is no run: it is dropped without being reported and stays uncovered in this
    // pass.
    const bool complete = open_ && current_.record.count >= 2;
    if (complete) finished = current_;
    open_ = false;
    return complete;
}

bool RunFormer::add_other(int64_t line, int64_t run_coordinate, std::size_t position, Run& finished) {
    if (open_ && line == current_.record.line) {
        int64_t difference = 0;
        const bool accepted = positive_difference(run_coordinate, last_, difference);
        // The second point sets the step, whatever follows. On one line, 0, 10, 20, 25, 30 is cut
        // into 0, 10, 20 and then 25, 30 with step 5.
        if (current_.record.count == 1 && accepted) {
            current_.record.step = difference;
            current_.record.count = 2;
            last_ = run_coordinate;
            return false;
        }
        if (current_.record.count >= 2 && accepted && difference == current_.record.step) {
            ++current_.record.count;
            last_ = run_coordinate;
            return false;
        }
    }
    // The point is not taken: whatever was open ends, and a new run may begin here.
    const bool complete = close(finished);
    open_ = true;
    current_.record = RowRunRecord{run_coordinate, line, 0, 1};
    current_.first_position = position;
    last_ = run_coordinate;
    return complete;
}

bool RunFormer::finish(Run& finished) { return close(finished); }

bool RunStacker::close(Stack& finished) {
    // Unlike a single point in RunFormer, a stack of one run is reported, because a long run can
    // be a lattice by itself.
    const bool complete = open_;
    if (complete) finished = current_;
    open_ = false;
    return complete;
}

bool RunStacker::add(const RowRunRecord& run, std::size_t index, Stack& finished) {
    if (open_ && run.start == current_.first.start && run.count == current_.first.count &&
        run.step == current_.first.step) {
        int64_t difference = 0;
        const bool accepted = positive_difference(run.line, last_line_, difference);
        if (accepted && (current_.runs == 1 || difference == current_.spacing)) {
            current_.spacing = difference;
            ++current_.runs;
            last_line_ = run.line;
            return false;
        }
    }
    const bool complete = close(finished);
    open_ = true;
    // The spacing starts at 0 and stays so for a stack of one run, which gives the lattice a step
    // of 0 on that axis.
    current_ = Stack{run, 1, 0, index};
    last_line_ = run.line;
    return complete;
}

bool RunStacker::finish(Stack& finished) { return close(finished); }

void find_row_lattices(const std::vector<Vector2i>& origins, std::vector<bool>& covered,
                       std::vector<Lattice>& lattices) {
    // Narrow indices halve the index memory on 64-bit platforms; the wide form takes over when the
    // count exceeds 32 bits.
    if (origins.size() <= std::numeric_limits<uint32_t>::max()) {
        search_pass<uint32_t>(origins, covered, lattices, false);
    } else {
        search_pass<std::size_t>(origins, covered, lattices, false);
    }
}

void find_column_lattices(const std::vector<Vector2i>& origins, std::vector<bool>& covered,
                          std::vector<Lattice>& lattices) {
    // Expects the flags left by the row pass. Points (0, 0), (0, 5), (0, 10), (0, 15) form no row
    // run, but here they become 1 column × 4 rows.
    if (origins.size() <= std::numeric_limits<uint32_t>::max()) {
        search_pass<uint32_t>(origins, covered, lattices, true);
    } else {
        search_pass<std::size_t>(origins, covered, lattices, true);
    }
}

}  // namespace tessel::layout
