// Signal arithmetic on Verilog-A texts: sums, products, polar form and scaling by constants.
#include <gtest/gtest.h>

#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "verilog_a/verilog_a_builder.hpp"

namespace tessel::test_signal_arithmetic {
namespace {

using S = VerilogASignal;
using C = std::complex<double>;

TEST(VerilogASignalArithmetic, SumTerms) {
    // An empty list still gives a usable expression, and so does a list whose terms were all
    // dropped as zero, so a caller can paste the result without testing for emptiness.
    EXPECT_EQ(sum_terms({}), "0.0");
    EXPECT_EQ(sum_terms({"0.0", "0.0"}), "0.0");
    // A lone term keeps its parentheses, so a term such as a - b cannot regroup with the text
    // placed around the sum.
    EXPECT_EQ(sum_terms({"t"}), "(t)");
    EXPECT_EQ(sum_terms({"a", "0.0", "b"}), "(a) + (b)");
    // Only the exact text "0.0" counts as zero.
    EXPECT_EQ(sum_terms({"0", "0.00000000000000000e+00", "(0.0)", " 0.0"}),
              "(0) + (0.00000000000000000e+00) + ((0.0)) + ( 0.0)");
    // An empty text isn't treated as zero and leaves a bare pair of parentheses, so callers must
    // pass "0.0" for a missing term.
    EXPECT_EQ(sum_terms({""}), "()");
}

TEST(VerilogASignalArithmetic, SumSignals) {
    EXPECT_EQ(VerilogABuilder::sum_signals({}), (S{"0.0", ""}));
    // An empty imaginary text marks a real signal. The real operand adds no term to the imaginary
    // sum, which leaves "(c)" alone.
    EXPECT_EQ(VerilogABuilder::sum_signals({{"a", ""}, {"b", "c"}}), (S{"(a) + (b)", "(c)"}));
    EXPECT_EQ(VerilogABuilder::sum_signals({{"a", ""}, {"b", ""}}), (S{"(a) + (b)", ""}));
    // Complex operands keep the sum complex even when every imaginary part reads 0.0.
    EXPECT_EQ(VerilogABuilder::sum_signals({{"a", "0.0"}, {"b", "0.0"}}), (S{"(a) + (b)", "0.0"}));
}

TEST(VerilogASignalArithmetic, PolarAndDynamicProducts) {
    EXPECT_EQ(VerilogABuilder::polar("a", "p"), (S{"(a)*cos(p)", "(a)*sin(p)"}));
    // The dynamic product is complex even for two real operands: each missing imaginary part is
    // written as 0.0 and no zero product is dropped.
    EXPECT_EQ(VerilogABuilder::multiply_dynamic({"x", ""}, {"y", ""}),
              (S{"(x)*(y) - (0.0)*(0.0)", "(x)*(0.0) + (0.0)*(y)"}));
    EXPECT_EQ(VerilogABuilder::multiply_dynamic({"a", "b"}, {"c", "d"}),
              (S{"(a)*(c) - (b)*(d)", "(a)*(d) + (b)*(c)"}));
    EXPECT_EQ(VerilogABuilder::multiply_dynamic({"a", ""}, {"c", "d"}),
              (S{"(a)*(c) - (0.0)*(d)", "(a)*(d) + (0.0)*(c)"}));
    // Operands with operators of their own stay grouped.
    EXPECT_EQ(VerilogABuilder::multiply_dynamic({"a + b", "-c"}, {"x - y", "z"}).real,
              "(a + b)*(x - y) - (-c)*(z)");
}

struct ScaleCase {
    S signal;
    C factor;
    S expected;
};

TEST(VerilogASignalArithmetic, MultiplySignalByConstants) {
    const std::string one = "1.00000000000000000e+00";
    const std::string minus_one = "-1.00000000000000000e+00";
    const std::string two = "2.00000000000000000e+00";
    const std::string three = "3.00000000000000000e+00";
    // The constant product does drop terms whose factor is zero. For 2+3i times x+iy the parts are
    // 2x-3y and 2y+3x, and the minus sits inside the literal, so terms are joined by plus alone. A
    // real signal stays real unless the factor has an imaginary part.
    const std::vector<ScaleCase> cases = {
        {{"x", ""}, 2.0, {"((" + two + ")*(x))", ""}},
        {{"x", ""}, C(0.0, 1.0), {"0.0", "((" + one + ")*(x))"}},
        {{"x", "y"}, C(0.0, 1.0), {"((" + minus_one + ")*(y))", "((" + one + ")*(x))"}},
        {{"x", ""}, 0.0, {"0.0", ""}},
        {{"x", "y"}, 0.0, {"0.0", "0.0"}},
        {{"x", "y"},
         C(2.0, 3.0),
         {"((" + two + ")*(x)) + ((-" + three + ")*(y))", "((" + two + ")*(y)) + ((" + three + ")*(x))"}},
        {{"x", ""}, C(-0.0, 0.0), {"0.0", ""}},  // negative zero is zero
    };
    for (const ScaleCase& c : cases) {
        ErrorHandler errors;
        EXPECT_EQ(VerilogABuilder::multiply_signal(c.signal, c.factor, errors), c.expected)
            << c.factor;
        EXPECT_EQ(errors.level, ErrorHandler::none);
    }
}

TEST(VerilogASignalArithmetic, NonFiniteFactorsAreReportedWithAWellFormedResult) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    ErrorHandler errors;
    // NaN isn't equal to zero, so its term is kept with 0.0 as the number. The imaginary factor is
    // zero, so the signal stays real.
    EXPECT_EQ(VerilogABuilder::multiply_signal({"x", ""}, C(nan, 0.0), errors), (S{"((0.0)*(x))", ""}));
    EXPECT_EQ(errors.message, "Cannot emit non-finite numeric value nan.");

    // An infinite imaginary part makes the result complex, both of its numbers replaced; the
    // first report stays.
    ErrorHandler twice;
    // The real part needs the negated imaginary factor and is written first, which is why the
    // surviving message names -inf.
    EXPECT_EQ(VerilogABuilder::multiply_signal({"x", "y"}, C(0.0, inf), twice),
              (S{"((0.0)*(y))", "((0.0)*(x))"}));
    EXPECT_EQ(twice.message, "Cannot emit non-finite numeric value -inf.");
}

}  // namespace
}  // namespace tessel::test_signal_arithmetic
