// Pole-residue records: the exact vxf body, round trips through a real VxfStream and Store (ports
// without objects staying in their own map, values bit for bit), the JSON form and its reading
// rules, and damaged data that loads or reports an error.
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
#include "matrix_record_checks.hpp"
#include "network/pole_residue_matrix.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_stream.hpp"
#include "record_helpers.hpp"

namespace tessel::test_pole_residue_records {
namespace {

using namespace record_helpers;
using namespace matrix_checks;
using port_fixtures::profile;
using port_fixtures::spec_with;
using test_support::from_hex;
using test_support::to_hex;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Two poles, three elements, delays on one element and on a key that names no element.
std::shared_ptr<PoleResidueMatrix> two_port_model() {
    // Two poles mean three values per element, the last being the constant term. NaN, negative
    // zero, infinity and 1e-300 are there because text or rounding could change them, and the
    // all-zero element because it must not vanish on writing.
    auto m = std::make_shared<PoleResidueMatrix>();
    m->poles = {{-1e12, 2e13}, {-1e12, -2e13}};
    m->residues[{"P0@0", "P1@0"}] = {{0.5, -0.25}, {nan, -0.0}, {inf, 1e-300}};
    m->residues[{"P1@0", "P0@0"}] = {{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.6}};
    m->residues[{"P0@0", "P0@0"}] = {{0, 0}, {0, 0}, {0, 0}};
    m->delays[{"P0@0", "P1@0"}] = 1.5e-12;
    // A delay of exactly zero is valid and stays an entry of its own. Its key matches no element,
    // so a reader must not tie delays to the residues.
    m->delays[{"X", "Y"}] = 0.0;
    m->ports["P0"] = planar_port(0);
    m->ports["P1"] = planar_port(1000);
    m->frequency_scaling = 6.283185307179586;
    return m;
}

void expect_same_ports(const auto& read, const auto& original) {
    // Equal sizes together with finding every original name rule out extra ports in the copy.
    ASSERT_EQ(read.size(), original.size());
    for (const auto& [name, port] : original) {
        ASSERT_TRUE(read.contains(name)) << name;
        if (port) {
            ASSERT_TRUE(read.at(name)) << name;
            EXPECT_TRUE(*read.at(name) == *port) << name;
        } else {
            // A port without object has to remain as a name with a null value; leaving the name
            // out would lose it.
            EXPECT_EQ(read.at(name), nullptr) << name;
        }
    }
}

void expect_same(const PoleResidueMatrix& read, const PoleResidueMatrix& original) {
    // Comparing bits and not values matters for special numbers: NaN is unequal to itself, and
    // -0.0 equals 0.0 although its sign may have been lost.
    EXPECT_TRUE(same_bits(read.frequency_scaling, original.frequency_scaling));
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(read.poles.size(), original.poles.size());
    for (std::size_t i = 0; i < read.poles.size(); ++i) {
        EXPECT_TRUE(same_bits(read.poles[i].real(), original.poles[i].real())) << "pole " << i;
        EXPECT_TRUE(same_bits(read.poles[i].imag(), original.poles[i].imag())) << "pole " << i;
    }
    expect_same_elements(read.residues, original.residues);
    ASSERT_EQ(read.delays.size(), original.delays.size());
    for (const auto& [key, delay] : original.delays) {
        // The key is looked up first because at() throws for an absent one, which would end the
        // test without naming the key.
        ASSERT_TRUE(read.delays.contains(key)) << key.first;
        EXPECT_TRUE(same_bits(read.delays.at(key), delay)) << key.first;
    }
    expect_same_ports(read.ports, original.ports);
    expect_same_ports(read.ports3d, original.ports3d);
    expect_same_properties(read, original);
}

TEST(PoleResidueRecords, SmallModelBodyIsExact) {
    // One pole gives each element two values, so every count in the body is one byte and the whole
    // record can be written out by hand. Doubles are stored with the least significant byte first:
    // 1 pole, 1 element, 1 delay, no ports, then the scaling.
    auto m = std::make_shared<PoleResidueMatrix>();
    m->poles = {{-1, 2}};
    m->residues[{"a", "b"}] = {{3, 0}, {0, 4}};
    m->delays[{"a", "b"}] = 1e-12;
    m->frequency_scaling = 2;
    ErrorHandler errors;
    const std::string expected = from_hex(
        "01"                                  // one pole
        "000000000000f0bf" "0000000000000040"  // -1 + 2j
        "01" "0161" "0162"                    // one element, ('a', 'b')
        "0000000000000840" "0000000000000000"  // 3 + 0j
        "0000000000000000" "0000000000001040"  // 0 + 4j, the constant term
        "01" "0161" "0162" "11ea2d819997713d"  // one delay, 1e-12 s
        "00" "00"                             // no planar, no 3D ports
        "0000000000000040");                  // frequency scaling 2
    EXPECT_EQ(to_hex(exact_body(m, errors)), to_hex(expected));
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(PoleResidueRecords, EmptyModelBodyIsFiveZeroCountsAndTheScaling) {
    auto m = std::make_shared<PoleResidueMatrix>();
    m->frequency_scaling = 6.283185307179586;
    ErrorHandler errors;
    // The counts are those of poles, elements, delays, planar ports and 3D ports. With the 8 bytes
    // of the scaling, the smallest body has 13 bytes.
    EXPECT_EQ(to_hex(exact_body(m, errors)), to_hex(from_hex("0000000000" "182d4454fb211940")));
    Store store(errors);
    const nlohmann::json object = Record<PoleResidueMatrix>::to_json(store, m, errors);
    // Four lists stand against five counts in the binary form, since JSON keeps planar and 3D
    // ports together in one. Empty ones are written as empty arrays, not as null and not left out.
    for (const char* key : {"poles", "residues", "delays", "ports"})
        EXPECT_EQ(object.at(key), nlohmann::json::array()) << key;
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(PoleResidueRecords, BodyRefersToPortsByLocation) {
    auto m = two_port_model();
    // Both maps now hold a port without object, which is written as location 0. That also leaves
    // P0 as the single planar port with an object in the stream.
    m->ports["P1"] = nullptr;
    m->ports3d["G"] = nullptr;
    ErrorHandler errors;
    const std::string body = record_body(m, errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    // The location depends on where the stream puts the port, so it is looked up in the object
    // table of a stream written from the same model. The comparison relies on both writes placing
    // the port alike.
    VxfStream stream(memory_reader(write_stream<PoleResidueMatrix>({m}, errors)), errors);
    uint64_t port_location = 0;
    for (const auto& [location, kind] : stream.object_table())
        if (kind == uint8_t(StoreType::Port)) port_location = location;
    // Location 0 stands for a null port, so it can also serve as the mark for a port that was not
    // found.
    ASSERT_NE(port_location, 0u);
    // 16 bytes per pole, 16 (N + 1) per element with no count of its own.
    std::string expected = varint(2) + doubles({-1e12, 2e13, -1e12, -2e13}) + varint(3);
    // Elements are written in the order of the map, so walking the same map gives the expected
    // sequence. Each one is two names followed directly by its values; the reader derives their
    // number, here 3, from the pole count.
    for (const auto& [key, values] : m->residues) {
        expected += text(key.first) + text(key.second);
        for (const auto& v : values) expected += doubles({v.real(), v.imag()});
    }
    expected += varint(2) + text("P0@0") + text("P1@0") + doubles({1.5e-12}) + text("X") + text("Y") + doubles({0.0});
    expected += varint(2) + text("P0") + varint(port_location) + text("P1") + varint(0);
    expected += varint(1) + text("G") + varint(0) + doubles({6.283185307179586});
    // The body is compared up to the scaling; whatever follows is outside this check. A body that
    // is too short still fails, because the cut piece is then shorter than expected.
    EXPECT_EQ(to_hex(body.substr(0, expected.size())), to_hex(expected));
}

TEST(PoleResidueRecords, RoundTrips) {
    // Null and real ports of both kinds appear together, so a port that moves from one map to the
    // other fails the size check or the lookup by name.
    auto with_everything = two_port_model();
    with_everything->ports3d["G"] = gaussian_port();
    with_everything->ports3d["Gnull"] = nullptr;
    with_everything->ports["Pnull"] = nullptr;
    BaseType::add_gds_property(with_everything->properties, 7, "model");
    auto empty = std::make_shared<PoleResidueMatrix>();
    // The reader refuses scalings that are not positive and finite, so the models here set a valid
    // one explicitly.
    empty->frequency_scaling = 1;
    auto no_poles = std::make_shared<PoleResidueMatrix>();
    // Without poles an element still has one value, its constant term.
    no_poles->residues[{"x@0", "y@0"}] = {{1, 2}};
    // The smallest positive double and, further down, the largest finite one mark the two ends of
    // what the reader accepts.
    no_poles->frequency_scaling = std::numeric_limits<double>::denorm_min();
    auto empty_names = std::make_shared<PoleResidueMatrix>();
    // The explicit length 2 is needed, because a string built from the literal alone would end at
    // the NUL. Names are stored with their length, so empty ones and embedded NULs survive.
    empty_names->residues[{"", std::string("\0z", 2)}] = {{1, 2}};
    empty_names->ports3d[""] = nullptr;
    empty_names->frequency_scaling = std::numeric_limits<double>::max();
    const struct {
        const char* label;
        std::shared_ptr<PoleResidueMatrix> model;
    } cases[] = {
        {"empty", empty},
        {"ports of both kinds, null ports, properties, delays, special values", with_everything},
        {"no poles, the smallest scaling", no_poles},
        {"empty names and a NUL byte, the largest scaling", empty_names},
    };
    for (const auto& c : cases)
        expect_round_trips<PoleResidueMatrix>(c.model, "PoleResidueMatrix", c.label, expect_same);
}

// Two models written into one stream refer to the same port by its location, so the reader can
// hand both of them one object.
TEST(PoleResidueRecords, SharedPortIsStoredOnce) {
    auto port = planar_port(0);
    auto a = std::make_shared<PoleResidueMatrix>();
    auto b = std::make_shared<PoleResidueMatrix>();
    a->ports["P"] = port;
    b->ports["Q"] = port;
    a->frequency_scaling = b->frequency_scaling = 1;
    ErrorHandler errors;
    auto read = read_stream<PoleResidueMatrix>(write_stream<PoleResidueMatrix>({a, b}, errors), "PoleResidueMatrix",
                                               errors);
    ASSERT_EQ(read.size(), 2u);
    ASSERT_TRUE(read[0] && read[1]) << errors.message;
    // Two null pointers would compare equal as well, so the port has to exist before the next
    // check means anything.
    ASSERT_TRUE(read[0]->ports.at("P"));
    // Comparing the shared pointers tests for one and the same object; two equal copies would
    // fail.
    EXPECT_EQ(read[0]->ports.at("P"), read[1]->ports.at("Q"));
}

TEST(PoleResidueRecords, JsonForm) {
    auto m = two_port_model();
    m->ports3d["G"] = gaussian_port();
    m->ports3d["A"] = nullptr;
    ErrorHandler errors;
    Store store(errors);
    const nlohmann::json object = Record<PoleResidueMatrix>::to_json(store, m, errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    // The JSON library sorts object keys, so this list gives the complete set of members and says
    // nothing about the order in which they were added. There is no separate member for 3D ports.
    EXPECT_EQ(keys, (std::vector<std::string>{"delays", "frequency_scaling", "poles", "ports", "properties",
                                              "residues", "type", "type_version"}));
    EXPECT_EQ(object.at("type"), 28);
    EXPECT_EQ(object.at("type_version"), "0.0");
    EXPECT_TRUE(object.at("properties").is_null());
    EXPECT_EQ(object.at("poles"), nlohmann::json::parse("[[-1e12, 2e13], [-1e12, -2e13]]"));
    EXPECT_EQ(object.at("delays"), nlohmann::json::parse(R"([[["P0@0", "P1@0"], 1.5e-12], [["X", "Y"], 0.0]])"));
    const nlohmann::json& residues = object.at("residues");
    ASSERT_EQ(residues.size(), 3u);
    // Entries are pairs of key and values, sorted by key: ('P0@0', 'P0@0') comes first although it
    // was added last.
    EXPECT_EQ(residues[0][0], nlohmann::json::parse(R"(["P0@0", "P0@0"])"));
    EXPECT_EQ(residues[1][1][0], nlohmann::json::parse("[0.5, -0.25]"));
    // JSON has no NaN, so the text "NaN" takes its place. The comparison treats -0.0 and 0.0 as
    // equal; the sign of zero is covered by the bitwise round trips.
    EXPECT_EQ(residues[1][1][1], nlohmann::json::parse(R"(["NaN", -0.0])"));
    EXPECT_EQ(residues[2][1].size(), 3u);
    // Planar ports first, then 3D ports, each in name order; a 3D port without object is marked.
    const nlohmann::json& ports = object.at("ports");
    ASSERT_EQ(ports.size(), 4u);
    EXPECT_EQ(ports[0][0], "P0");
    EXPECT_EQ(ports[0][1].at("type"), 20);
    // The order is P0, P1, A, G: sorted within each kind but not across them. A null carries no
    // type number to tell its kind, hence the third item; a port with an object is recognised by
    // its type, 20 or 22.
    EXPECT_EQ(ports[2], nlohmann::json::parse(R"(["A", null, "ports_3d"])"));
    EXPECT_EQ(ports[3][1].at("type"), 22);
}

TEST(PoleResidueRecords, JsonReading) {
    auto m = std::make_shared<PoleResidueMatrix>();
    // One pole sets the rule for the cases below: an element needs exactly two values, so lists of
    // one and of three are refused, and so are the two values here once a case empties the pole
    // list.
    m->poles = {{-1, 0}};
    m->residues[{"a", "b"}] = {{1, 0}, {0, 1}};
    m->frequency_scaling = 2;
    ErrorHandler unused;
    Store writer(unused);
    // Starting from a complete, valid object means that the member a case changes is the one that
    // decides its outcome.
    const nlohmann::json base = Record<PoleResidueMatrix>::to_json(writer, m, unused);
    // The ports are turned into text because the cases give members as JSON text; the last case
    // joins both into one list.
    const std::string gaussian = Record<Port3D>::to_json(writer, gaussian_port(), unused).dump();
    const std::string planar = Record<Port>::to_json(writer, planar_port(5), unused).dump();
    using json_reading::loads;
    using json_reading::reported;
    using json_reading::throws;
    // A wrong but valid type number is reported through the handler, while a malformed member
    // throws. Among the numbers, 284 is 256 + 28: cut down to eight bits it would pass as this
    // record's own type 28. A mode index of 65536 is refused because a port's modes run from 0 to
    // 65535.
    json_reading::expect_cases<PoleResidueMatrix>(base, {
        {{{"type", "27"}}, reported, "Expected type 'PoleResidueMatrix', found 'SMatrix'.", nullptr},
        {{{"type", "99"}}, reported, "Expected type 'PoleResidueMatrix', found ''.", nullptr},
        {{{"type_version", ""}}, loads, "", nullptr},
        {{{"properties", "null"}}, loads, "", [](const PoleResidueMatrix& r) { EXPECT_EQ(r.properties, nullptr); }},
        {{{"properties", ""}}, throws, "member 'properties' is missing", nullptr},
        {{{"delays", ""}}, throws, "member 'delays' is missing", nullptr},
        {{{"frequency_scaling", "3"}}, loads, "",
         [](const PoleResidueMatrix& r) { EXPECT_EQ(r.frequency_scaling, 3.0); }},
        // Scalings the constructor refuses: s = -i h f needs h positive and finite.
        {{{"frequency_scaling", "0"}}, throws, "member 'frequency_scaling': not a positive, finite number", nullptr},
        {{{"frequency_scaling", "-0.0"}}, throws, "member 'frequency_scaling': not a positive, finite number",
         nullptr},
        {{{"frequency_scaling", "-1"}}, throws, "member 'frequency_scaling': not a positive, finite number", nullptr},
        {{{"frequency_scaling", "\"NaN\""}}, throws, "member 'frequency_scaling': not a positive, finite number",
         nullptr},
        {{{"frequency_scaling", "\"Infinity\""}}, throws,
         "member 'frequency_scaling': not a positive, finite number", nullptr},
        // Integers are numbers too; a delay key is listed once, as a residue key is.
        {{{"delays", R"([[["a", "b"], 1], [["a", "c"], 2e-12]])"}}, loads, "",
         [](const PoleResidueMatrix& r) { EXPECT_EQ(r.delays.at({"a", "b"}), 1.0); }},
        {{{"delays", R"([[["a", "b"], 1], [["a", "b"], 2e-12]])"}}, throws,
         "member 'delays': element ('a', 'b') is given twice", nullptr},
        // Delays the constructor refuses: negative (a time advance) or not finite.
        {{{"delays", R"([[["a", "b"], -1e-12]])"}}, throws,
         "member 'delays': element ('a', 'b') has a negative or non-finite delay", nullptr},
        {{{"delays", R"([[["x", "y"], "NaN"]])"}}, throws,
         "member 'delays': element ('x', 'y') has a negative or non-finite delay", nullptr},
        {{{"delays", R"([[["a", "b"], "Infinity"]])"}}, throws,
         "member 'delays': element ('a', 'b') has a negative or non-finite delay", nullptr},
        {{{"delays", R"([[["a", "b"], 0]])"}}, loads, "",
         [](const PoleResidueMatrix& r) { EXPECT_EQ(r.delays.at({"a", "b"}), 0.0); }},
        // A store type is a whole number from 0 to 255: its low bits are no other kind.
        {{{"type", "284"}}, throws, "member 'type': store type 284 is not a whole number from 0 to 255", nullptr},
        {{{"type", "28.5"}}, throws, "member 'type': store type 28.5 is not a whole number from 0 to 255", nullptr},
        {{{"type", "28.0"}}, loads, "", nullptr},
        // Each residue list holds one value more than there are poles.
        {{{"residues", R"([[["a", "b"], [[1, 0]]]])"}}, throws,
         "member 'residues': element ('a', 'b') has 1 values for 1 poles", nullptr},
        {{{"residues", R"([[["a", "b"], [[1, 0], [0, 1], [2, 2]]]])"}}, throws,
         "member 'residues': element ('a', 'b') has 3 values for 1 poles", nullptr},
        {{{"poles", "[]"}}, throws, "member 'residues': element ('a', 'b') has 2 values for 0 poles", nullptr},
        {{{"residues", R"([[["a", "b"], [[1, 0], [0, 1]]], [["a", "b"], [[2, 0], [0, 2]]]])"}}, throws,
         "member 'residues': element ('a', 'b') is given twice", nullptr},
        {{{"residues", R"([[["P@65536", "b"], [[1, 0], [0, 1]]]])"}}, throws,
         "member 'residues': element ('P@65536', 'b') names mode 65536; a port has at most 65536 modes", nullptr},
        {{{"residues", R"([[["a", "b"], [[1], [0, 1]]]])"}}, throws, "", nullptr},
        {{{"residues", R"([[["a", 5], [[1, 0], [0, 1]]]])"}}, throws, "", nullptr},
        {{{"poles", R"([[1, "x"]])"}}, throws, "", nullptr},
        {{{"ports", R"([["P", null]])"}}, loads, "",
         [](const PoleResidueMatrix& r) {
             // A null entry of two items is a planar port; the name must turn up in that map
             // alone.
             ASSERT_TRUE(r.ports.contains("P"));
             EXPECT_FALSE(r.ports3d.contains("P"));
         }},
        {{{"ports", R"([["P", null, "ports_3d"]])"}}, loads, "",
         [](const PoleResidueMatrix& r) {
             // The third item alone moves the same null entry to the 3D map.
             ASSERT_TRUE(r.ports3d.contains("P"));
             EXPECT_FALSE(r.ports.contains("P"));
         }},
        {{{"ports", "[[\"G\", " + gaussian + "], [\"P\", " + planar + "]]"}}, loads, "",
         [](const PoleResidueMatrix& r) {
             // The 3D port comes first in this list, the reverse of the order used in writing: the
             // kind follows from each object's type and not from its position.
             ASSERT_TRUE(r.ports3d.contains("G") && r.ports3d.at("G"));
             EXPECT_EQ(r.ports3d.at("G")->store_type, StoreType::GaussianPort);
             ASSERT_TRUE(r.ports.contains("P") && r.ports.at("P"));
         }},
    });
}

TEST(PoleResidueRecords, HeaderOfAnotherVersionIsRefused) {
    ErrorHandler errors;
    // The 13 zero bytes have the length of an empty model's body, five counts and a scaling. That
    // scaling would be 0 and refused in its own right, so the message shows that the version is
    // checked first.
    EXPECT_EQ(raw_round_trip<PoleResidueMatrix>(StoreType::PoleResidueMatrix, 1, std::string(13, '\0'),
                                                "PoleResidueMatrix", errors),
              nullptr);
    EXPECT_EQ(errors.message, "Expected type 'PoleResidueMatrix <= 0' , found 'PoleResidueMatrix == 1'.");
}

TEST(PoleResidueRecords, CountsBeyondTheDataAreRefused) {
    // The bodies end soon after the inflated count. A reader has to compare a count with the bytes
    // that remain before it reserves memory or loops, since 2^40 poles of 16 bytes could not be
    // allocated.
    const std::string scaling = doubles({1.0});
    const struct {
        const char* label;
        std::string body;
    } cases[] = {
        {"pole count", varint(uint64_t(1) << 40) + scaling},
        {"poles beyond the data", varint(100) + doubles({1.0, 2.0})},
        // With one pole each element takes at least 34 bytes: two name lengths and two values.
        {"element count", varint(1) + doubles({-1.0, 0.0}) + varint(1000) + scaling},
        // Counted with N + 1 values each: 100 elements of 50 bytes, where 100 of 4 would fit.
        {"element count of N + 1 values", varint(2) + doubles({-1, 0, -2, 0}) + varint(100) +
                                              std::string(400, '\0')},
        {"delay count", varint(0) + varint(0) + varint(1000) + scaling},
        {"port count", varint(0) + varint(0) + varint(0) + varint(1000) + scaling},
        {"name length", varint(0) + varint(1) + varint(100000) + "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ErrorHandler errors;
        EXPECT_EQ(raw_round_trip<PoleResidueMatrix>(StoreType::PoleResidueMatrix, 0, c.body, "PoleResidueMatrix",
                                                    errors),
                  nullptr);
        // Leaving out the first letter lets the check match the phrase both at the start of a
        // message and in the middle of one, where it is not capitalised.
        EXPECT_NE(errors.message.find("nvalid or corrupted"), std::string::npos) << errors.message;
    }
    // No bytes follow this count, and without poles an element still needs at least 18: two name
    // lengths and one value of 16. The exact message shows that the count itself is refused,
    // before any element is read.
    ErrorHandler errors;
    raw_round_trip<PoleResidueMatrix>(StoreType::PoleResidueMatrix, 0, varint(0) + varint(1000), "PoleResidueMatrix",
                                      errors);
    EXPECT_EQ(errors.message, vxf_messages::count_too_large);
}

TEST(PoleResidueRecords, ModesBeyondAPortsCountAreRefused) {
    auto m = std::make_shared<PoleResidueMatrix>();
    // Mode indices start at 0, so 65536 is the first one too many. The writer stores the name
    // unchanged and the check takes place on reading. It needs no port object: this model has
    // none, and the number in the key suffices.
    m->residues[{"a@0", "P@65536"}] = {{1, 0}};
    ErrorHandler errors;
    EXPECT_FALSE(vxf_round_trip<PoleResidueMatrix>(m, "PoleResidueMatrix", errors));
    EXPECT_EQ(errors.message, "Invalid or corrupted vxf data: pole-residue matrix element ('a@0', 'P@65536') names "
                              "mode 65536; a port has at most 65536 modes.");
}

TEST(PoleResidueRecords, RepeatedEntriesFollowTheirRules) {
    // A residue key stored twice keeps its last values; a delay key and a port name their first.
    const std::string body = varint(0) + varint(2) + text("a") + text("b") + doubles({1, 0}) + text("a") + text("b") +
                             doubles({2, 0}) + varint(2) + text("a") + text("b") + doubles({1e-12}) + text("a") +
                             text("b") + doubles({2e-12}) + varint(0) + varint(0) + doubles({1.0});
    ErrorHandler errors;
    auto read = raw_round_trip<PoleResidueMatrix>(StoreType::PoleResidueMatrix, 0, body, "PoleResidueMatrix", errors);
    ASSERT_TRUE(read) << errors.message;
    // The second value, 2, has replaced the first.
    EXPECT_EQ(read->residues.at({"a", "b"}), (ComplexSequence{{2, 0}}));
    // Here the first delay stays, and the later 2e-12 is dropped. Changing how either map is
    // filled would alter what such a record loads as.
    EXPECT_EQ(read->delays.at({"a", "b"}), 1e-12);
}

TEST(PoleResidueRecords, DelaysNoConstructorMakesAreRefused) {
    // Subtracting 5e-324 from -0.0 gives the negative double closest to zero, which shows that
    // there is no tolerance below zero. Zero itself is allowed. NaN needs care, since a plain test
    // for less than zero is false for it.
    for (const double delay : {-1e-12, -0.0 - 5e-324, nan, inf, -inf}) {
        SCOPED_TRACE(delay);
        const std::string body = varint(0) + varint(1) + text("a") + text("b") + doubles({1, 0}) + varint(1) +
                                 text("a") + text("b") + doubles({delay}) + varint(0) + varint(0) + doubles({1.0});
        ErrorHandler errors;
        EXPECT_EQ(raw_round_trip<PoleResidueMatrix>(StoreType::PoleResidueMatrix, 0, body, "PoleResidueMatrix", errors),
                  nullptr);
        EXPECT_EQ(errors.message,
                  "Invalid or corrupted vxf data: pole-residue matrix element ('a', 'b') has a negative or non-finite "
                  "delay.");
    }
}

// Scalings and names that no constructor makes: written as they are, refused by the reader. Names
// become Python texts, which could not be made from these bytes.
TEST(PoleResidueRecords, VxfValuesNoConstructorMakesAreRefused) {
    using Change = void (*)(PoleResidueMatrix&);
    // All five scaling cases share this text. Negative zero belongs to them because it compares
    // equal to 0 and so is not positive.
    const std::string scaling = "pole-residue matrix with a frequency scaling that is not a positive, finite number";
    // The byte sequences break UTF-8 in different ways: 0xFF and 0xFE occur in no character, ED A0
    // 80 encodes a surrogate, C3 announces a second byte that does not come, and C0 80 is a
    // two-byte form of NUL. A plain NUL byte is valid and does load. The added elements have three
    // values to match the model's two poles, so the key is their sole defect.
    const struct {
        const char* label;
        Change change;
        std::string what;  // between "Invalid or corrupted vxf data: " and the final period
    } cases[] = {
        {"scaling 0", [](PoleResidueMatrix& m) { m.frequency_scaling = 0; }, scaling},
        {"scaling -0", [](PoleResidueMatrix& m) { m.frequency_scaling = -0.0; }, scaling},
        {"scaling -1", [](PoleResidueMatrix& m) { m.frequency_scaling = -1; }, scaling},
        {"scaling NaN", [](PoleResidueMatrix& m) { m.frequency_scaling = nan; }, scaling},
        {"scaling inf", [](PoleResidueMatrix& m) { m.frequency_scaling = inf; }, scaling},
        {"element key byte 0xFF", [](PoleResidueMatrix& m) { m.residues[{"\xFF", "P0@0"}] = {{1, 0}, {0, 0}, {0, 0}}; },
         "pole-residue matrix element key that is not UTF-8"},
        {"element key with a surrogate",
         [](PoleResidueMatrix& m) { m.residues[{"P0@0", "P\xED\xA0\x80"}] = {{1, 0}, {0, 0}, {0, 0}}; },
         "pole-residue matrix element key that is not UTF-8"},
        {"delay key cut short", [](PoleResidueMatrix& m) { m.delays[{"P0@0", "\xC3"}] = 0; },
         "pole-residue matrix delay key that is not UTF-8"},
        {"port name 0xFE", [](PoleResidueMatrix& m) { m.ports["\xFE"] = nullptr; },
         "pole-residue matrix port name that is not UTF-8"},
        {"3D port name overlong", [](PoleResidueMatrix& m) { m.ports3d[std::string("\xC0\x80", 2)] = nullptr; },
         "pole-residue matrix port name that is not UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case changes a new model, so the changes do not add up and the message belongs to
        // the case at hand.
        auto m = two_port_model();
        c.change(*m);
        ErrorHandler errors;
        EXPECT_FALSE(vxf_round_trip<PoleResidueMatrix>(m, "PoleResidueMatrix", errors));
        // The helper puts the common prefix before the text of the case and the period after it.
        EXPECT_EQ(errors.message, vxf_messages::corrupted(c.what));
    }
}

TEST(PoleResidueRecords, UnknownPortLocationLeavesANullPort) {
    ErrorHandler errors;
    // The body holds no poles, elements or delays, then one planar port at location 5, where the
    // stream has no object.
    auto read = raw_round_trip<PoleResidueMatrix>(
        StoreType::PoleResidueMatrix, 0,
        varint(0) + varint(0) + varint(0) + varint(1) + text("P") + varint(5) + varint(0) + doubles({1.0}),
        "PoleResidueMatrix", errors);
    // A reference that cannot be resolved does not discard the matrix: the result is valid and the
    // error is reported alongside it, so a caller has to look at the handler and not just at the
    // pointer.
    ASSERT_TRUE(read);
    // The name stays in the map with a null port, the same state as a port that was stored without
    // object.
    ASSERT_TRUE(read->ports.contains("P"));
    EXPECT_EQ(read->ports.at("P"), nullptr);
    EXPECT_EQ(errors.message, "Port not found in data: unknown location 0x5");
}

TEST(PoleResidueRecords, DamagedDataFailsCleanly) {
    // Ports of both kinds are included, so damage can also strike the locations and the port
    // records they point to.
    auto m = two_port_model();
    m->ports3d["G"] = gaussian_port();
    const auto check = [](const PoleResidueMatrix& read) {
        // Code that evaluates the model can pair each residue with a pole and take the last value
        // as the constant term. A damaged pole count must therefore lead to an error or to lists
        // of matching length.
        for (const auto& [key, values] : read.residues) EXPECT_EQ(values.size(), read.poles.size() + 1);
    };
    expect_damage_fails_cleanly<PoleResidueMatrix>(m, "PoleResidueMatrix", StoreType::PoleResidueMatrix, check);
}

}  // namespace
}  // namespace tessel::test_pole_residue_records
