// Verilog-A low-pass states, delays and noise sources: exact statements, guards and refusals.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "verilog_a/verilog_a_builder.hpp"

namespace tessel::test_filters_delays_noise {
namespace {

using S = VerilogASignal;
using Texts = std::vector<std::string>;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// A zero in the same text form as the numbers in the expected statements. It serves both as the
// transient start value and as the whole result when the coefficient is one.
const std::string zero = "0.00000000000000000e+00";

// Reserved names count as well as emitted text: a refused call that kept a name would push the
// next signal of that name to a "_2" suffix. The functions list is not looked at here.
bool is_untouched(const VerilogABuilder& b) {
    return b.declarations.empty() && b.analog_statements.empty() && b.used_names.empty();
}

TEST(VerilogALowPass, WorkedStatements) {
    VerilogABuilder b;
    ErrorHandler errors;
    // The rate is ln 2 / 1e-12 = 6.93e11, so with a steady input half of the remaining difference
    // is left after one time step, matching the coefficient 0.5.
    EXPECT_EQ(b.low_pass("x", "lp", 0.5, 1e-12, errors), "V(lp)");
    EXPECT_EQ(errors.level, ErrorHandler::none);
    EXPECT_EQ(b.declarations, (Texts{"electrical lp", "real lp_initial"}));
    // The order matters: lp_initial must be assigned before idt reads it as its initial condition.
    // A transient run starts the state from zero, while other analyses start it from the input.
    EXPECT_EQ(b.analog_statements,
              (Texts{"if (analysis(\"tran\")) lp_initial = (" + zero + "); else lp_initial = (x)",
                     "V(lp) <+ idt((6.93147180559945312e+11)*((x) - V(lp)), lp_initial)"}));

    // A repeated name renames the node and its initial-value variable together, so the second
    // filter shares no state with the first.
    EXPECT_EQ(b.low_pass("y", "lp", 0.5, 1e-12, errors), "V(lp_2)");
    EXPECT_EQ(b.declarations,
              (Texts{"electrical lp", "real lp_initial", "electrical lp_2", "real lp_initial_2"}));
    EXPECT_EQ(b.analog_statements.back(),
              "V(lp_2) <+ idt((6.93147180559945312e+11)*((y) - V(lp_2)), lp_initial_2)");
}

TEST(VerilogALowPass, LoopBuilderUsesArrayElements) {
    VerilogABuilder b("channel", "channels");
    ErrorHandler errors;
    EXPECT_EQ(b.low_pass("x", "lp", 0.5, 1e-12, errors), "V(lp[channel])");
    // The genvar comes ahead of the arrays. Verilog-A puts the range before the name for a net but
    // after it for a real variable, hence the two spellings.
    EXPECT_EQ(b.declarations, (Texts{"genvar channel", "electrical [0:channels-1] lp",
                                     "real lp_initial[0:channels-1]"}));
    EXPECT_EQ(b.analog_statements.back(),
              "V(lp[channel]) <+ idt((6.93147180559945312e+11)*((x) - V(lp[channel])), "
              "lp_initial[channel])");
}

TEST(VerilogALowPass, TrivialAndRefusedCoefficients) {
    struct Case {
        double coefficient;
        std::string result;
        bool reported;
    };
    // NaN compares false with both bounds, so it needs its own case besides 1.5 and -0.1. Negative
    // zero compares equal to zero and therefore passes the input through like 0.0.
    const std::vector<Case> cases = {
        {0.0, "x", false}, {1.0, zero, false},  {1.5, "", true}, {-0.1, "", true},
        {nan, "", true},   {inf, "", true},     {-0.0, "x", false},
    };
    for (const Case& c : cases) {
        VerilogABuilder b;
        ErrorHandler errors;
        EXPECT_EQ(b.low_pass("x", "lp", c.coefficient, 1e-12, errors), c.result) << c.coefficient;
        EXPECT_TRUE(is_untouched(b)) << c.coefficient;
        if (c.reported) {
            EXPECT_EQ(errors.message, "Low-pass coefficient must be finite and between zero and one.");
        } else {
            EXPECT_EQ(errors.level, ErrorHandler::none);
        }
    }
}

// A time step that gives no usable rate is refused before anything is declared; the trivial
// coefficients never use it.
TEST(VerilogALowPass, RefusedTimeSteps) {
    // Infinity is listed because dividing by it would give a finite rate of zero, which a check on
    // the rate alone would accept.
    for (const double time_step : {0.0, -0.0, -1e-12, nan, inf, -inf}) {
        VerilogABuilder b;
        ErrorHandler errors;
        EXPECT_EQ(b.low_pass("x", "lp", 0.5, time_step, errors), "") << time_step;
        EXPECT_EQ(errors.message, "Argument 'time_step' must be a finite, positive number.") << time_step;
        EXPECT_TRUE(is_untouched(b)) << time_step;

        // A second handler keeps the refusal above from hiding whether the trivial coefficients
        // report anything.
        ErrorHandler quiet;
        EXPECT_EQ(b.low_pass("x", "lp", 0.0, time_step, quiet), "x");
        EXPECT_EQ(b.low_pass("x", "lp", 1.0, time_step, quiet), zero);
        EXPECT_EQ(quiet.level, ErrorHandler::none) << time_step;
    }
}

// A positive time step so small that the rate overflows is the number writer's report.
TEST(VerilogALowPass, OverflowingRateIsReported) {
    VerilogABuilder b;
    ErrorHandler errors;
    // ln 2 / 1e-310 is about 6.9e309, beyond the largest double of about 1.8e308. Unlike a refused
    // time step, this still declares the node and emits its statements with 0.0 as the rate, so
    // the caller has to look at the error handler.
    EXPECT_EQ(b.low_pass("x", "lp", 0.5, 1e-310, errors), "V(lp)");
    EXPECT_EQ(errors.message, "Cannot emit non-finite numeric value inf.");
    EXPECT_EQ(b.analog_statements.back(), "V(lp) <+ idt((0.0)*((x) - V(lp)), lp_initial)");
}

TEST(VerilogADelay, RealSignalWithoutCarrier) {
    VerilogABuilder b;
    ErrorHandler errors;
    const std::string d = "1.00000000000000006e-09";
    // With neither an imaginary part nor a carrier, one component is enough. The returned signal
    // is the gated variable, not the raw absdelay result.
    EXPECT_EQ(b.delay_signal({"x", ""}, "d", std::nullopt, 1e-9, errors), (S{"d_re_initialized", ""}));
    EXPECT_EQ(errors.level, ErrorHandler::none);
    EXPECT_EQ(b.declarations, (Texts{"real d_re", "real d_re_initialized"}));
    // The gate reads d_re, so the absdelay assignment has to come first. During a transient the
    // output is held at zero while $abstime is below 1e-9; the comparison is strict, so at exactly
    // 1e-9 the delayed value passes.
    EXPECT_EQ(b.analog_statements,
              (Texts{"d_re = absdelay(x, " + d + ", " + d + ")",
                     "if (analysis(\"tran\") && $abstime < (" + d +
                         ")) d_re_initialized = (0.0); else d_re_initialized = (d_re)"}));
}

TEST(VerilogADelay, CarrierMakesBothComponentsDelayed) {
    VerilogABuilder b;
    ErrorHandler errors;
    const std::string d = "1.00000000000000006e-09";
    // Formatting the expected number needs a handler too; a separate one keeps the handler under
    // test unaffected.
    ErrorHandler check;
    // The constant 2*pi*1e-9 is folded into one number, and the carrier stays an expression that
    // the simulator multiplies in.
    const std::string phase = "(" + verilog_a_number(6.283185307179586 * 1e-9, check) + ")*(fc)";
    const std::string cos_part = "((1.0)*cos(" + phase + "))";
    const std::string sin_part = "((1.0)*sin(" + phase + "))";
    const S delayed = b.delay_signal({"x", ""}, "d", "fc", 1e-9, errors);
    EXPECT_EQ(errors.level, ErrorHandler::none);
    EXPECT_EQ(delayed, (S{"d_re_initialized", "d_im_initialized"}));
    EXPECT_EQ(b.declarations, (Texts{"real d_re", "real d_re_initialized", "real d_im",
                                     "real d_im_initialized"}));
    // Each component adds a delay and then its gate, so the real part holds indices 0 and 1 and
    // the imaginary part 2 and 3. The size is asserted because the lines below index up to 3.
    ASSERT_EQ(b.analog_statements.size(), 4U);
    // This is the real part of (cos + j sin)*(x + j0), taken before the delay. The absent
    // imaginary input is written as 0.0, which leaves sin*x as the imaginary part in statement 2.
    EXPECT_EQ(b.analog_statements[0],
              "d_re = absdelay(" + cos_part + "*(x) - " + sin_part + "*(0.0), " + d + ", " + d + ")");
    EXPECT_EQ(b.analog_statements[2],
              "d_im = absdelay(" + cos_part + "*(0.0) + " + sin_part + "*(x), " + d + ", " + d + ")");
    EXPECT_EQ(b.analog_statements[3], "if (analysis(\"tran\") && $abstime < (" + d +
                                          ")) d_im_initialized = (0.0); else d_im_initialized = (d_im)");
}

TEST(VerilogADelay, NothingToDelayOrRefused) {
    const std::vector<double> refused = {-1e-12, inf, -inf, nan};
    for (const double tau : refused) {
        VerilogABuilder b;
        ErrorHandler errors;
        // A refusal hands back the input signal, just as a zero delay does, so only the error
        // handler tells the two apart.
        EXPECT_EQ(b.delay_signal({"x", "y"}, "d", "fc", tau, errors), (S{"x", "y"})) << tau;
        EXPECT_EQ(errors.message, "Delay must be finite and non-negative.");
        EXPECT_TRUE(is_untouched(b));
    }
    // At zero delay the carrier phase is zero too, so no rotation is lost by returning the input
    // even though a carrier is given.
    for (const double tau : {0.0, -0.0}) {
        VerilogABuilder b;
        ErrorHandler errors;
        EXPECT_EQ(b.delay_signal({"x", ""}, "d", "fc", tau, errors), (S{"x", ""}));
        EXPECT_EQ(errors.level, ErrorHandler::none);
        EXPECT_TRUE(is_untouched(b));
    }
}

TEST(VerilogADelay, OverflowingCarrierPhaseIsReported) {
    VerilogABuilder b;
    ErrorHandler errors;
    // The delay 1e308 is itself finite and passes the delay check, but 2*pi times it is about
    // 6.3e308 and overflows. The statements are still emitted, with a phase factor of 0.0.
    const S delayed = b.delay_signal({"x", ""}, "d", "fc", 1e308, errors);
    EXPECT_EQ(errors.message, "Cannot emit non-finite numeric value inf.");
    EXPECT_TRUE(delayed.is_complex());
    EXPECT_NE(b.analog_statements[0].find("cos((0.0)*(fc))"), std::string::npos);
}

TEST(VerilogANoise, UniqueQuotedNames) {
    VerilogABuilder b;
    EXPECT_EQ(b.white_noise("p", "noise"), "white_noise(p, \"noise\")");
    // Noise labels go through the same used_names registry as declared identifiers, so a repeated
    // label gets a numeric suffix.
    EXPECT_EQ(b.white_noise("q", "noise"), "white_noise(q, \"noise_2\")");
    // A name cannot end the string literal and add its own statement.
    EXPECT_EQ(b.white_noise("p", "n\"); V(out) <+ (\"1"), "white_noise(p, \"n____V_out_______1\")");
    EXPECT_TRUE(b.declarations.empty());
    EXPECT_TRUE(b.analog_statements.empty());
    // One entry per call: noise, noise_2 and the sanitised label. The calls return expressions and
    // leave it to the caller to place them in a statement.
    EXPECT_EQ(b.used_names.size(), 3U);
}

}  // namespace
}  // namespace tessel::test_filters_delays_noise
