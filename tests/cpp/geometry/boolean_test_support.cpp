// One-run reference and operand families for the boolean engine tests.
#include "boolean_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include <boost/polygon/polygon.hpp>

#include "core/global_config.hpp"
#include "geometry/polygon_boolean.hpp"
#include "kernel_test_support.hpp"

namespace tessel::boolean_test {

namespace {

namespace bp = boost::polygon;
using Coordinate = long long;
using EnginePoint = bp::point_data<Coordinate>;
using EngineRing = bp::polygon_data<Coordinate>;
using EnginePolygon = bp::polygon_with_holes_data<Coordinate>;
using EngineSet = bp::polygon_set_data<Coordinate>;

// Subtracts the frame's offset from each point. layout_ring adds it back, so both must be given
// the same dx and dy.
EngineRing engine_ring(const Ring& ring, int64_t dx, int64_t dy) {
    std::vector<EnginePoint> points;
    for (const Vector2i& p : ring) points.emplace_back(Coordinate(p[0] - dx), Coordinate(p[1] - dy));
    EngineRing result;
    result.set(points.begin(), points.end());
    return result;
}

// Turns an engine ring back into layout coordinates and leaves out its first point. For a closed
// ring, whose first and last points are equal, this keeps each vertex once: A B C D A becomes B C
// D A, so the ring starts on the second vertex and ends on the closing one. An empty ring stays
// empty.
Ring layout_ring(const EngineRing& ring, int64_t dx, int64_t dy) {
    Ring result;
    bool first = true;
    for (const EnginePoint& p : ring) {
        if (first) {
            first = false;
            continue;
        }
        result.push_back({{int64_t(p.x()) + dx, int64_t(p.y()) + dy}});
    }
    return result;
}

std::string ring_text(const Ring& ring) {
    std::ostringstream out;
    for (const Vector2i& p : ring) out << "(" << p[0] << "," << p[1] << ")";
    return out.str();
}

int64_t on_grid(double value, int64_t grid) { return int64_t(std::llround(value / double(grid))) * grid; }

}  // namespace

// Bounds of all vertices of both operands. If there are none, empty stays true and the limits keep
// their inverted starting values, so callers have to look at empty before they use the numbers.
JointBox joint_box(const Polygons& a, const Polygons& b) {
    // The low sides start at the largest value and the high sides at the smallest, so the first
    // point replaces all four.
    JointBox box{true, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max(),
                 std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min()};
    for (const Polygons* operand : {&a, &b})
        for (const PolygonRings& polygon : *operand) {
            auto take = [&](const Ring& ring) {
                for (const Vector2i& p : ring) {
                    box.lo_x = std::min<int128>(box.lo_x, p[0]);
                    box.hi_x = std::max<int128>(box.hi_x, p[0]);
                    box.lo_y = std::min<int128>(box.lo_y, p[1]);
                    box.hi_y = std::max<int128>(box.hi_y, p[1]);
                    box.empty = false;
                }
            };
            take(polygon.vertices);
            // Holes count too, because a hole may reach out of its polygon and would otherwise lie
            // outside the box.
            for (const Ring& hole : polygon.holes) take(hole);
        }
    return box;
}

// The shift rounds down for negative sums as well, where a division would round towards zero:
// limits -3 and 0 give -2, not -1.
EngineFrame JointBox::centre() const { return {int64_t((lo_x + hi_x) >> 1), int64_t((lo_y + hi_y) >> 1)}; }

// Loads each operand into one Boost.Polygon set, moved so that the joint box is centred near zero,
// runs a single set operation and moves the result back. An operation code outside the range, or
// two operands without a vertex, gives an empty result. With only one operand empty the engine
// still runs.
Polygons one_run_boolean(const Polygons& a, const Polygons& b, int32_t operation) {
    const JointBox box = joint_box(a, b);
    if (box.empty || operation < boolean_union || operation > boolean_symmetric_difference) return {};
    // EXPECT rather than ASSERT, since ASSERT can only return from a void function. Operands that
    // are too wide therefore mark the test as failed, but the run goes on.
    EXPECT_LE(box.hi_x - box.lo_x, int128(boolean_max_extent));
    EXPECT_LE(box.hi_y - box.lo_y, int128(boolean_max_extent));
    // One offset serves both operands and the result. Separate offsets would shift the operands
    // against each other and change what overlaps.
    const int64_t dx = box.centre().dx, dy = box.centre().dy;
    using namespace bp::operators;
    // The index is the operand's role: sets[0] holds a and sets[1] holds b, which matters for the
    // difference.
    EngineSet sets[2];
    for (int k = 0; k < 2; ++k)
        for (const PolygonRings& polygon : k == 0 ? a : b) {
            EnginePolygon item;
            const EngineRing outer = engine_ring(polygon.vertices, dx, dy);
            item.set(outer.begin(), outer.end());
            std::vector<EngineRing> holes;
            for (const Ring& hole : polygon.holes) holes.push_back(engine_ring(hole, dx, dy));
            item.set_holes(holes.begin(), holes.end());
            sets[k].insert(item);
        }
    EngineSet result;
    switch (operation) {
        case boolean_union: result = sets[0] | sets[1]; break;
        case boolean_intersection: result = sets[0] & sets[1]; break;
        case boolean_difference: result = sets[0] - sets[1]; break;
        // The default can only be the symmetric difference, because codes below boolean_union or
        // above boolean_symmetric_difference have already returned.
        default: result = sets[0] ^ sets[1]; break;
    }
    // Polygons and holes stay in the order in which the engine lists them. Sorting here would
    // break the comparison, since expect_identical goes by position.
    std::vector<EnginePolygon> engine_polygons;
    result.get(engine_polygons);
    Polygons polygons;
    for (const EnginePolygon& p : engine_polygons) {
        std::vector<Ring> holes;
        for (auto it = p.begin_holes(); it != p.end_holes(); ++it) holes.push_back(layout_ring(*it, dx, dy));
        // self_ is the outer ring without its holes. The grid is read from the global
        // configuration at the time of the call, so a test has to set it up before it asks for the
        // reference.
        polygons.push_back(snapped_rings(layout_ring(p.self_, dx, dy), std::move(holes), global_config.grid));
    }
    return polygons;
}

// Compares by position: polygon order, hole order and the starting vertex of each ring all count.
// The same square listed from another corner is a mismatch, even though it covers the same area. A
// failed ASSERT ends this helper, not the calling test.
void expect_identical(const Polygons& actual, const Polygons& expected, const std::string& label) {
    ASSERT_EQ(actual.size(), expected.size()) << label << ": polygon count";
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(actual[i].vertices, expected[i].vertices)
            << label << ": outer ring of polygon " << i << "\n actual   " << ring_text(actual[i].vertices)
            << "\n expected " << ring_text(expected[i].vertices);
        // The counts are checked before the loop below uses h to index the expected holes, just as
        // the polygon counts are checked before i is used.
        ASSERT_EQ(actual[i].holes.size(), expected[i].holes.size()) << label << ": holes of polygon " << i;
        for (std::size_t h = 0; h < actual[i].holes.size(); ++h)
            ASSERT_EQ(actual[i].holes[h], expected[i].holes[h])
                << label << ": hole " << h << " of polygon " << i << "\n actual   " << ring_text(actual[i].holes[h])
                << "\n expected " << ring_text(expected[i].holes[h]);
    }
}

