// Numbering the inputs of a connection: which names are port-modes a connection can join (and with
// what port and mode), equal texts sharing one number, and a repeated key keeping its first values.
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "circuit/connection/element_inputs.hpp"

namespace tessel::test_element_inputs {
namespace {

TEST(ElementInputs, NamesSplitIntoPortAndModeAsAConnectionSpellsThem) {
    struct Case {
        std::string name;
        bool joinable;
        std::string port;
        uint64_t mode;
    };
    const Case cases[] = {
        {"P0@0", true, "P0", 0},
        {"P0@17", true, "P0", 17},
        {"a@b@2", true, "a@b", 2},  // the last '@' separates the mode
        {"@3", true, "", 3},
        {"\xc3\xa9@1", true, "\xc3\xa9", 1},
        {std::string("N\0@0", 4), true, std::string("N\0", 2), 0},
        {"P@18446744073709551615", true, "P", UINT64_MAX},
        {"P@18446744073709551616", false, "", 0},  // beyond 64 bits
        {"P@01", false, "", 0},                    // a connection never writes a leading zero
        {"P@00", false, "", 0},
        {"P@", false, "", 0},
        {"P", false, "", 0},
        {"", false, "", 0},
        {"P@+1", false, "", 0},
        {"P@-1", false, "", 0},
        {"P@ 1", false, "", 0},
        {"P@1x", false, "", 0},
        {"P@1@", false, "", 0},
    };
    ElementInputs inputs;
    const std::complex<double> value{1.0, 0.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t name = inputs.name(c.name);
        ASSERT_TRUE(inputs.add(0, name, 0, name, &value));
        const uint32_t port_mode = inputs.entries().back().first;
        EXPECT_EQ(inputs.name_of(port_mode), c.name);
        if (!c.joinable) {
            EXPECT_EQ(inputs.port(port_mode), ElementInputs::absent);
            continue;
        }
        EXPECT_EQ(inputs.port(port_mode), inputs.find_port(c.port));
        EXPECT_NE(inputs.port(port_mode), ElementInputs::absent);
        EXPECT_EQ(inputs.mode(port_mode), c.mode);
    }
    // "P" is the port of "P@18446744073709551615" only; a name that is no port-mode gives no port.
    EXPECT_EQ(inputs.find_port("P@1x"), ElementInputs::absent);
    EXPECT_EQ(inputs.find_port("Q"), ElementInputs::absent);
}

TEST(ElementInputs, EqualKeysShareNumbersAndTheFirstValuesStay) {
    ElementInputs inputs;
    const std::complex<double> first[1] = {{1.0, 0.0}}, second[1] = {{2.0, 0.0}}, third[1] = {{3.0, 0.0}};
    const std::string a = "A@0", a_again = std::string("A@") + "0";
    EXPECT_EQ(inputs.name(a), inputs.name(a_again));
    EXPECT_NE(inputs.name("A@0"), inputs.name("B@0"));
    EXPECT_TRUE(inputs.add(7, inputs.name(a), 3, inputs.name("B@0"), first));
    EXPECT_FALSE(inputs.add(7, inputs.name(a_again), 3, inputs.name("B@0"), second));
    // The same names on other instances, or in the other direction, are other keys.
    EXPECT_TRUE(inputs.add(3, inputs.name("B@0"), 7, inputs.name(a), third));
    EXPECT_TRUE(inputs.add(7, inputs.name("B@0"), 3, inputs.name(a), third));
    ASSERT_EQ(inputs.entries().size(), 3u);
    EXPECT_EQ(inputs.entries()[0].values, first);
    // Port-modes and instances are numbered as the keys first name them.
    EXPECT_EQ(inputs.port_modes(), 4u);
    EXPECT_EQ(inputs.instances(), 2u);
    EXPECT_EQ(inputs.instance(inputs.entries()[0].first), 7u);
    EXPECT_EQ(inputs.instance_number(inputs.entries()[0].first), 0u);
    EXPECT_EQ(inputs.find_instance(3), 1u);
    EXPECT_EQ(inputs.find_instance(4), ElementInputs::absent);
    EXPECT_EQ(inputs.entries()[1].first, inputs.entries()[0].second);
    EXPECT_EQ(inputs.entries()[1].second, inputs.entries()[0].first);
}

TEST(ElementInputs, ManyNamesStayDistinct) {
    // Enough names to grow the text table several times; each keeps its own number.
    ElementInputs inputs;
    std::vector<uint32_t> numbers;
    for (int i = 0; i < 5000; ++i) numbers.push_back(inputs.name("P" + std::to_string(i) + "@" + std::to_string(i % 7)));
    for (int i = 0; i < 5000; ++i) {
        const std::string name = "P" + std::to_string(i) + "@" + std::to_string(i % 7);
        ASSERT_EQ(inputs.name(name), numbers[static_cast<std::size_t>(i)]);
        ASSERT_EQ(numbers[static_cast<std::size_t>(i)], static_cast<uint32_t>(i));
    }
}

}  // namespace
}  // namespace tessel::test_element_inputs
