// Splitting Clipper2 operands into independently swept runs.
#include "geometry/offset_runs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <queue>

namespace tessel {
namespace {

int64_t saturated(int128 value) {
    constexpr int128 lo = std::numeric_limits<int64_t>::min();
    constexpr int128 hi = std::numeric_limits<int64_t>::max();
    return int64_t(std::clamp(value, lo, hi));
}

int sign_of(int128 value) { return (value > 0) - (value < 0); }

// Sign changes of a cyclic sequence, zeros skipped.
int cyclic_sign_changes(const std::vector<int>& signs) {
    int first = 0, last = 0, changes = 0;
    for (int s : signs) {
        if (s == 0) continue;
        if (first == 0) first = s;
        else if (s != last) ++changes;
        last = s;
    }
    if (first != 0 && last != first) ++changes;
    return changes;
}

// True when no two boxes meet (touching counts as meeting).
bool pairwise_apart(std::span<const Box2i> boxes, const std::vector<uint32_t>& members) {
    std::vector<uint32_t> order(members);
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return boxes[a].min[0] < boxes[b].min[0]; });
    // Boxes still open at the sweep position all contain one x, so, being apart, their y ranges are
    // disjoint: keyed by their lowest y, one neighbour look-up finds any meeting.
    std::map<int64_t, uint32_t> open;
    using Closing = std::pair<int64_t, int64_t>;  // highest x, lowest y
    std::priority_queue<Closing, std::vector<Closing>, std::greater<>> closing;
    for (uint32_t index : order) {
        const Box2i& box = boxes[index];
        while (!closing.empty() && closing.top().first < box.min[0]) {
            open.erase(closing.top().second);
            closing.pop();
        }
        auto next = open.lower_bound(box.min[1]);
        if (next != open.end() && boxes[next->second].min[1] <= box.max[1]) return false;
        if (next != open.begin() && boxes[std::prev(next)->second].max[1] >= box.min[1]) return false;
        open.emplace(box.min[1], index);
        closing.emplace(box.max[0], box.min[1]);
    }
    return true;
}

}  // namespace

Box2i grown_bounds(const PolygonRings& polygon, int64_t reach) {
    Box2i box = points_bounds(polygon.vertices);
    for (const Ring& hole : polygon.holes) {
        if (hole.empty()) continue;
        const Box2i b = points_bounds(hole);
        if (polygon.vertices.empty()) {
            box = b;
            continue;
        }
        box.min = {{std::min(box.min[0], b.min[0]), std::min(box.min[1], b.min[1])}};
        box.max = {{std::max(box.max[0], b.max[0]), std::max(box.max[1], b.max[1])}};
    }
    return {{{saturated(int128(box.min[0]) - reach), saturated(int128(box.min[1]) - reach)}},
            {{saturated(int128(box.max[0]) + reach), saturated(int128(box.max[1]) + reach)}}};
}

