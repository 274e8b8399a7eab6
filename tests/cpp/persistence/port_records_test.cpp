// Planar port records: exact flags and fields, round trips through a real VxfStream and Store with
// snapping under the grid in force, shared specifications, JSON reading rules, damaged data, and
// cache keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../layout/port_fixtures.hpp"
#include "../support/bytes.hpp"
#include "core/error_handler.hpp"
#include "persistence/cache_keys.hpp"
#include "core/global_config.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "core/properties.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"
#include "json_reading_cases.hpp"
#include "record_helpers.hpp"

namespace tessel::test_port_records {
namespace {

using port_fixtures::ConfigGuard;
using port_fixtures::profile;
using port_fixtures::spec_with;
using namespace record_helpers;
using test_support::le64;

// The default specification is built anew at each call, so two ports made without one do not share
// it; tests about sharing must pass the same pointer. The specification comes last here but before
// the two flags in the constructor.
std::shared_ptr<Port> make_port(Vector2i center, double direction, int64_t radius, bool extended, bool inverted,
                                std::shared_ptr<PortSpec> spec = spec_with(50000, {profile(50000, 0, 1)})) {
    return std::make_shared<Port>(center, direction, radius, std::move(spec), extended, inverted);
}

// The specification is dereferenced unchecked, so the port read must have one. The direction is
// compared exactly, with no tolerance, because both forms are expected to keep every bit of it.
void expect_same(const Port& read, const Port& original) {
    EXPECT_TRUE(read == original);
    EXPECT_EQ(read.input_direction, original.input_direction);
    EXPECT_EQ(read.spec->description, original.spec->description);
    expect_same_properties(read, original);
}

TEST(PortRecords, FlagsAndFields) {
    ErrorHandler errors;
    // Extended, not inverted, no bend radius: flags 0x01 and no radius field.
    auto plain = make_port({{1100, -1050}}, 0, 0, true, false);
    std::string expected = byte(1) + signed_varint(1100) + signed_varint(-1050) + doubles({0});
    // Only the start of the body is compared, since what follows is the location of the
    // specification, which depends on the stream. If the body is shorter, substr returns what
    // there is and the comparison fails normally.
    EXPECT_EQ(record_body(plain, errors).substr(0, expected.size()), expected);
    // Not extended, inverted, bend radius -5000: flags 0x06 and the radius after the direction.
    auto bent = make_port({{0, 0}}, 33.3, -5000, false, true);
    // The value 6 is 2 + 4, one bit for the inversion and one for the presence of a bend radius.
    // The radius is a signed varint because its sign carries meaning, and a reader has to consult
    // the flags to know whether it is there at all.
    expected = byte(6) + signed_varint(0) + signed_varint(0) + doubles({33.3}) + signed_varint(-5000);
    EXPECT_EQ(record_body(bent, errors).substr(0, expected.size()), expected);
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(PortRecords, RoundTripsThroughBothForms) {
    auto named = std::make_shared<PortSpec>("named", 50000, std::array<int64_t, 2>{-4, 0});
    // The profile is added after construction, so the specification carries a named path as well
    // as its description through the round trip.
    named->path_profiles = {{"core", profile(50000, 100, 3)}};
    auto with_properties = make_port({{200, 300}}, 33.3, 123, false, true, named);
    BaseType::add_gds_property(with_properties->properties, 7, "seven");
    // The three ports cover both states of each flag, a zero, a positive and a negative radius,
    // and a negative direction: the reader must give back exactly the direction the constructor
    // left for -270.
    for (const auto& port : {make_port({{1100, 1050}}, 0, 0, true, false), with_properties,
                             make_port({{-50, 250}}, -270, -5000, true, true)})
        expect_round_trips<Port>(port, "Port", port->to_string(false), expect_same);
}

TEST(PortRecords, ReadingSnapsWithTheGridInForce) {
    // The grid is global state that other tests use too, so the guard is taken before the first
    // change to it.
    ConfigGuard guard;
    global_config.grid = 100;
    auto port = make_port({{1100, 1050}}, 0, 0, true, false);
    ErrorHandler errors;
    // Both forms are written while the grid is 100. Their coordinates must reach the reader as
    // 1100 and 1050 for the change of grid to matter.
    const std::string bytes = write_stream<Port>({port}, errors);
    auto out = memory();
    {
        Store store(out, Store::write_mode, errors);
        store.write_object(port, true, errors);
        // The store has to be closed before its buffer is read back below.
        store.close(errors);
    }
    // Changed after writing and before either read, since the reader snaps with the grid of that
    // moment and not with the one in force when the record was written.
    global_config.grid = 1000;
    auto from_vxf = read_stream<Port>(bytes, "Port", errors);
    ASSERT_EQ(from_vxf.size(), 1u);
    ASSERT_TRUE(from_vxf[0]) << errors.message;
    // Under the grid of 1000 both 1100 and 1050 go to 1000, though 1100 is a multiple of the old
    // grid.
    EXPECT_EQ(from_vxf[0]->center, (Vector2i{{1000, 1000}}));
    Store store(memory(out->str()), Store::read_mode, errors);
    auto from_json = store.read_object<Port>(port->id(), true, "Port", errors);
    ASSERT_TRUE(from_json) << errors.message;
    EXPECT_EQ(from_json->center, (Vector2i{{1000, 1000}}));
}

TEST(PortRecords, SharedSpecificationIsWrittenOnce) {
    auto spec = spec_with(50000, {profile(50000, 0, 1)});
    auto a = make_port({{0, 0}}, 0, 0, true, false, spec);
    auto b = make_port({{1000, 0}}, 180, 0, true, false, spec);
    ErrorHandler errors;
    const std::string bytes = write_stream<Port>({a, b}, errors);
    VxfStream stream(memory_reader(bytes), errors);
    int specs = 0;
    // Adds 1 for each table entry of the specification kind. Two ports with one pointer must yield
    // a single entry, because the stream recognises an object it has already written.
    for (const auto& entry : stream.object_table()) specs += entry.second == uint8_t(StoreType::PortSpec);
    EXPECT_EQ(specs, 1);
    auto read = read_stream<Port>(bytes, "Port", errors);
    ASSERT_EQ(read.size(), 2u);
    ASSERT_TRUE(read[0] && read[1]) << errors.message;
    // Compares pointers: the reader must hand both ports one object, not two equal ones, or a
    // later change through one port would miss the other.
    EXPECT_EQ(read[0]->spec, read[1]->spec);
}

TEST(PortRecords, JsonMembers) {
    ErrorHandler errors;
    Store store(errors);
    auto port = make_port({{100, -50}}, 33.3, 7, false, true);
    nlohmann::json value = Record<Port>::to_json(store, port, errors);
    // Checked against the specification's own writer and then erased, which leaves only the port's
    // members for the literal text.
    EXPECT_EQ(value["spec"], Record<PortSpec>::to_json(store, port->spec, errors));
    value.erase("spec");
    // The flags are written as the integers 0 and 1, not as JSON booleans, and the reading rules
    // below refuse booleans in their place.
    EXPECT_EQ(json_compact(value), R"({"bend_radius":7,"center":[100,-50],"extended":0,"input_direction":33.3,)"
                                   R"("inverted":1,"properties":null,"type":20,"type_version":"0.0"})");
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(PortRecords, JsonReading) {
    ErrorHandler unused;
    Store store(unused);
    const nlohmann::json base = Record<Port>::to_json(store, make_port({{0, 0}}, 33.3, 0, true, false), unused);
    using json_reading::loads;
    using json_reading::reported;
    using json_reading::throws;
    // The first row changes nothing and shows that the base loads. A third coordinate is ignored
    // and -2.9 is cut towards zero to -2, but a missing coordinate, a flag other than 0 or 1 and a
    // radius beyond 64 bits raise. A wrong record type, of the port or of its specification, is
    // reported instead.
    json_reading::expect_cases<Port>(base, {
        {{}, loads, "", [](const Port& p) { EXPECT_EQ(p.input_direction, 33.3); }},
        {{{"center", "[100, 200, 3]"}}, loads, "", [](const Port& p) { EXPECT_EQ(p.center, (Vector2i{{100, 200}})); }},
        {{{"bend_radius", "-2.9"}}, loads, "", [](const Port& p) { EXPECT_EQ(p.bend_radius, -2); }},
        {{{"properties", "null"}}, loads, "", [](const Port& p) { EXPECT_EQ(p.properties, nullptr); }},
        {{{"center", "[1]"}}, throws, "member 'center': [json.exception.out_of_range.401] array index 1 is out of range", nullptr},
        {{{"extended", "true"}}, throws, "member 'extended': Expected integer 0 or 1.", nullptr},
        {{{"extended", "2"}}, throws, "member 'extended': Expected integer 0 or 1.", nullptr},
        {{{"inverted", "false"}}, throws, "member 'inverted': Expected integer 0 or 1.", nullptr},
        {{{"properties", ""}}, throws, "member 'properties' is missing", nullptr},
        {{{"bend_radius", "1e300"}}, throws, "member 'bend_radius': Number out of the 64-bit integer range.", nullptr},
        {{{"type", "10"}}, reported, "Expected type 'Port', found 'PortSpec'.", nullptr},
        {{{"spec", R"({"type": 12})"}}, reported, "Expected type 'PortSpec', found 'Rectangle'.", nullptr},
    });
}

TEST(PortRecords, BadRecordsAreRefused) {
    struct Case { const char* label; std::string body; const char* message; };
    // With flags 1 there is no radius field, so the location follows the direction directly.
    // Location 0 means that none was given, while 3 is a number at which the stream has no object;
    // the two get different messages.
    const Case cases[] = {
        {"specification location 0", byte(1) + signed_varint(0) + signed_varint(0) + doubles({0}) + varint(0),
         "PortSpec required, but no location provided. Invalid vxf file."},
        {"unknown specification location", byte(1) + signed_varint(0) + signed_varint(0) + doubles({0}) + varint(3),
         "PortSpec not found in data: unknown location 0x3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ErrorHandler errors;
        EXPECT_EQ(raw_round_trip<Port>(StoreType::Port, 0, c.body, "Port", errors), nullptr);
        EXPECT_EQ(errors.message, c.message);
    }
    ErrorHandler errors;
    // The record kind is checked against the requested type before the body is looked at, so the
    // message is about the header.
    EXPECT_EQ(raw_round_trip<Port>(StoreType::PortSpec, 0, "", "Port", errors), nullptr);
    EXPECT_EQ(errors.message, "Expected type 'Port <= 0' , found 'PortSpec == 0'.");
}

TEST(PortRecords, DamagedDataFailsCleanly) {
    auto spec = std::make_shared<PortSpec>("d", 50000, std::array<int64_t, 2>{-4, 0});
    spec->path_profiles = {{"core", profile(50000, 100, 3)}};
    // Uses a port with a radius, properties and a specification with a named profile, so that the
    // damage also falls on the optional fields and the linked record.
    auto port = make_port({{200, 300}}, 33.3, 123, false, true, spec);
    BaseType::add_gds_property(port->properties, 7, "seven");
    expect_damage_fails_cleanly<Port>(port, "Port", StoreType::Port, [](const Port& read) {
        // Leaves the callback when the specification is missing, before the calls below work on
        // the port.
        ASSERT_TRUE(read.spec);
        (void)read.to_string(true);
        (void)read.axis_aligned_properties();
    });
}

TEST(PortCacheKey, LayoutAndSharedSpecifications) {
    auto spec = spec_with(50000, {profile(50000, 0, 1)});
    auto a = make_port({{-100, 200}}, 90, -7, true, false, spec);
    auto b = make_port({{0, 0}}, 0, 0, false, true, spec);
    std::string key;
    // Maps each specification already met to its ordinal. The same map must be passed for every
    // port of one key, or the numbers would start again and stand for different specifications.
    CacheKeyOrdinals ordinals = cache_key_ordinals();
    ASSERT_TRUE(a->append_cache_key(key, ordinals));
    EXPECT_EQ(uint8_t(key[0]), uint8_t(StoreType::Port));
    // Fixed-width fields follow the kind byte: the centre at 1 and 9, the direction at 17, the
    // radius at 25, three single bytes at 33, the ordinal at 36, a length at 44 and the
    // specification's bytes from 52.
    EXPECT_EQ(int64_t(le64(key, 1)), -100);
    EXPECT_EQ(int64_t(le64(key, 9)), 200);
    double direction = 0;
    const uint64_t bits = le64(key, 17);
    // Copies the bits into a double, which is the defined way to reinterpret them; a conversion
    // would turn the integer into a number of that size.
    std::memcpy(&direction, &bits, sizeof direction);
    EXPECT_EQ(direction, 90);
    EXPECT_EQ(int64_t(le64(key, 25)), -7);
    // The explicit length 3 is needed because the middle byte is zero, where a plain C string
    // would end.
    EXPECT_EQ(key.substr(33, 3), std::string("\x01\x00\x01", 3));
    EXPECT_EQ(le64(key, 36), 0u);  // the first specification met
    ErrorHandler errors;
    const std::string spec_bytes = to_vxf_bytes(spec, false, errors);
    // The length goes before the bytes, so that whatever is appended later cannot be taken for a
    // part of the specification.
    EXPECT_EQ(le64(key, 44), spec_bytes.size());
    EXPECT_EQ(key.substr(52), spec_bytes);

    // The second port with the same specification names it by its ordinal only.
    const std::size_t before = key.size();
    ASSERT_TRUE(b->append_cache_key(key, ordinals));
    // 44 bytes in all: kind, two coordinates, direction, radius, three single bytes and the
    // ordinal. The radius takes its eight bytes even though it is 0, unlike in the vxf record.
    EXPECT_EQ(key.size() - before, 1 + 16 + 8 + 8 + 3 + 8u);
    EXPECT_EQ(le64(key, key.size() - 8), 0u);
    // A new specification takes the next ordinal.
    auto c = make_port({{0, 0}}, 0, 0, true, false, spec_with(1, {}));
    ASSERT_TRUE(c->append_cache_key(key, ordinals));
    EXPECT_EQ(ordinals.size(), 2u);
    // The map is keyed by the address of the specification, so each one must stay alive as long as
    // the map is used; a freed address could be reused and be taken for an old entry.
    EXPECT_EQ(ordinals.at(c->spec.get()), 1u);
}

}  // namespace
}  // namespace tessel::test_port_records