// Corners are multiples of grid from 0 to span, and a rectangle may reach past span by its side.
// With span 300, sides 10 to 60 and grid 10, corners are drawn from 0 to 30 cells and sides from 1
// to 6, so coordinates go up to 360.
Polygons random_rectangles(uint64_t seed, int count, int64_t span, int64_t min_side, int64_t max_side, int64_t grid) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int64_t> corner(0, span / grid), side(min_side / grid, max_side / grid);
    Polygons result;
    for (int i = 0; i < count; ++i) {
        const int64_t x = corner(rng) * grid, y = corner(rng) * grid;
        // A minimum side below the grid divides down to 0 cells. Raising that to 1 keeps the
        // rectangle from collapsing to a line.
        const int64_t w = std::max<int64_t>(1, side(rng)) * grid, h = std::max<int64_t>(1, side(rng)) * grid;
        Ring ring{{{x, y}}, {{x + w, y}}, {{x + w, y + h}}, {{x, y + h}}};
        // About one ring in five is clockwise, so that operands mix both windings.
        if (rng() % 5 == 0) std::reverse(ring.begin(), ring.end());
        result.push_back({std::move(ring), {}});
    }
    return result;
}

// Places the vertices at equal angles around a random centre, each at its own random radius, then
// rounds them to the grid. Centres lie between 0 and span, so vertices can be negative or beyond
// span by up to about r_max.
Polygons random_star_polygons(uint64_t seed, int count, int64_t span, int sides, int64_t r_min, int64_t r_max,
                              int64_t grid) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> centre(0.0, double(span));
    std::uniform_real_distribution<double> radius{double(r_min), double(r_max)};
    Polygons result;
    for (int i = 0; i < count; ++i) {
        const double cx = centre(rng), cy = centre(rng);
        Ring ring;
        for (int k = 0; k < sides; ++k) {
            const double angle = 2.0 * M_PI * k / sides, r = radius(rng);
            ring.push_back({{on_grid(cx + r * std::cos(angle), grid), on_grid(cy + r * std::sin(angle), grid)}});
        }
        // Neighbouring vertices of a small star can round to the same grid point, and the repeats
        // are dropped here.
        ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
        // Stars left with fewer than three vertices are skipped, so the result can hold fewer than
        // count polygons.
        if (ring.size() >= 3) result.push_back({std::move(ring), {}});
    }
    return result;
}

