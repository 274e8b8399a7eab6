// Terminal-matrix records (Y, Z and MNA): the exact vxf body, identical forms of the three kinds but
// for their type, round trips through a real VxfStream and Store, one kind refused as another, the
// JSON reading rules, and damaged data that loads or reports an error.
#include <gtest/gtest.h>

#include <complex>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "json_reading_cases.hpp"
#include "network/lumped_model.hpp"
#include "layout/rectangle.hpp"
#include "layout/terminal.hpp"
#include "network/terminal_matrix.hpp"
#include "matrix_record_checks.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_stream.hpp"
#include "record_helpers.hpp"

namespace tessel::test_terminal_matrix_records {
namespace {

using namespace record_helpers;
using namespace matrix_checks;

// Only the layer number differs between calls, so a terminal that comes back under the wrong name
// is noticed by its layer. Each call makes a new terminal with its own rectangle, and nothing is
// shared between two of them.
std::shared_ptr<Terminal> terminal(uint32_t layer) {
    return std::make_shared<Terminal>(Layer{layer, 0},
                                      std::make_shared<Rectangle>(Vector2i{{100, -200}}, Vector2i{{50, 50}}, 0.0));
}

// The same content in a matrix of any kind: a diagonal element, the reference terminal in keys and
// terminals, a terminal named in no element, a terminal without object. The reference is the ground
// terminal's one-byte name 0xFF unless given; the JSON store's text drops bytes that are not UTF-8,
// so matrices for the store name it otherwise.
template <typename Tag>
std::shared_ptr<TerminalMatrix<Tag>> sample(const std::string& reference = ground_terminal_name()) {
    auto m = std::make_shared<TerminalMatrix<Tag>>();
    // The frequencies are deliberately not ascending. Values belong to frequencies by position, so
    // a reader or writer that sorted them would pair them wrongly.
    m->frequencies = {3e9, 1e9};
    // Each element has two values because there are two frequencies; reading refuses any other
    // number.
    m->elements[{"a", "a"}] = {{1e-3, 0}, {2e-3, -0.5}};
    // NaN and negative zero are values a plain comparison misjudges: NaN is not equal to itself,
    // and -0.0 equals 0.0 although their bits differ.
    m->elements[{"a", reference}] = {{-1e-3, 0}, {std::numeric_limits<double>::quiet_NaN(), -0.0}};
    m->terminals["a"] = terminal(1);
    m->terminals[reference] = nullptr;
    m->terminals["unused"] = terminal(2);
    return m;
}

template <typename Tag>
void expect_same(const TerminalMatrix<Tag>& read, const TerminalMatrix<Tag>& original) {
    // The kind is compared as well as the content, because the three kinds hold the same fields.
    EXPECT_EQ(read.store_type, original.store_type);
    expect_same_frequencies(read.frequencies, original.frequencies);
    expect_same_elements(read.elements, original.elements);
    // Equal sizes, together with every original name being found below, prove that the two sets of
    // names are the same.
    ASSERT_EQ(read.terminals.size(), original.terminals.size());
    for (const auto& [name, t] : original.terminals) {
        ASSERT_TRUE(read.terminals.contains(name)) << name;
        // A terminal read back is a new object, so it is compared by value. A null one must come
        // back as null and not as an empty terminal, and its name must still be there.
        if (t) {
            ASSERT_TRUE(read.terminals.at(name)) << name;
            EXPECT_TRUE(*read.terminals.at(name) == *t) << name;
        } else {
            EXPECT_EQ(read.terminals.at(name), nullptr) << name;
        }
    }
    expect_same_properties(read, original);
}

template <typename Tag>
void expect_kind_round_trips() {
    // This matrix also goes through the JSON store as text, so it needs a plain name for the
    // reference terminal.
    auto full = sample<Tag>("gnd");
    BaseType::add_gds_property(full->properties, 2, "stamp");
    // Without frequencies an element is still valid with an empty list of values, 0 for 0, and its
    // key has to survive.
    auto no_frequencies = std::make_shared<TerminalMatrix<Tag>>();
    no_frequencies->elements[{"x", "y"}] = {};
    no_frequencies->terminals["x"] = nullptr;
    for (const auto& [label, matrix] : {std::pair{"empty", std::make_shared<TerminalMatrix<Tag>>()},
                                        std::pair{"full", full}, std::pair{"no frequencies", no_frequencies}})
        expect_round_trips<TerminalMatrix<Tag>>(matrix, Tag::type_name, std::string(Tag::type_name) + " " + label,
                                                expect_same<Tag>);
    // The ground terminal's name, in keys and terminals, comes back byte for byte from vxf.
    ErrorHandler errors;
    // Here the reference keeps its one-byte name. Names in vxf are stored with a length and raw
    // bytes, so 0xFF needs no valid encoding.
    auto grounded = sample<Tag>();
    auto read = vxf_round_trip<TerminalMatrix<Tag>>(grounded, Tag::type_name, errors);
    ASSERT_TRUE(read) << errors.message;
    expect_same<Tag>(*read, *grounded);
}

TEST(TerminalMatrixRecords, RoundTrips) {
    expect_kind_round_trips<YMatrixTag>();
    expect_kind_round_trips<ZMatrixTag>();
    expect_kind_round_trips<MNAMatrixTag>();
}

TEST(TerminalMatrixRecords, EmptyMatrixBodyIsThreeZeroBytes) {
    ErrorHandler errors;
    // The three bytes are the counts of frequencies, elements and terminals, each zero and one
    // byte long.
    EXPECT_EQ(exact_body(std::make_shared<YMatrix>(), errors), std::string(3, '\0'));
    EXPECT_EQ(exact_body(std::make_shared<ZMatrix>(), errors), std::string(3, '\0'));
    EXPECT_EQ(exact_body(std::make_shared<MNAMatrix>(), errors), std::string(3, '\0'));
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(TerminalMatrixRecords, BodyHoldsFieldsAndTerminalLocations) {
    auto m = sample<MNAMatrixTag>();
    ErrorHandler errors;
    // The matrix has terminals that are records of their own, so this takes the matrix's body out
    // of a stream with several records.
    const std::string body = record_body(m, errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    // Terminal "a" and its rectangle come first: the rectangle at the header, the terminal after it.
    const std::string bytes = write_stream<MNAMatrix>({m}, errors);
    VxfStream stream(memory_reader(bytes), errors);
    // Zero serves as "not found yet". It cannot be mistaken for a real place, since location 0 in
    // a body stands for a null terminal.
    uint64_t a_location = 0;
    uint64_t unused_location = 0;
    // The locations are taken from a second write of the same matrix. Rectangles are skipped; the
    // first terminal in the table is the one named "a", and the next goes to "unused". The
    // reference terminal is null and so has no entry.
    for (const auto& [location, kind] : stream.object_table()) {
        if (kind != uint8_t(StoreType::Terminal)) continue;
        (a_location == 0 ? a_location : unused_location) = location;
    }
    ASSERT_NE(a_location, 0u);
    // Name order puts the one-byte name 0xFF last.
    const std::string expected = fields_bytes(m->frequencies, m->elements) + varint(3) + text("a") +
                                 varint(a_location) + text("unused") + varint(unused_location) +
                                 text(ground_terminal_name()) + varint(0);
    // Only the first part of the body is compared, up to the last terminal. Hexadecimal text keeps
    // a failure readable, as the bytes are mostly not printable.
    EXPECT_EQ(test_support::to_hex(body.substr(0, expected.size())), test_support::to_hex(expected));
}

TEST(TerminalMatrixRecords, KindsDifferOnlyInTheirType) {
    ErrorHandler errors;
    Store store(errors);
    // Without terminal objects, so that the matrix's is the only record.
    auto y = sample<YMatrixTag>();
    for (auto& [name, t] : y->terminals) t = nullptr;
    auto z = std::make_shared<ZMatrix>();
    auto mna = std::make_shared<MNAMatrix>();
    // All three matrices get the very same content, so any difference in the bytes or the JSON
    // must come from the kind.
    z->frequencies = mna->frequencies = y->frequencies;
    z->elements = mna->elements = y->elements;
    z->terminals = mna->terminals = y->terminals;
    const std::string y_body = exact_body(y, errors);
    // The vxf body does not name its kind. The type is kept outside it, which is why the bodies
    // can be equal.
    EXPECT_EQ(exact_body(z, errors), y_body);
    EXPECT_EQ(exact_body(mna, errors), y_body);
    nlohmann::json y_json = Record<YMatrix>::to_json(store, y, errors);
    nlohmann::json z_json = Record<ZMatrix>::to_json(store, z, errors);
    nlohmann::json mna_json = Record<MNAMatrix>::to_json(store, mna, errors);
    EXPECT_EQ(y_json.at("type"), 34);
    EXPECT_EQ(z_json.at("type"), 33);
    EXPECT_EQ(mna_json.at("type"), 35);
    std::vector<std::string> keys;
    for (const auto& [key, value] : y_json.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"elements", "frequencies", "properties", "terminals", "type", "type_version"}));
    // The type is taken out after it has been checked; everything left, the type version included,
    // must be equal.
    for (auto* object : {&y_json, &z_json, &mna_json}) object->erase("type");
    EXPECT_EQ(z_json, y_json);
    EXPECT_EQ(mna_json, y_json);
    // Names are ordered by unsigned bytes, so 0xFF comes after "a" and "unused" and has index 2.
    // The value is compared in memory and never turned into text, so the byte is still there.
    EXPECT_EQ(y_json.at("terminals")[2], nlohmann::json::array({ground_terminal_name(), nullptr}));
    // The last three bytes are the name length 1, the byte 0xFF and location 0 for the null
    // terminal.
    EXPECT_EQ(y_body.substr(y_body.size() - 3), text(ground_terminal_name()) + varint(0));
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(TerminalMatrixRecords, OneKindIsRefusedAsAnother) {
    auto y = sample<YMatrixTag>();
    ErrorHandler vxf_errors;
    EXPECT_EQ(vxf_round_trip<ZMatrix>(y, "ZMatrix", vxf_errors), nullptr);
    // The vxf message also gives versions: the highest one the reader takes and the one found. The
    // JSON message below names only the types.
    EXPECT_EQ(vxf_errors.message, "Expected type 'ZMatrix <= 0' , found 'YMatrix == 0'.");
    ErrorHandler json_errors;
    Store store(json_errors);
    // The JSON value goes straight from writer to reader without becoming text, so the reference
    // name causes no trouble and only the type is wrong.
    EXPECT_EQ(Record<ZMatrix>::from_json(Record<YMatrix>::to_json(store, y, json_errors), store, json_errors), nullptr);
    EXPECT_EQ(json_errors.message, "Expected type 'ZMatrix', found 'YMatrix'.");
}

TEST(TerminalMatrixRecords, JsonReading) {
    auto m = std::make_shared<ZMatrix>();
    m->frequencies = {1e9};
    m->elements[{"a", "b"}] = {{50, 0}};
    ErrorHandler unused;
    Store writer(unused);
    const nlohmann::json base = Record<ZMatrix>::to_json(writer, m, unused);
    // The terminal is turned into text so that it can be joined into the member texts of the cases
    // below.
    const std::string t = Record<Terminal>::to_json(writer, terminal(4), unused).dump();
    using json_reading::loads;
    using json_reading::reported;
    using json_reading::throws;
    // Type 33.9 has to throw, because cutting it to 33 would make it a valid ZMatrix. The type
    // version may be missing, but terminals and properties may not, even where they hold nothing.
    // The base has one frequency, so an element with two values is refused.
    json_reading::expect_cases<ZMatrix>(base, {
        {{{"type", "35"}}, reported, "Expected type 'ZMatrix', found 'MNAMatrix'.", nullptr},
        {{{"type", "33.9"}}, throws, "member 'type': store type 33.9 is not a whole number from 0 to 255", nullptr},
        {{{"type_version", ""}}, loads, "", nullptr},
        {{{"terminals", ""}}, throws, "member 'terminals' is missing", nullptr},
        {{{"properties", ""}}, throws, "member 'properties' is missing", nullptr},
        {{{"elements", R"([[["a", "b"], [[1, 0], [2, 0]]]])"}}, throws,
         "member 'elements': element ('a', 'b') has 2 values for 1 frequencies", nullptr},
        {{{"terminals", "[[\"a\", " + t + "], [\"b\", null]]"}}, loads, "",
         [](const ZMatrix& read) {
             // A fatal check, since the next line uses the terminal. Layer 4 is the number given
             // to `terminal(4)` above.
             ASSERT_TRUE(read.terminals.at("a"));
             EXPECT_EQ(read.terminals.at("a")->routing_layer, (Layer{4, 0}));
             EXPECT_EQ(read.terminals.at("b"), nullptr);
         }},
    });
    // A terminal object that cannot be read leaves its entry null and its error.
    nlohmann::json wrong = base;
    // Type 20 is a known type but not a terminal, so the entry fails by its type alone.
    wrong["terminals"] = nlohmann::json::parse(R"([["a", {"type": 20}]])");
    ErrorHandler errors;
    auto read = Record<ZMatrix>::from_json(wrong, writer, errors);
    // The matrix is returned although an error was reported. A caller that tests only the pointer
    // would miss that a terminal was lost.
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->terminals.contains("a"));
    EXPECT_EQ(read->terminals.at("a"), nullptr);
    EXPECT_EQ(errors.message, "Expected type 'Terminal', found 'Port'.");
}

TEST(TerminalMatrixRecords, CountsBeyondTheDataAreRefused) {
    // Each body breaks a different count: 2^50 frequencies, then 3 elements after two good
    // frequencies, then 500 terminals after two zero counts. In each the data ends right after the
    // bad count, so every count needs its own check against what is left.
    const std::string bodies[] = {
        varint(uint64_t(1) << 50),
        varint(2) + doubles({1.0, 2.0}) + varint(3),
        varint(0) + varint(0) + varint(500),
    };
    for (const std::string& body : bodies) {
        ErrorHandler errors;
        EXPECT_EQ(raw_round_trip<YMatrix>(StoreType::YMatrix, 0, body, "YMatrix", errors), nullptr);
        EXPECT_EQ(errors.message, vxf_messages::count_too_large);
    }
}

TEST(TerminalMatrixRecords, DamagedDataFailsCleanly) {
    // Damaged data may still load. If it does, each element must have one value for each
    // frequency, or code that walks both lists by one index would run past the end.
    const auto check = [](const MNAMatrix& read) {
        for (const auto& [key, values] : read.elements) EXPECT_EQ(values.size(), read.frequencies.size());
    };
    // The sample has terminals, a null terminal and unusual numbers, so the damage can fall on
    // every part of the body and on the records it refers to.
    expect_damage_fails_cleanly<MNAMatrix>(sample<MNAMatrixTag>(), "MNAMatrix", StoreType::MNAMatrix, check);
}

}  // namespace
}  // namespace tessel::test_terminal_matrix_records
