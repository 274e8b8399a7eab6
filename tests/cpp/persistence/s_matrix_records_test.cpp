// S-matrix records: the exact vxf body, round trips through a real VxfStream and Store (ports without
// objects staying in their own map, values bit for bit), the JSON form and its reading rules, and
// damaged data that loads or reports an error.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../layout/port_fixtures.hpp"
#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "json_reading_cases.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "network/s_matrix.hpp"
#include "matrix_record_checks.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_stream.hpp"
#include "record_helpers.hpp"

namespace tessel::test_s_matrix_records {
namespace {

using namespace record_helpers;
using namespace matrix_checks;
using port_fixtures::profile;
using port_fixtures::spec_with;

// Inside this namespace the name hides the function `nan` that <cmath> may declare globally.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Gives each element three values, one for each frequency, as the records require. Element keys
// name a port and a mode, so "P0@0" is mode 0 of port "P0".
std::shared_ptr<SMatrix> two_port_matrix() {
    auto s = std::make_shared<SMatrix>();
    s->frequencies = {2e14, 1e14, 2e14};  // unsorted, with a duplicate
    // NaN never equals itself, -0.0 equals 0.0, and 1e-300 is easily lost in decimal text, so
    // these values show whether a format keeps every bit.
    s->elements[{"P0@0", "P1@0"}] = {{0.5, -0.25}, {nan, -0.0}, {inf, 1e-300}};
    s->elements[{"P1@0", "P0@0"}] = {{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.6}};
    // Added last although its key sorts first, so that insertion order and key order differ.
    s->elements[{"P0@0", "P0@0"}] = {{0, 0}, {0, 0}, {0, 0}};
    s->ports["P0"] = planar_port(0);
    // A different position from P0 makes this a distinct port, so a mix-up of the two would show.
    s->ports["P1"] = planar_port(1000);
    return s;
}

void expect_same(const SMatrix& read, const SMatrix& original) {
    expect_same_frequencies(read.frequencies, original.frequencies);
    expect_same_elements(read.elements, original.elements);
    // Equal sizes, together with finding every original name in the copy, prove that both maps
    // have the same names.
    ASSERT_EQ(read.ports.size(), original.ports.size());
    for (const auto& [name, port] : original.ports) {
        ASSERT_TRUE(read.ports.contains(name)) << name;
        // A null port is a valid entry that must come back as null under its name. Other ports are
        // compared by value, since reading creates new objects.
        if (port) {
            ASSERT_TRUE(read.ports.at(name)) << name;
            EXPECT_TRUE(*read.ports.at(name) == *port) << name;
        } else {
            EXPECT_EQ(read.ports.at(name), nullptr) << name;
        }
    }
    ASSERT_EQ(read.ports_3d.size(), original.ports_3d.size());
    for (const auto& [name, port] : original.ports_3d) {
        ASSERT_TRUE(read.ports_3d.contains(name)) << name;
        if (port) {
            ASSERT_TRUE(read.ports_3d.at(name)) << name;
            EXPECT_TRUE(*read.ports_3d.at(name) == *port) << name;
        } else {
            EXPECT_EQ(read.ports_3d.at(name), nullptr) << name;
        }
    }
    expect_same_properties(read, original);
}

// The four zeros are the counts of frequencies, elements, ports and 3D ports, each a one-byte
// varint.
TEST(SMatrixRecords, EmptyMatrixBodyIsFourZeroBytes) {
    ErrorHandler errors;
    EXPECT_EQ(exact_body(std::make_shared<SMatrix>(), errors), std::string(4, '\0'));
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(SMatrixRecords, BodyHoldsFrequenciesElementsAndPortLocations) {
    auto s = two_port_matrix();
    // The port is removed but its name stays, so the body must list "P1" with location 0.
    s->ports["P1"] = nullptr;
    s->ports_3d["G"] = nullptr;
    ErrorHandler errors;
    const std::string body = record_body(s, errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    // The one port record is written before the matrix's.
    VxfStream stream(memory_reader(write_stream<SMatrix>({s}, errors)), errors);
    // Stays 0 if no port record is found, which the assertion after the loop catches. The location
    // comes from a second stream of the same matrix, where the port has the same place because the
    // objects are written in the same order.
    uint64_t port_location = 0;
    for (const auto& [location, kind] : stream.object_table())
        if (kind == uint8_t(StoreType::Port)) port_location = location;
    ASSERT_NE(port_location, 0u);
    // After the frequencies and elements come 2 ports, P0 with its location and P1 with 0, then 1
    // 3D port, G with 0. Each name is preceded by its length.
    const std::string expected = fields_bytes(s->frequencies, s->elements) + varint(2) + text("P0") +
                                 varint(port_location) + text("P1") + varint(0) + varint(1) + text("G") + varint(0);
    // Only the start of the body is compared, as long as the expected bytes; a body that is too
    // short still fails.
    EXPECT_EQ(test_support::to_hex(body.substr(0, expected.size())), test_support::to_hex(expected));
}

// The number of values per element follows from the frequency count and is not stored again. With
// no frequencies, an element is just its two names in vxf, and null takes the place of its values
// in JSON.
TEST(SMatrixRecords, WithoutFrequenciesElementsAreNamesOnly) {
    auto s = std::make_shared<SMatrix>();
    s->elements[{"a", "b"}] = {};
    ErrorHandler errors;
    // 0 frequencies, 1 element with its two names, 0 ports, 0 3D ports.
    EXPECT_EQ(exact_body(s, errors), varint(0) + varint(1) + text("a") + text("b") + varint(0) + varint(0));
    Store store(errors);
    const nlohmann::json object = Record<SMatrix>::to_json(store, s, errors);
    EXPECT_EQ(object.at("frequencies"), nlohmann::json::array());
    EXPECT_EQ(object.at("elements"), nlohmann::json::parse(R"([[["a", "b"], null]])"));
}

TEST(SMatrixRecords, RoundTrips) {
    auto with_everything = two_port_matrix();
    with_everything->ports_3d["G"] = gaussian_port();
    // A null entry in each of the two maps: with no object to tell its kind, the format itself
    // must record which map the name belongs to.
    with_everything->ports_3d["Gnull"] = nullptr;
    with_everything->ports["Pnull"] = nullptr;
    BaseType::add_gds_property(with_everything->properties, 7, "sparams");
    auto no_frequencies = std::make_shared<SMatrix>();
    no_frequencies->elements[{"x@0", "y@0"}] = {};
    auto empty_names = std::make_shared<SMatrix>();
    empty_names->frequencies = {1.0};
    // The explicit length is needed: built from a plain literal, the string would end at the NUL
    // byte and be empty.
    empty_names->elements[{"", std::string("\0z", 2)}] = {{1, 2}};
    empty_names->ports_3d[""] = nullptr;
    const struct {
        const char* label;
        std::shared_ptr<SMatrix> matrix;
    } cases[] = {
        {"empty", std::make_shared<SMatrix>()},
        {"ports of both kinds, null ports, properties, special values", with_everything},
        {"no frequencies", no_frequencies},
        {"empty names and a NUL byte", empty_names},
    };
    for (const auto& c : cases) expect_round_trips<SMatrix>(c.matrix, "SMatrix", c.label, expect_same);
    // Names are bytes: vxf keeps those that are not UTF-8 too (the JSON store's text drops them).
    auto byte_names = std::make_shared<SMatrix>();
    byte_names->frequencies = {1.0};
    // Neither name is valid UTF-8: the byte FF never occurs in it, and C3 must be followed by a
    // continuation byte, not by NUL. The length 3 keeps the NUL inside the name.
    byte_names->elements[{"\xFF", std::string("\xC3\x00z", 3)}] = {{1, 2}};
    byte_names->ports["\xFE"] = nullptr;
    ErrorHandler errors;
    auto read = vxf_round_trip<SMatrix>(byte_names, "SMatrix", errors);
    ASSERT_TRUE(read) << errors.message;
    expect_same(*read, *byte_names);
}

TEST(SMatrixRecords, SharedPortIsStoredOnce) {
    auto port = planar_port(0);
    auto a = std::make_shared<SMatrix>();
    auto b = std::make_shared<SMatrix>();
    a->ports["P"] = port;
    // The port has a different name in each matrix, so sharing must depend on the object and not
    // on what it is called.
    b->ports["Q"] = port;
    ErrorHandler errors;
    auto read = read_stream<SMatrix>(write_stream<SMatrix>({a, b}, errors), "SMatrix", errors);
    ASSERT_EQ(read.size(), 2u);
    ASSERT_TRUE(read[0] && read[1]) << errors.message;
    // Needed before the comparison below, which would also succeed if both ports were null.
    ASSERT_TRUE(read[0]->ports.at("P"));
    // Equal pointers mean that one port was built and handed to both matrices.
    EXPECT_EQ(read[0]->ports.at("P"), read[1]->ports.at("Q"));
}

TEST(SMatrixRecords, JsonForm) {
    auto s = two_port_matrix();
    s->ports_3d["G"] = gaussian_port();
    s->ports_3d["A"] = nullptr;
    s->ports["Z"] = nullptr;
    ErrorHandler errors;
    // A store with no stream behind it is enough here, since the test looks only at the JSON value
    // that is returned.
    Store store(errors);
    const nlohmann::json object = Record<SMatrix>::to_json(store, s, errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    std::vector<std::string> keys;
    // The JSON library keeps object members sorted by key, so this list is alphabetical and says
    // nothing about the order of writing.
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"elements", "frequencies", "ports", "properties", "type", "type_version"}));
    EXPECT_EQ(object.at("type"), 27);
    EXPECT_EQ(object.at("type_version"), "0.0");
    EXPECT_TRUE(object.at("properties").is_null());
    // Planar ports first, then 3D ports, each in name order; a 3D port without object is marked.
    const nlohmann::json& ports = object.at("ports");
    // P0, P1 and Z from the planar map, then A and G from the 3D map. Sorting by name alone would
    // put A first.
    ASSERT_EQ(ports.size(), 5u);
    EXPECT_EQ(ports[0][0], "P0");
    EXPECT_EQ(ports[0][1].at("type"), 20);
    EXPECT_EQ(ports[2], nlohmann::json::parse(R"(["Z", null])"));
    // A port with an object is recognized by its type number, 20 or 22 here. A null port has none,
    // so the third item keeps it from being read into the planar map.
    EXPECT_EQ(ports[3], nlohmann::json::parse(R"(["A", null, "ports_3d"])"));
    EXPECT_EQ(ports[4][0], "G");
    EXPECT_EQ(ports[4][1].at("type"), 22);
    // Elements in key order, one [re, im] pair per frequency.
    const nlohmann::json& elements = object.at("elements");
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[0][0], nlohmann::json::parse(R"(["P0@0", "P0@0"])"));
    EXPECT_EQ(elements[1][0], nlohmann::json::parse(R"(["P0@0", "P1@0"])"));
    EXPECT_EQ(elements[1][1][0], nlohmann::json::parse("[0.5, -0.25]"));
    // The last key, ("P1@0", "P0@0"), has three values for the three frequencies; the repeated
    // frequency keeps its own value.
    EXPECT_EQ(elements[2][1].size(), 3u);
}

// The limit of 65536 modes makes 65535 the highest index. The first name is one past it, and the
// second does not even fit 32 bits, so the index must not wrap while it is parsed.
TEST(SMatrixRecords, ModesBeyondAPortsCountAreRefused) {
    for (const char* name : {"P@65536", "P@99999999999"}) {
        auto s = std::make_shared<SMatrix>();
        s->frequencies = {1.0};
        s->elements[{"a@0", name}] = {{1, 0}};
        s->ports["P"] = nullptr;
        ErrorHandler errors;
        EXPECT_FALSE(vxf_round_trip<SMatrix>(s, "SMatrix", errors)) << name;
        // substr(2) drops "P@" and leaves the mode exactly as the name spells it, which is how the
        // message must show it.
        EXPECT_EQ(errors.message, std::string("Invalid or corrupted vxf data: S matrix element ('a@0', '") + name +
                                      "') names mode " + std::string(name).substr(2) +
                                      "; a port has at most 65536 modes.");
    }
}

TEST(SMatrixRecords, JsonReading) {
    auto s = std::make_shared<SMatrix>();
    // Two frequencies set the length that the element cases are measured against: one value or
    // none is refused, two are accepted.
    s->frequencies = {1e14, 2e14};
    s->elements[{"a", "b"}] = {{1, 0}, {0, 1}};
    ErrorHandler unused;
    Store writer(unused);
    const nlohmann::json base = Record<SMatrix>::to_json(writer, s, unused);
    // Kept as text so that the two objects can be spliced into the ports list of a case below.
    const std::string gaussian = Record<Port3D>::to_json(writer, gaussian_port(), unused).dump();
    const std::string planar = Record<Port>::to_json(writer, planar_port(5), unused).dump();
    using json_reading::loads;
    using json_reading::reported;
    using json_reading::throws;
    // Each case gives the replaced members, the outcome, the message and an optional check of the
    // loaded matrix. The type must match, though 27.0 is as good as 27, while type_version may be
    // absent or hold another version. A known wrong type is reported by name, an unknown number
    // such as 200 with an empty one.
    json_reading::expect_cases<SMatrix>(base, {
        {{{"type", "20"}}, reported, "Expected type 'SMatrix', found 'Port'.", nullptr},
        {{{"type", "200"}}, reported, "Expected type 'SMatrix', found ''.", nullptr},
        {{{"type", "27.0"}}, loads, "", nullptr},
        {{{"type_version", ""}}, loads, "", nullptr},
        {{{"type_version", R"("9.9")"}}, loads, "", nullptr},
        {{{"properties", "null"}}, loads, "", [](const SMatrix& m) { EXPECT_EQ(m.properties, nullptr); }},
        {{{"properties", ""}}, throws, "member 'properties' is missing", nullptr},
        {{{"frequencies", ""}}, throws, "member 'frequencies' is missing", nullptr},
        {{{"ports", ""}}, throws, "member 'ports' is missing", nullptr},
        {{{"elements", R"([[["a", "b"], [[1, 0]]]])"}}, throws,
         "member 'elements': element ('a', 'b') has 1 values for 2 frequencies", nullptr},
        {{{"elements", R"([[["a", "b"], null]])"}}, throws,
         "member 'elements': element ('a', 'b') has 0 values for 2 frequencies", nullptr},
        // Listing the modes of a port without object would make a name per index.
        {{{"elements", R"([[["P@65536", "b"], [[1, 0], [0, 1]]]])"}}, throws,
         "member 'elements': element ('P@65536', 'b') names mode 65536; a port has at most 65536 modes", nullptr},
        {{{"elements", R"([[["P@65535", "b"], [[1, 0], [0, 1]]]])"}}, loads, "", nullptr},
        // One key in two entries: the values join.
        {{{"elements", R"([[["a", "b"], [[1, 0]]], [["a", "b"], [[2, 0]]]])"}}, loads, "",
         [](const SMatrix& m) {
             // The length is checked after the entries are joined: 1 + 1 values match the 2
             // frequencies, although each entry alone would be too short.
             ASSERT_EQ(m.elements.at({"a", "b"}).size(), 2u);
             EXPECT_EQ(m.elements.at({"a", "b"})[1], std::complex<double>(2, 0));
         }},
        {{{"elements", R"([[["a", "b"], [[1]]]])"}}, throws, "", nullptr},
        {{{"elements", R"([[["a", 5], [[1, 0], [1, 0]]]])"}}, throws, "", nullptr},
        {{{"frequencies", R"([1, "x"])"}}, throws, "", nullptr},
        {{{"ports", R"([["P", null]])"}}, loads, "",
         [](const SMatrix& m) {
             // Without an object or a marker, the port goes to the planar map.
             ASSERT_TRUE(m.ports.contains("P"));
             EXPECT_FALSE(m.ports_3d.contains("P"));
         }},
        {{{"ports", R"([["P", null, "ports_3d"]])"}}, loads, "",
         [](const SMatrix& m) {
             // The marker sends the null port to the 3D map, and to that map only.
             ASSERT_TRUE(m.ports_3d.contains("P"));
             EXPECT_FALSE(m.ports.contains("P"));
         }},
        {{{"ports", "[[\"G\", " + gaussian + "], [\"P\", " + planar + "]]"}}, loads, "",
         [](const SMatrix& m) {
             // Ports with an object need no marker: the type inside it chooses the map, so the
             // order of the list does not matter and the 3D port may come first.
             ASSERT_TRUE(m.ports_3d.contains("G") && m.ports_3d.at("G"));
             EXPECT_EQ(m.ports_3d.at("G")->store_type, StoreType::GaussianPort);
             ASSERT_TRUE(m.ports.contains("P") && m.ports.at("P"));
         }},
        {{{"ports", R"([["P"]])"}}, throws, "", nullptr},
    });
}

TEST(SMatrixRecords, HeaderOfAnotherKindOrVersionIsRefused) {
    ErrorHandler errors;
    // Four zero bytes are a valid empty matrix in version 0, so only the version number can cause
    // the refusal.
    EXPECT_EQ(raw_round_trip<SMatrix>(StoreType::SMatrix, 1, std::string(4, '\0'), "SMatrix", errors), nullptr);
    EXPECT_EQ(errors.message, "Expected type 'SMatrix <= 0' , found 'SMatrix == 1'.");
}

// Each body announces more than it holds. For example, 100 frequencies need 800 bytes and only 8
// follow, and a name of 100000 bytes has just "ab". Reading must end in an error and no matrix.
TEST(SMatrixRecords, CountsBeyondTheDataAreRefused) {
    const struct {
        const char* label;
        std::string body;
    } cases[] = {
        {"frequency count", varint(uint64_t(1) << 40)},
        {"element count", varint(1) + doubles({1.0}) + varint(1000)},
        {"frequencies beyond the data", varint(100) + doubles({1.0})},
        {"port count", varint(0) + varint(0) + varint(1000)},
        {"name length", varint(0) + varint(1) + varint(100000) + "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ErrorHandler errors;
        EXPECT_EQ(raw_round_trip<SMatrix>(StoreType::SMatrix, 0, c.body, "SMatrix", errors), nullptr);
        // The table asks only for some error; the exact message for a count is checked once, after
        // the loop.
        EXPECT_TRUE(errors.has_error());
    }
    ErrorHandler errors;
    // No frequencies, then 1000 elements with no bytes left for their names.
    raw_round_trip<SMatrix>(StoreType::SMatrix, 0, varint(0) + varint(1000), "SMatrix", errors);
    EXPECT_EQ(errors.message, vxf_messages::count_too_large);
}

// A matrix may have ports without objects, so an unknown location does not stop the reading as a
// missing component does for a reference: the matrix is returned with a null port, and the error
// is reported beside it.
TEST(SMatrixRecords, UnknownPortLocationLeavesANullPort) {
    ErrorHandler errors;
    // No frequencies, no elements, one port "P" at location 5 and no 3D ports. No port record lies
    // at 5, and the message gives the location in hex.
    auto read = raw_round_trip<SMatrix>(StoreType::SMatrix, 0,
                                        varint(0) + varint(0) + varint(1) + text("P") + varint(5) + varint(0),
                                        "SMatrix", errors);
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->ports.contains("P"));
    EXPECT_EQ(read->ports.at("P"), nullptr);
    EXPECT_EQ(errors.message, "Port not found in data: unknown location 0x5");
}

TEST(SMatrixRecords, DamagedDataFailsCleanly) {
    auto s = two_port_matrix();
    s->ports_3d["G"] = gaussian_port();
    // Damage may change the counts and still leave a readable matrix. Such a matrix must keep the
    // rule that every element has one value per frequency, because code that walks both lists with
    // one index depends on it.
    const auto check = [](const SMatrix& read) {
        for (const auto& [key, values] : read.elements) EXPECT_EQ(values.size(), read.frequencies.size());
    };
    expect_damage_fails_cleanly<SMatrix>(s, "SMatrix", StoreType::SMatrix, check);
}

}  // namespace
}  // namespace tessel::test_s_matrix_records
