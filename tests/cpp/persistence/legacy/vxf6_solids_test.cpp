// Reading solids and media from vxf files of versions 1 to 6.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/medium.hpp"
#include "layout/constructive_solid.hpp"
#include "layout/extruded.hpp"
#include "layout/polyhedron.hpp"
#include "layout/rectangle.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "vxf6_bytes.hpp"
#include "vxf6_records.hpp"

namespace tessel::test_vxf6_solids {
namespace {

using test::LegacyPrototypes;
using test::Vxf6Bytes;
using test::Vxf6File;
using test_support::NamedMedium;

using Triple = std::array<int64_t, 3>;
using IndexTriple = std::array<uint64_t, 3>;

// Kind 9, type 0: vertices and triangles written as deltas from the previous ones.
Vxf6Bytes polyhedron_record(uint16_t version, uint64_t medium, const std::vector<Triple>& vertices,
                            const std::vector<IndexTriple>& triangles) {
    // The byte after the medium is the marker, which must be 0 for the solid to be read. The
    // vertex count and deltas follow, then the same for the triangles.
    Vxf6Bytes record;
    record.byte(9).byte(0).location(medium).byte(0).unsigned_int(vertices.size());
    // Starting from zero makes the first stored delta equal to the first vertex itself.
    Triple last_vertex{};
    for (const Triple& v : vertices) {
        for (std::size_t i = 0; i < 3; ++i) record.signed_int(v[i] - last_vertex[i]);
        last_vertex = v;
    }
    record.unsigned_int(triangles.size());
    IndexTriple last_triangle{};
    for (const IndexTriple& t : triangles) {
        // The subtraction is unsigned, so an index smaller than the one before it would wrap to a
        // huge number that the legacy unsigned integer cannot hold.
        for (std::size_t i = 0; i < 3; ++i) record.unsigned_int(t[i] - last_triangle[i]);
        last_triangle = t;
    }
    return record.base(version);
}

// Vertices may go back in any coordinate, as their deltas are signed: from (100, 0, 0) to (0, 100,
// 0) the record stores (-100, 100, 0).
const std::vector<Triple> tetrahedron_vertices = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0, 0, 100}};
// Each index grows or stays from one triangle to the next, as the stored deltas are unsigned.
const std::vector<IndexTriple> tetrahedron_triangles = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};

// Kind 9, type 2, with the operand locations as listed.
Vxf6Bytes constructive_record(uint16_t version, uint64_t medium, const std::vector<uint64_t>& first,
                              const std::vector<uint64_t>& second, uint8_t operation) {
    // Locations, repeats and the operation code are written as given, without a check, so that
    // tests can make records which the reader has to refuse.
    Vxf6Bytes record;
    record.byte(9).byte(2).location(medium).byte(0);
    for (const auto* operands : {&first, &second}) {
        record.unsigned_int(operands->size());
        // Padded locations keep the size of the record the same whatever it names.
        for (uint64_t location : *operands) record.fixed_location(location);
    }
    return record.byte(operation).base(version);
}

template <typename K>
std::shared_ptr<K> load_solid(Vxf6Stream& stream, uint64_t location, ErrorHandler& errors) {
    // Null means that the load failed or that the solid is not a K; the tests look at the handler
    // to tell why.
    return std::dynamic_pointer_cast<K>(stream.load_object(LegacyKind::structure3d, location, errors));
}

