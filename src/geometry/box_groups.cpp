// Groups of meeting boxes: cuts along gaps, then a sweep, then a box index.
//
// Most layouts fall apart along straight gaps: a row of separate shapes has a gap between each two
// along x, an array has columns apart along x and cells apart along y within each column. So the
// boxes are sorted along one axis and cut wherever no box before reaches the next one; each part
// is then cut along the other axis, and so on, each cut costing a pass (and a sort, skipped when
// the part is already in order). A part that neither axis cuts is joined by a sweep along its
// sorted axis that compares each box with those whose span still reaches it; where that would
// compare too many pairs (many boxes side by side across the sweep), a grid of cells as wide as the
// largest box joins the part, and where its cells crowd (a few long boxes among many short ones),
// the box index.
#include "geometry/box_groups.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>

#include "core/key_sort.hpp"
#include "core/union_find.hpp"
#include "geometry/box_index.hpp"
#include "geometry/geometry_utils.hpp"

namespace tessel {

namespace {

// Parts of at most this many boxes compare every pair: cheaper than a sort.
constexpr std::size_t pairwise_limit = 16;
// The sweep gives up after this many comparisons per box of its part.
constexpr std::size_t sweep_comparisons_per_box = 32;
// The grid gives up past this many pair comparisons per box of its part.
constexpr std::size_t grid_pairs_per_box = 64;
// Cuts nested deeper than this (boxes peeled off one by one) leave the part to the sweep, so that
// no input costs more than this many sorts of its boxes.
constexpr int max_cut_depth = 64;

struct Item {
    Box2i box;
    std::size_t number;
};

// Joins are made root to root, the greater root under the lesser, so that each group's root is
// its least box number.
class Joins {
public:
    explicit Joins(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), std::size_t(0)); }

    std::size_t root(std::size_t i) { return union_find_root(parent_, i); }
    void join(std::size_t i, std::size_t j) {
        const std::size_t ri = root(i), rj = root(j);
        if (ri != rj) parent_[std::max(ri, rj)] = std::min(ri, rj);
    }

private:
    std::vector<std::size_t> parent_;
};

// A run of items still to be grouped; `axis` is the one to sort and cut it along next.
struct Part {
    std::size_t begin;
    std::size_t end;
    int axis;
    bool other_axis_uncut;  // the other axis is known to have no gap in this part
    int depth;
};

void join_pairwise(const std::vector<Item>& items, std::size_t begin, std::size_t end, Joins& joins) {
    for (std::size_t i = begin; i < end; ++i)
        for (std::size_t j = i + 1; j < end; ++j)
            if (boxes_meet(items[i].box, items[j].box)) joins.join(items[i].number, items[j].number);
}

void sort_along(std::vector<Item>& items, std::size_t begin, std::size_t end, int axis) {
    auto less = [axis](const Item& a, const Item& b) { return a.box.min[axis] < b.box.min[axis]; };
    const auto first = items.begin() + std::ptrdiff_t(begin), last = items.begin() + std::ptrdiff_t(end);
    if (std::is_sorted(first, last, less)) return;
    const int64_t least = std::min_element(first, last, less)->box.min[axis];
    std::vector<KeyedPosition> keyed(end - begin);
    for (std::size_t i = begin; i < end; ++i) keyed[i - begin] = {offset_key(items[i].box.min[axis], least), i};
    sort_keyed_positions(keyed);
    std::vector<Item> sorted;
    sorted.reserve(end - begin);
    for (const KeyedPosition& k : keyed) sorted.push_back(items[k.second]);
    std::copy(sorted.begin(), sorted.end(), first);
}

