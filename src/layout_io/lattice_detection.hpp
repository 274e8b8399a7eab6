// Detection of exact rectangular repetitions among the origins of one compaction group: the rules
// that cut sorted origins into runs and stack equal runs into lattices, shared by the in-memory
// search and the file-based one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/vector.hpp"

namespace tessel::layout {

// A complete grid of columns × rows points (at least 4): origin + (i × spacing.x, j × spacing.y).
// A step is positive, except that the step of an axis with one point is 0.
struct Lattice {
    Vector2i origin{{0, 0}};
    uint32_t columns = 1;
    uint32_t rows = 1;
    Vector2i spacing{{0, 0}};

    friend bool operator==(const Lattice&, const Lattice&) = default;
};

// Receives each accepted lattice; false means it failed and stored its own error.
using LatticeSink = std::function<bool(const Lattice&)>;

// A run of at least two points on one line with a constant positive step along the run axis. In
// the row pass the line coordinate is y and the run coordinate x; the column pass exchanges them.
// Also the fixed 32-byte record of the run files.
struct RowRunRecord {
    int64_t start = 0;
    int64_t line = 0;
    int64_t step = 0;
    uint64_t count = 0;
};
static_assert(sizeof(RowRunRecord) == 32);

// Run order: start, point count, step, line.
bool run_order_less(const RowRunRecord& a, const RowRunRecord& b);

// b - a when it is at least 1 and at most 2^63 - 1, computed without wrap-around.
bool positive_difference(int64_t b, int64_t a, int64_t& difference);

// Whether (columns - 1) × spacing_x and (rows - 1) × spacing_y both fit in int64.
bool lattice_extent_fits(uint32_t columns, uint32_t rows, int64_t spacing_x, int64_t spacing_y);

// The lattice of a stack of `runs` runs equal to `first` and `spacing` apart along the line axis.
// The caller has checked that both counts fit in uint32.
Lattice stack_lattice(const RowRunRecord& first, uint64_t runs, int64_t spacing, bool column_pass);

// Cuts the origins of one pass, fed in origin order (by line, then run coordinate), into runs:
// from the left of each line, a run extends while the difference to the previous point stays equal
// to its first positive difference. `position` is the caller's number for the point (its place in
// the sorted sequence); the members of a run are consecutive positions.
class RunFormer {
public:
    struct Run {
        RowRunRecord record;
        std::size_t first_position = 0;
    };

    // Feeds the next point; true with `finished` set when a run ended before it.
    bool add(int64_t line, int64_t run_coordinate, std::size_t position, Run& finished) {
        // Most points continue a run of two or more by its step (a positive difference, so one
        // that fits is the exact one): that case inline, every other one below.
        int64_t difference = 0;
        if (open_ && line == current_.record.line && current_.record.count >= 2 &&
            !__builtin_sub_overflow(run_coordinate, last_, &difference) && difference == current_.record.step) {
            ++current_.record.count;
            last_ = run_coordinate;
            return false;
        }
        return add_other(line, run_coordinate, position, finished);
    }
    // Ends the input; true with `finished` set when a last run was open.
    bool finish(Run& finished);

private:
    bool add_other(int64_t line, int64_t run_coordinate, std::size_t position, Run& finished);
    bool close(Run& finished);

    bool open_ = false;
    Run current_;
    int64_t last_ = 0;
};

// Cuts runs, fed in run order, into stacks: runs of one bundle (equal start, count and step, in
// ascending line order) stack while the line difference stays equal to the first positive one.
class RunStacker {
public:
    struct Stack {
        RowRunRecord first;
        uint64_t runs = 0;
        int64_t spacing = 0;
        std::size_t first_index = 0;  // the caller's number of the first run
    };

    bool add(const RowRunRecord& run, std::size_t index, Stack& finished);
    bool finish(Stack& finished);

private:
    bool close(Stack& finished);

    bool open_ = false;
    Stack current_;
    int64_t last_line_ = 0;
};

// The in-memory passes over the origins of one group that are not yet covered: each accepted
// lattice is appended to `lattices` (in stacking order) and its points are marked in `covered`
// (one flag per origin). The row pass runs first, the column pass over what it left.
void find_row_lattices(const std::vector<Vector2i>& origins, std::vector<bool>& covered,
                       std::vector<Lattice>& lattices);
void find_column_lattices(const std::vector<Vector2i>& origins, std::vector<bool>& covered,
                          std::vector<Lattice>& lattices);

}  // namespace tessel::layout