TEST(Vxf6Solids, PolyhedronVerticesAreDeltasFromThePreviousVertex) {
    const LegacyPrototypes prototypes;
    Vxf6File file(6);
    const uint64_t medium = file.add(test::medium_record(6, "Si"));
    // The deltas (1, 2, 3), (1, 0, -3) and (-2, -2, 0) give (1, 2, 3), (2, 2, 0) and (0, 0, 0).
    const uint64_t at = file.add(polyhedron_record(6, medium, {{1, 2, 3}, {2, 2, 0}, {0, 0, 0}}, {{0, 1, 2}}));
    ErrorHandler errors;
    auto stream = test::open_legacy(file, errors);
    auto polyhedron = load_solid<Polyhedron>(*stream, at, errors);
    ASSERT_TRUE(polyhedron) << errors.message;
    EXPECT_EQ(errors.level, ErrorHandler::none);
    const std::vector<Vector3i> expected = {{{1, 2, 3}}, {{2, 2, 0}}, {{0, 0, 0}}};
    EXPECT_EQ(polyhedron->vertices(), expected);
    EXPECT_EQ(polyhedron->triangles(), (std::vector<TriangleIndices>{{0, 1, 2}}));
    auto named = std::dynamic_pointer_cast<NamedMedium>(polyhedron->medium);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->name, "Si");
}

TEST(Vxf6Solids, PolyhedronTrianglesAreDeltasFromThePreviousTriangle) {
    const LegacyPrototypes prototypes;
    Vxf6File file(5);
    const uint64_t medium = file.add(test::medium_record(5, "Si"));
    // The stored triangle deltas are (0, 1, 2), (0, 0, 1), (0, 1, 0) and (1, 0, 0). Each index has
    // its own running sum, so adding a delta to the index beside it, not to the same one of the
    // previous triangle, would give other triangles.
    const uint64_t at = file.add(polyhedron_record(5, medium, tetrahedron_vertices, tetrahedron_triangles));
    ErrorHandler errors;
    auto stream = test::open_legacy(file, errors);
    auto polyhedron = load_solid<Polyhedron>(*stream, at, errors);
    ASSERT_TRUE(polyhedron) << errors.message;
    std::vector<TriangleIndices> expected;
    for (const IndexTriple& t : tetrahedron_triangles) expected.push_back({t[0], t[1], t[2]});
    EXPECT_EQ(polyhedron->triangles(), expected);
    EXPECT_EQ(polyhedron->vertices().size(), tetrahedron_vertices.size());
}

// An index that names no vertex would let later operations read outside the vertex list, so the
// record is refused; the sums of the deltas wrap without overflowing.
TEST(Vxf6Solids, PolyhedronTriangleIndexBeyondTheVerticesIsRefused) {
    struct Case {
        const char* what;
        uint64_t second_delta;  // added to index 2 of the triangle (0, 1, 2) for the second one
        bool accepted;
    };
    // Added to index 2 this gives 2^63 + 1, which still fits in an unsigned 64-bit number but
    // would overflow a signed one.
    const uint64_t largest = (uint64_t(1) << 63) - 1;  // the largest unsigned legacy integer
    const Case cases[] = {
        {"last vertex", 1, true},
        {"vertex count", 2, false},
        {"far beyond", largest, false},
    };
    const LegacyPrototypes prototypes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vxf6File file(6);
        const uint64_t medium = file.add(test::medium_record(6, "Si"));
        Vxf6Bytes record;
        record.byte(9).byte(0).location(medium).byte(0).unsigned_int(4);
        // Each vertex is 10 further along x, from (10, 0, 0) to (40, 0, 0). Four vertices make 3
        // the last valid index; that they lie on one line does not matter to the reader.
        for (int i = 0; i < 4; ++i) record.signed_int(10).signed_int(0).signed_int(0);
        record.unsigned_int(2).unsigned_int(0).unsigned_int(1).unsigned_int(2);
        // The second triangle becomes (0, 1, 2 + second_delta): 3 is the last vertex and accepted,
        // while 4 equals the vertex count and is one too far.
        record.unsigned_int(0).unsigned_int(0).unsigned_int(c.second_delta).base(6);
        const uint64_t at = file.add(record);
        ErrorHandler errors;
        auto stream = test::open_legacy(file, errors);
        auto polyhedron = load_solid<Polyhedron>(*stream, at, errors);
        if (c.accepted) {
            ASSERT_TRUE(polyhedron) << errors.message;
            EXPECT_EQ(polyhedron->triangles().back(), (TriangleIndices{0, 1, 2 + c.second_delta}));
        } else {
            EXPECT_FALSE(polyhedron);
            EXPECT_EQ(errors.message, "Polyhedron triangle index out of range: invalid or corrupted file.");
        }
    }
}

