// Interpolators as Verilog-A analog functions: exact function texts, polynomial oracles, refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "core/interpolator.hpp"
#include "verilog_a/verilog_a_builder.hpp"

namespace tessel::test_interpolator_functions {
namespace {

using C = std::complex<double>;
using Method = Interpolator::Method;
using Extrapolation = Interpolator::Extrapolation;

// Writes 17 digits after the point, 18 significant in all, which is enough for a double to survive
// the trip through text. The longest finite result, such as one with a sign and a three-digit
// exponent, is 25 characters and fits the buffer.
std::string literal(double value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.17e", value);
    return text;
}

// Builds a one-dimensional interpolator holding a single array of values. Values are stored as
// complex whatever they are; the real flag only marks them as real, so by default a real curve
// reaches the builder as complex data with zero imaginary parts.
Interpolator make(const std::vector<double>& x, const std::vector<C>& y, Method method = Method::linear,
                  Extrapolation extrapolation = Extrapolation::extrapolate, bool real = false) {
    Interpolator interpolator;
    interpolator.x = x;
    interpolator.dimensions = 1;
    interpolator.samples = static_cast<int64_t>(x.size());
    interpolator.y.push_back({y, real});
    interpolator.scalar_value = true;
    interpolator.method = method;
    interpolator.extrapolation = extrapolation;
    return interpolator;
}

// Joins rows with newlines and adds none at the end, as the function texts have none. The first
// part must not be empty, because the separator is skipped as long as the text is.
std::string lines(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : "\n") + part;
    return text;
}

// The start values are ones that no test expects from a successful call. A refused call that
// writes to its output, or a code that is never set, therefore shows up in the comparison.
struct Result {
    int32_t code = -1;
    VerilogASignal output{"untouched", "untouched"};
    ErrorHandler errors;
    VerilogABuilder builder;
};

// Each call gets a fresh builder, so the default name gives g_re with no suffix however many calls
// a test makes. The input "V(a)" shows up only in the returned call expression, since the function
// body works on its own argument, value.
Result interpolate(const Interpolator& interpolator, const std::string& name = "g") {
    Result r;
    r.code = r.builder.interpolate(interpolator, "V(a)", name, r.output, r.errors);
    return r;
}

TEST(InterpolatorFunctions, LinearWorkedExample) {
    // The slopes are (3-1)/(1-0) = 2 and (4-3)/(2-1) = 1. Only the inner sample 1 becomes a test;
    // the outer samples 0 and 2 get none, so each end segment also covers everything beyond its
    // end. The zero imaginary parts add no second function.
    Result r = interpolate(make({0, 1, 2}, {1, 3, 4}));
    ASSERT_EQ(r.code, 0) << r.errors.message;
    EXPECT_EQ(r.output, (VerilogASignal{"g_re(V(a))", ""}));
    ASSERT_EQ(r.builder.functions.size(), 1u);
    EXPECT_EQ(r.builder.functions[0],
              lines({"analog function real g_re;", "    input value;", "    real value;", "    begin",
                     "        if (value < 1.00000000000000000e+00) begin",
                     "            g_re = 1.00000000000000000e+00 + (2.00000000000000000e+00)*(value - "
                     "0.00000000000000000e+00);",
                     "        end else begin",
                     "            g_re = 3.00000000000000000e+00 + (1.00000000000000000e+00)*(value - "
                     "1.00000000000000000e+00);",
                     "        end", "    end", "endfunction"}));
    EXPECT_TRUE(r.builder.declarations.empty());
    EXPECT_TRUE(r.builder.analog_statements.empty());
}

TEST(InterpolatorFunctions, OneAndTwoSampleBodies) {
    for (Method method : {Method::linear, Method::barycentric, Method::cubicspline}) {
        for (Extrapolation extrapolation : {Extrapolation::extrapolate, Extrapolation::constant}) {
            // A single sample has no interval to take a slope from, so the body is the bare
            // constant for each of these methods and for both kinds of extrapolation.
            Result r = interpolate(make({5}, {C(0.25, 0)}, method, extrapolation));
            ASSERT_EQ(r.code, 0) << r.errors.message;
            ASSERT_EQ(r.builder.functions.size(), 1u);
            EXPECT_EQ(r.builder.functions[0],
                      lines({"analog function real g_re;", "    input value;", "    real value;", "    begin",
                             "        g_re = " + literal(0.25) + ";", "    end", "endfunction"}));
        }
    }
    // The slope is (-2-1)/(4-2) = -1.5, measured from the first sample (2, 1).
    const std::string segment = "g_re = " + literal(1) + " + (" + literal(-1.5) + ")*(value - " + literal(2) + ");";
    Result open = interpolate(make({2, 4}, {1, -2}));
    ASSERT_EQ(open.code, 0);
    EXPECT_EQ(open.builder.functions[0], lines({"analog function real g_re;", "    input value;", "    real value;",
                                                "    begin", "        " + segment, "    end", "endfunction"}));
    // Constant extrapolation wraps the same segment in two tests. At or beyond an end the sample
    // value itself is assigned, so the result at 4 is exactly -2 with no rounding from the slope.
    Result clamped = interpolate(make({2, 4}, {1, -2}, Method::linear, Extrapolation::constant));
    ASSERT_EQ(clamped.code, 0);
    EXPECT_EQ(clamped.builder.functions[0],
              lines({"analog function real g_re;", "    input value;", "    real value;", "    begin",
                     "        if (value <= " + literal(2) + ")", "            g_re = " + literal(1) + ";",
                     "        else if (value >= " + literal(4) + ")", "            g_re = " + literal(-2) + ";",
                     "        else begin", "            " + segment, "        end", "    end", "endfunction"}));
}

TEST(InterpolatorFunctions, QuadraticThroughThreeSamples) {
    // Through (0, 1), (1, 3), (2, 4): in u = value / 2 the polynomial is 1 + 5u - 2u^2, exactly.
    const std::string horner = "        g_re = " + literal(1) + " + u*(" + literal(5) + " + u*(" + literal(-2) + "));";
    // Three samples fix a single parabola, so the spline and the barycentric form must produce
    // identical text. Check at value 1: u = 0.5 gives 1 + 2.5 - 0.5 = 3.
    for (Method method : {Method::cubicspline, Method::barycentric}) {
        Result r = interpolate(make({0, 1, 2}, {1, 3, 4}, method));
        ASSERT_EQ(r.code, 0) << r.errors.message;
        EXPECT_EQ(r.builder.functions[0],
                  lines({"analog function real g_re;", "    input value;", "    real value;", "    real u;",
                         "    begin", "        u = (value - " + literal(0) + ")/" + literal(2) + ";", horner,
                         "    end", "endfunction"}));
    }
    // Here the input is clamped before it is scaled, instead of branching as the linear form does.
    // A value of 3 becomes 2, so u = 1 and the result stays at 4, the last sample.
    Result clamped = interpolate(make({0, 1, 2}, {1, 3, 4}, Method::cubicspline, Extrapolation::constant));
    ASSERT_EQ(clamped.code, 0);
    EXPECT_NE(clamped.builder.functions[0].find("        u = (min(max(value, " + literal(0) + "), " + literal(2) +
                                                ") - " + literal(0) + ")/" + literal(2) + ";"),
              std::string::npos)
        << clamped.builder.functions[0];
}

// The coefficients of "c0 + u*(c1 + u*(...))" read back from a function text.
std::vector<double> horner_coefficients(const std::string& function) {
    // The inner search finds the assignment to u and steps past its equals sign, so the outer one
    // lands on the assignment of the function result. A text without a u row, such as a linear
    // one, cannot be read this way.
    std::size_t at = function.find("= ", function.find("u = ") + 4);
    std::vector<double> c;
    const char* p = function.c_str() + at + 2;
    while (true) {
        char* end = nullptr;
        c.push_back(std::strtod(p, &end));
        // Reading six characters from here stays inside the string, because even the last
        // coefficient is followed by the closing rows of the function. The innermost coefficient
        // is followed by a bracket instead of another factor, which ends the loop.
        if (std::string(end, 6) != " + u*(") break;
        p = end + 6;
    }
    return c;
}

TEST(InterpolatorFunctions, BarycentricPolynomialPassesThroughEverySample) {
    // The spacing is uneven and spans zero, so a scaling that assumed equal steps or a start at
    // zero would miss the samples.
    const std::vector<double> x{-3, -1.5, 0.25, 2, 7, 9.5};
    std::vector<C> y;
    for (double v : x) y.emplace_back(std::sin(v) + 0.1 * v * v, std::cos(v));
    Result r = interpolate(make(x, y, Method::barycentric));
    ASSERT_EQ(r.code, 0) << r.errors.message;
    EXPECT_EQ(r.output, (VerilogASignal{"g_re(V(a))", "g_im(V(a))"}));
    ASSERT_EQ(r.builder.functions.size(), 2u);
    for (int part = 0; part < 2; ++part) {
        std::vector<double> c = horner_coefficients(r.builder.functions[part]);
        ASSERT_EQ(c.size(), x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            // The coefficients belong to the scaled variable, which runs from 0 to 1 across the
            // samples, so the query has to be scaled the same way. For 0.25 this gives (0.25 +
            // 3)/12.5 = 0.26.
            double u = (x[i] - x[0]) / (x.back() - x[0]);
            double value = 0;
            // The index is unsigned, so it is tested before it is decremented; a test for k >= 0
            // would never fail.
            for (std::size_t k = c.size(); k-- > 0;) value = c[k] + u * value;
            double expected = part == 0 ? y[i].real() : y[i].imag();
            EXPECT_NEAR(value, expected, 1e-9) << "part " << part << " sample " << i;
        }
    }
    // Samples on a straight line leave the higher coefficients at rounding level, still written.
    Result line = interpolate(make({0, 1, 3, 4}, {1, 3, 7, 9}, Method::barycentric));
    // The samples lie on 1 + 2x, and with u = x/4 that is 1 + 8u. This explains the expected 1 and
    // 8, and the count of four shows that tiny coefficients are not trimmed.
    ASSERT_EQ(line.code, 0);
    std::vector<double> c = horner_coefficients(line.builder.functions[0]);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_NEAR(c[0], 1, 1e-12);
    EXPECT_NEAR(c[1], 8, 1e-12);
    EXPECT_NEAR(c[2], 0, 1e-12);
    EXPECT_NEAR(c[3], 0, 1e-12);
}

// Evaluates the if/else tree of a linear function text at `value` by following its tests.
double evaluate_linear_tree(const std::string& function, double value) {
    // The tree is walked as rows of text, so the layout is part of what this helper relies on: one
    // test or assignment per row, four spaces per level.
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (start <= function.size()) {
        // The last row has no newline; find then returns npos and the minimum turns it into the
        // end of the text. The next start lies past the size, which ends the loop.
        std::size_t end = std::min(function.find('\n', start), function.size());
        rows.push_back(function.substr(start, end - start));
        start = end + 1;
    }
    auto indent = [](const std::string& row) { return row.find_first_not_of(' '); };
    // Rows 0 to 3 are the function header, the input and real declarations, and begin. A text that
    // also declares u would shift the body by one row.
    std::size_t i = 4;  // first body row
    while (true) {
        const std::string& row = rows[i];
        std::size_t at = indent(row);
        if (row.compare(at, 12, "if (value < ") == 0) {
            double split = std::strtod(row.c_str() + at + 12, nullptr);
            // The strict comparison sends a value equal to the split to the right-hand branch, as
            // the emitted test does. The true branch begins on the very next row.
            if (value < split) {
                ++i;
                continue;
            }
            // Skip to this test's "end else begin" at the same indentation.
            std::size_t j = i + 1;
            while (!(indent(rows[j]) == at && rows[j].compare(at, 14, "end else begin") == 0)) ++j;
            // Matching the indentation matters because a nested test inside the skipped branch has
            // its own "end else begin", set deeper. Without it the walk would resume in the wrong
            // subtree.
            i = j + 1;
            continue;
        }
        // g_re = A + (S)*(value - X);
        const char* p = row.c_str() + row.find("= ") + 2;
        char* end = nullptr;
        // The two fixed offsets below step over the text between the numbers: " + (" is 4
        // characters and ")*(value - " is 11. A change to how a segment is written has to be
        // followed here.
        double a = std::strtod(p, &end);
        double s = std::strtod(end + 4, &end);
        double x0 = std::strtod(end + 11, nullptr);
        return a + s * (value - x0);
    }
}

TEST(InterpolatorFunctions, LinearTreeMatchesTheNativeEvaluation) {
    // The counts 3, 5, 9 and 17 give a power of two of intervals and so a full tree. The others,
    // such as 100 with 99 intervals, force branches of unequal depth.
    for (int n : {3, 4, 5, 8, 9, 17, 100}) {
        std::vector<double> x;
        std::vector<C> y;
        for (int i = 0; i < n; ++i) {
            // The step grows with i, from 1.51 upwards, which keeps the coordinates strictly
            // increasing while making each interval a different width.
            x.push_back(i * 1.5 + 0.01 * i * i);
            y.emplace_back(std::cos(0.7 * i), 0);
        }
        Interpolator interpolator = make(x, y, Method::linear, Extrapolation::extrapolate, true);
        Result r = interpolate(interpolator);
        ASSERT_EQ(r.code, 0) << r.errors.message;
        ASSERT_EQ(r.builder.functions.size(), 1u);
        const std::string& function = r.builder.functions[0];
        // One segment per interval, a tree of depth ceil(log2(intervals)).
        std::size_t segments = 0, deepest = 0;
        // The header says "g_re;" with no equals sign, so each match is one segment assignment.
        for (std::size_t at = function.find("g_re = "); at != std::string::npos; at = function.find("g_re = ", at + 1)) {
            ++segments;
            // The distance back to the previous newline, less one, is the indentation of the
            // assignment and so its depth in the tree.
            deepest = std::max(deepest, at - function.rfind('\n', at) - 1);
        }
        EXPECT_EQ(segments, static_cast<std::size_t>(n - 1));
        // The body starts at 8 spaces and each test adds 4. With n = 100, log2(99) rounds up to 7,
        // so the deepest assignment sits at 8 + 28 = 36. A plain chain of tests would fail here
        // although its values would agree.
        EXPECT_EQ(deepest, 8 + 4 * static_cast<std::size_t>(std::ceil(std::log2(n - 1))));
        std::vector<double> queries{x.front(), x.back()};
        for (int i = 0; i + 1 < n; ++i) queries.push_back(0.3 * x[i] + 0.7 * x[i + 1]);
        // The samples themselves are queried because they sit exactly on the splits, where a wrong
        // choice of neighbour or a wrong anchor would show.
        for (int i = 0; i < n; ++i) queries.push_back(x[i]);
        std::vector<double> native(queries.size());
        ASSERT_TRUE(interpolator.evaluate_linear(queries.data(), queries.size(), native.data()));
        for (std::size_t q = 0; q < queries.size(); ++q)
            EXPECT_NEAR(evaluate_linear_tree(function, queries[q]), native[q], 1e-12) << "n " << n << " at " << queries[q];
        // Outside the samples the end intervals continue.
        double slope = (y[n - 1].real() - y[n - 2].real()) / (x[n - 1] - x[n - 2]);
        // Two units past the last sample each test fails, so the walk ends in the rightmost
        // segment and the value grows by twice its slope.
        EXPECT_NEAR(evaluate_linear_tree(function, x.back() + 2), y[n - 1].real() + 2 * slope, 1e-12);
    }
}

TEST(InterpolatorFunctions, ComplexValuesGiveTwoFunctionsWithUniqueNames) {
    Result r = interpolate(make({0, 1}, {C(1, 0), C(2, 0)}));  // complex, all imaginary parts zero
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.output, (VerilogASignal{"g_re(V(a))", ""}));
    EXPECT_EQ(r.builder.functions.size(), 1u);

