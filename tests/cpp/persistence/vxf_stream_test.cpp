// vxf streams: sharing and identity of records, header and trailer checks, damaged data,
// content bytes and atomic replacement of files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "../support/bytes.hpp"
#include "core/global_config.hpp"
#include "persistence/vxf_messages.hpp"
#include "test_node.hpp"

namespace tessel::test_vxf_stream {
namespace {

using test_support::le64;
using test_support::memory;
using testing_nodes::Node;

// Writes the nodes explicitly into an in-memory stream.
std::string write_nodes(const std::vector<std::shared_ptr<Node>>& nodes, ErrorHandler& errors) {
    // The stream shares this buffer with the caller, so the bytes can be taken from it after the
    // close. A failed write does not stop the loop: the failure is left in `errors`, and whatever
    // the buffer holds is still returned, so a caller that needs a valid stream has to check
    // `errors` first.
    auto bytes = memory();
    VxfStream stream(bytes, VxfStream::write_mode, errors);
    // The flag true puts a node on the stream's explicit list. Children reached through a node get
    // records of their own but are not listed.
    for (const auto& node : nodes) stream.write_object(node, true, errors);
    stream.close(errors);
    return bytes->str();
}

// A stream object comes back even when the data is refused; the failure shows in `errors` alone,
// so a non-null result proves nothing.
std::shared_ptr<VxfStream> open_bytes(const std::string& bytes, ErrorHandler& errors) {
    return std::make_shared<VxfStream>(memory_reader(bytes), errors);
}

// An empty result means that the stream opened without a message. The reader is dropped at once,
// so this covers the checks made while opening and not those made when a record is read.
std::string error_of_opening(const std::string& bytes) {
    ErrorHandler errors;
    open_bytes(bytes, errors);
    return errors.message;
}

// Overwrites eight existing bytes with the lowest byte first: 0x0102 becomes 02 01 followed by six
// zeros. The string is not grown, so `at + 8` must not exceed its size.
void put_u64(std::string& bytes, std::size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

// The process id in the name keeps test processes that run at the same time out of each other's
// directory. The destructor also runs when an ASSERT returns early from the test, so nothing stays
// on disk.
struct TempDir {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("vxf-test-" + std::to_string(getpid()));
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() { std::filesystem::remove_all(path); }
};

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(VxfStream, SharedObjectsAreWrittenOnceAndReadBackShared) {
    auto leaf = std::make_shared<Node>("leaf");
    BaseType::add_gds_property(leaf->properties, 7, "seven");
    auto left = std::make_shared<Node>("left");
    left->children = {leaf};
    auto root = std::make_shared<Node>("root");
    root->children = {left, leaf};
    ErrorHandler errors;
    // `leaf` is reached three times: as a child of `left`, as a child of `root` and by its own
    // explicit write. It must still end up as one record, which the table size below confirms.
    std::string bytes = write_nodes({root, leaf}, errors);
    ASSERT_EQ(errors.level, 0) << errors.message;

    auto stream = open_bytes(bytes, errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    // Records: leaf's properties, leaf, left, root.
    EXPECT_EQ(stream->object_table().size(), 4u);
    ASSERT_EQ(stream->explicit_list().size(), 2u);
    // Explicit entries keep the order of the write calls, so index 0 is `root` and index 1 is
    // `leaf`, although the record of `leaf` comes first in the data.
    auto read_root = stream->read_object<Node>(stream->explicit_list()[0].first, true, "Terminal", errors);
    auto read_leaf = stream->read_object<Node>(stream->explicit_list()[1].first, true, "Terminal", errors);
    ASSERT_TRUE(read_root && read_leaf) << errors.message;
    EXPECT_EQ(read_root->name, "root");
    // This compares pointers, not contents: reading the same location again must hand out the node
    // that already exists, both for a direct read and for a reference from a parent.
    EXPECT_EQ(read_root->children[1], read_leaf);
    EXPECT_EQ(read_root->children[0]->children[0], read_leaf);
    ASSERT_TRUE(read_leaf->properties);
    EXPECT_EQ(*read_leaf->properties, *leaf->properties);
    EXPECT_EQ(read_root->properties, nullptr);
    EXPECT_EQ(stream->stored_version(uint8_t(StoreType::Properties)), 1);
}

TEST(VxfStream, SameInputGivesIdenticalBytes) {
    auto a = std::make_shared<Node>("a");
    auto b = std::make_shared<Node>("b");
    ErrorHandler errors;
    std::string first = write_nodes({a, b}, errors);
    std::string again = write_nodes({a, b}, errors);
    std::string swapped = write_nodes({b, a}, errors);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, swapped);
    // The names "a" and "b" are equally long, so swapping the nodes changes the order of the data
    // but not its size.
    EXPECT_EQ(first.size(), swapped.size());
}

TEST(VxfStream, ExplicitListHoldsEachObjectOnce) {
    auto child = std::make_shared<Node>("child");
    auto parent = std::make_shared<Node>("parent");
    parent->children = {child};
    ErrorHandler errors;
    // `child` gets its record while `parent` is being written, and is then named explicitly twice.
    // Of the four calls two add entries, in the order of first explicit use: `parent`, then
    // `child`.
    std::string bytes = write_nodes({parent, child, child, parent}, errors);
    auto stream = open_bytes(bytes, errors);
    ASSERT_EQ(stream->explicit_list().size(), 2u);
    auto first = stream->read_object<Node>(stream->explicit_list()[0].first, true, "Terminal", errors);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "parent");
}

TEST(VxfStream, ReferenceCycleIsAnErrorAtWriteTime) {
    auto a = std::make_shared<Node>("a");
    auto b = std::make_shared<Node>("b");
    a->children = {b};
    b->children = {a};
    ErrorHandler errors;
    // Writing `a` needs `b`, which needs `a` again before its record is finished. The writer has
    // to notice this itself, since following the references would not end.
    write_nodes({a}, errors);
    EXPECT_EQ(errors.message, "Unable to write 'Terminal': the object refers back to itself through a cycle of references.");
    a->children.clear();  // break the cycle so the nodes can be freed
}

TEST(VxfStream, ReadingMessages) {
    auto node = std::make_shared<Node>("n");
    ErrorHandler errors;
    std::string bytes = write_nodes({node}, errors);
    auto stream = open_bytes(bytes, errors);

    ErrorHandler missing;
    // Location 0 stands for "no object". The second argument decides whether that is an error: an
    // optional reference yields null with level 0, a required one yields null with a message.
    EXPECT_EQ(stream->read_object<Node>(0, false, nullptr, missing), nullptr);
    EXPECT_EQ(missing.level, 0);
    EXPECT_EQ(stream->read_object<Node>(0, true, nullptr, missing), nullptr);
    EXPECT_EQ(missing.message, "Object required, but no location provided. Invalid vxf file.");

    ErrorHandler unknown;
    EXPECT_EQ(stream->read_object<Node>(0x1f, true, "Component", unknown), nullptr);
    EXPECT_EQ(unknown.message, "Component not found in data: unknown location 0x1f");

    // A record of another kind fails in its reader's header check, and afterwards counts as
    // being read.
    uint64_t location = stream->explicit_list()[0].first;
    ErrorHandler wrong;
    EXPECT_EQ(stream->read_object<Properties>(location, true, "Properties", wrong), nullptr);
    EXPECT_EQ(wrong.message, "Expected type 'Properties <= 1' , found 'Terminal == 0'.");
    ErrorHandler again;
    // The type asked for is now the right one, so the refusal can come only from the state that
    // the failed read left behind. The order of the two reads therefore matters here.
    EXPECT_EQ(stream->read_object<Node>(location, true, "Terminal", again), nullptr);
    EXPECT_NE(again.message.find("is self-referencing. Invalid file."), std::string::npos);
}

TEST(VxfStream, HeaderChecks) {
    ErrorHandler errors;
    std::string good = write_nodes({std::make_shared<Node>("x")}, errors);
    // The header takes 26 bytes: the identifier in 0 to 7, the version in 8 and 9, the total size
    // from 10 and the trailer position from 18. 25 bytes is thus the longest input that is still
    // too short.
    EXPECT_EQ(error_of_opening(good.substr(0, 25)), "Invalid header size for vxf stream.");
    // The header is whole here, but the size stored at offset 10 is now one more than the bytes
    // present.
    EXPECT_EQ(error_of_opening(good.substr(0, good.size() - 1)), "Invalid vxf stream size.");
    std::string identifier = good;
    identifier[0] = 'X';
    EXPECT_EQ(error_of_opening(identifier), "Invalid identifier in vxf stream header.");
    struct Case { uint16_t version; const char* message; };
    const Case cases[] = {
        {0, "This vxf file was created with a beta version of veltrix and it is not supported by this release."},
        {6, "This vxf file does not support this function."},
        {8, "This vxf file was created with a more recent version of veltrix and cannot be loaded in this version."},
    };
    for (const auto& c : cases) {
        std::string bytes = good;
        // The version is stored low byte first, and each value tried fits in that byte, so the
        // high byte is set to zero.
        bytes[8] = static_cast<char>(c.version);
        bytes[9] = 0;
        EXPECT_EQ(error_of_opening(bytes), c.message);
    }
}

TEST(VxfStream, TypeVersionTableSize) {
    ErrorHandler errors;
    std::string good = write_nodes({}, errors);
    const uint64_t trailer = le64(good, 18);
    // The trailer starts with the properties location (one byte here), then the table size.
    std::string too_many = good;
    // One more than the 36 entries that the writer stores, so this is the smallest size over the
    // limit.
    too_many[trailer + 1] = 37;
    EXPECT_EQ(error_of_opening(too_many), "Invalid type version table size: corrupted or invalid file.");
    // A table of size 0: drop the 36 version bytes and fix the sizes.
    std::string none = good.substr(0, trailer + 1) + std::string(1, '\0') + good.substr(trailer + 2 + 36);
    // The total size at offset 10 must follow the 36 removed bytes, or the stream would be refused
    // for its size before the table is looked at. The trailer position stays valid, because the
    // bytes were cut out behind it.
    put_u64(none, 10, none.size());
    EXPECT_EQ(error_of_opening(none), "");
}

TEST(VxfStream, EmptyStreamAndOwnProperties) {
    auto bytes = memory();
    ErrorHandler errors;
    {
        VxfStream stream(bytes, VxfStream::write_mode, errors);
        BaseType::add_gds_property(stream.properties, 1, "stream");
        stream.close(errors);
        stream.close(errors);  // a second close writes nothing
    }
    ASSERT_EQ(errors.level, 0) << errors.message;
    auto stream = open_bytes(bytes->str(), errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    EXPECT_TRUE(stream->explicit_list().empty());
    ASSERT_TRUE(stream->properties);
    EXPECT_EQ(stream->properties->entries.size(), 1u);
    EXPECT_EQ(stream->to_string(true), "VxfStream(..., 'r')");
    EXPECT_EQ(stream->to_string(false), "VxfStream in read mode");
}

TEST(VxfStream, EmptyPropertiesSharedByTwoRecordsReadTwice) {
    auto empty = std::make_shared<Properties>();
    auto a = std::make_shared<Node>("a");
    auto b = std::make_shared<Node>("b");
    a->properties = empty;
    b->properties = empty;
    ErrorHandler errors;
    // Both nodes refer to one properties record that reads as null. The second read meets a
    // location that was already handled without yielding an object, and must not take it for an
    // error or a self-reference.
    auto stream = open_bytes(write_nodes({a, b}, errors), errors);
    for (const auto& [location, kind] : stream->explicit_list()) {
        auto node = stream->read_object<Node>(location, true, "Terminal", errors);
        ASSERT_TRUE(node) << errors.message;
        EXPECT_EQ(node->properties, nullptr);  // a record without entries stands for no properties
    }
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(VxfStream, ExtremeIntegersRoundTrip) {
    auto node = std::make_shared<Node>("n");
    node->properties = std::make_shared<Properties>();
    // The two ends of the signed 64-bit range have magnitudes that differ by one, since the
    // minimum has no positive counterpart; -(2^62) adds a large negative value inside the range.
    node->properties->entries.assign("limits", {std::numeric_limits<int64_t>::min(),
                                                std::numeric_limits<int64_t>::max(), -(int64_t(1) << 62)});
    ErrorHandler errors;
    auto stream = open_bytes(write_nodes({node}, errors), errors);
    auto read = stream->read_object<Node>(stream->explicit_list()[0].first, true, "Terminal", errors);
    ASSERT_TRUE(read && read->properties) << errors.message;
    EXPECT_EQ(*read->properties, *node->properties);
}

// Every single-byte change of a valid stream either loads or reports an error: nothing crashes,
// hangs or reads past the data.
TEST(VxfStream, DamagedBytesFailCleanly) {
    auto leaf = std::make_shared<Node>("leaf");
    BaseType::add_gds_property(leaf->properties, 3, "abc");
    auto root = std::make_shared<Node>("root");
    root->children = {leaf, leaf};
    ErrorHandler errors;
    std::string good = write_nodes({root}, errors);
    for (std::size_t i = 0; i < good.size(); ++i) {
        // There is no expectation inside the loops, because a changed byte may still give a
        // loadable stream, and a value may even equal the byte it replaces. The test is that all
        // these reads return.
        for (unsigned char value : {0x00, 0x7F, 0x80, 0xFF}) {
            std::string bytes = good;
            bytes[i] = static_cast<char>(value);
            ErrorHandler damaged;
            auto stream = open_bytes(bytes, damaged);
            for (const auto& [location, kind] : stream->explicit_list())
                stream->read_object<Node>(location, true, "Terminal", damaged);
        }
    }
    // A huge count inside a record is refused before anything is reserved.
    std::string bytes = good;
    std::size_t name_at = bytes.find("root");
    ASSERT_NE(name_at, std::string::npos);
    bytes[name_at + 4] = static_cast<char>(0xFE);  // child count: the 8-byte form
    ErrorHandler damaged;
    auto stream = open_bytes(bytes, damaged);
    // Opening does not look into record bodies, so the bad count goes unnoticed until the record
    // itself is read.
    ASSERT_EQ(damaged.level, 0);
    EXPECT_EQ(stream->read_object<Node>(stream->explicit_list()[0].first, true, "Terminal", damaged), nullptr);
    EXPECT_EQ(damaged.message, vxf_messages::count_too_large);
}

TEST(VxfStream, ContentBytes) {
    auto node = std::make_shared<Node>("n");
    ErrorHandler errors;
    std::string first = to_vxf_bytes(node, false, errors);
    std::string second = to_vxf_bytes(node, false, errors);
    EXPECT_EQ(first, second);
    // Properties are no part of the content bytes, so adding one must leave the result identical
    // to the first.
    BaseType::add_gds_property(node->properties, 1, "changes nothing");
    EXPECT_EQ(to_vxf_bytes(node, false, errors), first);
    const uint64_t size = le64(first, 10), trailer = le64(first, 18);
    EXPECT_EQ(size, first.size());
    EXPECT_EQ(trailer, 0u);
    // Header, then the record: kind byte and body only.
    EXPECT_EQ(first.size(), 26u + 1 + 2 + 1);
}

TEST(VxfStream, FilesAreReplacedOnlyBySuccessfulWrites) {
    TempDir dir;
    auto path = (dir.path / "design.vxf").string();
    ErrorHandler errors;
    {
        VxfStream stream(path, VxfStream::write_mode, errors);
        stream.write_object(std::make_shared<Node>("first"), true, errors);
        stream.close(errors);
    }
    ASSERT_EQ(errors.level, 0) << errors.message;
    std::string saved = file_bytes(path);
    ASSERT_FALSE(saved.empty());

    auto a = std::make_shared<Node>("a");
    auto b = std::make_shared<Node>("b");
    a->children = {b};
    b->children = {a};
    ErrorHandler failing;
    {
        // Opening the same path for writing must not touch the file already there; the saved bytes
        // are compared after the failed close.
        VxfStream stream(path, VxfStream::write_mode, failing);
        stream.write_object(a, true, failing);
        stream.close(failing);
    }
    // Two nodes that hold each other by shared_ptr would not be freed when the test ends.
    a->children.clear();
    EXPECT_EQ(failing.level, 2);
    EXPECT_EQ(file_bytes(path), saved);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);

    ErrorHandler unopenable;
    // The constructor reports the failure through the handler instead of throwing, and does not
    // create the missing directory. `open_vxf_stream` below returns null for a file it cannot
    // open.
    VxfStream nowhere((dir.path / "missing" / "x.vxf").string(), VxfStream::write_mode, unopenable);
    EXPECT_EQ(unopenable.message, "Unable to open '" + (dir.path / "missing" / "x.vxf").string() + "'.");
    ErrorHandler absent;
    EXPECT_EQ(open_vxf_stream((dir.path / "absent.vxf").string(), absent), nullptr);
    EXPECT_EQ(absent.message, "Unable to open '" + (dir.path / "absent.vxf").string() + "'.");
}

}  // namespace
}  // namespace tessel::test_vxf_stream