// Counts larger than the data end the lists where the data ends; nothing is built from them.
TEST(Vxf6Solids, PolyhedronCountsBeyondTheDataEndTheRead) {
    const LegacyPrototypes prototypes;
    Vxf6File file(6);
    const uint64_t medium = file.add(test::medium_record(6, "Si"));
    Vxf6Bytes record;
    record.byte(9).byte(0).location(medium).byte(0).unsigned_int(uint64_t(1) << 60);
    record.signed_int(1).signed_int(2).signed_int(3);
    // The record is cut after one vertex and added last, so that no later record's bytes are there
    // to be read as further vertices.
    const uint64_t at = file.add(record);
    ErrorHandler errors;
    auto stream = test::open_legacy(file, errors);
    EXPECT_FALSE(load_solid<Polyhedron>(*stream, at, errors));
    EXPECT_EQ(errors.message, "File input error.");
}

TEST(Vxf6Solids, PolyhedronMarkerOtherThanZeroGivesNothingSilently) {
    const LegacyPrototypes prototypes;
    Vxf6File file(6);
    const uint64_t medium = file.add(test::medium_record(6, "Si"));
    Vxf6Bytes record;
    // Apart from the marker 1 this is a complete record with empty lists, so the marker alone
    // decides the result.
    record.byte(9).byte(0).location(medium).byte(1).unsigned_int(0).unsigned_int(0).base(6);
    const uint64_t at = file.add(record);
    ErrorHandler errors;
    auto stream = test::open_legacy(file, errors);
    EXPECT_FALSE(load_solid<Polyhedron>(*stream, at, errors));
    // No error is set, so a caller learns of the missing solid from the null pointer only.
    EXPECT_EQ(errors.level, ErrorHandler::none);
}

TEST(Vxf6Solids, ExtrudedReadsDilationsOnlyWhenFlagged) {
    struct Case {
        uint8_t flags;
        uint8_t axis;
        Vector2i dilations;
    };
    const Case cases[] = {
        {0, 2, {{0, 0}}},
        {1, 0, {{-20, 30}}},
    };
    const LegacyPrototypes prototypes;
    for (const Case& c : cases) {
        // The cast makes the trace print a number; a uint8_t would be printed as a character.
        SCOPED_TRACE(int(c.flags));
        Vxf6File file(4);
        const uint64_t medium = file.add(test::medium_record(4, "SiN"));
        const uint64_t face = file.add(test::rectangle_record(4, 0, 0, 1000, 400));
        Vxf6Bytes record;
        record.byte(9).byte(1).location(medium).byte(c.flags).location(face).signed_int(-50).signed_int(250);
        // The dilations stand between the limits and the axis byte. Reading them without the flag,
        // or leaving them out with it, would take the axis from the wrong byte, so the axis check
        // below covers this as well.
        if (c.flags & 1) record.signed_int(c.dilations[0]).signed_int(c.dilations[1]);
        const uint64_t at = file.add(record.byte(c.axis).base(4));
        ErrorHandler errors;
        auto stream = test::open_legacy(file, errors);
        auto extruded = load_solid<Extruded>(*stream, at, errors);
        ASSERT_TRUE(extruded) << errors.message;
        EXPECT_EQ(extruded->limits, (Vector2i{{-50, 250}}));
        EXPECT_EQ(extruded->dilations, c.dilations);
        EXPECT_EQ(extruded->axis(), c.axis);
        // The face is an object of its own in the file, and loading its location again gives the
        // same one that the solid holds.
        EXPECT_EQ(extruded->face, stream->load_object(LegacyKind::structure, face, errors));
        EXPECT_EQ(std::dynamic_pointer_cast<NamedMedium>(extruded->medium)->name, "SiN");
    }
}

