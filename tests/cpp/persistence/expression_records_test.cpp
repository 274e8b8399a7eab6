// Expression records: vxf and JSON round trips, exact bytes and members, embedded fields,
// compilation after reading, malformed JSON and damaged vxf data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/expression.hpp"
#include "core/properties.hpp"
#include "persistence/json_values.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_stream.hpp"
#include "embedding_holders.hpp"
#include "record_helpers.hpp"

namespace tessel::test_expression_records {
namespace {

using namespace record_helpers;

using Holder = record_helpers::ExpressionHolder;

// Parameter u; a = 0.5, b = u * a, c = b + a.
std::shared_ptr<Expression> chain() {
    auto e = std::make_shared<Expression>(std::vector<std::string>{"u"});
    e->add_expression("a", 0.5);
    e->add_expression("b", "u * a");
    e->add_expression("c", "b + a");
    return e;
}

TEST(ExpressionRecords, RoundTripsThroughBothForms) {
    struct Case { const char* label; std::function<std::shared_ptr<Expression>()> make; };
    const Case cases[] = {
        {"empty", [] { return std::make_shared<Expression>(); }},
        {"parameters only", [] { return std::make_shared<Expression>(std::vector<std::string>{"x", "y"}); }},
        {"numbers without parameters", [] {
             auto e = std::make_shared<Expression>();
             e->add_expression("big", 1e300);
             e->add_expression("tiny", -4.9e-324);
             e->add_expression("exact", 0.1);
             return e;
         }},
        {"chain with properties", [] {
             auto e = chain();
             BaseType::add_gds_property(e->properties, 5, "five");
             return e;
         }},
        {"repeated names and bytes outside ASCII", [] {
             auto e = std::make_shared<Expression>(std::vector<std::string>{"y", std::string("\xC3\xA9z")});
             e->add_expression("y", "y + 1");
             e->add_expression("w", "2 * y");
             return e;
         }},
    };
    // Besides equality: compiled on reading, the same text form and the same properties.
    const auto expect_same = [](const Expression& read, const Expression& original) {
        EXPECT_EQ(read, original);
        EXPECT_TRUE(read.compiled);
        EXPECT_EQ(read.to_string(true), original.to_string(true));
        expect_same_properties(read, original);
    };
    for (const Case& c : cases) expect_round_trips<Expression>(c.make(), "Expression", c.label, expect_same);
}

// vxf keeps a formula's last computed value, JSON does not; parameters come back 0 from both, and
// after either read the formulas are compiled and the next evaluation recomputes them.
TEST(ExpressionRecords, ValuesAfterReading) {
    auto original = chain();
    ErrorHandler errors;
    ASSERT_TRUE(original->compile(errors));
    ASSERT_TRUE(original->evaluate(4.0));
    const std::vector<double> computed = original->values();
    ASSERT_EQ(computed, (std::vector<double>{0.5, 2.0, 2.5}));

    auto from_vxf = vxf_round_trip<Expression>(original, "Expression", errors);
    auto from_json = store_round_trip<Expression>(original, "Expression", errors);
    ASSERT_TRUE(from_vxf && from_json) << errors.message;
    EXPECT_EQ(from_vxf->values(), computed);
    EXPECT_EQ(from_json->values(), (std::vector<double>{0.5, 0.0, 0.0}));
    for (const auto& read : {from_vxf, from_json}) {
        EXPECT_EQ(read->entries[0].value, 0.0);
        ASSERT_TRUE(read->evaluate(6.0));
        EXPECT_EQ(read->values(), (std::vector<double>{0.5, 3.0, 3.5}));
    }
}

TEST(ExpressionRecords, ExactRecordBytes) {
    ErrorHandler errors;
    // Content bytes: the stream header, then the record's kind byte and body (no properties
    // location in content streams).
    auto body_of = [&](const std::shared_ptr<Expression>& e) {
        std::string bytes = to_vxf_bytes(e, false, errors);
        EXPECT_EQ(bytes.at(VxfStream::header_size), char(StoreType::Expression));
        return bytes.substr(VxfStream::header_size + 1);
    };
    EXPECT_EQ(body_of(std::make_shared<Expression>()), std::string("\x00\x00", 2));

    auto e = chain();
    ASSERT_TRUE(e->compile(errors));
    ASSERT_TRUE(e->evaluate(4.0));
    const std::string expected = std::string("\x01\x01u\x03", 4) +                         // one parameter, u; 3 entries
                                 std::string("\x01" "a" "\x00", 3) + doubles({0.5}) +  // number
                                 std::string("\x01" "b" "\x05" "u * a") + doubles({2.0}) +
                                 std::string("\x01" "c" "\x05" "b + a") + doubles({2.5});
    EXPECT_EQ(body_of(e), expected);
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(ExpressionRecords, ExactJsonMembers) {
    auto e = chain();
    e->add_expression("empty", std::string());  // an empty text is a number entry of value 0
    ErrorHandler errors;
    Store store(errors);
    EXPECT_EQ(json_compact(Record<Expression>::to_json(store, e, errors)),
              R"({"expressions":[{"name":"a","value":0.5,"variant":"float64"},)"
              R"({"name":"b","value":"u * a","variant":"str"},{"name":"c","value":"b + a","variant":"str"},)"
              R"({"name":"empty","value":0.0,"variant":"float64"}],"parameters":["u"],"properties":null,)"
              R"("type":4,"type_version":"0.0"})");
    EXPECT_EQ(json_compact(Record<Expression>::to_json(store, std::make_shared<Expression>(), errors)),
              R"({"expressions":[],"parameters":[],"properties":null,"type":4,"type_version":"0.0"})");

    // The embeddable fields are the same object without the three record members.
    nlohmann::json fields;
    Record<Expression>::fields_to_json(fields, *e);
    nlohmann::json whole = Record<Expression>::to_json(store, e, errors);
    for (const char* key : {"properties", "type", "type_version"}) whole.erase(key);
    EXPECT_EQ(fields, whole);
}

// fields_from_json replaces the entries, parameter count and compiled flag and keeps the rest.
TEST(ExpressionRecords, FieldsReplaceOnlyTheEntries) {
    Expression target({"old"});
    target.add_expression("k", "old + 1");
    ErrorHandler errors;
    ASSERT_TRUE(target.compile(errors));
    BaseType::add_gds_property(target.properties, 1, "kept");
    const auto properties = target.properties;

    nlohmann::json fields;
    Record<Expression>::fields_to_json(fields, *chain());
    Record<Expression>::fields_from_json(fields, target);
    EXPECT_EQ(target, *chain());
    EXPECT_FALSE(target.compiled);
    EXPECT_EQ(target.properties, properties);
    ASSERT_TRUE(target.compile(errors));
    ASSERT_TRUE(target.evaluate(2.0));
    EXPECT_EQ(target.values(), (std::vector<double>{0.5, 1.0, 1.5}));

    // A malformed value throws and leaves the target as it was.
    nlohmann::json broken = fields;
    broken["expressions"][2].erase("value");
    EXPECT_THROW(Record<Expression>::fields_from_json(broken, target), JsonDataError);
    EXPECT_EQ(target, *chain());
    EXPECT_TRUE(target.compiled);
}

// Other records embed the fields: they read exactly their own bytes, are compiled, and leave the
// holder's base part alone.
TEST(ExpressionRecords, EmbeddedFieldsReadExactlyTheirBytes) {
    auto holder = std::make_shared<Holder>();
    holder->before = -1.25;
    holder->after = 7.5;
    ErrorHandler errors;
    // Built in place: the holder's expression is never copied entry by entry.
    Record<Expression>::fields_from_json(nlohmann::json::parse(R"({"parameters":["u"],"expressions":[)"
                                                       R"({"name":"a","variant":"float64","value":0.5},)"
                                                       R"({"name":"b","variant":"str","value":"u * a"}]})"),
                                 holder->expression);
    BaseType::add_gds_property(holder->properties, 2, "holder");

    auto read = read_stream<Holder>(write_stream<Holder>({holder}, errors), "Expression", errors);
    ASSERT_EQ(read.size(), 1u);
    ASSERT_TRUE(read[0]) << errors.message;
    EXPECT_EQ(read[0]->before, -1.25);
    EXPECT_EQ(read[0]->after, 7.5);
    EXPECT_EQ(read[0]->expression, holder->expression);
    EXPECT_TRUE(read[0]->expression.compiled);
    ASSERT_TRUE(read[0]->expression.evaluate(8.0));
    EXPECT_EQ(read[0]->expression.values(), (std::vector<double>{0.5, 4.0}));
    ASSERT_TRUE(read[0]->properties);
    EXPECT_EQ(read[0]->expression.properties, nullptr);
}

// A stored formula that does not compile is reported while the object is still returned; a text
// nested too deeply for the compiler is one such formula.
TEST(ExpressionRecords, FormulasThatDoNotCompile) {
    const std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')');
    const std::string texts[] = {"zz + 1", "a +", deep};
    for (const std::string& text : texts) {
        // The compiler itself says where it stops, with the entry before as the one variable.
        double value = 0;
        const ExpressionVariable variables[] = {{"a", &value}};
        int32_t position = 0;
        ASSERT_FALSE(compile_expression_text(text.c_str(), variables, 1, &position));
        const std::string expected =
            "Compilation error near position " + std::to_string(position) + " in expression \"" + text + "\".";

        for (bool through_store : {false, true}) {
            SCOPED_TRACE(text.substr(0, 10) + (through_store ? " (JSON)" : " (vxf)"));
            auto original = std::make_shared<Expression>();
            original->add_expression("a", 1.0);
            original->add_expression("bad", text);
            original->add_expression("after", "a * 2");
            ErrorHandler errors;
            auto read = through_store ? store_round_trip<Expression>(original, "Expression", errors)
                                      : vxf_round_trip<Expression>(original, "Expression", errors);
            ASSERT_TRUE(read);
            EXPECT_EQ(errors.message, expected);
            EXPECT_TRUE(read->compiled);
            EXPECT_EQ(*read, *original);
            EXPECT_FALSE(read->entries[1].tree);
            EXPECT_FALSE(read->entries[2].tree);
        }
    }
}

TEST(ExpressionRecords, MalformedJson) {
    const std::string good = R"("parameters":["u"],"properties":null,"type":4,"expressions":[)";
    struct Case { std::string text; const char* message; bool throws; };
    const Case cases[] = {
        {R"({"type":2})", "Expected type 'Expression', found 'Properties'.", false},
        {R"({"type":32})", "Expected type 'Expression', found 'Interpolator'.", false},
        {"{" + good + R"({"name":"a","variant":"Str","value":"1"}]})",
         "member 'expressions': Invalid expression variant: Str", true},
        {"{" + good + R"({"name":"a","variant":"str"}]})", "member 'expressions/value' is missing", true},
        {"{" + good + R"({"name":"a\u0000b","variant":"str","value":"1"}]})",
         "member 'expressions/name': embedded null character", true},
        {"{" + good + R"({"name":"a","variant":"str","value":"1\u0000+1"}]})",
         "member 'expressions/value': embedded null character", true},
        {R"({"type":4,"parameters":["u\u0000v"],"expressions":[],"properties":null})",
         "member 'parameters': embedded null character", true},
        {"{" + good + R"({"name":"a","variant":"float64","value":"1"}]})", nullptr, true},
        {"{" + good + R"({"name":"a","variant":"str","value":1}]})", nullptr, true},
        {"{" + good + R"({"variant":"str","value":"1"}]})", nullptr, true},
        {"{" + good + R"(7]})", nullptr, true},
        {R"({"type":4,"parameters":["u"],"expressions":[]})", nullptr, true},  // no "properties"
        {R"({"type":4,"parameters":[1],"expressions":[],"properties":null})", nullptr, true},
        {R"({"parameters":[],"expressions":[],"properties":null})", nullptr, true},
        {R"([4])", nullptr, true},
        {R"({"type":4,"parameters":[],"expressions":[],"properties":{"type":12,"data":[]}})",
         "Expected type 'Properties', found 'Rectangle'.", false},
    };
    ErrorHandler unused;
    Store store(unused);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ErrorHandler errors;
        const nlohmann::json value = nlohmann::json::parse(c.text);
        if (c.throws) {
            try {
                Record<Expression>::from_json(value, store, errors);
                ADD_FAILURE() << "no exception";
            } catch (const std::exception& e) {
                if (c.message) {
                    EXPECT_EQ(std::string(e.what()), c.message);
                }
            }
        } else {
            EXPECT_EQ(Record<Expression>::from_json(value, store, errors), nullptr);
            EXPECT_EQ(errors.message, c.message);
        }
    }
}

// The store turns a reader's exception into an error and loads nothing.
TEST(ExpressionRecords, StoreReportsReaderExceptions) {
    auto e = chain();
    ErrorHandler errors;
    auto out = memory();
    {
        Store store(out, Store::write_mode, errors);
        store.write_object(e, true, errors);
        store.close(errors);
    }
    std::string text = out->str();
    const std::string variant = R"("variant":"str")";
    text.replace(text.find(variant), variant.size(), R"("variant":"Str")");
    Store store(memory(text), Store::read_mode, errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    EXPECT_EQ(store.read_object<Expression>(e->id(), true, "Expression", errors), nullptr);
    EXPECT_EQ(errors.message,
              "Invalid or corrupted JSON data in 'Expression': member 'expressions': Invalid expression variant: Str");
}

// Names and formulas are compiled up to their first NUL; stored ones holding one are refused.
TEST(ExpressionRecords, VxfTextsWithNulAreRefused) {
    const std::string nul("a\0b", 3);
    struct Case {
        const char* name;
        std::shared_ptr<Expression> expression;
    };
    auto with_parameter = std::make_shared<Expression>(std::vector<std::string>{nul});
    auto with_name = std::make_shared<Expression>(std::vector<std::string>{"u"});
    with_name->add_expression(nul, 1.0);
    auto with_formula = std::make_shared<Expression>(std::vector<std::string>{"u"});
    with_formula->add_expression("f", std::string("u\0+1", 4));
    for (const Case& c : {Case{"parameter", with_parameter}, Case{"name", with_name}, Case{"formula", with_formula}}) {
        SCOPED_TRACE(c.name);
        ErrorHandler errors;
        EXPECT_FALSE(vxf_round_trip<Expression>(c.expression, "Expression", errors));
        EXPECT_EQ(errors.message, "Invalid or corrupted vxf data: embedded null character.");
    }
}

TEST(ExpressionRecords, CountsBeyondTheDataAreRefused) {
    struct Case { const char* label; std::string body; };
    const uint64_t largest = std::numeric_limits<uint64_t>::max();
    const Case cases[] = {
        {"parameter count", varint(largest)},
        {"entry count", varint(0) + varint(largest)},
        // Entries take at least 10 bytes each; the trailer after the record is far shorter.
        {"entry count above the bytes left", varint(0) + varint(100000)},
        {"name length", varint(1) + varint(0xFFFFFFFF)},
        {"text length", varint(0) + varint(1) + varint(0) + varint(0xFFFFFF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ErrorHandler errors;
        EXPECT_EQ(raw_round_trip<Expression>(StoreType::Expression, 0, c.body, "Expression", errors), nullptr);
        EXPECT_EQ(errors.message, vxf_messages::count_too_large);
    }
}

// Every single-byte change of a valid stream, and every cut of a valid record body, either loads
// or reports an error; nothing crashes or reads past the data. Whatever loads is compiled and
// keeps its parameter count within its entries.
TEST(ExpressionRecords, DamagedDataFailsCleanly) {
    auto original = chain();
    BaseType::add_gds_property(original->properties, 3, "abc");
    expect_damage_fails_cleanly<Expression>(original, "Expression", StoreType::Expression, [](const Expression& read) {
        EXPECT_TRUE(read.compiled);
        EXPECT_LE(read.parameter_count, read.entries.size());
    });
}

}  // namespace
}  // namespace tessel::test_expression_records