// Builds count horizontal strips, each half a period high, and a copy turned about the origin by
// the angle whose tangent is crossings / count. For 40 strips, 4 crossings and period 100 the
// length is 4000 and the far end rises by about 398, close to 4 periods. With 0 crossings the two
// gratings are parallel.
std::pair<Polygons, Polygons> crossing_gratings(int count, int crossings, int64_t period) {
    const double length = double(count) * double(period);
    const double tilt = std::atan2(double(crossings) * double(period), length);
    const double c = std::cos(tilt), s = std::sin(tilt);
    Polygons straight, tilted;
    for (int k = 0; k < count; ++k) {
        const double y0 = double(k) * double(period);
        // Dividing by 2.0 keeps the half of an odd period until the rounding below: with period 7
        // the first strip ends at 3.5, which becomes 4.
        const double corners[4][2] = {{0, y0}, {length, y0}, {length, y0 + period / 2.0}, {0, y0 + period / 2.0}};
        Ring flat, turned;
        for (const auto& p : corners) {
            flat.push_back({{int64_t(std::llround(p[0])), int64_t(std::llround(p[1]))}});
            // Moves the second grating up by a fifth of a period before it is turned. Without
            // this, zero crossings would give two identical gratings; with period 20 the first
            // strips cover 0 to 10 and 4 to 14 instead.
            const double shift = double(period) / 5.0;
            turned.push_back({{int64_t(std::llround(p[0] * c - (p[1] + shift) * s)),
                               int64_t(std::llround(p[0] * s + (p[1] + shift) * c))}});
        }
        straight.push_back({std::move(flat), {}});
        tilted.push_back({std::move(turned), {}});
    }
    return {std::move(straight), std::move(tilted)};
}

Polygons random_holed_polygons(uint64_t seed, int count, int64_t span) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int64_t> pick(0, span);
    Polygons result;
    for (int i = 0; i < count; ++i) {
        // Sides run from 40 to at most 239. A small span lowers the upper limit, since the same
        // distribution is used: span 60 gives 40 to 100.
        const int64_t x = pick(rng), y = pick(rng), w = 40 + pick(rng) % 200, h = 40 + pick(rng) % 200;
        PolygonRings polygon;
        if (rng() % 2 == 0) {
            polygon.vertices = {{{x, y}}, {{x + w, y}}, {{x + w, y + h}}, {{x, y + h}}};
        } else {
            // A span of 0 puts the star's centre at the origin, and the next line moves it to (x,
            // y). The radii are at least 20, so the nine vertices stay apart on a fine grid and
            // there is a polygon at index 0 to take.
            polygon = random_star_polygons(rng(), 1, 0, 9, std::min(w, h) / 2, std::max(w, h) / 2)[0];
            for (Vector2i& p : polygon.vertices) p = {{p[0] + x, p[1] + y}};
        }
        const int holes = int(rng() % 4);
        for (int k = 0; k < holes; ++k) {
            // Mostly inside, sometimes reaching out of the polygon or over another hole.
            const int64_t hx = x + int64_t(rng() % uint64_t(w)), hy = y + int64_t(rng() % uint64_t(h));
            // Sides start at 5 and stay below 5 plus half the polygon's side: a width of 40 gives
            // 5 to 24.
            const int64_t hw = 5 + int64_t(rng() % uint64_t(w / 2)), hh = 5 + int64_t(rng() % uint64_t(h / 2));
            if (rng() % 3 == 0)
                polygon.holes.push_back({{{hx, hy}}, {{hx, hy + hh}}, {{hx + hw, hy}}});
            else
                polygon.holes.push_back({{{hx, hy}}, {{hx, hy + hh}}, {{hx + hw, hy + hh}}, {{hx + hw, hy}}});
        }
        // Turns the outer ring and its holes together, so each hole keeps running against its
        // outer ring: the rings above are anticlockwise outside and clockwise for both hole
        // shapes.
        if (rng() % 4 == 0) {
            std::reverse(polygon.vertices.begin(), polygon.vertices.end());
            for (Ring& hole : polygon.holes) std::reverse(hole.begin(), hole.end());
        }
        result.push_back(std::move(polygon));
    }
    return result;
}

