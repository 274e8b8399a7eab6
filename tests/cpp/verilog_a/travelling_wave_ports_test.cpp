// Travelling-wave ports: terminals, power-wave inputs and current contributions, collisions and bad impedances.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "verilog_a/verilog_a_builder.hpp"
#include "verilog_a/verilog_a_ports.hpp"
#include "port_fixtures.hpp"

namespace tessel::test_travelling_wave_ports {
namespace {

using namespace testing_ports;
using Texts = std::vector<std::string>;

// Builds the expected incoming wave (V + z*I)/(2*sqrt(z)) for one terminal. It formats through the
// same number routine as the code under test, so it checks the shape of the text and not the
// digits; the tests with literal numbers cover those. Pass a finite z that isn't negative, because
// number() drops its error report and would put 0.0 here.
std::string wave(const std::string& terminal, double z) {
    return "(V(" + terminal + ", gnd) + (" + number(z) + ")*I(" + terminal + ", gnd))/(" +
           number(2.0 * std::sqrt(z)) + ")";
}

// With 50 ohm the divisor is 2*sqrt(50) = 14.142..., the same for both halves of the optical port,
// which has no impedance of its own.
TEST(TravellingWavePorts, OpticalPortOfTheWorkedExample) {
    VerilogABuilder builder;
    VerilogAPortLayout layout;
    ErrorHandler errors;
    // A failed layout must end the test here, since the checks below index into the results.
    ASSERT_TRUE(layout_travelling_wave_ports(50.0, {optical("P1", 0)}, builder, layout, errors))
        << errors.message;
    EXPECT_EQ(layout.terminals, (Texts{"P1_0_re", "P1_0_im", "gnd"}));
    EXPECT_EQ(layout.declarations,
              (Texts{"inout P1_0_re, P1_0_im, gnd", "electrical P1_0_re, P1_0_im, gnd"}));
    ASSERT_EQ(layout.inputs.size(), 1u);
    EXPECT_EQ(layout.inputs[0].real,
              "(V(P1_0_re, gnd) + (5.00000000000000000e+01)*I(P1_0_re, gnd))/"
              "(1.41421356237309510e+01)");
    // The imaginary input is negated as a whole quotient: the terminals carry the conjugate of the
    // signal the model works with, and the outputs are negated to match.
    EXPECT_EQ(layout.inputs[0].imag,
              "-((V(P1_0_im, gnd) + (5.00000000000000000e+01)*I(P1_0_im, gnd))/"
              "(1.41421356237309510e+01))");
    // Port nodes and gnd are taken, so nothing the emitter declares can reuse them.
    EXPECT_EQ(builder.used_names.count("P1_0_re") + builder.used_names.count("P1_0_im") +
                  builder.used_names.count("gnd"),
              3u);
    // The layout returns its declarations in its own struct. In the builder it only reserves
    // names, so a caller has to write the port declarations itself.
    EXPECT_TRUE(builder.declarations.empty());
    EXPECT_TRUE(builder.analog_statements.empty());
}

TEST(TravellingWavePorts, ElectricalPortsUseTheirOwnImpedanceElseZ0) {
    VerilogABuilder builder;
    VerilogAPortLayout layout;
    ErrorHandler errors;
    // A has 25 ohm, so its divisor is 2*sqrt(25) = 10. B gives none and falls back to the 50
    // passed in, as does the optical port C. Inputs follow the order of the ports, one for each
    // port, while an optical port takes two terminals.
    const Ports ports = {electrical("A", 25.0), electrical("B"), optical("C", 1)};
    ASSERT_TRUE(layout_travelling_wave_ports(50.0, ports, builder, layout, errors));
    EXPECT_EQ(layout.terminals, (Texts{"A_0", "B_0", "C_1_re", "C_1_im", "gnd"}));
    ASSERT_EQ(layout.inputs.size(), 3u);
    EXPECT_EQ(layout.inputs[0],
              (VerilogASignal{"(V(A_0, gnd) + (2.50000000000000000e+01)*I(A_0, gnd))/"
                              "(1.00000000000000000e+01)",
                              ""}));
    EXPECT_EQ(layout.inputs[1], (VerilogASignal{wave("B_0", 50.0), ""}));
    EXPECT_EQ(layout.inputs[2], (VerilogASignal{wave("C_1_re", 50.0), "-(" + wave("C_1_im", 50.0) + ")"}));
}

// The ground terminal doesn't depend on any port: it is appended last and reserved even for an
// empty list, so the declaration lines are never left without a name.
TEST(TravellingWavePorts, NoPortsLeaveOnlyGround) {
    VerilogABuilder builder;
    VerilogAPortLayout layout;
    ErrorHandler errors;
    ASSERT_TRUE(layout_travelling_wave_ports(50.0, {}, builder, layout, errors));
    EXPECT_EQ(layout.terminals, (Texts{"gnd"}));
    EXPECT_EQ(layout.declarations, (Texts{"inout gnd", "electrical gnd"}));
    EXPECT_TRUE(layout.inputs.empty());
    EXPECT_EQ(builder.used_names.count("gnd"), 1u);
}

TEST(TravellingWavePorts, TerminalsThatCollideAfterSanitisingStopTheLayout) {
    // In the last case "p q" gives p_q_0, the optical p gives p_0_re and p_0_im, and "p_q" gives
    // p_q_0 again, so the clash need not be between neighbours. The clash falls on the last port
    // in each list, which the size check below relies on.
    const Ports cases[] = {
        {electrical("a-b"), electrical("a_b")},
        {optical("a-b", 0), optical("a_b", 0)},
        {optical("x", 0), optical("x", 0)},  // one key listed twice
        {electrical("p q"), optical("p", 0), electrical("p_q")},
    };
    for (const Ports& ports : cases) {
        VerilogABuilder builder;
        VerilogAPortLayout layout;
        ErrorHandler errors;
        EXPECT_FALSE(layout_travelling_wave_ports(50.0, ports, builder, layout, errors));
        EXPECT_EQ(errors.message, "Time-stepper keys collide after Verilog-A sanitization.");
        // Terminals and declarations are filled only once the loop over the ports has ended, so a
        // collision leaves them empty although the inputs of earlier ports are already there.
        // After a false return the layout is partial and must not be used.
        EXPECT_TRUE(layout.terminals.empty());
        EXPECT_TRUE(layout.declarations.empty());
        // The ports after the collision are not laid out.
        EXPECT_EQ(layout.inputs.size(), ports.size() - 1);
    }
}

TEST(TravellingWavePorts, NonFiniteOrNegativeImpedancesAreReportedAndNeverWritten) {
    struct Case {
        double impedance;
        const char* message;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The -inf case shows the order of the reports: the impedance itself is written before its
    // root, which would be NaN. For -4 the impedance is finite and passes, so the first failure is
    // the root.
    const Case cases[] = {
        {std::nan(""), "Cannot emit non-finite numeric value nan."},
        {inf, "Cannot emit non-finite numeric value inf."},
        {-inf, "Cannot emit non-finite numeric value -inf."},
        {-4.0, "Cannot emit non-finite numeric value nan."},  // its square root
    };
    for (const Case& c : cases) {
        VerilogABuilder builder;
        VerilogAPortLayout layout;
        ErrorHandler errors;
        // The optical port after the bad one shows that a number error, unlike a collision,
        // doesn't stop the loop. The four terminals are A_0, B_0_re, B_0_im and gnd.
        const Ports ports = {electrical("A", c.impedance), optical("B", 0)};
        EXPECT_FALSE(layout_travelling_wave_ports(50.0, ports, builder, layout, errors));
        EXPECT_EQ(errors.message, c.message);
        // The loop still finishes; the failed number stands as 0.0.
        ASSERT_EQ(layout.inputs.size(), 2u);
        EXPECT_EQ(layout.terminals.size(), 4u);
        EXPECT_EQ(layout.inputs[0].real.find("nan"), std::string::npos);
        EXPECT_EQ(layout.inputs[0].real.find("inf"), std::string::npos);

        // A handler keeps its first message, so reusing the one from the layout would hide whether
        // the contribution reports anything itself.
        ErrorHandler contribution_errors;
        EXPECT_FALSE(contribute_travelling_wave_outputs(50.0, ports, {{"a", ""}, {"b", "c"}},
                                                        builder, contribution_errors));
        // Searching backwards from position 0 tests for a prefix. The value is left open because
        // the contribution writes its numbers from other expressions than the layout does.
        EXPECT_EQ(contribution_errors.message.rfind("Cannot emit non-finite numeric value ", 0), 0u);
    }
    // A zero impedance is not refused: the texts divide by its number text.
    VerilogABuilder builder;
    VerilogAPortLayout layout;
    ErrorHandler errors;
    EXPECT_TRUE(layout_travelling_wave_ports(50.0, {electrical("A", 0.0)}, builder, layout, errors));
    EXPECT_EQ(layout.inputs[0].real,
              "(V(A_0, gnd) + (0.00000000000000000e+00)*I(A_0, gnd))/(0.00000000000000000e+00)");
}

TEST(TravellingWaveOutputs, ContributionsImposeTheConjugatedOutputs) {
    VerilogABuilder builder;
    ErrorHandler errors;
    const Ports ports = {optical("P1", 0), electrical("E", 25.0)};
    // No layout ran on this builder: the terminal names are derived again from the ports. Layout
    // and contribution therefore need the same port list and reference impedance for their texts
    // to agree.
    ASSERT_TRUE(contribute_travelling_wave_outputs(50.0, ports, {{"x", "y"}, {"z", ""}}, builder,
                                                   errors))
        << errors.message;
    EXPECT_EQ(builder.analog_statements,
              (Texts{"I(P1_0_re, gnd) <+ (V(P1_0_re, gnd) - 2.0*(7.07106781186547551e+00)*(x))/"
                     "(5.00000000000000000e+01)",
                     "I(P1_0_im, gnd) <+ (V(P1_0_im, gnd) - 2.0*(7.07106781186547551e+00)*(-(y)))/"
                     "(5.00000000000000000e+01)",
                     "I(E_0, gnd) <+ (V(E_0, gnd) - 2.0*(5.00000000000000000e+00)*(z))/"
                     "(2.50000000000000000e+01)"}));
}

TEST(TravellingWaveOutputs, WronglyTypedOutputsStopAtTheirPort) {
    struct Case {
        Ports ports;
        std::vector<VerilogASignal> outputs;
        const char* message;
        size_t statements;  // added before the stop
    };
    // The type of an output is checked after the statement for its real part has been added, so
    // the failing port still leaves one. In the third case P adds two, E one and Q one before the
    // stop, which makes 4. A count mismatch is found before the loop and adds none. Statements
    // aren't taken back, so a builder must be discarded after a false return.
    const Case cases[] = {
        {{electrical("E")}, {{"a", "b"}}, "Electrical output 'E@0' must be real.", 1},
        {{optical("P", 0)}, {{"a", ""}}, "Optical output 'P@0' must be complex.", 1},
        {{optical("P", 0), electrical("E"), optical("Q", 1)},
         {{"a", "b"}, {"c", ""}, {"d", ""}},
         "Optical output 'Q@1' must be complex.",
         4},
        // A key with quote characters and a line break is quoted, never written raw.
        {{{"it's\n@0", "it's\n", 0, false, std::nullopt}},
         {{"a", "b"}},
         "Electrical output \"it's\\n@0\" must be real.",
         1},
        {{optical("P", 0), electrical("E")},
         {{"a", "b"}},
         "Time-stepper port metadata does not match its emitted outputs.",
         0},
    };
    for (const Case& c : cases) {
        VerilogABuilder builder;
        ErrorHandler errors;
        EXPECT_FALSE(contribute_travelling_wave_outputs(50.0, c.ports, c.outputs, builder, errors));
        EXPECT_EQ(errors.message, c.message);
        EXPECT_EQ(builder.analog_statements.size(), c.statements) << c.message;
    }
}

}  // namespace
}  // namespace tessel::test_travelling_wave_ports
