// Compaction of the layout builder through its events: arrays of equal geometry and placements
// become arrayed references, in memory and from spill files alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <sstream>

#include "core/global_config.hpp"
#include "core/properties.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout_io/compact_spill.hpp"
#include "layout_io/grouping_keys.hpp"
#include "layout_io/layout_builder.hpp"
#include "../support/layout_files.hpp"

namespace tessel::layout::test_builder_compaction {
namespace {

using test_support::entries_in;
using test_support::TempDirectory;

// Builds a new object on each call, so two tags of equal value are equal in content but differ as
// pointers. A test that needs one shared object has to keep the result of a single call.
std::shared_ptr<Properties> tag(int64_t value) {
    auto properties = std::make_shared<Properties>();
    properties->entries.assign("tag", {value});
    return properties;
}

// Where a run keeps its origins: in memory, or spilled from the first one on (the spilled origins
// held in memory where they may be, or all of them through the spill file).
enum class Keep { memory, spill, spill_file };

// One compacting builder at unit scale.
struct CompactionRun {
    // The directory is moved into the member first, and the builder is then given the member,
    // because the parameter is spent by the move.
    explicit CompactionRun(Keep keep, std::string directory)
        : temp_dir(std::move(directory)),
          builder(nullptr, layers, cell_names, true, temp_dir, grid_settings(), errors) {
        // Both budgets are set before any origin can arrive. With an origin budget of zero the
        // very first origin opens the spill file; a spill budget of zero as well leaves no room to
        // hold spilled origins in memory.
        if (keep != Keep::memory) builder.origin_memory_budget = 0;
        if (keep == Keep::spill_file) builder.spill_memory_budget = 0;
        // At 1/1 the coordinates come out as they went in. A test that needs another scale calls
        // set_units again before it adds anything.
        builder.set_units(Rational{1, 1});
    }

    // The returned index is what box and place take as their cell argument.
    std::size_t cell(const std::string& name) { return builder.begin_cell(name); }

    void box(std::size_t cell, int64_t x, int64_t y, int64_t w, int64_t h, Layer layer = {1, 0},
             const PropertiesPtr& properties = nullptr) {
        // Corners run anticlockwise from the lower left one, so x and y are the smallest corner as
        // long as w and h are positive.
        const PointList points{{{x, y}}, {{x + w, y}}, {{x + w, y + h}}, {{x, y + h}}};
        EXPECT_TRUE(builder.add_polygon(cell, true, layer, points, LayoutRepetition{}, properties, 0)) << errors.message;
    }

    // The target is given by name and need not have been begun yet: a test may place "A" first and
    // begin cell "A" afterwards, since names are looked up when the components are collected.
    void place(std::size_t cell, const std::string& target, int64_t x, int64_t y,
               const PropertiesPtr& properties = nullptr) {
        ReferenceEvent event;
        event.cell_index = cell;
        event.target = target;
        event.origin = Vector2i{{x, y}};
        event.properties = properties;
        EXPECT_TRUE(builder.add_reference(event)) << errors.message;
    }

    // Warnings are moved into errors only after collecting. A later check for level 0 therefore
    // excludes warnings as well as errors, and a load that only warned still returns its
    // components.
    ComponentMap collect() {
        ComponentMap result = builder.collect_components();
        builder.emit_warnings(errors);
        return result;
    }