// Every coordinate is a multiple of step, so shared edges, shared corners and exact duplicates are
// frequent. With span 200 and step 10 corners lie from 0 to 190. Shapes may reach past the span: a
// frame is three times w wide, up to 120, and so can end at 310.
Polygons lattice_manhattan(uint64_t seed, int count, int64_t span, int64_t step) {
    std::mt19937_64 rng(seed);
    // At least two cells, so that the modulo in at never divides by zero and positions still vary
    // when span is smaller than step.
    const int64_t cells = std::max<int64_t>(2, span / step);
    auto at = [&](int64_t limit) { return int64_t(rng() % uint64_t(limit)) * step; };
    Polygons result;
    for (int i = 0; i < count; ++i) {
        const int64_t x = at(cells), y = at(cells);
        const int64_t w = step * (1 + int64_t(rng() % 4)), h = step * (1 + int64_t(rng() % 4));
        PolygonRings polygon;
        switch (rng() % 3) {
            case 0: polygon.vertices = {{{x, y}}, {{x + w, y}}, {{x + w, y + h}}, {{x, y + h}}}; break;
            case 1:  // an L shape
                // A block of 2w by 2h without its upper right quarter.
                polygon.vertices = {{{x, y}},         {{x + 2 * w, y}}, {{x + 2 * w, y + h}},
                                    {{x + w, y + h}}, {{x + w, y + 2 * h}}, {{x, y + 2 * h}}};
                break;
            default:  // a frame: a rectangle with a rectangular hole
                polygon.vertices = {{{x, y}}, {{x + 3 * w, y}}, {{x + 3 * w, y + 3 * h}}, {{x, y + 3 * h}}};
                // The hole is the middle ninth of the frame, listed clockwise against the
                // anticlockwise outer ring.
                polygon.holes.push_back({{{x + w, y + h}}, {{x + w, y + 2 * h}}, {{x + 2 * w, y + 2 * h}}, {{x + 2 * w, y + h}}});
                break;
        }
        if (rng() % 4 == 0) {
            std::reverse(polygon.vertices.begin(), polygon.vertices.end());
            for (Ring& hole : polygon.holes) std::reverse(hole.begin(), hole.end());
        }
        result.push_back(std::move(polygon));
    }
    return result;
}

