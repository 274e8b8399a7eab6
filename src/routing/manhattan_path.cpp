// The corner walk and vertex merging of axis-aligned polylines.
#include "routing/manhattan_path.hpp"

#include <algorithm>

namespace tessel {

std::vector<Vector2i> manhattan_corners_from_values(const Vector2i& c1, const Vector2i& c2, int64_t start_axis,
                                                    int64_t end_axis, const std::vector<int64_t>& values) {
    std::vector<Vector2i> corners;
    corners.reserve(values.size() + 1);
    // Each value replaces one coordinate of the running point, and the last corner takes the far
    // end's coordinate on the axis then due. From (0, 0) to (10, 20) with start axis 0 and values
    // {4}, the corners are (4, 0) and (4, 20).
    auto walk = [&](Vector2i p, int64_t k, const Vector2i& far, bool backwards) {
        for (size_t i = 0; i < values.size(); ++i) {
            p[k] = values[backwards ? values.size() - 1 - i : i];
            corners.push_back(p);
            k = 1 - k;
        }
        p[k] = far[k];
        corners.push_back(p);
    };
    if (start_axis >= 0) {
        walk(c1, start_axis, c2, false);
    } else if (end_axis >= 0) {
        // Only the end is constrained, so the walk starts there and reads the values last to
        // first; reversing restores the order from c1 to c2.
        walk(c2, end_axis, c1, true);
        std::reverse(corners.begin(), corners.end());
    } else {
        // With both ends free, a first value equal to c1's y is taken as a y coordinate, otherwise
        // as an x coordinate.
        int64_t k = values.empty() ? (c1[0] == c2[0] ? 1 : 0) : (values[0] == c1[1] ? 1 : 0);
        walk(c1, k, c2, false);
    }
    return corners;
}

std::vector<Vector2i> manhattan_path_vertices(const Vector2i& c1, const Vector2i& c2, int64_t start_axis,
                                              int64_t end_axis, std::vector<Vector2i> corners,
                                              std::vector<Vector2i>& skipped) {
    const bool reversed = start_axis < 0 && end_axis >= 0;
    std::vector<Vector2i> vertices;
    int64_t k = 0;
    if (!reversed) {
        vertices.push_back(c1);
        if (end_axis >= 0) {
            const Vector2i& last = corners.empty() ? c1 : corners.back();
            // The extra point shares c2's other coordinate, so the last segment runs along
            // end_axis: from (4, 0) to (10, 20) with end axis 1 it is (10, 10).
            Vector2i middle = c2;
            // The sum is halved in 128 bits: two coordinates near the 64-bit ends must not wrap.
            middle[end_axis] = int64_t((__int128(last[end_axis]) + c2[end_axis]) / 2);
            corners.push_back(middle);
        }
        corners.push_back(c2);
        k = start_axis >= 0 ? start_axis : (corners.front()[0] == c1[0] ? 1 : 0);
    } else {
        vertices.push_back(c2);
        std::reverse(corners.begin(), corners.end());
        corners.push_back(c1);
        k = end_axis;
    }

    // current equals the last vertex after each step, k is the axis of the current run and s its
    // sign, 0 before any movement.
    Vector2i current = vertices.front();
    int64_t s = 0;
    for (const Vector2i& q : corners) {
        const int64_t o = 1 - k;
        if (current[k] != q[k]) {
            const int64_t d = current[k] < q[k] ? 1 : -1;
            if (s + d != 0) {
                current[k] = q[k];
                if (vertices.size() == 1) {
                    vertices.push_back(current);
                } else {
                    // Same direction as before, so the last vertex moves on instead of a collinear
                    // one being added. The first vertex is an endpoint and is kept.
                    vertices.back() = current;
                }
                s = d;
            } else if (current[o] == q[o]) {
                // Going back along the same line: the last vertex would be passed twice.
                skipped.push_back(vertices.back());
                current[k] = q[k];
                vertices.back() = current;
                const Vector2i& before = vertices.size() > 1 ? vertices[vertices.size() - 2] : vertices.back();
                s = q[k] == before[k] ? 0 : (q[k] > before[k] ? 1 : -1);
            } else {
                // Stepping sideways before going back avoids the overlap: heading +x at (10, 0),
                // the point (6, 5) adds (10, 5) and (6, 5).
                current[o] = q[o];
                vertices.push_back(current);
                current[k] = q[k];
                vertices.push_back(current);
                s = d;
            }
        }
        if (current[o] != q[o]) {
            s = current[o] < q[o] ? 1 : -1;
            current[o] = q[o];
            vertices.push_back(current);
            k = o;
        }
    }
    if (reversed) std::reverse(vertices.begin(), vertices.end());
    return vertices;
}

}  // namespace tessel
