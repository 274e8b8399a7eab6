// Reading references, with their virtual connections and update keyword sets, from vxf files of
// versions 1 to 6.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "vxf6_bytes.hpp"
#include "vxf6_records.hpp"

namespace tessel::test_vxf6_references {
namespace {

using test::LegacyConnection;
using test::LegacyPrototypes;
using test::LegacyReference;
using test::Vxf6File;

// A file with a technology and an empty component "cell" that references can place.
struct CellFile {
    // A location is known once its record is placed, so each record is added before the one that
    // names it: medium, technology, component. The label is there for tests that need the location
    // of a record of the wrong kind.
    explicit CellFile(uint16_t version) : file(version) {
        const uint64_t medium = file.add(test::medium_record(version, "Air"));
        const uint64_t technology = file.add(test::technology_record(version, "tech", "1.0", medium));
        file.technology(technology, true, "tech", "1.0");
        cell = file.add(test::LegacyComponent{.name = "cell", .technology = technology}.bytes(version));
        file.component(cell, true, "cell");
        label = file.add(test::label_record(version, "not a reference", 0, 0));
    }
    Vxf6File file;
    uint64_t cell = 0;
    uint64_t label = 0;
};

// The cast gives null for a failed load and for an object of another class alike, so tests that
// expect a failure compare the message as well.
std::shared_ptr<Reference> load_reference(Vxf6Stream& stream, uint64_t location, ErrorHandler& errors) {
    return std::dynamic_pointer_cast<Reference>(stream.load_object(LegacyKind::reference, location, errors));
}

TEST(Vxf6References, FlagsZeroGiveTheDefaultPlacement) {
    const LegacyPrototypes prototypes;
    CellFile f(6);
    // No optional field is set, so the flag byte is 0 and the record holds no rotation, scaling or
    // repetition. The reader has to supply 0, 1 and a single placement itself.
    const uint64_t at = f.file.add(LegacyReference{.component = f.cell, .x = 300, .y = -200}.bytes(6));
    ErrorHandler errors;
    auto stream = test::open_legacy(f.file, errors);
    auto reference = load_reference(*stream, at, errors);
    ASSERT_TRUE(reference) << errors.message;
    EXPECT_EQ(errors.level, ErrorHandler::none);
    // Shared pointers compare by address: loading the component's location again gives the very
    // object that the reference already holds.
    EXPECT_EQ(reference->component, stream->load_object(LegacyKind::component, f.cell, errors));
    EXPECT_EQ(reference->origin, (Vector2i{{300, -200}}));
    EXPECT_EQ(reference->rotation, 0.0);
    EXPECT_EQ(reference->scaling, 1.0);
    EXPECT_FALSE(reference->x_reflection);
    EXPECT_EQ(reference->repetition, Repetition{});
    auto kwargs = std::dynamic_pointer_cast<test_support::NamedUpdateKwargs>(reference->update_kwargs);
    ASSERT_TRUE(kwargs);
    EXPECT_EQ(kwargs->name, "kwargs");
    // A reference read without connections has an empty list in the stream, not a null pointer.
    const auto* connections = stream->reference_connections(*reference);
    ASSERT_TRUE(connections);
    EXPECT_TRUE(connections->empty());
}

TEST(Vxf6References, FlagsAnnounceReflectionRotationScalingAndRepetition) {
    const LegacyPrototypes prototypes;
    // The placement is stored alike in the oldest and the newest version; what differs is around
    // it, such as the medium's bytes and the base part that ends the records.
    for (uint16_t version : {1, 6}) {
        SCOPED_TRACE(version);
        CellFile f(version);
        // All four flags are set, 1 + 2 + 4 + 8 = 15. Reflection is the flag alone; the others add
        // fields after the origin in the order rotation, scaling, columns, rows, spacing. A field
        // read out of turn would shift everything behind it.
        const LegacyReference stored{.component = f.cell,
                                     .x = -100,
                                     .y = 700,
                                     .x_reflection = true,
                                     .rotation = 90.0,
                                     .scaling = 2.5,
                                     .columns_rows = std::pair<uint64_t, uint64_t>{3, 2},
                                     .spacing = {1000, -500}};
        const uint64_t at = f.file.add(stored.bytes(version));
        ErrorHandler errors;
        auto stream = test::open_legacy(f.file, errors);
        auto reference = load_reference(*stream, at, errors);
        ASSERT_TRUE(reference) << errors.message;
        EXPECT_TRUE(reference->x_reflection);
        EXPECT_EQ(reference->origin, (Vector2i{{-100, 700}}));
        EXPECT_EQ(reference->rotation, 90.0);
        EXPECT_EQ(reference->scaling, 2.5);
        EXPECT_EQ(reference->repetition, (Repetition{3, 2, {{1000, -500}}}));
    }
}

// Marker 1 names another reference record as the far end; any other marker names the reference
// itself. The near end is always the reference being read.
TEST(Vxf6References, ConnectionMarkersNameTheFarReference) {
    const LegacyPrototypes prototypes;
    CellFile f(6);
    const uint64_t other = f.file.add(LegacyReference{.component = f.cell}.bytes(6));
    LegacyReference stored{.component = f.cell};
    // Only marker 1 is followed by a location. If the reader took one after marker 7 too, it would
    // use up the start of the port name. The differing ports and indices show whether near and far
    // ends were exchanged.
    stored.connections = {
        {.marker = 2, .near_port = "P0", .near_index = 0, .far_port = "P1", .far_index = 0},
        {.marker = 1, .far = other, .near_port = "P1", .near_index = 4, .far_port = "P0", .far_index = 2},
        {.marker = 7, .near_port = "E0", .near_index = 1, .far_port = "E1", .far_index = 3},
    };
    const uint64_t at = f.file.add(stored.bytes(6));
    ErrorHandler errors;
    auto stream = test::open_legacy(f.file, errors);
    auto reference = load_reference(*stream, at, errors);
    ASSERT_TRUE(reference) << errors.message;
    // Asking the same stream matters: it gives the object that the connection refers to, while
    // another stream would build its own.
    auto far = load_reference(*stream, other, errors);
    ASSERT_TRUE(far);
    const std::vector<VirtualConnection> expected = {
        {{reference, "P0", 0}, {reference, "P1", 0}},
        {{reference, "P1", 4}, {far, "P0", 2}},
        {{reference, "E0", 1}, {reference, "E1", 3}},
    };
    const auto* connections = stream->reference_connections(*reference);
    ASSERT_TRUE(connections);
    ASSERT_EQ(connections->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const VirtualConnection& c = (*connections)[i];
        // Ends in order, not as the unordered pair that connection equality compares.
        EXPECT_EQ(c.end0, expected[i].end0);
        EXPECT_EQ(c.end1, expected[i].end1);
    }
}

TEST(Vxf6References, FailingPartsMakeTheRecordFail) {
    const LegacyPrototypes prototypes;
    CellFile f(6);
    LegacyReference far_fails{.component = f.cell};
    // The label's location stands where a reference is expected, and in the next record where a
    // component is. Either nested failure fails the whole reference, and its message comes through
    // unchanged.
    far_fails.connections = {{.marker = 1, .far = f.label, .near_port = "P0", .far_port = "P0"}};
    const uint64_t bad_far = f.file.add(far_fails.bytes(6));
    const uint64_t bad_component = f.file.add(LegacyReference{.component = f.label}.bytes(6));
    for (uint64_t at : {bad_far, bad_component}) {
        // A new handler and stream for each record keep the first failure from passing for the
        // second.
        ErrorHandler errors;
        auto stream = test::open_legacy(f.file, errors);
        EXPECT_FALSE(load_reference(*stream, at, errors));
        EXPECT_EQ(errors.message, "Unexpected object type: invalid or corrupted file.");
    }
}

// Two references whose connections name each other would be read within each other for ever.
TEST(Vxf6References, ConnectionsNamingEachOtherAreACycle) {
    const LegacyPrototypes prototypes;
    CellFile f(6);
    auto naming = [&](uint64_t far) {
        LegacyReference r{.component = f.cell};
        r.connections = {{.marker = 1, .far = far, .near_port = "P0", .far_port = "P1"}};
        return r.bytes(6);
    };
    const uint64_t first = f.file.next_location();
    // The first record has to name one that is not placed yet. Padded locations make a record's
    // size independent of the location in it, so a trial record naming 0 gives the distance to the
    // second. This holds only while the two are added one right after the other.
    const uint64_t second = first + naming(0).size();
    f.file.add(naming(second));
    f.file.add(naming(first));
    ErrorHandler errors;
    auto stream = test::open_legacy(f.file, errors);
    // Reading the first record starts the second, which asks for the first while that is still
    // being read. The stream reports this instead of descending again.
    EXPECT_FALSE(load_reference(*stream, first, errors));
    EXPECT_EQ(errors.message, "Cyclic object reference: invalid or corrupted file.");
}

// The connections are the stream's, so a connection naming its own reference keeps nothing alive
// once the stream and the holders of the reference are gone.
TEST(Vxf6References, SelfConnectionDoesNotKeepTheReferenceAlive) {
    const LegacyPrototypes prototypes;
    CellFile f(6);
    LegacyReference stored{.component = f.cell};
    stored.connections = {{.marker = 2, .near_port = "P0", .far_port = "P1"}};
    const uint64_t at = f.file.add(stored.bytes(6));
    // A weak pointer adds no owner, so it expires as soon as the last shared pointer is gone.
    std::weak_ptr<Reference> watched;
    {
        // The end of this block destroys the local reference and the stream, and with the stream
        // its list of connections.
        ErrorHandler errors;
        auto stream = test::open_legacy(f.file, errors);
        auto reference = load_reference(*stream, at, errors);
        ASSERT_TRUE(reference) << errors.message;
        ASSERT_EQ(stream->reference_connections(*reference)->size(), 1u);
        watched = reference;
    }
    EXPECT_TRUE(watched.expired());
}

TEST(Vxf6References, UpdateKwargsNeedTheCodecAndItsResult) {
    CellFile f(6);
    const uint64_t at = f.file.add(LegacyReference{.component = f.cell}.bytes(6));
    {
        // The guard puts the codecs back at the end of this block, so the second half starts from
        // its own set.
        const LegacyPrototypes prototypes;
        // The codec is removed after the guard is made, as the guard's constructor installs one.
        object_codecs.update_kwargs.reset();
        ErrorHandler errors;
        auto stream = test::open_legacy(f.file, errors);
        EXPECT_FALSE(load_reference(*stream, at, errors));
        EXPECT_EQ(errors.message, "Update keyword sets cannot be read: no update keyword set prototype.");
    }
    const LegacyPrototypes prototypes;
    // This codec is present but reads nothing. The message then speaks of the reference's update
    // kwargs, which tells the case apart from a missing codec.
    object_codecs.update_kwargs =
        std::make_shared<test_support::NamedUpdateKwargsCodec>(test_support::NamedUpdateKwargsOptions{.reads = false});
    ErrorHandler errors;
    auto stream = test::open_legacy(f.file, errors);
    EXPECT_FALSE(load_reference(*stream, at, errors));
    EXPECT_EQ(errors.message, "Error parsing reference's update kwargs.");
}

}  // namespace
}  // namespace tessel::test_vxf6_references
