// Scene accessors: stored values in range, neutral values and the sticky failure flag out of range.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../../support/layout_files.hpp"
#include "../../support/rewrite_in_place.hpp"
#include "core/error_handler.hpp"
#include "viewport/sidecar/scene_validation.hpp"
#include "viewport/sidecar/sidecar_mapping.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_scene_accessors {
namespace {

// Appends one geometry to `cell` with rings of the given sizes and `mesh` vertices, triangles and
// edges, extending the cell's geometry range. Element values are made from their indices, so a read
// shows which element it returned.
void add_geometry(ViewportScene& scene, uint64_t cell, const std::vector<uint64_t>& ring_sizes, uint64_t mesh,
                  uint64_t triangles, uint64_t edges) {
    ViewportBulkTables& tables = scene.bulk_tables();
    ViewportGeometryRecord record;
    record.cell = cell;
    record.layer = cell % 2;
    record.source_type = viewport_source_rectangle;
    // The tag is 1000 plus the index the record is about to get, so it has to be computed before
    // the record is appended.
    record.tag = 1000 + tables.geometries.size();
    // Range starts are taken before the elements go in; taken afterwards they would point past
    // this geometry's data.
    record.coordinate_range.first = tables.coordinates.size();
    record.ring_range = {tables.ring_ends.size(), ring_sizes.size()};
    for (uint64_t size : ring_sizes) {
        for (uint64_t k = 0; k < size; ++k) {
            // The index runs over the whole table, not within the ring, so coordinate 9 is (9, -9)
            // whichever geometry owns it.
            const auto i = int64_t(tables.coordinates.size());
            tables.coordinates.push_back({{i, -i}});
        }
        // Ring ends are absolute positions in the coordinate table, one past the ring's last
        // point. Rings of 4 and 4 store 4 and 8, and a ring of 3 in the next geometry stores 11.
        tables.ring_ends.push_back(tables.coordinates.size());
    }
    record.coordinate_range.count = tables.coordinates.size() - record.coordinate_range.first;
    record.mesh_vertex_range = {tables.mesh_vertices.size(), mesh};
    for (uint64_t k = 0; k < mesh; ++k) {
        const double i = double(tables.mesh_vertices.size());
        tables.mesh_vertices.push_back({{i + 0.5, i - 0.5}});
    }
    // Triangles and edges refer to mesh vertices by table-wide index, so they start from this
    // geometry's first vertex.
    const uint64_t vertex = record.mesh_vertex_range.first;
    record.triangle_range = {tables.triangles.size(), triangles};
    // The triangles of one geometry are identical; tests tell geometries apart by them, not single
    // triangles.
    for (uint64_t k = 0; k < triangles; ++k) tables.triangles.push_back({vertex, vertex + 1, vertex + 2});
    record.edge_range = {tables.edges.size(), edges};
    // Edges run around the mesh and wrap at its end: for a mesh of 3 starting at vertex 8, the
    // third edge is {10, 8}. The modulo needs a non-zero mesh whenever edges are requested; with
    // none, the loop body does not run.
    for (uint64_t k = 0; k < edges; ++k) tables.edges.push_back({vertex + k % mesh, vertex + (k + 1) % mesh});
    tables.geometries.push_back(record);
    // Only the count grows. The caller sets the range's start, and a cell's geometries must be
    // added in one go, as the range is contiguous.
    scene.cells[cell].geometry_range.count += 1;
}

// Three cells: top (one square with a hole; a 2 × 3 grid of child and a point list of leaf), child
// (a triangle, an empty geometry and a square; one placement of leaf) and leaf (nothing).
std::shared_ptr<ViewportScene> small_scene() {
    auto scene = std::make_shared<ViewportScene>();
    scene->cells.resize(3);
    scene->cells[0].name = "top";
    scene->cells[1].name = "child";
    scene->cells[2].name = "leaf";
    add_geometry(*scene, 0, {4, 4}, 8, 8, 8);
    // Set before the cell's geometries are added: geometry 0 belongs to top, so child's three are
    // 1 to 3.
    scene->cells[1].geometry_range.first = 1;
    add_geometry(*scene, 1, {3}, 3, 1, 3);
    // An empty geometry between two filled ones. Its ranges have count 0 and start where its
    // successor's start, which makes a search for an element's owner step past it.
    add_geometry(*scene, 1, {}, 0, 0, 0);
    add_geometry(*scene, 1, {4}, 4, 2, 4);
    // The leaf's range is empty and starts at the end of the table.
    scene->cells[2].geometry_range.first = 4;

    ViewportBulkTables& tables = scene->bulk_tables();
    ViewportPlacementRecord grid;
    grid.child_cell = 1;
    grid.columns = 2;
    grid.rows = 3;
    grid.base = {{10.0, 20.0}};
    grid.column_step = {{100.0, 0.0}};
    grid.row_step = {{0.0, 1000.0}};
    grid.tag = 77;
    ViewportPlacementRecord points;
    points.child_cell = 2;
    // With this kind the offsets come from the point list instead of column and row steps; the two
    // columns and one row match the two points in the range.
    points.repetition_kind = viewport_repetition_points;
    points.origin = {{5, 6}};
    points.columns = 2;
    points.rows = 1;
    points.point_range = {0, 2};
    ViewportPlacementRecord single;
    single.parent_cell = 1;
    single.child_cell = 2;
    single.columns = single.rows = 1;
    // Placements are stored grouped by parent, since each cell describes its own as one contiguous
    // range: top has 0 and 1, child has 2, and leaf has an empty range at 3.
    tables.placements = {grid, points, single};
    tables.repetition_points = {{{1, 2}}, {{-3, 4}}};
    scene->cells[0].placement_range = {0, 2};
    scene->cells[1].placement_range = {2, 1};
    scene->cells[2].placement_range = {3, 0};
    // The level grows with depth: top 0, child 1, leaf 2. A failed placement read uses these
    // levels to choose its child.
    scene->cell_levels = {0, 1, 2};

    // The middle numbers are start and count pairs that tile the tables below: 0+1, 1+2 and 3+0
    // cover the three bucket heads, and 0+1, 1+3 and 4+0 cover the four entries.
    tables.cell_grids = {{1, 1, 0, 1, 0, 1, -1}, {2, 1, 1, 2, 1, 3, 3}, {0, 0, 3, 0, 4, 0, -1}};
    tables.bucket_heads = {0, 1, 2};
    tables.spatial_entries = {{0, -1}, {1, -1}, {3, -1}, {2, -1}};
    return scene;
}

// Gives an in-memory scene the failure flag that a mapped scene has. Without a validation object a
// failed read leaves no trace, so tests of the flag must call this first.
void attach_failure_flag(ViewportScene& scene) { scene.validation = std::make_shared<ViewportSceneValidation>(); }

TEST(ViewportSceneAccessors, ReadStoredElementsInRange) {
    auto scene = small_scene();
    const ViewportBulkTables& tables = scene->bulk_tables();
    // Fatal, since the loop and the indexed reads below count on these records being there.
    ASSERT_EQ(scene->geometry_count(), 4u);
    EXPECT_EQ(scene->coordinate_count(), tables.coordinates.size());
    EXPECT_EQ(scene->ring_end_count(), 4u);
    // The totals add up over the four geometries: 8 + 3 + 0 + 4 vertices here, 8 + 1 + 0 + 2
    // triangles below.
    EXPECT_EQ(scene->mesh_vertex_count(), 15u);
    EXPECT_EQ(scene->triangle_count(), 11u);
    EXPECT_EQ(scene->edge_count(), 15u);
    EXPECT_EQ(scene->placement_count(), 3u);
    EXPECT_EQ(scene->repetition_point_count(), 2u);

    for (uint64_t i = 0; i < scene->geometry_count(); ++i) {
        const ViewportGeometryRecord record = scene->geometry_record(i);
        EXPECT_EQ(record.tag, 1000 + i);
        EXPECT_EQ(record.source_type, viewport_source_rectangle);
    }
    EXPECT_EQ(scene->coordinate(9), (Vector2i{{9, -9}}));
    EXPECT_EQ(scene->ring_end(1), 8u);
    EXPECT_EQ(scene->mesh_vertex(14), (Vector2d{{14.5, 13.5}}));
    // Triangle 8 is the first of geometry 1, whose mesh begins at vertex 8 behind the eight
    // vertices of geometry 0.
    EXPECT_EQ(scene->triangle(8), (ViewportTriangle{8, 9, 10}));
    EXPECT_EQ(scene->edge(10), (ViewportEdge{10, 8}));
    EXPECT_EQ(scene->placement_record(0).tag, 77u);
    EXPECT_EQ(scene->repetition_point(1), (Vector2i{{-3, 4}}));
    EXPECT_EQ(scene->cell_grid(1), (ViewportCellGrid{2, 1, 1, 2, 1, 3, 3}));
    EXPECT_EQ(scene->spatial_bucket_head(2), 2);
    EXPECT_EQ(scene->spatial_entry(3), (ViewportSpatialEntry{2, -1}));
    EXPECT_TRUE(scene->sidecar_valid());
}

// One out-of-range read. Calling the function performs the read and tells whether the neutral
// value came back, so the same list serves scenes with and without a failure flag.
struct FailedRead {
    std::string what;
    std::function<bool(const ViewportScene&)> returns_neutral_value;
    std::string message = "";  // of a mapped scene's check once the read failed
};

// Every accessor, one past its end and at the largest index, with the message that names the
// failed check: the table's section and the index, which a failure gives up to 2^40 - 2.
std::vector<FailedRead> failed_reads() {
    std::vector<FailedRead> reads;
    // Used for its counts alone, which go into the expected messages. They fit because the tests
    // run the reads on scenes from the same function.
    const auto fixture = small_scene();
    // Zero stands for one past the end, whose index differs by table and is looked up at the time
    // of the call; the other value is used as the index itself.
    for (uint64_t past : {uint64_t(0), std::numeric_limits<uint64_t>::max()}) {
        // Captures by value, as do the stored functions below, because they are called after this
        // loop has ended. The next helper may capture by reference, being called at once within
        // the same pass.
        const auto at = [past](uint64_t count) { return past == 0 ? count : past; };
        const std::string where = past == 0 ? " at its count" : " at 2^64-1";
        const auto past_table = [&](const char* section, uint64_t count) {
            // The record number appears for the index at the count but not for 2^64-1, which is
            // above the largest index a message gives.
            const std::string record = past == 0 ? ", record " + std::to_string(count) : "";
            return std::string("Viewport scene sidecar validation failed: table index check (") + section +
                   record + ").";
        };
        // The neutral geometry is a polygon with empty ranges, so code that goes on to use it
        // iterates over nothing.
        reads.push_back({"geometry_record" + where, [at](const ViewportScene& s) {
                             const ViewportGeometryRecord r = s.geometry_record(at(s.geometry_count()));
                             return r.source_type == viewport_source_polygon && r.tag == 0 && r.cell == 0 &&
                                    r.coordinate_range == ViewportRange{} && !r.quad_coded;
                         },
                         past_table("section 5 geometries", fixture->geometry_count())});
        // Zero columns and rows mean that the neutral placement repeats nothing, while a scaling
        // of 1 keeps its transform usable. Its child cell is checked in a test of its own.
        reads.push_back({"placement_record" + where, [at](const ViewportScene& s) {
                             const ViewportPlacementRecord r = s.placement_record(at(s.placement_count()));
                             return r.scaling == 1.0 && r.columns == 0 && r.rows == 0 && r.tag == 0 &&
                                    r.parent_cell == 0 && r.point_range == ViewportRange{};
                         },
                         past_table("section 6 placements", fixture->placement_count())});
        reads.push_back({"coordinate" + where, [at](const ViewportScene& s) {
                             return s.coordinate(at(s.coordinate_count())) == Vector2i{};
                         },
                         past_table("section 9 coordinates", fixture->coordinate_count())});
        reads.push_back({"ring_end" + where,
                         [at](const ViewportScene& s) { return s.ring_end(at(s.ring_end_count())) == 0; },
                         past_table("section 10 ring ends", fixture->ring_end_count())});
        reads.push_back({"mesh_vertex" + where, [at](const ViewportScene& s) {
                             return s.mesh_vertex(at(s.mesh_vertex_count())) == Vector2d{};
                         },
                         past_table("section 11 mesh vertices", fixture->mesh_vertex_count())});
        reads.push_back({"triangle" + where, [at](const ViewportScene& s) {
                             return s.triangle(at(s.triangle_count())) == ViewportTriangle{};
                         },
                         past_table("section 12 triangles", fixture->triangle_count())});
        reads.push_back({"edge" + where,
                         [at](const ViewportScene& s) { return s.edge(at(s.edge_count())) == ViewportEdge{}; },
                         past_table("section 13 edges", fixture->edge_count())});
        reads.push_back({"repetition_point" + where, [at](const ViewportScene& s) {
                             return s.repetition_point(at(s.repetition_point_count())) == Vector2i{};
                         },
                         past_table("section 14 repetition points", fixture->repetition_point_count())});
        // Grids are indexed by cell, so the limit is the number of cells. A failure here gives the
        // general consistency message without a section or record.
        reads.push_back({"cell_grid" + where, [at](const ViewportScene& s) {
                             return s.cell_grid(at(s.cells.size())) == ViewportCellGrid{0, 0, 0, 0, 0, 0, -1};
                         },
                         "Viewport scene sidecar validation failed: read consistency check."});
        reads.push_back({"spatial_bucket_head" + where, [at](const ViewportScene& s) {
                             return s.spatial_bucket_head(at(s.spatial_bucket_head_count())) == -1;
                         },
                         past_table("section 15 spatial index buckets", fixture->spatial_bucket_head_count())});
        reads.push_back({"spatial_entry" + where, [at](const ViewportScene& s) {
                             return s.spatial_entry(at(s.spatial_entry_count())) == ViewportSpatialEntry{0, -1};
                         },
                         past_table("section 15 spatial index entries", fixture->spatial_entry_count())});
        // A failed search returns the geometry count as the owner, an index that no geometry has.
        // Edges stand in for the other element kinds here.
        reads.push_back({"owner_of_element" + where, [at](const ViewportScene& s) {
                             const ViewportElementOwner owner =
                                 s.owner_of_element(at(s.edge_count()), ViewportElementKind::edge);
                             return owner.geometry == s.geometry_count() && owner.record.tag == 0;
                         },
                         "Viewport scene sidecar validation failed: read consistency check."});
    }
    return reads;
}

// A scene without a validation object has no file to distrust, so a bad index yields the neutral
// value and nothing more; check_sidecar still succeeds and reports nothing.
TEST(ViewportSceneAccessors, OutOfRangeGivesNeutralValueAndLeavesInMemorySceneValid) {
    auto scene = small_scene();
    for (const FailedRead& read : failed_reads()) {
        SCOPED_TRACE(read.what);
        EXPECT_TRUE(read.returns_neutral_value(*scene));
        EXPECT_TRUE(scene->sidecar_valid());
        ErrorHandler errors;
        EXPECT_TRUE(scene->check_sidecar(errors));
        EXPECT_EQ(errors.level, ErrorHandler::none);
    }
}

// A scene is built afresh for every read. The flag is sticky, so with a shared scene the first
// failure would hide whether later reads set it.
TEST(ViewportSceneAccessors, EachFailedReadSetsTheStickyFlagOfAMappedScene) {
    for (const FailedRead& read : failed_reads()) {
        SCOPED_TRACE(read.what);
        auto scene = small_scene();
        attach_failure_flag(*scene);
        ASSERT_TRUE(scene->sidecar_valid());
        EXPECT_TRUE(read.returns_neutral_value(*scene));
        EXPECT_FALSE(scene->sidecar_valid());
        // Later good reads neither clear the flag nor hide it.
        EXPECT_EQ(scene->geometry_record(0).tag, 1000u);
        EXPECT_FALSE(scene->sidecar_valid());
        // Asking does not use up the failure: a second check with a new handler gives the same
        // result and the same message.
        for (int repeat = 0; repeat < 2; ++repeat) {
            ErrorHandler errors;
            EXPECT_FALSE(scene->check_sidecar(errors));
            EXPECT_EQ(errors.level, ErrorHandler::error_level);
            EXPECT_EQ(errors.message, read.message);
        }
    }
}

// The first error stands, but the return value is still false, so a caller that looks only at the
// result also stops.
TEST(ViewportSceneAccessors, CheckSidecarKeepsAnEarlierError) {
    auto scene = small_scene();
    attach_failure_flag(*scene);
    scene->mark_sidecar_failed();
    ErrorHandler errors;
    errors.error("Viewport query bounds must be finite.");
    EXPECT_FALSE(scene->check_sidecar(errors));
    EXPECT_EQ(errors.message, "Viewport query bounds must be finite.");

    // A warning does not count as an earlier error: the level rises and the sidecar message is
    // set.
    ErrorHandler warned;
    warned.warning("a warning");
    EXPECT_FALSE(scene->check_sidecar(warned));
    EXPECT_EQ(warned.level, ErrorHandler::error_level);
    // Marking by hand names no table or index, so the general message is used.
    EXPECT_EQ(warned.message, "Viewport scene sidecar validation failed: read consistency check.");
}

TEST(ViewportSceneAccessors, ARequestThatFailedOnAChangedSidecarEndsWithTheSidecarMessage) {
    // A request's own message stands unless the scene it read is given up: flagged during the
    // request, or its file rewritten in place (times set back) while it ran.
    constexpr const char* own = "Viewport asset geometry exceeds the packet limit.";
    constexpr const char* flagged = "Viewport scene sidecar validation failed: read consistency check.";
    constexpr const char* rewritten = "Viewport scene sidecar validation failed: unchanged file check.";
    test_support::TempDirectory directory;
    const std::string path = directory.file("scene.vevs");
    struct Case {
        const char* what;
        std::function<void(ViewportScene&)> make;
        const char* message;
    };
    const std::vector<Case> cases{
        {"in memory", [](ViewportScene&) {}, own},
        {"mapped, sound", [](ViewportScene& s) { attach_failure_flag(s); }, own},
        {"mapped, flagged during the request",
         [](ViewportScene& s) {
             attach_failure_flag(s);
             s.mark_sidecar_failed();
         },
         flagged},
        {"its file unchanged",
         [&](ViewportScene& s) {
             // The flag is attached as well as the mapping, so that a changed file has somewhere
             // to be recorded.
             attach_failure_flag(s);
             s.sidecar_mapping = map_viewport_sidecar(path);
         },
         own},
        {"its file rewritten in place",
         [&](ViewportScene& s) {
             attach_failure_flag(s);
             s.sidecar_mapping = map_viewport_sidecar(path);
             // The new content has the same 4096 bytes in length and the old times, so neither
             // size nor times give the change away.
             test_support::rewrite_keeping_times(path, std::vector<uint8_t>(4096, 7));
         },
         rewritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, because the last step of a case may have left other content;
        // it also has to exist before make maps it.
        test_support::write_file(path, std::vector<uint8_t>(4096, 5));
        auto scene = small_scene();
        c.make(*scene);
        ErrorHandler failed;
        // The warning is there to show that replacing the error message keeps the warnings already
        // collected.
        failed.warning("a warning");
        failed.error(own);
        // Must come after the request's own error is set: this call decides whether that message
        // stays or gives way to the sidecar's.
        scene->end_request(failed);
        EXPECT_EQ(failed.level, ErrorHandler::error_level);
        EXPECT_EQ(failed.message, c.message);
        EXPECT_EQ(failed.warnings, std::vector<std::string>{"a warning"});
        // Compares pointers, not text, which works because a row that keeps its message holds own
        // itself. A scene is valid afterwards exactly when the request's message stood; the
        // rewritten file sets the flag inside end_request.
        EXPECT_EQ(scene->sidecar_valid(), c.message == own);
        // A request that answered is left as it was, and leaves the flag as it was.
        auto answered = small_scene();
        // Runs the same preparation on a second scene, since the first may by now carry the flag.
        c.make(*answered);
        const bool valid = answered->sidecar_valid();
        ErrorHandler fine;
        // Without an error there is nothing to replace, so even a scene already flagged adds none
        // here; the flag stays up for a later check_sidecar.
        answered->end_request(fine);
        EXPECT_EQ(fine.level, ErrorHandler::none);
        EXPECT_EQ(answered->sidecar_valid(), valid);
    }
}

TEST(ViewportSceneAccessors, MarkingAnInMemorySceneChangesNothing) {
    auto scene = small_scene();
    // The false result tells the caller that there was no flag to set.
    EXPECT_FALSE(scene->mark_sidecar_failed());
    EXPECT_TRUE(scene->sidecar_valid());
}

// A failed placement read must lead a hierarchy walk nowhere: its child is a cell of the greatest
// level, which places nothing.
TEST(ViewportSceneAccessors, FailedPlacementPointsAtTheFirstDeepestCell) {
    struct Case {
        std::vector<uint64_t> levels;
        uint64_t child;
    };
    // The first cell of the greatest level wins: {0, 2, 2} gives 1, not 2, and {3, 0, 1} gives 0,
    // so the choice follows the level and not the position. Without levels the child is 0.
    const std::vector<Case> cases = {{{0, 1, 2}, 2}, {{0, 2, 2}, 1}, {{3, 0, 1}, 0}, {{}, 0}};
    for (const Case& c : cases) {
        auto scene = small_scene();
        scene->cell_levels = c.levels;
        // No flag is attached, which shows that the fallback child does not depend on one.
        EXPECT_EQ(scene->placement_record(scene->placement_count()).child_cell, c.child);
    }
}

TEST(ViewportSceneAccessors, OwnerOfEveryElementIsTheGeometryWhoseRangeHoldsIt) {
    auto scene = small_scene();
    // Pairs an element kind with its table size and, as a pointer to member, the record's range
    // for it, so one loop can check five tables.
    struct Kind {
        ViewportElementKind kind;
        uint64_t total;
        ViewportRange ViewportGeometryRecord::*range;
    };
    const std::vector<Kind> kinds = {
        {ViewportElementKind::coordinate, scene->coordinate_count(), &ViewportGeometryRecord::coordinate_range},
        {ViewportElementKind::ring_end, scene->ring_end_count(), &ViewportGeometryRecord::ring_range},
        {ViewportElementKind::mesh_vertex, scene->mesh_vertex_count(), &ViewportGeometryRecord::mesh_vertex_range},
        {ViewportElementKind::triangle, scene->triangle_count(), &ViewportGeometryRecord::triangle_range},
        {ViewportElementKind::edge, scene->edge_count(), &ViewportGeometryRecord::edge_range},
    };
    attach_failure_flag(*scene);
    for (const Kind& kind : kinds) {
        for (uint64_t index = 0; index < kind.total; ++index) {
            const ViewportElementOwner owner = scene->owner_of_element(index, kind.kind);
            // Fatal, because reading a record at the failure index would itself set the flag and
            // blur the check at the end.
            ASSERT_LT(owner.geometry, scene->geometry_count());
            const ViewportRange range = scene->geometry_record(owner.geometry).*kind.range;
            EXPECT_GE(index, range.first);
            // The half-open upper bound matters at the empty geometry 2: edge 11 is the start of
            // its range as well as of geometry 3's, and only geometry 3 holds it.
            EXPECT_LT(index, range.first + range.count);
            // The record handed back belongs to the index handed back, so a caller need not read
            // it again.
            EXPECT_EQ(owner.record.tag, 1000 + owner.geometry);
        }
    }
    // Successful searches leave the flag alone.
    EXPECT_TRUE(scene->sidecar_valid());
}

TEST(ViewportSceneAccessors, OwnerSearchRefusesARangePastTheTable) {
    auto scene = small_scene();
    attach_failure_flag(*scene);
    // Geometry 1, which the search reads on its way to edge 9, claims edges beyond the table.
    scene->bulk_tables().geometries[1].edge_range = {scene->edge_count() - 1, 5};
    const ViewportElementOwner owner = scene->owner_of_element(9, ViewportElementKind::edge);
    EXPECT_EQ(owner.geometry, scene->geometry_count());
    EXPECT_FALSE(scene->sidecar_valid());
}

// The edge exists but no geometry can own it. The geometry count is 0 here, so the returned 0
// looks like a real index, and the flag is what tells the two apart.
TEST(ViewportSceneAccessors, OwnerSearchInASceneWithoutGeometryFails) {
    ViewportScene scene;
    scene.bulk_tables().edges = {{0, 1}};
    attach_failure_flag(scene);
    EXPECT_EQ(scene.owner_of_element(0, ViewportElementKind::edge).geometry, 0u);
    EXPECT_FALSE(scene.sidecar_valid());
}

// Compares addresses, so a copy with equal content would fail. Materialising an in-memory scene
// costs nothing and gives references into its own tables.
TEST(ViewportSceneAccessors, InMemoryMaterialisingReturnsTheTablesThemselves) {
    auto scene = small_scene();
    ViewportBulkTables& tables = scene->bulk_tables();
    EXPECT_EQ(&scene->materialize_placements(), &tables.placements);
    EXPECT_EQ(&scene->materialize_coordinates(), &tables.coordinates);
    EXPECT_EQ(&scene->materialize_ring_ends(), &tables.ring_ends);
    EXPECT_EQ(&scene->materialize_mesh_vertices(), &tables.mesh_vertices);
    EXPECT_EQ(&scene->materialize_triangles(), &tables.triangles);
    EXPECT_EQ(&scene->materialize_edges(), &tables.edges);
    EXPECT_EQ(scene->materialize_placements().size(), 3u);
}

TEST(ViewportSceneAccessors, CountsOfAMappedTableAreItsTotals) {
    auto scene = small_scene();
    // A non-null pointer is what marks a table as mapped. The single byte is far too short for the
    // stated counts, which is fine as long as the test asks for counts and reads no element;
    // static keeps it alive longer than the scene.
    static const uint8_t bytes[1] = {};
    ViewportMappedTables& mapped = scene->mapped_tables();
    mapped.coordinates = mapped.mesh_vertices = bytes;
    mapped.stored_coordinate_count = 6;
    // A quad-coded rectangle does not store its four corners, so the total exceeds the stored
    // count by 4. Callers index by the total, which is why the accessors return that one.
    mapped.total_coordinate_count = 10;  // one quad-coded rectangle
    mapped.stored_mesh_vertex_count = 7;
    mapped.total_mesh_vertex_count = 11;
    EXPECT_EQ(scene->coordinate_count(), 10u);
    EXPECT_EQ(scene->mesh_vertex_count(), 11u);
    // Tables not mapped still count their vectors.
    EXPECT_EQ(scene->triangle_count(), 11u);
    EXPECT_EQ(scene->geometry_count(), 4u);
}

}  // namespace
}  // namespace tessel::test_scene_accessors