// Lays small random scenes out in rows, each moved so that its bounding box starts gap after the
// previous one, and deals their polygons out to the two operands. With a gap of at least 1
// polygons of different scenes cannot touch; with 0 the boxes share borders.
std::pair<Polygons, Polygons> separated_scenes(uint64_t seed, int clusters, int64_t gap, bool manhattan_only) {
    std::mt19937_64 rng(seed);
    // The square root is cut to a whole number, so 30 clusters make 6 rows of 5.
    const int per_row = std::max(1, int(std::sqrt(double(clusters))));
    Polygons a, b;
    int64_t row_y = 0, row_height = 0, x = 0;
    for (int c = 0; c < clusters; ++c) {
        // A new row starts above the tallest box of the finished one. The test for c > 0 keeps the
        // first scene from opening a second row.
        if (c % per_row == 0 && c > 0) {
            row_y += row_height + gap;
            row_height = 0;
            x = 0;
        }
        Polygons scene;
        // With manhattan_only the draw reaches just the first two cases, which have axis-parallel
        // edges only.
        switch (manhattan_only ? rng() % 2 : rng() % 4) {
            case 0: scene = random_rectangles(rng(), 2 + int(rng() % 6), 60, 5, 40); break;
            case 1: scene = lattice_manhattan(rng(), 2 + int(rng() % 6), 40, 10); break;
            case 2: scene = random_star_polygons(rng(), 2 + int(rng() % 4), 60, 12, 5, 30); break;
            default: scene = random_holed_polygons(rng(), 1 + int(rng() % 3), 60); break;
        }
        // Move the scene so that its box (holes included: a hole reaching out of its polygon still
        // takes part) starts at (x, row_y).
        Box2i box = points_bounds(scene[0].vertices);
        // The box was started from the first polygon, so a scene must hold at least one.
        for (const PolygonRings& p : scene) {
            auto widen = [&](const Ring& ring) {
                const Box2i pb = points_bounds(ring);
                box.min = {{std::min(box.min[0], pb.min[0]), std::min(box.min[1], pb.min[1])}};
                box.max = {{std::max(box.max[0], pb.max[0]), std::max(box.max[1], pb.max[1])}};
            };
            widen(p.vertices);
            for (const Ring& hole : p.holes) widen(hole);
        }
        // Polygons with an even index go to the first operand and odd ones to the second, so a
        // scene of one polygon leaves the second operand without a part in it.
        for (std::size_t i = 0; i < scene.size(); ++i) {
            PolygonRings p = scene[i];
            auto move = [&](Ring& ring) {
                for (Vector2i& q : ring) q = {{q[0] - box.min[0] + x, q[1] - box.min[1] + row_y}};
            };
            move(p.vertices);
            for (Ring& hole : p.holes) move(hole);
            (i % 2 == 0 ? a : b).push_back(std::move(p));
        }
        // Advances by the width of the moved box, not by a fixed pitch, so the gap between
        // neighbours in a row is exact whatever the scene's size.
        x += box.max[0] - box.min[0] + gap;
        row_height = std::max(row_height, box.max[1] - box.min[1]);
    }
    return {std::move(a), std::move(b)};
}

std::string GratingCase::name() const {
    return "grating " + std::to_string(count) + "/" + std::to_string(crossings) + "/" + std::to_string(period);
}

std::vector<NamedOperands> random_families(uint64_t seed) {
    const std::string s = " seed " + std::to_string(seed);
    // Even seeds give a gap of 1 and odd seeds a gap of 10.
    auto [scene_a, scene_b] = separated_scenes(seed, 20, 1 + int64_t(seed % 2) * 9, false);
    std::vector<NamedOperands> families;
    // The second operand uses the seed raised by 100, so that it differs from the first while its
    // sizes and spread stay the same.
    families.push_back({"rectangles" + s, random_rectangles(seed, 150, 1500, 5, 200),
                        random_rectangles(seed + 100, 150, 1500, 5, 200)});
    // Only 31 corner positions are left on each axis for 150 rectangles, so many edges coincide.
    families.push_back({"rectangles on a coarse grid" + s, random_rectangles(seed, 150, 300, 10, 60, 10),
                        random_rectangles(seed + 100, 150, 300, 10, 60, 10)});
    families.push_back({"star polygons" + s, random_star_polygons(seed, 40, 1500, 20, 30, 150),
                        random_star_polygons(seed + 100, 40, 1500, 20, 30, 150)});
    // Radii of up to 20 within a span of 60 make most stars overlap, with many short edges close
    // together.
    families.push_back({"small crowded star polygons" + s, random_star_polygons(seed, 20, 60, 12, 5, 20),
                        random_star_polygons(seed + 100, 20, 60, 12, 5, 20)});
    families.push_back({"holed polygons" + s, random_holed_polygons(seed, 30, 800),
                        random_holed_polygons(seed + 100, 30, 800)});
    families.push_back({"lattice Manhattan" + s, lattice_manhattan(seed, 80, 200, 10),
                        lattice_manhattan(seed + 100, 80, 200, 10)});
    families.push_back({"separated scenes" + s, std::move(scene_a), std::move(scene_b)});
    return families;
}

const std::vector<GratingCase>& grating_cases() {
    // Built once and kept for the whole run, so the returned reference stays valid.
    static const std::vector<GratingCase> cases = {{40, 4, 100}, {60, 8, 7}, {50, 1, 4}, {30, 0, 20}, {40, 2, 3}, {25, 12, 1000}};
    return cases;
}

