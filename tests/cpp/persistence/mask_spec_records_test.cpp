// Mask specification records: exact vxf bodies, round trips that keep operand order, reading that
// simplifies, the JSON object and its reader's cases, nesting limits and damaged data.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../layout/mask_test_support.hpp"
#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "layout/mask_spec.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"
#include "json_reading_cases.hpp"
#include "record_helpers.hpp"

namespace tessel::test_mask_spec_records {
namespace {

using namespace record_helpers;
using namespace mask_test_support;

// The spec is taken by value and moved to the heap, so a case table entry passed in stays
// unchanged.
std::shared_ptr<MaskSpec> shared(MaskSpec spec) { return std::make_shared<MaskSpec>(std::move(spec)); }

// The body of a layer leaf, and of a node with the given operand bodies.
std::string leaf_body(uint32_t layer) { return byte(0) + byte(1) + varint(layer) + varint(0); }
// Builds an undilated, unmoved node: a zero flag byte, a zero type byte for boolean, the operation
// code, then each operand list as a count followed by its bodies. Operand bodies follow one
// another with no type or length in between, so a wrong count shifts the meaning of the bytes
// after it. The codes used here are 0 for union, 1 for intersection and 2 for difference.
std::string node_body(uint8_t operation, const std::vector<std::string>& first, const std::vector<std::string>& second) {
    std::string body = byte(0) + byte(0) + byte(operation) + varint(first.size());
    for (const auto& b : first) body += b;
    body += varint(second.size());
    for (const auto& b : second) body += b;
    return body;
}

// Nests `depth` levels of unions around one leaf, each union with two distinct operands so that
// reading does not fold it away.
std::string deep_body(int depth) {
    // A depth of 1 is the bare leaf, so the loop adds depth - 1 unions. For depth 3 the result is
    // ((layer 0 + layer 1) + layer 2). Each added leaf takes its layer number from the level,
    // which keeps the two operands of a union different.
    std::string body = leaf_body(0);
    for (int level = 1; level < depth; ++level) body = node_body(0, {body, leaf_body(uint32_t(level))}, {});
    return body;
}

// Equality alone is not enough for a round trip, so the text is compared too, where a changed
// operand order shows up. Properties get a check of their own.
void expect_same(const MaskSpec& read, const MaskSpec& original) {
    EXPECT_TRUE(read == original);
    // The stored forms keep the operand order.
    EXPECT_EQ(read.to_string(true), original.to_string(true));
    expect_same_properties(read, original);
}

// Pins the layout byte for byte. The first byte holds flags, 1 for a dilation and 2 for a
// translation, and these values are written after the type byte just when their flag is set. The
// type byte is 1 for a layer and 0 for a boolean node.
TEST(MaskSpecRecords, ExactBodies) {
    ErrorHandler errors;
    struct Case {
        const char* label;
        MaskSpec spec;
        std::string body;
    };
    // The default mask is five zero bytes: flags, type, operation and two empty operand counts. In
    // the moved layer, -3 is stored as 3 * 2 + 1 = 7 and 4 as 4 * 2 = 8, so the magnitude is
    // shifted up to make room for the sign. The difference has both lists, with the dilation
    // between the type byte and the operation byte.
    const Case cases[] = {
        {"bounds", MaskSpec(), std::string(5, '\0')},
        {"dilated layer", MaskSpec::layer_mask({1, 0}, 10000), byte(1) + byte(1) + signed_varint(10000) + varint(1) + varint(0)},
        {"moved layer", MaskSpec::layer_mask({1, 2}, 0, Vector2i{{-3, 4}}),
         byte(2) + byte(1) + varint(7) + varint(8) + varint(1) + varint(2)},  // sign in bit 0
        {"difference", node({layer(1), layer(2)}, {layer(3)}, boolean_difference, -1),
         byte(1) + byte(0) + signed_varint(-1) + byte(2) + varint(2) + leaf_body(1) + leaf_body(2) + varint(1) + leaf_body(3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(exact_body(shared(c.spec), errors), c.body);
    }
    // One handler serves the whole loop, so this single check covers each case.
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(MaskSpecRecords, RoundTripsKeepOrder) {
    // The operands 9, 3 and the inner node are out of layer order on purpose: a reader or writer
    // that sorted them would change the text compared in expect_same.
    auto with_properties = shared(node({layer(9), layer(3), node({layer(5)}, {layer(4)}, boolean_intersection)},
                                       {}, boolean_union, 250, Vector2i{{-100000, 7}}));
    BaseType::add_gds_property(with_properties->properties, 1, "one");
    // The second entry takes the layer number and the 64-bit dilation and translation to their
    // extremes, where INT64_MIN has no positive counterpart of the same type. The last entry is
    // built with raw_node and must stay last, because the code below treats it apart.
    const MaskSpec cases[] = {
        MaskSpec(),
        MaskSpec::layer_mask({4294967295u, 7}, INT64_MIN, Vector2i{{INT64_MAX, INT64_MIN}}),
        node({MaskSpec()}, {layer(0)}, boolean_difference),
        node({layer(8), layer(2)}, {layer(7), layer(1)}, boolean_symmetric_difference),
        raw_node({}, {layer(2), layer(3)}, boolean_difference),  // written as it is, read simplified
    };
    expect_round_trips<MaskSpec>(with_properties, "MaskSpec", "with properties", expect_same);
    // The bound i + 1 leaves out the last entry, which does not come back equal to what was
    // written.
    for (std::size_t i = 0; i + 1 < std::size(cases); ++i)
        expect_round_trips<MaskSpec>(shared(cases[i]), "MaskSpec", cases[i].to_string(false), expect_same);
    ErrorHandler errors;
    // Index 4 is the raw difference with an empty first list. The reader turns it into a union
    // whose first list holds the two operands of the second, so operation and operand1 both differ
    // from the written mask.
    auto read = vxf_round_trip<MaskSpec>(shared(cases[4]), "MaskSpec", errors);
    ASSERT_TRUE(read) << errors.message;
    EXPECT_EQ(read->to_string(false), "(2, 0) + (3, 0)");
    EXPECT_EQ(read->operation, boolean_union);
    EXPECT_EQ(read->operand1.size(), 2u);
}

// Simplification takes place while reading, so the bytes are made by hand here: they hold forms
// that the reader does not keep.
TEST(MaskSpecRecords, ReadingSimplifies) {
    // A union of a leaf twice is the leaf; an intersection keeps one of equal operands.
    ErrorHandler errors;
    auto folded = raw_round_trip<MaskSpec>(StoreType::MaskSpec, 0, node_body(0, {leaf_body(1), leaf_body(1)}, {}),
                                           "MaskSpec", errors);
    ASSERT_TRUE(folded) << errors.message;
    EXPECT_TRUE(folded->is_layer());
    EXPECT_EQ(folded->layer, (Layer{1, 0}));
    // The operand list 2, 1, 2 becomes 2, 1: the first occurrence stays in its place and the later
    // one is dropped. Within a list the operands are shown joined by +, and the intersection
    // stands between the two lists.
    auto deduplicated = raw_round_trip<MaskSpec>(
        StoreType::MaskSpec, 0, node_body(1, {leaf_body(2), leaf_body(1), leaf_body(2)}, {leaf_body(3)}), "MaskSpec",
        errors);
    ASSERT_TRUE(deduplicated) << errors.message;
    EXPECT_EQ(deduplicated->to_string(false), "((2, 0) + (1, 0)) * (3, 0)");
}

TEST(MaskSpecRecords, DamagedBodiesAreRefused) {
    struct Case {
        const char* label;
        std::string body;
        std::string message;
    };
    // Each body is well formed up to one damaged spot, so the message can be tied to that spot.
    // Type 2 and operation 4 are each one past the largest accepted code. The count 2^40 has no
    // operand bytes behind it. The nested count puts the same damage inside a second operand, to
    // show that an error below the top level refuses the whole mask.
    const Case cases[] = {
        {"mask type", byte(0) + byte(2) + byte(0) + byte(0) + byte(0), "Unexpected MaskSpec type: invalid or corrupted file."},
        {"operation", byte(0) + byte(0) + byte(4) + varint(0) + varint(0),
         "Unexpected MaskSpec operation: invalid or corrupted file."},
        {"operand count", byte(0) + byte(0) + byte(0) + varint(1ull << 40), vxf_messages::count_too_large},
        {"nested count", node_body(0, {leaf_body(1), byte(0) + byte(0) + byte(1) + varint(1ull << 40)}, {}),
         vxf_messages::count_too_large},
        {"nested too deeply", deep_body(mask_nesting_limit + 1), vxf_messages::nesting_too_deep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new handler per case keeps an earlier message from being compared with a later
        // expectation.
        ErrorHandler errors;
        EXPECT_EQ(raw_round_trip<MaskSpec>(StoreType::MaskSpec, 0, c.body, "MaskSpec", errors), nullptr);
        EXPECT_EQ(errors.message, c.message);
    }
    // The deepest accepted nesting reads.
    ErrorHandler errors;
    // Together with the limit + 1 case above, this fixes the boundary from both sides. The depth
    // is checked as well, since a reader that folded levels away would also succeed.
    auto deepest = raw_round_trip<MaskSpec>(StoreType::MaskSpec, 0, deep_body(mask_nesting_limit), "MaskSpec", errors);
    ASSERT_TRUE(deepest) << errors.message;
    EXPECT_EQ(deepest->nesting_depth(), mask_nesting_limit);
}

// The writers apply the same limit as the readers, so a mask that could not be read again is
// reported when it is stored.
TEST(MaskSpecRecords, WritersRefuseMasksTooDeepToRead) {
    const std::string message = "Mask specifications nested more than " + std::to_string(mask_nesting_limit) +
                                " levels deep cannot be stored.";
    auto too_deep = shared(nested(mask_nesting_limit + 1));
    ErrorHandler errors;
    const std::string bytes = to_vxf_bytes(too_deep, false, errors);
    EXPECT_EQ(errors.message, message);
    // The record type 8 is followed by the five zero bytes of a default mask. The refused mask is
    // thus replaced by a readable one, and it is the error that tells the caller the content was
    // not stored.
    EXPECT_EQ(bytes.substr(VxfStream::header_size), byte(8) + std::string(5, '\0'));  // a complete record
    ErrorHandler json_errors;
    Store store(json_errors);
    // JSON has no such placeholder: the refused mask gives null.
    EXPECT_TRUE(Record<MaskSpec>::to_json(store, too_deep, json_errors).is_null());
    EXPECT_EQ(json_errors.message, message);
    // At the limit both forms read back.
    expect_round_trips<MaskSpec>(shared(nested(mask_nesting_limit)), "MaskSpec", "deepest", expect_same);
}

TEST(MaskSpecRecords, JsonObject) {
    ErrorHandler errors;
    Store store(errors);
    auto spec = shared(node({layer(1)}, {MaskSpec::layer_mask({2, 3}, 5, Vector2i{{-1, 2}})}, boolean_intersection, -7));
    // Compared as text, with members in alphabetical order. The operands are plain field objects
    // without type, type_version or properties, which belong to the outer record. A layer operand
    // still carries an operation and two empty operand lists, and lengths are written as integers.
    EXPECT_EQ(json_compact(Record<MaskSpec>::to_json(store, spec, errors)),
              R"({"dilation":-7,"layer":[0,0],"mask_type":"boolean",)"
              R"("operands0":[{"dilation":0,"layer":[1,0],"mask_type":"layer","operands0":[],"operands1":[],"operation":"+","translation":[0,0]}],)"
              R"("operands1":[{"dilation":5,"layer":[2,3],"mask_type":"layer","operands0":[],"operands1":[],"operation":"+","translation":[-1,2]}],)"
              R"("operation":"*","properties":null,"translation":[0,0],"type":8,"type_version":"0.0"})");
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(MaskSpecRecords, JsonReading) {
    // The outer dilation 3 and translation (4, -5) are nonzero so that the cases below can tell
    // whether they were kept, added to an operand or dropped.
    const nlohmann::json base = nlohmann::json::parse(
        R"({"type":8,"type_version":"0.0","properties":null,"mask_type":"boolean","layer":[0,0],"operation":"-",)"
        R"("operands0":[{"mask_type":"layer","layer":[1,0],"operation":"+","operands0":[],"operands1":[],"dilation":0,"translation":[0,0]}],)"
        R"("operands1":[{"mask_type":"layer","layer":[2,0],"operation":"+","operands0":[],"operands1":[],"dilation":0,"translation":[0,0],)"
        R"("type":7,"properties":{"bad":1}}],"dilation":3,"translation":[4,-5]})");
    using json_reading::loads;
    using json_reading::reported;
    using json_reading::throws;
    // Each case starts from the base and replaces the listed members with the given JSON text; an
    // empty text removes the member. The second value says whether the object loads, is reported
    // through the error handler or throws.
    json_reading::expect_cases<MaskSpec>(base, {
        // Members "type" and "properties" of nested field objects are ignored.
        {{}, loads, "", [](const MaskSpec& s) {
             // The text form scales the stored integers by 1e-5, so dilation 3 is shown as 3e-05.
             EXPECT_EQ(s.to_string(true), "MaskSpec(operand1=[MaskSpec((1, 0))], operand2=[MaskSpec((2, 0))], "
                                          "operation='-', dilation=3e-05, translation=(4e-05, -5e-05))");
         }},
        // A layer with any operation or operands: they have no meaning and read as a layer mask has
        // them.
        {{{"mask_type", R"("layer")"}, {"layer", "[6, 1]"}, {"operation", R"("^")"}}, loads, "", [](const MaskSpec& s) {
             EXPECT_EQ(s, MaskSpec::layer_mask({6, 1}, 3, Vector2i{{4, -5}}));
             EXPECT_EQ(s.operation, boolean_union);
             EXPECT_TRUE(s.operand1.empty() && s.operand2.empty());
         }},
        // Unknown texts read as boolean and union; the node is simplified as the constructor does:
        // a union merges its operand lists.
        {{{"mask_type", "1"}, {"operation", R"("/")"}}, loads, "", [](const MaskSpec& s) {
             EXPECT_FALSE(s.is_layer());
             EXPECT_EQ(s.operation, boolean_union);
             // One operand from each base list ends up in operand1, which is why it has two.
             EXPECT_EQ(s.operand1.size(), 2u);
             EXPECT_TRUE(s.operand2.empty());
             EXPECT_EQ(s.dilation, 3);
         }},
        // A lone operand is folded in, dilation and translation added.
        {{{"operands1", "[]"}}, loads, "", [](const MaskSpec& s) {
             // Layer (1, 0) had dilation 0 and no translation, so the sums are 0 + 3 and (0 + 4, 0
             // - 5).
             EXPECT_EQ(s, MaskSpec::layer_mask({1, 0}, 3, Vector2i{{4, -5}}));
         }},
        // The full bounds have no dilation, as the constructor makes them.
        {{{"operands0", "[]"}, {"operands1", "[]"}}, loads, "", [](const MaskSpec& s) {
             EXPECT_EQ(s, MaskSpec({}, {}, boolean_difference, 3, Vector2i{{4, -5}}));
             EXPECT_EQ(s.dilation, 0);
         }},
        {{{"operands0", "{}"}}, throws, "", nullptr},
        {{{"operands1", ""}}, throws, "[json.exception.out_of_range.403] key 'operands1' not found", nullptr},
        {{{"translation", "[1]"}}, throws, "[json.exception.out_of_range.401] array index 1 is out of range", nullptr},
        {{{"dilation", R"("3")"}}, throws, "[json.exception.type_error.302] type must be number, but is string", nullptr},
        {{{"properties", ""}}, throws, "member 'properties' is missing", nullptr},
        {{{"type", "7"}}, reported, "Expected type 'MaskSpec', found 'LayerSpec'.", nullptr},
    });
}

TEST(MaskSpecRecords, JsonNestingIsBounded) {
    // Depth 1 is a single layer object, and each pass of the loop wraps the value so far in one
    // more intersection.
    auto nested_json = [](int depth) {
        nlohmann::json value = {{"mask_type", "layer"}, {"layer", {1, 0}}, {"operation", "+"}, {"operands0", nlohmann::json::array()},
                                {"operands1", nlohmann::json::array()}, {"dilation", 0}, {"translation", {0, 0}}};
        for (int level = 1; level < depth; ++level) {
            // Two operands each, so that simplification folds no level away.
            nlohmann::json other = {{"mask_type", "layer"}, {"layer", {2, 0}}, {"operation", "+"},
                                    {"operands0", nlohmann::json::array()}, {"operands1", nlohmann::json::array()},
                                    {"dilation", 0}, {"translation", {0, 0}}};
            // The inner value is moved into the new node and then assigned again from outer, which
            // avoids copying the whole nested tree at each level.
            nlohmann::json outer = {{"mask_type", "boolean"}, {"layer", {0, 0}}, {"operation", "*"},
                                    {"operands0", nlohmann::json::array({std::move(value), std::move(other)})},
                                    {"operands1", nlohmann::json::array()}, {"dilation", 0}, {"translation", {0, 0}}};
            value = std::move(outer);
        }
        // Just the outermost object is a record, so type and properties are added after the loop.
        value["type"] = 8;
        value["properties"] = nullptr;
        return value;
    };
    ErrorHandler errors;
    Store store(errors);
    auto deepest = Record<MaskSpec>::from_json(nested_json(mask_nesting_limit), store, errors);
    ASSERT_TRUE(deepest) << errors.message;
    EXPECT_EQ(deepest->nesting_depth(), mask_nesting_limit);
    // The message is compared, so the exception is caught by hand. Unlike the vxf reader, which
    // reports excessive nesting through the handler, the JSON reader throws.
    try {
        Record<MaskSpec>::from_json(nested_json(mask_nesting_limit + 1), store, errors);
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "Mask specifications nested more than " +
                                             std::to_string(mask_nesting_limit) + " levels deep cannot be read.");
    }
}

TEST(MaskSpecRecords, DamagedData) {
    // The mask combines a dilated leaf, a moved inner union, a negative outer dilation and
    // properties, so damage can strike many kinds of field.
    auto spec = shared(node({layer(1), MaskSpec::layer_mask({2, 0}, 5)}, {node({layer(3)}, {layer(4)}, boolean_union, 0,
                                                                                 Vector2i{{1, -1}})},
                            boolean_difference, -20));
    BaseType::add_gds_property(spec->properties, 3, "three");
    expect_damage_fails_cleanly<MaskSpec>(spec, "MaskSpec", StoreType::MaskSpec, [](const MaskSpec& s) {
        // Damaged bytes can still form a valid mask, so what is demanded of a mask that reads is
        // the nesting bound rather than particular content.
        EXPECT_LE(s.nesting_depth(), mask_nesting_limit);
    });
}

}  // namespace
}  // namespace tessel::test_mask_spec_records
