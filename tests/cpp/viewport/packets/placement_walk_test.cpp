// The placement walk that the query and its overlay share: window culling, depth limit, budget stop
// and cycle guard, seen by a visitor that records what it is shown.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "query_test_scene.hpp"
#include "viewport/packets/overlay_bounds.hpp"
#include "viewport/packets/placement_walk.hpp"
#include "viewport/packets/query_state.hpp"
#include "viewport/packets/query_walk.hpp"
#include "viewport/packets/visibility_filters.hpp"

namespace tessel::test_placement_walk {

using query_test::box_d;
using query_test::box_um;
using query_test::Cell;
using query_test::make_scene;
using query_test::um;

struct Bounds {
    Box2d box{};
    bool valid = false;
};

// Every occurrence is as large as its cell's bounds; every placement element is descended into.
class RecordingVisitor {
public:
    using Frame = PlacementWalkFrame;

    RecordingVisitor(const ViewportScene& scene, uint64_t budget) : scene_(scene), budget_(budget) {}

    std::vector<std::pair<uint64_t, uint64_t>> visited;  // (cell, depth) in visiting order

    bool stopped() const { return visited.size() >= budget_; }

    Bounds bounds(const Frame& frame) const {
        const ViewportCellRecord& cell = scene_.cells[frame.cell];
        return {box_to_microns(cell.bounds), cell.bounds_valid};
    }

    bool own_content(Frame& frame, const Bounds&, const Box2d&) {
        visited.push_back({frame.cell, frame.depth});
        return true;
    }

    bool start_placement(Frame& frame, uint64_t, const ViewportPlacementRecord& placement) {
        frame.placement = placement;
        frame.linear = placement_linear_transform(placement);
        frame.child = placement.child_cell;
        frame.child_node = hidden_path_none;
        frame.element = 0;
        frame.element_count = viewport_instance_count(placement);
        frame.elements = PlacementElements::enumerated;
        return true;
    }

    PlacementElementStep lattice_element(Frame&, int64_t, int64_t, Affine2&) { return PlacementElementStep::end; }

    PlacementElementStep listed_element(Frame& frame, uint64_t, Affine2& transform) {
        const Vector2i& origin = frame.placement.origin;
        transform = compose_affine(frame.transform, frame.linear, double(origin[0]) / um, double(origin[1]) / um);
        return PlacementElementStep::descend;
    }

