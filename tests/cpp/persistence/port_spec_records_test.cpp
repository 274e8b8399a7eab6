// Port specification records: exact vxf bytes, round trips through a real VxfStream and Store,
// shared impedances, naming forms in JSON, reader edge cases and damaged data.
#include <gtest/gtest.h>

#include <limits>

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../layout/port_fixtures.hpp"
#include "core/error_handler.hpp"
#include "core/interpolator.hpp"
#include "layout/port_spec.hpp"
#include "core/properties.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"
#include "json_reading_cases.hpp"
#include "record_helpers.hpp"

namespace tessel::test_port_spec_records {
namespace {

using port_fixtures::impedance;
using port_fixtures::profile;
using namespace record_helpers;

// Checks that a PortSpec keeps its content and its exact encoding in the vxf and JSON forms.
// full_spec supplies an object with its optional parts filled in, and expect_same judges what
// comes back. The tests work in two ways: real objects are written and read back through the
// record helpers, while hand-built bodies and edited JSON objects reach input that the writers
// need not produce. Errors gather in the ErrorHandler passed along, so a result is judged by the
// returned pointer together with the handler's message or level. The fields of a hand-built body
// carry no tags, so their order and the flag byte must agree exactly.
std::shared_ptr<PortSpec> full_spec() {
    // The last letter takes two bytes in UTF-8, so the description has 6 characters but 7 bytes,
    // and a length counted in characters would lose its end. Radius, mode counts, polarization and
    // target index all differ from the constructor's defaults, so a field dropped by a writer
    // cannot come back right by accident.
    auto spec = std::make_shared<PortSpec>("Full \xC3\xA9", 50000, std::array<int64_t, 2>{-100000, 120000}, 500000, 3,
                                           2, Polarization::tm, 2.4,
                                           ProfileMap{{"core", profile(50000, 0, 1)}, {"slab", profile(300000, -10, 2, 7)}});
    // The two paths differ in length (3 points and 2) and in coordinates, so they cannot be
    // mistaken for each other. The impedance is an object of its own: the body holds only the
    // location of its record.
    spec->electrical_spec = std::make_shared<ElectricalSpec>(std::vector<Vector2i>{{{0, 0}}, {{100, 0}}, {{100, 50}}},
                                                             std::vector<Vector2i>{{{-5, -5}}, {{5, 5}}}, impedance(50, -1));
    // Properties lie outside the body too. Their location stands between the kind byte and the
    // flags, which is why record_body skips one varint before it returns.
    BaseType::add_gds_property(spec->properties, 5, "five");
    return spec;
}

// Description, profiles and properties are compared one by one besides operator==, so the verdict
// does not depend on how much that operator covers, and a failure names the part that differs.
void expect_same(const PortSpec& read, const PortSpec& original) {
    EXPECT_TRUE(read == original);
    EXPECT_EQ(read.description, original.description);
    EXPECT_EQ(read.path_profiles, original.path_profiles);  // names included
    expect_same_properties(read, original);
}

TEST(PortSpecRecords, FlagsAndBytes) {
    // `flags` is the expected first byte of the body. Bit value 1 announces a default radius, 4 a
    // polarization, 8 an electrical specification and 16 its impedance, so 24 is 8 + 16, and 31
    // has all five low bits set.
    struct Case { const char* label; std::shared_ptr<PortSpec> spec; uint8_t flags; };
    auto optical = std::make_shared<PortSpec>("", 50000, std::array<int64_t, 2>{-100000, 0});
    auto negative_radius = std::make_shared<PortSpec>(*optical);
    // Assigned to the member directly, because the constructor refuses a negative radius. The
    // writer must then leave the field out: a stored -5 would make the record unreadable.
    negative_radius->default_radius = -5;
    auto electrical = std::make_shared<PortSpec>(*optical);
    // Both paths are empty here, yet bit 8 is expected: the flag follows the presence of the
    // electrical specification, not its content.
    electrical->electrical_spec = std::make_shared<ElectricalSpec>();
    auto with_impedance = std::make_shared<PortSpec>(*optical);
    with_impedance->electrical_spec = std::make_shared<ElectricalSpec>(std::vector<Vector2i>{}, std::vector<Vector2i>{}, impedance(50));
    const Case cases[] = {
        {"optical", optical, 0}, {"negative radius not written", negative_radius, 0},
        {"electrical", electrical, 8}, {"with impedance", with_impedance, 24}, {"everything", full_spec(), 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ErrorHandler errors;
        const std::string body = record_body(c.spec, errors);
        // record_body returns an empty text when the stream lists no explicit object, so this must
        // stop the test before body[0] is read.
        ASSERT_FALSE(body.empty());
        EXPECT_EQ(uint8_t(body[0]), c.flags);
        auto read = vxf_round_trip<PortSpec>(c.spec, "PortSpec", errors);
        ASSERT_TRUE(read) << errors.message;
        // A radius that is not positive is not stored, so it reads back as 0. For the -5 case the
        // original and the loaded object differ on purpose, which rules out expect_same here.
        EXPECT_EQ(read->default_radius, c.spec->default_radius > 0 ? c.spec->default_radius : 0);
    }

    // Exact body: flags, description, width 0.5 (signed 50000 = unsigned 100000), limits -1 (2 × 100000 + 1)
    // and 0, num_modes 1, target index, no profiles.
    ErrorHandler errors;
    // exact_body suits this object because it refers to no other record. The body of full_spec is
    // followed by further records in its stream, so below it is only searched for a fragment.
    EXPECT_EQ(exact_body(optical, errors), byte(0) + varint(0) + varint(100000) + varint(200001) + varint(0) +
                                                varint(1) + doubles({1.0}) + varint(0));
    // A voltage path (0, 0), (100, 0), (100, 50) is its count and the signed differences.
    const std::string points = varint(3) + varint(0) + varint(0) + varint(200) + varint(0) + varint(0) + varint(100);
    // Traced: the step from (0, 0) to (100, 0) is 100 and 0, stored as 200 and 0; the step to
    // (100, 50) is 0 and 50, stored as 0 and 100. With absolute coordinates the last pair would be
    // 200 and 100.
    EXPECT_NE(record_body(full_spec(), errors).find(points), std::string::npos);
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(PortSpecRecords, RoundTripsThroughBothForms) {
    // Eleven profiles give indices up to 10. If indices were ordered as text, 10 would come before
    // 2, which a list of ten or fewer cannot reveal. Widths start at 100 because a reader refuses
    // a profile whose width is 0.
    std::vector<PathProfile> eleven;
    for (int i = 0; i < 11; ++i) eleven.push_back(profile(100 + i, i, 1));
    auto unnamed = port_fixtures::spec_with(50000, eleven, "eleven");
    auto empty_name = std::make_shared<PortSpec>("", 1, std::array<int64_t, 2>{0, 0});
    // An empty name beside a real one is still a named map. It must not be taken for the unnamed
    // form, or "b" would be lost.
    empty_name->path_profiles = {{"", profile(5, 0, 1)}, {"b", profile(6, 0, 1)}};
    auto no_profiles = std::make_shared<PortSpec>("none", 1, std::array<int64_t, 2>{0, 0});
    auto no_impedance = std::make_shared<PortSpec>("e", 1, std::array<int64_t, 2>{0, 0});
    // One point in the voltage path, none in the current path and a null impedance: the electrical
    // specification must survive without any of the parts it may lack.
    no_impedance->electrical_spec = std::make_shared<ElectricalSpec>(std::vector<Vector2i>{{{1, 2}}}, std::vector<Vector2i>{}, nullptr);
    auto te = std::make_shared<PortSpec>("te", 1, std::array<int64_t, 2>{0, 0}, 0, 1, 0, Polarization::te);
    // Adds one check to expect_same: a map that counted as unnamed before writing must still count
    // as unnamed after reading, and a named one as named.
    const auto same_and_alike_named = [](const PortSpec& read, const PortSpec& original) {
        expect_same(read, original);
        EXPECT_EQ(profiles_unnamed(read.path_profiles), profiles_unnamed(original.path_profiles));
    };
    for (const auto& spec : {full_spec(), unnamed, empty_name, no_profiles, no_impedance, te})
        expect_round_trips<PortSpec>(spec, "PortSpec", spec->description, same_and_alike_named);
}

TEST(PortSpecRecords, SharedImpedanceIsWrittenOnce) {
    // Both specifications get this same pointer in place of the impedance that full_spec made for
    // each, so the writer can recognise one object reached by two paths.
    auto z = impedance(50);
    auto a = full_spec();
    a->electrical_spec->impedance = z;
    auto b = full_spec();
    b->description = "b";
    b->electrical_spec->impedance = z;
    ErrorHandler errors;
    auto bytes = memory();
    {
        // The writer is closed and gone before the bytes are read, so the reader below works on a
        // finished stream, including its object table.
        VxfStream stream(bytes, VxfStream::write_mode, errors);
        stream.write_object(a, true, errors);
        stream.write_object(b, true, errors);
        stream.close(errors);
    }
    ASSERT_EQ(errors.level, 0) << errors.message;
    VxfStream stream(memory_reader(bytes->str()), errors);
    int interpolators = 0;
    // Each comparison adds 0 or 1, so the sum is the number of Interpolator records in the table.
    // Two would mean that the impedance was written once per owner.
    for (const auto& entry : stream.object_table()) interpolators += entry.second == uint8_t(StoreType::Interpolator);
    EXPECT_EQ(interpolators, 1);
    ASSERT_EQ(stream.explicit_list().size(), 2u);
    auto ra = stream.read_object<PortSpec>(stream.explicit_list()[0].first, true, "PortSpec", errors);
    auto rb = stream.read_object<PortSpec>(stream.explicit_list()[1].first, true, "PortSpec", errors);
    ASSERT_TRUE(ra && rb) << errors.message;
    // Compares pointers, not values: the second read must hand out the object already loaded from
    // that location. Two equal copies would fail here, and the next line checks the value against
    // the original.
    EXPECT_EQ(ra->electrical_spec->impedance, rb->electrical_spec->impedance);
    EXPECT_EQ(*ra->electrical_spec->impedance, *z);
}

TEST(PortSpecRecords, JsonMembersAndOrder) {
    ErrorHandler errors;
    Store store(errors);
    auto named = std::make_shared<PortSpec>("n", 5, std::array<int64_t, 2>{-2, 3});
    // The names are given as b, A, a and expected as A, a, b, so the output does not follow the
    // order of insertion. The layer 4294967295 is the largest 32-bit unsigned value and must not
    // turn into -1.
    named->path_profiles = {{"b", profile(1, 0, 1)}, {"A", profile(2, 0, 1)}, {"a", profile(3, -1, 4294967295u, 2)}};
    // The whole text is compared, so a new, renamed or dropped member breaks this test. Members
    // come out in alphabetical order, and an absent polarization is an empty text rather than
    // null.
    EXPECT_EQ(json_compact(Record<PortSpec>::to_json(store, named, errors)),
              R"({"added_solver_modes":0,"default_radius":0,"description":"n","electrical_spec":null,"limits":[-2,3],)"
              R"("num_modes":1,"path_profiles":[{"layer":[1,0],"name":"A","offset":0,"width":2},)"
              R"({"layer":[4294967295,2],"name":"a","offset":-1,"width":3},{"layer":[1,0],"name":"b","offset":0,"width":1}],)"
              R"("polarization":"","properties":null,"target_neff":1.0,"type":10,"type_version":"0.0","width":5})");
    // Twelve unnamed profiles are written in index order, without names.
    std::vector<PathProfile> twelve;
    // Each width equals its index, so the widths alone prove the order below. Width 0 is no
    // obstacle because these profiles are only written; reading them back would be refused.
    for (int i = 0; i < 12; ++i) twelve.push_back(profile(i, 0, 1));
    nlohmann::json value = Record<PortSpec>::to_json(store, port_fixtures::spec_with(1, twelve), errors);
    ASSERT_EQ(value["path_profiles"].size(), 12u);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(value["path_profiles"][i]["width"], i);
        EXPECT_FALSE(value["path_profiles"][i].contains("name"));
    }
    auto electrical = std::make_shared<PortSpec>("e", 1, std::array<int64_t, 2>{0, 0});
    // JSON keeps the points as plain coordinates: (1, -2) appears as [1,-2], without the
    // differences and sign encoding of the vxf form.
    electrical->electrical_spec = std::make_shared<ElectricalSpec>(std::vector<Vector2i>{{{1, -2}}}, std::vector<Vector2i>{}, nullptr);
    EXPECT_EQ(json_compact(Record<PortSpec>::to_json(store, electrical, errors)["electrical_spec"]),
              R"({"current_path":[],"impedance":null,"voltage_path":[[1,-2]]})");
    EXPECT_EQ(errors.level, 0) << errors.message;
}

// Each case replaces members of a sound object (an empty text removes the member) and expects the
// specification, a reported error, or an exception with a text.
TEST(PortSpecRecords, JsonReading) {
    // The limits are reversed here on purpose, so the case that replaces nothing already shows the
    // reader ordering them.
    const nlohmann::json base = nlohmann::json::parse(
        R"({"type":10,"type_version":"0.0","description":"d","width":5,"limits":[3,-2],"default_radius":0,)"
        R"("num_modes":1,"added_solver_modes":0,"polarization":"TE","target_neff":1.5,"path_profiles":[],)"
        R"("electrical_spec":null,"properties":null})");
    using json_reading::loads;
    using json_reading::reported;
    using json_reading::throws;
    // Numbers are converted with limits: a width of 2.9 is cut to 2, 1e300 and a mode count of -1
    // throw, and 4294967295 still fits. Absence is judged by member: a missing electrical_spec
    // reads as optical, while missing properties throw. A wrong "type" is reported through the
    // handler instead of thrown.
    json_reading::expect_cases<PortSpec>(base, {
        {{}, loads, "", [](const PortSpec& s) {
             EXPECT_EQ(s.limits, (std::array<int64_t, 2>{-2, 3}));  // ordered, as the constructor orders them
             EXPECT_EQ(s.polarization, Polarization::te);
         }},
        // What the constructor refuses.
        {{{"width", "0"}}, throws, "a port specification whose width is not positive", nullptr},
        {{{"width", "-5"}}, throws, "a port specification whose width is not positive", nullptr},
        {{{"default_radius", "-1"}}, throws, "a port specification with a negative default radius", nullptr},
        {{{"num_modes", "0"}}, throws, "a port specification without modes", nullptr},
        {{{"path_profiles", R"([{"width":0,"offset":0,"layer":[1,0]}])"}}, throws,
         "a path profile whose width is not positive", nullptr},
        {{{"polarization", R"("te")"}}, loads, "", [](const PortSpec& s) { EXPECT_EQ(s.polarization, Polarization::none); }},
        {{{"polarization", "2"}}, loads, "", [](const PortSpec& s) { EXPECT_EQ(s.polarization, Polarization::none); }},
        {{{"electrical_spec", ""}}, loads, "", [](const PortSpec& s) { EXPECT_FALSE(s.electrical()); }},
        {{{"path_profiles", "null"}}, loads, "", [](const PortSpec& s) { EXPECT_TRUE(s.path_profiles.empty()); }},
        {{{"path_profiles", R"([{"width":1,"offset":0,"layer":[1,0]},{"width":2,"offset":0,"layer":[1,0],"name":"x"}])"}},
         loads, "", [](const PortSpec& s) {
             // The first entry decides the form of the list. It has no name here, so the "x" of
             // the second is dropped; when the first is named and a later one is not, the reader
             // throws instead.
             EXPECT_EQ(s.path_profiles, unnamed_profiles({profile(1, 0, 1), profile(2, 0, 1)}));
         }},
        {{{"path_profiles", R"([{"width":1,"offset":0,"layer":[1,0],"name":"x"},{"width":2,"offset":0,"layer":[1,0],"name":"x"}])"}},
         loads, "", [](const PortSpec& s) { EXPECT_EQ(s.path_profiles, (ProfileMap{{"x", profile(1, 0, 1)}})); }},
        {{{"path_profiles", R"([{"width":1,"offset":0,"layer":[1,0],"name":"x"},{"width":2,"offset":0,"layer":[1,0]}])"}},
         throws, "member 'path_profiles/name' is missing", nullptr},
        {{{"electrical_spec", R"({"voltage_path":[[1,2,3]],"current_path":[],"impedance":null})"}}, loads, "",
         [](const PortSpec& s) {
             ASSERT_TRUE(s.electrical());
             // The third coordinate of [1,2,3] is ignored, whereas a point with one coordinate
             // throws, as a later case shows.
             EXPECT_EQ(s.electrical_spec->voltage_path, (std::vector<Vector2i>{{{1, 2}}}));
             EXPECT_EQ(s.electrical_spec->impedance, nullptr);
         }},
        {{{"electrical_spec", R"({"voltage_path":[[1]],"current_path":[],"impedance":null})"}}, throws,
         "member 'electrical_spec/voltage_path': [json.exception.out_of_range.401] array index 1 is out of range",
         nullptr},
        {{{"electrical_spec", R"({"voltage_path":{},"current_path":[],"impedance":null})"}}, throws,
         "member 'electrical_spec/voltage_path': [json.exception.type_error.303] incompatible ReferenceType for "
         "get_ref, actual type is object",
         nullptr},
        {{{"width", "2.9"}}, loads, "", [](const PortSpec& s) { EXPECT_EQ(s.width, 2); }},
        {{{"width", "1e300"}}, throws, "member 'width': Number out of the 64-bit integer range.", nullptr},
        {{{"num_modes", "4294967295"}}, loads, "", [](const PortSpec& s) { EXPECT_EQ(s.num_modes, 0xFFFFFFFFu); }},
        {{{"num_modes", "-1"}}, throws, "member 'num_modes': Number out of the 32-bit unsigned range.", nullptr},
        {{{"target_neff", R"("-Infinity")"}}, loads, "",
         [](const PortSpec& s) { EXPECT_EQ(s.target_neff, -std::numeric_limits<double>::infinity()); }},
        {{{"num_modes", R"("1")"}}, throws, "member 'num_modes': [json.exception.type_error.302] type must be number, but is string", nullptr},
        {{{"properties", ""}}, throws, "member 'properties' is missing", nullptr},
        {{{"type", "21"}}, reported, "Expected type 'PortSpec', found 'FiberPort'.", nullptr},
        {{{"type", "37"}}, reported, "Expected type 'PortSpec', found ''.", nullptr},
    });
}

TEST(PortSpecRecords, BadRecordsAreRefused) {
    const uint64_t largest = UINT64_MAX;
    // A sound start of a record: no flags, empty description, width 1 (stored as 2), limits 0 and
    // 0, one mode, target index 1.0. The profile count comes next. Cases that need flags put their
    // own byte in front of head.substr(1).
    const std::string head = byte(0) + varint(0) + varint(2) + varint(0) + varint(0) + varint(1) + doubles({1.0});
    struct Case { const char* label; std::string body; const char* message; };
    const Case cases[] = {
        {"profile count", head + varint(largest), vxf_messages::count_too_large},
        {"profile count beyond the data", head + varint(1000) + varint(0), vxf_messages::count_too_large},
        {"description length", byte(0) + varint(0xFFFFFFFF), vxf_messages::count_too_large},
        {"point count", byte(8) + head.substr(1) + varint(0) + varint(largest), vxf_messages::count_too_large},
        {"impedance location 0", byte(24) + head.substr(1) + varint(0) + varint(0) + varint(0) + varint(0),
         "Interpolator required, but no location provided. Invalid vxf file."},
        // What the constructor refuses.
        {"width 0", byte(0) + varint(0) + varint(0) + varint(0) + varint(0) + varint(1) + doubles({1.0}) + varint(0),
         "Invalid or corrupted vxf data: a port specification whose width is not positive."},
        {"no modes", byte(0) + varint(0) + varint(2) + varint(0) + varint(0) + varint(0) + doubles({1.0}) + varint(0),
         "Invalid or corrupted vxf data: a port specification without modes."},
        {"profile width 0", head + varint(1) + varint(1) + "x" + varint(0) + varint(0) + varint(1) + varint(0),
         "Invalid or corrupted vxf data: a path profile whose width is not positive."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ErrorHandler errors;
        // RawRecord writes a genuine header and then these bytes unchanged, so the reader accepts
        // the kind and version and meets the damage only in the body.
        auto read = raw_round_trip<PortSpec>(StoreType::PortSpec, 0, c.body, "PortSpec", errors);
        EXPECT_EQ(errors.message, c.message);
        if (std::string(c.label) == "impedance location 0") {
            // The specification is still returned, without the impedance.
            ASSERT_TRUE(read);
            ASSERT_TRUE(read->electrical());
            EXPECT_EQ(read->electrical_spec->impedance, nullptr);
        } else {
            EXPECT_EQ(read, nullptr);
        }
    }
    // Repeated names keep the first profile; bit 4 without bit 3 is ignored.
    ErrorHandler errors;
    // The two profiles share the name "x" and have widths 1 and 2, stored as 2 and 4, so the width
    // that survives tells which one was kept. No electrical fields follow the profiles, since bit
    // 3 is clear.
    const std::string twice = byte(16) + head.substr(1) + varint(2) + varint(1) + "x" + varint(2) + varint(0) +
                              varint(1) + varint(0) + varint(1) + "x" + varint(4) + varint(0) + varint(1) + varint(0);
    auto read = raw_round_trip<PortSpec>(StoreType::PortSpec, 0, twice, "PortSpec", errors);
    ASSERT_TRUE(read) << errors.message;
    EXPECT_EQ(read->path_profiles, (ProfileMap{{"x", profile(1, 0, 1)}}));
    EXPECT_FALSE(read->electrical());
    // A negative default radius (signed -5, stored as 11) is refused: no writer stores one.
    ErrorHandler negative;
    // Bit 0 puts the radius between the limits and the mode count. Without that flag the 11 would
    // be read as the number of modes.
    const std::string radius = byte(1) + varint(0) + varint(2) + varint(0) + varint(0) + varint(11) + varint(1) +
                               doubles({1.0}) + varint(0);
    EXPECT_EQ(raw_round_trip<PortSpec>(StoreType::PortSpec, 0, radius, "PortSpec", negative), nullptr);
    EXPECT_EQ(negative.message, vxf_messages::corrupted("a port specification with a negative default radius"));
    // Reversed limits (signed 3 and -2) come back ordered, as the constructor orders them.
    ErrorHandler reversed;
    const std::string limits = byte(0) + varint(0) + varint(2) + varint(6) + varint(5) + varint(1) + doubles({1.0}) +
                               varint(0);
    auto ordered = raw_round_trip<PortSpec>(StoreType::PortSpec, 0, limits, "PortSpec", reversed);
    ASSERT_TRUE(ordered) << reversed.message;
    EXPECT_EQ(ordered->limits, (std::array<int64_t, 2>{-2, 3}));
    // A polarization byte that is no code reads as none, as the JSON form reads an unknown text; the
    // codes themselves are kept.
    for (const auto& [code, expected] : {std::pair{7, Polarization::none}, std::pair{2, Polarization::tm}}) {
        ErrorHandler polarized;
        // Flag 4 adds a single byte for the polarization between the mode count and the target
        // index. Code 7 must still be consumed, or the double after it would start one byte early.
        const std::string body = byte(4) + varint(0) + varint(2) + varint(0) + varint(0) + varint(1) +
                                 byte(uint8_t(code)) + doubles({1.0}) + varint(0);
        auto read = raw_round_trip<PortSpec>(StoreType::PortSpec, 0, body, "PortSpec", polarized);
        ASSERT_TRUE(read) << polarized.message;
        EXPECT_EQ(read->polarization, expected) << code;
    }
    // A newer record version is refused by the header check.
    ErrorHandler newer;
    // The body is sound for version 0, so the version number alone can cause the refusal.
    EXPECT_EQ(raw_round_trip<PortSpec>(StoreType::PortSpec, 1, head + varint(0), "PortSpec", newer), nullptr);
    EXPECT_EQ(newer.message, "Expected type 'PortSpec <= 0' , found 'PortSpec == 1'.");
}

TEST(PortSpecRecords, DamagedDataFailsCleanly) {
    // full_spec is used because its flags open every optional field to damage. Formatting the
    // loaded object walks through its content, so a part left in a bad state has a chance to show.
    expect_damage_fails_cleanly<PortSpec>(full_spec(), "PortSpec", StoreType::PortSpec,
                                          [](const PortSpec& read) { (void)read.to_string(true); });
}

}  // namespace
}  // namespace tessel::test_port_spec_records
