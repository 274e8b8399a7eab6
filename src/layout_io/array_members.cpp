// The cut of a placement array's axis into runs that the output grid can carry.
#include "layout_io/array_members.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

namespace tessel::layout {

namespace {

// Interleavings tried besides the one whose stride spans a whole number of grid steps.
constexpr uint32_t tried_strides = 8;

// The longest run from member `first` on, every `stride`-th member and at most `remaining` of
// them, whose members all lie less than one grid step from their exact places. Member j of the run
// is off by start_error + j × step_error (internal units), which runs one way, so the last member
// bounds them all; |start_error| is at most half a step, so the run holds at least its first member.
ArrayRun longest_run(int64_t origin, int64_t spacing, uint32_t first, uint32_t stride, uint32_t remaining,
                     int64_t grid) {
    ArrayRun run;
    run.first = first;
    run.stride = stride;
    const int128 place = array_member_place(origin, spacing, first);
    const int128 exact_step = int128(stride) * spacing;
    run.start = nearest_grid_steps(place, grid);
    run.step = nearest_grid_steps(exact_step, grid);
    const int128 start_error = run.start * grid - place;
    const int128 step_error = run.step * grid - exact_step;
    int128 longest = remaining;
    if (step_error > 0) longest = 1 + (grid - 1 - start_error) / step_error;
    if (step_error < 0) longest = 1 + (grid - 1 + start_error) / -step_error;
    run.count = static_cast<uint32_t>(std::min<int128>(longest, remaining));
    return run;
}

// All members of the axis cut into runs of one stride, each as long as it can be. False, with the
// runs so far, once more than `limit` runs are needed.
bool cut_axis(int64_t origin, int64_t spacing, uint32_t count, uint32_t stride, int64_t grid, std::size_t limit,
              std::vector<ArrayRun>& runs) {
    runs.clear();
    for (uint32_t residue = 0; residue < stride && residue < count; ++residue) {
        uint64_t first = residue;
        while (first < count) {
            const uint32_t remaining = static_cast<uint32_t>((count - 1 - first) / stride + 1);
            runs.push_back(longest_run(origin, spacing, static_cast<uint32_t>(first), stride, remaining, grid));
            if (runs.size() > limit) return false;
            first += uint64_t(runs.back().count) * stride;
        }
    }
    return true;
}

}  // namespace

int128 nearest_grid_steps(int128 value, int64_t grid) {
    int128 q = value / grid;
    const int128 r = value - q * grid;
    const int128 twice = r < 0 ? -2 * r : 2 * r;
    if (r != 0 && twice >= grid) q += value < 0 ? -1 : 1;
    return q;
}

std::vector<ArrayRun> array_axis_runs(int64_t origin, int64_t spacing, uint32_t count, int64_t grid) {
    std::vector<ArrayRun> best;
    cut_axis(origin, spacing, count, 1, grid, std::numeric_limits<std::size_t>::max(), best);
    if (best.size() == 1) return best;
    // Every `exact`-th member is a whole number of grid steps further: runs of that stride keep
    // every member at its place rounded once, whatever their length.
    const int64_t residue = spacing % grid;
    const int64_t exact = grid / std::gcd(residue < 0 ? -residue : residue, grid);
    std::vector<uint32_t> strides;
    for (uint32_t stride = 2; stride <= tried_strides && stride < count; ++stride) strides.push_back(stride);
    if (exact > int64_t(tried_strides) && exact < int64_t(count)) strides.push_back(static_cast<uint32_t>(exact));
    std::vector<ArrayRun> runs;
    for (const uint32_t stride : strides) {
        if (cut_axis(origin, spacing, count, stride, grid, best.size() - 1, runs)) best.swap(runs);
    }
    return best;
}

}  // namespace tessel::layout
