// Grating cells: tooth placement of linear and apodized gratings, the fill-factor expression, the
// focusing geometry of focused teeth (foci at the origin, axis crossings, sectors), input tapers,
// the order of argument checks, and the refusal of geometry without a focusing ellipse, beyond the
// coordinate range or of too many periods or teeth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "layout/cell_coordinates.hpp"
#include "layout/circle.hpp"
#include "core/error_handler.hpp"
#include "core/expression.hpp"
#include "layout/grating_cells.hpp"
#include "layout/rectangle.hpp"
#include "cell_test_support.hpp"
#include "polygon_test_support.hpp"

namespace tessel::test_grating_cells {
namespace {

using namespace cell_testing;
using namespace polygon_testing;

// Builds gratings from small argument sets and compares the teeth with positions and ellipses
// computed here. The four generators share a pattern: arguments go in with an ErrorHandler, and a
// list of structures comes back, with the optional taper first and then the teeth in order; a
// refusal leaves the list empty and puts a message in the handler. Linear gratings take integer
// grid units and give rectangles, while focused ones take micrometres as doubles and give sectors
// of elliptical rings. The fill factor of the periodic gratings is a compiled expression of one
// parameter.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double pi = 3.141592653589793;

// Takes the expression by value, compiles that copy and returns it. A failed compilation is
// reported with its message, but the test goes on.
Expression compiled(Expression e) {
    ErrorHandler errors;
    EXPECT_TRUE(e.compile(errors)) << errors.message;
    return e;
}

// Declares the parameter u although the value ignores it, because the gratings refuse an
// expression that does not have exactly one parameter.
Expression constant_fill(double value) {
    Expression e({"u"});
    e.add_expression("ff", value);
    return compiled(std::move(e));
}

Expression formula_fill(const char* text) {
    Expression e({"u"});
    e.add_expression("ff", text);
    return compiled(std::move(e));
}

// --- linear gratings ----------------------------------------------------------------------------

TEST(GratingCells, ConstantFillPlacesTeethAtTheEndOfEachPeriod) {
    ErrorHandler errors;
    Expression half = constant_fill(0.5);
    StructureList teeth = grating(100000, 3, 1000000, half, 0, 0, errors);
    ASSERT_EQ(teeth.size(), 3u);
    // Each tooth fills the end of its period: with fill 0.5 the first spans 50000 to 100000, so
    // its centre is 75000. Across the axis the teeth are centred on y = 0.
    const int64_t centers[] = {75000, 175000, 275000};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(as_rectangle(teeth[k]).center(), v(centers[k], 0));
        EXPECT_EQ(as_rectangle(teeth[k]).size(), v(50000, 1000000));
    }
    EXPECT_EQ(errors.level, 0);
}

TEST(GratingCells, TaperComesFirstAndShiftsTheTeeth) {
    ConfigGuard guard;
    global_config.grid = 100;
    ErrorHandler errors;
    Expression fill = constant_fill(0.3);
    StructureList parts = grating(1000, 4, 5000, fill, 20000, 400, errors);
    ASSERT_EQ(parts.size(), 5u);
    // The taper widens from 400 at x = 0 to the grating width of 5000 at x = 20000, half on each
    // side of the axis.
    EXPECT_EQ(as_polygon(parts[0]).vertices, (Ring{v(0, -200), v(20000, -2500), v(20000, 2500), v(0, 200)}));
    for (std::size_t k = 1; k < 5; ++k) {
        ErrorHandler box_errors;
        const Box2i box = parts[k]->bounds(box_errors);
        // Since index 0 is the taper, k counts teeth from 1: tooth k ends with its period at 20000
        // + 1000 k and is 0.3 × 1000 = 300 wide.
        EXPECT_EQ(box.max[0], 20000 + int64_t(k) * 1000) << k;
        EXPECT_EQ(box.max[0] - box.min[0], 300) << k;
    }
}

TEST(GratingCells, FillFactorVariesFromStartToEnd) {
    ErrorHandler errors;
    // u = k / 4: widths 0, 250, 500, 750 and 1000; the empty first tooth is left out.
    Expression ramp = formula_fill("u");
    StructureList teeth = grating(1000, 5, 2000, ramp, 0, 0, errors);
    ASSERT_EQ(teeth.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const Rectangle& tooth = as_rectangle(teeth[i]);
        // The list starts with the tooth of period 1 because the empty one of period 0 is missing,
        // so list index and period differ by one.
        const int64_t k = int64_t(i) + 1;
        EXPECT_EQ(tooth.size()[0], 250 * k) << k;
        EXPECT_EQ(tooth.center()[0] + tooth.size()[0] / 2, (k + 1) * 1000) << k;
    }
    // One period evaluates only u = 0.
    EXPECT_TRUE(grating(1000, 1, 2000, ramp, 0, 0, errors).empty());
    // At u = 0 this gives 1, so the single tooth fills its whole period. The ramp before it gave 0
    // and therefore nothing.
    Expression falling = formula_fill("1 - u");
    StructureList single = grating(1000, 1, 2000, falling, 0, 0, errors);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(as_rectangle(single[0]).size(), v(1000, 2000));
    // The last entry is the fill factor; earlier entries only feed it.
    Expression chained = compiled([] {
        Expression e({"u"});
        e.add_expression("base", "0.25");
        e.add_expression("ff", "2 * base");
        return e;
    }());
    StructureList from_chain = grating(1000, 2, 2000, chained, 0, 0, errors);
    ASSERT_EQ(from_chain.size(), 2u);
    // 2 × 0.25 × 1000 = 500; using the first entry instead would give 250.
    EXPECT_EQ(as_rectangle(from_chain[1]).size()[0], 500);
    EXPECT_EQ(errors.level, 0);
}

TEST(GratingCells, LinearGratingRefusals) {
    Expression two_parameters = compiled(Expression({"u", "v"}));
    Expression no_parameter = compiled(Expression());
    // A non-positive width gives nothing before the expression is looked at.
    ErrorHandler quiet;
    EXPECT_TRUE(grating(1000, 5, 0, two_parameters, 0, 0, quiet).empty());
    EXPECT_EQ(quiet.level, 0);
    // Too many parameters and none at all are refused with the same message.
    for (Expression* e : {&two_parameters, &no_parameter}) {
        ErrorHandler errors;
        EXPECT_TRUE(grating(1000, 5, 2000, *e, 0, 0, errors).empty());
        EXPECT_EQ(errors.message, "Expression 'fill_factor' must have a single parameter.");
    }
    struct Case {
        double fill;
        int64_t period;
        std::string message;
    } cases[] = {{nan, 1000, "Fill factor must evaluate to a finite number."},
                 {inf, 1000, "Fill factor must evaluate to a finite number."},
                 {1e300, 1000, range_message},
                 {1.0, int64_max, range_message}};
    // The non-finite fills and the out-of-range ones must get different messages: 1e300 is finite,
    // but 1e300 × 1000 has no int64 coordinate, and three periods of int64_max end far past the
    // range.
    for (const Case& c : cases) {
        ErrorHandler errors;
        Expression fill = constant_fill(c.fill);
        EXPECT_TRUE(grating(c.period, 3, 2000, fill, 0, 0, errors).empty()) << c.fill;
        EXPECT_EQ(errors.message, c.message) << c.fill;
    }
}

// The end of the last period and the number of periods are checked before anything is made. An
// empty fill factor makes no teeth, so the cases that pass cost no memory however long they are.
TEST(GratingCells, LinearGratingBoundsComeFirst) {
    const int64_t seventh = int64_max / 7;  // 2^63 − 1 is a multiple of 7
    const int64_t cap = int64_t(max_cell_elements);
    struct Case {
        int64_t period, num_periods, taper_length;
        std::string message;  // empty: accepted
        std::size_t structures;
    } cases[] = {
        {60000, int64_t(1) << 62, 0, range_message, 0},
        {seventh, 7, 0, "", 0},
        {seventh, 8, 0, range_message, 0},
        {-seventh, 8, 0, range_message, 0},
        {1, 1, int64_max - 1, "", 1},  // the taper, ending one unit before the last period
        {1, 1, int64_max, range_message, 0},
        {1, cap, 0, "", 0},
        {1, cap + 1, 0, count_message, 0},
        {int64_max, -3, 0, "", 0},
    };
    // The first case is both too long and too numerous, and the range message wins. Its product
    // 60000 × 2^62 is a multiple of 2^64 and would wrap to 0 in 64-bit arithmetic, passing a naive
    // check. Seven periods of seventh end exactly at int64_max and are accepted, and eight are
    // not, in either direction. The taper length counts towards the end: int64_max - 1 plus one
    // period of 1 just fits. A negative number of periods gives an empty list without an error.
    for (const Case& c : cases) {
        Expression empty = constant_fill(0);
        ErrorHandler errors;
        StructureList parts = grating(c.period, c.num_periods, 2000, empty, c.taper_length, 0, errors);
        EXPECT_EQ(errors.message, c.message) << c.period << " × " << c.num_periods;
        EXPECT_EQ(parts.size(), c.structures) << c.period << " × " << c.num_periods;
    }
}

TEST(GratingCells, ApodizedTeethFollowGapsAndWidths) {
    ErrorHandler errors;
    // Tooth 0 at [10, 15); the width −3 makes no tooth but moves the position to 22; tooth 2 at
    // [22, 26).
    StructureList teeth = apodized_grating({10, 10, 0}, {5, -3, 4}, -100, 0, 0, errors);
    ASSERT_EQ(teeth.size(), 2u);
    // The middle of [10, 15) is 12.5, which ends up as 12. The grating width was given as -100,
    // and the teeth are 100 tall.
    EXPECT_EQ(as_rectangle(teeth[0]).center(), v(12, 0));
    EXPECT_EQ(as_rectangle(teeth[0]).size(), v(5, 100));
    EXPECT_EQ(as_rectangle(teeth[1]).center(), v(24, 0));
    EXPECT_EQ(as_rectangle(teeth[1]).size(), v(4, 100));
    // With a taper the teeth start at its length.
    StructureList tapered = apodized_grating({10}, {6}, 2000, 5000, 400, errors);
    ASSERT_EQ(tapered.size(), 2u);
    EXPECT_EQ(tapered[0]->structure_kind(), StructureKind::Polygon);
    // The gap of 10 is counted from the end of the taper at 5000, and half of the width 6 brings
    // the centre to 5013.
    EXPECT_EQ(as_rectangle(tapered[1]).center(), v(5013, 0));
    EXPECT_EQ(errors.level, 0);

    ErrorHandler overflow;
    // The two gaps alone add up to more than int64_max, so nothing is returned, not even the first
    // tooth.
    EXPECT_TRUE(apodized_grating({int64_max, int64_max}, {1, 1}, 100, 0, 0, overflow).empty());
    EXPECT_EQ(overflow.message, range_message);
}

// --- focused gratings ---------------------------------------------------------------------------

struct FocusedCase {
    // With n_sin 0.1 these defaults give an effective index of 1.55 / 0.6 + 0.1 ≈ 2.683. Lengths
    // are in micrometres, and the tests multiply by 1e5 to reach grid units.
    double wavelength = 1.55, period = 0.6, length = 15;
    FocusingShape shape;
    FocusedCase() {
        shape.n_sin = 0.1;
        shape.focal_length = 20;
        shape.width_or_angle = 10;
    }
    StructureList run(Expression& fill, ErrorHandler& errors) const {
        return focused_grating(wavelength, period, length, shape, fill, errors);
    }
};

// q and c of the focusing family of one effective index.
struct Family {
    // The initialiser of c reads q, and members are initialised in the order they are declared, so
    // q has to stay first.
    double q, c;
    Family(double n_sin, double n_eff) : q(n_sin / n_eff), c(1 - q * q) {}
};

// Focal distance of a tooth's outer ellipse against q × a: the focus lies at the origin.
void expect_focus_at_origin(const Circle& tooth, double q) {
    // An ellipse with b² = a² (1 - q²) has the focal distance sqrt(a² - b²) = |q| a. The radii are
    // rounded to integers, hence a tolerance relative to a.
    const double a = double(tooth.radius()[0]);
    const double b = double(tooth.radius()[1]);
    EXPECT_NEAR(std::sqrt(a * a - b * b), std::fabs(q) * a, 0.001 * a);
}

TEST(GratingCells, FocusedTeethAreConfocalEllipsesCrossingTheAxisAtTheirCurves) {
    FocusedCase setup;
    setup.shape.angle_mode = true;
    setup.shape.width_or_angle = 30;
    Expression half = constant_fill(0.5);
    ErrorHandler errors;
    StructureList teeth = setup.run(half, errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    const double n_eff = setup.wavelength / setup.period + setup.shape.n_sin;
    // Here pitch / (1 - q) reduces to the period: it equals wavelength / (n_eff - n_sin), and
    // n_eff was built as wavelength / period + n_sin. So the curves cross the positive axis at
    // multiples of 0.6.
    const double pitch = setup.wavelength / n_eff;
    const Family family(setup.shape.n_sin, n_eff);
    // Tooth indices come from rounding both ends of the grating to whole periods: 20 / 0.6 gives
    // 33 and 35 / 0.6 gives 58, which makes 26 teeth. The first one therefore starts at 33 × 0.6 =
    // 19.8, not exactly at 20.
    const int64_t first = std::llround(20 / 0.6), last = std::llround(35 / 0.6);
    ASSERT_EQ(teeth.size(), std::size_t(last - first + 1));
    for (std::size_t i = 0; i < teeth.size(); ++i) {
        const Circle& tooth = as_circle(teeth[i]);
        const double k = double(first) + double(i);
        // Curve l crosses the positive x axis at l / (1 − q), that is at a (1 + q).
        EXPECT_NEAR(double(tooth.inner_radius()[0]) * (1 + family.q), k * pitch / (1 - family.q) * 1e5, 2.0);
        EXPECT_NEAR(double(tooth.radius()[0]) * (1 + family.q), (k + 0.5) * pitch / (1 - family.q) * 1e5, 2.0);
        EXPECT_NEAR(double(tooth.radius()[1]), double(tooth.radius()[0]) * std::sqrt(family.c), 1.0);
        expect_focus_at_origin(tooth, family.q);
        EXPECT_EQ(tooth.center()[1], 0);
        // In angle mode the value is the full opening angle, so 30 is split into 15 on each side
        // of the axis.
        EXPECT_EQ(tooth.sector_start(), -15.0);
        EXPECT_EQ(tooth.sector_end(), 15.0);
        EXPECT_EQ(tooth.rotation(), 0.0);
        EXPECT_EQ(tooth.min_evals(), 0u);
    }
}

TEST(GratingCells, FocusedToothFieldsAreExact) {
    // Two teeth of a short grating starting at the focus: every field as the generator defines it.
    FocusedCase setup;
    setup.shape.focal_length = 0;
    // One period long from 0, so the indices are 0 and 1. The inner curve of tooth 0 is the point
    // at the focus, with both inner radii 0.
    setup.length = 0.6;
    setup.shape.width_or_angle = 0.4;  // narrower than both teeth
    Expression half = constant_fill(0.5);
    ErrorHandler errors;
    StructureList teeth = setup.run(half, errors);
    ASSERT_EQ(teeth.size(), 2u);
    const double n_eff = 1.55 / 0.6 + 0.1;
    const double p = 1.55 / n_eff;
    const Family family(0.1, n_eff);
    for (int k = 0; k < 2; ++k) {
        const double l_in = k * p, l_out = (k + 0.5) * p;
        const double a_in = l_in / family.c, b_in = l_in / std::sqrt(family.c);
        const double a_out = l_out / family.c, b_out = l_out / std::sqrt(family.c);
        const Circle& tooth = as_circle(teeth[std::size_t(k)]);
        EXPECT_EQ(tooth.radius(), v(std::llround(a_out * 1e5), std::llround(b_out * 1e5))) << k;
        EXPECT_EQ(tooth.inner_radius(), v(std::llround(a_in * 1e5), std::llround(b_in * 1e5))) << k;
        // The inner and outer ellipses have their own centres at q × a_in and q × a_out, but a
        // Circle has a single one, so the generator uses their mean.
        EXPECT_EQ(tooth.center(), v(std::llround((family.q * a_in + family.q * a_out) * 0.5 * 1e5), 0)) << k;
        const double h = 0.2;
        // The angle, seen from the ellipse centre, of the point where the outer curve reaches the
        // half width h. For tooth 0, b_out is about 0.289 and h is 0.2, which gives roughly 43.8
        // degrees. It requires h < b_out, or the square root has a negative argument.
        const double theta = std::atan2(h, std::sqrt(1 - (h / b_out) * (h / b_out)) * b_out) / pi * 180;
        EXPECT_DOUBLE_EQ(tooth.sector_end(), theta) << k;
        EXPECT_DOUBLE_EQ(tooth.sector_start(), -theta) << k;
    }
}

TEST(GratingCells, NarrowCurvesGetHalfPlaneSectors) {
    FocusedCase setup;
    setup.shape.width_or_angle = 100;  // half width 50 beyond every tooth's semi-axis b
    Expression half = constant_fill(0.5);
    ErrorHandler errors;
    // The largest outer semi-axis b is about 33.8, so no curve reaches the half width of 50 and
    // the sector opens to the whole half-plane.
    for (const auto& tooth : setup.run(half, errors)) {
        EXPECT_EQ(as_circle(tooth).sector_start(), -90.0);
        EXPECT_EQ(as_circle(tooth).sector_end(), 90.0);
    }
    EXPECT_EQ(errors.level, 0);
}

TEST(GratingCells, FocusedFillFactorRunsAlongTheTeeth) {
    FocusedCase setup;
    Expression ramp = formula_fill("u");
    ErrorHandler errors;
    StructureList teeth = setup.run(ramp, errors);
    ASSERT_GE(teeth.size(), 2u);
    // u = 0: an empty tooth; u = 1: a tooth one pitch wide.
    const Circle& front = as_circle(teeth.front());
    const Circle& back = as_circle(teeth.back());
    // An empty focused tooth stays in the list with equal radii, whereas a linear grating leaves
    // it out.
    EXPECT_EQ(front.radius(), front.inner_radius());
    const Family family(0.1, 1.55 / 0.6 + 0.1);
    const double pitch = 1.55 / (1.55 / 0.6 + 0.1);
    EXPECT_NEAR(double(back.radius()[0] - back.inner_radius()[0]), pitch / family.c * 1e5, 2.0);

    Expression broken = constant_fill(nan);
    ErrorHandler nan_errors;
    EXPECT_TRUE(setup.run(broken, nan_errors).empty());
    EXPECT_EQ(nan_errors.message, "Fill factor must evaluate to a finite number.");
}

// The taper ring's vertices at x = 0, in ring order.
std::vector<Vector2i> apex(const Polygon& taper) {
    // Compares x with exactly 0, which finds the apex because the narrow end of the taper lies on
    // the y axis.
    std::vector<Vector2i> result;
    for (const Vector2i& p : taper.vertices)
        if (p[0] == 0) result.push_back(p);
    return result;
}

TEST(GratingCells, InputTaperEndsInASegmentAcrossTheAxis) {
    ConfigGuard guard;
    global_config.grid = 100;
    FocusedCase setup;
    setup.shape.input_taper = true;
    setup.shape.input_width = 0.5;
    Expression half = constant_fill(0.5);
    ErrorHandler errors;
    StructureList parts = setup.run(half, errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    const int64_t first = std::llround(20 / 0.6), last = std::llround(35 / 0.6);
    // The 26 teeth of the default setup plus the taper in front.
    ASSERT_EQ(parts.size(), std::size_t(last - first + 2));
    const Polygon& taper = as_polygon(parts[0]);
    // (0, 25000) just before (0, −25000): the ring stays counter-clockwise.
    EXPECT_EQ(apex(taper), (std::vector<Vector2i>{v(0, 25000), v(0, -25000)}));
    EXPECT_GT(taper.area().sign(), 0);
    // Its arc is the curve (f0 + first − 1) × pitch, which ends where the first tooth's gap begins
    // (within the chord tolerance and the grid).
    const double n_eff = 1.55 / 0.6 + 0.1;
    const Family family(0.1, n_eff);
    // With fill 0.5 and first = 33 this is 32.5 periods of 0.6, or 19.5 µm: where tooth 32 would
    // have ended. The gap up to 19.8 stays free between the taper and the first tooth.
    const double crossing = (0.5 + double(first) - 1) * (1.55 / n_eff) / (1 - family.q) * 1e5;
    EXPECT_NEAR(double(taper.bounds().max[0]), crossing, double(global_config.tolerance + global_config.grid));

    // An input width of 0 moves the apex to the origin without widening it.
    setup.shape.input_width = 0;
    StructureList pointed = setup.run(half, errors);
    EXPECT_EQ(apex(as_polygon(pointed[0])), (std::vector<Vector2i>{v(0, 0)}));
    // A grating starting at the focus has no taper.
    setup.shape.focal_length = 0;
    // input_taper is still set at this point, so it is the focal length of 0 alone that suppresses
    // the taper.
    for (const auto& part : setup.run(half, errors)) EXPECT_EQ(part->structure_kind(), StructureKind::Circle);
}

TEST(GratingCells, FocusedGratingChecksInOrder) {
    struct Case {
        const char* name;
        double wavelength, period, n_sin, focal_length, length, width, input_width;
        std::string message;
    } cases[] = {
        {"both zero", 0, 0, 0.1, 20, 15, 10, 0, "'wavelength' must be positive."},
        {"nan wavelength", nan, 0.6, 0.1, 20, 15, 10, 0, "'wavelength' must be positive."},
        {"period", 1.55, -0.6, 0.1, 20, 15, 10, 0, "'period' must be positive."},
        {"focal length", 1.55, 0.6, 0.1, -1, -1, 10, 0, "'focal_length' must be non-negative."},
        {"length", 1.55, 0.6, 0.1, 20, -1, 0, 0, "'grating_length' must be non-negative."},
        {"width", 1.55, 0.6, 0.1, 20, 15, 0, -1, "'width' and 'angle' must be positive."},
        {"input width", 1.55, 0.6, 0.1, 20, 15, 10, -1, "'input_width' must be non-negative."},
        {"infinite wavelength", inf, 0.6, 0.1, 20, 15, 10, 0, "Focused grating arguments must be finite numbers."},
        {"nan n_sin", 1.55, 0.6, nan, 20, 15, 10, 0, "Focused grating arguments must be finite numbers."},
        {"infinite length", 1.55, 0.6, 0.1, 20, inf, 10, 0, "Focused grating arguments must be finite numbers."},
        {"no ellipse", 1.55, 0.6, -3, 20, 15, 10, 0, "'n_sin' must be smaller in magnitude than the effective index."},
        {"at the index", 1, 0.5, -1, 20, 15, 10, 0, "'n_sin' must be smaller in magnitude than the effective index."},
        {"too many periods", 1.55, 1e-300, 0.1, 1e10, 15, 10, 0, range_message},
        {"too far", 1.55, 0.6, 0.1, 1e15, 15, 10, 0, range_message},
    };
    // Several rows break two or more rules at once, and the message shows which check runs first:
    // the focal length before the grating length, that before the width, and the width before the
    // input width. NaN fails the test for a positive wavelength, while infinity passes it and is
    // caught by the finiteness check. With wavelength 1, period 0.5 and n_sin -1 the effective
    // index is 2 - 1 = 1, equal in magnitude to n_sin, which is already refused.
    for (const Case& c : cases) {
        FocusingShape shape;
        shape.n_sin = c.n_sin;
        shape.focal_length = c.focal_length;
        shape.width_or_angle = c.width;
        shape.input_width = c.input_width;
        Expression half = constant_fill(0.5);
        ErrorHandler errors;
        EXPECT_TRUE(focused_grating(c.wavelength, c.period, c.length, shape, half, errors).empty()) << c.name;
        EXPECT_EQ(errors.message, c.message) << c.name;
    }
    FocusedCase setup;
    Expression two = compiled(Expression({"u", "v"}));
    ErrorHandler errors;
    EXPECT_TRUE(setup.run(two, errors).empty());
    EXPECT_EQ(errors.message, "Expression 'fill_factor' must have a single parameter.");
}

// The count of teeth is checked once the tooth indices are known, before the taper or any tooth.
TEST(GratingCells, FocusedToothCountIsBounded) {
    const double cap = double(max_cell_elements);
    struct Case {
        double period, focal_length, length;
    } cases[] = {{0.6, 10, 1e7}, {1, 0, cap}, {1, 5, cap}};
    // Both end indices are included, so period 1 and length cap give one tooth too many: 0 to cap,
    // or 5 to cap + 5, is cap + 1 teeth. The first case has more than 16 million periods.
    for (const Case& c : cases) {
        FocusingShape shape;
        shape.n_sin = 0.2;
        shape.focal_length = c.focal_length;
        shape.width_or_angle = 10;
        shape.input_taper = true;
        shape.input_width = 0.5;
        Expression half = constant_fill(0.5);
        ErrorHandler errors;
        EXPECT_TRUE(focused_grating(1.55, c.period, c.length, shape, half, errors).empty()) << c.length;
        EXPECT_EQ(errors.message, count_message) << c.length;
    }
}

// --- apodized focused grating -----------------------------------------------------------------------

TEST(GratingCells, ApodizedFocusedTeethSpanTheirGapsAndWidths) {
    FocusingShape shape;
    shape.angle_mode = true;
    shape.width_or_angle = 30;
    shape.n_sin = 0.1;
    shape.focal_length = 20;
    ErrorHandler errors;
    // Teeth at [20, 20.3) and, after a non-positive width that moves back to 20.5, [20.8, 21.1).
    const std::vector<double> gaps{0.3, 0.3, 0.3}, widths{0.3, -0.1, 0.3}, n_eff{2.8, 2.5, 2.6};
    StructureList teeth = apodized_focused_grating(gaps, widths, n_eff, shape, errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    ASSERT_EQ(teeth.size(), 2u);
    // Start, end and effective index of the two teeth. The first gap does not move the first
    // tooth, which starts at the focal length, unlike in apodized_grating. From 20.3 the position
    // goes to 20.6, back to 20.5 and on to 20.8. The index 2.5 belongs to the skipped tooth and
    // shows up nowhere.
    const double spans[2][3] = {{20.0, 20.3, 2.8}, {20.8, 21.1, 2.6}};
    for (std::size_t i = 0; i < 2; ++i) {
        const Circle& tooth = as_circle(teeth[i]);
        const Family family(0.1, spans[i][2]);
        EXPECT_NEAR(double(tooth.inner_radius()[0]) * (1 + family.q), spans[i][0] * 1e5, 2.0) << i;
        EXPECT_NEAR(double(tooth.radius()[0]) * (1 + family.q), spans[i][1] * 1e5, 2.0) << i;
        expect_focus_at_origin(tooth, family.q);
        EXPECT_EQ(tooth.sector_start(), -15.0);
    }
    // The taper comes whenever an input width is given, at the focus too.
    shape.input_taper = true;
    shape.focal_length = 0;
    StructureList tapered = apodized_focused_grating({0.3}, {0.3}, {2.8}, shape, errors);
    ASSERT_EQ(tapered.size(), 2u);
    EXPECT_EQ(tapered[0]->structure_kind(), StructureKind::Polygon);
}

TEST(GratingCells, ApodizedFocusedSectorComesFromTheInnermostWiderCurve) {
    FocusingShape shape;
    shape.n_sin = 0.1;
    shape.focal_length = 20;
    const double n_eff = 2.8;
    const Family family(0.1, n_eff);
    // Semi-axes b of the curves through 20 and 22.
    auto b_through = [&](double x) { return x * (n_eff - 0.1) / n_eff / std::sqrt(family.c); };
    const double b_in = b_through(20), b_out = b_through(22);
    auto theta = [](double h, double b) { return std::atan2(h, std::sqrt(1 - (h / b) * (h / b)) * b) / pi * 180; };
    struct Case {
        double half_width, expected;
    } cases[] = {{b_in - 0.5, theta(b_in - 0.5, b_in)},
                 {(b_in + b_out) / 2, theta((b_in + b_out) / 2, b_out)},
                 {b_out + 0.5, 90.0}};
    // Half widths of about 18.8, 20.3 and 21.7 against those two semi-axes. The first fits under
    // the inner curve and takes its angle, the second fits just under the outer one, and the third
    // fits under neither and opens to 90 degrees. In focused_grating the expected angle comes from
    // the outer curve even where the inner one would be wide enough.
    for (const Case& c : cases) {
        shape.width_or_angle = 2 * c.half_width;
        ErrorHandler errors;
        // A gap of 0 and a width of 2 give a single tooth from 20 to 22, matching the curves
        // above.
        StructureList teeth = apodized_focused_grating({0}, {2}, {n_eff}, shape, errors);
        ASSERT_EQ(teeth.size(), 1u);
        EXPECT_DOUBLE_EQ(as_circle(teeth[0]).sector_end(), c.expected) << c.half_width;
        EXPECT_DOUBLE_EQ(as_circle(teeth[0]).sector_start(), -c.expected) << c.half_width;
    }
}

TEST(GratingCells, ApodizedFocusedGratingChecksInOrder) {
    struct Case {
        const char* name;
        std::vector<double> gaps, widths, n_eff;
        double n_sin, focal_length, width, input_width;
        std::string message;
    } cases[] = {
        {"index", {0.3}, {0.3}, {2.8, 0}, 0.1, -1, 0, -1, "'n_eff' must be a positive value."},
        {"nan index", {0.3}, {0.3}, {nan}, 0.1, 20, 10, 0, "'n_eff' must be a positive value."},
        {"focal length", {0.3}, {0.3}, {2.8}, 0.1, -1, 0, -1, "'focal_length' must be non-negative."},
        {"width", {0.3}, {0.3}, {2.8}, 0.1, 20, -2, -1, "'width' and 'angle' must be positive."},
        {"input width", {0.3}, {0.3}, {2.8}, 0.1, 20, 10, -1, "'input_width' must be non-negative."},
        {"nan n_sin", {0.3}, {0.3}, {2.8}, nan, 20, 10, 0, "Focused grating arguments must be finite numbers."},
        {"infinite gap", {inf}, {0.3}, {2.8}, 0.1, 20, 10, 0, "Focused grating arguments must be finite numbers."},
        {"infinite index", {0.3}, {0.3}, {inf}, 0.1, 20, 10, 0, "Focused grating arguments must be finite numbers."},
        {"n_sin at the index", {0.3}, {0.3}, {2.8, 2.0}, 2.0, 20, 10, 0,
         "'n_sin' must be smaller in magnitude than the effective index."},
        {"beyond the range", {0.3}, {1e300}, {2.8}, 0.1, 20, 10, 0, range_message},
    };
    // The list of indices is checked in full, not just as far as there are teeth: in the first row
    // and in the one with n_sin at the index, the offending second entry has no gap or width to go
    // with it. The first row also has a bad focal length, width and input width, so the index
    // check must come before those.
    for (const Case& c : cases) {
        FocusingShape shape;
        shape.n_sin = c.n_sin;
        shape.focal_length = c.focal_length;
        shape.width_or_angle = c.width;
        shape.input_width = c.input_width;
        ErrorHandler errors;
        EXPECT_TRUE(apodized_focused_grating(c.gaps, c.widths, c.n_eff, shape, errors).empty()) << c.name;
        EXPECT_EQ(errors.message, c.message) << c.name;
    }
}

}  // namespace
}  // namespace tessel::test_grating_cells
