// OASIS RECTANGLE, POLYGON and PATH records of the writer, in grid steps with absolute positions.
#include <algorithm>
#include <cmath>

#include "core/global_config.hpp"
#include "geometry/triangulation.hpp"
#include "layout/path.hpp"
#include "layout/polygon.hpp"
#include "layout/polygon_hole_removal.hpp"
#include "layout/rectangle.hpp"
#include "layout_io/oas_encode.hpp"
#include "layout_io/oas_writer.hpp"
#include "layout_io/rectangle_outline.hpp"

namespace tessel::layout {

namespace {

// The ring in grid steps, repeated consecutive points and a repeated closing point dropped.
bool quantise_ring(ErrorHandler& error, const std::vector<Vector2i>& ring, std::vector<Vector2i>& out) {
    out.clear();
    out.reserve(ring.size());
    for (const Vector2i& point : ring) {
        Vector2i q;
        if (!to_oas_coordinate(error, point[0], q[0]) || !to_oas_coordinate(error, point[1], q[1])) return false;
        if (out.empty() || out.back() != q) out.push_back(q);
    }
    if (out.size() > 1 && out.back() == out.front()) out.pop_back();
    return true;
}

// The path's one width, for a path of constant width (grid units).
double constant_path_width(const Path& path) {
    if (path.path_sections.empty()) return static_cast<double>(path.end_width);
    double width = 0;
    path.path_sections.front()->width->average(width);
    return width;
}

// Whether half of `width` (grid units, not negative) is a whole number of grid steps. A grid that
// is not positive passes, for the half-width's conversion to refuse it; so does a width too large
// for a length, which that conversion refuses too.
bool whole_half_width(double width, int64_t grid) {
    if (grid <= 0 || !(width < 9.2e18)) return true;
    return std::fmod(width, 2.0 * static_cast<double>(grid)) == 0.0;
}

}  // namespace

bool OasWriter::write_polygon(OutputStream& out, const Polygon& polygon, const Layer& key,
                              const std::shared_ptr<Properties>& properties) {
    std::vector<Vector2i> points;
    if (polygon.holes.empty()) {
        return quantise_ring(error, polygon.vertices, points) && write_polygon_record(out, points, key, properties);
    }
    const std::vector<Polygon> pieces = remove_polygon_holes(std::vector<Polygon>{polygon});
    if (pieces.empty()) {
        if (!error.has_error()) error.error("Unable to normalize polygon holes for OASIS export");
        return false;
    }
    for (const Polygon& piece : pieces) {
        if (piece.holes.empty()) {
            if (!quantise_ring(error, piece.vertices, points) || !write_polygon_record(out, points, key, properties))
                return false;
            continue;
        }
        const Triangulation triangulation = Triangulation::from_polygon(piece, global_config.grid);
        if (triangulation.triangles.empty()) {
            if (!error.has_error()) error.error("Unable to remove polygon holes for OASIS export");
            return false;
        }
        for (const auto& triangle : triangulation.triangles) {
            const std::vector<Vector2i> corners = {triangulation.vertices[triangle[0]],
                                                   triangulation.vertices[triangle[1]],
                                                   triangulation.vertices[triangle[2]]};
            if (!quantise_ring(error, corners, points) || !write_polygon_record(out, points, key, properties))
                return false;
        }
    }
    return true;
}

bool OasWriter::write_polygon_record(OutputStream& out, const std::vector<Vector2i>& points, const Layer& key,
                                     const std::shared_ptr<Properties>& properties) {
    // An outline of no area is written as it stands: the readers load self-crossing outlines, zero
    // signed areas and spikes, and so do other tools; only one of fewer than three points is not a
    // POLYGON at all.
    const std::size_t n = points.size();
    if (n < 3) {
        ++left_out.dropped;
        return true;
    }
    if (n == 4) {
        Vector2i low = points[0], high = points[0];
        for (const Vector2i& p : points) {
            low = Vector2i{{std::min(low[0], p[0]), std::min(low[1], p[1])}};
            high = Vector2i{{std::max(high[0], p[0]), std::max(high[1], p[1])}};
        }
        const bool corners = std::all_of(points.begin(), points.end(), [&](const Vector2i& p) {
            return (p[0] == low[0] || p[0] == high[0]) && (p[1] == low[1] || p[1] == high[1]);
        });
        // Every side along an axis: the corners of a box taken across (a bow-tie) stay a POLYGON,
        // and four points on one line are a POLYGON of no area, not a RECTANGLE of no width.
        bool sides = low[0] != high[0] && low[1] != high[1];
        for (std::size_t i = 0; sides && i < 4; ++i) {
            const Vector2i& a = points[i];
            const Vector2i& b = points[(i + 1) % 4];
            sides = (a[0] == b[0]) != (a[1] == b[1]);
        }
        if (corners && sides) {
            return write_rectangle_record(out, low, static_cast<uint64_t>(high[0]) - static_cast<uint64_t>(low[0]),
                                          static_cast<uint64_t>(high[1]) - static_cast<uint64_t>(low[1]), key,
                                          properties);
        }
    }
    if (error.has_error()) return false;
    std::vector<Vector2i> relative;
    if (!oas_relative_points(error, points, relative)) return false;
    const uint8_t info = geometry_info(0x38, key);
    return write_oas_uint(out, 21, error, "OASIS POLYGON record") &&
           out.write_item(&info, 1, error, "OASIS POLYGON info") && write_layer_datatype(out, info, key) &&
           write_oas_point_list(out, relative, true, error, oas_max_points) &&
           write_xy(out, points[0][0], points[0][1], "OASIS polygon position") &&
           write_properties(out, properties, OasPropertyScope::element);
}

bool OasWriter::write_rectangle_record(OutputStream& out, const Vector2i& low, uint64_t w, uint64_t h,
                                       const Layer& key, const std::shared_ptr<Properties>& properties) {
    const uint8_t info = geometry_info(w == h ? 0xD8 : 0x78, key);
    return write_oas_uint(out, 20, error, "OASIS RECTANGLE record") &&
           out.write_item(&info, 1, error, "OASIS RECTANGLE info") && write_layer_datatype(out, info, key) &&
           write_oas_uint(out, w, error, "OASIS rectangle width") &&
           (w == h || write_oas_uint(out, h, error, "OASIS rectangle height")) &&
           write_xy(out, low[0], low[1], "OASIS rectangle position") &&
           write_properties(out, properties, OasPropertyScope::element);
}

const GridRounder& OasWriter::snap_rounder() {
    const int64_t grid = active_grid_settings().grid;
    if (!rounder_ || rounder_->step() != grid) rounder_.emplace(grid);
    return *rounder_;
}

const NearestDivider& OasWriter::coordinate_divider(int64_t grid) {
    if (!divider_ || divider_->step() != grid) divider_.emplace(grid);
    return *divider_;
}

bool OasWriter::write_quarter_turn_rectangle(OutputStream& out, const Rectangle& rectangle, const Layer& key,
                                             bool& handled) {
    handled = false;
    // A grid that is not positive is reported by the polygon's conversion.
    const int64_t grid = global_config.grid;
    if (grid <= 0) return true;
    const std::optional<SnappedRectangle> corners = snap_quarter_turn_rectangle(rectangle, snap_rounder());
    if (!corners) return true;
    // The polygon's points in grid steps, as `to_oas_coordinate` converts them; sides that meet
    // after the division leave fewer points, which the polygon path handles.
    const NearestDivider& divider = coordinate_divider(grid);
    const int64_t x0 = divider(corners->x[0]);
    const int64_t x1 = divider(corners->x[1]);
    const int64_t y0 = divider(corners->y[0]);
    const int64_t y1 = divider(corners->y[1]);
    if (x0 == x1 || y0 == y1) return true;
    handled = true;
    const Vector2i low{{std::min(x0, x1), std::min(y0, y1)}};
    const Vector2i high{{std::max(x0, x1), std::max(y0, y1)}};
    return write_rectangle_record(out, low, static_cast<uint64_t>(high[0]) - static_cast<uint64_t>(low[0]),
                                  static_cast<uint64_t>(high[1]) - static_cast<uint64_t>(low[1]), key,
                                  rectangle.properties);
}

bool OasWriter::write_path(OutputStream& out, const Path& path, const Layer& key) {
    const double width = std::fabs(constant_path_width(path));
    // A PATH holds its half-width in grid steps and has no round ends: a path with those ends, or
    // whose width is not an even number of grid steps, would come back other than it is, so its
    // outline is written instead.
    if (path.round_caps[0] || path.round_caps[1] || !whole_half_width(width, global_config.grid)) {
        const Polygon outline = path.to_polygon(error);
        if (error.has_error()) return false;
        return write_polygon(out, outline, key, path.properties);
    }
    std::vector<Vector2i> spine;
    path.offset_curve(spine, true, 0.0, 1.0, error);
    if (error.has_error()) return false;
    std::vector<Vector2i> points;
    points.reserve(spine.size());
    for (const Vector2i& point : spine) {
        Vector2i q;
        if (!to_oas_coordinate(error, point[0], q[0]) || !to_oas_coordinate(error, point[1], q[1])) return false;
        if (points.empty() || points.back() != q) points.push_back(q);
    }
    // A closed spine keeps its repeated end point: a PATH has no implicit closing segment.
    if (points.empty()) {
        ++left_out.dropped;
        return true;
    }
    std::vector<Vector2i> relative;
    if (!oas_relative_points(error, points, relative)) return false;
    int64_t half_width = 0;
    if (!to_oas_length(error, half_width, "OASIS path half-width", width * 0.5)) return false;
    const double start = path.cap_extensions[0];
    const double end = path.cap_extensions[1];
    uint64_t scheme = 15;
    int64_t start_extension = 0;
    int64_t end_extension = 0;
    if (start == 0.5 && end == 0.5) {
        scheme = 10;
    } else if (start == 0.0 && end == 0.0) {
        scheme = 5;
    } else if (!to_oas_length(error, start_extension, "OASIS path start extension", start * width) ||
               !to_oas_length(error, end_extension, "OASIS path end extension", end * width)) {
        return false;
    }
    const uint8_t info = geometry_info(0xF8, key);
    return write_oas_uint(out, 22, error, "OASIS PATH record") && out.write_item(&info, 1, error, "OASIS PATH info") &&
           write_layer_datatype(out, info, key) &&
           write_oas_uint(out, static_cast<uint64_t>(half_width), error, "OASIS path half-width") &&
           write_oas_uint(out, scheme, error, "OASIS path extension scheme") &&
           (scheme != 15 || (write_oas_sint(out, start_extension, error, "OASIS path start extension") &&
                             write_oas_sint(out, end_extension, error, "OASIS path end extension"))) &&
           write_oas_point_list(out, relative, false, error, oas_max_points) &&
           write_xy(out, points[0][0], points[0][1], "OASIS path position") &&
           write_properties(out, path.properties, OasPropertyScope::element);
}

}  // namespace tessel::layout
