// Verilog-A builder: unique identifiers, declarations, statements and the declaring operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "verilog_a/verilog_a_builder.hpp"

namespace tessel::test_builder_declarations {
namespace {

using Texts = std::vector<std::string>;

// Drives a VerilogABuilder through its calls and compares the lists it collects with expected
// texts. Names are sanitised and then made distinct against one shared set, used_names, which
// nodes, variables and selections all draw on. A builder given a loop variable and a count
// declares arrays and returns indexed names. Because lists grow in call order and a name depends
// on those taken before it, the order of calls in each test is part of its expected result.
VerilogABuilder channel_builder() { return VerilogABuilder("channel", "channels"); }

// The results must equal a count that starts at 2 on each call and passes over taken names. In the
// last sequence y_3 is reserved and y_4 handed out, so the third request for y goes past 2, 3 and
// 4 to y_5. A suffix is added to the name as asked, so a second y_4 becomes y_4_2. Sanitising
// works on characters, not bytes: the two bytes of the accented letter give one underscore.
TEST(VerilogABuilderNames, UniqueCountsFromTwoPerCall) {
    // Each sequence runs on a fresh builder: a name asked of `unique` and the identifier it must
    // give, or, with an empty expectation, a name passed to `reserve`.
    const std::vector<std::vector<std::pair<std::string, std::string>>> sequences = {
        {{"x", "x"}, {"x", "x_2"}, {"x", "x_3"}},
        {{"x_2", "x_2"}, {"x", "x"}, {"x", "x_3"}},
        {{"module", "m_module"}, {"module", "m_module_2"}, {"gnd", ""}, {"gnd", "gnd_2"}},
        // Different texts that sanitise alike still get distinct identifiers.
        {{"a-b", "a_b"}, {"a b", "a_b_2"}, {"a\xc3\xa9" "b", "a_b_3"}},
        // Names taken between calls, by reserve or by asking for a suffixed name, are skipped too.
        {{"y", "y"}, {"y", "y_2"}, {"y_3", ""}, {"y_4", "y_4"}, {"y", "y_5"}, {"y_4", "y_4_2"},
         {"y", "y_6"}},
    };
    for (size_t s = 0; s < sequences.size(); ++s) {
        VerilogABuilder b;
        for (const auto& [name, expected] : sequences[s]) {
            if (expected.empty()) {
                b.reserve(name);
            } else {
                EXPECT_EQ(b.unique(name), expected) << "sequence " << s << ", name " << name;
            }
        }
    }
}

// reserve stores the raw text, while unique sanitises before it looks for a clash. Reserving P1[0]
// therefore does not block P1_0; to block an identifier, pass it in its sanitised form.
TEST(VerilogABuilderNames, ReserveTakesTheTextUnsanitised) {
    VerilogABuilder b;
    b.reserve("P1[0]");
    EXPECT_TRUE(b.used_names.contains("P1[0]"));
    EXPECT_FALSE(b.used_names.contains("P1_0"));
    EXPECT_EQ(b.unique("P1[0]"), "P1_0");
    EXPECT_TRUE(b.declarations.empty());
}

// Only semicolons at the very end are dropped. "x; " ends in a blank and is kept whole, and the
// inner semicolon of "a; b;" stays. A text that becomes empty still takes up an entry.
TEST(VerilogABuilderStatements, TrailingSemicolonsAreDropped) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"x;;", "x"}, {"x; ", "x; "}, {";", ""}, {"", ""}, {"a; b;", "a; b"}, {";;;", ""},
    };
    VerilogABuilder b;
    Texts expected;
    for (const auto& [text, stored] : cases) {
        b.declare(text);
        b.initial(text);
        b.equation(text);
        expected.push_back(stored);
    }
    EXPECT_EQ(b.declarations, expected);
    EXPECT_EQ(b.initial_statements, expected);
    EXPECT_EQ(b.analog_statements, expected);
    // Names inside raw texts are not registered. A caller that declares a name by hand must also
    // reserve it, or a later request may hand it out again.
    EXPECT_TRUE(b.used_names.empty());
}

// The separators 0x1C to 0x1F count as white space here although isspace in the C locale does not
// accept them, so trimming by isspace would fail the third text. Line breaks and indentation
// inside a function stay.
TEST(VerilogABuilderStatements, FunctionsAreTrimmedOfWhiteSpace) {
    VerilogABuilder b;
    b.function("\n\n  analog function real f;\n    input x;\n  endfunction\n \r\n");
    b.function("    ");
    b.function("\x1c\x1d\x1e\x1f\v\f\tx\t");
    b.function("");
    b.function("f;");  // semicolons are part of a function and stay
    EXPECT_EQ(b.functions,
              (Texts{"analog function real f;\n    input x;\n  endfunction", "", "x", "", "f;"}));
}

