// The JSON store: the document, ids, sharing, cycles, messages and atomic replacement of files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../support/bytes.hpp"
#include "persistence/json_values.hpp"
#include "test_node.hpp"

namespace tessel::test_store {
namespace {

using test_support::memory;
using testing_nodes::Node;

// Runs one whole write for the tests: each node goes into a store over memory, the store is
// closed, and the text comes back. Nothing is asserted here, so a caller must look at the error
// handler itself; text is returned even when a node was refused. When `objects` is given, closing
// fills it with the stored objects in the order they were completed.
std::string write_document(const std::vector<std::shared_ptr<Node>>& nodes, ErrorHandler& errors,
                           StoredObjects* objects = nullptr) {
    auto out = memory();
    Store store(out, Store::write_mode, errors);
    for (const auto& node : nodes) store.write_object(node, true, errors);
    // Closing is what puts the document into the memory stream, so it has to come before the text
    // is taken.
    store.close(errors, objects);
    return out->str();
}

TEST(JsonStore, EmptyDocument) {
    ErrorHandler errors;
    // With no nodes the document is still whole: every key is present, with an empty `data` object
    // and an empty `top_content` list. Comparing the full text also fixes the key order, the
    // default grid values and the compact form without spaces.
    EXPECT_EQ(write_document({}, errors),
              R"({"config":{"default_kwargs":null,"default_technology":null,"default_time_steppers":null,)"
              R"("grid":100,"mesh_refinement":20.0,"tolerance":500},"data":{},"properties":null,)"
              R"("top_content":[],"type":1,"type_version":"0.0"})");
    EXPECT_EQ(errors.level, 0);
}

TEST(JsonStore, SharingSurvivesTheRoundTrip) {
    auto leaf = std::make_shared<Node>("leaf");
    BaseType::add_gds_property(leaf->properties, 2, "two");
    auto root = std::make_shared<Node>("root");
    // The leaf is shared inside the root and the root is listed twice at the top, so both kinds of
    // sharing are tested with only two distinct objects.
    root->children = {leaf, leaf};
    ErrorHandler errors;
    StoredObjects written;
    std::string text = write_document({root, root}, errors, &written);
    ASSERT_EQ(errors.level, 0) << errors.message;
    // Dependencies complete first.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].second, leaf);
    EXPECT_EQ(written[1].second, root);

    // Reading builds new objects. From here pointers are compared only with other read pointers,
    // and values are compared with the originals.
    Store store(memory(text), Store::read_mode, errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    // A repeated top-level object keeps both its places in the list, although its data is stored
    // once.
    ASSERT_EQ(store.top_content().size(), 2u);
    EXPECT_EQ(store.top_content()[0], store.top_content()[1]);
    EXPECT_EQ(store.stored_type(root->id(), errors), StoreType::Terminal);
    EXPECT_EQ(store.stored_type("absent", errors), StoreType::Void);
    auto read = store.read_object<Node>(root->id(), true, "Terminal", errors);
    ASSERT_TRUE(read) << errors.message;
    // A second read of the same id must give the same pointer. If each call built a fresh object,
    // sharing would be lost between separate reads.
    EXPECT_EQ(read, store.read_object<Node>(root->id(), true, "Terminal", errors));
    EXPECT_EQ(read->children[0], read->children[1]);
    EXPECT_EQ(*read->children[0]->properties, *leaf->properties);
}

TEST(JsonStore, ReferenceCycleIsAnErrorAtWriteTime) {
    auto a = std::make_shared<Node>("a");
    auto b = std::make_shared<Node>("b");
    a->children = {b};
    b->children = {a};
    ErrorHandler errors;
    write_document({a}, errors);
    // The two nodes own each other through shared pointers, so without this break in the ring
    // neither would ever be freed.
    a->children.clear();
    EXPECT_EQ(errors.message, "Unable to write 'Terminal': the object refers back to itself through a cycle of references.");
}

TEST(JsonStore, DifferentObjectsUnderOneIdAreAnError) {
    // Two objects given one identifier would become one entry, the second lost in the first.
    auto a = std::make_shared<Node>("a");
    auto b = std::make_shared<Node>("b");
    // The identity must exist before `b` copies it. After this both nodes answer to one id while
    // their names still differ.
    a->ensure_id();
    b->set_identity(a->identity());
    const std::string message =
        "Unable to store 'Terminal': a different object is already stored under the identifier '" + a->id() + "'.";
    auto root = std::make_shared<Node>("root");
    root->children = {a, b};
    ErrorHandler nested;
    // The clash is provoked in three ways: between two children of one root, between two top-level
    // objects, and in a store that has no output. All must give the same message.
    write_document({root}, nested);
    EXPECT_EQ(nested.message, message);
    ErrorHandler top_level;
    write_document({a, b}, top_level);
    EXPECT_EQ(top_level.message, message);
    ErrorHandler collected;
    // This store is never closed before the check, so the clash has to be reported by
    // `write_object` itself and not left for closing.
    Store collector(collected);
    collector.write_object(root, true, collected);
    EXPECT_EQ(collected.message, message);
    // The same object reached several times is one entry, as before.
    root->children = {a, a};
    ErrorHandler shared;
    write_document({a, root, a}, shared);
    EXPECT_EQ(shared.level, 0) << shared.message;
}

TEST(JsonStore, ReferenceCycleInStoredDataReadsEmptyInside) {
    // A document made elsewhere may still hold a cycle: b's build meets a, which is still being
    // built, so both fail, without a message.
    auto a = std::make_shared<Node>("a");
    auto b = std::make_shared<Node>("b");
    // The text is put together by hand because the writer refuses a cycle and could not produce
    // it.
    std::string text = R"({"config":null,"data":{")" + a->id() + R"(":{"children":[")" + b->id() +
                       R"("],"name":"a","properties":null,"type":23},")" + b->id() + R"(":{"children":[")" + a->id() +
                       R"("],"name":"b","properties":null,"type":23}},"properties":null,"top_content":[],"type":1})";
    ErrorHandler errors;
    Store store(memory(text), Store::read_mode, errors);
    // Opening the store does not follow references, so the cycle goes unnoticed until an object is
    // read.
    ASSERT_EQ(errors.level, 0) << errors.message;
    EXPECT_EQ(store.read_object<Node>(a->id(), true, "Terminal", errors), nullptr);
    // The failed read leaves no error behind, so a caller has to test the returned pointer as well
    // as the handler.
    EXPECT_EQ(errors.level, 0);
}