    // Marked real: whatever is stored in the imaginary parts is not read.
    r = interpolate(make({0, 1}, {C(1, 5), C(2, 5)}, Method::linear, Extrapolation::extrapolate, true));
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.output, (VerilogASignal{"g_re(V(a))", ""}));

    VerilogABuilder builder;
    ErrorHandler errors;
    Interpolator complex = make({0, 1}, {C(1, 2), C(3, -4)});
    VerilogASignal first, second;
    // Passing the same interpolator twice does not reuse the first pair of functions. Each call
    // adds its own, and the suffix keeps the names apart.
    EXPECT_EQ(builder.interpolate(complex, "V(a)", "h", first, errors), 0);
    EXPECT_EQ(builder.interpolate(complex, "V(b)", "h", second, errors), 0);
    EXPECT_EQ(first, (VerilogASignal{"h_re(V(a))", "h_im(V(a))"}));
    EXPECT_EQ(second, (VerilogASignal{"h_re_2(V(b))", "h_im_2(V(b))"}));
    ASSERT_EQ(builder.functions.size(), 4u);
    // Functions are added as real then imaginary for each call, so index 1 is the first h_im and
    // index 3 the second. The imaginary slope is (-4-2)/(1-0) = -6.
    EXPECT_NE(builder.functions[1].find("h_im = " + literal(2) + " + (" + literal(-6) + ")*(value - " + literal(0)),
              std::string::npos)
        << builder.functions[1];
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning of the text.
    EXPECT_EQ(builder.functions[3].rfind("analog function real h_im_2;", 0), 0u);

    // A hostile name only ever reaches the module as a sanitised identifier.
    Result hostile = interpolate(make({0, 1}, {1, 2}), "f; endmodule");
    ASSERT_EQ(hostile.code, 0);
    // The semicolon and the space each become one underscore, and the _re suffix is added after
    // that.
    EXPECT_EQ(hostile.output.real, "f__endmodule_re(V(a))");
}