namespace {

// How far, in units of the distance and along x or y, a mitred offset of the polygon's rings (limit
// 5) can reach from their vertices: the larger coordinate of the mitre vector (n1 + n2) / (1 + n1·n2)
// of the corner's unit normals (1/cos of half the turn along the bisector, so a right-angled corner
// of an axis-parallel ring reaches exactly one distance in x and in y), 5 near the limit where the
// corner may be squared off, at least 1 (arcs, lone points, which become squares of half side
// |distance|).
double miter_reach_factor(const PolygonRings& polygon) {
    double factor = 1.0;  // lone points become squares of half side |distance| (rounded up)
    auto ring_factor = [&factor](const Ring& input) {
        Ring ring;
        ring.reserve(input.size());
        for (const Vector2i& p : input)
            if (ring.empty() || ring.back() != p) ring.push_back(p);
        while (ring.size() > 1 && ring.back() == ring.front()) ring.pop_back();
        const std::size_t n = ring.size();
        if (n < 2) return;
        for (std::size_t i = 0; i < n; ++i) {
            const Vector2i& a = ring[i];
            const Vector2i& b = ring[(i + 1) % n];
            const Vector2i& c = ring[(i + 2) % n];
            const double ux = double(b[0]) - double(a[0]), uy = double(b[1]) - double(a[1]);
            const double vx = double(c[0]) - double(b[0]), vy = double(c[1]) - double(b[1]);
            const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
            const double cosine = (ux * vx + uy * vy) / (lu * lv);
            // Squared corners (cosine below -0.92) stay within 1.6; the margin keeps rounding of
            // the cosine from hiding a mitre near the limit.
            double f = 5.0;
            if (!(cosine < -0.9)) {
                const double mx = (uy / lu + vy / lv) / (1.0 + cosine);
                const double my = (ux / lu + vx / lv) / (1.0 + cosine);
                f = std::max(std::fabs(mx), std::fabs(my)) * (1.0 + 1e-6);
            }
            factor = std::max(factor, std::min(f, 5.0));
        }
    };
    ring_factor(polygon.vertices);
    for (const Ring& hole : polygon.holes) ring_factor(hole);
    return factor;
}

// Largest coordinate magnitude of a polygon's rings.
int128 magnitude(const PolygonRings& polygon) {
    int128 largest = 0;
    auto take = [&largest](const Ring& ring) {
        for (const Vector2i& p : ring)
            for (int64_t c : {p[0], p[1]}) largest = std::max(largest, c < 0 ? -int128(c) : int128(c));
    };
    take(polygon.vertices);
    for (const Ring& hole : polygon.holes) take(hole);
    return largest;
}

// Clipper2 computes offset points in doubles (53-bit mantissa) and rounds them: a few units plus a
// relative margin cover that rounding at any magnitude.
int128 rounding_margin(const PolygonRings& polygon, int128 reach) { return 4 + ((magnitude(polygon) + reach) >> 48); }

}  // namespace

int64_t offset_reach(const PolygonRings& polygon, int64_t distance) {
    const double d = std::fabs(static_cast<double>(distance));
    const int128 reach = int128(std::ceil(d * miter_reach_factor(polygon) * (1.0 + 1e-9)));
    return saturated(reach + rounding_margin(polygon, reach));
}

bool is_convex_polygon(const PolygonRings& polygon) {
    if (!polygon.holes.empty()) return false;
    Ring ring;
    ring.reserve(polygon.vertices.size());
    for (const Vector2i& p : polygon.vertices)
        if (ring.empty() || ring.back() != p) ring.push_back(p);
    while (ring.size() > 1 && ring.back() == ring.front()) ring.pop_back();
    const std::size_t n = ring.size();
    if (n < 3) return false;
    std::vector<int> dx(n), dy(n);
    int turn = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vector2i& a = ring[i];
        const Vector2i& b = ring[(i + 1) % n];
        const Vector2i& c = ring[(i + 2) % n];
        const int128 ux = int128(b[0]) - a[0], uy = int128(b[1]) - a[1];
        const int128 vx = int128(c[0]) - b[0], vy = int128(c[1]) - b[1];
        dx[i] = sign_of(ux);
        dy[i] = sign_of(uy);
        const int s = sign_of(ux * vy - uy * vx);
        if (s == 0) {
            if (ux * vx + uy * vy <= 0) return false;  // turning back
            continue;
        }
        if (turn == 0) turn = s;
        else if (s != turn) return false;
    }
    return turn != 0 && cyclic_sign_changes(dx) <= 2 && cyclic_sign_changes(dy) <= 2;
}

namespace {

// Whether closed axis-parallel segments a and b share a point, and whether that is a proper
// crossing: one point inside both, at no end of either.
struct Meeting {
    bool meet, proper;
};

Meeting segments_meet(const Vector2i& a0, const Vector2i& a1, const Vector2i& b0, const Vector2i& b1) {
    const int64_t lo_x = std::max(std::min(a0[0], a1[0]), std::min(b0[0], b1[0]));
    const int64_t hi_x = std::min(std::max(a0[0], a1[0]), std::max(b0[0], b1[0]));
    const int64_t lo_y = std::max(std::min(a0[1], a1[1]), std::min(b0[1], b1[1]));
    const int64_t hi_y = std::min(std::max(a0[1], a1[1]), std::max(b0[1], b1[1]));
    if (lo_x > hi_x || lo_y > hi_y) return {false, false};
    if (lo_x != hi_x || lo_y != hi_y) return {true, false};  // collinear overlap
    const Vector2i p{{lo_x, lo_y}};
    return {true, p != a0 && p != a1 && p != b0 && p != b1};
}

// Outward unit normal of the edge a -> b of a counter-clockwise ring.
Vector2i outward(const Vector2i& a, const Vector2i& b) {
    return {{b[1] > a[1] ? 1 : (b[1] < a[1] ? -1 : 0), b[0] > a[0] ? -1 : (b[0] < a[0] ? 1 : 0)}};
}

}  // namespace