const std::vector<NamedOperands>& degenerate_contacts() {
    using kernel_test::box;
    using kernel_test::reversed;
    // 2147483647, so the last but one case runs from -2147483648 to 2147483647 on both axes. Its
    // limits add up to -1 and the centre is therefore -1, not 0.
    const int64_t top = (int64_t(1) << 31) - 1;
    const Ring triangle = {{{0, 0}}, {{10, 0}}, {{5, 5}}};
    // Each entry is a name, the first operand and the second. In the slanted collinear case the
    // edges (0,0)-(12,6), (4,2)-(16,8) and (-4,-2)-(2,1) all lie on y = x / 2, so they overlap
    // without crossing. The spike runs from (8,8) to (12,8) and back and encloses no area. These
    // numbers make the contacts exact, and changing one can turn a case into an ordinary crossing.
    static const std::vector<NamedOperands> cases = {
        {"collinear overlapping edges", {{box(0, 0, 10, 10), {}}, {box(10, 2, 20, 8), {}}}, {{box(5, 0, 15, 10), {}}}},
        {"collinear overlapping slanted edges",
         {{{{{0, 0}}, {{12, 6}}, {{0, 6}}}, {}}},
         {{{{{4, 2}}, {{16, 8}}, {{16, 0}}}, {}}, {{{{-4, -2}}, {{2, 1}}, {{2, -3}}}, {}}}},
        {"shared end points", {{triangle, {}}, {{{{10, 0}}, {{20, 0}}, {{15, 5}}}, {}}}, {{{{{5, 5}}, {{15, 5}}, {{10, 0}}}, {}}}},
        {"fan of edges from one point",
         {{{{{0, 0}}, {{10, 1}}, {{10, 3}}}, {}}, {{{{0, 0}}, {{10, 5}}, {{10, 9}}}, {}}},
         {{{{{0, 0}}, {{10, 2}}, {{10, 7}}}, {}}, {{{{0, 0}}, {{10, -4}}, {{10, 0}}}, {}}}},
        {"edge through a vertex", {{triangle, {}}}, {{{{{5, 5}}, {{10, 10}}, {{0, 10}}}, {}}}},
        {"T junction", {{box(0, 0, 10, 4), {}}}, {{box(4, 4, 6, 9), {}}, {box(6, 0, 8, 4), {}}}},
        {"vertical edges on one line", {{box(0, 0, 4, 4), {}}, {box(0, 6, 4, 9), {}}}, {{box(4, 2, 8, 7), {}}, {box(-3, 3, 0, 8), {}}}},
        {"crossings rounded onto other edges",
         {{{{{0, 0}}, {{7, 1}}, {{7, 2}}, {{0, 1}}}, {}}, {{{{0, 3}}, {{7, 2}}, {{7, 3}}}, {}}},
         {{{{{1, -1}}, {{2, 4}}, {{3, 4}}}, {}}, {{{{4, 0}}, {{5, 4}}, {{4, 4}}}, {}}}},
        {"identical operands", {{box(0, 0, 5, 5), {box(1, 1, 2, 2)}}}, {{box(0, 0, 5, 5), {box(1, 1, 2, 2)}}}},
        {"duplicates within an operand",
         {{triangle, {}}, {triangle, {}}, {reversed(triangle), {}}},
         {{triangle, {}}, {box(2, -1, 4, 6), {}}, {box(2, -1, 4, 6), {}}}},
        {"clockwise polygon with a hole reaching out",
         {{reversed(box(0, 0, 20, 20)), {reversed(box(15, 5, 25, 10))}}},
         {{box(10, -5, 30, 7), {}}}},
        {"operand with a repeated vertex and a spike",
         {{{{{0, 0}}, {{8, 0}}, {{8, 0}}, {{8, 8}}, {{12, 8}}, {{8, 8}}, {{0, 8}}}, {}}},
         {{box(4, 4, 12, 12), {}}}},
        {"huge coordinates at both ends of the frame",
         {{{{{-top - 1, -top - 1}}, {{-top + 90, -top + 3}}, {{top, top - 40}}, {{top - 70, top}}}, {}}},
         {{{{{-top - 1, top}}, {{top, -top - 1}}, {{top, -top + 60}}, {{-top + 30, top}}}, {}},
          {box(-top - 1, -top + 1, top, -top + 2), {}}}},
        {"one empty operand", {{box(0, 0, 3, 3), {}}}, {}},
    };
    return cases;
}

}  // namespace tessel::boolean_test