TEST(InterpolatorFunctions, RefusedKindsAndInvalidDataAddNothing) {
    const std::string kind =
        "Verilog-A export supports only linear real_imag interpolators, barycentric ones, or cubic splines through at "
        "most three samples.";
    const std::string dimension = "Verilog-A export supports only one-dimensional interpolators.";
    const std::string lengths = "Interpolator coordinates and values must have equal non-zero length.";
    const std::string order = "Interpolator coordinates must be strictly increasing.";
    // Code 1 marks an interpolator of a kind or shape that cannot be exported, and code 2 marks
    // data that is inconsistent within a supported kind.
    struct Case {
        const char* what;
        Interpolator interpolator;
        int32_t code;
        std::string message;
    };
    // The interpolator is taken by value, so each change applies to a copy and base stays valid
    // for the next case.
    auto with = [](Interpolator i, auto change) {
        change(i);
        return i;
    };
    const Interpolator base = make({0, 1, 2}, {1, 2, 3});
    std::vector<Case> cases;
    // These four samples lie on a straight line, yet the refusal goes by the count alone and not
    // by whether a single polynomial would fit.
    cases.push_back({"cubic spline of four", make({0, 1, 2, 3}, {1, 2, 3, 4}, Method::cubicspline), 1, kind});
    // These methods are refused even with three samples, a count at which the cubic spline is
    // still accepted.
    for (Method method : {Method::pchip, Method::akima, Method::makima})
        cases.push_back({"spline method", with(base, [=](Interpolator& i) { i.method = method; }), 1, kind});
    // Each of these methods is accepted for base as it stands, so the coordinate form is the sole
    // reason for the refusal.
    for (Method method : {Method::linear, Method::barycentric, Method::cubicspline})
        cases.push_back({"mag_phase", with(base, [=](Interpolator& i) {
                             i.method = method;
                             i.coords = Interpolator::Coords::mag_phase;
                         }),
                         1, kind});
    // Six coordinates match three samples in two columns. The lengths are therefore consistent,
    // and the number of dimensions is what gets refused.
    cases.push_back({"two columns", with(base, [](Interpolator& i) {
                         i.dimensions = 2;
                         i.x = {0, 0, 1, 1, 2, 2};
                     }),
                     1, dimension});
    cases.push_back({"list of arrays", with(base, [](Interpolator& i) { i.scalar_value = false; }), 1, dimension});
    cases.push_back({"no arrays", with(base, [](Interpolator& i) { i.y.clear(); }), 1, dimension});
    // Both vectors have equal length here, so this covers the non-zero half of the rule.
    cases.push_back({"no samples", make({}, {}), 2, lengths});
    cases.push_back({"fewer values", with(base, [](Interpolator& i) { i.y[0].values.pop_back(); }), 2, lengths});
    cases.push_back({"fewer coordinates", with(base, [](Interpolator& i) { i.x.pop_back(); }), 2, lengths});
    // The vectors still agree with each other; the stored count alone is wrong, so it has to be
    // checked as well.
    cases.push_back({"negative count", with(base, [](Interpolator& i) { i.samples = -3; }), 2, lengths});
    // A repeated coordinate would make the interval width zero and the slope a division by zero.
    cases.push_back({"repeated coordinate", make({0, 1, 1}, {1, 2, 3}), 2, order});
    cases.push_back({"decreasing", make({2, 1, 0}, {1, 2, 3}, Method::barycentric), 2, order});
    for (const Case& c : cases) {
        Result r = interpolate(c.interpolator);
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_EQ(r.errors.message, c.message) << c.what;
        EXPECT_EQ(r.output, (VerilogASignal{"untouched", "untouched"})) << c.what;
        EXPECT_TRUE(r.builder.functions.empty()) << c.what;
        // No name may stay reserved after a refusal, or a later valid call for g would come out as
        // g_re_2.
        EXPECT_TRUE(r.builder.used_names.empty()) << c.what;
    }
}

