// Reference records: the exact vxf body for each flag, round trips through a real VxfStream and
// Store, the spacing of 1 x 1 lattices, update keyword sets, references without a component, the
// JSON reading rules, and damaged vxf data that either loads or reports an error.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "component_fixtures.hpp"
#include "core/properties.hpp"
#include "json_reading_cases.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"
#include "record_helpers.hpp"

namespace tessel::test_reference_records {
namespace {

using namespace record_helpers;
using component_fixtures::NamedUpdateKwargs;
using component_fixtures::Pairing;
using component_fixtures::ReadableComponents;
using technology_fixtures::sample_technology;
using test_support::to_hex;

// gtest builds a new fixture object for each test, so every test starts with its own leaf
// component and cannot see changes another test made to it.
class ReferenceRecords : public ReadableComponents {
protected:
    std::shared_ptr<Component> cell = component_fixtures::leaf(sample_technology(), "cell");
};

// The comparison used after a round trip. The single-element option is off because a 1 x 1
// reference is written to vxf without its lattice fields, so its spacing may come back as (0, 0)
// whatever it was before.
void expect_same(const Reference& read, const Reference& original) {
    Pairing pairs;
    pairs.spacing_of_single_kept = false;
    component_fixtures::expect_same_reference(read, original, pairs);
}

// The exact body of a reference's record (after its kind byte) in a content stream, and the
// location of its component's record.
struct Body {
    // Starts with the flags byte, followed by the component's location and then the flagged
    // fields.
    std::string bytes;
    // Stays 0 until the component is written; in a record, location 0 means that no object is
    // given.
    uint64_t component_location = 0;
};

// Gives both halves of what a body test needs: the bytes as written and the component location
// they must contain. The location depends on the stream's layout, so it is taken from the same
// write instead of being a constant.
Body reference_body(const std::shared_ptr<Reference>& reference, ErrorHandler& errors) {
    Body body;
    uint64_t location = 0;
    const std::string bytes = vxf_content_bytes(
        [&](VxfStream& stream) {
            // Written first to learn its location. The reference written next points at this
            // record and does not add a second one, so the number is also the one in its body.
            body.component_location = stream.write_object(reference->component, false, errors);
            location = stream.write_object(reference, false, errors);
        },
        false, errors);
    // The record starts at `location` with its kind byte, which the + 1 skips. The rest is taken
    // up to the end of the content, so the reference has to be the last object written.
    body.bytes = bytes.substr(location + 1);
    return body;
}

// A stream holding `component`, then a reference record of the given version whose body `body`
// makes from the component's location; the reference read back.
std::shared_ptr<Reference> read_made_record(const std::shared_ptr<Component>& component, uint8_t version,
                                            const std::function<std::string(uint64_t)>& body, ErrorHandler& errors) {
    auto bytes = memory();
    {
        VxfStream stream(bytes, VxfStream::write_mode, errors);
        // The location is known only once the component is in the stream, which is why `body` is a
        // function and not a ready string.
        const uint64_t location = stream.write_object(component, false, errors);
        stream.write_object(std::make_shared<RawRecord>(StoreType::Reference, version, body(location)), true, errors);
        // The stream has to be closed before the bytes are taken from the buffer for reading.
        stream.close(errors);
    }
    auto read = read_stream<Reference>(bytes->str(), "Reference", errors);
    // A stream that yields no reference and one that yields a null reference both end up as
    // nullptr, so callers have one failure value to test and find the reason in `errors`.
    return read.empty() ? nullptr : read[0];
}

// A body is one flags byte, the component's location as a varint, then the fields whose bit is
// set, in a fixed order: origin (1), rotation (2), scaling (4), repetition (16) and update kwargs
// (32). Reflection (8) is the flag itself and adds no bytes. Changing a bit or the order makes
// stored data unreadable, which this table guards against.
TEST_F(ReferenceRecords, BodyHoldsTheFlaggedFieldsOnly) {
    // NaN is unequal to every number, so it never counts as the default rotation: bit 2 must be
    // set and the eight bytes written.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* label;
        std::function<void(Reference&)> set;
        uint8_t flags;
        std::string fields;  // after the component's location
    };
    // Fields at their defaults leave no trace in the body. A lattice counts as default when it has
    // exactly one element, whatever its spacing, so 1 x 1 with spacing (5, 5) gives flags 0, while
    // 0 x 3 has no elements and needs bit 16 to keep its counts.
    const std::vector<Case> cases = {
        {"defaults", [](Reference&) {}, 0, ""},
        {"x_reflection", [](Reference& r) { r.x_reflection = true; }, 8, ""},
        {"origin", [](Reference& r) { r.origin = Vector2i{{-3, 5}}; }, 1, signed_varint(-3) + signed_varint(5)},
        {"rotation", [](Reference& r) { r.rotation = 90.0; }, 2, doubles({90.0})},
        {"NaN rotation", [&](Reference& r) { r.rotation = nan; }, 2, doubles({nan})},
        {"scaling", [](Reference& r) { r.scaling = -0.25; }, 4, doubles({-0.25})},
        {"1 x 1 with spacing", [](Reference& r) { r.repetition.spacing = Vector2i{{5, 5}}; }, 0, ""},
        {"0 x 3", [](Reference& r) { r.repetition = Repetition{0, 3, {{-7, 9}}}; }, 16,
         varint(0) + varint(3) + signed_varint(-7) + signed_varint(9)},
        // 3 x 2863311531 elements are 2^33 + 1: one element only in 32-bit arithmetic.
        {"3 x 2863311531", [](Reference& r) { r.repetition = Repetition{3, 2863311531u, {{1, 2}}}; }, 16,
         varint(3) + varint(2863311531u) + signed_varint(1) + signed_varint(2)},
        {"update kwargs", [](Reference& r) { r.update_kwargs = std::make_shared<NamedUpdateKwargs>("w"); }, 32,
         varint(1) + "w"},
        {"everything",
         [](Reference& r) {
             // One nonzero coordinate is enough to set bit 1, and then both are written, the zero
             // included.
             r.origin = Vector2i{{1, 0}};
             r.rotation = 45.0;
             r.scaling = 2.0;
             r.x_reflection = true;
             // Two columns and one row are two elements, so the lattice is written in the order
             // columns, rows, spacing x, spacing y: 2, 1, 3, 0.
             r.repetition = Repetition{2, 1, {{3, 0}}};
             // The flag follows the presence of the object, not its content: an empty name still
             // sets bit 32 and is written as length 0. With all six bits set the flags are 1 + 2 +
             // 4 + 8 + 16 + 32 = 63.
             r.update_kwargs = std::make_shared<NamedUpdateKwargs>("");
         },
         63,
         signed_varint(1) + signed_varint(0) + doubles({45.0, 2.0}) + varint(2) + varint(1) + signed_varint(3) +
             signed_varint(0) + varint(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new reference per case keeps the fields set by one case out of the flags of the next.
        auto reference = std::make_shared<Reference>(cell);
        c.set(*reference);
        ErrorHandler errors;
        // These cases are written but not read back, so the table can hold 2863311531 rows, a
        // count above the 2^31 - 1 that reading accepts.
        const Body body = reference_body(reference, errors);
        ASSERT_EQ(errors.level, 0) << errors.message;
        // Compared as hex so that a failure shows the differing bytes in readable form.
        EXPECT_EQ(to_hex(body.bytes), to_hex(byte(c.flags) + varint(body.component_location) + c.fields));
    }
}

TEST_F(ReferenceRecords, RoundTrips) {
    auto plain = std::make_shared<Reference>(cell);
    auto everything = std::make_shared<Reference>(cell);
    // A large negative coordinate beside a small positive one, so that signed varints of different
    // lengths follow each other.
    everything->origin = Vector2i{{-123456789, 42}};
    everything->rotation = -30.5;
    everything->scaling = 3.25;
    everything->x_reflection = true;
    everything->repetition = Repetition{3, 4, {{-500, -70000}}};
    everything->update_kwargs = std::make_shared<NamedUpdateKwargs>("bias");
    // The body cases above set no properties, so this round trip is what covers them on a
    // reference.
    BaseType::add_gds_property(everything->properties, 11, "placed");
    auto empty_lattice = std::make_shared<Reference>(cell);
    // No elements is not the same as one element: the counts 0 x 3 and the spacing must survive
    // and not fall back to 1 x 1.
    empty_lattice->repetition = Repetition{0, 3, {{-1, -2}}};
    auto not_finite = std::make_shared<Reference>(cell);
    // JSON has no number for NaN or infinity, so these values need a form of their own there; a
    // NaN rotation, for instance, is read from the string "NaN".
    not_finite->rotation = std::numeric_limits<double>::quiet_NaN();
    not_finite->scaling = std::numeric_limits<double>::infinity();
    for (const auto& r : {plain, everything, empty_lattice, not_finite})
        expect_round_trips<Reference>(r, "Reference", r->to_string(true), expect_same);
}

// The spacing of a single element places nothing, so the vxf body drops it while JSON writes it as
// a member. The copy from vxf has spacing (0, 0) against (5, 5) and must still equal the original,
// so equality of references has to ignore the spacing of a 1 x 1 lattice.
TEST_F(ReferenceRecords, SpacingOfASingleElementIsKeptByJsonOnly) {
    auto reference = std::make_shared<Reference>(cell);
    reference->repetition.spacing = Vector2i{{5, 5}};
    ErrorHandler errors;
    auto from_vxf = vxf_round_trip<Reference>(reference, "Reference", errors);
    auto from_json = store_round_trip<Reference>(reference, "Reference", errors);
    ASSERT_TRUE(from_vxf && from_json) << errors.message;
    // Bit 16 is clear in the record, so the reader leaves the repetition at its default.
    EXPECT_EQ(from_vxf->repetition, (Repetition{1, 1, {{0, 0}}}));
    EXPECT_EQ(from_json->repetition, reference->repetition);
    // Either way the reference read back equals the one stored.
    EXPECT_TRUE(*from_vxf == *reference);
    EXPECT_TRUE(*from_json == *reference);
}

TEST_F(ReferenceRecords, ReferencesToOneComponentShareItsRecord) {
    auto first = std::make_shared<Reference>(cell);
    auto second = std::make_shared<Reference>(cell);
    // A different origin makes the two references distinct, so the component is the only thing
    // they have in common.
    second->origin = Vector2i{{100, 0}};
    ErrorHandler errors;
    const std::string bytes = write_stream<Reference>({first, second}, errors);
    VxfStream stream(memory_reader(bytes), errors);
    uint64_t components = 0;
    // The object table pairs each record's location with its kind, so counting one kind shows how
    // many components were really written.
    for (const auto& [location, kind] : stream.object_table()) components += kind == uint8_t(StoreType::Component);
    EXPECT_EQ(components, 1u);
    auto read = read_stream<Reference>(bytes, "Reference", errors);
    ASSERT_EQ(read.size(), 2u);
    ASSERT_TRUE(read[0] && read[1]) << errors.message;
    // This compares pointers: both references must hold the same object, not two equal copies.
    EXPECT_EQ(read[0]->component, read[1]->component);

    // The same rule in the JSON store, where objects are found by id instead of by location.
    auto out = memory();
    {
        Store store(out, Store::write_mode, errors);
        store.write_object(first, true, errors);
        store.write_object(second, true, errors);
        store.close(errors);
    }
    Store store(memory(out->str()), Store::read_mode, errors);
    auto a = store.read_object<Reference>(first->id(), true, "Reference", errors);
    auto b = store.read_object<Reference>(second->id(), true, "Reference", errors);
    ASSERT_TRUE(a && b) << errors.message;
    // The second read must get the component that the first one loaded, again the same pointer.
    EXPECT_EQ(a->component, b->component);
}

// A component is required at both ends: the writers report its absence with one shared message,
// and the vxf reader refuses a record that lacks it.
TEST_F(ReferenceRecords, ReferenceWithoutComponentIsNotStored) {
    auto bare = std::make_shared<Reference>();
    const std::string message = "Unable to store 'Reference': the reference has no component.";
    ErrorHandler vxf_errors;
    write_stream<Reference>({bare}, vxf_errors);
    EXPECT_EQ(vxf_errors.message, message);
    ErrorHandler json_errors;
    Store store(json_errors);
    // The failure shows in two ways, a null JSON value and the message in the error handler.
    EXPECT_TRUE(Record<Reference>::to_json(store, bare, json_errors).is_null());
    EXPECT_EQ(json_errors.message, message);
    // A record made elsewhere without the component's location is refused.
    ErrorHandler read_errors;
    // Flags 0 and location 0 form a complete body that names no object as its component.
    EXPECT_EQ(raw_round_trip<Reference>(StoreType::Reference, 0, byte(0) + varint(0), "Reference", read_errors), nullptr);
    EXPECT_EQ(read_errors.message, "Component required, but no location provided. Invalid vxf file.");
}

TEST_F(ReferenceRecords, LatticeCountsBeyondTheConstructorsBoundAreRefused) {
    // 2^31 is the first count above the bound, and 2^32 would become 0 if it were cut to 32 bits,
    // so the check has to come before any narrowing.
    for (const uint64_t count : {uint64_t(1) << 32, uint64_t(1) << 31}) {
        ErrorHandler errors;
        auto read = read_made_record(cell, 0, [count](uint64_t location) {
            // Flags 16 announce only a lattice: 1 column, `count` rows and spacing (0, 0).
            return byte(16) + varint(location) + varint(1) + varint(count) + signed_varint(0) + signed_varint(0);
        }, errors);
        EXPECT_EQ(read, nullptr);
        EXPECT_EQ(errors.message, "Invalid or corrupted vxf data: repetition count beyond 2^31 - 1.");
    }
    // The largest counts the constructor takes are a lattice like any other.
    ErrorHandler largest_errors;
    auto read = read_made_record(cell, 0, [](uint64_t location) {
        return byte(16) + varint(location) + varint(0x7FFFFFFFu) + varint(0x7FFFFFFFu) + signed_varint(1) +
               signed_varint(1);
    }, largest_errors);
    ASSERT_TRUE(read) << largest_errors.message;
    // (2^31 - 1) squared is 4611686014132420609, which fits 64 bits but not 32, so the size must
    // be computed in 64-bit arithmetic.
    EXPECT_EQ(read->repetition.size(), uint64_t(0x7FFFFFFFu) * 0x7FFFFFFFu);
}

TEST_F(ReferenceRecords, NewerRecordVersionIsRefused) {
    ErrorHandler errors;
    // The body would be valid in a version 0 record, so the version alone causes the refusal.
    auto read = read_made_record(cell, 1, [](uint64_t location) { return byte(0) + varint(location); }, errors);
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(errors.message, "Expected type 'Reference <= 0' , found 'Reference == 1'.");
}

TEST_F(ReferenceRecords, UpdateKeywordSetsThatFail) {
    auto reference = std::make_shared<Reference>(cell);
    // This set refuses to be written, so both formats must report the failure while storing.
    reference->update_kwargs = std::make_shared<NamedUpdateKwargs>("k", NamedUpdateKwargs::Options{.writes = false});
    for (bool json : {false, true}) {
        SCOPED_TRACE(json ? "JSON" : "vxf");
        ErrorHandler errors;
        // Both results are dropped, since this part checks only the message.
        json ? store_round_trip<Reference>(reference, "Reference", errors)
             : vxf_round_trip<Reference>(reference, "Reference", errors);
        EXPECT_EQ(errors.message, "Error serializing reference update kwargs.");
    }

    // From here on the set can be written, and the failure comes from reading it back.
    reference->update_kwargs = std::make_shared<NamedUpdateKwargs>("k");
    for (bool json : {false, true}) {
        SCOPED_TRACE(json ? "JSON" : "vxf");
        // Declared inside the loop so that the codec that cannot read lasts for one format at a
        // time.
        const test_support::UpdateKwargsCodecGuard unreadable(NamedUpdateKwargs::Options{.reads = false});
        ErrorHandler errors;
        auto read = json ? store_round_trip<Reference>(reference, "Reference", errors)
                         : vxf_round_trip<Reference>(reference, "Reference", errors);
        EXPECT_EQ(read, nullptr);
        EXPECT_EQ(errors.message, "Error parsing reference's update kwargs.");
    }

    // Written with the codec, read without one.
    ErrorHandler write_errors;
    const std::string bytes = write_stream<Reference>({reference}, write_errors);
    ASSERT_EQ(write_errors.level, 0) << write_errors.message;
    test_support::CodecGuard guard;
    // Cleared only after the bytes are written, so the failure belongs to reading. The guard above
    // comes first because it has to see the codec before the change.
    object_codecs.update_kwargs = nullptr;
    ErrorHandler errors;
    const auto read = read_stream<Reference>(bytes, "Reference", errors);
    // A record that fails still takes its place in the result, as a null entry.
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], nullptr);
    EXPECT_EQ(errors.message, "Update keyword sets cannot be read: no update keyword set prototype.");
}

// Each case replaces members of a valid object with the given JSON texts; an empty text removes
// the member. Members that are missing, malformed or out of range throw, while a wrong type number
// or a component that cannot be found goes to the error handler.
TEST_F(ReferenceRecords, JsonReadingRules) {
    using json_reading::Case;
    using json_reading::loads;
    using json_reading::reported;
    using json_reading::throws;
    auto reference = std::make_shared<Reference>(cell);
    reference->update_kwargs = std::make_shared<NamedUpdateKwargs>("k");
    ErrorHandler errors;
    auto document = memory();
    nlohmann::json base;
    {
        // The writer also stores the component, which the cases need: `base` names it only by id,
        // and the store opened below has to find it.
        Store writer(document, Store::write_mode, errors);
        base = Record<Reference>::to_json(writer, reference, errors);
        writer.close(errors);
    }
    ASSERT_EQ(errors.level, 0) << errors.message;
    // Pins the number of members, so that adding one to the JSON form fails here and leads to
    // these rules.
    ASSERT_EQ(base.size(), 12u);
    Store store(memory(document->str()), Store::read_mode, errors);
    ASSERT_EQ(errors.level, 0) << errors.message;

    // Counts pass two checks in turn. 4294967296 and -1 fail the 32-bit range; 4294967295 passes
    // that and then fails the bound of 2147483647. A null update_kwargs means there is none, but
    // leaving the member out is an error.
    std::vector<Case<Reference>> cases = {
        Case<Reference>{{{"x_reflection", "1"}}, loads, "", [](const Reference& r) { EXPECT_TRUE(r.x_reflection); }},
        Case<Reference>{{{"x_reflection", "0"}}, loads, "", [](const Reference& r) { EXPECT_FALSE(r.x_reflection); }},
        Case<Reference>{{{"x_reflection", "true"}}, throws, "member 'x_reflection': Expected integer 0 or 1."},
        Case<Reference>{{{"x_reflection", "2"}}, throws, "member 'x_reflection': Expected integer 0 or 1."},
        Case<Reference>{{{"update_kwargs", "null"}}, loads, "",
                        [](const Reference& r) { EXPECT_EQ(r.update_kwargs, nullptr); }},
        Case<Reference>{{{"update_kwargs", ""}}, throws, "member 'update_kwargs' is missing"},
        Case<Reference>{{{"type", "26"}}, reported, "Expected type 'Reference', found 'Component'."},
        Case<Reference>{{{"origin", "[-5, -6]"}, {"spacing", "[-7, 8]"}, {"columns", "2"}}, loads, "",
                        [](const Reference& r) {
                            EXPECT_EQ(r.origin, (Vector2i{{-5, -6}}));
                            // Rows are not among the replaced members and keep the base's 1, so
                            // columns 2 gives a 2 x 1 lattice.
                            EXPECT_EQ(r.repetition, (Repetition{2, 1, {{-7, 8}}}));
                        }},
        Case<Reference>{{{"origin", "[1]"}}, throws, ""},
        Case<Reference>{{{"columns", "-1"}}, throws, "member 'columns': Number out of the 32-bit unsigned range."},
        Case<Reference>{{{"rows", "4294967296"}}, throws, "member 'rows': Number out of the 32-bit unsigned range."},
        Case<Reference>{{{"rows", "4294967295"}}, throws, "member 'rows': count above 2147483647"},
        Case<Reference>{{{"columns", "2147483648"}}, throws, "member 'columns': count above 2147483647"},
        Case<Reference>{{{"rotation", "\"NaN\""}}, loads, "",
                        [](const Reference& r) { EXPECT_TRUE(std::isnan(r.rotation)); }},
        Case<Reference>{{{"component", "7"}}, throws, ""},
        Case<Reference>{{{"component", "\"absent\""}}, reported, "Component not found in data: absent"},
        Case<Reference>{{{"component", "\"\""}}, reported, "Component required, but missing in stored data."},
        Case<Reference>{{{"properties", "{\"type\": 2}"}}, throws, ""},
    };
    // None of these members has a fallback: removing any one of them must throw with its name in
    // the message.
    for (const char* key : {"columns", "component", "origin", "properties", "rotation", "rows", "scaling", "spacing",
                            "type", "x_reflection"})
        cases.push_back(Case<Reference>{{{key, ""}}, throws, "member '" + std::string(key) + "' is missing"});
    json_reading::expect_cases<Reference>(base, cases, store);
}

TEST_F(ReferenceRecords, ComponentIdOfAnotherKindIsReported) {
    // An id naming the component's technology: the store gives no component and says nothing.
    auto reference = std::make_shared<Reference>(cell);
    ErrorHandler errors;
    auto document = memory();
    nlohmann::json value;
    {
        Store writer(document, Store::write_mode, errors);
        value = Record<Reference>::to_json(writer, reference, errors);
        writer.close(errors);
    }
    Store store(memory(document->str()), Store::read_mode, errors);
    const std::string technology = cell->technology->id();
    // Shows that the id is in the store and readable as a technology, so the failure below comes
    // from its kind and not from an absent entry, which has a different message.
    ASSERT_TRUE(store.read_object<Technology>(technology, true, "Technology", errors)) << errors.message;
    value["component"] = technology;
    EXPECT_EQ(Record<Reference>::from_json(value, store, errors), nullptr);
    EXPECT_EQ(errors.message, "Invalid or corrupted JSON data: Component '" + technology +
                                  "' is an entry of another kind or refers back to itself.");
}

TEST_F(ReferenceRecords, DamagedDataFailsCleanly) {
    auto small = std::make_shared<Component>("c", std::make_shared<Technology>());
    // One rectangle and a bare technology keep the data small, so that the reference's own record
    // is a good part of it.
    small->structures[{1, 0}] = {component_fixtures::rectangle(0, 0, 10, 10)};
    auto reference = std::make_shared<Reference>(small);
    // Every field that adds bytes to the body is set, so damage can reach each of them; the flags
    // come to 1 + 2 + 4 + 16 + 32 = 55.
    reference->origin = Vector2i{{-1, 2}};
    reference->rotation = 90.0;
    reference->scaling = 2.0;
    reference->repetition = Repetition{2, 3, {{4, -5}}};
    reference->update_kwargs = std::make_shared<NamedUpdateKwargs>("k");
    expect_damage_fails_cleanly<Reference>(reference, "Reference", StoreType::Reference, [](const Reference& r) {
        // A reference that still loads must have its component. The fatal form leaves the lambda
        // on null, before the next line dereferences it.
        ASSERT_NE(r.component, nullptr);
        EXPECT_NE(r.component->technology, nullptr);
    });
}

}  // namespace
}  // namespace tessel::test_reference_records
