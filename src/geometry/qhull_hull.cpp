// Qhull adapter (reentrant library): convex hulls of point sets and envelope polygons.
#include "core/units.hpp"
#include "geometry/convex_hull.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <span>

#include "core/exact_arithmetic.hpp"

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

namespace tessel {
namespace {

// Qhull counts points in a signed 32-bit integer (with some head room of its own).
constexpr std::size_t max_qhull_points = 2147483631;  // 2^31 − 17

// Frees the library's memory of one run, also when the caller's work on the result throws.
class QhullRun {
public:
    QhullRun() {
        QHULL_LIB_CHECK
        qh_zero(&record_, stderr);
    }
    ~QhullRun() {
        qh_freeqhull(&record_, !qh_ALL);
        int pieces = 0;
        int bytes = 0;
        qh_memfreeshort(&record_, &pieces, &bytes);
        if (pieces || bytes)
            std::fprintf(stderr, "Qhull internal warning: did not free %d bytes of long memory (%d pieces)\n", bytes,
                         pieces);
    }
    QhullRun(const QhullRun&) = delete;
    QhullRun& operator=(const QhullRun&) = delete;

    qhT* get() { return &record_; }

private:
    qhT record_;
};

// The two ends of the segment spanned by collinear points.
std::vector<Vector2i> span_ends(const Vector2i* first, const Vector2i* last) {
    const auto [lo, hi] = points_bounds(std::span<const Vector2i>(first, last));
    const bool rising = std::any_of(first, last, [&](const Vector2i& p) { return p == lo || p == hi; });
    if (rising) return {lo, hi};
    return {{{lo[0], hi[1]}}, {{hi[0], lo[1]}}};
}

// True when every point lies on one line through the first two distinct points (or all coincide).
bool all_collinear(const Vector2i* first, const Vector2i* last) {
    const Vector2i* second = std::find_if(first, last, [&](const Vector2i& p) { return p != *first; });
    if (second == last) return true;
    return std::all_of(second, last, [&](const Vector2i& p) { return turn_sign(*first, *second, p) == 0; });
}

std::vector<Vector2i> qhull_hull(const Vector2i* first, const Vector2i* last) {
    const std::size_t n = static_cast<std::size_t>(last - first);
    // Collinear input is singular for the library, which then reports through various exit codes
    // depending on how the line lies; it is answered here exactly instead.
    if (all_collinear(first, last)) return span_ends(first, last);

    // Qhull works in user units, about the centre of the points' box so that a small cluster far
    // from the origin keeps its detail. The vertices it returns point into this array, so the hull
    // is read back as the original integer points without any rounding.
    const auto [lo, hi] = points_bounds(std::span<const Vector2i>(first, last));
    const int128 cx = int128(lo[0]) + (int128(hi[0]) - lo[0]) / 2;
    const int128 cy = int128(lo[1]) + (int128(hi[1]) - lo[1]) / 2;
    std::vector<coordT> coordinates;
    coordinates.reserve(2 * n);
    for (const Vector2i* p = first; p != last; ++p) {
        coordinates.push_back(static_cast<double>(int128((*p)[0]) - cx) * user_length_per_unit);
        coordinates.push_back(static_cast<double>(int128((*p)[1]) - cy) * user_length_per_unit);
    }

    QhullRun run;
    qhT* qh = run.get();
    char command[] = "qhull";
    const int code = qh_new_qhull(qh, 2, static_cast<int>(n), coordinates.data(), False, command, nullptr, stderr);
    if (code == qh_ERRsingular) return span_ends(first, last);
    if (code != qh_ERRnone) return std::vector<Vector2i>(first, last);

    std::vector<Vector2i> hull;
    hull.reserve(static_cast<std::size_t>(qh->num_facets));
    facetT* facet = qh->facet_list;
    for (int i = 0; i < qh->num_facets; ++i) {
        vertexT* vertex = nullptr;
        facet = qh_nextfacet2d(facet, &vertex);
        const int id = vertex ? qh_pointid(qh, vertex->point) : -1;
        if (id < 0 || static_cast<std::size_t>(id) >= n) return std::vector<Vector2i>(first, last);
        hull.push_back(first[id]);
    }
    return hull;
}

}  // namespace

std::vector<Vector2i> convex_hull_range(const Vector2i* first, const Vector2i* last) {
    const std::size_t n = static_cast<std::size_t>(last - first);
    if (n <= 3) return std::vector<Vector2i>(first, last);
    if (n > max_qhull_points) {
        const Vector2i* middle = first + n / 2;
        std::vector<Vector2i> joined = convex_hull_range(first, middle);
        const std::vector<Vector2i> second = convex_hull_range(middle, last);
        joined.insert(joined.end(), second.begin(), second.end());
        return convex_hull_range(joined.data(), joined.data() + joined.size());
    }
    return qhull_hull(first, last);
}

Ring outer_rings_hull(const RingsRefs& polygons, int64_t grid) {
    std::size_t count = 0;
    for (const PolygonRings* polygon : polygons)
        if (polygon) count += polygon->vertices.size();
    std::vector<Vector2i> points;
    points.reserve(count);
    for (const PolygonRings* polygon : polygons)
        if (polygon) points.insert(points.end(), polygon->vertices.begin(), polygon->vertices.end());
    Ring hull = convex_hull(points);
    snap_ring(hull, grid);
    return hull;
}

}  // namespace tessel