// Bytes that name no axis or no operation are refused instead of making an object that no
// operation could use.
TEST(Vxf6Solids, AxisAndOperationCodesOutOfRangeAreRefused) {
    const LegacyPrototypes prototypes;
    Vxf6File file(6);
    const uint64_t medium = file.add(test::medium_record(6, "Si"));
    const uint64_t face = file.add(test::rectangle_record(6, 0, 0, 1000, 400));
    Vxf6Bytes extruded;
    // Axis 3 is the first code beyond axis 2, which the extrusion test above reads successfully.
    extruded.byte(9).byte(1).location(medium).byte(0).location(face).signed_int(0).signed_int(10).byte(3).base(6);
    const uint64_t bad_axis = file.add(extruded);
    // Empty operand lists leave the operation code 4 as the only thing wrong with this record.
    const uint64_t bad_operation = file.add(constructive_record(6, medium, {}, {}, 4));
    struct Case {
        uint64_t location;
        const char* message;
    };
    const Case cases[] = {
        {bad_axis, "Unexpected extrusion axis: invalid or corrupted file."},
        {bad_operation, "Unexpected boolean operation: invalid or corrupted file."},
    };
    for (const Case& c : cases) {
        ErrorHandler errors;
        auto stream = test::open_legacy(file, errors);
        EXPECT_FALSE(stream->load_object(LegacyKind::structure3d, c.location, errors));
        EXPECT_EQ(errors.message, c.message);
    }
}

TEST(Vxf6Solids, ConstructiveSolidKeepsAnOperandListedTwiceOnce) {
    const LegacyPrototypes prototypes;
    Vxf6File file(3);
    const uint64_t medium = file.add(test::medium_record(3, "Si"));
    const uint64_t a = file.add(polyhedron_record(3, medium, tetrahedron_vertices, tetrahedron_triangles));
    // The second polyhedron has the same vertices but no triangles. It is a record of its own, so
    // it loads as an object distinct from the first.
    const uint64_t b = file.add(polyhedron_record(3, medium, tetrahedron_vertices, {}));
    // The first list names the same location twice and the second names the other solid. Operation
    // code 2 stands for the difference, where the order of the two operands matters.
    const uint64_t at = file.add(constructive_record(3, medium, {a, a}, {b}, 2));
    ErrorHandler errors;
    auto stream = test::open_legacy(file, errors);
    auto solid = load_solid<ConstructiveSolid>(*stream, at, errors);
    ASSERT_TRUE(solid) << errors.message;
    EXPECT_EQ(solid->operation(), boolean_difference);
    ASSERT_EQ(solid->operand1().size(), 1u);
    ASSERT_EQ(solid->operand2().size(), 1u);
    // The operand is the object that its location gives, not a copy, so a solid used in several
    // places of the file stays shared.
    EXPECT_EQ(*solid->operand1().begin(), stream->load_object(LegacyKind::structure3d, a, errors));
    EXPECT_EQ(*solid->operand2().begin(), stream->load_object(LegacyKind::structure3d, b, errors));
    // Every solid of the file shares the one medium record.
    EXPECT_EQ(solid->medium, (*solid->operand1().begin())->medium);
    EXPECT_EQ(errors.level, ErrorHandler::none);
}

