// The OASIS export entry: checks before any file is touched, reference cycles, string tables and
// their numbering, and the atomic replacement of the target file.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oas_export_fixtures.hpp"

namespace tessel::layout::test_oas_export {
namespace {

using namespace test_support::oas;
using test_support::oas::Record;

std::vector<std::string> texts(const std::vector<Record>& records) {
    std::vector<std::string> found;
    for (const Record& r : records) found.push_back(r.text);
    return found;
}

// Every entry of the directory, by file name.
std::vector<std::string> directory_entries(const std::string& directory) {
    // The iteration order of a directory is unspecified, so callers compare only with an empty
    // list or a single name.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    return names;
}

// Levels 0 and 9 are the two ends of the accepted range, and 10 is the first value above it.
TEST(OasExport, CompressionLevelIsCheckedBeforeAnythingElse) {
    auto top = cell("TOP");
    for (uint8_t level : {uint8_t(0), uint8_t(9)}) {
        ExportRun run;
        EXPECT_TRUE(run.write({top.get()}, level)) << run.error.message;
    }
    ExportRun run;
    bool called = false;
    std::shared_ptr<Properties> library;
    // Calls the export directly because ExportRun::write passes no callback. The callback would
    // set called, so a false flag and a missing file together show that the level is refused
    // before either is reached.
    const bool ok = write_oas(run.path, {top.get()}, false, 10, library,
                              [&](const std::shared_ptr<Component>&) { return called = true; }, run.error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(run.error.message, "OASIS compression level must be between 0 and 9");
    EXPECT_FALSE(called);
    EXPECT_FALSE(std::filesystem::exists(run.path));
}

TEST(OasExport, ReferenceCycles) {
    // A self-reference without instances is ignored.
    auto a = cell("A");
    auto self = place(*a, a);
    // One column times zero rows makes no instances, so there is nothing to recurse into and no
    // PLACEMENT record (17) is written either.
    self->repetition = Repetition{1, 0, v(0, 0)};
    ExportRun ignored;
    EXPECT_TRUE(ignored.write({a.get()})) << ignored.error.message;
    EXPECT_TRUE(ignored.with_id(17).empty());
    // With one instance it is a cycle.
    self->repetition = Repetition{1, 1, v(0, 0)};
    ExportRun refused;
    EXPECT_FALSE(refused.write({a.get()}));
    EXPECT_EQ(refused.error.message, "OASIS export does not support reference cycles involving component 'A'");
    // The refusal leaves neither the target nor a temporary file in the private directory.
    EXPECT_TRUE(directory_entries(refused.dir.path()).empty());
    // Component A holds a reference built from its own shared pointer. Clearing the list breaks
    // that loop and gives the next case an A without references.
    a->references.clear();
    // A -> B -> A, explored from A, names A.
    auto b = cell("B");
    place(*a, b);
    place(*b, a);
    ExportRun both;
    EXPECT_FALSE(both.write({a.get()}));
    // The walk enters A, then B, and meets A again while A is still being explored. The message
    // names the component that was entered twice, not the one whose reference closes the loop.
    EXPECT_EQ(both.error.message, "OASIS export does not support reference cycles involving component 'A'");
    a->references.clear();
    b->references.clear();
}

// One state map serves several roots, so a component finished under one root is not explored again
// under the next.
TEST(OasExport, FindReferenceCycleKeepsStatesAcrossRoots) {
    auto a = cell("A");
    auto b = cell("B");
    auto c = cell("C");
    place(*a, b);
    place(*c, b);
    ReferenceVisitStates states;
    const Component* found = nullptr;
    EXPECT_FALSE(find_reference_cycle(a.get(), {}, states, found));
    EXPECT_FALSE(find_reference_cycle(c.get(), {}, states, found));
    // The first call finishes A and B. The second starts at C, finds B already done and adds only
    // C, which gives three entries, all of them done.
    EXPECT_EQ(states.size(), 3u);
    for (const auto& [component, state] : states) EXPECT_EQ(state, ReferenceVisit::done);
    // Targets go through the target map: B stands for C here, which places B.
    ReferenceVisitStates fresh;
    const ExportTargetMap map = {{b.get(), c}};
    // C places B, the map replaces B by C, and C is still open at that point, so the walk reports
    // C itself as the cycle.
    EXPECT_TRUE(find_reference_cycle(c.get(), map, fresh, found));
    EXPECT_EQ(found, c.get());
}

// A space is accepted in a label text but refused in property and cell names, and an empty text is
// valid. Each refused case breaks just one of the three strings, so the expected message does not
// depend on the order of the checks. Messages show unprintable bytes escaped, such as \t or \xC3,
// and count labels from 1.
TEST(OasExport, NamesAndTextsAreCheckedAgainstTheOasisRanges) {
    struct Case {
        std::string cell_name;
        std::string label_text;
        std::string property_name;
        std::string message;  // empty: accepted
    };
    const std::string n_range = " contains characters outside the OASIS n-string range";
    const std::vector<Case> cases = {
        {"TOP", "with space", "p", ""},
        {"TOP", "", "p", ""},
        {"TOP", "tab\there", "p",
         "OASIS text contains characters outside the OASIS a-string range (cell 'TOP', layer (1, 0), label 1 of the "
         "layer: \"tab\\there\")"},
        {"TOP", "line\n\xC3\xA9", "p",
         "OASIS text contains characters outside the OASIS a-string range (cell 'TOP', layer (1, 0), label 1 of the "
         "layer: \"line\\n\\xC3\\xA9\")"},
        {"TOP", "t", "with space", "OASIS property name" + n_range},
        {"TOP", "t", std::string("high\x80"), "OASIS property name" + n_range},
        {"bad name", "t", "p", "OASIS cell name" + n_range + " (cell 'bad name')"},
        {"new\nline", "t", "p", "OASIS cell name" + n_range + " (cell 'new\\nline')"},
    };
    for (const Case& c : cases) {
        auto top = cell(c.cell_name);
        auto label = std::make_shared<Label>(c.label_text, v(0, 0));
        // The label always carries a property, so every case puts a cell name, a text and a
        // property name before the export.
        label->properties = properties_of({{c.property_name, {int64_t(1)}}});
        top->labels[Layer{1, 0}].push_back(label);
        ExportRun run;
        const bool ok = run.write({top.get()});
        if (c.message.empty()) {
            ASSERT_TRUE(ok) << run.error.message;
            const auto strings = run.with_id(6);
            // An empty text still gets its own TEXTSTRING record, so the count is one for both
            // accepted cases.
            ASSERT_EQ(strings.size(), 1u);
            EXPECT_EQ(strings[0].text, c.label_text);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(run.error.message, c.message);
            EXPECT_TRUE(directory_entries(run.dir.path()).empty());
        }
    }
}

// The same name can be skipped in one scope and written in another: S_BOUNDING_BOX is dropped on
// the cell but kept on the shape, and S_CELL_OFFSET is dropped on the cell but kept on the
// library. The values differ from each other, so the records that remain show which owner they
// came from.
TEST(OasExport, StandardNamesAreSkippedOnlyInTheirScope) {
    auto top = cell("TOP");
    top->properties = properties_of({{"S_BOUNDING_BOX", {int64_t(1)}}, {"S_CELL_OFFSET", {int64_t(2)}}});
    auto shape = square_polygon(0, 0, 1000);
    shape->properties = properties_of({{"S_BOUNDING_BOX", {int64_t(3)}}});
    top->structures[Layer{1, 0}].push_back(shape);
    auto library = properties_of({{"S_TOP_CELL", {std::string("TOP")}},
                                  {"S_MAX_STRING_LENGTH", {int64_t(9)}},
                                  {"S_CELL_OFFSET", {int64_t(4)}}});
    ExportRun run;
    ASSERT_TRUE(run.write({top.get()}, 0, library)) << run.error.message;
    // Names that are skipped everywhere get no PROPNAME record. The two that remain are numbered
    // in byte order, S_BOUNDING_BOX as 0 and S_CELL_OFFSET as 1.
    EXPECT_EQ(texts(run.with_id(8)), (std::vector<std::string>{"S_BOUNDING_BOX", "S_CELL_OFFSET"}));
    EXPECT_TRUE(run.with_id(10).empty());  // "TOP" of S_TOP_CELL is not collected
    // Library: only S_CELL_OFFSET (PROPNAME 1); element: S_BOUNDING_BOX (PROPNAME 0) after the rectangle.
    const auto properties = run.with_id(28);
    ASSERT_EQ(properties.size(), 2u);
    // The fields are the name number, the value count, the value type and the value. Type 8 is an
    // unsigned integer, so {1, 1, 8, 4} reads as S_CELL_OFFSET with the single value 4.
    EXPECT_EQ(properties[0].fields, (std::vector<int64_t>{1, 1, 8, 4}));
    EXPECT_EQ(properties[1].fields, (std::vector<int64_t>{0, 1, 8, 3}));
    // Library properties come straight after START, ahead of the first CELL record.
    EXPECT_EQ(run.records[1].id, 28u);
    EXPECT_EQ(run.records[run.records.size() - 5].id, 28u);  // ... 20 28 4 8 8 2
}

TEST(OasExport, StringTablesAreNumberedInByteOrder) {
    auto top = cell("TOP");
    // The texts are unsorted and "a" occurs twice. The table must hold it once, while both labels
    // still get a record.
    for (const char* text : {"b", "a", "ab", "a"}) top->labels[Layer{1, 0}].push_back(std::make_shared<Label>(text));
    // "Z" sits inside a nested array, so strings must be collected from arrays too. The integer
    // beside it adds no entry.
    top->properties = properties_of({{"n", {std::string("ab"), PropertyArray{std::string("Z"), int64_t(1)}}}});
    ExportRun run;
    ASSERT_TRUE(run.write({top.get()})) << run.error.message;
    const auto strings = run.with_id(6);
    EXPECT_EQ(texts(strings), (std::vector<std::string>{"a", "ab", "b"}));
    for (std::size_t i = 0; i < strings.size(); ++i) EXPECT_EQ(strings[i].fields[0], static_cast<int64_t>(i));
    const auto propstrings = run.with_id(10);
    // Byte order puts upper case first: "Z" is 0x5A and "a" is 0x61. Property strings have a table
    // of their own, so "ab" is number 1 there independently of its number among the texts.
    EXPECT_EQ(texts(propstrings), (std::vector<std::string>{"Z", "ab"}));
    // The labels name their texts by those numbers: b -> 2, a -> 0, ab -> 1, a -> 0.
    const auto labels = run.with_id(19);
    ASSERT_EQ(labels.size(), 4u);
    EXPECT_EQ(labels[0].fields[0], 2);
    EXPECT_EQ(labels[1].fields[0], 0);
    EXPECT_EQ(labels[2].fields[0], 1);
    EXPECT_EQ(labels[3].fields[0], 0);
}

// Calls write_oas directly, since ExportRun::write would hand over a copy and hide that the export
// resets the caller's pointer to null. The empty component list is accepted.
TEST(OasExport, LibraryPropertiesAreTakenOver) {
    auto library = properties_of({{"lib", {int64_t(1)}}});
    ExportRun run;
    const bool ok = write_oas(run.path, {}, false, 0, library, {}, run.error);
    EXPECT_TRUE(ok) << run.error.message;
    EXPECT_EQ(library, nullptr);
}

TEST(OasExport, UnwritableTargetReportsTheStreamMessageOnly) {
    auto top = cell("TOP");
    ExportRun run;
    // The parent directory does not exist, so opening fails before the first byte, which is why
    // the message says byte 0.
    const std::string path = run.dir.file("missing/out.oas");
    std::shared_ptr<Properties> library;
    EXPECT_FALSE(write_oas(path, {top.get()}, false, 0, library, {}, run.error));
    EXPECT_EQ(run.error.message, "layout file " + path + " at byte 0: No such file or directory");
    EXPECT_TRUE(run.error.warnings.empty());
}

// The target path is an existing directory. The export must fail without leaving anything inside
// it.
TEST(OasExport, DirectoryTargetIsRefused) {
    auto top = cell("TOP");
    ExportRun run;
    std::shared_ptr<Properties> library;
    EXPECT_FALSE(write_oas(run.dir.path(), {top.get()}, false, 0, library, {}, run.error));
    EXPECT_EQ(run.error.message, "layout file " + run.dir.path() + " at byte 0: unable to create a file beside the target");
    EXPECT_TRUE(directory_entries(run.dir.path()).empty());
}

TEST(OasExport, FailedExportLeavesTheOldFileAndNoTemporaryFile) {
    ExportRun run;
    // The old content is put in place first, so that a failed export can be shown to leave it byte
    // for byte as it was.
    test_support::write_file(run.path, {'o', 'l', 'd'});
    auto top = cell("TOP");
    auto child = cell("CHILD");
    place(*top, child)->scaling = -1.0;  // refused by the file writer, after the file was started
    EXPECT_FALSE(run.write({top.get()}));
    EXPECT_EQ(run.error.message, "OASIS placement transform must have positive finite magnification and finite "
                                 "rotation (cell 'TOP', placement 1 of the cell: a Reference to 'CHILD')");
    EXPECT_EQ(test_support::read_file(run.path), (std::vector<uint8_t>{'o', 'l', 'd'}));
    // Only the old file may remain, which also rules out a leftover temporary file beside it.
    EXPECT_EQ(directory_entries(run.dir.path()), std::vector<std::string>{"out.oas"});
    // A successful export replaces it.
    top->references.front()->scaling = 1.0;
    ErrorHandler fresh;
    // ExportRun keeps its handler between writes, so the message of the first attempt is dropped
    // before the second.
    run.error = fresh;
    ASSERT_TRUE(run.write({top.get()})) << run.error.message;
    // CELL records for TOP and CHILD show that the file read back is the new export and no longer
    // the three old bytes.
    EXPECT_EQ(run.with_id(13).size(), 2u);
    EXPECT_EQ(directory_entries(run.dir.path()), std::vector<std::string>{"out.oas"});
}

}  // namespace
}  // namespace tessel::layout::test_oas_export
