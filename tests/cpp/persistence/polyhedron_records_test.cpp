// Polyhedron records: the delta-coded vxf triangle section, vxf and JSON round trips through a real
// VxfStream and Store, the JSON reading rules, indices out of range refused by both readers, and
// damaged data that either loads a valid polyhedron or reports an error.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../layout/solid_test_support.hpp"
#include "core/properties.hpp"
#include "layout/polyhedron.hpp"
#include "layout/structure3d_equality.hpp"
#include "persistence/store.hpp"
#include "persistence/structure3d_records.hpp"
#include "persistence/vxf_stream.hpp"
#include "record_helpers.hpp"

namespace tessel::test_polyhedron_records {
namespace {

using nlohmann::json;
using namespace record_helpers;
using namespace solid_test;

// Builds the rich sample: a negative coordinate, one of 10^12 that does not fit 32 bits, a named
// medium and one GDS property. A reader that narrows a coordinate or drops an optional part
// therefore fails the comparison in expect_same.
std::shared_ptr<Polyhedron> sample() {
    auto p = std::make_shared<Polyhedron>(
        medium("SiN"),
        std::vector<Vector3i>{p3(-5, 0, 1000000000000), p3(100000, -100000, 0), p3(0, 100000, 0), p3(0, 0, 100000)},
        tetrahedron()->triangles());
    BaseType::add_gds_property(p->properties, 16, "solid");
    return p;
}

// The ASSERT leaves only this helper, not the calling test; it is there so that a missing medium
// is recorded as a failure before the next line dereferences it.
void expect_same(const Polyhedron& read, const Polyhedron& original) {
    EXPECT_TRUE(structures3d_equal(read, original));
    ASSERT_TRUE(read.medium);
    EXPECT_TRUE(read.medium->equals(original.medium));
    expect_same_properties(read, original);
}

// The triangle section at the end of a polyhedron's record: the count, then the index differences.
std::string triangle_section(std::vector<uint64_t> differences) {
    // The count is in triangles while the list holds three differences for each, so the list must
    // consist of whole triangles: 12 differences give a count of 4.
    std::string bytes = varint(differences.size() / 3);
    for (uint64_t d : differences) bytes += varint(d);
    return bytes;
}

// Checks the written bytes first and the round trip second, because a writer and a reader that
// shared the same wrong coding would still agree with each other.
TEST(PolyhedronRecords, TrianglesAreDeltaCoded) {
    const MediumPrototype prototype;
    // The positions do not matter here, only their number: with eight vertices the indices 0 to 7
    // used below are in range.
    const std::vector<Vector3i> eight(8, p3(0, 0, 0));
    struct Case {
        std::vector<TriangleIndices> triangles;
        // Each corner is coded against the same corner of the previous triangle, and the first
        // triangle against zero. In the first case {0, 2, 3} follows {0, 1, 2} and gives 0, 1, 1;
        // then {0, 3, 1} gives 0, 1, -2. A negative step is stored as its unsigned 64-bit wrap,
        // and adding it modulo 2^64 brings the smaller index back.
        std::vector<uint64_t> differences;
    };
    // Closed meshes only: the readers refuse open ones.
    const Case cases[] = {
        {{{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}}, {0, 1, 2, 0, 1, 1, 0, 1, uint64_t(-2), 1, 0, 1}},
        {{{5, 6, 7}, {1, 2, 3}, {5, 7, 6}, {1, 3, 2}},
         {5, 6, 7, uint64_t(-4), uint64_t(-4), uint64_t(-4), 4, 5, 3, uint64_t(-4), uint64_t(-4), uint64_t(-4)}},
    };
    for (const Case& c : cases) {
        auto p = std::make_shared<Polyhedron>(medium(), eight, c.triangles);
        ErrorHandler errors;
        const std::string bytes = to_vxf_bytes(p, false, errors);
        const std::string expected = triangle_section(c.differences);
        // Without this check a record shorter than the expected section would make the unsigned
        // subtraction below wrap, and substr would throw instead of giving a readable failure.
        ASSERT_GE(bytes.size(), expected.size());
        // The triangles are the last part of the record, so comparing the tail is enough and the
        // test need not know the bytes of the medium and vertices before it.
        EXPECT_EQ(bytes.substr(bytes.size() - expected.size()), expected);
        auto read = vxf_round_trip<Polyhedron>(p, "Polyhedron", errors);
        ASSERT_TRUE(read) << errors.message;
        EXPECT_EQ(read->triangles(), c.triangles);
    }
    // A difference near 2^64 takes the nine-byte form.
    EXPECT_EQ(varint(uint64_t(-4)).size(), 9u);
}

TEST(PolyhedronRecords, RoundTrips) {
    const MediumPrototype prototype;
    const auto original = sample();
    // The smallest polyhedron, with no vertices and no triangles: both counts are zero, and it
    // must load as a valid object rather than be taken for a failed read.
    const auto bare = std::make_shared<Polyhedron>(medium(), std::vector<Vector3i>{}, std::vector<TriangleIndices>{});
    for (const auto& p : {original, bare}) {
        expect_round_trips<Polyhedron>(p, "Polyhedron", p == original ? "sample" : "bare", expect_same);
        // The same objects held through the solid base go through the kind dispatch.
        ErrorHandler errors;
        // The pointer type selects the template, so this copy to the base type makes the calls
        // below use the Structure3D reader and writer, which have to find the concrete kind from
        // the record itself.
        std::shared_ptr<Structure3D> base = p;
        auto dispatched = vxf_round_trip<Structure3D>(base, "Structure3D", errors);
        ASSERT_TRUE(dispatched) << errors.message;
        EXPECT_TRUE(structures3d_equal(*dispatched, *p));
        auto stored = store_round_trip(base, "Structure3D", errors);
        ASSERT_TRUE(stored) << errors.message;
        EXPECT_TRUE(structures3d_equal(*stored, *p));
        // Checked after both trips, so a warning that still lets the object load also fails the
        // test.
        EXPECT_EQ(errors.level, 0) << errors.message;
    }
}

TEST(PolyhedronRecords, JsonForm) {
    const MediumPrototype prototype;
    ErrorHandler errors;
    Store store(errors);
    // Two triangles over the same three vertices with opposite turning form a closed mesh: 0-1-2
    // runs along the edges 0-1, 1-2 and 2-0, and 2-1-0 runs along each of them the other way. That
    // lets from_json accept this small object further down.
    auto p = std::make_shared<Polyhedron>(medium(), std::vector<Vector3i>{p3(1, -2, 3), p3(4, 5, -6), p3(0, 0, 0)},
                                          std::vector<TriangleIndices>{{0, 1, 2}, {2, 1, 0}});
    const json object = Record<Polyhedron>::to_json(store, p, errors);
    EXPECT_EQ(object.at("vertices"), json::parse("[1, -2, 3, 4, 5, -6, 0, 0, 0]"));
    // The JSON form keeps plain indices, unlike the vxf section: the second triangle appears as 2,
    // 1, 0 and not as differences from the first.
    EXPECT_EQ(object.at("triangles"), json::parse("[0, 1, 2, 2, 1, 0]"));
    EXPECT_EQ(object.at("type"), 16);
    EXPECT_EQ(object.at("type_version"), "0.0");
    EXPECT_TRUE(object.at("properties").is_null());
    EXPECT_EQ(object.at("medium").at("medium"), "Si");
    // Writing through the base must give the identical object, with no wrapper or extra member, so
    // that either reader can take it.
    EXPECT_EQ(Record<Structure3D>::to_json(store, p, errors), object);
    auto back = Record<Polyhedron>::from_json(object, store, errors);
    ASSERT_TRUE(back);
    expect_same(*back, *p);
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(PolyhedronRecords, JsonReadingRules) {
    const MediumPrototype prototype;
    ErrorHandler errors;
    Store store(errors);
    // Splices the two members in as JSON text, so that forms such as 1e300, nested lists or null
    // reach the reader just as a parsed document would deliver them. The handler is a parameter so
    // that refused input does not mark the one shared by the accepted cases.
    auto read = [&](const std::string& vertices, const std::string& triangles, ErrorHandler& e) {
        const json value = json::parse(R"({"type": 16, "medium": {"type": 6, "medium": "Si", "properties": null},
                                           "properties": null, "vertices": )" +
                                       vertices + R"(, "triangles": )" + triangles + "}");
        return Record<Polyhedron>::from_json(value, store, e);
    };
    // Vertices may come as nested triples or as one flat list, with the same result; an empty list
    // and null both stand for no triangles.
    const auto pairs = read("[[0, 0, 0], [1, 2, 3]]", "[]", errors);
    const auto flat = read("[0, 0, 0, 1, 2, 3]", "null", errors);
    ASSERT_TRUE(pairs && flat) << errors.message;
    EXPECT_EQ(pairs->vertices(), (std::vector<Vector3i>{p3(0, 0, 0), p3(1, 2, 3)}));
    EXPECT_EQ(flat->vertices(), pairs->vertices());
    // Three numbers make a vertex, so the fourth is dropped without an error, and an empty object
    // in place of the triangles is accepted.
    const auto leftover = read("[0, 0, 0, 1]", "{}", errors);
    ASSERT_TRUE(leftover);
    EXPECT_EQ(leftover->vertices().size(), 1u);
    // Fractions are cut towards zero, not rounded: 1.9 becomes 1, -1.9 becomes -1 and the index
    // 1.7 becomes 1. The fourth number of a nested vertex and the seventh index, which fills no
    // triangle, are ignored. The two triangles left are opposite sides of one face and so a closed
    // mesh.
    const auto truncated =
        read("[[1.9, -1.9, 0, 99], [0, 0, 0], [5, 5, 5]]", "[0, 1.7, 2, 0, 2.2, 1, 2]", errors);
    ASSERT_TRUE(truncated);
    EXPECT_EQ(truncated->vertices()[0], p3(1, -1, 0));
    EXPECT_EQ(truncated->triangles(), (std::vector<TriangleIndices>{{0, 1, 2}, {0, 2, 1}}));
    EXPECT_EQ(errors.level, 0) << errors.message;

    // Indices beyond the vertices are refused with a message, not kept.
    ErrorHandler out_of_range;
    // The highest valid index for two vertices is 1. This case returns null and sets the message,
    // whereas the malformed values in the table below raise an exception.
    EXPECT_FALSE(read("[0, 0, 0, 1, 2, 3]", "[0, 1, 2]", out_of_range));
    EXPECT_EQ(out_of_range.message, "Triangle index 2 is out of range for 2 vertices.");

    // Values no coordinate or index can hold, and values of other kinds, raise.
    for (const auto& [vertices, triangles] : std::vector<std::pair<std::string, std::string>>{
             {"[1e300, 0, 0]", "[]"},
             {R"(["a", 0, 0])", "[]"},
             {"[true, 0, 0]", "[]"},
             {"[[0, 0]]", "[]"},
             {"[0, 0, 0]", "[-1, 0, 0]"},
             {"[0, 0, 0]", "[1e30, 0, 0]"},
             {"[0, 0, 0]", "[null, 0, 0]"},
         }) {
        ErrorHandler e;
        // Covers a number beyond 64 bits, a string, a boolean, a vertex of two coordinates, a
        // negative index, a huge index and a null index. The streamed texts tell which row failed
        // to raise.
        EXPECT_ANY_THROW(read(vertices, triangles, e)) << vertices << " " << triangles;
    }

    ErrorHandler wrong;
    // The type is checked before the members: this object has none of them, yet the result is a
    // reported error and not an exception about a missing member.
    EXPECT_FALSE(Record<Polyhedron>::from_json(json::parse(R"({"type": 17})"), store, wrong));
    EXPECT_EQ(wrong.message, "Expected type 'Polyhedron', found 'Extruded'.");
    // With the right type the reader goes on to the members, and here the medium is null and the
    // others are absent, so it raises.
    EXPECT_ANY_THROW(Record<Polyhedron>::from_json(json::parse(R"({"type": 16, "medium": null})"), store, wrong));
    ErrorHandler dispatch;
    EXPECT_FALSE(Record<Structure3D>::from_json(json::parse(R"({"type": 200})"), store, dispatch));
    EXPECT_EQ(dispatch.message, "Expected 3D structure type, found ''.");
    ErrorHandler planar;
    // A type written as the floating-point number 14.0 is still recognised as 14, as the name in
    // the message shows; it is refused because that type is planar.
    EXPECT_FALSE(Record<Structure3D>::from_json(json::parse(R"({"type": 14.0})"), store, planar));
    EXPECT_EQ(planar.message, "Expected 3D structure type, found 'Polygon'.");
}

// The Python constructor refuses a mesh that is not closed, so both readers do; a polyhedron
// without triangles is closed and is read.
TEST(PolyhedronRecords, OpenMeshesAreRefused) {
    const MediumPrototype prototype;
    // The row marked closed loads with these four vertices, so its indices are in range, and the
    // open rows reuse them or stay within 0 to 3. What refuses the open rows is thus the
    // closedness check, not the index check.
    const std::vector<Vector3i> four{p3(0, 0, 0), p3(100, 0, 0), p3(0, 100, 0), p3(0, 0, 100)};
    const auto closed = tetrahedron()->triangles();
    struct Case {
        const char* name;
        std::vector<TriangleIndices> triangles;
        bool loads;
    } cases[] = {
        {"no triangles", {}, true},
        {"a closed mesh", closed, true},
        {"one triangle", {{0, 1, 2}}, false},
        {"a face missing", {closed[0], closed[1], closed[2]}, false},
        {"a face turned over", {closed[0], closed[1], closed[2], {3, 2, 1}}, false},
        {"a face twice", {closed[0], closed[1], closed[2], closed[3], closed[3], closed[3]}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The C++ constructor takes an open mesh without complaint, which is what allows the test
        // to hand one to the writers.
        auto p = std::make_shared<Polyhedron>(medium(), four, c.triangles);
        ErrorHandler vxf_errors;
        auto from_vxf = vxf_round_trip<Polyhedron>(p, "Polyhedron", vxf_errors);
        ErrorHandler store_errors;
        auto from_store = store_round_trip<Polyhedron>(p, "Polyhedron", store_errors);
        if (c.loads) {
            ASSERT_TRUE(from_vxf && from_store) << vxf_errors.message << store_errors.message;
            EXPECT_EQ(from_vxf->triangles(), c.triangles);
            EXPECT_EQ(from_store->triangles(), c.triangles);
            continue;
        }
        // The writers report the open mesh (no record is left that cannot be read back) ...
        EXPECT_FALSE(from_vxf);
        EXPECT_EQ(vxf_errors.message, "Unable to store 'Polyhedron': the polyhedron's mesh is not closed.");
        EXPECT_FALSE(from_store);
        EXPECT_EQ(store_errors.message, "Unable to store 'Polyhedron': the polyhedron's mesh is not closed.");
        // ... and the readers refuse the complete records they leave.
        ErrorHandler write_errors;
        const std::string bytes = write_stream<Polyhedron>({p}, write_errors);
        ErrorHandler read_errors;
        const auto read = read_stream<Polyhedron>(bytes, "Polyhedron", read_errors);
        // The reader may stop before adding an entry or add a null one; either counts as refused,
        // and the emptiness test must come first to protect the indexing.
        EXPECT_TRUE(read.empty() || !read[0]);
        EXPECT_NE(read_errors.message.find("Invalid or corrupted vxf data: the polyhedron's mesh is not closed."),
                  std::string::npos)
            << read_errors.message;
        Store store(write_errors);
        const nlohmann::json object = Record<Polyhedron>::to_json(store, p, write_errors);
        // The JSON reader raises where the vxf reader reports. ADD_FAILURE marks the case in which
        // from_json returns normally, since the catch block would then never run.
        try {
            Record<Polyhedron>::from_json(object, store, read_errors);
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("the polyhedron's mesh is not closed"), std::string::npos);
        }
    }
}

TEST(PolyhedronRecords, VxfIndicesOutOfRangeAreRefused) {
    const MediumPrototype prototype;
    ErrorHandler errors;
    auto bytes = memory();
    std::shared_ptr<Medium> m = medium();
    {
        VxfStream stream(bytes, VxfStream::write_mode, errors);
        // The medium goes in first because the hand-made body has to start with the location of a
        // record that exists; otherwise the read could fail on the medium before it reached the
        // indices.
        const uint64_t location = stream.write_object(m, false, errors);
        // One vertex and the triangle (0, 0, 1).
        const std::string body = varint(location) + varint(1) + signed_varint(0) + signed_varint(0) + signed_varint(0) +
                                 varint(1) + varint(0) + varint(0) + varint(1);
        // A raw record bypasses the polyhedron writer. Being the first triangle, its differences
        // 0, 0, 1 are the indices themselves, and index 1 has no vertex.
        stream.write_object(std::make_shared<RawRecord>(StoreType::Polyhedron, 0, body), true, errors);
        stream.close(errors);
    }
    // Shows that writing succeeded, so the refusal below comes from reading.
    ASSERT_EQ(errors.level, 0) << errors.message;
    ErrorHandler refused;
    const auto read = read_stream<Polyhedron>(bytes->str(), "Polyhedron", refused);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_FALSE(read[0]);
    EXPECT_NE(refused.message.find("Triangle index 1 is out of range for 1 vertices."), std::string::npos)
        << refused.message;

    // A count far beyond the data is refused before anything is allocated.
    ErrorHandler huge;
    // A count of 2^60 vertices at 24 bytes each is 1.5 times 2^64, so a size computed in 64 bits
    // would wrap as well as be far too large.
    const auto none =
        raw_round_trip<Polyhedron>(StoreType::Polyhedron, 0, varint(0) + varint(uint64_t(1) << 60), "Polyhedron", huge);
    EXPECT_FALSE(none);
    EXPECT_TRUE(huge.has_error());
}

TEST(PolyhedronRecords, DamagedDataFailsCleanly) {
    const MediumPrototype prototype;
    expect_damage_fails_cleanly<Polyhedron>(sample(), "Polyhedron", StoreType::Polyhedron, [](const Polyhedron& p) {
        // Whatever loads is a valid polyhedron: every index addresses a vertex.
        EXPECT_EQ(Polyhedron::first_bad_index(p.triangles(), p.vertices().size()), nullptr);
        EXPECT_TRUE(p.medium);
        ErrorHandler use;
        // The results are dropped on purpose: the calls walk the loaded vertices and triangles, so
        // an object left inconsistent by damage would show up here. Errors reported by bounds do
        // not fail the test.
        p.bounds(use);
        is_closed_mesh(p);
        EXPECT_FALSE(p.to_string(true).empty());
    });
}

}  // namespace
}  // namespace tessel::test_polyhedron_records