    bool listed_elements_done(Frame&) { return true; }

private:
    const ViewportScene& scene_;
    uint64_t budget_;
};

struct Walked {
    std::vector<std::pair<uint64_t, uint64_t>> visited;
    bool scene_failed = false;
};

Walked walk(const ViewportScene& scene, const Box2d& window, uint64_t depth_limit, uint64_t budget = 1000) {
    RecordingVisitor visitor(scene, budget);
    PlacementWalk<RecordingVisitor>(visitor, scene, window, depth_limit).run(scene.top_cell, 0, Affine2{}, 0);
    return {visitor.visited, !scene.sidecar_valid()};
}

// A chain of `length` cells, each a 1 µm square placing the next 10 µm to the right.
std::vector<Cell> chain(uint64_t length) {
    std::vector<Cell> cells(length);
    for (uint64_t c = 0; c < length; ++c) {
        cells[c].rects = {{0, box_um(0, 0, 1, 1)}};
        if (c + 1 < length) cells[c].places = {{c + 1, {{10 * um, 0}}}};
    }
    return cells;
}

// A chain whose last cell places the first again, each cell a labelled 1 µm square in a slot.
std::shared_ptr<ViewportScene> cyclic_chain(uint64_t length) {
    std::vector<Cell> cells = chain(length);
    for (uint64_t c = 0; c < length; ++c) {
        cells[c].slot = int64_t(c);
        cells[c].labels = {{0, {{0, 0}}}};
    }
    auto scene = make_scene({{1, 0}}, cells);
    ViewportPlacementRecord back;
    back.child_cell = 0;
    back.columns = back.rows = 1;
    ViewportBulkTables& bulk = scene->bulk_tables();
    bulk.placements.push_back(back);
    scene->cells[length - 1].placement_range = {bulk.placements.size() - 1, 1};
    return scene;
}

TEST(PlacementWalk, DepthLimitWindowAndBudgetBoundWhatIsVisited) {
    const auto scene = make_scene({{1, 0}}, chain(4));
    const Box2d everything = box_d(-1000, -1000, 1000, 1000);
    using Visits = std::vector<std::pair<uint64_t, uint64_t>>;
    struct Case {
        std::string name;
        Box2d window;
        uint64_t depth_limit;
        uint64_t budget;
        Visits visited;
    };
    const std::vector<Case> cases = {
        {"no limit", everything, 0, 1000, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"depth limit 1: the top cell only", everything, 1, 1000, {{0, 0}}},
        {"depth limit 3", everything, 3, 1000, {{0, 0}, {1, 1}, {2, 2}}},
        // Cells 2 and 3 lie at x >= 20: a window left of them leaves them out, and what they hold.
        {"window short of cell 2", box_d(-5, -5, 15, 5), 0, 1000, {{0, 0}, {1, 1}}},
        {"window on cell 3 alone", box_d(30.5, 0.5, 30.6, 0.6), 0, 1000, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"window beside every cell", box_d(5, 5, 6, 6), 0, 1000, {}},
        {"budget of 2 occurrences", everything, 0, 2, {{0, 0}, {1, 1}}},
        {"spent budget", everything, 0, 0, {}},
    };
    for (const Case& c : cases) {
        const Walked w = walk(*scene, c.window, c.depth_limit, c.budget);
        EXPECT_EQ(w.visited, c.visited) << c.name;
        EXPECT_FALSE(w.scene_failed) << c.name;
    }
}

TEST(PlacementWalk, APlacementCycleEndsTheWalk) {
    // No build makes a cycle, but a damaged file may hold one. (The guard also marks a mapped scene
    // failed; an in-memory scene has no flag to set.)
    for (const uint64_t length : {1u, 2u, 5u}) {
        const auto scene = cyclic_chain(length);
        const Walked w = walk(*scene, box_d(-1e9, -1e9, 1e9, 1e9), 0);
        // The stack holds at most one frame more than there are cells; the occurrence that would
        // push past it is visited but not expanded, and the frames below it then run out.
        ASSERT_EQ(w.visited.size(), length + 2) << length;
        for (uint64_t k = 0; k < w.visited.size(); ++k) {
            EXPECT_EQ(w.visited[k], std::make_pair(k % length, k)) << length;
        }
    }
}

template <typename Lists>
uint64_t listed(const Lists& lists) {
    uint64_t count = 0;
    for (const auto& list : lists) count += list.size();
    return count;
}

TEST(PlacementWalk, TheQueryAndItsOverlayEndOnAPlacementCycle) {
    for (const uint64_t length : {1u, 3u}) {
        auto scene = cyclic_chain(length);
        ResolvedVisibility visibility;
        ErrorHandler errors;
        ASSERT_TRUE(resolve_visibility(*scene, VisibilityFilters{}, visibility, errors)) << errors.message;
        ViewportQueryRequest request;
        request.window = box_d(-1e9, -1e9, 1e9, 1e9);
        request.max_instances = 1000000;
        ViewportQueryState query;
        start_query_state(query, *scene, visibility, nullptr, request);
        traverse_query_occurrence(query, scene->top_cell, 0, Affine2{}, 0);
        OverlayQueryState overlay;
        start_overlay_state(overlay, query);
        overlay.walk(scene->top_cell, 0, Affine2{}, 0);
        // Every occurrence shows its own content (a slot, a label); the guard lets the stack hold
        // one frame more than there are cells, so each walk meets length + 2 occurrences.
        EXPECT_EQ(listed(query.resident_instances), length + 2) << length;
        EXPECT_EQ(listed(overlay.occurrences), length + 2) << length;
        EXPECT_FALSE(overlay.budget_reached) << length;
    }
}

}  // namespace tessel::test_placement_walk