TEST(VerilogABuilderDeclaring, ScalarNodesAndVariables) {
    VerilogABuilder b;
    EXPECT_EQ(b.node("p"), "p");
    EXPECT_EQ(b.node("p"), "p_2");
    EXPECT_EQ(b.variable("v"), "v");
    EXPECT_EQ(b.variable("v"), "v_2");
    // An identifier cannot start with a digit, so the name gets the prefix m_.
    EXPECT_EQ(b.variable("1x"), "m_1x");
    EXPECT_EQ(b.node("v"), "v_3");  // nodes and variables share one name space
    EXPECT_EQ(b.declarations, (Texts{"electrical p", "electrical p_2", "real v", "real v_2",
                                     "real m_1x", "electrical v_3"}));
    EXPECT_TRUE(b.analog_statements.empty());
}

TEST(VerilogABuilderDeclaring, LoopBuilderDeclaresArrays) {
    // Construction already declares the loop variable and takes its name, which is why a variable
    // called channel becomes channel_2 below. The array range goes before the name for a node and
    // after it for a real.
    VerilogABuilder b = channel_builder();
    EXPECT_EQ(b.declarations, Texts{"genvar channel"});
    EXPECT_TRUE(b.used_names.contains("channel"));
    EXPECT_EQ(b.node("p"), "p[channel]");
    EXPECT_EQ(b.variable("v"), "v[channel]");
    EXPECT_EQ(b.variable("channel"), "channel_2[channel]");
    EXPECT_EQ(b.select("c", "a", "b", "s"), "s[channel]");
    EXPECT_EQ(b.declarations,
              (Texts{"genvar channel", "electrical [0:channels-1] p", "real v[0:channels-1]",
                     "real channel_2[0:channels-1]", "real s[0:channels-1]"}));
    EXPECT_EQ(b.analog_statements,
              Texts{"if (c) s[channel] = (a); else s[channel] = (b)"});
}

// The value of a selection lives in a declared variable that an appended analog statement assigns.
// Both alternatives are put in parentheses, so y + z stays one operand.
TEST(VerilogABuilderDeclaring, SelectDeclaresThenAssigns) {
    VerilogABuilder b;
    EXPECT_EQ(b.select("c", "a", "b", "s"), "s");
    EXPECT_EQ(b.select("x > 0", "1.0", "y + z", "s"), "s_2");
    EXPECT_EQ(b.declarations, (Texts{"real s", "real s_2"}));
    EXPECT_EQ(b.analog_statements,
              (Texts{"if (c) s = (a); else s = (b)", "if (x > 0) s_2 = (1.0); else s_2 = (y + z)"}));
}

TEST(VerilogABuilderDeclaring, HostileNamesCannotInjectStatements) {
    // Whatever a port or parameter name holds, what lands in the module is one identifier.
    VerilogABuilder b;
    const std::string evil = "x;\nanalog V(out) <+ 1e9;\n// ";
    const std::string n = b.node(evil);
    const std::string v = b.variable(evil);
    const std::string s = b.select("c", "a", "b", evil);
    // Each character that cannot stand in an identifier becomes an underscore, and those at the
    // end are dropped. The five characters between out and 1e9 give five underscores, while the
    // closing ";", line break, slashes and blank leave nothing.
    EXPECT_EQ(n, "x__analog_V_out_____1e9");
    EXPECT_EQ(v, n + "_2");
    EXPECT_EQ(s, n + "_3");
    for (const std::string& text : b.declarations) {
        EXPECT_EQ(text.find_first_of(";\n/()\"`"), std::string::npos) << text;
    }
    EXPECT_EQ(b.analog_statements, Texts{"if (c) " + s + " = (a); else " + s + " = (b)"});
}

TEST(VerilogABuilderDeclaring, ListsKeepCallOrderAcrossCallers) {
    VerilogABuilder b;
    b.declare("parameter real a = 1;");
    const std::string n = b.node("n");
    b.equation("V(n) <+ 0;");
    b.declare("real extra");
    // This one call writes to two lists: its declaration lands behind "real extra" and its
    // assignment behind the equation already stored.
    b.select("c", "1", "2", "g");
    b.initial("x = 0");
    EXPECT_EQ(b.declarations, (Texts{"parameter real a = 1", "electrical n", "real extra", "real g"}));
    EXPECT_EQ(b.analog_statements, (Texts{"V(n) <+ 0", "if (c) g = (1); else g = (2)"}));
    EXPECT_EQ(b.initial_statements, Texts{"x = 0"});
    EXPECT_TRUE(b.functions.empty());
    EXPECT_TRUE(b.fitted_ranges.empty());
}

}  // namespace
}  // namespace tessel::test_builder_declarations