TEST(InterpolatorFunctions, NonFiniteDataIsReportedButStillEmitted) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        Interpolator interpolator;
        const char* word;
    };
    // The NaN coordinate is expected to fail as a number that cannot be written, not as a breach
    // of the increasing order.
    const Case cases[] = {
        {"NaN coordinate", make({0, nan, 2}, {1, 2, 3}), "nan"},
        {"infinite value", make({0, 1, 2}, {1, inf, 3}), "inf"},
        // Finite samples whose coefficients overflow; 0 * inf makes the constant term NaN.
        {"overflowing polynomial", make({0, 1}, {-1e308, 1e308}, Method::barycentric), "nan"},
    };
    for (const Case& c : cases) {
        Result r = interpolate(c.interpolator);
        // Code 2 is shared with the refused data of the previous test, but here a function has
        // been added and the output replaced. A caller cannot conclude from the code alone that
        // the builder is unchanged.
        EXPECT_EQ(r.code, 2) << c.what;
        EXPECT_EQ(r.errors.message, std::string("Cannot emit non-finite numeric value ") + c.word + ".") << c.what;
        EXPECT_EQ(r.builder.functions.size(), 1u) << c.what;
        EXPECT_EQ(r.output.real, "g_re(V(a))") << c.what;
    }
}

}  // namespace
}  // namespace tessel::test_interpolator_functions