// Over items sorted along `axis`: joins each with the earlier ones that still reach it along that
// axis and meet it across. False when the comparisons ran out; the joins made until then hold.
bool join_by_sweep(const std::vector<Item>& items, std::size_t begin, std::size_t end, int axis, Joins& joins) {
    const int across = 1 - axis;
    // The boxes reaching a point of the axis, on average: each box is compared with about that
    // many, so a part deeper than the budget gives up before the sweep spends it.
    double lengths = 0.0, reach = double(items[begin].box.max[axis]);
    for (std::size_t i = begin; i < end; ++i) {
        lengths += double(items[i].box.max[axis]) - double(items[i].box.min[axis]);
        reach = std::max(reach, double(items[i].box.max[axis]));
    }
    if (lengths > double(sweep_comparisons_per_box) * (reach - double(items[begin].box.min[axis]))) return false;
    std::size_t budget = sweep_comparisons_per_box * (end - begin);
    std::vector<std::size_t> reaching;
    for (std::size_t i = begin; i < end; ++i) {
        const Box2i& box = items[i].box;
        for (std::size_t k = 0; k < reaching.size();) {
            const Item& other = items[reaching[k]];
            if (other.box.max[axis] < box.min[axis]) {
                reaching[k] = reaching.back();
                reaching.pop_back();
                continue;
            }
            if (budget-- == 0) return false;
            if (other.box.min[across] <= box.max[across] && box.min[across] <= other.box.max[across])
                joins.join(other.number, items[i].number);
            ++k;
        }
        reaching.push_back(i);
    }
    return true;
}

void join_by_index(const std::vector<Item>& items, std::size_t begin, std::size_t end, Joins& joins) {
    std::vector<Box2i> boxes;
    boxes.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) boxes.push_back(items[i].box);
    const BoxIndex index(boxes);
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (const uint64_t found : index.query(boxes[i])) {
            const std::size_t j = std::size_t(found);
            // The index holds the boxes as doubles; the integer boxes decide.
            if (j > i && boxes_meet(boxes[i], boxes[j])) joins.join(items[begin + i].number, items[begin + j].number);
        }
}

// Joins the part's boxes cell by cell; false when the cells crowd (nothing joined then).
bool join_by_grid(const std::vector<Item>& items, std::size_t begin, std::size_t end, Joins& joins) {
    std::vector<Box2i> boxes;
    boxes.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) boxes.push_back(items[i].box);
    const std::optional<std::vector<uint32_t>> least = grid_groups(boxes, grid_pairs_per_box * boxes.size());
    if (!least) return false;
    for (std::size_t i = 0; i < boxes.size(); ++i)
        if ((*least)[i] != i) joins.join(items[begin + (*least)[i]].number, items[begin + i].number);
    return true;
}

// Sorts the part along its axis and queues the pieces between gaps; false when there is no gap.
bool cut(std::vector<Item>& items, const Part& part, std::vector<Part>& queue) {
    const int axis = part.axis;
    sort_along(items, part.begin, part.end, axis);
    if (part.depth >= max_cut_depth) return false;
    // Parts of single boxes need nothing more and are not queued.
    auto queue_part = [&](std::size_t begin, std::size_t end) {
        if (end - begin > 1) queue.push_back({begin, end, 1 - axis, true, part.depth + 1});
    };
    std::size_t start = part.begin;
    int64_t reach = items[start].box.max[axis];
    for (std::size_t i = start + 1; i < part.end; ++i) {
        if (items[i].box.min[axis] > reach) {
            queue_part(start, i);
            start = i;
        }
        reach = std::max(reach, items[i].box.max[axis]);
    }
    if (start == part.begin) return false;
    queue_part(start, part.end);
    return true;
}

}  // namespace

BoxGroups meeting_groups(const std::vector<Box2i>& boxes) {
    const std::size_t n = boxes.size();
    std::vector<Item> items(n);
    for (std::size_t i = 0; i < n; ++i) items[i] = {boxes[i], i};
    Joins joins(n);
    std::vector<Part> queue;
    if (n > 1) queue.push_back({0, n, 0, false, 0});
    while (!queue.empty()) {
        const Part part = queue.back();
        queue.pop_back();
        if (part.end - part.begin <= pairwise_limit) {
            join_pairwise(items, part.begin, part.end, joins);
            continue;
        }
        if (cut(items, part, queue)) continue;
        if (!part.other_axis_uncut) {
            queue.push_back({part.begin, part.end, 1 - part.axis, true, part.depth});
            continue;
        }
        if (!join_by_sweep(items, part.begin, part.end, part.axis, joins) &&
            !join_by_grid(items, part.begin, part.end, joins))
            join_by_index(items, part.begin, part.end, joins);
    }

    // Every root is its group's least box, so numbering roots in box order numbers the groups in
    // the order of their first boxes.
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> number(n, none);
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t root = joins.root(i);
        if (number[root] == none) {
            number[root] = sizes.size();
            sizes.push_back(0);
        }
        number[i] = number[root];
        ++sizes[number[i]];
    }
    BoxGroups groups;
    groups.starts.assign(sizes.size() + 1, 0);
    for (std::size_t g = 0; g < sizes.size(); ++g) groups.starts[g + 1] = groups.starts[g] + sizes[g];
    std::vector<std::size_t> filled(groups.starts.begin(), groups.starts.end() - 1);
    groups.members.resize(n);
    for (std::size_t i = 0; i < n; ++i) groups.members[filled[number[i]]++] = i;
    return groups;
}

