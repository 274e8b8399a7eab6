// Packed optical ports: grouping, mode checks, single-carrier and per-channel layouts and contributions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/error_handler.hpp"
#include "verilog_a/verilog_a_builder.hpp"
#include "verilog_a/verilog_a_ports.hpp"
#include "port_fixtures.hpp"

namespace tessel::test_packed_optical_ports {
namespace {

using namespace testing_ports;
using Texts = std::vector<std::string>;
using Modes = std::vector<int64_t>;

// The expected strings below spell numbers with 17 digits after the decimal point, so they match
// only while the emitter prints doubles in that form. Tests that pass an impedance of 1.0 put this
// text where the square root of 1.0 is emitted.
constexpr const char* one = "1.00000000000000000e+00";  // the scale of the default field impedance

// The input mixes the orders on purpose: P2 appears first, and P1 lists mode 1 before mode 0. The
// groups therefore come out as P2 then P1, not alphabetically, and the modes inside P1 are sorted
// to 0, 1. The electrical port adds no group.
TEST(PackedOpticalPorts, GroupingJoinsModesOfOneNameInOrderOfFirstAppearance) {
    const Ports ports = {optical("P2", 0), electrical("E"), optical("P1", 1), optical("P1", 0),
                         optical("P2", 1)};
    const std::vector<VerilogAPhysicalPort> groups = group_physical_ports(ports);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name, "P2");
    EXPECT_EQ(groups[0].modes, (Modes{0, 1}));
    EXPECT_EQ(groups[1].name, "P1");
    EXPECT_EQ(groups[1].modes, (Modes{0, 1}));
    EXPECT_TRUE(group_physical_ports({electrical("E")}).empty());
}

// The raw name has a space, which shows the two uses of a name: the identifier gets the sanitized
// form P_1, while the message quotes 'P 1' as the user wrote it.
TEST(PackedOpticalPorts, PhysicalPortsHoldTeOrTeAndTm) {
    struct Case {
        Modes modes;
        bool accepted;
    };
    // The refused sets break the rule in different ways: no mode 0, a gap, a duplicate, a third
    // mode, a negative mode and an empty list. Only {0} and {0, 1} pass.
    const Case cases[] = {
        {{0}, true}, {{0, 1}, true}, {{1}, false}, {{0, 2}, false}, {{0, 0}, false},
        {{0, 1, 2}, false}, {{-1, 0}, false}, {{}, false},
    };
    for (const Case& c : cases) {
        // A new name set per case keeps a P_1 reserved by an accepted case from turning the next
        // one into a name collision.
        std::unordered_set<std::string> used;
        std::string identifier;
        ErrorHandler errors;
        EXPECT_EQ(check_physical_port("P 1", c.modes, used, identifier, errors), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(identifier, "P_1");
            EXPECT_EQ(used.count("P_1"), 1u);
        } else {
            EXPECT_EQ(errors.message,
                      "GF optical port 'P 1' must contain consecutive modes starting at 0, with at "
                      "most TE and TM.");
            // A refused port must not reserve its identifier, or a later port with that name would
            // collide with nothing real.
            EXPECT_TRUE(used.empty());
        }
    }
    // The modes are valid here, so the name alone causes the refusal: "a-b" sanitizes to a_b,
    // which is taken. Physical ports are refused on a collision in this check, not renamed with a
    // suffix.
    std::unordered_set<std::string> used = {"a_b"};
    std::string identifier;
    ErrorHandler errors;
    EXPECT_FALSE(check_physical_port("a-b", {0}, used, identifier, errors));
    EXPECT_EQ(errors.message, "Physical port names collide after Verilog-A sanitization.");
}

TEST(PackedOpticalPorts, SingleCarrierLayoutWithAnElectricalPort) {
    VerilogABuilder builder;
    VerilogAPortLayout layout;
    ErrorHandler errors;
    // P1 is listed with mode 1 first and mode 0 last. The inputs must keep this port order, while
    // the terminals and buses follow the grouped physical ports.
    const Ports ports = {optical("P1", 1), electrical("E", 50.0), optical("P1", 0)};
    ASSERT_TRUE(layout_gf_ports(1.0, ports, builder, layout, errors)) << errors.message;
    EXPECT_EQ(layout.terminals, (Texts{"P1", "E_0", "gnd"}));
    // A bus has eight entries: two modes, two parts and two directions. Entries 0 to 3 are read as
    // inputs here, and entries 4 to 7 are the ones contribute_gf_outputs drives.
    EXPECT_EQ(layout.declarations, (Texts{"inout [0:7] P1", "optical [0:7] P1", "inout E_0, gnd",
                                          "electrical E_0, gnd"}));
    EXPECT_EQ(layout.physical_names.at("P1"), "P1");
    ASSERT_EQ(layout.physical_ports.size(), 1u);
    EXPECT_EQ(layout.physical_ports[0].modes, (Modes{0, 1}));
    ASSERT_EQ(layout.inputs.size(), 3u);
    // The first listed port is mode 1, so its parts sit at 2*1 = 2 and 3. The imaginary part is
    // negated on reading and again on writing, so both directions must keep the same sign
    // convention.
    EXPECT_EQ(layout.inputs[0],
              (VerilogASignal{"E(P1[2])/(1.00000000000000000e+00)",
                              "-(E(P1[3])/(1.00000000000000000e+00))"}));
    // The incoming wave is (V + Z*I)/(2*sqrt(Z)); for Z = 50 the divisor is 2*7.071 = 14.142. The
    // empty second text marks the signal as real.
    EXPECT_EQ(layout.inputs[1],
              (VerilogASignal{"(V(E_0, gnd) + (5.00000000000000000e+01)*I(E_0, gnd))/"
                              "(1.41421356237309510e+01)",
                              ""}));
    EXPECT_EQ(layout.inputs[2], (VerilogASignal{std::string("E(P1[0])/(") + one + ")",
                                                std::string("-(E(P1[1])/(") + one + "))"}));
    // The terminals must be reserved in the builder, since identifiers created later are checked
    // against this set.
    for (const char* name : {"P1", "E_0", "gnd"}) EXPECT_EQ(builder.used_names.count(name), 1u);
}

// The ground terminal exists only as the reference of electrical ports, so neither layout may
// declare or reserve it here. The impedance of 4.0 also makes the divisor 2, which tells a square
// root from the plain value.
TEST(PackedOpticalPorts, OpticalOnlyLayoutsHaveNoGround) {
    VerilogABuilder builder;
    VerilogAPortLayout layout;
    ErrorHandler errors;
    const Ports ports = {optical("A", 0), optical("B", 0), optical("B", 1)};
    ASSERT_TRUE(layout_gf_ports(4.0, ports, builder, layout, errors));
    EXPECT_EQ(layout.terminals, (Texts{"A", "B"}));
    EXPECT_EQ(layout.declarations,
              (Texts{"inout [0:7] A", "inout [0:7] B", "optical [0:7] A", "optical [0:7] B"}));
    EXPECT_EQ(builder.used_names.count("gnd"), 0u);
    // The field scale is the square root of the field impedance.
    EXPECT_EQ(layout.inputs[2].real, "E(B[2])/(" + number(2.0) + ")");

    // The two constructor arguments are the names that the per-channel expressions use for the
    // channel index and the channel count. A return of 0 means the layout was filled.
    VerilogABuilder channel_builder("channel", "channels");
    VerilogAPortLayout channel_layout;
    ASSERT_EQ(layout_gf_channel_ports(1.0, ports, channel_builder, channel_layout, errors), 0);
    EXPECT_EQ(channel_layout.terminals, (Texts{"A", "B"}));
    for (const std::string& declaration : channel_layout.declarations) {
        EXPECT_EQ(declaration.find("electrical"), std::string::npos) << declaration;
        EXPECT_EQ(declaration.find("gnd"), std::string::npos) << declaration;
    }
}

TEST(PackedOpticalPorts, NamesThatCarryVerilogAStayIdentifiers) {
    // Written raw, this name would close the bracket, end the statement and close the module. It
    // tests that port names reach the output only as identifiers.
    const std::string name = "P[0]) <+ 1;\nendmodule //";
    const Ports ports = {optical(name, 0), optical(name, 1)};
    // Terminals are held to identifier characters. Input texts are expressions in which brackets
    // and operators are legal, so there only a semicolon or a line break would show that raw name
    // text got through.
    auto check = [](const VerilogAPortLayout& layout) {
        for (const std::string& terminal : layout.terminals) {
            EXPECT_EQ(terminal.find_first_not_of(
                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"),
                      std::string::npos)
                << terminal;
        }
        for (const VerilogASignal& input : layout.inputs) {
            EXPECT_EQ(input.real.find_first_of(";\n"), std::string::npos) << input.real;
            EXPECT_EQ(input.imag.find_first_of(";\n"), std::string::npos) << input.imag;
        }
    };
    VerilogABuilder builder;
    VerilogAPortLayout layout;
    ErrorHandler errors;
    ASSERT_TRUE(layout_gf_ports(1.0, ports, builder, layout, errors)) << errors.message;
    // Each unsupported character becomes one underscore, so the six characters between 0 and 1
    // give six underscores. The three that follow endmodule leave no trailing underscores.
    EXPECT_EQ(layout.terminals, (Texts{"P_0______1__endmodule"}));
    check(layout);
    VerilogABuilder channel_builder("channel", "channels");
    VerilogAPortLayout channel_layout;
    ASSERT_EQ(layout_gf_channel_ports(1.0, ports, channel_builder, channel_layout, errors), 0);
    check(channel_layout);
    ASSERT_TRUE(contribute_gf_outputs(1.0, ports, {{"a", "b"}, {"c", "d"}}, builder,
                                      layout.physical_ports, errors));
    for (const std::string& statement : builder.analog_statements) {
        // rfind with position 0 is a prefix test: the statement must begin with the sanitized
        // terminal.
        EXPECT_EQ(statement.rfind("E(P_0______1__endmodule[", 0), 0u) << statement;
    }
}

TEST(PackedOpticalPorts, SingleCarrierLayoutRefusals) {
    struct Case {
        Ports ports;
        const char* message;
    };
    // The cases cover both kinds of collision: between two physical ports, which has its own
    // message, and between a port and an electrical or ground identifier.
    const Case cases[] = {
        {{optical("P", 1)},
         "GF optical port 'P' must contain consecutive modes starting at 0, with at most TE and TM."},
        {{optical("P", 0), optical("P", 0)},
         "GF optical port 'P' must contain consecutive modes starting at 0, with at most TE and TM."},
        {{optical("a-b", 0), optical("a_b", 0)},
         "Physical port names collide after Verilog-A sanitization."},
        // The electrical identifier E_0 is a physical port's identifier already.
        {{optical("E_0", 0), electrical("E", 50.0)}, "Port names collide after Verilog-A sanitization."},
        {{electrical("a-b", 50.0), electrical("a_b", 50.0)},
         "Port names collide after Verilog-A sanitization."},
        // A physical port named gnd would be listed twice beside the electrical ground.
        {{optical("gnd", 0), electrical("E", 50.0)}, "Port names collide after Verilog-A sanitization."},
        // Electrical ports have no fallback impedance here: the missing value is reported.
        {{optical("P", 0), electrical("E")}, "Cannot emit non-finite numeric value nan."},
    };
    for (const Case& c : cases) {
        VerilogABuilder builder;
        VerilogAPortLayout layout;
        ErrorHandler errors;
        EXPECT_FALSE(layout_gf_ports(1.0, c.ports, builder, layout, errors)) << c.message;
        EXPECT_EQ(errors.message, c.message);
        // A refusal may come after some inputs were written, so the test does not ask for an empty
        // list, only that no nan reached the text.
        for (const VerilogASignal& input : layout.inputs) {
            EXPECT_EQ(input.real.find("nan"), std::string::npos) << input.real;
        }
    }
    // Alone, an optical port named gnd is an ordinary terminal.
    VerilogABuilder builder;
    VerilogAPortLayout layout;
    ErrorHandler errors;
    EXPECT_TRUE(layout_gf_ports(1.0, {optical("gnd", 0)}, builder, layout, errors));
    EXPECT_EQ(layout.terminals, (Texts{"gnd"}));
}

TEST(PackedOpticalPorts, SingleCarrierContributions) {
    VerilogABuilder builder;
    ErrorHandler errors;
    // Outputs are matched to ports by position, so {"c", ""} belongs to E and the last two pairs
    // to the modes of Q.
    const Ports ports = {optical("P1", 0), electrical("E", 25.0), optical("Q", 0), optical("Q", 1)};
    const std::vector<VerilogAPhysicalPort> physical = group_physical_ports(ports);
    ASSERT_TRUE(contribute_gf_outputs(4.0, ports, {{"a", "b"}, {"c", ""}, {"d", "e"}, {"f", "g"}},
                                      builder, physical, errors))
        << errors.message;
    const std::string s = number(2.0);
    // Mode m is written to entries 4 + 2*m and 5 + 2*m, so mode 1 of Q lands on 6 and 7. The
    // electrical line solves c = (V - Z*I)/(2*sqrt(Z)) for the current: with Z = 25, I = (V -
    // 2*5*c)/25. The zero statements for a missing mode come after those of the listed ports.
    EXPECT_EQ(builder.analog_statements,
              (Texts{"E(P1[4]) <+ (" + s + ")*(a)", "E(P1[5]) <+ (" + s + ")*(-(b))",
                     "I(E_0, gnd) <+ (V(E_0, gnd) - 2.0*(5.00000000000000000e+00)*(c))/"
                     "(2.50000000000000000e+01)",
                     "E(Q[4]) <+ (" + s + ")*(d)", "E(Q[5]) <+ (" + s + ")*(-(e))",
                     "E(Q[6]) <+ (" + s + ")*(f)", "E(Q[7]) <+ (" + s + ")*(-(g))",
                     // P1 has no TM mode: its TM entries are driven to zero.
                     "E(P1[6]) <+ 0.0", "E(P1[7]) <+ 0.0"}));
}

TEST(PackedOpticalPorts, WronglyTypedOutputsAreRefused) {
    struct Case {
        Ports ports;
        std::vector<VerilogASignal> outputs;
        const char* message;
    };
    // An electrical output must have an empty imaginary text and an optical one must not. The
    // output list must also be as long as the port list, and the last case has no impedance, which
    // surfaces as nan.
    const Case cases[] = {
        {{electrical("E", 50.0)}, {{"a", "b"}}, "Electrical output 'E@0' must be real."},
        {{optical("P", 0)}, {{"a", ""}}, "Optical output 'P@0' must be complex."},
        {{optical("P", 0)}, {}, "Time-stepper port metadata does not match its emitted outputs."},
        {{electrical("E")}, {{"a", ""}}, "Cannot emit non-finite numeric value nan."},
    };
    for (const Case& c : cases) {
        VerilogABuilder builder;
        ErrorHandler errors;
        EXPECT_FALSE(contribute_gf_outputs(1.0, c.ports, c.outputs, builder,
                                           group_physical_ports(c.ports), errors));
        EXPECT_EQ(errors.message, c.message);
        // Statements written before the refusal may remain, but none may contain the nan text.
        for (const std::string& statement : builder.analog_statements) {
            EXPECT_EQ(statement.find("nan"), std::string::npos) << statement;
        }
    }
}

TEST(PackedOpticalPorts, PerChannelLayout) {
    VerilogABuilder builder("channel", "channels");
    VerilogAPortLayout layout;
    ErrorHandler errors;
    // Two ports deliberately carry the names given to the builder, so they must be renamed with a
    // suffix instead of being refused.
    const Ports ports = {optical("channels", 0), optical("P1", 1), optical("P1", 0),
                         optical("channel", 0)};
    ASSERT_EQ(layout_gf_channel_ports(1.0, ports, builder, layout, errors), 0) << errors.message;
    // Names the module declares itself are never taken by a port.
    EXPECT_EQ(layout.terminals, (Texts{"channels_2", "P1", "channel_2"}));
    // The map leads from the user's port name to the terminal actually declared, which differ for
    // this port.
    EXPECT_EQ(layout.physical_names.at("channels"), "channels_2");
    // The bus length is 4*channels*modes: two directions, two parts, and a slot per mode and
    // channel. With 3 channels that is 24 entries, 0 to 23. The mode count stays 2 even for ports
    // that have only mode 0.
    EXPECT_EQ(layout.declarations,
              (Texts{"parameter integer channels=$cds_get_ch_freq_size() from [1:128]",
                     "localparam integer modes=2", "localparam integer arr_size=channels*modes",
                     "parameter real ch_freq[0:channels-1]=$cds_get_ch_freq()",
                     "inout [0:4*channels*modes-1] channels_2", "inout [0:4*channels*modes-1] P1",
                     "inout [0:4*channels*modes-1] channel_2",
                     "optical [0:4*channels*modes-1] channels_2",
                     "optical [0:4*channels*modes-1] P1",
                     "optical [0:4*channels*modes-1] channel_2"}));
    ASSERT_EQ(layout.inputs.size(), 4u);
    // The real part sits at 2*(mode + modes*channel) and the imaginary part one entry later. For
    // mode 1 of channel 3 that is 2*(1 + 6) = 14 and 15.
    EXPECT_EQ(layout.inputs[0],
              (VerilogASignal{"E(channels_2[2*(0 + modes*channel)])/(1.00000000000000000e+00)",
                              "-(E(channels_2[2*(0 + modes*channel) + 1])/(1.00000000000000000e+00))"}));
    EXPECT_EQ(layout.inputs[1],
              (VerilogASignal{std::string("E(P1[2*(1 + modes*channel)])/(") + one + ")",
                              std::string("-(E(P1[2*(1 + modes*channel) + 1])/(") + one + "))"}));
    // The list includes names that do not appear in the port declarations, such as check_channel.
    // They must be reserved too, so that no port or later identifier takes them.
    for (const char* name : {"channels", "modes", "arr_size", "ch_freq", "fitted_frequency_min",
                             "fitted_frequency_max", "check_channel", "channels_2", "P1"}) {
        EXPECT_EQ(builder.used_names.count(name), 1u) << name;
    }
    // Later identifiers of the emitter avoid the ports.
    EXPECT_EQ(builder.unique("P1"), "P1_2");
}

TEST(PackedOpticalPorts, PerChannelLayoutStatuses) {
    {
        // An electrical port leaves the per-channel form to the single-carrier one, untouched.
        VerilogABuilder builder("channel", "channels");
        // Comparing with a copy, not with an empty set, keeps the test valid whatever names the
        // constructor reserves.
        const auto names_before = builder.used_names;
        VerilogAPortLayout layout;
        ErrorHandler errors;
        EXPECT_EQ(layout_gf_channel_ports(1.0, {optical("P", 0), electrical("E", 50.0)}, builder,
                                          layout, errors),
                  1);
        EXPECT_EQ(builder.used_names, names_before);
        EXPECT_TRUE(layout.terminals.empty());
        EXPECT_TRUE(layout.declarations.empty());
        EXPECT_TRUE(layout.inputs.empty());
        // Status 1 is not a failure: no error is reported, so the caller can go on to the
        // single-carrier layout with the same builder.
        EXPECT_EQ(errors.level, ErrorHandler::none);
    }
    // The first list has a gap in its modes; in the second both names sanitize to a_b. Unlike
    // status 1, status 2 comes with an error.
    const Ports failing[] = {
        {optical("P", 0), optical("P", 2)},
        {optical("a b", 0), optical("a_b", 0)},
    };
    for (const Ports& ports : failing) {
        VerilogABuilder builder("channel", "channels");
        VerilogAPortLayout layout;
        ErrorHandler errors;
        EXPECT_EQ(layout_gf_channel_ports(1.0, ports, builder, layout, errors), 2);
        EXPECT_TRUE(errors.has_error());
    }
    VerilogABuilder builder("channel", "channels");
    VerilogAPortLayout layout;
    ErrorHandler errors;
    // The square root of a negative impedance is nan, which is refused when the scale is printed.
    EXPECT_EQ(layout_gf_channel_ports(-1.0, {optical("P", 0)}, builder, layout, errors), 2);
    EXPECT_EQ(errors.message, "Cannot emit non-finite numeric value nan.");
}

TEST(PackedOpticalPorts, PerChannelContributions) {
    VerilogABuilder builder("channel", "channels");
    VerilogAPortLayout layout;
    ErrorHandler errors;
    const Ports ports = {optical("channels", 0), optical("Q", 1), optical("Q", 0)};
    ASSERT_EQ(layout_gf_channel_ports(1.0, ports, builder, layout, errors), 0);
    ASSERT_TRUE(contribute_gf_channel_outputs(1.0, ports, {{"a", "b"}, {"c", "d"}, {"e", "f"}},
                                              builder, layout, errors))
        << errors.message;
    const std::string s = std::string("(") + one + ")";
    // Adding arr_size moves an output past the inputs. With 4 channels arr_size is 8: inputs fill
    // entries 0 to 15, and mode 0 of channel 1 is written to 2*(0 + 2 + 8) = 20 and 21. The order
    // follows the port list, so mode 1 of Q comes first.
    EXPECT_EQ(builder.analog_statements,
              (Texts{"E(channels_2[2*(0 + modes*channel + arr_size)]) <+ " + s + "*(a)",
                     "E(channels_2[2*(0 + modes*channel + arr_size) + 1]) <+ " + s + "*(-(b))",
                     "E(Q[2*(1 + modes*channel + arr_size)]) <+ " + s + "*(c)",
                     "E(Q[2*(1 + modes*channel + arr_size) + 1]) <+ " + s + "*(-(d))",
                     "E(Q[2*(0 + modes*channel + arr_size)]) <+ " + s + "*(e)",
                     "E(Q[2*(0 + modes*channel + arr_size) + 1]) <+ " + s + "*(-(f))",
                     "E(channels_2[2*(1 + modes*channel + arr_size)]) <+ 0.0",
                     "E(channels_2[2*(1 + modes*channel + arr_size) + 1]) <+ 0.0"}));

    struct Case {
        Ports ports;
        std::vector<VerilogASignal> outputs;
        const char* message;
    };
    const Case cases[] = {
        {{optical("P", 0)}, {{"a", ""}}, "Optical output 'P@0' must be complex."},
        {{optical("P", 0)}, {{"a", "b"}, {"c", "d"}},
         "Time-stepper port metadata does not match its emitted outputs."},
        // A port without a packed array cannot be contributed per channel.
        {{optical("P", 0), {"X@0", "X", 0, false, 50.0}}, {{"a", "b"}, {"c", "d"}},
         "Time-stepper port metadata does not match its emitted outputs."},
    };
    for (const Case& c : cases) {
        VerilogABuilder case_builder("channel", "channels");
        VerilogAPortLayout case_layout;
        ErrorHandler case_errors;
        // The layout is built from the optical ports alone, because an electrical one would return
        // status 1 and leave it empty. The contribution call then gets the full list, so X is a
        // port for which the layout has no bus.
        Ports optical_ports;
        for (const VerilogAPort& port : c.ports) {
            if (port.optical) optical_ports.push_back(port);
        }
        ASSERT_EQ(layout_gf_channel_ports(1.0, optical_ports, case_builder, case_layout, case_errors), 0);
        EXPECT_FALSE(contribute_gf_channel_outputs(1.0, c.ports, c.outputs, case_builder,
                                                   case_layout, case_errors));
        EXPECT_EQ(case_errors.message, c.message);
    }
}

}  // namespace
}  // namespace tessel::test_packed_optical_ports