    // Declaration order matters here. Members are constructed from top to bottom and destroyed in
    // reverse, so the filter, names, directory and error handler handed to the builder exist
    // before it and outlive it.
    LayerFilter layers;
    std::vector<std::string> cell_names;
    std::string temp_dir;
    ErrorHandler errors;
    CompactTesselBuilder builder;
};

// Gives text such as "A @(0,500) 4x1 (1000,0)": target, origin, columns by rows, spacing. A single
// placement reads "1x1 (0,0)", and a reference without a component shows "?" instead of crashing
// the test.
std::string describe(const Reference& reference) {
    std::ostringstream out;
    out << (reference.component ? reference.component->name : "?") << " @(" << reference.origin[0] << ","
        << reference.origin[1] << ") " << reference.repetition.columns << "x" << reference.repetition.rows << " ("
        << reference.repetition.spacing[0] << "," << reference.repetition.spacing[1] << ")";
    return out.str();
}

std::vector<std::string> references_of(const Component& component) {
    std::vector<std::string> texts;
    for (const auto& reference : component.references) texts.push_back(describe(*reference));
    // The order is that of text, not of numbers: "(10,0)" sorts before "(5,0)". Expected lists
    // have to be written in that order. Duplicates are kept, so four references at one origin give
    // four equal strings.
    std::sort(texts.begin(), texts.end());
    return texts;
}

// Describes each structure by layer, kind and bounding box, as in "1/0 kind 0 [0,0 200,100]". Two
// shapes of one kind with the same bounds give the same text.
std::vector<std::string> structures_of(const Component& component) {
    std::vector<std::string> texts;
    ErrorHandler errors;
    for (const auto& [layer, structures] : component.structures) {
        for (const auto& structure : structures) {
            const Box2i box = structure->bounds(errors);
            std::ostringstream out;
            out << layer.layer << "/" << layer.datatype << " kind " << int(structure->structure_kind()) << " ["
                << box.min[0] << "," << box.min[1] << " " << box.max[0] << "," << box.max[1] << "]";
            texts.push_back(out.str());
        }
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

// Everything a load hands out, in a form that does not depend on the order of making.
std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> summary(const ComponentMap& map) {
    // Keyed by component name, which lets two loads be compared with a plain ==. This works for
    // compact components too, as their names come from their content and not from a counter of
    // components made.
    std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> result;
    for (const auto& [name, component] : map) {
        EXPECT_EQ(name, component->name);
        result[name] = {structures_of(*component), references_of(*component)};
    }
    return result;
}

std::vector<std::shared_ptr<Component>> compact_components_of(const ComponentMap& map) {
    std::vector<std::shared_ptr<Component>> found;
    for (const auto& [name, component] : map) {
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        if (name.rfind("_VELTRIX_COMPACT_", 0) == 0) found.push_back(component);
    }
    return found;
}

// The compact name of a content text: 64-bit FNV-1a with the offset basis of compact names.
std::string content_name(const std::string& text) {
    uint64_t hash = 0x14650fb0739d0383ull;
    // The cast to uint8_t keeps bytes above 127 from being sign-extended into the upper bits of
    // the hash. The multiplication wraps modulo 2^64, which is well defined for unsigned values.
    for (const char byte : text) hash = (hash ^ uint8_t(byte)) * 0x100000001b3ull;
    // Sixteen hexadecimal digits and the terminating null. Zero padding keeps every name the same
    // length.
    char digits[17];
    std::snprintf(digits, sizeof(digits), "%016llx", static_cast<unsigned long long>(hash));
    return "_VELTRIX_COMPACT_" + std::string(digits);
}

// Runs each test body once for every way of keeping origins, with the same expectations, so a test
// passes only if spilling leaves the outcome unchanged.
class BuilderCompaction : public ::testing::TestWithParam<Keep> {
protected:
    Keep keep() const { return GetParam(); }
    bool spilled() const { return GetParam() != Keep::memory; }
    // Temporary files of the load are all gone once the builder is.
    void TearDown() override { EXPECT_EQ(entries_in(dir.path()), 0u); }
    // As a fixture member the directory outlives the runs local to a test body. TearDown comes
    // after those runs are destroyed and before the directory is, which is when it can be counted.
    TempDirectory dir;
};

// Pins the threshold on both sides: four equal boxes in a row are replaced by an array, three stay
// as they are.
TEST_P(BuilderCompaction, FourEqualBoxesInARowBecomeOneArrayedReference) {
    CompactionRun run(keep(), dir.path());
    const std::size_t four = run.cell("FOUR");
    for (int64_t i = 0; i < 4; ++i) run.box(four, 1000 * i, 500, 200, 100);
    const std::size_t three = run.cell("THREE");
    for (int64_t i = 0; i < 3; ++i) run.box(three, 1000 * i, 500, 200, 100);
    // The spill file appears while origins are being added, not during collection, so it is
    // already there at this point.
    EXPECT_EQ(run.builder.spill_file != nullptr, spilled());
    const ComponentMap result = run.collect();
    ASSERT_EQ(run.errors.level, 0) << run.errors.message;
    // FOUR, THREE and the one compact component made for FOUR.
    ASSERT_EQ(result.size(), 3u);
    const auto compact = compact_components_of(result);
    ASSERT_EQ(compact.size(), 1u);
    // The shape is stored relative to its own corner, and the reference carries the position: box
    // [0,0 200,100] placed at (0,500) gives back the first box at y 500 to 600.
    EXPECT_EQ(structures_of(*compact[0]), std::vector<std::string>{"1/0 kind 0 [0,0 200,100]"});
    EXPECT_TRUE(compact[0]->references.empty());
    const Component& row = *result.at("FOUR");
    EXPECT_TRUE(row.structures.empty());
    // A single row has no vertical pitch, so the second spacing is 0.
    EXPECT_EQ(references_of(row), std::vector<std::string>{compact[0]->name + " @(0,500) 4x1 (1000,0)"});
    EXPECT_EQ(structures_of(*result.at("THREE")).size(), 3u);
    EXPECT_TRUE(result.at("THREE")->references.empty());
    // Collecting also closes the spill file and clears the pointer.
    EXPECT_EQ(run.builder.spill_file, nullptr);
}

TEST_P(BuilderCompaction, EqualPlacementsBecomeOneArrayedReferenceWithCopiedProperties) {
    CompactionRun run(keep(), dir.path());
    const std::size_t top = run.cell("TOP");
    const auto properties = tag(7);
    // These four corners form a 2 by 2 lattice with pitch 10 both ways. The placements share one
    // properties object.
    for (const auto& [x, y] : {std::pair{0, 0}, {10, 0}, {0, 10}, {10, 10}}) run.place(top, "A", x, y, properties);
    run.cell("A");
    const ComponentMap result = run.collect();
    ASSERT_EQ(run.errors.level, 0) << run.errors.message;
    const Component& component = *result.at("TOP");
    ASSERT_EQ(component.references.size(), 1u);
    const Reference& reference = *component.references[0];
    EXPECT_EQ(describe(reference), "A @(0,0) 2x2 (10,10)");
    ASSERT_TRUE(reference.properties);
    // Pointers are compared here and contents on the next line: the reference must hold an equal
    // copy, not the caller's object, so changing one later does not alter the other.
    EXPECT_NE(reference.properties, properties);
    EXPECT_TRUE(*reference.properties == *properties);
    EXPECT_EQ(reference.component, result.at("A"));
}

TEST_P(BuilderCompaction, PlacementCases) {
    struct Case {
        const char* what;
        std::vector<std::pair<int64_t, int64_t>> origins;
        std::vector<std::string> references;
    };
    // Four origins are enough for an array, in one line or as two rows of two. In the first case
    // 0, 10, 20 is a run of only three, the gap to 35 is 15, and 35, 45, 55, 65 makes the array.
    // Four placements at one origin have no spacing to repeat and stay four references. In the
    // last case (4,30) is off the lattice and is left over.
    const Case cases[] = {
        {"runs of three and four",
         {{0, 0}, {10, 0}, {20, 0}, {35, 0}, {45, 0}, {55, 0}, {65, 0}},
         {"A @(0,0) 1x1 (0,0)", "A @(10,0) 1x1 (0,0)", "A @(20,0) 1x1 (0,0)", "A @(35,0) 4x1 (10,0)"}},
        {"four at one origin",
         {{5, 5}, {5, 5}, {5, 5}, {5, 5}},
         {"A @(5,5) 1x1 (0,0)", "A @(5,5) 1x1 (0,0)", "A @(5,5) 1x1 (0,0)", "A @(5,5) 1x1 (0,0)"}},
        {"three equally spaced", {{0, 0}, {0, 3}, {0, 6}}, {"A @(0,0) 1x1 (0,0)", "A @(0,3) 1x1 (0,0)", "A @(0,6) 1x1 (0,0)"}},
        {"a column", {{0, 0}, {0, 3}, {0, 6}, {0, 9}}, {"A @(0,0) 1x4 (0,3)"}},
        {"two stacked rows of two",
         {{0, 0}, {4, 0}, {0, 9}, {4, 9}, {4, 30}},
         {"A @(0,0) 2x2 (4,9)", "A @(4,30) 1x1 (0,0)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the run, so the directory is removed only after the builder has let go
        // of its files.
        TempDirectory own;
        CompactionRun run(keep(), own.path());
        const std::size_t top = run.cell("TOP");
        run.cell("A");
        for (const auto& [x, y] : c.origins) run.place(top, "A", x, y);
        const ComponentMap result = run.collect();
        ASSERT_EQ(run.errors.level, 0) << run.errors.message;
        EXPECT_EQ(references_of(*result.at("TOP")), c.references);
    }
}

TEST_P(BuilderCompaction, PlacementOriginsAreScaledAfterGrouping) {
    CompactionRun run(keep(), dir.path());
    run.builder.set_units(Rational{100, 1});
    const std::size_t top = run.cell("TOP");
    run.cell("A");
    // Raw origins 0, 3, 6, 9 at y -2 group with pitch 3. Scaling by 100 then gives origin (0,-200)
    // and pitch 300.
    for (int64_t i = 0; i < 4; ++i) run.place(top, "A", 3 * i, -2);
    const ComponentMap result = run.collect();
    ASSERT_EQ(run.errors.level, 0) << run.errors.message;
    EXPECT_EQ(references_of(*result.at("TOP")), std::vector<std::string>{"A @(0,-200) 4x1 (300,0)"});

    // An origin that does not fit once scaled fails the load.
    CompactionRun overflow(keep(), dir.path());
    overflow.builder.set_units(Rational{100, 1});
    const std::size_t cell = overflow.cell("TOP");
    overflow.cell("A");
    // The limit divided by 100 is 92233720368547758. One more, times 100, is 9223372036854775900,
    // just above the largest int64 value of 9223372036854775807. Adding the placement still
    // succeeds; the failure shows only on collecting, as an empty map and a message.
    overflow.place(cell, "A", std::numeric_limits<int64_t>::max() / 100 + 1, 0);
    EXPECT_TRUE(overflow.collect().empty());
    EXPECT_EQ(overflow.errors.message, "GDSII SREF coordinate: scaled value is outside the coordinate range");
}

TEST_P(BuilderCompaction, MissingTargetWarnsAndPlacesNothing) {
    CompactionRun run(keep(), dir.path());
    const std::size_t top = run.cell("TOP");
    // X is not begun as a cell. Its five evenly spaced placements would otherwise form one array,
    // so the 5 in the warning counts placements and not references.
    for (int64_t i = 0; i < 5; ++i) run.place(top, "X", 10 * i, 0);
    for (int64_t i = 0; i < 4; ++i) run.box(top, 1000 * i, 0, 100, 100);
    const ComponentMap result = run.collect();
    EXPECT_EQ(run.errors.level, ErrorHandler::warning_level);
    EXPECT_EQ(run.errors.message, "cell 'X' missing in layout: 5 placements of it were dropped");
    const Component& component = *result.at("TOP");
    // The placements are dropped; the boxes after them in the spill file are still found.
    ASSERT_EQ(component.references.size(), 1u);
    EXPECT_EQ(component.references[0]->repetition.columns, 4u);
}

// Arrays with the same columns, rows and pitch in one cell are merged into one component that
// holds one shape from each. Another cell with the same content then refers to that very
// component.
TEST_P(BuilderCompaction, ArraysSharingALatticeShareOneCompactComponent) {
    CompactionRun run(keep(), dir.path());
    const std::size_t first = run.cell("FIRST");
    const std::size_t second = run.cell("SECOND");
    for (const std::size_t cell : {first, second}) {
        for (int64_t i = 0; i < 10; ++i) {
            for (int64_t j = 0; j < 10; ++j) {
                run.box(cell, 10000 * i, 10000 * j, 200, 200, {1, 0});
                // Shifted by (500,500) from the layer 1 box but on the same 10 by 10 lattice, so
                // the shift ends up inside the compact component.
                run.box(cell, 500 + 10000 * i, 500 + 10000 * j, 200, 200, {2, 0});
            }
        }
    }
    // A different lattice shape in the second cell: 10 × 5.
    for (int64_t i = 0; i < 10; ++i) {
        for (int64_t j = 0; j < 5; ++j) run.box(second, 10000 * i, 300000 + 10000 * j, 200, 200, {3, 0});
    }
    const ComponentMap result = run.collect();
    ASSERT_EQ(run.errors.level, 0) << run.errors.message;
    const auto compact = compact_components_of(result);
    // One component for the pair of layers, shared by both cells, and one for the 10 by 5 array of
    // layer 3.
    ASSERT_EQ(compact.size(), 2u);
    // Structures are kept by layer, so a size of two means two layers and picks out the pair.
    const auto pair = std::find_if(compact.begin(), compact.end(), [](const auto& c) { return c->structures.size() == 2; });
    ASSERT_NE(pair, compact.end());
    EXPECT_EQ(structures_of(**pair),
              (std::vector<std::string>{"1/0 kind 0 [0,0 200,200]", "2/0 kind 0 [500,500 700,700]"}));
    const std::string shared = (*pair)->name + " @(0,0) 10x10 (10000,10000)";
    EXPECT_EQ(references_of(*result.at("FIRST")), std::vector<std::string>{shared});
    const std::vector<std::string> second_references = references_of(*result.at("SECOND"));
    ASSERT_EQ(second_references.size(), 2u);
    EXPECT_NE(std::find(second_references.begin(), second_references.end(), shared), second_references.end());
    for (const auto& reference : result.at("SECOND")->references) {
        // Ten rows select the shared array and pass over the one with five. The check below
        // compares pointers, which is stricter than the equal names found above.
        if (reference->repetition.rows == 10) {
            EXPECT_EQ(reference->component, result.at("FIRST")->references[0]->component);
        }
    }
}

TEST_P(BuilderCompaction, ArraysTooFarApartGetComponentsOfTheirOwn) {
    CompactionRun run(keep(), dir.path());
    const std::size_t top = run.cell("TOP");
    // This is 9223372036854765800. Both arrays have the same 4 by 1 lattice and would normally be
    // merged, but they lie about twice that far apart. An offset from one to the other does not
    // fit in 64 bits, although each coordinate does.
    const int64_t far = std::numeric_limits<int64_t>::max() / 100 * 100 - 10000;
    for (int64_t i = 0; i < 4; ++i) {
        run.box(top, -far + 1000 * i, 0, 100, 100, {1, 0});
        run.box(top, far - 3000 + 1000 * i, 0, 100, 100, {2, 0});
    }
    const ComponentMap result = run.collect();
    ASSERT_EQ(run.errors.level, 0) << run.errors.message;
    EXPECT_EQ(compact_components_of(result).size(), 2u);
    EXPECT_EQ(result.at("TOP")->references.size(), 2u);
}

// The first run finds out which name the content gets; the second gives that name to an ordinary
// cell and loads the same boxes again.
TEST_P(BuilderCompaction, CompactNameTakenByACellGetsASuffix) {
    std::string name;
    {
        CompactionRun run(keep(), dir.path());
        const std::size_t top = run.cell("TOP");
        for (int64_t i = 0; i < 4; ++i) run.box(top, 1000 * i, 0, 100, 100);
        // The map is a temporary that dies with this statement. The vector holds shared pointers,
        // so the component stays alive for reading its name.
        const auto compact = compact_components_of(run.collect());
        ASSERT_EQ(compact.size(), 1u);
        name = compact[0]->name;
    }
    CompactionRun run(keep(), dir.path());
    run.cell(name);
    const std::size_t top = run.cell("TOP");
    for (int64_t i = 0; i < 4; ++i) run.box(top, 1000 * i, 0, 100, 100);
    const ComponentMap result = run.collect();
    ASSERT_EQ(run.errors.level, 0) << run.errors.message;
    ASSERT_TRUE(result.count(name + "_1"));
    EXPECT_EQ(references_of(*result.at("TOP")), std::vector<std::string>{name + "_1 @(0,0) 4x1 (1000,0)"});
    // The cell that owned the name first is left as it was, empty.
    EXPECT_TRUE(result.at(name)->references.empty());
}

// Six equal circles form a 2 by 3 lattice. A seventh of the same layer and radius differs by its
// properties, so it belongs to another group and stays a plain structure.
TEST_P(BuilderCompaction, CirclesCompactLikeBoxes) {
    CompactionRun run(keep(), dir.path());
    const std::size_t top = run.cell("TOP");
    for (int64_t i = 0; i < 2; ++i) {
        for (int64_t j = 0; j < 3; ++j) {
            EXPECT_TRUE(run.builder.add_circle(top, {4, 0}, 700 * i, 900 * j, 50, LayoutRepetition{}, nullptr, 0));
        }
    }
    EXPECT_TRUE(run.builder.add_circle(top, {4, 0}, 99, 99, 50, LayoutRepetition{}, tag(1), 0));
    const ComponentMap result = run.collect();
    ASSERT_EQ(run.errors.level, 0) << run.errors.message;
    EXPECT_EQ(references_of(*result.at("TOP")).size(), 1u);
    EXPECT_EQ(structures_of(*result.at("TOP")), std::vector<std::string>{"4/0 kind 1 [49,49 149,149]"});
    const auto compact = compact_components_of(result);
    ASSERT_EQ(compact.size(), 1u);
    // A circle is positioned by its centre, unlike a box, which is positioned by its corner. The
    // compact one is centred on the origin and the reference origin is the centre of the first
    // circle.
    EXPECT_EQ(structures_of(*compact[0]), std::vector<std::string>{"4/0 kind 1 [-50,-50 50,50]"});
    EXPECT_EQ(describe(*result.at("TOP")->references[0]), compact[0]->name + " @(0,0) 2x3 (700,900)");
}

TEST_P(BuilderCompaction, GroupsMergedByNameResolutionCompactTogether) {
    CompactionRun run(keep(), dir.path());
    const std::size_t top = run.cell("TOP");
    run.cell("A");
    // Two groups while one target is known only by a placeholder; one group once it is resolved.
    run.place(top, "#1", 0, 0);
    // Neither group can form an array alone: "#1" has (0,0) and (10,0), and A has three in a row
    // at y 10. Merged, the four at x 0 and 10 make a 2 by 2 array and (20,10) is left over.
    run.place(top, "A", 0, 10);
    run.place(top, "#1", 10, 0);
    run.place(top, "A", 10, 10);
    run.place(top, "A", 20, 10);
    ASSERT_EQ(run.builder.groups.size(), 2u);
    // Has to come before collecting, which looks targets up by their names and would not find a
    // cell called "#1".
    run.builder.resolve_cell_names({{"#1", "A"}});
    const ComponentMap result = run.collect();
    ASSERT_EQ(run.errors.level, 0) << run.errors.message;
    EXPECT_EQ(references_of(*result.at("TOP")),
              (std::vector<std::string>{"A @(0,0) 2x2 (10,10)", "A @(20,10) 1x1 (0,0)"}));
}

// A further Keep value needs a name of its own here as well. Without one it falls through to the
// last name, and GoogleTest does not accept two instances with the same name.
INSTANTIATE_TEST_SUITE_P(MemoryAndSpilled, BuilderCompaction,
                         ::testing::Values(Keep::memory, Keep::spill, Keep::spill_file), [](const auto& info) {
                             return info.param == Keep::memory ? "InMemory"
                                    : info.param == Keep::spill ? "Spilled"
                                                                : "SpilledToFile";
                         });

// Drives make_compact_composite directly with hand-made groups, which makes the exact bytes behind
// a compact name visible.
TEST(BuilderCompactionNames, CompositeKeyTextAndContentHashName) {
    LayerFilter layers;
    std::vector<std::string> names;
    ErrorHandler errors;
    CompactTesselBuilder builder(nullptr, layers, names, true, "", grid_settings(), errors);
    const std::size_t cell = builder.begin_cell("TOP");
    GeometryKey key;
    key.rectangle = true;
    key.layer = Layer{1, 0};
    key.shape = {{{0, 0}}, {{0, 10}}, {{10, 10}}, {{10, 0}}};
    builder.groups.push_back(CompactGroup{key, {}});
    // The count sits at the same index as its group. It and the group's origin list can stay empty
    // here because the positions are passed to make_compact_composite.
    builder.group_origin_counts.push_back(0);
    const CompactTesselBuilder::LatticeShape shape{10, 10, 100, 100};
    // A member is a group index followed by x and y. A lone member is its own smallest corner, so
    // its offset is (0,0) and the reference goes to (40,50).
    ASSERT_TRUE(builder.make_compact_composite(cell, shape, {{0, 40, 50}}));
    ASSERT_EQ(builder.compact_components.size(), 1u);
    const std::shared_ptr<Component> component = builder.compact_components.begin()->second;
    // The content text: codes, layer, point count, points, no property part, offset (0, 0).
    std::string expected("\x01\x00", 2);
    for (uint64_t value : {1, 0, 4, 0, 0, 0, 10, 10, 10, 10, 0, 0, 0}) append_key_u64(expected, value);
    // Two code bytes and thirteen values of 8 bytes make 106. The first 90 are the geometry key, 2
    // + 11 × 8, and the last 16 are the offset.
    ASSERT_EQ(expected.size(), 106u);
    EXPECT_EQ(expected.substr(0, 90), geometry_key_text(key));
    EXPECT_EQ(content_name(expected), "_VELTRIX_COMPACT_78c95d91091a7bf9");
    // The literal pins the name itself. A change to the key text or the hash fails here even if
    // the helper above and the builder were changed alike.
    EXPECT_EQ(component->name, "_VELTRIX_COMPACT_78c95d91091a7bf9");
    ASSERT_EQ(builder.cells[cell].component->references.size(), 1u);
    EXPECT_EQ(describe(*builder.cells[cell].component->references[0]),
              "_VELTRIX_COMPACT_78c95d91091a7bf9 @(40,50) 10x10 (100,100)");
    // The same content elsewhere reuses the component.
    ASSERT_TRUE(builder.make_compact_composite(cell, shape, {{0, -5, 0}}));
    EXPECT_EQ(builder.compact_components.size(), 1u);
    EXPECT_EQ(builder.cells[cell].component->references[1]->component, component);

    // Members order by element key, then x, then y; offsets are from the smallest corner.
    GeometryKey other = key;
    other.layer = Layer{0, 7};
    builder.groups.push_back(CompactGroup{other, {}});
    builder.group_origin_counts.push_back(0);
    // Emptied so that begin() below is the component made by the next call.
    builder.compact_components.clear();
    // The corner is taken for each axis on its own: x 3 comes from (3,7) and y 0 from (5,0), so
    // (3,0) is not the position of any member. The offsets become (6,9), (0,7) and (2,0).
    ASSERT_TRUE(builder.make_compact_composite(cell, shape, {{0, 5, 0}, {0, 3, 7}, {1, 9, 9}}));
    ASSERT_EQ(builder.compact_components.size(), 1u);
    const std::string first_key = geometry_key_text(key);
    const std::string other_key = geometry_key_text(other);
    ASSERT_LT(other_key, first_key);
    // Sorted: the other key at (9, 9), then the first key at (3, 7) and at (5, 0); corner (3, 0).
    std::string ordered = other_key;
    append_key_u64(ordered, 6);
    append_key_u64(ordered, 9);
    // The full key is written again for each member, even when two members share a group. Within
    // one key x decides first, so (3,7) goes before (5,0).
    ordered += first_key;
    append_key_u64(ordered, 0);
    append_key_u64(ordered, 7);
    ordered += first_key;
    append_key_u64(ordered, 2);
    append_key_u64(ordered, 0);
    EXPECT_EQ(builder.compact_components.begin()->second->name, content_name(ordered));
    const Reference& placed = *builder.cells[cell].component->references.back();
    EXPECT_EQ(placed.origin, (Vector2i{{3, 0}}));
    EXPECT_EQ(placed.repetition, (Repetition{10, 10, Vector2i{{100, 100}}}));

    // Only geometry groups make compact components.
    builder.groups.push_back(CompactGroup{PlacementKey{"A", 0.0, 1.0, false, nullptr}, {}});
    // Member 0 is valid geometry and member 2 is a placement; one wrong member is enough to fail
    // the whole call.
    EXPECT_FALSE(builder.make_compact_composite(cell, shape, {{0, 0, 0}, {2, 0, 0}}));
    EXPECT_EQ(errors.message, "invalid compact area group");
}

TEST(BuilderCompactionNames, EmptyPropertiesGroupWithNone) {
    LayerFilter layers;
    std::vector<std::string> names;
    ErrorHandler errors;
    CompactTesselBuilder builder(nullptr, layers, names, true, "", grid_settings(), errors);
    builder.set_units(Rational{1, 1});
    const std::size_t top = builder.begin_cell("TOP");
    const LayoutRepetition single;
    ASSERT_TRUE(builder.add_circle(top, {1, 0}, 0, 0, 500, single, nullptr, 0));
    ASSERT_TRUE(builder.add_circle(top, {1, 0}, 10, 0, 500, single, std::make_shared<Properties>(), 0));
    ASSERT_TRUE(builder.add_circle(top, {1, 1}, 20, 0, 500, single, nullptr, 0));
    // Null and empty properties count as the same, so the first two circles share a group despite
    // their different centres. The third differs only in datatype and gets its own.
    ASSERT_EQ(builder.groups.size(), 2u);
    EXPECT_EQ(builder.group_origin_counts, (std::vector<uint64_t>{2, 1}));
}

// The default budget is 1 MiB, which is 65536 origins of 16 bytes. It may be filled exactly; the
// next origin moves everything to the spill.
TEST(BuilderCompactionSpill, TheBudgetHolds65536OriginsInMemory) {
    TempDirectory dir;
    LayerFilter layers;
    std::vector<std::string> names;
    ErrorHandler errors;
    {
        CompactTesselBuilder builder(nullptr, layers, names, true, dir.path(), grid_settings(), errors);
        builder.set_units(Rational{1, 1});
        const std::size_t top = builder.begin_cell("TOP");
        builder.begin_cell("A");
        builder.begin_cell("B");
        ReferenceEvent event;
        event.cell_index = top;
        // Placements of A and B alternate: two groups.
        for (int64_t i = 0; i < 65536; ++i) {
            event.target = i % 2 ? "B" : "A";
            event.origin = Vector2i{{i % 256, i / 256}};
            ASSERT_TRUE(builder.add_reference(event));
        }
        EXPECT_EQ(builder.spill_file, nullptr);
        EXPECT_EQ(builder.memory_origin_bytes, uint64_t(1) << 20);
        event.target = "A";
        event.origin = Vector2i{{-1, -1}};
        ASSERT_TRUE(builder.add_reference(event));
        ASSERT_NE(builder.spill_file, nullptr);
        // Counts the origins moved over from memory as well as the one that caused the move.
        EXPECT_EQ(builder.spilled_count, 65537u);
        EXPECT_EQ(builder.memory_origin_bytes, 0u);
        for (const CompactGroup& group : builder.groups) EXPECT_TRUE(group.origins.empty());
        // A has half of 65536 and the extra placement, hence one more than B.
        EXPECT_EQ(builder.group_origin_counts, (std::vector<uint64_t>{32769, 32768}));
        // The held origins first, group by group in arrival order, then the new one.
        ASSERT_TRUE(builder.flush_spill());
        // Two buffers have to be emptied before another handle can see the records: flush_spill
        // hands over the builder's own, and fflush passes on that of the stream.
        ASSERT_EQ(std::fflush(builder.spill_file), 0);
        std::vector<SpillRecord> records(65537);
        // Reading through a second handle leaves the position of the builder's own stream
        // untouched.
        std::FILE* copy = std::fopen(temporary_file_path(builder.spill_file).c_str(), "rb");
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(std::fread(records.data(), sizeof(SpillRecord), records.size(), copy), records.size());
        std::fclose(copy);
        for (uint64_t k = 0; k < 65536; ++k) {
            const uint64_t group = k < 32768 ? 0 : 1;
            // Recovers the arrival number from the place in the file. Record 32769 is the second
            // of group 1, so i = 2 × 1 + 1 = 3, the second placement of B.
            const int64_t i = int64_t(2 * (k % 32768) + group);
            if (records[k].group != group || records[k].x != i % 256 || records[k].y != i / 256) {
                ADD_FAILURE() << "record " << k;
                // One report is enough; a wrong order could otherwise fail for tens of thousands
                // of records.
                break;
            }
        }
        EXPECT_EQ(records[65536].group, 0u);
        EXPECT_EQ(records[65536].x, -1);
        EXPECT_EQ(entries_in(dir.path()), 2u);  // the private directory and the spill file
        // A load that ends before compaction leaves nothing behind.
    }
    EXPECT_EQ(entries_in(dir.path()), 0u);
    EXPECT_EQ(errors.level, 0);
}

TEST(BuilderCompactionSpill, FailuresOfTheSpilledPath) {
    TempDirectory dir;
    LayerFilter layers;
    std::vector<std::string> names;
    {
        ErrorHandler errors;
        // The path lies inside the temporary directory but is not created, so opening a file there
        // fails. With an origin budget of zero this already happens on the first circle, and
        // add_circle returns false.
        CompactTesselBuilder builder(nullptr, layers, names, true, dir.file("missing"), grid_settings(), errors);
        builder.origin_memory_budget = 0;
        builder.set_units(Rational{1, 1});
        const std::size_t top = builder.begin_cell("TOP");
        EXPECT_FALSE(builder.add_circle(top, {1, 0}, 0, 0, 5, LayoutRepetition{}, nullptr, 0));
        EXPECT_EQ(errors.message, "Unable to create compact-layout spill file: No such file or directory");
    }
    // Counts that do not account for the spilled records, held in memory or in the file.
    for (const int64_t change : {-1, 1}) {
        // The large budget keeps the five origins in memory, and zero sends them through the file,
        // so both ways of reading them back are checked.
        for (const uint64_t held : {sort_chunk_bytes, uint64_t(0)}) {
            SCOPED_TRACE(std::to_string(change) + (held ? " held" : " in the file"));
            ErrorHandler errors;
            CompactTesselBuilder builder(nullptr, layers, names, true, dir.path(), grid_settings(), errors);
            builder.origin_memory_budget = 0;
            builder.spill_memory_budget = held;
            builder.set_units(Rational{1, 1});
            const std::size_t top = builder.begin_cell("TOP");
            for (int64_t i = 0; i < 5; ++i) {
                ASSERT_TRUE(builder.add_circle(top, {1, 0}, 10 * i, 0, 5, LayoutRepetition{}, nullptr, 0));
            }
            // Five circles were counted, so this makes it 4 or 6. Adding -1 to an unsigned count
            // wraps around and comes out as a subtraction of one.
            builder.group_origin_counts[0] += change;
            EXPECT_TRUE(builder.collect_components().empty());
            EXPECT_EQ(errors.message, "invalid compact spill group ordering");
        }
    }
    EXPECT_EQ(entries_in(dir.path()), 0u);
}

// The spill file's records as they stand.
std::vector<SpillRecord> spill_file_records(CompactTesselBuilder& builder) {
    std::vector<SpillRecord> records;
    // Origins that the builder holds in memory are not written by flush_spill, so an empty result
    // is what a held spill looks like. A failed flush or open gives an empty result too.
    if (!builder.flush_spill() || std::fflush(builder.spill_file) != 0) return records;
    std::FILE* copy = std::fopen(temporary_file_path(builder.spill_file).c_str(), "rb");
    if (!copy) return records;
    SpillRecord record;
    while (std::fread(&record, sizeof record, 1, copy) == 1) records.push_back(record);
    std::fclose(copy);
    return records;
}

// Spilled origins stay in memory (the spill file is made, and stays empty) while they arrive group
// after group within the budget, all of it for one group and half of it for several. Past it, or
// when a group comes back, the file receives every record so far in the order they came, and every
// later one after them.
TEST(BuilderCompactionSpill, SpilledOriginsAreHeldWhileInGroupOrderAndBudget) {
    // One scenario: the letters give the arrival order, and held is the last number of placements
    // at which the file must still be empty.
    struct Case {
        const char* name;
        std::string targets;  // one letter per placement, in order
        std::size_t held;     // placements after which the spill is still held
        int64_t spacing = 1;  // of the origins along x
    };
    // Four origins are held before the spill, ten held after it (five with two groups).
    const std::vector<Case> cases{
        {"one group within the budget", "AAAAAAAAAA", 10},
        {"one group past the budget", "AAAAAAAAAAAA", 10},
        {"groups in order within half the budget", "AAABB", 5},
        {"groups in order past half the budget", "AAABBBB", 5},
        {"a group comes back", "AAAABA", 5},
        {"a group comes back before the spill", "ABAAAA", 4},
        // Held origins are offsets from the first one in 32 bits.
        {"offsets within 32 bits", "AAAAAAAAAA", 10, int64_t(1) << 27},
        {"offsets past 32 bits", "AAAAAAAAAA", 8, int64_t(1) << 28 | 1},
    };
    TempDirectory dir;
    LayerFilter layers;
    std::vector<std::string> names;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorHandler errors;
        CompactTesselBuilder builder(nullptr, layers, names, true, dir.path(), grid_settings(), errors);
        // Four origins fit exactly, so the spill starts with the fifth placement, k = 4.
        builder.origin_memory_budget = 4 * sizeof(Vector2i);
        builder.spill_memory_budget = 10 * sizeof(OriginRecord);
        builder.set_units(Rational{1, 1});
        const std::size_t top = builder.begin_cell("TOP");
        builder.begin_cell("A");
        builder.begin_cell("B");
        ReferenceEvent event;
        event.cell_index = top;
        std::vector<SpillRecord> arrived;
        for (std::size_t k = 0; k < c.targets.size(); ++k) {
            event.target = std::string(1, c.targets[k]);
            event.origin = Vector2i{{int64_t(k) * c.spacing, -int64_t(k)}};
            ASSERT_TRUE(builder.add_reference(event)) << errors.message;
            // Groups are numbered by first use. The letter gives the group index only because each
            // case starts with A and brings in B second.
            arrived.push_back(SpillRecord{uint64_t(c.targets[k] - 'A'), int64_t(k) * c.spacing, -int64_t(k)});
            if (k < 4) continue;
            ASSERT_NE(builder.spill_file, nullptr);
            const std::vector<SpillRecord> records = spill_file_records(builder);
            if (k < c.held) {
                // Nothing may reach the file while the origins are held, even though
                // spill_file_records has just asked for a flush.
                EXPECT_TRUE(records.empty()) << "after " << k + 1;
                continue;
            }
            // The origins held before the spill go first, group by group.
            std::vector<SpillRecord> expected = arrived;
            // Only the first four are regrouped, and the stable sort keeps their arrival order
            // within a group. What came after the spill stays in arrival order, whatever its
            // group.
            std::stable_sort(expected.begin(), expected.begin() + 4,
                             [](const SpillRecord& a, const SpillRecord& b) { return a.group < b.group; });
            ASSERT_EQ(records.size(), expected.size()) << "after " << k + 1;
            for (std::size_t r = 0; r < records.size(); ++r) {
                EXPECT_EQ(records[r].group, expected[r].group) << r;
                EXPECT_EQ(records[r].x, expected[r].x) << r;
                EXPECT_EQ(records[r].y, expected[r].y) << r;
            }
        }
        // Held and written origins count alike.
        EXPECT_EQ(builder.spilled_count, c.targets.size());
    }
    EXPECT_EQ(entries_in(dir.path()), 0u);
}

// A mixed layout gives the same components, names and placements in memory and spilled.
TEST(BuilderCompactionSpill, SpilledResultEqualsTheInMemoryOne) {
    TempDirectory dir;
    // In memory; spilled to files in a directory or to anonymous files, the spilled origins held in
    // memory where they may be or all of them through the spill file.
    std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> results[5];
    for (const int mode : {0, 1, 2, 3, 4}) {
        const bool spilled = mode > 0;
        // Modes 1 and 2 hold spilled origins and 3 and 4 send them through the file; the odd modes
        // are the ones that use the directory.
        CompactionRun run(mode == 0 ? Keep::memory : mode <= 2 ? Keep::spill : Keep::spill_file,
                          mode % 2 == 1 ? dir.path() : std::string());
        // Seeded anew in each mode, so all five loads draw the same sequence and describe the same
        // layout.
        std::mt19937_64 random(99);
        const std::size_t leaf = run.cell("LEAF");
        run.box(leaf, 0, 0, 100, 100);
        for (int c = 0; c < 3; ++c) {
            const std::size_t cell = run.cell("C" + std::to_string(c));
            for (int k = 0; k < 300; ++k) {
                // x and y are drawn in separate statements, which fixes their order. Drawn as
                // arguments of one call, their order would be unspecified. Only 64 positions exist
                // for 300 draws, so positions repeat and lattices are partly filled.
                const int64_t x = int64_t(random() % 8) * 300;
                const int64_t y = int64_t(random() % 8) * 400;
                switch (random() % 4) {
                    case 0: run.box(cell, x, y, 100, 200, {1, 0}); break;
                    case 1: run.box(cell, x + 100, y, 100, 100, {2, 0}, random() % 2 ? tag(1) : nullptr); break;
                    case 2: run.place(cell, "LEAF", x / 100, y / 100); break;
                    // Each call makes its own tag, so these placements share a group only by the
                    // content of their properties. C0 places LEAF because it cannot place itself;
                    // the later cells place C0, which gives a second level of hierarchy.
                    default: run.place(cell, c == 0 ? "LEAF" : "C0", x, y, tag(2)); break;
                }
            }
        }
        EXPECT_EQ(run.builder.spill_file != nullptr, spilled);
        const ComponentMap result = run.collect();
        ASSERT_EQ(run.errors.level, 0) << run.errors.message;
        results[mode] = summary(result);
    }
    // Five empty results would also be equal, so the comparison below means something only if this
    // holds.
    EXPECT_FALSE(results[0].empty());
    for (int mode = 1; mode < 5; ++mode) EXPECT_EQ(results[0], results[mode]) << "mode " << mode;
    EXPECT_EQ(entries_in(dir.path()), 0u);
}

}  // namespace
}  // namespace tessel::layout::test_builder_compaction
