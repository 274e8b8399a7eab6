// Port identifiers: keys that name their port keep their text, every other key falls back to name and mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "verilog_a/verilog_a_ports.hpp"

namespace tessel::test_port_identifiers {
namespace {

bool is_identifier_text(const std::string& text) {
    for (char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9') && c != '_') return false;
    }
    return !text.empty();
}

TEST(VerilogAPortIdentifier, FollowsTheKeyOnlyWhenItNamesThePort) {
    struct Case {
        const char* key;
        const char* name;
        int64_t mode;
        const char* identifier;
    };
    const Case cases[] = {
        {"P1@0", "P1", 0, "P1_0"},
        {"P1@0", "P1", 1, "P1_1"},          // another mode
        {"P1@0", "P2", 0, "P2_0"},          // another name
        {"P1@0#2", "P1", 0, "P1_0_2"},      // the "#" suffix stays in the identifier
        {"P1@0#x", "P1", 0, "P1_0"},        // not digits after "#": the key does not match
        {"P1@0#1#2", "P1", 0, "P1_0"},      // only the last "#" is cut
        {"P1@0#", "P1", 0, "P1_0"},         // an empty suffix is not digits
        {"P1@00", "P1", 0, "P1_00"},        // leading zeros still read as the mode
        {"P1@", "P1", 0, "P1_0"},
        {"dut", "P1", 3, "P1_3"},           // no "@" at all
        {"a@1@2", "a@1", 2, "a_1_2"},       // the last "@" splits name and mode
        {"P1@-1", "P1", -1, "P1__1"},       // a sign is not a digit
        {"P1@99999999999999999999", "P1", 0, "P1_0"},  // overflows int64: no match
        {"P1@9223372036854775807", "P1", std::numeric_limits<int64_t>::max(),
         "P1_9223372036854775807"},
        {"a-b@0", "a-b", 0, "a_b_0"},
        {"@0", "", 0, "m_0"},
        {"\xc3\xa9@0", "\xc3\xa9", 0, "m_0"},  // a non-ASCII name
        {"module@0", "module", 0, "module_0"},
    };
    for (const Case& c : cases) {
        VerilogAPort port{c.key, c.name, c.mode, false, std::nullopt};
        EXPECT_EQ(verilog_a_port_identifier(port), c.identifier) << c.key;
        port.optical = true;
        EXPECT_EQ(verilog_a_port_identifier(port), c.identifier) << c.key << " (optical)";
    }
}

TEST(VerilogAPortIdentifier, NamesThatCarryVerilogAGiveOnlyIdentifierCharacters) {
    const char* names[] = {
        "x); endmodule //", "a, gnd) <+ 1;\nendmodule", "\"quoted\"", "p[0]", "`define X",
        "a\\b", "\t\r\n", "$strobe(\"%m\")",
    };
    for (const char* name : names) {
        const VerilogAPort matching{std::string(name) + "@0", name, 0, true, std::nullopt};
        const VerilogAPort other{std::string(name) + "@7#1", name, 0, false, std::nullopt};
        for (const VerilogAPort& port : {matching, other}) {
            const std::string identifier = verilog_a_port_identifier(port);
            EXPECT_TRUE(is_identifier_text(identifier)) << identifier;
            // It ends in the mode's digits, so no suffix or fixed name can be reached by it.
            EXPECT_TRUE(identifier.back() >= '0' && identifier.back() <= '9') << identifier;
        }
    }
    EXPECT_EQ(verilog_a_port_identifier({"x); endmodule //@0", "x); endmodule //", 0, false, {}}),
              "x___endmodule____0");
}

}  // namespace
}  // namespace tessel::test_port_identifiers
