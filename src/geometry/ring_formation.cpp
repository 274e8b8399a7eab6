// Polygon formation from boundary edges: the edges meeting at each vertex paired, the pairs traced
// into rings, and each hole given to the polygon just above it.
#include "geometry/ring_formation.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>

#include "core/exact_arithmetic.hpp"
#include "core/parallel_sort.hpp"
#include "core/radix_sort.hpp"
#include "core/release_storage.hpp"
#include "core/uninitialised_vector.hpp"
#include "core/worker_pool.hpp"

namespace tessel {

namespace {

constexpr uint32_t no_end = std::numeric_limits<uint32_t>::max();
// Work items per task: fixed, so that how the work is cut never depends on the thread count.
constexpr std::size_t items_per_task = 4096;
// Rings per task when their points are gathered.
constexpr std::size_t rings_per_task = 256;

// An end of a boundary edge: `id` is 2 * edge for its lesser end and 2 * edge + 1 for its greater.
struct EdgeEnd {
    GridPoint at;
    uint32_t id;
};

GridPoint end_point(const std::vector<BoundaryEdge>& boundary, uint32_t id) {
    const GridSegment& s = boundary[id / 2].segment;
    return (id & 1) ? s.second : s.first;
}

// The least and greatest x and y of the edges' ends, found in blocks of edges on the threads.
std::pair<GridPoint, GridPoint> boundary_box(const std::vector<BoundaryEdge>& boundary) {
    const std::size_t n = boundary.size();
    std::vector<std::pair<GridPoint, GridPoint>> block_box((n + items_per_task - 1) / items_per_task);
    parallel_ranges(n, items_per_task, [&](std::size_t first, std::size_t last) {
        GridPoint lo = boundary[first].segment.first, hi = lo;
        for (std::size_t k = first; k < last; ++k)
            for (const GridPoint& p : {boundary[k].segment.first, boundary[k].segment.second}) {
                lo.x = std::min(lo.x, p.x);
                lo.y = std::min(lo.y, p.y);
                hi.x = std::max(hi.x, p.x);
                hi.y = std::max(hi.y, p.y);
            }
        block_box[first / items_per_task] = {lo, hi};
    });
    std::pair<GridPoint, GridPoint> box = block_box[0];
    for (const auto& [lo, hi] : block_box) {
        box.first.x = std::min(box.first.x, lo.x);
        box.first.y = std::min(box.first.y, lo.y);
        box.second.x = std::max(box.second.x, hi.x);
        box.second.y = std::max(box.second.y, hi.y);
    }
    return box;
}

// The scan's slope order: both directions reflected into the right half plane, vertical last.
bool less_slope(int128 dx1, int128 dy1, int128 dx2, int128 dy2) {
    if (dx1 < 0) {
        dx1 = -dx1;
        dy1 = -dy1;
    } else if (dx1 == 0) {
        return false;
    }
    if (dx2 < 0) {
        dx2 = -dx2;
        dy2 = -dy2;
    } else if (dx2 == 0) {
        return true;
    }
    return dy1 * dx2 < dy2 * dx1;
}

// Which side of the line through a and b the point p lies on: positive to the left.
int turn(GridPoint a, GridPoint b, GridPoint p) {
    const int128 c = int128(b.x - a.x) * (p.y - a.y) - int128(b.y - a.y) * (p.x - a.x);
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

bool is_vertical(const GridSegment& s) { return s.first.x == s.second.x; }

// The result lies left of the direction each ring runs in, so a piece runs from its lesser end
// when the result lies above it (left of it, for a vertical one).
bool runs_forward(const BoundaryEdge& e) { return is_vertical(e.segment) ? e.count < 0 : e.count > 0; }

// What the scan does at a vertex, in its order, for the replay that gives holes their order.
enum class Step : uint8_t { vertex, join_solid, join_hole, open_solid, open_hole, pass };
struct ScanStep {
    Step kind;
    uint32_t a;  // ends: the lower-index one of a join, the lower one of an opening; a vertex's name
    uint32_t b;  // the other end; for a vertex, 1 when an edge leaves it upwards
};

// One side of a vertex: an edge end with the count the scan gives it there (zero once paired), and
// whether the ring runs into the vertex along it.
struct Side {
    uint32_t end;
    int count;
    bool arrives;
};

// Links the edges of two ends paired at a vertex: the ring goes on from the edge arriving there to
// the one leaving. Each end lies at one vertex and is paired once there, so each edge's link is
// written by one task only. A pair of two arriving or two leaving ends cannot be walked.
void try_pair(const Side& a, const Side& b, UninitialisedVector<uint32_t>& next_edge, std::atomic<bool>& failed) {
    if (a.arrives == b.arrives) {
        failed = true;
        return;
    }
    const Side& in = a.arrives ? a : b;
    next_edge[in.end / 2] = (a.arrives ? b : a).end / 2;
}

// Pairs the edge ends at one vertex as the formation scan joins its chains there, given the edges
// arriving from the left (`left`, in the scan's order, the vertical one from below last) and those
// leaving to the right (`right`, in slope order, the vertical one upwards last). Returns the count
// the upward vertical edge carries to its upper end (0 when there is none).
int pair_at_vertex(std::vector<Side>& left, std::vector<Side>& right, bool vertical_below, bool vertical_up,
                   UninitialisedVector<uint32_t>& next_edge, ScanStep*& steps, std::atomic<bool>& failed) {
    const int c_size = int(left.size()), i_size = int(right.size());
    int carried = 0;
    const auto up = [&](int j) { return vertical_up && j == i_size - 1; };
    // Solid corners closing from the left.
    for (int i = 0; i + 1 < c_size; ++i) {
        if (left[i].count != -1) continue;
        for (int j = i + 1; j < c_size; ++j) {
            if (!left[j].count) continue;
            if (left[j].count == 1) {
                try_pair(left[i], left[j], next_edge, failed);
                *steps++ = ScanStep{Step::join_solid, left[i].end, left[j].end};
                left[i].count = left[j].count = 0;
            }
            break;
        }
    }
    // Solid corners opening to the right.
    for (int i = 0; i + 1 < i_size; ++i) {
        if (right[i].count != 1) continue;
        for (int j = i + 1; j < i_size; ++j) {
            if (!right[j].count) continue;
            if (right[j].count == -1) {
                try_pair(right[i], right[j], next_edge, failed);
                *steps++ = ScanStep{Step::open_solid, right[i].end, right[j].end};
                if (up(j)) carried = 1;
                right[i].count = right[j].count = 0;
            }
            break;
        }
    }
    // Chains passing through with the solid above them.
    for (int i = 0; i < c_size; ++i) {
        if (!left[i].count) continue;
        if (left[i].count == 1) {
            for (int j = i_size - 1; j >= 0; --j) {
                if (!right[j].count) continue;
                if (right[j].count == 1) {
                    try_pair(left[i], right[j], next_edge, failed);
                    *steps++ = ScanStep{Step::pass, left[i].end, right[j].end};
                    if (up(j)) carried = -1;
                    left[i].count = right[j].count = 0;
                }
                break;
            }
        }
        break;
    }
    // Chains passing through with the solid below them.
    for (int i = c_size - 1; i >= 0; --i) {
        if (!left[i].count) continue;
        if (left[i].count == -1) {
            for (int j = 0; j < i_size; ++j) {
                if (!right[j].count) continue;
                if (right[j].count == -1) {
                    try_pair(left[i], right[j], next_edge, failed);
                    *steps++ = ScanStep{Step::pass, left[i].end, right[j].end};
                    if (up(j)) carried = 1;
                    left[i].count = right[j].count = 0;
                }
                break;
            }
        }
        break;
    }
    // The end of a hole.
    for (int i = 0; i + 1 < c_size; ++i) {
        if (!left[i].count) continue;
        for (int j = i + 1; j < c_size; ++j) {
            if (!left[j].count) continue;
            try_pair(left[i], left[j], next_edge, failed);
            *steps++ = ScanStep{Step::join_hole, left[i].end, left[j].end};
            left[i].count = left[j].count = 0;
            break;
        }
        break;
    }
    // The beginning of a hole.
    for (int i = 0; i + 1 < i_size; ++i) {
        if (!right[i].count) continue;
        for (int j = i + 1; j < i_size; ++j) {
            if (!right[j].count) continue;
            // An unpaired vertical chain from below would be taken for a hole here.
            if (vertical_below && left.back().count) failed = true;
            try_pair(right[i], right[j], next_edge, failed);
            *steps++ = ScanStep{Step::open_hole, right[i].end, right[j].end};
            if (up(j)) carried = -1;
            right[i].count = right[j].count = 0;
            break;
        }
        break;
    }
    // A vertical chain from below left over goes straight on upwards.
    if (vertical_below && left.back().count) {
        if (!vertical_up || !right.back().count || carried) {
            failed = true;
        } else {
            try_pair(left.back(), right.back(), next_edge, failed);
            *steps++ = ScanStep{Step::pass, left.back().end, right.back().end};
            carried = left.back().count;
            left.back().count = right.back().count = 0;
        }
    }
    return carried;
}

// Pairs the edge ends at every vertex of the sorted ends [first, last), whole columns of vertices,
// bottom to top within each column, linking each edge to the one the ring follows it with and to
// the vertex it leaves from. A vertex is named by the position of its first end among the sorted
// ends; its point is set in `vertex_at` there. The scan's steps are written from `steps` on, one
// for each vertex and one for each pair; returns their number.
std::size_t pair_columns(const std::vector<BoundaryEdge>& boundary, const UninitialisedVector<KeyedIndex>& ends,
                         std::size_t first, std::size_t last, UninitialisedVector<GridPoint>& vertex_at,
                         UninitialisedVector<uint32_t>& next_edge, UninitialisedVector<uint32_t>& leaves_from,
                         ScanStep* const steps, std::atomic<bool>& failed) {
    ScanStep* step = steps;
    std::vector<Side> left, right;
    int carried = 0;
    int64_t column = 0;
    for (std::size_t v = first, v_end; v < last && !failed; v = v_end) {
        v_end = v + 1;
        while (v_end < last && ends[v_end].key == ends[v].key) ++v_end;
        const GridPoint p = end_point(boundary, ends[v].index);
        vertex_at[v] = p;
        if (v == first || p.x != column) {
            if (carried) failed = true;  // a vertical edge left its column unclosed
            carried = 0;
            column = p.x;
        }
        left.clear();
        right.clear();
        bool vertical_below = false, vertical_up = false;
        Side below{no_end, 0, false};
        for (std::size_t k = v; k < v_end; ++k) {
            const uint32_t id = ends[k].index;
            const BoundaryEdge& e = boundary[id / 2];
            const GridPoint other = (id & 1) ? e.segment.first : e.segment.second;
            const bool arrives = ((id & 1) != 0) == runs_forward(e);
            if (!arrives) leaves_from[id / 2] = uint32_t(v);
            if (id & 1) {
                if (other.x == p.x) {
                    vertical_below = true;
                    below = {id, -carried, arrives};
                } else {
                    left.push_back({id, e.count, arrives});
                }
            } else {
                right.push_back({id, e.count, arrives});
            }
        }
        const auto other_of = [&](const Side& s) {
            const BoundaryEdge& e = boundary[s.end / 2];
            return (s.end & 1) ? e.segment.first : e.segment.second;
        };
        std::sort(left.begin(), left.end(), [&](const Side& a, const Side& b) {
            const GridPoint oa = other_of(a), ob = other_of(b);
            return less_slope(int128(oa.x) - p.x, int128(oa.y) - p.y, int128(ob.x) - p.x, int128(ob.y) - p.y);
        });
        std::sort(right.begin(), right.end(), [&](const Side& a, const Side& b) {
            const GridPoint oa = other_of(a), ob = other_of(b);
            return less_slope(int128(oa.x) - p.x, int128(oa.y) - p.y, int128(ob.x) - p.x, int128(ob.y) - p.y);
        });
        if (vertical_below) {
            if (!carried) failed = true;
            left.push_back(below);
        } else if (carried) {
            failed = true;
        }
        if (!right.empty() && other_of(right.back()).x == p.x) {
            vertical_up = true;
            right.back().count = -right.back().count;
        }
        *step++ = ScanStep{Step::vertex, uint32_t(v), vertical_up ? 1u : 0u};
        carried = pair_at_vertex(left, right, vertical_below, vertical_up, next_edge, step, failed);
        if (vertical_up != (carried != 0)) failed = true;
    }
    if (carried) failed = true;
    return std::size_t(step - steps);
}

// Whether edge a lies below edge b just left of x (both reach from left of x to x or beyond and
// they do not cross).
bool below_before(const GridSegment& a, const GridSegment& b, int64_t x) {
    if (a.second == b.second && a.second.x == x) {
        // Meeting at their right ends on x: the steeper one comes from lower.
        return less_slope(int128(b.first.x) - b.second.x, int128(b.first.y) - b.second.y,
                          int128(a.first.x) - a.second.x, int128(a.first.y) - a.second.y);
    }
    // Compare an end of one lying within the other's span; if it lies on the other, try the next.
    const GridPoint candidates_a[2] = {a.first, a.second};
    const GridPoint candidates_b[2] = {b.first, b.second};
    for (const GridPoint& p : candidates_a)
        if (p.x >= b.first.x && p.x <= b.second.x) {
            const int t = turn(b.first, b.second, p);
            if (t) return t < 0;
        }
    for (const GridPoint& p : candidates_b)
        if (p.x >= a.first.x && p.x <= a.second.x) {
            const int t = turn(a.first, a.second, p);
            if (t) return t > 0;
        }
    return false;
}

// A grid of cells over the edges' box, each listing the edges whose box meets it, to find the
// edge just above a point without a sweep.
class EdgeGrid {
public:
    // The box, the cell sizes and the cells' lists are found for blocks of edges and bands of cells
    // on the threads; each cell lists its edges in ascending order whatever the split.
    // `box` is the edges' `boundary_box`.
    bool build(const std::vector<BoundaryEdge>& boundary, const std::pair<GridPoint, GridPoint>& box) {
        const std::size_t n = boundary.size();
        const std::size_t blocks = (n + edges_per_block - 1) / edges_per_block;
        lo_ = box.first;
        hi_ = box.second;
        // Cells about as wide and high as a typical edge (the median of an even sample of the
        // edges), so that most edges meet one or two, and as many as the edges at most. Their sides
        // are powers of two, so that a cell is found by shifts. The answers do not depend on the
        // cells, only the time they take.
        const std::size_t samples = std::min<std::size_t>(n, 4096);
        std::vector<uint64_t> width(samples), height(samples);
        for (std::size_t k = 0; k < samples; ++k) {
            const GridSegment& s = boundary[k * n / samples].segment;
            width[k] = uint64_t(s.second.x) - uint64_t(s.first.x);
            height[k] = s.second.y > s.first.y ? uint64_t(s.second.y) - uint64_t(s.first.y) : uint64_t(s.first.y) - uint64_t(s.second.y);
        }
        std::nth_element(width.begin(), width.begin() + std::ptrdiff_t(samples / 2), width.end());
        std::nth_element(height.begin(), height.begin() + std::ptrdiff_t(samples / 2), height.end());
        shift_x_ = std::bit_width(std::max<uint64_t>(1, width[samples / 2])) - 1;
        shift_y_ = std::bit_width(std::max<uint64_t>(1, height[samples / 2])) - 1;
        const uint64_t span_x = uint64_t(hi_.x) - uint64_t(lo_.x), span_y = uint64_t(hi_.y) - uint64_t(lo_.y);
        const uint128 most = std::max<std::size_t>(1, n);
        for (;;) {
            columns_ = std::size_t(span_x >> shift_x_) + 1;
            rows_ = std::size_t(span_y >> shift_y_) + 1;
            if (uint128(columns_) * rows_ <= most) break;
            int& shift = columns_ > rows_ ? shift_x_ : shift_y_;
            if (shift >= 63) break;  // one or two cells across the box already
            ++shift;
        }

        UninitialisedVector<Range> ranges(n);
        std::vector<std::size_t> block_cells(blocks);
        parallel_ranges(n, edges_per_block, [&](std::size_t first, std::size_t last) {
            std::size_t cells = 0;
            for (std::size_t k = first; k < last; ++k) {
                ranges[k] = range(boundary[k].segment);
                cells += (std::size_t(ranges[k].c1) - ranges[k].c0 + 1) * (std::size_t(ranges[k].r1) - ranges[k].r0 + 1);
            }
            block_cells[first / edges_per_block] = cells;
        });
        const std::size_t budget = 16 * n + columns_ * rows_;
        std::size_t total = 0;
        for (std::size_t cells : block_cells) {
            total += cells;
            if (total > budget) return false;
        }

        // Each band of cells gets the edges meeting it, block after block so in ascending order.
        const std::size_t cell_count = columns_ * rows_;
        const std::size_t bands = (cell_count + cells_per_band - 1) / cells_per_band;
        const auto for_each_band = [&](const Range& r, auto&& f) {
            std::size_t last_band = std::numeric_limits<std::size_t>::max();
            for (std::size_t c = r.c0; c <= r.c1; ++c)
                for (std::size_t b = (c * rows_ + r.r0) / cells_per_band, e = (c * rows_ + r.r1) / cells_per_band; b <= e;
                     ++b)
                    if (b != last_band) {
                        f(b);
                        last_band = b;
                    }
        };
        std::vector<std::size_t> band_fill(blocks * bands, 0);  // by block, then band
        parallel_ranges(n, edges_per_block, [&](std::size_t first, std::size_t last) {
            std::size_t* fill = band_fill.data() + (first / edges_per_block) * bands;
            for (std::size_t k = first; k < last; ++k) for_each_band(ranges[k], [&](std::size_t b) { ++fill[b]; });
        });
        std::vector<std::size_t> band_start(bands + 1, 0);
        for (std::size_t b = 0, at = 0; b < bands; ++b) {
            band_start[b] = at;
            for (std::size_t block = 0; block < blocks; ++block) {
                const std::size_t count = band_fill[block * bands + b];
                band_fill[block * bands + b] = at;
                at += count;
            }
            band_start[b + 1] = at;
        }
        UninitialisedVector<uint32_t> band_edges(band_start[bands]);
        parallel_ranges(n, edges_per_block, [&](std::size_t first, std::size_t last) {
            std::size_t* fill = band_fill.data() + (first / edges_per_block) * bands;
            for (std::size_t k = first; k < last; ++k)
                for_each_band(ranges[k], [&](std::size_t b) { band_edges[fill[b]++] = uint32_t(k); });
        });
        release_storage(band_fill);

        // Cells are numbered column by column, so a band owns a slice of the counts.
        const auto for_each_cell_in_band = [&](const Range& r, std::size_t b, auto&& f) {
            const std::size_t lo = b * cells_per_band, hi = std::min(cell_count, lo + cells_per_band);
            for (std::size_t c = r.c0; c <= r.c1; ++c) {
                const std::size_t from = std::max(lo, c * rows_ + r.r0), to = std::min(hi, c * rows_ + r.r1 + 1);
                for (std::size_t cell = from; cell < to; ++cell) f(cell);
            }
        };
        begin_.assign(cell_count + 1, 0);
        parallel_for(bands, [&](std::size_t b) {
            for (std::size_t i = band_start[b]; i < band_start[b + 1]; ++i)
                for_each_cell_in_band(ranges[band_edges[i]], b, [&](std::size_t cell) { ++begin_[cell + 1]; });
        });
        for (std::size_t k = 1; k < begin_.size(); ++k) begin_[k] += begin_[k - 1];
        items_.resize(total);
        parallel_for(bands, [&](std::size_t b) {
            const std::size_t lo = b * cells_per_band, hi = std::min(cell_count, lo + cells_per_band);
            std::vector<std::size_t> fill(begin_.begin() + std::ptrdiff_t(lo), begin_.begin() + std::ptrdiff_t(hi));
            for (std::size_t i = band_start[b]; i < band_start[b + 1]; ++i) {
                const uint32_t k = band_edges[i];
                for_each_cell_in_band(ranges[k], b, [&](std::size_t cell) { items_[fill[cell - lo]++] = k; });
            }
        });
        return true;
    }

    // The edge just above p at x just left of p.x among those not ending at p, or `no_end`.
    uint32_t above(const std::vector<BoundaryEdge>& boundary, GridPoint p) const {
        const std::size_t c = cell_x(p.x - 1);
        uint32_t best = no_end;
        for (std::size_t row = cell_y(p.y); row < rows_; ++row) {
            for (std::size_t k = begin_[c * rows_ + row]; k < begin_[c * rows_ + row + 1]; ++k) {
                const uint32_t id = items_[k];
                const GridSegment& s = boundary[id].segment;
                if (!(s.first.x < p.x && p.x <= s.second.x) || s.second == p) continue;
                if (turn(s.first, s.second, p) >= 0) continue;  // p must lie below it
                if (best == no_end || below_before(s, boundary[best].segment, p.x)) best = id;
            }
            // Edges met in higher cells pass x higher up than this cell's top.
            if (best != no_end && at_or_below(boundary[best].segment, p.x, row_top(row))) break;
        }
        return best;
    }

private:
    // Columns and rows fit 32 bits: there are at most as many cells as edges, fewer than 2^31.
    struct Range {
        uint32_t c0, c1, r0, r1;
    };
    Range range(const GridSegment& s) const {
        return {uint32_t(cell_x(s.first.x)), uint32_t(cell_x(s.second.x)), uint32_t(cell_y(std::min(s.first.y, s.second.y))),
                uint32_t(cell_y(std::max(s.first.y, s.second.y)))};
    }
    // Offsets within the box fit 64 bits: coordinates differ by less than 2^62.
    std::size_t cell_x(int64_t x) const {
        if (x < lo_.x) return 0;
        return std::min(columns_ - 1, std::size_t((uint64_t(x) - uint64_t(lo_.x)) >> shift_x_));
    }
    std::size_t cell_y(int64_t y) const {
        if (y < lo_.y) return 0;
        return std::min(rows_ - 1, std::size_t((uint64_t(y) - uint64_t(lo_.y)) >> shift_y_));
    }
    // The greatest y whose cell is `row` (the last row reaches past the box).
    int64_t row_top(std::size_t row) const {
        if (row + 1 >= rows_) return std::numeric_limits<int64_t>::max();
        return int64_t(int128(lo_.y) + (int128(row + 1) << shift_y_) - 1);
    }
    // Whether segment s passes x at or below y (s spans x).
    static bool at_or_below(const GridSegment& s, int64_t x, int64_t y) {
        if (y == std::numeric_limits<int64_t>::max()) return true;
        // y(x) <= y  <=>  (y0 - y) * (x1 - x0) + (y1 - y0) * (x - x0) <= 0
        const int128 v = (int128(s.first.y) - y) * (int128(s.second.x) - s.first.x) +
                         (int128(s.second.y) - s.first.y) * (int128(x) - s.first.x);
        return v <= 0;
    }

    static constexpr std::size_t edges_per_block = items_per_task;
    static constexpr std::size_t cells_per_band = items_per_task;

    GridPoint lo_, hi_;
    std::size_t columns_ = 1, rows_ = 1;
    int shift_x_ = 0, shift_y_ = 0;  // cells are 2^shift_x_ wide and 2^shift_y_ high
    UninitialisedVector<std::size_t> begin_;
    UninitialisedVector<uint32_t> items_;
};

// The scan's chain ends replayed in its order, without their points: which chain end each closed
// hole is handed to, and how the lists of holes are spliced as chains join, give the order of each
// polygon's holes. A hole is named by the chain end that closed it.
class HoleLists {
public:
    uint32_t open(bool head) {
        chain_.push_back({no_end, head, no_end, no_end});
        next_.push_back(no_end);
        return uint32_t(chain_.size() - 1);
    }
    void link(uint32_t a, uint32_t b) {
        chain_[a].other = b;
        chain_[b].other = a;
    }
    uint32_t other(uint32_t t) const { return chain_[t].other; }
    bool head(uint32_t t) const { return chain_[t].head; }
    void splice(uint32_t to, uint32_t from) {
        Chain& f = chain_[from];
        if (f.first == no_end) return;
        Chain& t = chain_[to];
        if (t.first == no_end) t.first = f.first;
        else next_[t.last] = f.first;
        t.last = f.last;
        f.first = f.last = no_end;
    }
    void add_hole(uint32_t to, uint32_t hole) {
        Chain& t = chain_[to];
        next_[hole] = no_end;
        if (t.first == no_end) t.first = hole;
        else next_[t.last] = hole;
        t.last = hole;
        splice(to, hole);
        splice(to, chain_[hole].other);
    }
    template <typename F>
    void for_each(uint32_t t, F f) const {
        for (uint32_t h = chain_[t].first; h != no_end; h = next_[h]) f(h);
    }

private:
    struct Chain {
        uint32_t other;
        bool head;
        uint32_t first, last;
    };
    std::vector<Chain> chain_;
    std::vector<uint32_t> next_;
};

struct TracedRing {
    std::vector<GridPoint> points;  // from just after the greatest vertex, ending with it
    // For a ring passing more than once through its greatest vertex: the edge leaving each point,
    // until the replay says at which of those passes the scan closes it (and so where it starts).
    std::vector<uint32_t> leaving;
    bool outer = false;
};

// The sign of a ring's area (positive counter-clockwise), exact while the ring spans less than
// 2^40 in x and y around `origin` (nothing beyond, where the sum could leave 128 bits).
std::optional<int> area_sign(const std::vector<GridPoint>& ring, GridPoint origin) {
    constexpr int128 reach = int128(1) << 40;
    int128 twice = 0;
    for (std::size_t k = 0; k < ring.size(); ++k) {
        const GridPoint& a = ring[k];
        const GridPoint& b = ring[k + 1 == ring.size() ? 0 : k + 1];
        const int128 ax = int128(a.x) - origin.x, ay = int128(a.y) - origin.y;
        const int128 bx = int128(b.x) - origin.x, by = int128(b.y) - origin.y;
        if (ax < -reach || ax > reach || ay < -reach || ay > reach) return std::nullopt;
        twice += ax * by - bx * ay;
    }
    return twice > 0 ? 1 : (twice < 0 ? -1 : 0);
}

// Starts a ring passing several times through its greatest vertex just after the pass between
// edges e1 and e2, where the scan closes it; false when no pass lies between them.
bool start_after_pass(TracedRing& ring, uint32_t e1, uint32_t e2) {
    const std::size_t m = ring.points.size();
    const GridPoint top = ring.points.back();
    for (std::size_t j = 0; j < m; ++j) {
        if (!(ring.points[j] == top)) continue;
        const uint32_t out = ring.leaving[j], in = ring.leaving[(j + m - 1) % m];
        if (!((out == e1 && in == e2) || (out == e2 && in == e1))) continue;
        std::rotate(ring.points.begin(), ring.points.begin() + std::ptrdiff_t(j + 1), ring.points.end());
        ring.leaving.clear();
        return true;
    }
    return false;
}

// The ends of all edges ordered by point, then id, each keyed so that ends share a key exactly
// where they share a point and keys rise with points (`box` is the edges' `boundary_box`). Ends
// listed in id order and sorted stably by point come out in that order, so a radix sort on packed
// coordinates gives it where they fit, on any number of threads (its passes write buffers that the
// threads touch first, where a comparison sort's merges would fill one from the calling thread).
// Where they do not fit, a comparison sort orders the ends and each is keyed by its vertex's rank.
UninitialisedVector<KeyedIndex> sorted_ends(const std::vector<BoundaryEdge>& boundary,
                                            const std::pair<GridPoint, GridPoint>& box) {
    const std::size_t n = boundary.size();
    UninitialisedVector<KeyedIndex> keyed(2 * n);
    const PointKeys key(box.first.x, box.second.x, box.first.y, box.second.y);
    if (!key.fits()) {
        UninitialisedVector<EdgeEnd> ends(2 * n);
        parallel_ranges(2 * n, items_per_task, [&](std::size_t first, std::size_t last) {
            for (std::size_t id = first; id < last; ++id) ends[id] = {end_point(boundary, uint32_t(id)), uint32_t(id)};
        });
        parallel_sort(ends, [](const EdgeEnd& a, const EdgeEnd& b) { return a.at < b.at || (a.at == b.at && a.id < b.id); });
        uint64_t rank = 0;
        for (std::size_t k = 0; k < ends.size(); ++k) {
            if (k > 0 && !(ends[k].at == ends[k - 1].at)) ++rank;
            keyed[k] = {rank, ends[k].id};
        }
        return keyed;
    }
    parallel_ranges(2 * n, items_per_task, [&](std::size_t first, std::size_t last) {
        for (std::size_t id = first; id < last; ++id) {
            const GridPoint p = end_point(boundary, uint32_t(id));
            keyed[id] = {key(p.x, p.y), uint32_t(id)};
        }
    });
    stable_radix_sort(keyed);
    return keyed;
}

// The replay of the scan's chain ends that gives each polygon's holes their order: the steps of
// the vertices in scan order, with the chains of hole lists they open, join and close.
class HoleReplay {
public:
    HoleReplay(const std::vector<BoundaryEdge>& boundary, std::vector<TracedRing>& rings,
               const UninitialisedVector<uint32_t>& ring_of, const std::vector<uint32_t>& polygon_of,
               const std::vector<uint32_t>& above_edge, std::vector<std::vector<uint32_t>>& hole_order,
               std::vector<uint32_t>& closing_rank)
        : boundary_(boundary),
          rings_(rings),
          ring_of_(ring_of),
          polygon_of_(polygon_of),
          above_edge_(above_edge),
          hole_order_(hole_order),
          closing_rank_(closing_rank),
          chain_of_(boundary.size(), no_end) {}

    // One step of the scan; false when the boundary is one the replay does not handle.
    bool step(const ScanStep& step, const UninitialisedVector<GridPoint>& vertex_at);
    // After the last step: every hole placed and every polygon closed.
    bool finish(std::size_t holes, std::size_t polygons) {
        if (!settle(nullptr) || pending_ != no_end) return false;
        return placed_ == holes && closed_ == polygons;
    }

private:
    uint32_t chain_at(uint32_t end) const { return chain_of_[end / 2]; }
    void hand_over(uint32_t to, uint32_t hole) {
        lists_.add_hole(to, hole);
        pending_ = no_end;
        carried_ = false;
    }
    // As the scan does just after the vertex closing the hole: a hole opening further up the same
    // column below the edge above takes it, else the chain of that edge does. `next` is the next
    // vertex, null after the last. Runs at every vertex, where a call would cost more than the
    // test it makes at most of them.
    [[gnu::always_inline]] inline bool settle(const GridPoint* next);
    // Two chain ends meeting at a vertex: a ring closing (a polygon, or a hole to hand on) or two
    // chains becoming one.
    bool join(const ScanStep& step);

    const std::vector<BoundaryEdge>& boundary_;
    std::vector<TracedRing>& rings_;
    const UninitialisedVector<uint32_t>& ring_of_;
    const std::vector<uint32_t>& polygon_of_;
    const std::vector<uint32_t>& above_edge_;
    std::vector<std::vector<uint32_t>>& hole_order_;
    std::vector<uint32_t>& closing_rank_;
    uint32_t closed_ = 0;
    HoleLists lists_;
    UninitialisedVector<uint32_t> chain_of_;  // the chain end each edge carries
    std::vector<uint32_t> hole_ring_;         // by chain end: the hole it closed
    uint32_t pending_ = no_end;               // a hole closed at the last vertex
    bool carried_ = false;                    // ... handed to a hole opening at this one
    GridPoint closed_at_{};
    bool leaves_upwards_ = false;
    std::size_t placed_ = 0;
};

bool HoleReplay::settle(const GridPoint* next) {
    if (pending_ == no_end) return true;
    if (carried_) return false;
    const uint32_t edge = above_edge_[hole_ring_[pending_]];
    if (edge == no_end || chain_of_[edge] == no_end) return false;
    const GridSegment& s = boundary_[edge].segment;
    if (next && next->x == closed_at_.x && turn(s.first, s.second, *next) < 0) {
        carried_ = true;
        return true;
    }
    hand_over(chain_of_[edge], pending_);
    return true;
}

bool HoleReplay::step(const ScanStep& step, const UninitialisedVector<GridPoint>& vertex_at) {
    switch (step.kind) {
        case Step::vertex:
            if (!settle(&vertex_at[step.a])) return false;
            closed_at_ = vertex_at[step.a];
            leaves_upwards_ = step.b != 0;
            return true;
        case Step::pass:
            chain_of_[step.b / 2] = chain_at(step.a);
            return true;
        case Step::open_solid:
        case Step::open_hole: {
            const bool solid = step.kind == Step::open_solid;
            const uint32_t upper = lists_.open(solid), lower = lists_.open(!solid);
            lists_.link(upper, lower);
            chain_of_[step.b / 2] = upper;
            chain_of_[step.a / 2] = lower;
            if (!solid && carried_) hand_over(lower, pending_);
            return true;
        }
        case Step::join_solid:
        case Step::join_hole: return join(step);
    }
    return true;
}

bool HoleReplay::join(const ScanStep& step) {
    const uint32_t t1 = chain_at(step.a), t2 = chain_at(step.b);
    if (t1 == no_end || t2 == no_end || t1 == t2) return false;
    if (lists_.other(t1) != t2) {
        if (lists_.head(t1) == lists_.head(t2)) return false;
        const uint32_t o1 = lists_.other(t1), o2 = lists_.other(t2);
        if (!lists_.head(o1)) {
            lists_.splice(o1, t2);
            lists_.splice(o1, t1);
        } else {
            lists_.splice(o2, t1);
            lists_.splice(o2, t2);
        }
        lists_.link(o1, o2);
        return true;
    }
    TracedRing& closing = rings_[ring_of_[step.a / 2]];
    if (!closing.leaving.empty() && !start_after_pass(closing, step.a / 2, step.b / 2)) return false;
    if (step.kind == Step::join_solid) {
        lists_.splice(t1, t2);
        const uint32_t polygon = polygon_of_[ring_of_[step.a / 2]];
        if (polygon == no_end || !rings_[ring_of_[step.a / 2]].outer) return false;
        if (closing_rank_[polygon] != no_end) return false;
        closing_rank_[polygon] = closed_++;
        lists_.for_each(t1, [&](uint32_t h) { hole_order_[polygon].push_back(hole_ring_[h]); });
        return true;
    }
    // The scan hands a closed hole on as it hands on an upward edge, one at a time; a vertex with
    // both is left to the library.
    if (pending_ != no_end || leaves_upwards_) return false;
    if (hole_ring_.size() <= t1) hole_ring_.resize(std::size_t(t1) + 1, no_end);
    hole_ring_[t1] = ring_of_[step.a / 2];
    pending_ = t1;
    ++placed_;
    return true;
}

// One formation over a boundary that passed the checks of `form_rings`: what each phase hands on,
// and the phases in the order they run. A phase that returns false has found a boundary the
// formation does not handle.
class RingFormation {
public:
    explicit RingFormation(const std::vector<BoundaryEdge>& boundary) : boundary_(boundary), n_(boundary.size()) {}

    // Pairs the edges meeting at each vertex, vertices in scan order in tasks of whole columns:
    // each edge's successor in its ring, the vertex it leaves from, and the scan's steps.
    bool pair_ends();
    // Numbers the rings in edge order and gathers their points, each ring starting after its
    // greatest vertex, with its kind. Needs the pairing.
    bool trace_rings();
    // Outer rings in the order of their greatest vertex; holes set apart.
    void order_outer_rings();
    // Each hole's owner: the ring of the edge just above its greatest vertex, or that ring's owner.
    bool find_hole_owners();
    // The order of each polygon's holes, from the replay of the scan's chain ends.
    bool order_holes();
    // The polygons, once the replay agrees with the owners found geometrically.
    std::optional<std::vector<FormedPolygon>> assemble();

private:
    // The points of ring r from its edges on the walk, its kind and its top vertex; false for a
    // ring that is not one. `path` is the task's buffer.
    bool trace_ring(std::size_t r, std::vector<GridPoint>& path);

    const std::vector<BoundaryEdge>& boundary_;
    const std::size_t n_;
    std::pair<GridPoint, GridPoint> box_{};
    std::vector<std::size_t> task_start_;
    std::size_t tasks_ = 0;
    // The edge following each edge in its ring, where pairing finds it.
    UninitialisedVector<uint32_t> next_edge_, leaves_from_;
    UninitialisedVector<ScanStep> steps_;
    std::vector<std::size_t> step_count_;
    UninitialisedVector<GridPoint> vertex_at_;  // by vertex name
    UninitialisedVector<uint32_t> ring_of_;
    UninitialisedVector<uint32_t> walk_;    // the edges of the rings in turn
    UninitialisedVector<std::size_t> walk_start_;
    std::vector<TracedRing> rings_;
    UninitialisedVector<uint32_t> top_vertex_;  // the vertex where each ring starts
    std::atomic<bool> repeated_any_{false};  // a ring passes again through its greatest vertex
    bool repeated_ = false;
    std::vector<uint32_t> outer_;
    std::vector<uint32_t> holes_;
    bool tied_ = false;  // outer rings sharing their greatest vertex come in the order the scan closes them
    std::vector<uint32_t> polygon_of_;
    std::vector<uint32_t> above_, above_edge_;
    std::vector<std::vector<uint32_t>> hole_order_;
    std::vector<uint32_t> closing_rank_;

    // The steps of a task whose first end is k fit from `k + k / 2` on.
    std::size_t step_first(std::size_t t) const { return task_start_[t] + task_start_[t] / 2; }
};

bool RingFormation::pair_ends() {
    const std::vector<BoundaryEdge>& boundary = boundary_;
    const std::size_t n = n_;
    // Ends grouped by vertex, vertices in scan order; the order within a vertex is set below.
    box_ = boundary_box(boundary);
    UninitialisedVector<KeyedIndex> ends = sorted_ends(boundary, box_);
    const std::size_t end_count = ends.size();

    // Tasks of whole columns, cut at the first column start after every `items_per_task` ends.
    const auto x_at = [&](std::size_t k) { return end_point(boundary, ends[k].index).x; };
    task_start_.push_back(0);
    for (std::size_t k = items_per_task; k < end_count;) {
        while (k < end_count && x_at(k) == x_at(k - 1)) ++k;
        if (k < end_count) task_start_.push_back(k);
        k += items_per_task;
    }
    task_start_.push_back(end_count);
    next_edge_.resize(n);
    leaves_from_.resize(n);
    parallel_ranges(n, items_per_task, [&](std::size_t first, std::size_t last) {
        std::fill(next_edge_.begin() + std::ptrdiff_t(first), next_edge_.begin() + std::ptrdiff_t(last), no_end);
    });
    // The steps in one buffer: a vertex takes one and each pair of its ends one. Pages left
    // unwritten are never touched.
    tasks_ = task_start_.size() - 1;
    steps_.resize(end_count + n);
    step_count_.resize(tasks_);
    vertex_at_.resize(end_count);
    std::atomic<bool> failed{false};
    parallel_for(tasks_, [&](std::size_t t) {
        step_count_[t] = pair_columns(boundary, ends, task_start_[t], task_start_[t + 1], vertex_at_, next_edge_,
                                      leaves_from_, steps_.data() + step_first(t), failed);
    });
    return !failed;
}

bool RingFormation::trace_rings() {
    const std::size_t n = n_;
    // Rings traced from each unvisited edge in edge order; each edge's departure point is a vertex.
    // One walk numbers the rings, then their points are gathered ring by ring on the threads. The
    // walk visits every edge, so it runs on locals the compiler can keep in registers.
    UninitialisedVector<uint32_t> ring_of(n, no_end);
    std::vector<uint32_t> ring_first;
    UninitialisedVector<uint32_t> walk;
    UninitialisedVector<std::size_t> walk_start;
    walk.reserve(n);
    const uint32_t* const next_edge = next_edge_.data();
    for (std::size_t first = 0; first < n; ++first) {
        if (ring_of[first] != no_end) continue;
        const uint32_t ring = uint32_t(ring_first.size());
        ring_first.push_back(uint32_t(first));
        walk_start.push_back(walk.size());
        uint32_t e = uint32_t(first);
        do {
            if (e == no_end || ring_of[e] != no_end) return false;
            ring_of[e] = ring;
            walk.push_back(e);
            e = next_edge[e];
        } while (e != first);
    }
    walk_start.push_back(walk.size());
    release_storage(next_edge_);
    ring_of_ = std::move(ring_of);
    walk_ = std::move(walk);
    walk_start_ = std::move(walk_start);
    rings_.resize(ring_first.size());
    top_vertex_.resize(ring_first.size());
    std::atomic<bool> broken{false};
    parallel_ranges(rings_.size(), rings_per_task, [&](std::size_t first_ring, std::size_t last_ring) {
        std::vector<GridPoint> path;
        for (std::size_t r = first_ring; r < last_ring && !broken; ++r) {
            if (!trace_ring(r, path)) {
                broken = true;
                return;
            }
        }
    });
    if (broken) return false;
    release_storage(walk_);
    release_storage(walk_start_);
    release_storage(leaves_from_);
    repeated_ = repeated_any_;
    return true;
}

bool RingFormation::trace_ring(std::size_t r, std::vector<GridPoint>& path) {
    const uint32_t* path_edges = walk_.data() + walk_start_[r];
    const std::size_t m = walk_start_[r + 1] - walk_start_[r];
    path.resize(m);
    for (std::size_t k = 0; k < m; ++k) {
        const BoundaryEdge& e = boundary_[path_edges[k]];
        path[k] = runs_forward(e) ? e.segment.first : e.segment.second;
    }
    // The greatest vertex gives where the ring starts, the turn there its kind.
    std::size_t top = 0;
    for (std::size_t k = 1; k < m; ++k)
        if (path[top] < path[k]) top = k;
    if (m < 3) return false;
    bool passes_again = false;
    for (std::size_t k = 0; k < m && !passes_again; ++k) passes_again = k != top && path[k] == path[top];
    TracedRing& traced = rings_[r];
    top_vertex_[r] = leaves_from_[path_edges[top]];
    if (!passes_again) {
        const int t = turn(path[(top + m - 1) % m], path[top], path[(top + 1) % m]);
        if (t == 0) return false;
        traced.outer = t > 0;
    } else {
        // Passing again through its greatest vertex, the ring may turn either way at one pass:
        // its area gives its kind.
        const std::optional<int> sign = area_sign(path, path[top]);
        if (!sign || *sign == 0) return false;
        traced.outer = *sign > 0;
        traced.leaving.reserve(m);
        for (std::size_t j = 1; j <= m; ++j) traced.leaving.push_back(path_edges[(top + j) % m]);
        repeated_any_ = true;
    }
    traced.points.reserve(m);
    traced.points.insert(traced.points.end(), path.begin() + std::ptrdiff_t(top + 1), path.end());
    traced.points.insert(traced.points.end(), path.begin(), path.begin() + std::ptrdiff_t(top + 1));
    return true;
}

void RingFormation::order_outer_rings() {
    // Sorted by the name of the greatest vertex (vertex names rise with their points).
    UninitialisedVector<KeyedIndex> by_top;
    by_top.reserve(rings_.size());
    for (uint32_t r = 0; r < rings_.size(); ++r)
        if (rings_[r].outer) by_top.push_back({top_vertex_[r], r});
        else holes_.push_back(r);
    stable_radix_sort(by_top);
    outer_.resize(by_top.size());
    for (std::size_t k = 0; k < by_top.size(); ++k) {
        outer_[k] = by_top[k].index;
        tied_ = tied_ || (k > 0 && by_top[k].key == by_top[k - 1].key);
    }
    release_storage(by_top);
    release_storage(top_vertex_);
    polygon_of_.assign(rings_.size(), no_end);
    for (uint32_t k = 0; k < outer_.size(); ++k) polygon_of_[outer_[k]] = k;
}

bool RingFormation::find_hole_owners() {
    above_.assign(rings_.size(), no_end);
    above_edge_.assign(rings_.size(), no_end);
    if (!holes_.empty()) {
        EdgeGrid grid;
        if (!grid.build(boundary_, box_)) return false;
        parallel_for((holes_.size() + items_per_task - 1) / items_per_task, [&](std::size_t t) {
            const std::size_t end = std::min(holes_.size(), (t + 1) * items_per_task);
            for (std::size_t k = t * items_per_task; k < end; ++k) {
                const uint32_t edge = grid.above(boundary_, rings_[holes_[k]].points.back());
                above_edge_[holes_[k]] = edge;
                above_[holes_[k]] = edge == no_end ? no_end : ring_of_[edge];
            }
        });
    }
    std::vector<uint32_t> chain;
    for (uint32_t h : holes_) {
        chain.clear();
        uint32_t r = h;
        while (polygon_of_[r] == no_end) {
            chain.push_back(r);
            if (chain.size() > rings_.size()) return false;
            r = above_[r];
            if (r == no_end) return false;
        }
        for (uint32_t c : chain) polygon_of_[c] = polygon_of_[r];
    }
    return true;
}

bool RingFormation::order_holes() {
    hole_order_.resize(outer_.size());
    closing_rank_.assign(outer_.size(), no_end);
    if (holes_.empty() && !tied_ && !repeated_) return true;
    HoleReplay replay(boundary_, rings_, ring_of_, polygon_of_, above_edge_, hole_order_, closing_rank_);
    for (std::size_t t = 0; t < tasks_; ++t)
        for (const ScanStep& step : std::span(steps_.data() + step_first(t), step_count_[t]))
            if (!replay.step(step, vertex_at_)) return false;
    return replay.finish(holes_.size(), outer_.size());
}

std::optional<std::vector<FormedPolygon>> RingFormation::assemble() {
    for (const TracedRing& ring : rings_)
        if (!ring.leaving.empty()) return std::nullopt;
    // The replay must agree with the owners found geometrically.
    std::size_t given = 0;
    for (std::size_t k = 0; k < outer_.size(); ++k)
        for (uint32_t h : hole_order_[k]) {
            if (h == no_end || polygon_of_[h] != k || rings_[h].outer) return std::nullopt;
            ++given;
        }
    if (given != holes_.size()) return std::nullopt;

    std::vector<uint32_t> order(outer_.size());
    for (uint32_t k = 0; k < order.size(); ++k) order[k] = k;
    if (tied_) {
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            const GridPoint& ta = rings_[outer_[a]].points.back();
            const GridPoint& tb = rings_[outer_[b]].points.back();
            return ta < tb || (ta == tb && closing_rank_[a] < closing_rank_[b]);
        });
    }
    std::vector<FormedPolygon> polygons(outer_.size());
    for (std::size_t k = 0; k < outer_.size(); ++k) {
        const uint32_t from = order[k];
        polygons[k].outer = std::move(rings_[outer_[from]].points);
        polygons[k].holes.reserve(hole_order_[from].size());
        for (uint32_t h : hole_order_[from]) polygons[k].holes.push_back(std::move(rings_[h].points));
    }
    return polygons;
}

}  // namespace

std::optional<std::vector<FormedPolygon>> form_rings(const std::vector<BoundaryEdge>& boundary) {
    const std::size_t n = boundary.size();
    if (n == 0) return std::vector<FormedPolygon>{};
    if (n >= (std::size_t(1) << 31)) return std::nullopt;
    for (const BoundaryEdge& e : boundary)
        if ((e.count != 1 && e.count != -1) || !(e.segment.first < e.segment.second)) return std::nullopt;

    RingFormation formation(boundary);
    if (!formation.pair_ends() || !formation.trace_rings()) return std::nullopt;
    formation.order_outer_rings();
    if (!formation.find_hole_owners() || !formation.order_holes()) return std::nullopt;
    return formation.assemble();
}

}  // namespace tessel
