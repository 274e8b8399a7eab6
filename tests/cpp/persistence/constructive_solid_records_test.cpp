// Constructive solid records: vxf and JSON round trips of nested and shared operands through a real
// VxfStream and Store, the JSON reading rules, operation codes out of range, records that refer
// back to themselves, the nesting bound, the 3D dispatch, and damaged data.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../geometry/kernel_test_support.hpp"
#include "../layout/solid_test_support.hpp"
#include "layout/polygon.hpp"
#include "core/properties.hpp"
#include "layout/constructive_solid.hpp"
#include "layout/extruded.hpp"
#include "layout/polyhedron.hpp"
#include "layout/structure3d_equality.hpp"
#include "persistence/store.hpp"
#include "persistence/structure3d_records.hpp"
#include "persistence/vxf_stream.hpp"
#include "record_helpers.hpp"

namespace tessel::test_constructive_solid_records {
namespace {

using nlohmann::json;
using namespace record_helpers;
using namespace solid_test;
using kernel_test::box;

// (a + slab) − a, with the tetrahedron a shared by both levels and a member of both sets of the
// outer solid.
std::shared_ptr<ConstructiveSolid> sample() {
    // All three places hold the same pointer, so a vxf record can keep the identity. A copy per
    // place would still pass the content checks but not the address checks of the vxf test.
    auto a = tetrahedron();
    auto slab = std::make_shared<Extruded>(medium("SiO2"), std::make_shared<Polygon>(box(0, 0, 1000, 1000)),
                                           Vector2i{{0, 100}}, Vector2i{{0, 0}}, 2);
    // The second set is left empty on purpose, so each round trip also covers a solid with no
    // second operand.
    auto inner = std::make_shared<ConstructiveSolid>(OperandSet{a, slab}, OperandSet{}, boolean_union, medium());
    auto outer =
        std::make_shared<ConstructiveSolid>(OperandSet{inner, a}, OperandSet{a}, boolean_difference, medium("Ge"));
    BaseType::add_gds_property(outer->properties, 18, "csg");
    return outer;
}

// The members of a read solid match the original's kind for kind and content for content.
void expect_same_shape(const ConstructiveSolid& read, const ConstructiveSolid& original) {
    // The set sizes count direct members only, while operand_count(true) also descends into nested
    // solids. The store test runs this check too, after its read has split the shared tetrahedron
    // into separate objects, so the count must not depend on sharing.
    EXPECT_EQ(read.operation(), original.operation());
    EXPECT_TRUE(read.medium->equals(original.medium));
    EXPECT_EQ(read.operand1().size(), original.operand1().size());
    EXPECT_EQ(read.operand2().size(), original.operand2().size());
    EXPECT_EQ(read.operand_count(true), original.operand_count(true));
    ErrorHandler errors;
    EXPECT_EQ(read.bounds(errors), original.bounds(errors));
}

// Returns the first member of the kind, or null. In the sample each set holds at most one member
// of a kind, so the iteration order of the set does not affect the result. The pointer is borrowed
// and lasts only as long as something still owns the member.
const Structure3D* find_kind(const OperandSet& set, Structure3DKind kind) {
    for (const auto& member : set)
        if (member->kind() == kind) return member.get();
    return nullptr;
}

TEST(ConstructiveSolidRecords, VxfRoundTripKeepsSharing) {
    const MediumPrototype prototype;
    const auto original = sample();
    ErrorHandler errors;
    auto read = vxf_round_trip<ConstructiveSolid>(original, "ConstructiveSolid", errors);
    ASSERT_TRUE(read) << errors.message;
    expect_same_shape(*read, *original);
    ASSERT_TRUE(read->properties);
    EXPECT_EQ(*read->properties, *original->properties);
    // One record per object: the tetrahedron in both sets and inside the nested solid is one object.
    const Structure3D* shared = find_kind(read->operand1(), Structure3DKind::Polyhedron);
    ASSERT_TRUE(shared);
    // Compares addresses, not contents: a reader that built an equal second tetrahedron for this
    // set would fail here.
    EXPECT_EQ(read->operand2().begin()->get(), shared);
    // The cast relies on find_kind having matched the kind. A null result stays null through it
    // and is caught by the assertion that follows.
    const auto* inner =
        static_cast<const ConstructiveSolid*>(find_kind(read->operand1(), Structure3DKind::ConstructiveSolid));
    ASSERT_TRUE(inner);
    EXPECT_EQ(find_kind(inner->operand1(), Structure3DKind::Polyhedron), shared);
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(ConstructiveSolidRecords, StoreRoundTripWritesMembersInline) {
    const MediumPrototype prototype;
    const auto original = sample();
    ErrorHandler errors;
    auto read = store_round_trip(original, "ConstructiveSolid", errors);
    ASSERT_TRUE(read) << errors.message;
    expect_same_shape(*read, *original);
    // Inline members are read as new objects: the shared tetrahedron comes back once per place.
    const Structure3D* first = find_kind(read->operand1(), Structure3DKind::Polyhedron);
    ASSERT_TRUE(first);
    // The opposite of the vxf expectation: different addresses here, with equality of content
    // checked separately on the next line.
    EXPECT_NE(read->operand2().begin()->get(), first);
    EXPECT_TRUE(structures3d_equal(**read->operand2().begin(), *first));

    // The round trip above would also pass if writer and reader shared the same mistake, so the
    // written JSON is checked directly as well.
    Store store(errors);
    const json object = Record<ConstructiveSolid>::to_json(store, original, errors);
    EXPECT_EQ(object.at("operation"), "-");
    EXPECT_EQ(object.at("type"), 18);
    ASSERT_EQ(object.at("operands").size(), 2u);
    EXPECT_EQ(object.at("operands").at(0).size(), 2u);
    // The element is a full object with its own type code, not a reference to the tetrahedron
    // already written in the first set.
    EXPECT_EQ(object.at("operands").at(1).at(0).at("type"), 16);
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(ConstructiveSolidRecords, JsonReadingRules) {
    const MediumPrototype prototype;
    ErrorHandler errors;
    Store store(errors);
    // One valid member and one valid medium serve as building blocks, so each failure below comes
    // from the part that was changed.
    const json member = Record<Polyhedron>::to_json(store, tetrahedron(), errors);
    const json m = Record<Medium>::to_json(store, medium(), errors);
    // Builds a complete solid object in which only the operands and the operation vary. The nested
    // braces become a JSON object, not an array, because every inner pair starts with a string.
    auto value = [&](json operands, json operation) {
        return json{
            {"type", 18}, {"operands", operands}, {"operation", operation}, {"medium", m}, {"properties", nullptr}};
    };
    struct Case {
        const char* name;
        json operation;
        BooleanOperation expected;
    };
    // The four operator texts map to their operations and anything else falls back to union
    // without an error. The number 2 is the telling case: as a vxf operation byte it means
    // difference, but in JSON it is not taken as a code.
    const Case cases[] = {
        {"union", "+", boolean_union},           {"intersection", "*", boolean_intersection},
        {"difference", "-", boolean_difference}, {"symmetric difference", "^", boolean_symmetric_difference},
        {"another text", "x", boolean_union},    {"a number", 2, boolean_union},
        {"null", nullptr, boolean_union},
    };
    for (const Case& c : cases) {
        // The null in second place stands for an empty set and is accepted, here with every
        // operation.
        auto read = Record<ConstructiveSolid>::from_json(value(json::array({json::array({member}), nullptr}), c.operation),
                                                 store, errors);
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(read->operation(), c.expected) << c.name;
        EXPECT_EQ(read->operand1().size(), 1u);
        EXPECT_TRUE(read->operand2().empty());
    }
    // Equal elements are distinct members.
    auto twice = Record<ConstructiveSolid>::from_json(value(json::array({json::array({member, member}), json::array()}), "+"),
                                              store, errors);
    ASSERT_TRUE(twice);
    // Each array element is parsed into its own object, so two identical texts give two members.
    // In a vxf record, two references to one location give a single member instead.
    EXPECT_EQ(twice->operand1().size(), 2u);
    EXPECT_EQ(errors.level, 0) << errors.message;

    // Malformed operands throw instead of returning null with a message: one set where two are
    // needed, a value that is no array, and a number in place of the second set, where null would
    // be accepted.
    for (const json& operands : {json::array({json::array()}), json(5), json::array({json::array(), 5})}) {
        ErrorHandler e;
        EXPECT_ANY_THROW(Record<ConstructiveSolid>::from_json(value(operands, "+"), store, e)) << operands.dump();
    }
    ErrorHandler failing_member;
    json broken = member;
    // Type 12 is a known record type but not a 3D one. One unreadable member makes the whole solid
    // fail, and the member's own message reaches the caller.
    broken["type"] = 12;
    EXPECT_FALSE(
        Record<ConstructiveSolid>::from_json(value(json::array({json::array({broken}), nullptr}), "+"), store, failing_member));
    EXPECT_EQ(failing_member.message, "Expected 3D structure type, found 'Rectangle'.");
    ErrorHandler wrong;
    // The object has no field but its type, so the expected message appears only if the type is
    // checked before the other fields are read.
    EXPECT_FALSE(Record<ConstructiveSolid>::from_json(json::parse(R"({"type": 16})"), store, wrong));
    EXPECT_EQ(wrong.message, "Expected type 'ConstructiveSolid', found 'Polyhedron'.");
}

// Writes the medium, then raw records at predictable locations: each body may refer to the
// medium's location and to the locations of the records (record i lies at locations[i]).
std::string raw_stream(const std::vector<std::function<std::string(uint64_t, const std::vector<uint64_t>&)>>& bodies,
                       const std::vector<std::size_t>& sizes) {
    // Each entry of sizes must equal the byte length of the matching body. Locations are worked
    // out before any body exists, which is what lets a record refer to itself or to a later one; a
    // wrong size would shift every location after it.
    ErrorHandler errors;
    auto bytes = memory();
    {
        VxfStream stream(bytes, VxfStream::write_mode, errors);
        const uint64_t m = stream.write_object(medium(), false, errors);
        // A full-stream record is its kind byte, a one-byte properties location and its body.
        std::vector<uint64_t> locations;
        // Locations are offsets into the buffer, so the medium has to be written before this
        // point. With bodies of 5 bytes each, a first record at n puts the second at n + 2 + 5 = n
        // + 7.
        uint64_t next = bytes->str().size();
        for (std::size_t size : sizes) {
            locations.push_back(next);
            next += 2 + size;
        }
        for (const auto& body : bodies) {
            const std::string b = body(m, locations);
            stream.write_object(std::make_shared<RawRecord>(StoreType::ConstructiveSolid, 0, b), true, errors);
        }
        stream.close(errors);
    }
    // Writing must succeed even for bad bodies, because they are written as raw bytes. The errors
    // the tests look for come from reading alone.
    EXPECT_EQ(errors.level, 0) << errors.message;
    return bytes->str();
}

TEST(ConstructiveSolidRecords, ReadersRefuseBadCodesAndCycles) {
    const MediumPrototype prototype;
    // A body is the medium location, the count and locations of the first set, the same for the
    // second set, and one operation byte. Two zero counts therefore mean two empty sets, and such
    // a body takes 1 + 2 + 1 = 4 bytes.
    const std::string empty_sets = varint(0) + varint(0);
    // Operation bytes beyond the four codes.
    for (uint8_t code : {4, 0x80, 0xFF}) {
        // The code 4 is the first one past the valid range 0 to 3. The other two have the top bit
        // set, so they would turn negative if the byte were read as signed and could slip past a
        // check of the upper bound alone.
        const std::string bytes =
            raw_stream({[&](uint64_t m, const std::vector<uint64_t>&) { return varint(m) + empty_sets + byte(code); }},
                       {1 + empty_sets.size() + 1});
        ErrorHandler errors;
        const auto read = read_stream<ConstructiveSolid>(bytes, "ConstructiveSolid", errors);
        // A refused record keeps its place in the result as a null entry, so the list still has
        // one element.
        ASSERT_EQ(read.size(), 1u);
        EXPECT_FALSE(read[0]) << int(code);
        EXPECT_NE(errors.message.find("operation"), std::string::npos) << errors.message;
    }
    // A record listing itself, and two records listing each other: refused, never looped over.
    // (Every location here fits one varint byte.)
    const std::string self = raw_stream({[&](uint64_t m, const std::vector<uint64_t>& at) {
                                            // Five bytes: medium, a count of one, the record's own
                                            // location, an empty second set and the operation.
                                            return varint(m) + varint(1) + varint(at[0]) + varint(0) + byte(0);
                                        }},
                                        {5});
    const std::string mutual = raw_stream({[&](uint64_t m, const std::vector<uint64_t>& at) {
                                               return varint(m) + varint(1) + varint(at[1]) + varint(0) + byte(0);
                                           },
                                           [&](uint64_t m, const std::vector<uint64_t>& at) {
                                               // The way back runs through the second set, while
                                               // the first record points forward through its first
                                               // set, so a cycle is found only if both sets are
                                               // followed.
                                               return varint(m) + varint(0) + varint(1) + varint(at[0]) + byte(1);
                                           }},
                                          {5, 5});
    for (const std::string& bytes : {self, mutual}) {
        ErrorHandler errors;
        const auto read = read_stream<ConstructiveSolid>(bytes, "ConstructiveSolid", errors);
        ASSERT_FALSE(read.empty());
        EXPECT_FALSE(read[0]);
        EXPECT_NE(errors.message.find("self-referencing"), std::string::npos) << errors.message;
    }
    // A member listed twice is one member.
    const std::string doubled =
        raw_stream({[&](uint64_t m, const std::vector<uint64_t>&) { return varint(m) + empty_sets + byte(0); },
                    [&](uint64_t m, const std::vector<uint64_t>& at) {
                        // Six bytes, one more than the records above, because the same location is
                        // listed twice.
                        return varint(m) + varint(2) + varint(at[0]) + varint(at[0]) + varint(0) + byte(2);
                    }},
                   {1 + empty_sets.size() + 1, 6});
    ErrorHandler errors;
    const auto read = read_stream<ConstructiveSolid>(doubled, "ConstructiveSolid", errors);
    ASSERT_EQ(read.size(), 2u);
    ASSERT_TRUE(read[1]) << errors.message;
    EXPECT_EQ(read[1]->operand1().size(), 1u);
    // The member is the very object returned for the first record, so records read at the top
    // level and records reached by reference share one instance.
    EXPECT_EQ(read[1]->operand1().begin()->get(), read[0].get());
    EXPECT_EQ(read[1]->operation(), boolean_difference);
}

TEST(ConstructiveSolidRecords, NestingIsBounded) {
    const MediumPrototype prototype;
    // The depth counts the constructive solids stacked over the tetrahedron. It must be at least
    // 1, since with 0 the final cast would be applied to the tetrahedron itself.
    auto chain = [](int depth) {
        std::shared_ptr<Structure3D> solid = tetrahedron();
        for (int i = 0; i < depth; ++i)
            solid = std::make_shared<ConstructiveSolid>(OperandSet{solid}, OperandSet{}, boolean_union, medium());
        return std::static_pointer_cast<ConstructiveSolid>(solid);
    };
    const auto deepest = chain(constructive_nesting_limit);
    ErrorHandler errors;
    auto read = vxf_round_trip<ConstructiveSolid>(deepest, "ConstructiveSolid", errors);
    ASSERT_TRUE(read) << errors.message;
    // However many levels wrap it, the tetrahedron is the one operand counted.
    EXPECT_EQ(read->operand_count(true), 1u);
    ASSERT_TRUE(store_round_trip(deepest, "ConstructiveSolid", errors)) << errors.message;

    // One level more is refused by the writers, and the readers refuse the (complete) records the
    // writers leave behind. Such a solid can only arise by deepening an operand after the solids
    // that hold it were made (the constructor refuses it directly).
    EXPECT_THROW(chain(constructive_nesting_limit + 1), std::invalid_argument);
    // A new chain is built because the graft below changes it in place, and the chain at the limit
    // is needed unchanged at the end of the test.
    const auto too_deep = chain(constructive_nesting_limit);
    auto innermost = too_deep;
    // Walks down to the solid that holds the tetrahedron directly.
    while (innermost->operand1().begin()->get()->kind() == Structure3DKind::ConstructiveSolid)
        innermost = std::static_pointer_cast<ConstructiveSolid>(*innermost->operand1().begin());
    ErrorHandler graft_errors;
    // Replacing the tetrahedron with a chain of one adds a single level, so the outermost solid is
    // now one past the limit. The setter accepts this because the solid it is called on is only
    // two levels deep itself.
    ASSERT_TRUE(innermost->set_operand1(OperandSet{chain(1)}, graft_errors)) << graft_errors.message;
    ErrorHandler write_errors;
    // The writer reports the error but still leaves a whole record in the stream, which gives the
    // reader something to refuse by itself.
    const std::string bytes = write_stream<ConstructiveSolid>({too_deep}, write_errors);
    EXPECT_NE(write_errors.message.find("nested"), std::string::npos) << write_errors.message;
    ErrorHandler read_errors;
    const auto none = read_stream<ConstructiveSolid>(bytes, "ConstructiveSolid", read_errors);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_FALSE(none[0]);
    EXPECT_NE(read_errors.message.find("nested"), std::string::npos) << read_errors.message;
    ErrorHandler json_errors;
    Store store(json_errors);
    const json object = Record<ConstructiveSolid>::to_json(store, too_deep, json_errors);
    EXPECT_NE(json_errors.message.find("nested"), std::string::npos) << json_errors.message;
    ErrorHandler json_read_errors;
    EXPECT_FALSE(Record<ConstructiveSolid>::from_json(object, store, json_read_errors));
    EXPECT_NE(json_read_errors.message.find("nested"), std::string::npos) << json_read_errors.message;

    // The bound is per call: a refused one leaves the next unaffected.
    ErrorHandler again;
    // The chain at the limit uses every permitted level, so a depth count left raised by even one
    // from the refused calls would make this fail.
    EXPECT_TRUE(vxf_round_trip<ConstructiveSolid>(deepest, "ConstructiveSolid", again)) << again.message;
}

TEST(ConstructiveSolidRecords, DispatchRefusesOtherKinds) {
    const MediumPrototype prototype;
    ErrorHandler errors;
    const std::string bytes = write_stream<Polygon>({std::make_shared<Polygon>(box(0, 0, 100, 100))}, errors);
    ErrorHandler wrong;
    // Reading as the general 3D type picks the reader from the record's kind. A polygon is a valid
    // record but flat, so it gives a null entry and a message naming the kind found.
    const auto read = read_stream<Structure3D>(bytes, "Structure3D", wrong);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_FALSE(read[0]);
    EXPECT_EQ(wrong.message, "Expected 3D structure type, found 'Polygon'.");
}

TEST(ConstructiveSolidRecords, DamagedDataFailsCleanly) {
    const MediumPrototype prototype;
    // The sample suits this test because it has nesting, sharing, both sets and properties, so
    // damage can land in each of these parts. The callback holds the checks for a solid that still
    // loads.
    expect_damage_fails_cleanly<ConstructiveSolid>(sample(), "ConstructiveSolid", StoreType::ConstructiveSolid,
                                                   [](const ConstructiveSolid& s) {
                                                       EXPECT_TRUE(s.medium);
                                                       // The valid operation codes run from 0 to 3, so a
                                                       // damaged byte must not get through as any other
                                                       // value.
                                                       EXPECT_GE(s.operation(), 0);
                                                       EXPECT_LE(s.operation(), 3);
                                                       // Whatever loads is acyclic and walkable.
                                                       EXPECT_FALSE(ConstructiveSolid::reaches(s.operand1(), &s));
                                                       EXPECT_FALSE(ConstructiveSolid::reaches(s.operand2(), &s));
                                                       // Errors reported here are ignored, since a damaged
                                                       // solid may have odd contents. What matters is that
                                                       // the calls return: operand_count(true) descends
                                                       // through nested solids and would not end on a
                                                       // cycle, which is why the reaches checks come first.
                                                       ErrorHandler use;
                                                       s.bounds(use);
                                                       s.operand_count(true);
                                                       EXPECT_FALSE(s.to_string(true).empty());
                                                   });
}

}  // namespace
}  // namespace tessel::test_constructive_solid_records