std::optional<std::vector<uint32_t>> grid_groups(const std::vector<Box2i>& boxes, std::size_t budget) {
    const std::size_t n = boxes.size();
    if (n > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    std::vector<uint32_t> parent(n);
    std::iota(parent.begin(), parent.end(), uint32_t(0));
    if (n < 2) return parent;
    // Offsets and extents in unsigned arithmetic: exact for any int64 boxes.
    int64_t lo_x = boxes[0].min[0], lo_y = boxes[0].min[1];
    int64_t hi_x = boxes[0].max[0], hi_y = boxes[0].max[1];
    uint64_t largest = 1;
    for (const Box2i& b : boxes) {
        lo_x = std::min(lo_x, b.min[0]);
        lo_y = std::min(lo_y, b.min[1]);
        hi_x = std::max(hi_x, b.max[0]);
        hi_y = std::max(hi_y, b.max[1]);
        largest = std::max({largest, uint64_t(b.max[0]) - uint64_t(b.min[0]), uint64_t(b.max[1]) - uint64_t(b.min[1])});
    }
    if (largest > (uint64_t(1) << 62)) return std::nullopt;
    int shift = 0;  // cells of 2^shift units
    while ((uint64_t(1) << shift) < largest) ++shift;
    // The n boxes fill at most as many buckets as there are cells, so the pairs compared are at
    // least n^2 / cells: too many, and the grid gives up before it hashes anything.
    const uint64_t columns = (offset_key(hi_x, lo_x) >> shift) + 1, rows = (offset_key(hi_y, lo_y) >> shift) + 1;
    using Wide = unsigned __int128;
    if (columns <= (uint64_t(1) << 32) && rows <= (uint64_t(1) << 32) &&
        Wide(n) * n > Wide(budget) * (Wide(columns) * rows))
        return std::nullopt;
    std::size_t buckets = 1;
    while (buckets < 2 * n) buckets <<= 1;
    // Cells are hashed into buckets: boxes of cells that share a bucket are compared in vain, but
    // the counts stay linear in the boxes.
    auto cells = [&](const Box2i& b, auto&& visit) {
        const uint64_t x0 = offset_key(b.min[0], lo_x) >> shift, x1 = offset_key(b.max[0], lo_x) >> shift;
        const uint64_t y0 = offset_key(b.min[1], lo_y) >> shift, y1 = offset_key(b.max[1], lo_y) >> shift;
        for (uint64_t x = x0; x <= x1; ++x)
            for (uint64_t y = y0; y <= y1; ++y)
                visit(std::size_t(((x * 0x9E3779B97F4A7C15ull) ^ (y * 0xC2B2AE3D27D4EB4Full)) >> 20) & (buckets - 1));
    };
    std::vector<uint32_t> start(buckets + 1, 0);
    for (const Box2i& b : boxes) cells(b, [&](std::size_t k) { ++start[k + 1]; });
    for (std::size_t k = 0; k < buckets; ++k) start[k + 1] += start[k];
    std::vector<uint32_t> members(start[buckets]);
    std::vector<uint32_t> filled(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < n; ++i) cells(boxes[i], [&](std::size_t k) { members[filled[k]++] = uint32_t(i); });
    std::size_t work = 0;
    for (std::size_t k = 0; k < buckets; ++k) {
        const std::size_t first = start[k], last = start[k + 1];
        work += (last - first) * (last - first);
        if (work > budget) return std::nullopt;
        for (std::size_t a = first; a < last; ++a)
            for (std::size_t b = a + 1; b < last; ++b)
                if (boxes_meet(boxes[members[a]], boxes[members[b]])) {
                    const std::size_t ra = union_find_root(parent, members[a]);
                    const std::size_t rb = union_find_root(parent, members[b]);
                    if (ra != rb) parent[std::max(ra, rb)] = uint32_t(std::min(ra, rb));
                }
    }
    for (std::size_t i = 0; i < n; ++i) parent[i] = uint32_t(union_find_root(parent, i));
    return parent;
}

}  // namespace tessel