TEST(Vxf6Solids, ConstructiveSolidFailsWithAnyOperandOrItsMarker) {
    const LegacyPrototypes prototypes;
    Vxf6File file(6);
    const uint64_t medium = file.add(test::medium_record(6, "Si"));
    const uint64_t good = file.add(polyhedron_record(6, medium, tetrahedron_vertices, {}));
    const uint64_t label = file.add(test::label_record(6, "not a solid", 0, 0));
    // The operand in the first list loads well and the label in the second does not; one bad
    // operand in either list is enough to lose the whole solid.
    const uint64_t bad_operand = file.add(constructive_record(6, medium, {good}, {label}, 0));
    Vxf6Bytes marked;
    marked.byte(9).byte(2).location(medium).byte(1).unsigned_int(0).unsigned_int(0).byte(0).base(6);
    const uint64_t bad_marker = file.add(marked);

    ErrorHandler errors;
    auto stream = test::open_legacy(file, errors);
    // The silent case has to come first: both loads use one handler, and after the second it would
    // hold an error, so the level could no longer be checked.
    EXPECT_FALSE(stream->load_object(LegacyKind::structure3d, bad_marker, errors));
    EXPECT_EQ(errors.level, ErrorHandler::none);
    EXPECT_FALSE(stream->load_object(LegacyKind::structure3d, bad_operand, errors));
    EXPECT_EQ(errors.message, "Unexpected object type: invalid or corrupted file.");
}

// A solid among its own operands would make the reader recurse for ever.
TEST(Vxf6Solids, ConstructiveSolidHoldingItselfIsRefused) {
    const LegacyPrototypes prototypes;
    Vxf6File file(6);
    const uint64_t medium = file.add(test::medium_record(6, "Si"));
    // The location is taken before the record is added, which is the only way for the record to
    // name itself as an operand.
    const uint64_t at = file.next_location();
    file.add(constructive_record(6, medium, {at}, {}, 0));
    ErrorHandler errors;
    auto stream = test::open_legacy(file, errors);
    EXPECT_FALSE(stream->load_object(LegacyKind::structure3d, at, errors));
    EXPECT_EQ(errors.message, "Cyclic object reference: invalid or corrupted file.");
}

// A chain of constructive solids, each the only operand of the next, is read as deep as the
// solids themselves may nest, and refused beyond instead of failing their construction.
TEST(Vxf6Solids, ConstructiveSolidsNestOnlyAsDeepAsTheSolidsAllow) {
    const LegacyPrototypes prototypes;
    Vxf6File file(6);
    const uint64_t medium = file.add(test::medium_record(6, "Si"));
    // The chain starts from an empty polyhedron, which is no constructive solid and so does not
    // count towards the nesting.
    uint64_t last = file.add(polyhedron_record(6, medium, {}, {}));
    std::vector<uint64_t> chain;  // chain[k] holds k + 1 constructive solids, itself included
    // The loop runs once more than the limit. With a limit of 3 it would make chain[0] to
    // chain[3], holding 1 to 4 constructive solids: chain[2] is the deepest accepted and chain[3]
    // the first refused.
    for (int k = 0; k <= constructive_nesting_limit; ++k) {
        last = file.add(constructive_record(6, medium, {last}, {}, 0));
        chain.push_back(last);
    }
    {
        // This block has its own stream, so the refused load below starts afresh and finds no part
        // of the chain already loaded.
        ErrorHandler errors;
        auto stream = test::open_legacy(file, errors);
        auto deepest = load_solid<ConstructiveSolid>(*stream, chain[constructive_nesting_limit - 1], errors);
        ASSERT_TRUE(deepest) << errors.message;
        // The depth is that of the operands, without the solid itself, hence one less than the
        // limit for the deepest solid that can be read.
        EXPECT_EQ(ConstructiveSolid::nesting_depth(deepest->operand1()), constructive_nesting_limit - 1);
    }
    ErrorHandler errors;
    auto stream = test::open_legacy(file, errors);
    EXPECT_FALSE(stream->load_object(LegacyKind::structure3d, chain[constructive_nesting_limit], errors));
    EXPECT_EQ(errors.message, "Constructive solids nested too deeply: invalid or corrupted file.");
}