TEST(JsonStore, ReadingMessages) {
    ErrorHandler errors;
    Store store(memory(write_document({std::make_shared<Node>("n")}, errors)), Store::read_mode, errors);
    ErrorHandler empty;
    // An empty id means that no object was stored. That is fine when the object is optional; when
    // it is required, the message uses the name passed in, "Component", and not the type of the
    // node.
    EXPECT_EQ(store.read_object<Node>("", false, "Component", empty), nullptr);
    EXPECT_EQ(empty.level, 0);
    EXPECT_EQ(store.read_object<Node>("", true, "Component", empty), nullptr);
    EXPECT_EQ(empty.message, "Component required, but missing in stored data.");
    ErrorHandler absent;
    // An id that is given but not found is named in the message, so here the type name may be
    // null.
    EXPECT_EQ(store.read_object<Node>("ABC", true, nullptr, absent), nullptr);
    EXPECT_EQ(absent.message, "Object not found in data: ABC");
}

TEST(JsonStore, DocumentChecks) {
    struct Case { const char* text; const char* message; };
    const Case cases[] = {
        {R"({"type":26})", "Expected type 'VeltrixStore', found 'Component'."},
        {R"({"type":99})", "Expected type 'VeltrixStore', found ''."},
        {R"({"type":1,"data":{}})", nullptr},  // top_content missing: the library's message
        {R"({"type":1,"data":{},"top_content":[["a"]],"config":null,"properties":null})", nullptr},
        {R"({"type":)", nullptr},
    };
    // The type is checked before the other members: `{"type":26}` also lacks `data` and
    // `top_content`, yet the complaint is about its type. A number without a known type, such as
    // 99, is shown with an empty name.
    for (const auto& c : cases) {
        ErrorHandler errors;
        Store store(memory(c.text), Store::read_mode, errors);
        EXPECT_EQ(errors.level, 2) << c.text;
        if (c.message) {
            EXPECT_EQ(errors.message, c.message);
        }
    }
    ErrorHandler trailing;
    // Parsing ends with the closing brace of the document, so text after it is no error. A null
    // config is accepted too and stays null instead of being filled with defaults.
    Store store(memory(R"({"config":null,"data":{},"properties":null,"top_content":[],"type":1} trailing)"),
                Store::read_mode, trailing);
    EXPECT_EQ(trailing.level, 0) << trailing.message;
    EXPECT_TRUE(store.config().is_null());
}

