// Visibility filters: limits and messages, the path trie, hidden content through the hierarchy, layer masks.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "viewport/packets/visibility_filters.hpp"
#include "viewport/sidecar/scene_validation.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_visibility_filters {
namespace {

// Builds small cell hierarchies in memory and checks how resolve_visibility turns hidden cells and
// hidden placement paths into a ResolvedVisibility, then how layer_mask turns hidden layers into
// bits. Most tests take a scene from make_scene or tree_scene, pass it with filters to resolve,
// and compare the message or the filled record with values worked out by hand. A path is a run of
// placement IDs starting at the top cell, and those IDs are positions in the Link list, so
// reordering a list changes what the expected paths and messages mean.
struct Link {
    uint64_t parent;
    uint64_t child;
    // The defaults give one instance; a zero in either count gives a placement with no instances,
    // as {3, 2, 4, 0} does with 4 columns and 0 rows.
    uint32_t columns = 1;
    uint32_t rows = 1;
};

// A scene of `cell_count` cells whose placements are `links`, listed grouped by ascending parent as
// a builder lays them out; placement ID = position in `links`.
std::shared_ptr<ViewportScene> make_scene(uint64_t cell_count, const std::vector<Link>& links, uint64_t top = 0) {
    auto scene = std::make_shared<ViewportScene>();
    // Stored unchecked, so a test can pass 5 for a five-cell scene to get a top that is no cell.
    scene->top_cell = top;
    scene->cells.resize(cell_count);
    std::vector<ViewportPlacementRecord>& placements = scene->bulk_tables().placements;
    // A cell that places nothing keeps this start with count 0: an empty range at the end of the
    // table.
    for (uint64_t cell = 0; cell < cell_count; ++cell) scene->cells[cell].placement_range.first = links.size();
    for (uint64_t id = 0; id < links.size(); ++id) {
        const Link& link = links[id];
        ViewportPlacementRecord placement;
        placement.parent_cell = link.parent;
        placement.child_cell = link.child;
        placement.columns = link.columns;
        placement.rows = link.rows;
        placements.push_back(placement);
        // The parent must be below the cell count, as it indexes the cells directly. The child is
        // only stored.
        ViewportRange& range = scene->cells[link.parent].placement_range;
        // The first link of a parent fixes where its range starts and later ones only extend the
        // count, which is why links must be grouped by parent. In tree_scene cell 0 gets {0, 2},
        // cell 1 {2, 1}, cell 2 {3, 1}, cell 4 {4, 1} and leaf 3 {5, 0}.
        if (range.count == 0) range.first = id;
        range.count += 1;
    }
    return scene;
}

// Top 0 places 1 (p0) and 2 three times over (p1); 1 places 3 (p2); 2 places 3 with no instances
// (p3); 4, outside the top's tree, places 2 (p4).
std::shared_ptr<ViewportScene> tree_scene() {
    return make_scene(5, {{0, 1}, {0, 2, 1, 3}, {1, 3}, {2, 3, 0, 5}, {4, 2}});
}

// One cell that places itself: any run of placement 0 is a valid path.
std::shared_ptr<ViewportScene> self_placing_scene() { return make_scene(1, {{0, 0}}); }

// Turns a list of indices into the form the resolved masks have: bits(5, {0, 1, 3}) is true, true,
// false, true, false. Each index must be below the count.
std::vector<bool> bits(uint64_t count, const std::vector<uint64_t>& set) {
    std::vector<bool> result(count, false);
    for (const uint64_t index : set) result[index] = true;
    return result;
}

struct Outcome {
    bool ok;
    std::string message;
};

// Uses a new ErrorHandler per call, so an error from one request cannot leak into the next. It
// also checks that the return value and the error level agree, which lets callers compare the
// message alone.
Outcome resolve(const ViewportScene& scene, const VisibilityFilters& filters, ResolvedVisibility& resolved) {
    ErrorHandler errors;
    const bool ok = resolve_visibility(scene, filters, resolved, errors);
    EXPECT_EQ(ok, errors.level == ErrorHandler::none);
    return {ok, errors.message};
}

TEST(ViewportVisibilityFilters, EmptyFiltersHideNothingAndWalkNothing) {
    // A cyclic scene would fail the walk: resolving proves that no walk ran.
    auto scene = make_scene(3, {{0, 1}, {1, 0}});
    ResolvedVisibility resolved;
    const Outcome outcome = resolve(*scene, {}, resolved);
    EXPECT_TRUE(outcome.ok);
    EXPECT_FALSE(resolved.has_filters);
    // The masks have one entry per cell even when nothing is hidden, so they can be indexed by
    // cell ID without a size check.
    EXPECT_EQ(resolved.hidden_cells, bits(3, {}));
    EXPECT_EQ(resolved.cells_with_hidden_content, bits(3, {}));
    // The trie's root is there even without paths, so a walk can start at node 0.
    ASSERT_EQ(resolved.hidden_paths.size(), 1u);
    EXPECT_TRUE(resolved.hidden_paths[0].children.empty());
    EXPECT_FALSE(resolved.hidden_paths[0].hidden);
}

TEST(ViewportVisibilityFilters, FiltersAreCheckedAgainstTheScene) {
    // Repeats placement 0, which is valid at every depth of the self-placing scene, so only the
    // length of the path can be at fault.
    const std::vector<uint64_t> ids_1024(1024, 0);
    const std::vector<uint64_t> ids_1025(1025, 0);
    struct Case {
        const char* what;
        std::shared_ptr<ViewportScene> scene;
        VisibilityFilters filters;
        const char* message;  // empty: accepted
    };
    // Limits are tested on both sides. Repeated IDs and paths count towards them: 1025 copies of
    // cell 3 are too many. For the total, 64 paths of 1024 IDs make exactly 65,536; the extra path
    // {0} goes over by one while path count and path lengths stay within their own limits. Path
    // {0, 3} fails because p0 leads to cell 1, whose range holds only p2.
    const Case cases[] = {
        {"1024 cell IDs", tree_scene(), {std::vector<uint64_t>(1024, 3), {}}, ""},
        {"1025 cell IDs", tree_scene(), {std::vector<uint64_t>(1025, 3), {}},
         "Viewport visibility contains too many filters."},
        {"1024 paths", tree_scene(), {{}, std::vector<std::vector<uint64_t>>(1024, {0})}, ""},
        {"1025 paths", tree_scene(), {{}, std::vector<std::vector<uint64_t>>(1025, {0})},
         "Viewport visibility contains too many filters."},
        {"cell ID equal to the cell count", tree_scene(), {{2, 5}, {}},
         "Viewport visibility contains an invalid cell ID."},
        {"repeated cell ID", tree_scene(), {{3, 3}, {}}, ""},
        {"cell IDs are checked before paths", tree_scene(), {{9}, {{}}},
         "Viewport visibility contains an invalid cell ID."},
        {"empty path", tree_scene(), {{}, {{0}, {}}}, "Viewport visibility contains an empty reference path."},
        {"path of 1024 IDs", self_placing_scene(), {{}, {ids_1024}}, ""},
        {"path of 1025 IDs", self_placing_scene(), {{}, {ids_1025}},
         "Viewport visibility contains too many reference path IDs."},
        {"65,536 IDs in all", self_placing_scene(), {{}, std::vector<std::vector<uint64_t>>(64, ids_1024)}, ""},
        {"65,537 IDs in all", self_placing_scene(),
         {{}, [&] {
              std::vector<std::vector<uint64_t>> paths(64, ids_1024);
              paths.push_back({0});
              return paths;
          }()},
         "Viewport visibility contains too many reference path IDs."},
        {"placements below the top", tree_scene(), {{}, {{0, 2}, {1}}}, ""},
        {"zero-instance placement on a path", tree_scene(), {{}, {{1, 3}}}, ""},
        {"first ID a placement of another cell", tree_scene(), {{}, {{2}}},
         "Viewport visibility contains an invalid reference path."},
        {"placement of the wrong child", tree_scene(), {{}, {{0, 3}}},
         "Viewport visibility contains an invalid reference path."},
        {"path below a leaf", tree_scene(), {{}, {{0, 2, 2}}},
         "Viewport visibility contains an invalid reference path."},
        {"unknown placement ID", tree_scene(), {{}, {{5}}},
         "Viewport visibility contains an invalid reference path."},
        // A damaged scene whose top cell is no cell has no placement to start a path at.
        {"top cell outside the scene", make_scene(5, {{0, 1}, {0, 2, 1, 3}, {1, 3}}, 5), {{}, {{0}}},
         "Viewport visibility contains an invalid reference path."},
        {"top cell outside the scene, cells only", make_scene(5, {{0, 1}}, 5), {{1}, {}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResolvedVisibility resolved;
        const Outcome outcome = resolve(*c.scene, c.filters, resolved);
        EXPECT_EQ(outcome.message, c.message);
        // Each accepted case lists at least one cell or path, so the flag must be set.
        if (outcome.ok) {
            EXPECT_TRUE(resolved.has_filters);
        }
    }
}

TEST(ViewportVisibilityFilters, UnreadablePlacementsFailInsteadOfBeingFollowed) {
    struct Case {
        const char* what;
        std::shared_ptr<ViewportScene> scene;
        uint64_t below_cell_1;  // a placement ID in cell 1's range that cannot be read
    };
    // Each variant damages its own new tree, so the cases cannot affect one another.
    auto past_table = tree_scene();
    past_table->cells[0].placement_range = {0, 3};  // the cell's own range, plus p2 ...
    // Covers IDs 4 and 5, but the table ends at 4. ID 5 thus lies in the cell's range without
    // having a record.
    past_table->cells[1].placement_range = {4, 2};  // ... and a range that runs past the table
    auto bad_child = tree_scene();
    // The cells are 0 to 4, so 5 is the first child ID that names none.
    bad_child->bulk_tables().placements[2].child_cell = 5;
    auto wrapping = tree_scene();
    // First plus count wraps to 1, so a bound check on that sum alone would accept the range.
    wrapping->cells[1].placement_range = {UINT64_MAX, 2};
    auto failed = tree_scene();
    failed->validation = std::make_shared<ViewportSceneValidation>();
    // The tables themselves stay intact here: path {0, 2} would resolve if the scene were not
    // marked as failed.
    failed->mark_sidecar_failed();
    const Case cases[] = {
        {"range past the placement table", past_table, 5},
        {"child that is no cell", bad_child, 2},
        {"range that wraps around", wrapping, UINT64_MAX},
        {"sidecar that failed", failed, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResolvedVisibility resolved;
        // p0 leads to cell 1, so the second ID is looked up in the damaged range.
        EXPECT_EQ(resolve(*c.scene, {{}, {{0, c.below_cell_1}}}, resolved).message,
                  "Viewport visibility contains an invalid reference path.");
        // Cell 3 is a valid ID, so this failure comes from walking the hierarchy and has a
        // different message from the path's.
        EXPECT_EQ(resolve(*c.scene, {{3}, {}}, resolved).message,
                  "Viewport visibility cannot inspect the scene hierarchy.");
    }
}

TEST(ViewportVisibilityFilters, PathsShareTheirNodesInATrie) {
    auto scene = tree_scene();
    ResolvedVisibility resolved;
    ASSERT_TRUE(resolve(*scene, {{}, {{0}, {0, 2}, {1}, {0}, {0, 2}}}, resolved).ok);
    EXPECT_EQ(resolved.hidden_paths.size(), 4u);  // root, [0], [0, 2], [1]
    // Hidden paths do not mark cells: a cell reached by one may still be visible through another
    // placement.
    EXPECT_EQ(resolved.cells_with_hidden_content, bits(5, {}));
    EXPECT_EQ(resolved.hidden_cells, bits(5, {}));

    // Walks start at the root, node 0, and take one placement ID per step; the result is the node
    // for the next step.
    const int64_t a = hidden_path_child(resolved, 0, 0);
    const int64_t b = hidden_path_child(resolved, a, 2);
    const int64_t c = hidden_path_child(resolved, 0, 1);
    EXPECT_TRUE(hidden_path_hides(resolved, a));
    EXPECT_TRUE(hidden_path_hides(resolved, b));
    EXPECT_TRUE(hidden_path_hides(resolved, c));
    EXPECT_FALSE(hidden_path_hides(resolved, 0));
    EXPECT_EQ(hidden_path_child(resolved, c, 2), hidden_path_none);  // off the listed paths
    // A walk that has left the trie stays outside it and hides nothing, so callers can go on
    // stepping without testing for it.
    EXPECT_EQ(hidden_path_child(resolved, hidden_path_none, 0), hidden_path_none);
    EXPECT_FALSE(hidden_path_hides(resolved, hidden_path_none));

    // Only the path's end is hidden: a longer path leaves its prefix visible.
    ASSERT_TRUE(resolve(*scene, {{}, {{0, 2}}}, resolved).ok);
    // The record is reused from the call above, where [0] was itself hidden. A node left over from
    // then would make this prefix hide.
    const int64_t prefix = hidden_path_child(resolved, 0, 0);
    EXPECT_FALSE(hidden_path_hides(resolved, prefix));
    EXPECT_TRUE(hidden_path_hides(resolved, hidden_path_child(resolved, prefix, 2)));
}

// A hidden cell marks itself and then every cell that places it with instances, level by level
// upwards. Marks do not go down: hiding the top marks the top alone.
TEST(ViewportVisibilityFilters, HiddenContentRisesThroughPlacementsWithInstances) {
    struct Case {
        const char* what;
        std::vector<uint64_t> hidden;
        std::vector<uint64_t> with_hidden_content;
    };
    // Hiding 2 marks cell 0 through p1 and cell 4 through p4, although the top never reaches 4.
    const Case cases[] = {
        // 3 sits below 1 and, with no instances, below 2: only 1's branch counts.
        {"cell placed through a zero-instance placement", {3}, {0, 1, 3}},
        {"cell placed from inside and outside the top's tree", {2}, {0, 2, 4}},
        {"top cell", {0}, {0}},
        {"cell placed nowhere", {4}, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto scene = tree_scene();
        ResolvedVisibility resolved;
        ASSERT_TRUE(resolve(*scene, {c.hidden, {}}, resolved).ok);
        EXPECT_EQ(resolved.hidden_cells, bits(5, c.hidden));
        EXPECT_EQ(resolved.cells_with_hidden_content, bits(5, c.with_hidden_content));
    }
}

TEST(ViewportVisibilityFilters, CyclesFailOnlyWhenCellsAreListed) {
    struct Case {
        const char* what;
        std::vector<Link> links;
        const char* message;
    };
    // The listed cell is 1, which is on none of these cycles, and the top does not reach them
    // either: the walk covers the whole scene. A placement with 0 rows closes no cycle, and two
    // parents of one child do not make one.
    const Case cases[] = {
        {"cycle away from the top cell", {{0, 1}, {2, 3}, {3, 2}}, "Viewport visibility cannot traverse a cyclic hierarchy."},
        {"cell that places itself", {{0, 1}, {3, 3}}, "Viewport visibility cannot traverse a cyclic hierarchy."},
        {"cycle closed by a zero-instance placement", {{0, 1}, {2, 3}, {3, 2, 4, 0}}, ""},
        {"shared child is no cycle", {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto scene = make_scene(4, c.links);
        ResolvedVisibility resolved;
        EXPECT_EQ(resolve(*scene, {{1}, {}}, resolved).message, c.message);
        // Paths alone need no walk over all cells, so the same cyclic scenes accept them.
        EXPECT_TRUE(resolve(*scene, {{}, {{0}}}, resolved).ok);
    }
}

TEST(ViewportVisibilityFilters, DeepChainsNeedNoCallStack) {
    constexpr uint64_t depth = 200000;
    std::vector<Link> links;
    // Stops one cell early, as the last cell has no child: 200,000 cells give 199,999 links.
    for (uint64_t cell = 0; cell + 1 < depth; ++cell) links.push_back({cell, cell + 1});
    auto scene = make_scene(depth, links);
    ResolvedVisibility resolved;
    ASSERT_TRUE(resolve(*scene, {{depth - 1}, {}}, resolved).ok);
    // Hiding the last cell must mark the whole chain, so the walk really passes through every
    // level; one nested call per level could exhaust the stack.
    EXPECT_EQ(resolved.cells_with_hidden_content, std::vector<bool>(depth, true));
}

TEST(ViewportVisibilityFilters, FirstErrorWinsAndTheRecordStartsAfresh) {
    auto scene = tree_scene();
    ResolvedVisibility resolved;
    ASSERT_TRUE(resolve(*scene, {{3}, {{0}}}, resolved).ok);

    ErrorHandler errors;
    errors.error("Viewport query bounds must be finite.");
    // Called directly because resolve would supply an empty handler. Cell 7 is invalid in a
    // five-cell scene and would raise its own message, but the error already held must survive and
    // the call must still return false.
    EXPECT_FALSE(resolve_visibility(*scene, {{7}, {}}, resolved, errors));
    EXPECT_EQ(errors.message, "Viewport query bounds must be finite.");

    // A second request with the same record sees nothing of the first.
    ASSERT_TRUE(resolve(*scene, {}, resolved).ok);
    EXPECT_FALSE(resolved.has_filters);
    // Only the root is left; the first request had added a node for path [0].
    EXPECT_EQ(resolved.hidden_paths.size(), 1u);
    EXPECT_EQ(resolved.hidden_cells, bits(5, {}));
}

TEST(ViewportLayerMask, OneBitPerLayerRecordInRecordOrder) {
    ViewportScene scene;
    // Two records share the first number and two the second, so a match on one number alone would
    // set wrong bits. 4294967295 is the largest 32-bit unsigned value.
    for (const Layer layer : {Layer{1, 0}, Layer{2, 0}, Layer{1, 1}, Layer{4294967295u, 7}}) {
        ViewportLayerRecord record;
        record.layer = layer;
        scene.layers.push_back(record);
    }
    struct Case {
        const char* what;
        std::vector<Layer> hidden;
        std::vector<bool> mask;
    };
    // Bits follow the scene's records, not the request: {1, 1} sets bit 2 and leaves {1, 0} at bit
    // 0 clear. In the third case {2, 0} sets bit 1 once or twice alike, and {9, 9} matches no
    // record.
    const Case cases[] = {
        {"none", {}, {false, false, false, false}},
        {"datatype matters", {{1, 1}}, {false, false, true, false}},
        {"repeats and unknown pairs", {{2, 0}, {9, 9}, {2, 0}, {4294967295u, 7}}, {false, true, false, true}},
        {"unknown pair alone", {{0, 1}}, {false, false, false, false}},
        {"all, in any order", {{1, 1}, {4294967295u, 7}, {2, 0}, {1, 0}}, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(layer_mask(scene, c.hidden), c.mask);
    }
    // The mask's length comes from the scene, so without layer records it is empty whatever is
    // hidden.
    EXPECT_TRUE(layer_mask(ViewportScene{}, std::vector<Layer>{{1, 0}}).empty());
}

}  // namespace
}  // namespace tessel::test_visibility_filters