// The medium comes first for every type: a bad medium is what a bad type byte reports after it.
TEST(Vxf6Solids, TypeIsCheckedAfterTheMediumLoads) {
    const LegacyPrototypes prototypes;
    Vxf6File file(6);
    const uint64_t medium = file.add(test::medium_record(6, "Si"));
    const uint64_t face = file.add(test::rectangle_record(6, 0, 0, 10, 10));
    Vxf6Bytes good_medium;
    // Type 3 is none of the stored solids, and its medium is good, so the type is what gets
    // reported.
    good_medium.byte(9).byte(3).location(medium).base(6);
    Vxf6Bytes bad_medium;
    // The type is just as wrong here, but the medium's location leads to a rectangle. The message
    // about the object type shows that the medium was loaded before the type was looked at.
    bad_medium.byte(9).byte(3).location(face).base(6);
    const uint64_t type_three = file.add(good_medium);
    const uint64_t no_medium = file.add(bad_medium);
    struct Case {
        uint64_t location;
        const char* message;
    };
    const Case cases[] = {
        {type_three, "Unexpected structure3d type: invalid or currupted file."},
        {no_medium, "Unexpected object type: invalid or corrupted file."},
    };
    for (const Case& c : cases) {
        ErrorHandler errors;
        auto stream = test::open_legacy(file, errors);
        EXPECT_FALSE(stream->load_object(LegacyKind::structure3d, c.location, errors));
        EXPECT_EQ(errors.message, c.message);
    }
}

// Up to version 3 the stored bytes are the medium's JSON value in binary form; from version 4
// they are the medium's own bytes. The same bytes therefore make different media.
TEST(Vxf6Solids, MediumBytesAreDecodedByVersion) {
    const LegacyPrototypes prototypes;
    const Vxf6Bytes cbor_record = test::medium_record(3, "Si");
    // The binary JSON form of "Si" is three bytes, 62 53 69 in hexadecimal: a head byte for a text
    // of two bytes, then the letters. A length of 3 is stored in one byte, so two bytes stand
    // before them.
    const std::string cbor_bytes = cbor_record.str().substr(2);  // after the kind byte and the length
    for (uint16_t version = 1; version <= 6; ++version) {
        SCOPED_TRACE(version);
        Vxf6File file(version);
        // The record made for version 3 goes unchanged into a file of each version, so the version
        // in the file is all that can change the result.
        const uint64_t at = file.add(cbor_record);
        ErrorHandler errors;
        auto stream = test::open_legacy(file, errors);
        auto medium = std::dynamic_pointer_cast<NamedMedium>(stream->load_object(LegacyKind::medium, at, errors));
        ASSERT_TRUE(medium) << errors.message;
        // Up to version 3 the head byte is decoded away and the name is "Si". Later versions keep
        // all three bytes as the name, where 62 is the letter b: "bSi".
        EXPECT_EQ(medium->name, version <= 3 ? std::string("Si") : cbor_bytes);
        // No base part: nothing of the record is left for properties.
        EXPECT_FALSE(medium->properties);
    }
}

TEST(Vxf6Solids, MediumNeedsThePrototypeAndItsResult) {
    Vxf6File file(6);
    const uint64_t at = file.add(test::medium_record(6, ""));
    {
        // The codecs are global, so the guard has to exist before the medium codec is removed, and
        // it restores that codec for the second half.
        const test_support::CodecGuard guard;
        object_codecs.medium.reset();
        ErrorHandler errors;
        auto stream = test::open_legacy(file, errors);
        EXPECT_FALSE(stream->load_object(LegacyKind::medium, at, errors));
        EXPECT_EQ(errors.message, "Media cannot be read: no solver model prototype.");
    }
    // Here a codec is present but makes no medium from the record's bytes, which gives another
    // message than a missing codec. The prototype has to outlive the load below.
    const test_support::MediumPrototype refusing({.empty_bytes_make_nothing = true});
    ErrorHandler errors;
    auto stream = test::open_legacy(file, errors);
    EXPECT_FALSE(stream->load_object(LegacyKind::medium, at, errors));
    EXPECT_EQ(errors.message, "Error in object deserialization.");
}

}  // namespace
}  // namespace tessel::test_vxf6_solids
