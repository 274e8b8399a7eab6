// 3D port records: exact fields, mode records, round trips of Gaussian and fiber ports through a real
// VxfStream and Store, the kind byte against the mode read, JSON members and reading rules, and
// damaged data.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../layout/port_fixtures.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/medium.hpp"
#include "layout/polygon.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "core/properties.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"
#include "json_reading_cases.hpp"
#include "record_helpers.hpp"

namespace tessel::test_port3d_records {
namespace {

using port_fixtures::MediumPrototype;
using port_fixtures::NamedMedium;
using port_fixtures::square;
using namespace record_helpers;

// The direction has length 1, since 0.36 + 0.64 = 1, and the centre lies on multiples of 50, so
// normalising and snapping on reading leave this port as it was. The mode takes waist radius,
// waist position, polarization angle and field tolerance, in that order.
std::shared_ptr<Port3D> gaussian_port() {
    auto port = std::make_shared<Port3D>(Vector3i{{-1000000, 5000000, 100000}}, Vector3d{{0.6, 0, -0.8}},
                                         std::make_shared<GaussianMode>(520000, -1234.5, 30, 1e-3));
    BaseType::add_gds_property(port->properties, 3, "three");
    return port;
}

// Only the cross-section varies between callers. The fixed values are all different from one
// another where they could be swapped: size 200000 by 100000, limits -300000 to 300000, two modes
// and one added solver mode. An empty list gives a mode without a cross-section.
std::shared_ptr<Port3D> fiber_port(std::vector<FiberMode::Entry> entries) {
    auto mode = std::make_shared<FiberMode>(std::move(entries), Vector2i{{200000, 100000}}, Vector2i{{-300000, 300000}},
                                            1.45, 2, 1, Polarization::tm);
    return std::make_shared<Port3D>(Vector3i{{0, 50, -100}}, Vector3d{{0, 0, 1}}, mode);
}

void expect_same(const Port3D& read, const Port3D& original) {
    EXPECT_TRUE(read == original);
    // Compared on its own because the kind is derived from the mode on reading, not simply copied
    // from the record.
    EXPECT_EQ(read.store_type, original.store_type);
    EXPECT_EQ(read.input_vector, original.input_vector);
    expect_same_properties(read, original);
}

TEST(Port3DRecords, ExactFields) {
    ErrorHandler errors;
    auto port = gaussian_port();
    // The expected bytes use the vector as the port holds it, because normalising 0.6 and -0.8 may
    // change the last bit and the comparison is byte for byte.
    const Vector3d& v = port->input_vector;
    // Centre as three signed varints, direction as three doubles, a byte 0 for the Gaussian mode,
    // then its four doubles. Changing this order breaks files already written.
    const std::string expected = signed_varint(-1000000) + signed_varint(5000000) + signed_varint(100000) +
                                 doubles({v[0], v[1], v[2]}) + byte(0) + doubles({520000, -1234.5, 30, 1e-3});
    EXPECT_EQ(exact_body(port, errors), expected);
    auto empty = fiber_port({});
    // After the same centre and direction, the byte 1 selects the fiber mode: size and extrusion
    // limits as signed varints, the target index as a double, the two mode counts, a byte 2 for TM
    // and the number of cross-section entries, here 0. With no entries there are no record
    // locations, so the body is fully predictable.
    EXPECT_EQ(exact_body(empty, errors), signed_varint(0) + signed_varint(50) + signed_varint(-100) +
                                             doubles({0, 0, 1}) + byte(1) + signed_varint(200000) +
                                             signed_varint(100000) + signed_varint(-300000) + signed_varint(300000) +
                                             doubles({1.45}) + varint(2) + varint(1) + byte(2) + varint(0));
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(Port3DRecords, RoundTripsThroughBothForms) {
    MediumPrototype media;
    auto silicon = std::make_shared<NamedMedium>("Si");
    auto shared = square(0, 0, 100);
    // The two entries differ in both structure and medium, so a reader that swapped or repeated
    // entries would not compare equal.
    auto with_cross_section = fiber_port({{shared, silicon}, {square(-300, 0, 200), std::make_shared<NamedMedium>("SiO2")}});
    BaseType::add_gds_property(with_cross_section->properties, 1, "one");
    struct Case { const char* label; std::shared_ptr<Port3D> port; };
    const Case cases[] = {
        {"Gaussian", gaussian_port()},
        {"fiber without cross-section", fiber_port({})},
        {"fiber with cross-section", with_cross_section},
    };
    // The label names the failing port, as the same helper runs for each of them.
    for (const Case& c : cases) expect_round_trips<Port3D>(c.port, "Port3D", c.label, expect_same);
}

// Cross-section structures and media are records of their own, written once and shared on reading.
TEST(Port3DRecords, FiberCrossSectionInVxf) {
    MediumPrototype media;
    auto shared = square(0, 0, 100);
    auto silicon = std::make_shared<NamedMedium>("Si");
    // Both entries hold the very same polygon and medium pointers, which is what makes the sharing
    // visible after reading.
    auto port = fiber_port({{shared, silicon}, {shared, silicon}});
    ErrorHandler errors;
    auto read = vxf_round_trip<Port3D>(port, "Port3D", errors);
    ASSERT_TRUE(read) << errors.message;
    EXPECT_EQ(errors.level, 0) << errors.message;
    expect_same(*read, *port);
    // The cast relies on the port read being a fiber port, which expect_same has just compared
    // through store_type.
    const auto& entries = static_cast<const FiberMode&>(*read->mode).cross_section;
    // Pointers are compared, not contents: two equal copies would fail here.
    EXPECT_EQ(entries[0].structure, entries[1].structure);  // written once, read once
    EXPECT_EQ(entries[0].medium, entries[1].medium);
    // A location that holds no structure fails the whole mode.
    const std::string body = signed_varint(0) + signed_varint(0) + signed_varint(0) + doubles({0, 0, 1}) + byte(1) +
                             std::string(4, '\0') + doubles({1}) + varint(1) + varint(0) + byte(0) + varint(1) +
                             varint(0) + varint(0);
    // The body claims one cross-section entry whose structure and medium locations are both 0. The
    // four zero bytes stand for the size and limits, one byte for each signed varint of zero. The
    // structure is resolved first, so the message speaks of it and not of the medium.
    ErrorHandler missing;
    EXPECT_EQ(raw_round_trip<Port3D>(StoreType::FiberPort, 0, body, "Port3D", missing), nullptr);
    EXPECT_EQ(missing.message, "Structure required, but no location provided. Invalid vxf file.");
}

TEST(Port3DRecords, KindByteAgainstModeRead) {
    // A record of kind 21 holding a Gaussian mode reads back as a Gaussian port.
    const std::string gaussian_body = signed_varint(0) + signed_varint(0) + signed_varint(0) + doubles({1, 0, 0}) +
                                      byte(0) + doubles({100000, 0, 0, 0.01});
    ErrorHandler errors;
    auto read = raw_round_trip<Port3D>(StoreType::FiberPort, 0, gaussian_body, "Port3D", errors);
    ASSERT_TRUE(read) << errors.message;
    // The mode byte decides the kind of the port, so writing this port again would give it the
    // record kind that matches its mode.
    EXPECT_EQ(read->store_type, StoreType::GaussianPort);
    // Any other kind byte fails the header check with GaussianPort expected.
    ErrorHandler wrong;
    // The body is the valid one used above; only the record kind differs, so the refusal can come
    // from nothing but the header.
    EXPECT_EQ(raw_round_trip<Port3D>(StoreType::Port, 0, gaussian_body, "Port3D", wrong), nullptr);
    EXPECT_EQ(wrong.message, "Expected type 'GaussianPort <= 0' , found 'Port == 0'.");
    // An unknown mode kind, and a Gaussian mode that is not valid.
    struct Case { std::string mode; const char* message; };
    // Each row spoils one value and keeps the rest acceptable: a mode byte 2 that names no mode, a
    // tolerance of 1.5, a radius of -1, a fiber mode with 0 modes, and a claim of 2^40
    // cross-section entries in a record of a few dozen bytes.
    const Case cases[] = {
        {byte(2) + doubles({1, 0, 0, 0.01}), "Unexpected port mode type: invalid or currupted file."},
        {byte(0) + doubles({100000, 0, 0, 1.5}), "Gaussian mode field tolerance must lie between 0 and 1."},
        {byte(0) + doubles({-1, 0, 0, 0.5}), "Gaussian mode waist radius must be a positive number."},
        {byte(1) + std::string(4, '\0') + doubles({1}) + varint(0) + varint(0) + byte(0) + varint(0),
         "Invalid or corrupted vxf data: a fiber mode without modes."},
        {byte(1) + std::string(4, '\0') + doubles({1}) + varint(1) + varint(0) + byte(0) + varint(uint64_t(1) << 40),
         vxf_messages::count_too_large},
    };
    for (const Case& c : cases) {
        ErrorHandler e;
        // The shared start, a centre at the origin and a unit direction, is valid, so the message
        // comes from the mode that follows.
        const std::string body = signed_varint(0) + signed_varint(0) + signed_varint(0) + doubles({1, 0, 0}) + c.mode;
        // The fiber rows travel under the Gaussian kind too, which works because either port kind
        // passes the header check whatever mode it holds.
        EXPECT_EQ(raw_round_trip<Port3D>(StoreType::GaussianPort, 0, body, "Port3D", e), nullptr);
        EXPECT_EQ(e.message, c.message);
    }
}

TEST(Port3DRecords, ReadingSnapsAndNormalises) {
    ErrorHandler unused;
    Store store(unused);
    // Starts from a record the writer made and replaces single members, so the rest of the object
    // is known to be acceptable.
    nlohmann::json value = Record<Port3D>::to_json(store, gaussian_port(), unused);
    value["center"] = nlohmann::json::parse("[26, 24, -26]");
    value["input_vector"] = nlohmann::json::parse("[0, 0, 2]");
    ErrorHandler errors;
    auto read = Record<Port3D>::from_json(value, store, errors);
    ASSERT_TRUE(read) << errors.message;
    // The centre goes to the nearest multiple of 50 on either side of zero: 26 to 50, 24 to 0 and
    // -26 to -50.
    EXPECT_EQ(read->center, (Vector3i{{50, 0, -50}}));
    // The stored vector [0, 0, 2] has length 2 and is divided by it.
    EXPECT_EQ(read->input_vector, (Vector3d{{0, 0, 1}}));
    // A vector without a direction, which the constructors refuse, is refused.
    value["input_vector"] = nlohmann::json::parse("[0, 0, 1e-17]");
    try {
        Record<Port3D>::from_json(value, store, errors);
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        // JSON reading raises and names the member. The vxf reader below reports the same
        // condition through its handler, with its own prefix and a final full stop.
        EXPECT_EQ(std::string(e.what()), "member 'input_vector': a 3D port whose input vector has negligible length");
    }
    ErrorHandler vxf;
    // A zero vector cannot be normalised: dividing by its length would put NaN into the direction.
    // The mode after it is valid, so the vector alone causes the refusal.
    const std::string body = signed_varint(0) + signed_varint(0) + signed_varint(0) + doubles({0, 0, 0}) + byte(0) +
                             doubles({100000, 0, 0, 0.01});
    EXPECT_EQ(raw_round_trip<Port3D>(StoreType::GaussianPort, 0, body, "Port3D", vxf), nullptr);
    EXPECT_EQ(vxf.message, "Invalid or corrupted vxf data: a 3D port whose input vector has negligible length.");
}

TEST(Port3DRecords, JsonMembers) {
    MediumPrototype media;
    ErrorHandler errors;
    Store store(errors);
    auto port = gaussian_port();
    nlohmann::json gaussian = Record<Port3D>::to_json(store, port, errors);
    // The nested properties are compared with what their own writer gives and then erased, so the
    // literal text below stays short and does not depend on that record's layout.
    EXPECT_EQ(gaussian["properties"], Record<Properties>::to_json(store, port->properties, errors));
    // Compared as numbers and erased as well, since the digits printed for a normalised vector
    // could differ in the last place.
    EXPECT_EQ(gaussian["input_vector"], nlohmann::json::array({port->input_vector[0], port->input_vector[1], port->input_vector[2]}));
    gaussian.erase("properties");
    gaussian.erase("input_vector");
    // The keys come out in alphabetical order because the JSON library keeps objects sorted.
    // Coordinates are written as integers and the mode values as doubles, so a whole value such as
    // 30 prints as 30.0.
    EXPECT_EQ(json_compact(gaussian),
              R"({"center":[-1000000,5000000,100000],"field_tolerance":0.001,)"
              R"("polarization_angle":30.0,"type":22,"type_version":"0.0","waist_position":-1234.5,"waist_radius":520000.0})");
    auto structure = square(0, 0, 100);
    auto medium = std::make_shared<NamedMedium>("Si");
    nlohmann::json fiber = Record<Port3D>::to_json(store, fiber_port({{structure, medium}}), errors);
    // The size must hold before the entry is indexed. An entry is a pair, the structure first and
    // its medium second.
    ASSERT_EQ(fiber["cross_section"].size(), 1u);
    EXPECT_EQ(fiber["cross_section"][0][0], Record<Polygon>::to_json(store, structure, errors));
    EXPECT_EQ(fiber["cross_section"][0][1], Record<Medium>::to_json(store, medium, errors));
    fiber.erase("cross_section");
    // A port without properties writes the member as null instead of leaving it out, and the
    // reader insists on its presence. The polarization is written as the text TM, not as the byte
    // of the vxf form.
    EXPECT_EQ(json_compact(fiber),
              R"({"added_solver_modes":1,"center":[0,50,-100],"extrusion_limits":[-300000,300000],"input_vector":[0.0,0.0,1.0],)"
              R"("num_modes":2,"polarization":"TM","properties":null,"size":[200000,100000],"target_neff":1.45,)"
              R"("type":21,"type_version":"0.0"})");
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(Port3DRecords, JsonReading) {
    MediumPrototype media;
    ErrorHandler unused;
    Store store(unused);
    const nlohmann::json fiber = Record<Port3D>::to_json(store, fiber_port({{square(0, 0, 100), std::make_shared<NamedMedium>("Si")}}), unused);
    const nlohmann::json gaussian = Record<Port3D>::to_json(store, gaussian_port(), unused);
    // Kept as text because the cases below are built from JSON text; it gives a valid structure,
    // so that the medium beside it is what gets refused.
    const std::string polygon = Record<Polygon>::to_json(store, square(0, 0, 100), unused).dump();
    using json_reading::loads;
    using json_reading::reported;
    using json_reading::throws;
    // Each row replaces members of the fiber record and states the outcome: loaded, reported
    // through the handler, or raised. Type 22 turns the record into a Gaussian one, so the reader
    // asks for field_tolerance, which a fiber record lacks. Wrong record types inside the
    // cross-section are reported, while malformed members raise.
    json_reading::expect_cases<Port3D>(fiber, {
        {{{"cross_section", "[]"}}, loads, "", [](const Port3D& p) {
             EXPECT_TRUE(static_cast<const FiberMode&>(*p.mode).cross_section.empty());
         }},
        {{{"cross_section", "null"}}, loads, "", [](const Port3D& p) {
             EXPECT_TRUE(static_cast<const FiberMode&>(*p.mode).cross_section.empty());
         }},
        {{{"polarization", R"("te")"}}, loads, "", [](const Port3D& p) {
             // Polarization names are case-sensitive, and an unknown one is no error: the
             // lower-case name loads as no polarization.
             EXPECT_EQ(static_cast<const FiberMode&>(*p.mode).polarization, Polarization::none);
         }},
        {{{"num_modes", "0"}}, throws, "member 'num_modes': a fiber mode without modes", nullptr},
        {{{"type", "22"}}, throws, "member 'field_tolerance' is missing", nullptr},
        {{{"cross_section", R"([[{"type": 2, "data": []}, null]])"}}, reported,
         "Expected structure type, found 'Properties'.", nullptr},
        {{{"cross_section", "[[" + polygon + R"(, {"type": 12}]])"}},
         reported, "Expected type 'Medium', found 'Rectangle'.", nullptr},
        {{{"size", "[1]"}}, throws, "member 'size': [json.exception.out_of_range.401] array index 1 is out of range", nullptr},
        {{{"properties", ""}}, throws, "member 'properties' is missing", nullptr},
    });
    // Types 20 and 40 are both refused, but only 20 has a name to show in the message. A tolerance
    // of exactly 0 is refused, so the lower bound is excluded, and a number given as a string is
    // not converted.
    json_reading::expect_cases<Port3D>(gaussian, {
        {{{"type", "20"}}, reported, "Expected type 'FiberPort' or 'GaussianPort', found 'Port'.", nullptr},
        {{{"type", "40"}}, reported, "Expected type 'FiberPort' or 'GaussianPort', found ''.", nullptr},
        {{{"field_tolerance", "0"}}, reported, "Gaussian mode field tolerance must lie between 0 and 1.", nullptr},
        {{{"center", "[1, 2]"}}, throws, "member 'center': [json.exception.out_of_range.401] array index 2 is out of range", nullptr},
        {{{"input_vector", R"([0, "1", 0])"}}, throws, "member 'input_vector': type must be number, but is string", nullptr},
        {{{"properties", "null"}}, loads, "", [](const Port3D& p) { EXPECT_EQ(p.properties, nullptr); }},
    });
}

TEST(Port3DRecords, DamagedDataFailsCleanly) {
    // Runs on a port that still loads from damaged bytes. The ASSERT leaves the lambda before the
    // calls that may need the mode; their results are dropped, as they only have to complete on
    // odd values.
    const auto check = [](const Port3D& read) {
        ASSERT_TRUE(read.mode);
        (void)read.to_string(true);
        (void)read.axis_aligned_properties({2e14}, {2.0});
    };
    expect_damage_fails_cleanly<Port3D>(gaussian_port(), "Port3D", StoreType::GaussianPort, check);
    // Only the fiber port holds media, so the prototype is not needed for the Gaussian run above.
    MediumPrototype media;
    expect_damage_fails_cleanly<Port3D>(
        fiber_port({{square(0, 0, 100), std::make_shared<NamedMedium>("Si")}}), "Port3D", StoreType::FiberPort, check);
}

}  // namespace
}  // namespace tessel::test_port3d_records
