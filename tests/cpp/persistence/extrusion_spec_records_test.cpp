// Extrusion specification records: flags and bytes, media pair bodies, shared media and masks,
// round trips, refused reversed limits, the JSON object and its reader's cases, and damaged data.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "../layout/mask_test_support.hpp"
#include "../support/test_medium.hpp"
#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "layout/extrusion_spec.hpp"
#include "persistence/media_records.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"
#include "json_reading_cases.hpp"
#include "record_helpers.hpp"

namespace tessel::test_extrusion_spec_records {
namespace {

using namespace record_helpers;
using test_support::MediumPrototype;
using test_support::NamedMedium;

// Makes a new object per call, so two calls with one name give equal names but distinct media.
// Tests of sharing must therefore reuse a single pointer.
std::shared_ptr<Medium> named(const std::string& name) { return std::make_shared<NamedMedium>(name); }

// Wraps the mask in a new shared pointer each time, so two specifications share a mask only when a
// test assigns it by hand, as RoundTripsAndSharing does.
std::shared_ptr<ExtrusionSpec> spec(Media media, std::array<int64_t, 2> limits, double angle, int64_t reference,
                                    MaskSpec mask = MaskSpec::layer_mask({2, 0})) {
    return std::make_shared<ExtrusionSpec>(std::move(media), limits, angle, reference,
                                           std::make_shared<MaskSpec>(std::move(mask)));
}

// The angle is compared again on its own, so an exact match is required whatever operator==
// accepts. A NaN angle would fail here because NaN is unequal to itself, which is why
// FlagsAndBytes makes its own comparisons.
void expect_same(const ExtrusionSpec& read, const ExtrusionSpec& original) {
    EXPECT_TRUE(read == original) << read.to_string(true) << " vs " << original.to_string(true);
    EXPECT_EQ(read.sidewall_angle, original.sidewall_angle);
    expect_same_properties(read, original);
}

// GoogleTest builds a new fixture for each test, so the prototype exists before the test body
// starts and outlives the body's local media and streams.
class ExtrusionSpecRecords : public testing::Test {
private:
    const MediumPrototype prototype_;
};

// The low two bits of the flags hold the reference kind: 0 coordinate, 1 bottom, 2 top, 3 middle.
// Adding 4 means that an angle follows, so top with 8 degrees is 2 + 4 = 6. Only kind 0 stores the
// reference itself: 4 within 0 to 10 is neither an end nor the middle 5. For -3 to 0 the middle
// -1.5 is cut to -1, and with equal limits bottom wins. An angle of -0.0 counts as zero and is not
// stored.
TEST_F(ExtrusionSpecRecords, FlagsAndBytes) {
    struct Case {
        const char* label;
        std::shared_ptr<ExtrusionSpec> spec;
        std::string body_start;  // flags, media body and limits
        std::string rest;        // what follows the limits before the mask location
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"top", spec({}, {0, 25000}, 0, 25000), byte(2) + byte(0) + signed_varint(0) + signed_varint(25000), ""},
        {"bottom of equal limits", spec({}, {7, 7}, 0, 7), byte(1) + byte(0) + signed_varint(7) + signed_varint(7), ""},
        {"middle", spec({}, {-3, 0}, 0, -1), byte(3) + byte(0) + signed_varint(-3) + signed_varint(0), ""},
        {"coordinate", spec({}, {0, 10}, 0, 4), byte(0) + byte(0) + signed_varint(0) + signed_varint(10), signed_varint(4)},
        {"negative zero angle", spec({}, {0, 10}, -0.0, 0), byte(1) + byte(0) + signed_varint(0) + signed_varint(10), ""},
        {"angle", spec({}, {0, 10}, 8, 10), byte(6) + byte(0) + signed_varint(0) + signed_varint(10), doubles({8})},
        {"NaN angle", spec({}, {0, 10}, nan, 10), byte(6) + byte(0) + signed_varint(0) + signed_varint(10), doubles({nan})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ErrorHandler errors;
        const std::string body = record_body(c.spec, errors);
        // The comparison stops where the mask location begins, since that value depends on where
        // the stream placed the mask record.
        EXPECT_EQ(body.substr(0, c.body_start.size() + c.rest.size()), c.body_start + c.rest);
        auto read = vxf_round_trip<ExtrusionSpec>(c.spec, "ExtrusionSpec", errors);
        ASSERT_TRUE(read) << errors.message;
        // The kind is derived from the reference and limits, so for kinds other than coordinate
        // the reader has to recompute the reference. With limits -3 and 0 it must arrive at -1
        // again, or both checks fail.
        EXPECT_EQ(read->reference, c.spec->reference);
        EXPECT_EQ(read->reference_kind(), c.spec->reference_kind());
        // NaN never equals NaN, so first both sides must agree on being NaN, and the values are
        // compared only when they are numbers.
        EXPECT_EQ(std::isnan(read->sidewall_angle), std::isnan(c.spec->sidewall_angle));
        if (!std::isnan(c.spec->sidewall_angle)) {
            EXPECT_EQ(read->sidewall_angle, c.spec->sidewall_angle);
        }
        // EXPECT_EQ above cannot see this, because -0.0 == 0 is true; only the sign bit tells them
        // apart.
        EXPECT_FALSE(std::signbit(read->sidewall_angle) && read->sidewall_angle == 0);  // -0.0 reads as 0
    }
}

// The first byte says which slots are filled, 1 for optical and 2 for electrical, and one location
// follows per filled slot. Both slots give 1 + 2 = 3 and two locations, even when they hold the
// same object.
TEST_F(ExtrusionSpecRecords, MediaBodies) {
    auto medium = named("si");
    struct Case {
        const char* label;
        Media media;
        uint8_t flags;
        int locations;
    };
    const Case cases[] = {
        {"none", Media{}, 0, 0},
        {"optical", Media{medium, nullptr}, 1, 1},
        {"electrical", Media{nullptr, named("pec")}, 2, 1},
        {"both, one object", Media{medium, medium}, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ErrorHandler errors;
        auto bytes = memory();
        VxfStream stream(bytes, VxfStream::write_mode, errors);
        std::ostringstream out;
        // The body goes to a separate string, not into the stream, so it can be examined here
        // without a surrounding record.
        write_media_vxf(stream, out, c.media, errors);
        ASSERT_EQ(errors.level, 0) << errors.message;
        const std::string body = out.str();
        // Guards the access to the first byte and the substr call below.
        ASSERT_FALSE(body.empty());
        EXPECT_EQ(uint8_t(body[0]), c.flags);
        // Skips the flags byte, which leaves just the locations to decode.
        test_support::BytesReader in(body.substr(1));
        std::vector<uint64_t> locations;
        for (int i = 0; i < c.locations; ++i) locations.push_back(read_varint(in));
        // Reading must have succeeded and must have used up the body: a peek of -1 means that no
        // byte is left over, so an extra location would be noticed.
        EXPECT_TRUE(!in.failed() && in.peek() == -1);
        if (c.locations == 2) {
            EXPECT_EQ(locations[0], locations[1]);  // one record for one medium
        }
        stream.close(errors);
    }
}

// Empty slots are written as explicit nulls instead of being left out. The reader depends on that:
// JsonReading shows that an object without the "electrical" key throws.
TEST_F(ExtrusionSpecRecords, MediaJson) {
    ErrorHandler errors;
    Store store(errors);
    EXPECT_EQ(json_compact(media_to_json(store, Media{}, errors)), R"({"electrical":null,"optical":null})");
    EXPECT_EQ(json_compact(media_to_json(store, Media{nullptr, named("pec")}, errors)),
              R"({"electrical":{"medium":"pec","properties":null,"type":6,"type_version":"0.0"},"optical":null})");
    // Reading fills both slots: null clears one.
    Media media{named("old"), named("old")};
    // Both slots start with "old" media, so a reader that skipped a null would leave the old
    // electrical medium in place. The optical object has no "type_version" and loads all the same.
    media_from_json(nlohmann::json::parse(R"({"optical":{"type":6,"medium":"si","properties":null},"electrical":null})"),
                    store, media, errors);
    // Stops the test before the pointer is followed on the next line.
    ASSERT_TRUE(media.optical);
    EXPECT_EQ(media.optical->to_string(false), "si");
    EXPECT_EQ(media.electrical, nullptr);
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST_F(ExtrusionSpecRecords, RoundTripsAndSharing) {
    auto silicon = named("si");
    // Fills in the optional parts: the same medium in both slots, a non-zero angle, a combined
    // mask, and a reference of 3 that is neither an end nor the middle, -25000, so it has to be
    // stored as a coordinate.
    auto full = spec(Media{silicon, silicon}, {-200000, 150000}, -12.5, 3,
                     mask_test_support::node({mask_test_support::layer(1)}, {mask_test_support::layer(2)},
                                             boolean_difference, -500));
    BaseType::add_gds_property(full->properties, 4, "four");
    // The mask has a property of its own, separate from that of the specification, to show that
    // the nested record keeps its properties too.
    BaseType::add_gds_property(full->mask_spec->properties, 5, "five");
    // The other two are edge cases: empty media with both limits at 0 and a default mask, and an
    // angle of 1e-300, which is tiny but not zero and so must survive exactly.
    for (const auto& s : {full, spec({}, {0, 0}, 0, 0, MaskSpec()), spec(Media{nullptr, named("pec")}, {-5, 5}, 1e-300, 0)})
        expect_round_trips<ExtrusionSpec>(s, "ExtrusionSpec", s->to_string(false), [](const ExtrusionSpec& read, const ExtrusionSpec& original) {
            expect_same(read, original);
            // Mask properties are checked apart from the comparison of the specifications, which
            // looks only at the outer object's properties by name.
            expect_same_properties(*read.mask_spec, *original.mask_spec);
        });

    // A mask and a medium shared by two specifications are stored once and shared again.
    auto second = spec(Media{silicon, nullptr}, {0, 1}, 0, 0);
    // Replaces the mask that spec() created, so both specifications now point at one object.
    second->mask_spec = full->mask_spec;
    ErrorHandler errors;
    // Both go through a single write and a single read, as objects can only be shared within one
    // stream.
    auto read = read_stream<ExtrusionSpec>(write_stream<ExtrusionSpec>({full, second}, errors), "ExtrusionSpec", errors);
    ASSERT_EQ(read.size(), 2u);
    // Both entries must have loaded before their members are followed below.
    ASSERT_TRUE(read[0] && read[1]) << errors.message;
    // These are address comparisons. Equal copies would not do: the mask must be one object for
    // both specifications, and the silicon medium one object for the three slots that held it.
    EXPECT_EQ(read[0]->mask_spec, read[1]->mask_spec);
    EXPECT_EQ(read[0]->media.optical, read[0]->media.electrical);
    EXPECT_EQ(read[0]->media.optical, read[1]->media.optical);
}

TEST_F(ExtrusionSpecRecords, DamagedRecordsAreRefused) {
    // A hand-made body, with no writer involved, and the exact message its refusal must give.
    struct Case {
        const char* label;
        std::string body;
        std::string message;
    };
    const std::string reversed = "ExtrusionSpec limits are reversed: invalid or corrupted data.";
    // The reversed bodies end in mask location 5, yet the message speaks of the limits, so the
    // limits decide the outcome. Mask location 0 means that none was given, which differs from 3,
    // a location that nothing was stored at. The last body ends right after the medium location,
    // and the failed lookup is still what gets reported.
    const Case cases[] = {
        // Reversed limits, whatever the reference.
        {"reversed", byte(1) + byte(0) + signed_varint(10) + signed_varint(0) + varint(5), reversed},
        {"reversed coordinate", byte(0) + byte(0) + signed_varint(1) + signed_varint(-1) + signed_varint(0) + varint(5),
         reversed},
        {"no mask", byte(1) + byte(0) + signed_varint(0) + signed_varint(1) + varint(0),
         "MaskSpec required, but no location provided. Invalid vxf file."},
        {"unknown mask", byte(1) + byte(0) + signed_varint(0) + signed_varint(1) + varint(3),
         "MaskSpec not found in data: unknown location 0x3"},
        {"unknown medium", byte(1) + byte(1) + varint(3), "Medium not found in data: unknown location 0x3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ErrorHandler errors;
        // Refusal means both a null result and a message; checking just one would miss a silent
        // failure or a half-built object.
        EXPECT_EQ(raw_round_trip<ExtrusionSpec>(StoreType::ExtrusionSpec, 0, c.body, "ExtrusionSpec", errors), nullptr);
        EXPECT_EQ(errors.message, c.message);
    }
}

TEST_F(ExtrusionSpecRecords, WritersReportAMissingMask) {
    // Calls the constructor directly, because spec() always supplies a mask.
    auto without = std::make_shared<ExtrusionSpec>(Media{}, std::array<int64_t, 2>{0, 1}, 0.0, 0, nullptr);
    ErrorHandler errors;
    write_stream<ExtrusionSpec>({without}, errors);
    EXPECT_EQ(errors.message, "ExtrusionSpec without a mask specification cannot be stored.");
    // A second handler, so the message checked for JSON cannot be the one left by the vxf writer.
    ErrorHandler json_errors;
    Store store(json_errors);
    Record<ExtrusionSpec>::to_json(store, without, json_errors);
    EXPECT_EQ(json_errors.message, "ExtrusionSpec without a mask specification cannot be stored.");
}

// Compares the whole text, which is stable because nlohmann::json keeps object keys sorted. The
// reference is written as the number 22000 even though it equals the upper limit, unlike in vxf,
// where a flag replaces it. The angle 8 appears as 8.0 because it is stored as a double.
TEST_F(ExtrusionSpecRecords, JsonObject) {
    ErrorHandler errors;
    Store store(errors);
    auto s = spec(Media{named("si"), nullptr}, {0, 22000}, 8, 22000);
    EXPECT_EQ(json_compact(Record<ExtrusionSpec>::to_json(store, s, errors)),
              R"({"limits":[0,22000],"mask_spec":{"dilation":0,"layer":[2,0],"mask_type":"layer","operands0":[],)"
              R"("operands1":[],"operation":"+","properties":null,"translation":[0,0],"type":8,"type_version":"0.0"},)"
              R"("media":{"electrical":null,"optical":{"medium":"si","properties":null,"type":6,"type_version":"0.0"}},)"
              R"("properties":null,"reference":22000,"sidewall_angle":8.0,"type":9,"type_version":"0.0"})");
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST_F(ExtrusionSpecRecords, JsonReading) {
    // A sound object in which the reference equals the upper limit. The cases below replace some
    // of its members and leave the rest valid.
    const nlohmann::json base = nlohmann::json::parse(
        R"({"type":9,"type_version":"0.0","limits":[0,22000],"sidewall_angle":8.0,"reference":22000,)"
        R"("media":{"optical":{"type":6,"medium":"si","properties":null},"electrical":null},)"
        R"("mask_spec":{"type":8,"properties":null,"mask_type":"layer","layer":[2,0],"operation":"+",)"
        R"("operands0":[],"operands1":[],"dilation":0,"translation":[0,0]},"properties":null})");
    using json_reading::loads;
    using json_reading::reported;
    using json_reading::throws;
    // Each row gives replacement members as JSON text, the expected outcome, the message and an
    // optional check of the result. An empty text removes the member, as the "reference" row
    // shows. Reversed limits and wrong type codes are reported through the handler, while absent
    // keys and values of the wrong JSON kind throw.
    json_reading::expect_cases<ExtrusionSpec>(base, {
        {{}, loads, "", [](const ExtrusionSpec& s) {
             EXPECT_EQ(s.limits, (std::array<int64_t, 2>{0, 22000}));
             // The JSON has no member for the kind; it follows from the reference 22000 matching
             // the upper limit.
             EXPECT_EQ(s.reference_kind(), ExtrusionReference::top);
             EXPECT_EQ(s.sidewall_angle, 8.0);
             ASSERT_TRUE(s.media.optical);
             EXPECT_EQ(s.media.optical->to_string(false), "si");
             EXPECT_EQ(s.media.electrical, nullptr);
             EXPECT_TRUE(*s.mask_spec == MaskSpec::layer_mask({2, 0}));
         }},
        {{{"media", R"({"optical":null,"electrical":null})"}}, loads, "",
         [](const ExtrusionSpec& s) { EXPECT_EQ(s.media.count(), 0); }},
        {{{"limits", "[22000, 0]"}}, reported, "ExtrusionSpec limits are reversed: invalid or corrupted data.", nullptr},
        {{{"limits", "[-0.5, 7.9]"}}, loads, "", [](const ExtrusionSpec& s) {
             // Fractions are cut toward zero, so -0.5 becomes 0 and 7.9 becomes 7. The base
             // reference of 22000 now lies outside the limits, and the object still loads.
             EXPECT_EQ(s.limits, (std::array<int64_t, 2>{0, 7}));
         }},
        {{{"media", R"({"optical":{"type":7,"medium":"si","properties":null},"electrical":null})"}}, reported,
         "Expected type 'Medium', found 'LayerSpec'.", nullptr},
        {{{"media", R"({"optical":null})"}}, throws, "[json.exception.out_of_range.403] key 'electrical' not found", nullptr},
        {{{"media", "[]"}}, throws, "", nullptr},
        {{{"mask_spec", R"({"type":7})"}}, reported, "Expected type 'MaskSpec', found 'LayerSpec'.", nullptr},
        {{{"mask_spec", "null"}}, throws, "", nullptr},
        {{{"sidewall_angle", R"("8")"}}, throws, "type must be number, but is string", nullptr},
        // Angles that are not finite are stored as text and read back.
        {{{"sidewall_angle", R"("NaN")"}}, loads, "",
         [](const ExtrusionSpec& s) { EXPECT_TRUE(std::isnan(s.sidewall_angle)); }},
        {{{"sidewall_angle", R"("-Infinity")"}}, loads, "",
         [](const ExtrusionSpec& s) { EXPECT_EQ(s.sidewall_angle, -std::numeric_limits<double>::infinity()); }},
        {{{"reference", ""}}, throws, "[json.exception.out_of_range.403] key 'reference' not found", nullptr},
        {{{"type", "8"}}, reported, "Expected type 'ExtrusionSpec', found 'MaskSpec'.", nullptr},
    });
}

TEST_F(ExtrusionSpecRecords, DamagedData) {
    // Chosen so that the optional fields are present and can be damaged: two different media, a
    // non-zero angle, and a reference of 17, which is neither an end nor the middle, 2000, and so
    // is written out.
    auto s = spec(Media{named("si"), named("eps")}, {-1000, 5000}, 3.5, 17,
                  mask_test_support::node({mask_test_support::layer(1), mask_test_support::layer(3)}, {}, boolean_union, 9));
    BaseType::add_gds_property(s->properties, 1, "one");
    expect_damage_fails_cleanly<ExtrusionSpec>(s, "ExtrusionSpec", StoreType::ExtrusionSpec, [](const ExtrusionSpec& read) {
        // A damaged record may load with other values, but its limits must be in order and its
        // mask present. Media are not checked, since an empty slot is valid.
        EXPECT_LE(read.limits[0], read.limits[1]);
        EXPECT_TRUE(read.mask_spec);
    });
}

}  // namespace
}  // namespace tessel::test_extrusion_spec_records