TEST(JsonStore, PropertiesJsonEdgeCases) {
    ErrorHandler errors;
    Store store(errors);
    // Each call gets its own handler, so one text's message cannot show up in the next result.
    // Exceptions pass through to the caller.
    auto read = [&](const char* text) {
        ErrorHandler local;
        auto p = Record<Properties>::from_json(nlohmann::json::parse(text), store, local);
        return std::make_pair(p, local.message);
    };
    // A whole number written as 2.0 counts as type 2. The refused numbers below include some that
    // would become 2 if cut down: 258 and -254 are both 2 modulo 256, and 2.5 truncates to 2.
    EXPECT_TRUE(read(R"({"type":2.0,"data":[]})").first);
    // Numbers that are no store type are not cut to one.
    for (const char* text : {R"({"type":258,"data":[]})", R"({"type":2.5,"data":[]})", R"({"type":-254,"data":[]})",
                             R"({"type":1e300,"data":[]})", R"({"type":18446744073709551615,"data":[]})"})
        EXPECT_THROW(read(text), JsonDataError) << text;
    // Numbers in range that stand for another type, or for none, are reported through the handler
    // and do not throw.
    EXPECT_EQ(read(R"({"type":12,"data":[]})").second, "Expected type 'Properties', found 'Rectangle'.");
    EXPECT_EQ(read(R"({"type":40,"data":[]})").second, "Expected type 'Properties', found ''.");
    // For a repeated name the first entry wins, so "k" keeps its 1 and the later empty list is
    // dropped. The value with the variant "nested" reads as 0, not as the 1 beside it.
    auto twice = read(R"({"type":2,"data":[{"name":"k","values":[{"variant":"int64","value":1}]},)"
                      R"({"name":"k","values":[]},{"name":"x","values":[{"variant":"nested","value":1}]}]})");
    ASSERT_TRUE(twice.first);
    EXPECT_EQ(twice.first->to_string(true), R"(Properties(**{"k": 1, "x": 0}))");
    // 1e300 is far above the int64 limit of about 9.2e18, so it must throw and not be converted.
    EXPECT_THROW(read(R"({"type":2,"data":[{"name":"k","values":[{"variant":"int64","value":1e300}]}]})"),
                 std::runtime_error);
}

TEST(JsonStore, FilesAreReplacedOnlyBySuccessfulWrites) {
    // The process id keeps test programs running at the same time out of each other's directory.
    auto dir = std::filesystem::temp_directory_path() / ("store-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    auto path = (dir / "design.json").string();
    {
        // The temporary stream closes at the end of this statement, so the old contents are on
        // disk before the store opens the path.
        std::ofstream(path) << "old contents";
    }
    ErrorHandler errors;
    {
        Store store(path, Store::write_mode, errors);
        store.write_object(std::make_shared<Node>("n"), true, errors);
        // The object itself was written without trouble. An error that is already in the handler
        // at closing is enough to keep the old file.
        errors.error("an earlier failure");
        store.close(errors);
    }
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old contents");
    // One entry means that the failed write left no temporary file beside the design.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);

    ErrorHandler fine;
    {
        Store store(path, Store::write_mode, fine);
        store.write_object(std::make_shared<Node>("n"), true, fine);
    }  // closing by destruction writes the document
    // The file may be opened only after the block above has ended, since the document is written
    // when that store is destroyed.
    Store reread(path, Store::read_mode, fine);
    EXPECT_EQ(fine.level, 0) << fine.message;
    EXPECT_EQ(reread.top_content().size(), 1u);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tessel::test_store