Ring manhattan_corners(const Ring& input) {
    Ring ring;
    for (const Vector2i& p : input)
        if (ring.empty() || ring.back() != p) ring.push_back(p);
    while (ring.size() > 1 && ring.back() == ring.front()) ring.pop_back();
    for (std::size_t i = 0; i < ring.size();) {
        const Vector2i& a = ring[(i + ring.size() - 1) % ring.size()];
        const Vector2i& b = ring[i];
        const Vector2i& c = ring[(i + 1) % ring.size()];
        if (a[0] != b[0] && a[1] != b[1]) return {};
        const bool straight = (a[0] == b[0] && b[0] == c[0]) || (a[1] == b[1] && b[1] == c[1]);
        if (!straight) {
            ++i;
            continue;
        }
        if ((int128(b[0]) - a[0]) * (int128(c[0]) - b[0]) + (int128(b[1]) - a[1]) * (int128(c[1]) - b[1]) < 0) return {};
        ring.erase(ring.begin() + std::ptrdiff_t(i));
        if (ring.size() < 4) return {};
        i = 0;
    }
    if (ring.size() < 4) return {};
    if (exact_polygon_area(ring).negative) std::reverse(ring.begin(), ring.end());
    return ring;
}

bool is_simple_manhattan_ring(const Ring& corners) {
    const std::size_t n = corners.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;
            if (segments_meet(corners[i], corners[(i + 1) % n], corners[j], corners[(j + 1) % n]).meet) return false;
        }
    return true;
}

bool is_lone_manhattan_polygon(const PolygonRings& polygon, int64_t distance) {
    if (!polygon.holes.empty() || distance < 0 || polygon.vertices.size() > 128) return false;
    const Ring corners = manhattan_corners(polygon.vertices);
    const std::size_t n = corners.size();
    if (n < 4 || n > 32) return false;
    // The mitred offset ring, exact: at a convex corner the mitre point, at a reflex one the ends
    // of both moved edges with the corner itself between them.
    Ring ring;
    const int64_t d = distance;
    for (std::size_t i = 0; i < n; ++i) {
        const Vector2i& u = corners[(i + n - 1) % n];
        const Vector2i& v = corners[i];
        const Vector2i& w = corners[(i + 1) % n];
        const Vector2i nk = outward(u, v), nj = outward(v, w);
        const int128 turn = (int128(v[0]) - u[0]) * (int128(w[1]) - v[1]) - (int128(v[1]) - u[1]) * (int128(w[0]) - v[0]);
        if (d == 0) {
            ring.push_back(v);
        } else if (turn > 0) {
            ring.push_back({{v[0] + d * (nk[0] + nj[0]), v[1] + d * (nk[1] + nj[1])}});
        } else {
            ring.push_back({{v[0] + d * nk[0], v[1] + d * nk[1]}});
            ring.push_back(v);
            ring.push_back({{v[0] + d * nj[0], v[1] + d * nj[1]}});
        }
    }
    // Edges that are not neighbours may only cross properly (the reflex corners' loops); an edge
    // touching or running along another would let the sweep join the ring with itself.
    const std::size_t m = ring.size();
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = i + 2; j < m; ++j) {
            if (i == 0 && j == m - 1) continue;
            const Meeting meeting = segments_meet(ring[i], ring[(i + 1) % m], ring[j], ring[(j + 1) % m]);
            if (meeting.meet && (d == 0 || !meeting.proper)) return false;
        }
    return true;
}

std::vector<std::vector<uint32_t>> plan_offset_runs(std::span<const Box2i> boxes, std::size_t batch) {
    const std::size_t count = boxes.size();
    std::vector<uint32_t> all(count);
    std::iota(all.begin(), all.end(), 0u);
    if (count < 2 || !pairwise_apart(boxes, all))
        return {std::move(all)};
    std::vector<std::vector<uint32_t>> runs;
    const std::size_t per_run = std::max<std::size_t>(batch, 1);
    for (std::size_t start = 0; start < count; start += per_run)
        runs.emplace_back(all.begin() + start, all.begin() + std::min(count, start + per_run));
    return runs;
}

}  // namespace tessel
