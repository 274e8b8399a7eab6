// Standard cells: cross, linear taper, MMI, ruler and Vernier scale.
#include "layout/standard_cells.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "layout/cell_coordinates.hpp"
#include "core/error_handler.hpp"
#include "layout/rectangle.hpp"
#include "core/point_runs.hpp"
#include "core/text_utils.hpp"

namespace tessel {

namespace {

Vector2i point(int64_t x, int64_t y) { return Vector2i{{x, y}}; }

std::shared_ptr<Rectangle> axis_rectangle(int64_t x, int64_t y, int64_t width, int64_t height) {
    return std::make_shared<Rectangle>(point(x, y), point(width, height), 0.0);
}

// A copy of a marker template moved along x; null (with the error reported) when the move leaves
// the coordinate range.
std::shared_ptr<Structure> moved_copy(const Structure& marker, int64_t x, ErrorHandler& errors) {
    std::shared_ptr<Structure> result = marker.copy();
    result->translate(point(x, 0), errors);
    if (errors.has_error()) return nullptr;
    return result;
}

// The ports of one MMI side, none when `count` is 0; exact coordinates shared by all of them. Port j
// is centred at y0 + j × separation.
struct MmiPorts {
    int64_t count = 0;
    int64_t length = 0;
    int64_t width = 0;
    bool rectangles = false;  // equal port and tapered widths
    int128 y0 = 0;
    int128 separation = 0;
    int128 outer = 0;   // x of the outer port end
    int128 inner = 0;   // x of the section edge
    int128 middle = 0;  // x of a rectangle's centre
    int128 half_port = 0;
    int128 half_tapered = 0;
};

MmiPorts mmi_ports(std::size_t side, int64_t length, int64_t width, int64_t n, int64_t pl, int64_t pw, int64_t tw,
                   int64_t separation) {
    MmiPorts ports;
    if (n <= 0 || pl <= 0 || (pw <= 0 && tw <= 0)) return ports;
    // |width / n| ≤ |width|, so the rounded quotient is in range.
    if (separation <= 0) separation = std::llround(double(width) / double(n));
    const int128 sign = side == 0 ? 1 : -1;
    ports.count = n;
    ports.length = pl;
    ports.width = pw;
    ports.rectangles = pw == tw;
    ports.y0 = (1 - int128(n)) * separation / 2;
    ports.separation = separation;
    ports.outer = sign * -(int128(length / 2) + pl);
    ports.inner = sign * -int128(length / 2);
    ports.middle = sign * -((int128(length) + pl) / 2);
    ports.half_port = int128(pw) * sign / 2;
    ports.half_tapered = int128(tw) * sign / 2;
    return ports;
}

// The centre of rectangle port j and the ring of trapezoid port j, narrowed through `fit`.
Vector2i port_center(const MmiPorts& ports, int64_t j, CellCoordinates& fit) {
    const int128 yc = ports.y0 + int128(j) * ports.separation;
    return point(fit(ports.middle), fit(yc));
}

Ring port_ring(const MmiPorts& ports, int64_t j, CellCoordinates& fit) {
    const int128 yc = ports.y0 + int128(j) * ports.separation;
    const int64_t outer = fit(ports.outer);
    const int64_t inner = fit(ports.inner);
    return Ring{point(outer, fit(yc - ports.half_port)), point(inner, fit(yc - ports.half_tapered)),
                point(inner, fit(yc + ports.half_tapered)), point(outer, fit(yc + ports.half_port))};
}

}  // namespace

std::shared_ptr<Polygon> make_snapped_polygon(Ring ring) {
    // The constructor rounds to the grid and removes repeated vertices.
    return std::make_shared<Polygon>(std::move(ring));
}

std::shared_ptr<Polygon> cross(int64_t arm_length, int64_t arm_width) {
    const int64_t a = arm_length;
    const int64_t w = arm_width / 2;
    if (a <= 0 || arm_width <= 1 || w >= a) return nullptr;
    return make_snapped_polygon({point(-a, -w), point(-w, -w), point(-w, -a), point(w, -a), point(w, -w),
                                 point(a, -w), point(a, w), point(w, w), point(w, a), point(-w, a), point(-w, w),
                                 point(-a, w)});
}

std::shared_ptr<Polygon> linear_taper(int64_t length, int64_t start_width, int64_t end_width) {
    if (length <= 0 || start_width < 0 || end_width < 0 || (start_width == 0 && end_width == 0)) return nullptr;
    Ring ring{point(0, -(start_width / 2)), point(length, -(end_width / 2)), point(length, end_width / 2),
              point(0, start_width / 2)};
    // A zero width collapses that end into one point: the taper becomes a triangle.
    remove_repeated_points(ring);
    return make_snapped_polygon(std::move(ring));
}

StructureList mmi(int64_t length, int64_t width, const SidePair& num_ports, const SidePair& port_length,
                  const SidePair& port_width, const SidePair& tapered_width, const SidePair& port_separation,
                  ErrorHandler& errors) {
    std::array<MmiPorts, 2> sides;
    for (std::size_t side = 0; side < 2; ++side)
        sides[side] = mmi_ports(side, length, width, num_ports[side], port_length[side], port_width[side],
                                tapered_width[side], port_separation[side]);
    // Every coordinate of a port is linear in its index, so the first and the last port of each side
    // decide whether all of them fit; both checks come before anything is made.
    CellCoordinates fit;
    for (const MmiPorts& ports : sides) {
        if (ports.count == 0) continue;
        for (int64_t j : {int64_t(0), ports.count - 1}) {
            if (ports.rectangles)
                port_center(ports, j, fit);
            else
                port_ring(ports, j, fit);
        }
    }
    if (!fit.report(errors)) return {};
    if (!check_cell_elements(int128(sides[0].count) + sides[1].count, errors)) return {};

    StructureList result;
    if (length > 0 && width > 0) result.push_back(axis_rectangle(0, 0, length, width));
    for (const MmiPorts& ports : sides) {
        for (int64_t j = 0; j < ports.count; ++j) {
            if (ports.rectangles)
                result.push_back(
                    std::make_shared<Rectangle>(port_center(ports, j, fit), point(ports.length, ports.width), 0.0));
            else
                result.push_back(make_snapped_polygon(port_ring(ports, j, fit)));
        }
    }
    return result;
}

StructureList ruler(int64_t unit, int32_t num_markers, int32_t major_steps, int32_t medium_steps,
                    int64_t major_length, int64_t medium_length, int64_t minor_length, int64_t marker_width,
                    bool triangular, ErrorHandler& errors) {
    if (num_markers <= 0 || marker_width <= 1) return {};
    CellCoordinates fit;
    // Marker i stands at i × unit: the last position must fit, and the count stay bounded, before
    // anything is made.
    fit(int128(num_markers - 1) * unit);
    if (!fit.report(errors) || !check_cell_elements(num_markers, errors)) return {};
    const int64_t w = marker_width >> 1;
    auto make_template = [&](int64_t h) -> std::shared_ptr<Structure> {
        if (triangular) return make_snapped_polygon({point(0, 0), point(w, h), point(-w, h)});
        return axis_rectangle(0, h >> 1, 2 * w, h);
    };
    std::shared_ptr<Structure> minor, medium, major;
    if (minor_length > 0) minor = make_template(minor_length);
    if (medium_steps > 0 && medium_length > 0) medium = make_template(medium_length);
    if (major_steps > 0 && major_length > 0) major = make_template(major_length);

    StructureList result;
    for (int64_t i = 0; i < num_markers; ++i) {
        // A major position without a major template stays empty; it never falls back.
        const Structure* chosen = nullptr;
        if (major_steps != 0 && i % major_steps == 0)
            chosen = major.get();
        else if (medium && i % medium_steps == 0)
            chosen = medium.get();
        else
            chosen = minor.get();
        if (!chosen) continue;
        const int64_t x = fit(int128(i) * unit);
        if (!fit.report(errors)) return {};
        std::shared_ptr<Structure> marker = moved_copy(*chosen, x, errors);
        if (!marker) return {};
        result.push_back(std::move(marker));
    }
    return result;
}

std::pair<StructureList, StructureList> vernier_scale(int64_t unit, int32_t divider, int64_t marker_length,
                                                      int64_t marker_width, int64_t gap, bool triangular,
                                                      ErrorHandler& errors) {
    if (unit <= 0 || divider <= 1 || marker_length <= 0 || marker_width <= 1) return {};
    const int64_t w = marker_width >> 1;
    const int64_t g = gap / 2;
    const int64_t h = marker_length;
    // The secondary pitch is unit × (divider − 1) / divider: the span in integers, the rest in
    // doubles, rounded per marker so that the error never accumulates.
    const int128 span = int128(divider - 1) * unit;
    auto secondary_position = [&](int64_t i, CellCoordinates& fit) {
        return fit.round(double(i) * double(span) / double(divider));
    };
    CellCoordinates fit;
    // Both scales grow with the marker index: the last markers' positions must fit, and the count
    // stay bounded, before anything is made.
    fit(int128(divider) * unit);
    secondary_position(divider, fit);
    if (!fit.report(errors) || !check_cell_elements(2 * (int128(divider) + 1), errors)) return {};
    std::shared_ptr<Structure> upper, lower;
    if (triangular) {
        const int64_t top = fit(int128(g) + h);
        const int64_t bottom = fit(-int128(g) - h);
        if (!fit.report(errors)) return {};
        upper = make_snapped_polygon({point(0, g), point(w, top), point(-w, top)});
        lower = make_snapped_polygon({point(0, -g), point(-w, bottom), point(w, bottom)});
    } else {
        const int64_t above = fit(int128(h >> 1) + g);
        const int64_t below = fit(-int128(g) - (h >> 1));
        if (!fit.report(errors)) return {};
        upper = axis_rectangle(0, above, 2 * w, h);
        lower = axis_rectangle(0, below, 2 * w, h);
    }

    std::pair<StructureList, StructureList> result;
    result.first.push_back(upper);
    result.second.push_back(lower);
    for (int64_t i = 1; i <= divider; ++i) {
        const int64_t main_x = fit(int128(i) * unit);
        const int64_t secondary_x = secondary_position(i, fit);
        if (!fit.report(errors)) return {};
        std::shared_ptr<Structure> main_marker = moved_copy(*upper, main_x, errors);
        std::shared_ptr<Structure> secondary_marker = moved_copy(*lower, secondary_x, errors);
        if (!main_marker || !secondary_marker) return {};
        result.first.push_back(std::move(main_marker));
        result.second.push_back(std::move(secondary_marker));
    }
    return result;
}

}  // namespace tessel
