// A sidecar loads into the scene it was written from, only for the source, top-cell request and
// technology it was made for; any file that is not exactly what a writer makes is refused silently,
// and damage in the bulk sections is left to the lazy chunk checks.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../record_tables.hpp"
#include "core/error_handler.hpp"
#include "sidecar_test_file.hpp"
#include "viewport/sidecar/scene_validation.hpp"

namespace tessel::test_sidecar_loading {
namespace {

using test_support::expect_same_records;
using test_support::load_sidecar_bytes;
using test_support::SidecarFileParts;
using test_support::sidecar_file_parts;
using namespace test_support;  // the ManifestCount names

// One outline, one ring: a rectangle (corners, two triangles, four edges) or a right triangle.
void add_geometry(ViewportScene& scene, uint64_t cell, uint64_t layer, const std::vector<Vector2i>& ring) {
    // Everything is appended and cells are not touched. Geometries of one cell must therefore be
    // added in a row, in cell order, and the caller sets each geometry_range afterwards.
    ViewportBulkTables& t = scene.bulk_tables();
    ViewportGeometryRecord g;
    g.cell = cell;
    g.layer = layer;
    // The ring size alone decides the type: four points count as a rectangle, whatever their
    // shape, so callers must pass four points only for real boxes.
    g.source_type = ring.size() == 4 ? viewport_source_rectangle : viewport_source_polygon;
    // The tag follows the index, as the record is pushed only at the end: geometry 3 gets 703,
    // which a later test looks for.
    g.tag = 700 + t.geometries.size();
    // Starting from the first point avoids artificial extremes but needs a ring that is not empty.
    g.bounds = {ring[0], ring[0]};
    for (const Vector2i& p : ring) {
        for (int axis = 0; axis < 2; ++axis) {
            g.bounds.min[axis] = std::min(g.bounds.min[axis], p[axis]);
            g.bounds.max[axis] = std::max(g.bounds.max[axis], p[axis]);
        }
    }
    g.coordinate_range = {t.coordinates.size(), ring.size()};
    t.coordinates.insert(t.coordinates.end(), ring.begin(), ring.end());
    g.ring_range = {t.ring_ends.size(), 1};
    // A ring end is an absolute index into the whole coordinate table, not relative to the
    // geometry. In the fixture the first triangle ends at 3 and the rectangle after it at 7.
    t.ring_ends.push_back(t.coordinates.size());
    const uint64_t m = t.mesh_vertices.size();
    g.mesh_vertex_range = {m, ring.size()};
    for (const Vector2i& p : ring) t.mesh_vertices.push_back({{double(p[0]), double(p[1])}});
    g.triangle_range = {t.triangles.size(), ring.size() - 2};
    // A fan around the first vertex, which is right for convex rings only. With m = 3 a rectangle
    // gives (3, 4, 5) and (3, 5, 6), n - 2 triangles as the range above says. The indices are
    // absolute, hence the m.
    for (uint64_t k = 1; k + 1 < ring.size(); ++k) t.triangles.push_back({m, m + k, m + k + 1});
    g.edge_range = {t.edges.size(), ring.size()};
    // The remainder closes the ring: for four vertices the last edge is (m + 3, m).
    for (uint64_t k = 0; k < ring.size(); ++k) t.edges.push_back({m + k, m + (k + 1) % ring.size()});
    t.geometries.push_back(g);
}

// Corners run counter-clockwise from the lower left when x0 < x1 and y0 < y1. Corner 2 is the
// upper right one, which the quad test below reads back.
std::vector<Vector2i> box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return {{{x0, y0}}, {{x1, y0}}, {{x1, y1}}, {{x0, y1}}};
}

// The legs are 30 and 40 long, so corner(0, 0) has the points (0, 0), (30, 0) and (0, 40).
// Expected bounds and coordinates in the tests come from these.
std::vector<Vector2i> corner(int64_t x, int64_t y) { return {{{x, y}}, {{x + 30, y}}, {{x, y + 40}}}; }

// Position and steps are given twice, as integers (origin, spacing) and as doubles (base,
// column_step, row_step), and the two forms must agree. The tag depends on the parent only, so two
// grids in one cell share it.
ViewportPlacementRecord grid(uint64_t parent, uint64_t child, uint32_t columns, uint32_t rows) {
    ViewportPlacementRecord p;
    p.parent_cell = parent;
    p.child_cell = child;
    p.columns = columns;
    p.rows = rows;
    p.origin = {{10, -20}};
    p.base = {{10.0, -20.0}};
    p.column_step = {{200.0, 0.0}};
    p.spacing = {{200, 300}};
    p.row_step = {{0.0, 300.0}};
    p.rotation = 90.0;
    p.x_reflection = true;
    p.tag = 9000 + parent;
    return p;
}

// Four cells: top (a triangle on layer 0, a rectangle on layer 1; a 2 × 3 grid of child, a point
// list of leaf, one marker), child (a rectangle and a triangle on layer 0; one leaf), leaf (a
// rectangle on layer 1) and marker (a label, no geometry). Cells with geometry have a one-bucket
// grid chaining their geometries backwards; the stored resident slots are stale on purpose.
struct Fixture {
    ViewportScene scene;
    SidecarSource source;
    ViewportSourceStat stat{"/designs/chip.gds", 123456, 1700000000123456789};
    std::optional<std::string> top_cell;
    uint64_t digest = 0x5eed5eed5eed5eedull;
    // Indices of the geometries stored as quad codes: the rectangles of top and child. Leaf's
    // rectangle, index 4, is stored in full on purpose, so both forms occur. Of the 3 + 4 + 4 + 3
    // + 4 = 18 coordinates only 3 + 3 + 4 = 10 are stored.
    std::set<uint64_t> quads{1, 2};

    Fixture() {
        ViewportScene& s = scene;
        s.top_cell = 0;
        s.instance_count = 11;
        s.cells.resize(4);
        const char* names[] = {"top", "child", "leaf", "marker"};
        for (uint64_t c = 0; c < 4; ++c) {
            s.cells[c].name = names[c];
            // Gives 5, 4, 3 and 2, none of which is the slot the loader assigns, so a slot copied
            // from the file would be noticed.
            s.cells[c].geometry_slot = int64_t(5 - c);
            s.cells[c].bounds_valid = true;
            s.cells[c].bounds = {{{-int64_t(c), -1}}, {{100, 200 + int64_t(c)}}};
            s.cells[c].effective_geometry_count = 40 + c;
            s.cells[c].effective_instance_count = 50 + c;
        }
        s.layers.resize(2);
        s.layers[0] = {{1, 0}, "core", "waveguide core", {{10, 20, 30, 255}}, LayerPattern(4)};
        s.layers[1] = {{2, 7}, "slab", "", {{1, 2, 3, 4}}, LayerPattern(15)};
        // Leaf is at level 2 because child places it too, although top also places it directly:
        // the longest path counts.
        s.cell_levels = {0, 1, 2, 1};
        s.cell_layers = {{0, 1}, {0}, {1}, {}};
        add_geometry(s, 0, 0, corner(0, 0));
        add_geometry(s, 0, 1, box(-5, -6, 7, 8));
        add_geometry(s, 1, 0, box(0, 0, 10, 5));
        add_geometry(s, 1, 0, corner(100, 200));
        add_geometry(s, 2, 1, box(1, 2, 3, 4));
        // The ranges have to cover the geometry table without gap or overlap in cell order. An
        // empty cell takes part as well: marker starts at 5, where leaf ends.
        s.cells[0].geometry_range = {0, 2};
        s.cells[1].geometry_range = {2, 2};
        s.cells[2].geometry_range = {4, 1};
        s.cells[3].geometry_range = {5, 0};

        ViewportBulkTables& t = s.bulk_tables();
        t.placements.push_back(grid(0, 1, 2, 3));
        ViewportPlacementRecord points;
        points.parent_cell = 0;
        points.child_cell = 2;
        points.repetition_kind = viewport_repetition_points;
        points.origin = {{5, 6}};
        points.base = {{5.0, 6.0}};
        points.columns = 2;
        points.rows = 1;
        points.point_range = {0, 2};
        points.tag = 31;
        t.placements.push_back(points);
        t.placements.push_back(grid(0, 3, 1, 1));
        t.placements.push_back(grid(1, 2, 1, 1));
        t.repetition_points = {{{0, 0}}, {{-70, 30}}};
        // Point ranges follow a running sum over the placements. Those behind the point list own
        // no points but still start at 2, where its range ends.
        for (uint64_t k = 2; k < t.placements.size(); ++k) t.placements[k].point_range = {2, 0};
        s.cells[0].placement_range = {0, 3};
        s.cells[1].placement_range = {3, 1};
        s.cells[2].placement_range = {4, 0};
        s.cells[3].placement_range = {4, 0};

        ViewportLabelRecord label;
        label.cell = 0;
        label.layer = 1;
        label.text = "IN";
        label.origin = {{-3, 4}};
        label.rotation = 45.0;
        label.scaling = 2.0;
        label.anchor = 5;
        label.tag = 77;
        s.labels.push_back(label);
        label.cell = 3;
        label.text = "marker";
        label.anchor = 8;
        label.x_reflection = true;
        // The same object is reused, so marker's label keeps the layer, origin, rotation, scaling
        // and tag of the first and differs only in what was set since.
        s.labels.push_back(label);
        s.cells[0].label_range = {0, 1};
        s.cells[1].label_range = {1, 0};
        s.cells[2].label_range = {1, 0};
        s.cells[3].label_range = {1, 1};

        ViewportPortRecord port;
        port.cell = 1;
        port.name = "P0";
        port.kind = viewport_port_gaussian;
        port.center = {{1, 2, 3}};
        port.input_vector = {{0.0, 0.6, 0.8}};
        port.electrical = true;
        port.inverted = true;
        s.ports.push_back(port);
        s.cells[0].port_range = {0, 0};
        s.cells[1].port_range = {0, 1};
        s.cells[2].port_range = {1, 0};
        s.cells[3].port_range = {1, 0};

        // first_bucket and first_entry are taken before anything is added, which makes them
        // running sums over the cells. Marker adds nothing but still records 3 buckets and 5
        // entries before it.
        for (uint64_t c = 0; c < 4; ++c) {
            ViewportCellGrid g;
            g.first_bucket = t.bucket_heads.size();
            g.first_entry = t.spatial_entries.size();
            const ViewportRange& geometries = s.cells[c].geometry_range;
            // A cell without geometry keeps the default grid with no columns, rows or buckets;
            // even a single empty bucket would break the format.
            if (geometries.count != 0) {
                g.columns = g.rows = 1;
                g.bucket_count = 1;
                g.entry_count = geometries.count;
                // The link is computed before the push and so names the entry just before. Child's
                // entries are 2, with link -1, and 3, with link 2, and the bucket head is the last
                // one, 3. Walking from the head visits geometry 3 and then 2.
                for (uint64_t k = 0; k < geometries.count; ++k)
                    t.spatial_entries.push_back({geometries.first + k, k == 0 ? -1 : int64_t(t.spatial_entries.size() - 1)});
                t.bucket_heads.push_back(int64_t(t.spatial_entries.size() - 1));
            }
            t.cell_grids.push_back(g);
        }

        // Source and stat describe the same file, and no top cell is requested on either side.
        // That makes the untouched fixture a hit; tests change one side to get a miss.
        source.path = stat.canonical_path;
        source.size = stat.file_size;
        source.write_time = uint64_t(stat.last_write_time);
        source.resolved_top = "top";
        source.technology = digest;
    }

    // The parts are built anew from the present state at every call, so a change to scene, quads
    // or source counts only if made before it.
    SidecarFileParts parts() { return sidecar_file_parts(scene, quads, source); }
    std::shared_ptr<ViewportScene> load(const std::vector<uint8_t>& bytes) const {
        return load_sidecar_bytes(bytes, stat, top_cell, digest);
    }
};

TEST(SidecarLoading, AValidFileLoadsTheSceneItWasWrittenFrom) {
    Fixture f;
    const auto loaded = f.load(f.parts().seal());
    ASSERT_TRUE(loaded);
    const ViewportScene& s = *loaded;
    const ViewportScene& m = f.scene;
    EXPECT_EQ(s.top_cell, 0u);
    EXPECT_EQ(s.instance_count, 11u);
    // The depth is not among the values set in the scene; 2 is the greatest of the cell levels 0,
    // 1, 2 and 1.
    EXPECT_EQ(s.hierarchy_depth, 2u);
    EXPECT_TRUE(s.sidecar_mapping);
    EXPECT_TRUE(s.connections.empty());
    ASSERT_EQ(s.cells.size(), m.cells.size());
    for (uint64_t c = 0; c < m.cells.size(); ++c) {
        const ViewportCellRecord& a = s.cells[c];
        const ViewportCellRecord& b = m.cells[c];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.bounds, b.bounds);
        EXPECT_EQ(a.bounds_valid, b.bounds_valid);
        EXPECT_EQ(a.geometry_range, b.geometry_range);
        EXPECT_EQ(a.placement_range, b.placement_range);
        EXPECT_EQ(a.label_range, b.label_range);
        EXPECT_EQ(a.port_range, b.port_range);
        EXPECT_EQ(a.effective_geometry_count, b.effective_geometry_count);
        EXPECT_EQ(a.effective_instance_count, b.effective_instance_count);
        EXPECT_EQ(s.cell_grid(c), m.cell_grid(c)) << c;
    }
    // Slots are assigned afresh, not taken from the file: every cell with geometry is cheap.
    EXPECT_EQ(s.cells[0].geometry_slot, 0);
    EXPECT_EQ(s.cells[1].geometry_slot, 1);
    EXPECT_EQ(s.cells[2].geometry_slot, 2);
    EXPECT_EQ(s.cells[3].geometry_slot, -1);
    ASSERT_EQ(s.layers.size(), 2u);
    EXPECT_EQ(s.layers[0].layer, (Layer{1, 0}));
    EXPECT_EQ(s.layers[0].description, "waveguide core");
    EXPECT_EQ(s.layers[1].color, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(s.layers[1].pattern, LayerPattern(15));
    ASSERT_EQ(s.labels.size(), 2u);
    EXPECT_EQ(s.labels[1].text, "marker");
    EXPECT_EQ(s.labels[1].anchor, 8u);
    EXPECT_TRUE(s.labels[1].x_reflection);
    EXPECT_EQ(s.labels[0].tag, 77u);
    ASSERT_EQ(s.ports.size(), 1u);
    EXPECT_EQ(s.ports[0].input_vector, (Vector3d{{0.0, 0.6, 0.8}}));
    EXPECT_TRUE(s.ports[0].electrical && !s.ports[0].extended && s.ports[0].inverted);
    EXPECT_EQ(s.cell_layers, m.cell_layers);
    EXPECT_EQ(s.cell_levels, m.cell_levels);
    EXPECT_EQ(s.cell_own_bounds_known, (std::vector<uint8_t>{1, 1, 1, 0}));
    // The union of the triangle (0, 0) to (30, 40) and the rectangle (-5, -6) to (7, 8). It
    // differs from the cell's bounds (0, -1) to (100, 200), which are set by hand and have nothing
    // to do with its geometry.
    EXPECT_EQ(s.cell_own_bounds[0], (Box2i{{{-5, -6}}, {{30, 40}}}));
    // A triangle counts 1 and a rectangle 2, so top and child have 3 each and leaf 2. The edges
    // below are 3 + 4 = 7 and 4 in the same way. Quad-coded rectangles count in full.
    EXPECT_EQ(s.cell_triangle_totals, (std::vector<uint64_t>{3, 3, 2, 0}));
    EXPECT_EQ(s.cell_edge_totals, (std::vector<uint64_t>{7, 7, 4, 0}));
    // A run is a stretch of neighbouring geometries on one layer. Top changes from layer 0 to 1
    // and has two; child has two geometries on layer 0 and so one run.
    EXPECT_EQ(s.cell_layer_run_counts, (std::vector<uint64_t>{2, 1, 1, 0}));
    // Opening reads no bulk chunk.
    EXPECT_EQ(s.validation->chunk_checks.load(), 0u);

    // The bulk tables answer from the mapping with what was written.
    ASSERT_EQ(s.geometry_count(), m.geometry_count());
    // The records cannot be compared with the scene's own, as quad-coded ones are stored in
    // another form. stored_geometry gives the form expected for each index.
    expect_same_records(
        m.geometry_count(), [&](uint64_t i) { return s.geometry_record(i); },
        [&](uint64_t i) { return stored_geometry(f.scene, i, f.quads); });
    ASSERT_EQ(s.coordinate_count(), m.coordinate_count());
    for (uint64_t i = 0; i < m.coordinate_count(); ++i) EXPECT_EQ(s.coordinate(i), m.coordinate(i)) << i;
    for (uint64_t i = 0; i < m.triangle_count(); ++i) EXPECT_EQ(s.triangle(i), m.triangle(i)) << i;
    ASSERT_EQ(s.placement_count(), m.placement_count());
    expect_same_records(
        m.placement_count(), [&](uint64_t i) { return s.placement_record(i); },
        [&](uint64_t i) { return m.placement_record(i); });
    Vector2i origin;
    // The second point of the list is (-70, 30). Added to the base (5, 6) it gives (-65, 36).
    ASSERT_TRUE(s.instance_origin(s.placement_record(1), 0, 0, 1, origin));
    EXPECT_EQ(origin, (Vector2i{{-65, 36}}));
    EXPECT_EQ(s.spatial_bucket_head(1), 3);
    EXPECT_EQ(s.spatial_entry(3).next, 2);
    // Asked last on purpose: the reads above have run the lazy checks by now, so this says that
    // the chunks they touched matched their hashes.
    EXPECT_TRUE(s.sidecar_valid());
}

TEST(SidecarLoading, TheSceneKeepsTheMappingAliveAfterTheFileIsGone) {
    Fixture f;
    TempDirectory directory;
    const std::string path = directory.file("scene.vevs");
    write_file(path, f.parts().seal());
    std::shared_ptr<ViewportScene> scene;
    {
        // The handle lives in this block only. After it the scene is the one owner left, and the
        // reads below would touch unmapped memory if it had not kept the mapping.
        auto mapping = map_viewport_sidecar(path);
        scene = open_mapped_viewport_scene(mapping, f.stat, f.top_cell, f.digest);
    }
    std::filesystem::remove(path);
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->coordinate(0), (Vector2i{{0, 0}}));
    EXPECT_EQ(scene->geometry_record(3).tag, 703u);
    EXPECT_TRUE(scene->sidecar_valid());
}

TEST(SidecarLoading, DamageInABulkSectionIsFoundOnFirstUseNotAtLoad) {
    Fixture f;
    SidecarFileParts parts = f.parts();
    // Stored coordinates: the triangle of top, then the triangle of child, then leaf's rectangle.
    parts.sections[sidecar_section_coordinates][3 * 16 + 2] ^= 0x40;
    // The flipped bit is in the third byte of the x of coordinate 3, the first point of child's
    // triangle. Coordinates are outside the content hash and loading reads no chunk, so the file
    // still loads. The hash in the chunk descriptor belongs to the bytes before the change and
    // exposes it later.
    const auto loaded = f.load(parts.seal());
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->sidecar_valid());
    // Coordinate 1 is (30, 0) and lies in the same (only) coordinate chunk: it reads as the failure value.
    EXPECT_EQ(loaded->coordinate(1), (Vector2i{{0, 0}}));
    // The read above did not touch the damaged coordinate itself. Hashes cover whole chunks, so
    // one bad bit spoils every record that shares the chunk.
    EXPECT_FALSE(loaded->sidecar_valid());
    ErrorHandler errors;
    // Accessors only return a default value on failure; the reason is kept and handed out here.
    // Code that reads a scene has to ask at some point, or it takes zeros for data.
    EXPECT_FALSE(loaded->check_sidecar(errors));
    EXPECT_EQ(errors.message,
              "Viewport scene sidecar validation failed: "
              "chunk hash check (section 9 coordinates, chunk from record 0).");
    // The flag is sticky: other, undamaged chunks no longer answer either.
    EXPECT_EQ(loaded->geometry_record(0).tag, 0u);
}

// The caller's identity against the one recorded: any difference is a miss.
TEST(SidecarLoading, OnlyTheSameSourceTopCellRequestAndTechnologyReuseAFile) {
    Fixture f;
    // The bytes are sealed before the source is changed below, so the three files differ only in
    // the recorded request.
    const std::vector<uint8_t> plain = f.parts().seal();
    f.source.top_requested = true;
    f.source.requested_top = "top";
    const std::vector<uint8_t> requested = f.parts().seal();
    f.source.requested_top = "";
    // A request with an empty name is not the same as no request: the flag is set and only the
    // text is empty. The cases below tell the two apart in both directions.
    const std::vector<uint8_t> requested_empty = f.parts().seal();

    const ViewportSourceStat stat = f.stat;
    struct Case {
        const char* what;
        const std::vector<uint8_t>* file;
        ViewportSourceStat stat;
        std::optional<std::string> top;
        uint64_t digest;
        bool loads;
    };
    // Each copy differs from the recorded identity in one field by the least possible step. A
    // larger size or a later time gets no tolerance, as the comparison is for equality.
    ViewportSourceStat other_path = stat, bigger = stat, touched = stat;
    other_path.canonical_path += "x";
    bigger.file_size += 1;
    touched.last_write_time += 1;
    // The request for top against the plain file is a miss although both lead to the same cell.
    // What was asked for is compared, not what it resolved to.
    const std::vector<Case> cases{
        {"same", &plain, stat, std::nullopt, f.digest, true},
        {"other path", &plain, other_path, std::nullopt, f.digest, false},
        {"size changed", &plain, bigger, std::nullopt, f.digest, false},
        {"time changed", &plain, touched, std::nullopt, f.digest, false},
        {"other technology", &plain, stat, std::nullopt, f.digest + 1, false},
        {"request versus none", &plain, stat, std::string("top"), f.digest, false},
        {"empty request versus none", &plain, stat, std::string(), f.digest, false},
        {"same request", &requested, stat, std::string("top"), f.digest, true},
        {"none versus request", &requested, stat, std::nullopt, f.digest, false},
        {"another name", &requested, stat, std::string("child"), f.digest, false},
        {"empty request", &requested_empty, stat, std::string(), f.digest, true},
        {"empty versus none", &requested_empty, stat, std::nullopt, f.digest, false},
        {"empty versus a name", &requested_empty, stat, std::string("top"), f.digest, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bool(load_sidecar_bytes(*c.file, c.stat, c.top, c.digest)), c.loads) << c.what;
}

// The recorded resolved name must be the name of the scene's top cell, which must exist.
TEST(SidecarLoading, TheResolvedTopCellMustNameTheTopCell) {
    Fixture f;
    // The name exists in the scene but belongs to cell 1, while top_cell is 0. Finding the name
    // somewhere is not enough.
    f.source.resolved_top = "child";
    EXPECT_FALSE(f.load(f.parts().seal()));
    f.source.resolved_top = "top";
    // Now the name is right and the index points at child. The next case uses 4, the first index
    // past the four cells, which must be refused before a name is looked up there.
    f.scene.top_cell = 1;
    EXPECT_FALSE(f.load(f.parts().seal()));
    f.scene.top_cell = 4;
    EXPECT_FALSE(f.load(f.parts().seal()));
}

// Each case changes one thing of a valid file; every one must be refused without a crash.
struct Mutation {
    // One hook is set per case and the others stay empty, which the test treats as nothing to do.
    // The stage matters: a change before sealing gets a matching content hash and so reaches the
    // checks behind it, while a change after sealing can already be stopped by the hash.
    const char* what;
    std::function<void(Fixture&)> scene;             // before the parts are made
    std::function<void(SidecarFileParts&)> parts;    // before sealing
    std::function<void(std::vector<uint8_t>&)> file; // after sealing
};

// The offset of section `id` in a sealed file.
uint64_t section_offset(const std::vector<uint8_t>& file, uint32_t id) {
    // Ids start at 1 and the offset stands 8 bytes into an entry. For section 5 that is 40 + 4 ×
    // 24 + 8 = 144.
    return load_le<uint64_t>(file.data() + sidecar_header_size + (id - 1) * sidecar_section_entry_size + 8);
}

std::vector<Mutation> rejected_mutations() {
    std::vector<Mutation> m;
    // The three helpers file a change under its stage. They share the name of what they change,
    // not of what they do, so the word in front of each case below tells when it runs.
    const auto file = [&](const char* what, std::function<void(std::vector<uint8_t>&)> f) { m.push_back({what, {}, {}, f}); };
    const auto parts = [&](const char* what, std::function<void(SidecarFileParts&)> f) { m.push_back({what, {}, f, {}}); };
    const auto scene = [&](const char* what, std::function<void(Fixture&)> f) { m.push_back({what, f, {}, {}}); };

    // Header and section table.
    file("one byte longer than its sections", [](auto& b) {
        b.push_back(0);
        // The size field is brought in line with the longer file, so the extra byte is visible
        // only by comparing the end of the last section with the total.
        store_le(b.data() + 24, uint64_t(b.size()));
    });
    file("size field differs from the length", [](auto& b) { store_le(b.data() + 24, uint64_t(b.size() + 1)); });
    file("truncated by one byte", [](auto& b) { b.pop_back(); });
    file("magic", [](auto& b) { b[0] = 'W'; });
    file("major version", [](auto& b) { b[4] = 2; });
    file("minor version", [](auto& b) { b[6] = 2; });
    file("byte-order mark", [](auto& b) { store_le(b.data() + 8, uint32_t(0x04030201)); });
    file("section count", [](auto& b) { store_le(b.data() + 12, uint32_t(17)); });
    file("header size", [](auto& b) { store_le(b.data() + 16, uint64_t(48)); });
    file("content hash", [](auto& b) { b[32] ^= 1; });
    file("section id", [](auto& b) { store_le(b.data() + 40 + 24, uint32_t(3)); });
    file("section gap", [](auto& b) {
        const uint64_t at = 40 + 24 * 4 + 8;  // section 5 starts a byte late, section 4 a byte short
        store_le(b.data() + at, load_le<uint64_t>(b.data() + at) + 1);
        store_le(b.data() + at - 24 + 8, load_le<uint64_t>(b.data() + at - 24 + 8) - 1);
    });
    // The file ends exactly behind the table: every header field can be read, but no section is
    // there.
    file("only the table and header", [](auto& b) { b.resize(sidecar_sections_offset); });
    // Sections under the content hash, changed without resealing.
    for (const uint32_t id : {1u, 2u, 3u, 4u, 7u, 8u, 16u}) {
        // Indexed by section id. The empty names belong to the bulk sections, which the content
        // hash leaves out and the loop does not visit.
        static const char* names[] = {"", "source byte", "scene header byte", "cell byte", "layer byte", "", "",
                                      "label byte", "port byte", "", "", "", "", "", "", "", "manifest byte"};
        // `id` is copied into the closure because the closure runs after the loop is over. The
        // offset is looked up at that time, as it depends on the sealed file.
        file(names[id], [id](auto& b) { b[section_offset(b, id) + 8] ^= 0x10; });
    }
    // Entry 15 belongs to section 16, and byte 4 is the start of its pad word. No offset or size
    // changes.
    file("table byte", [](auto& b) { b[40 + 24 * 15 + 4] ^= 1; });

    // Source record and small tables, sealed.
    parts("requested flag 2", [](auto& p) { store_le(p.sections[1].data() + 8 + 17 + 16, uint64_t(2)); });
    // Decoding the record would succeed here; the section must also be used up to its end. The
    // same holds for the cell section below.
    parts("source record with a byte after it", [](auto& p) { p.sections[1].push_back(0); });
    parts("scene header longer", [](auto& p) { p.sections[2].push_back(0); });
    // 2^40 cells cannot fit in the section. The count has to be held against the bytes left before
    // anything is reserved for it, or the load would ask for a huge amount of memory.
    parts("cell count past the bytes", [](auto& p) { store_le(p.sections[3].data(), uint64_t(1) << 40); });
    parts("cell section with a byte after it", [](auto& p) { p.sections[3].push_back(0); });
    // With the count 1 the second layer's bytes are left over. The label case below goes the other
    // way: 3 labels are announced and the bytes end after 2.
    parts("layer count one short", [](auto& p) { store_le(p.sections[4].data(), uint64_t(1)); });
    parts("label count one more", [](auto& p) { store_le(p.sections[7].data(), uint64_t(3)); });
    // A section of zero bytes does not even hold its 8-byte count, so it is not the same as a
    // table with no ports.
    parts("port section empty", [](auto& p) { p.sections[8].clear(); });
    // The loader replaces every slot, yet the stored one still has to be a possible value.
    scene("cell geometry slot below -1", [](Fixture& f) { f.scene.cells[2].geometry_slot = -2; });
    scene("cell with a connection range", [](Fixture& f) { f.scene.cells[3].connection_range = {0, 1}; });
    scene("layer pattern 16", [](Fixture& f) { f.scene.layers[1].pattern = LayerPattern(16); });
    // 3, 7 and 11 have the low 2-bit field at 3; 12, binary 1100, has the high one at 3. Together
    // they cover both fields.
    for (const uint32_t anchor : {3u, 7u, 11u, 12u})
        scene("label anchor", [anchor](Fixture& f) { f.scene.labels[0].anchor = anchor; });
    scene("label rotation not finite", [](Fixture& f) { f.scene.labels[0].rotation = NAN; });
    // The label still lies in marker's range but names leaf as its owner. Range and owner are two
    // statements of one fact and must agree.
    scene("label of another cell", [](Fixture& f) { f.scene.labels[1].cell = 2; });
    scene("label layer past the table", [](Fixture& f) { f.scene.labels[1].layer = 2; });
    scene("port kind 3", [](Fixture& f) { f.scene.ports[0].kind = 3; });
    scene("port input vector infinite", [](Fixture& f) { f.scene.ports[0].input_vector[2] = INFINITY; });
    scene("port of another cell", [](Fixture& f) { f.scene.ports[0].cell = 0; });
    // Top ends at 2 and child now starts at 3, so geometry 2 would belong to no cell.
    scene("geometry ranges with a gap", [](Fixture& f) { f.scene.cells[1].geometry_range.first = 3; });
    // Top's range covers placements 0 to 2, so a start at 2 gives that placement two owners.
    scene("placement ranges overlapping", [](Fixture& f) { f.scene.cells[1].placement_range.first = 2; });
    // The ranges follow one another without a gap but end at 1 while the table has 2 labels. The
    // end of the last range must meet the table size.
    scene("label ranges short of the table", [](Fixture& f) { f.scene.cells[3].label_range.count = 0; });

    // Manifest counts.
    parts("manifest one byte longer", [](auto& p) { p.manifest().push_back(0); });
    parts("manifest magic", [](auto& p) { p.manifest()[3] = 'N'; });
    parts("cell count", [](auto& p) { p.set_count(manifest_cells, 3); });
    // Only five geometries exist, so at most five can be quad-coded.
    parts("quads above geometries", [](auto& p) { p.set_count(manifest_quads, 6); });
    parts("quads at 2^31", [](auto& p) { p.set_count(manifest_quads, uint64_t(1) << 31); });
    // The stored count goes from 10 to 14 while the total stays 18. With two quad-coded rectangles
    // the stored number must be 18 - 2 × 4 = 10.
    parts("stored coordinates", [](auto& p) { p.set_count(manifest_coordinates_stored, p.count(manifest_coordinates_stored) + 4); });
    parts("coordinate total", [](auto& p) { p.set_count(manifest_coordinate_total, p.count(manifest_coordinate_total) + 4); });
    parts("stored triangles", [](auto& p) { p.set_count(manifest_triangles_stored, p.count(manifest_triangles_stored) - 1); });
    parts("geometry count", [](auto& p) { p.set_count(manifest_geometries, 6); });
    parts("placement count", [](auto& p) { p.set_count(manifest_placements, 3); });
    parts("repetition points", [](auto& p) { p.set_count(manifest_repetition_points, 3); });
    parts("bucket count", [](auto& p) { p.set_count(manifest_buckets, 4); });
    parts("entry count", [](auto& p) { p.set_count(manifest_entries, 4); });
    // At 144 bytes per descriptor this count times the size wraps around 2^64 and comes out as
    // 272. The check must not trust the product alone.
    parts("chunk count with overflowing size", [](auto& p) { p.set_count(manifest_chunks, ~uint64_t(0) / 144 + 2); });
    parts("no chunks for bulk data", [](auto& p) {
        // Descriptors and count are removed together, so the manifest's size is consistent. What
        // is wrong is that filled bulk sections are covered by no chunk.
        p.manifest().resize(p.chunk_offset(0));
        p.set_count(manifest_chunks, 0);
    });

    // Per-cell records.
    const auto summary = [&](const char* what, uint64_t cell, std::function<void(SidecarCellSummary&)> f) {
        // A summary is decoded, changed in one field and encoded again, so the other fields keep
        // valid values. `f` is copied, as the closure outlives this call.
        parts(what, [cell, f](auto& p) {
            SidecarCellSummary s = p.summary(cell);
            f(s);
            p.set_summary(cell, s);
        });
    };
    summary("own-geometry flag on a cell without geometry", 3, [](auto& s) { s.has_own_geometry = true; });
    summary("own-geometry flag off a cell with geometry", 2, [](auto& s) { s.has_own_geometry = false; });
    summary("own bounds inverted", 0, [](auto& s) { std::swap(s.own_bounds.min[0], s.own_bounds.max[0]); });
    // Four cells allow levels 0 to 3 at most, since a path through the hierarchy cannot visit a
    // cell twice.
    summary("depth equal to the cell count", 2, [](auto& s) { s.depth = 4; });
    // Leaf has one geometry and so cannot have two runs. The case below is the other limit: top
    // lists two layers, and each needs at least one run.
    summary("layer runs above the geometry count", 2, [](auto& s) { s.layer_run_count = 2; });
    summary("layer runs below the layer entries", 0, [](auto& s) { s.layer_run_count = 1; });
    // Top owns layer entries 0 and 1, so child's first one must be 2.
    summary("first layer entry off the running sum", 1, [](auto& s) { s.first_layer_entry = 1; });
    summary("layer entries on a cell without geometry", 3, [](auto& s) { s.layer_entry_count = 1; });
    summary("no layer entries on a cell with geometry", 2, [](auto& s) { s.layer_entry_count = 0; });
    // The grid agrees with itself, 1 × 1 = 1 bucket. It is refused because the cell has nothing
    // that could be put in it.
    summary("buckets on a cell without layers", 3, [](auto& s) {
        s.grid.columns = s.grid.rows = 1;
        s.grid.bucket_count = 1;
    });
    summary("columns × rows differs from the bucket count", 0, [](auto& s) { s.grid.columns = 2; });
    // Top has one bucket, so child's must start at 1. With 0 the two cells would share a bucket.
    summary("first bucket off the running sum", 1, [](auto& s) { s.grid.first_bucket = 0; });
    summary("first entry off the running sum", 2, [](auto& s) { s.grid.first_entry = 3; });
    // Leaf starts at entry 4 of 5, so a count of 2 would reach past the end of the table.
    summary("entries past the entry count", 2, [](auto& s) { s.grid.entry_count = 2; });
    // Child owns entries 2 and 3. Head 0 belongs to top and the 4 below to leaf: both are inside
    // the table but outside the cell, and a walk from there would return another cell's
    // geometries.
    summary("spill head in another cell's entries", 1, [](auto& s) { s.grid.overflow_head = 0; });
    summary("spill head past the cell's entries", 1, [](auto& s) { s.grid.overflow_head = 4; });
    summary("spill head -2", 1, [](auto& s) { s.grid.overflow_head = -2; });
    // The flag is a 32-bit word at 32 and the pad follows at 36. It has to be written directly,
    // since the summary structure has no field for it.
    parts("pad word after the own-geometry flag", [](auto& p) { p.manifest()[p.summary_offset(0) + 36] = 1; });
    // Layer entries form one list across the cells: 0 and 1 for top, then 0 for child and 1 for
    // leaf. Entry 1 set to 0 makes top list layer 0 twice; a cell's layers must strictly increase.
    parts("a cell listing the same layer twice", [](auto& p) { p.set_layer_entry(1, 0); });
    parts("a cell listing its layers out of order", [](auto& p) {
        p.set_layer_entry(0, 1);
        p.set_layer_entry(1, 0);
    });
    parts("a layer entry past the layer table", [](auto& p) { p.set_layer_entry(2, 2); });

    // Chunk descriptors.
    const auto chunk = [&](const char* what, uint32_t section, uint32_t type, std::function<void(SidecarChunk&)> f) {
        // The chunk is looked up by section and variant when the closure runs, since its index
        // depends on the parts at hand. Section 15 has two variants, bucket heads as 1 and entries
        // as 2; the other sections use 0.
        parts(what, [section, type, f](auto& p) {
            const uint64_t index = p.find_chunk(section, type);
            SidecarChunk c = p.chunk(index);
            f(c);
            p.set_chunk(index, c);
        });
    };
    chunk("chunk of 0 bytes", 9, 0, [](auto& c) { c.size = 0; });
    chunk("chunk of 4 MiB + 1 bytes", 9, 0, [](auto& c) { c.size = sidecar_chunk_byte_limit + 1; });
    chunk("chunk without elements", 10, 0, [](auto& c) { c.count = 0; });
    // One byte less cuts the last element. Size and count are both stored and must match exactly.
    chunk("size not the element size × count", 11, 0, [](auto& c) { c.size -= 1; });
    chunk("kind 0", 11, 0, [](auto& c) { c.section = 0; });
    chunk("kind 17", 14, 0, [](auto& c) { c.section = 17; });
    chunk("kind 3 (not a chunk kind)", 5, 0, [](auto& c) { c.section = 3; });
    chunk("offset past the start of its section", 12, 0, [](auto& c) { c.offset = 24; });
    // The offset still says 0 while the first element says 1. Both express the same position and
    // are checked against each other.
    chunk("first element not at its offset", 13, 0, [](auto& c) { c.first = 1; });
    chunk("variant 1 outside the spatial index", 9, 0, [](auto& c) { c.element_type = 1; });
    chunk("kind 15 variant 0", 15, 1, [](auto& c) { c.element_type = 0; });
    chunk("kind 15 variant 3", 15, 2, [](auto& c) { c.element_type = 3; });
    // Section 15 holds the bucket heads first and the entries behind them. Offset and first
    // element are moved together, so the chunk is consistent in itself and fails only by
    // overlapping the heads.
    chunk("entries starting inside the bucket heads", 15, 2, [](auto& c) {
        c.offset = 0;
        c.first = 0;
    });
    // A geometry chunk carries running totals before it (starts) and after it (ends). The first
    // chunk must start from zero and the last must end at the manifest's totals, which lets a
    // reader enter at any chunk without reading the earlier ones.
    chunk("geometry counters not starting at 0", 5, 0, [](auto& c) { c.starts[1] = 1; });
    chunk("geometry counters short of the totals", 5, 0, [](auto& c) { c.ends[5] -= 1; });
    chunk("geometry quad counter short", 5, 0, [](auto& c) { c.ends[0] -= 1; });
    // Totals moved together with the geometry chunk's counters, so that only one relation breaks:
    // stored coordinates no longer the total less 4 per rectangle, or more stored coordinates
    // than section 9 holds.
    parts("coordinate total and counters moved, stored kept", [](auto& p) {
        // The total becomes 22 and the counter follows it. The stored count of 10 no longer equals
        // 22 - 2 × 4 = 14, and that is the one relation left to fail.
        p.set_count(manifest_coordinate_total, p.count(manifest_coordinate_total) + 4);
        const uint64_t index = p.find_chunk(sidecar_section_geometries);
        SidecarChunk c = p.chunk(index);
        c.ends[1] += 4;
        p.set_chunk(index, c);
    });
    parts("stored coordinates past section 9", [](auto& p) {
        // Total and stored count both grow by 4, so 22 - 8 = 14 holds, but section 9 still has
        // chunks for 10 coordinates only.
        p.set_count(manifest_coordinate_total, p.count(manifest_coordinate_total) + 4);
        p.set_count(manifest_coordinates_stored, p.count(manifest_coordinates_stored) + 4);
        const uint64_t index = p.find_chunk(sidecar_section_geometries);
        SidecarChunk c = p.chunk(index);
        c.ends[1] += 4;
        p.set_chunk(index, c);
    });
    chunk("placement point counter not from 0", 6, 0, [](auto& c) { c.starts[0] = 1; });
    chunk("placement point counter short", 6, 0, [](auto& c) { c.ends[0] = 1; });
    chunk("placement counter in an unused range", 6, 0, [](auto& c) { c.ends[3] = 1; });
    chunk("counter on a coordinate chunk", 9, 0, [](auto& c) { c.starts[0] = 1; });
    // Each descriptor stays correct in itself and only their order changes. Chunks must appear by
    // rising section, and within section 15 by rising variant.
    parts("kind 12 before kind 9", [](auto& p) {
        const uint64_t a = p.find_chunk(9), b = p.find_chunk(12);
        // Both are read before either is written; otherwise the second store would put back the
        // descriptor just replaced.
        const SidecarChunk ca = p.chunk(a), cb = p.chunk(b);
        p.set_chunk(a, cb);
        p.set_chunk(b, ca);
    });
    parts("kind 15 variant 2 before variant 1", [](auto& p) {
        const uint64_t a = p.find_chunk(15, 1), b = p.find_chunk(15, 2);
        const SidecarChunk ca = p.chunk(a), cb = p.chunk(b);
        p.set_chunk(a, cb);
        p.set_chunk(b, ca);
    });
    // Section 9 is now covered twice and section 10 not at all.
    parts("a chunk described twice", [](auto& p) {
        p.set_chunk(p.find_chunk(10), p.chunk(p.find_chunk(9)));
    });
    return m;
}

TEST(SidecarLoading, EveryFileThatIsNotExactlyAWritersIsRefused) {
    {
        Fixture f;  // the mutations are meaningful only if the untouched file loads
        ASSERT_TRUE(f.load(f.parts().seal()));
    }
    for (const Mutation& mutation : rejected_mutations()) {
        // A new fixture for each case keeps the changes from adding up, so a refusal can be put
        // down to the one mutation named in the message.
        Fixture f;
        if (mutation.scene) mutation.scene(f);
        SidecarFileParts parts = f.parts();
        if (mutation.parts) mutation.parts(parts);
        std::vector<uint8_t> bytes = parts.seal();
        if (mutation.file) mutation.file(bytes);
        EXPECT_FALSE(f.load(bytes)) << mutation.what;
    }
}

TEST(SidecarLoading, LabelAnchorTenAndEveryValidAnchorLoad) {
    // These are all values whose two 2-bit fields are each 0, 1 or 2, nine in total. With the
    // refused ones above they cover 0 to 12.
    for (const uint32_t anchor : {0u, 1u, 2u, 4u, 5u, 6u, 8u, 9u, 10u}) {
        Fixture f;
        f.scene.labels[0].anchor = anchor;
        const auto loaded = f.load(f.parts().seal());
        ASSERT_TRUE(loaded) << anchor;
        EXPECT_EQ(loaded->labels[0].anchor, anchor);
    }
}

// A scene whose only cell is empty has nothing to chunk: a manifest without descriptors is then
// the valid one, and every mapped table reads as empty.
TEST(SidecarLoading, AManifestWithoutChunksIsValidOnlyForASceneWithoutBulkData) {
    // Only its source, stat and digest are used here. The single cell below is named top because
    // the source records that as the resolved name.
    Fixture f;
    ViewportScene empty;
    empty.cells.resize(1);
    empty.cells[0].name = "top";
    empty.cell_levels = {0};
    empty.cell_layers = {{}};
    ViewportCellGrid grid;
    empty.bulk_tables().cell_grids = {grid};
    SidecarFileParts parts = sidecar_file_parts(empty, {}, f.source);
    EXPECT_EQ(parts.count(manifest_chunks), 0u);
    const auto loaded = f.load(parts.seal());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->geometry_count(), 0u);
    EXPECT_EQ(loaded->placement_count(), 0u);
    EXPECT_EQ(loaded->hierarchy_depth, 0u);
    EXPECT_EQ(loaded->cells[0].geometry_slot, -1);
    // Index 0 is past the end of an empty table, so a default record with the polygon type comes
    // back. That read also marks the sidecar invalid, which the last check of this scene shows, so
    // the order of these lines matters.
    EXPECT_EQ(loaded->geometry_record(0).source_type, viewport_source_polygon);
    EXPECT_FALSE(loaded->sidecar_valid());

    // The empty cell table is refused by the cell ranges check, whatever the manifest says.
    ViewportScene none;
    EXPECT_FALSE(f.load(sidecar_file_parts(none, {}, f.source).seal()));
}

// With every geometry a quad-coded rectangle nothing is stored but the records: the totals must be
// exactly 4, 1, 4, 2 and 4 per rectangle.
TEST(SidecarLoading, QuadCodedRectanglesStoreNoElements) {
    Fixture f;
    ViewportScene& s = f.scene;
    // Keep only the rectangles: geometry 1 of top, 2 of child and 4 of leaf; drop the triangles.
    ViewportScene rects;
    // The copied cells still carry the geometry ranges of the old scene; they are set again below
    // once the three rectangles are in.
    rects.cells = s.cells;
    rects.layers = s.layers;
    rects.labels = s.labels;
    rects.ports = s.ports;
    rects.cell_levels = s.cell_levels;
    rects.cell_layers = {{1}, {0}, {1}, {}};
    add_geometry(rects, 0, 1, box(-5, -6, 7, 8));
    add_geometry(rects, 1, 0, box(0, 0, 10, 5));
    add_geometry(rects, 2, 1, box(1, 2, 3, 4));
    rects.cells[0].geometry_range = {0, 1};
    rects.cells[1].geometry_range = {1, 1};
    rects.cells[2].geometry_range = {2, 1};
    rects.cells[3].geometry_range = {3, 0};
    // Placements and points are taken over unchanged, as the cells keep their placement ranges.
    // The geometry tables are built anew instead, because dropping the triangles moves every
    // index.
    rects.bulk_tables().placements = s.bulk_tables().placements;
    rects.bulk_tables().repetition_points = s.bulk_tables().repetition_points;
    ViewportBulkTables& t = rects.bulk_tables();
    for (uint64_t c = 0; c < 4; ++c) {
        ViewportCellGrid g;
        g.first_bucket = t.bucket_heads.size();
        g.first_entry = t.spatial_entries.size();
        if (c < 3) {
            g.columns = g.rows = 1;
            g.bucket_count = g.entry_count = 1;
            // With one geometry per cell, the index of the geometry, of its entry and of its
            // bucket all equal c.
            t.spatial_entries.push_back({c, -1});
            t.bucket_heads.push_back(int64_t(c));
        }
        t.cell_grids.push_back(g);
    }
    SidecarFileParts parts = sidecar_file_parts(rects, {0, 1, 2}, f.source);
    EXPECT_EQ(parts.count(manifest_coordinates_stored), 0u);
    EXPECT_EQ(parts.count(manifest_coordinate_total), 12u);
    const auto loaded = f.load(parts.seal());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->coordinate_count(), 12u);
    // Nothing is stored in the coordinate section, so the value has to come from the record and
    // its quad code. Index 6 is corner 2 of the second rectangle, which starts at 4: (10, 5).
    EXPECT_EQ(loaded->coordinate(6), (Vector2i{{10, 5}}));
    EXPECT_EQ(loaded->ring_end(2), 12u);
    EXPECT_TRUE(loaded->sidecar_valid());

    // The right values are 12 coordinates, 3 ring ends, 6 triangles and 3 quads. With 2 quads one
    // rectangle would need its elements stored, and none are.
    for (const auto& [count, value] : std::vector<std::pair<ManifestCount, uint64_t>>{
             {manifest_coordinate_total, 16}, {manifest_coordinate_total, 8}, {manifest_ring_end_total, 4},
             {manifest_triangle_total, 7}, {manifest_quads, 2}}) {
        SidecarFileParts changed = parts;
        changed.set_count(count, value);
        EXPECT_FALSE(f.load(changed.seal())) << count << " = " << value;
    }
}

// A chunk holds at most 4 MiB: 262,144 coordinates make one full chunk, one more a second chunk of
// one coordinate, which must start exactly where the first ends.
TEST(SidecarLoading, FullChunksAndTheChunkAfterThem) {
    for (const uint64_t extra : {0u, 1u}) {
        Fixture f;
        ViewportScene& s = f.scene;
        // Leaf's rectangle becomes a polygon with as many vertices as a full coordinate chunk holds,
        // less the six stored before it (two triangles), plus `extra`.
        ViewportBulkTables& t = s.bulk_tables();
        // The reference stays valid because the geometry table does not grow below.
        ViewportGeometryRecord& leaf = t.geometries[4];
        // Gives 262,138 vertices, or one more. With the six points of the two triangles the
        // section holds 262,144 coordinates of 16 bytes, exactly 4 MiB.
        const uint64_t count = sidecar_chunk_capacity(sidecar_section_coordinates, 0) - 6 + extra;
        // Leaf's geometry is the last one, so cutting the table at its start drops only its own
        // four points and shifts no other range.
        t.coordinates.resize(leaf.coordinate_range.first);
        for (uint64_t k = 0; k < count; ++k) t.coordinates.push_back({{int64_t(k % 7), int64_t(k / 7)}});
        leaf.coordinate_range.count = count;
        t.ring_ends[4] = t.coordinates.size();
        f.quads = {1, 2};
        SidecarFileParts parts = f.parts();
        const uint64_t first = parts.find_chunk(sidecar_section_coordinates);
        // True for both values of `extra`: the writer fills a chunk completely before it opens the
        // next.
        EXPECT_EQ(parts.chunk(first).size, sidecar_chunk_byte_limit);
        ASSERT_TRUE(f.load(parts.seal())) << extra;
        if (extra == 0) continue;
        SidecarChunk second = parts.chunk(first + 1);
        ASSERT_EQ(second.section, sidecar_section_coordinates);
        EXPECT_EQ(second.count, 1u);
        // A gap between the two chunks, or a first chunk one element short of full.
        SidecarFileParts gap = parts;
        // Offset and first element move by one element together and still agree, so the chunk
        // fails only because it no longer starts where the first one ends.
        second.offset += 16;
        second.first += 1;
        gap.set_chunk(first + 1, second);
        EXPECT_FALSE(f.load(gap.seal()));
        SidecarFileParts short_first = parts;
        SidecarChunk head = parts.chunk(first);
        // Count and size shrink together, so the descriptor is valid alone. The last element of
        // the first chunk is then covered by none.
        head.count -= 1;
        head.size -= 16;
        short_first.set_chunk(first, head);
        EXPECT_FALSE(f.load(short_first.seal()));
    }
}

// Whatever a forger writes into the hashed sections, the loader refuses it or builds a scene whose
// every read stays inside the mapping; it never crashes.
TEST(SidecarLoading, ForgedSmallSectionsNeverCrashTheLoader) {
    Fixture f;
    const SidecarFileParts valid = f.parts();
    uint64_t loaded = 0, tried = 0;
    for (const uint32_t id : {1u, 2u, 3u, 4u, 7u, 8u, 16u}) {
        // Every third byte is tried to keep the run short; each is changed in its lowest bit, its
        // highest bit and all bits, which gives small steps, huge values and flipped signs.
        for (uint64_t at = 0; at < valid.sections[id].size(); at += 3) {
            for (const uint8_t mask : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xff)}) {
                SidecarFileParts parts = valid;
                parts.sections[id][at] ^= mask;
                // Sealing after the change makes the content hash match again. Without that nearly
                // every case would stop at the hash and the checks behind it would never run.
                const auto scene = f.load(parts.seal());
                ++tried;
                if (!scene) continue;
                ++loaded;
                // Whatever loaded answers every accessor from the mapping or fails cleanly.
                for (uint64_t i = 0; i < scene->geometry_count() && i < 8; ++i) scene->geometry_record(i);
                // The fixed limits keep the loops short even if a forged count gets through. The
                // values are dropped, since all that matters is that each read returns.
                for (uint64_t i = 0; i < scene->coordinate_count() && i < 64; ++i) scene->coordinate(i);
                for (uint64_t i = 0; i < scene->placement_count() && i < 8; ++i) scene->placement_record(i);
            }
        }
    }
    // Some changes are harmless, a bounds value or a colour for example, so a number of files may
    // load. The test asks only that not all of them do.
    EXPECT_LT(loaded, tried);
}

// The resident-slot walk over the manifest's per-cell totals.
struct SlotCell {
    uint64_t geometries;
    uint64_t triangles;
    uint64_t edges;
    uint64_t runs;
};

// Builds just the fields the walk needs: a geometry range per cell and the three totals, kept in
// parallel vectors that must have one value per cell. The slot 99 has to be replaced in each cell,
// with -1 where none is given.
std::vector<int64_t> slots_of(const std::vector<SlotCell>& cells) {
    ViewportScene scene;
    uint64_t first = 0;
    for (const SlotCell& c : cells) {
        ViewportCellRecord cell;
        cell.geometry_range = {first, c.geometries};
        cell.geometry_slot = 99;
        first += c.geometries;
        scene.cells.push_back(cell);
        scene.cell_triangle_totals.push_back(c.triangles);
        scene.cell_edge_totals.push_back(c.edges);
        scene.cell_layer_run_counts.push_back(c.runs);
    }
    assign_sidecar_resident_slots(scene);
    std::vector<int64_t> slots;
    for (const ViewportCellRecord& cell : scene.cells) slots.push_back(cell.geometry_slot);
    return slots;
}

TEST(SidecarLoading, ResidentSlotsGoToCellsInOrderWhileTheBudgetLasts) {
    // 60·1 + 40·199,996 + 16·2 + 68 = 8,000,000 bytes; 60·1 + 40·24,996 + 16·2 + 68 = 1,000,000.
    const SlotCell eight{2, 1, 199996, 2};
    const SlotCell one{2, 1, 24996, 2};
    // Three large cells use 24,000,000 bytes and the fourth no longer fits, but the walk goes on
    // and the last cell still gets its 1,000,000. The slots stay dense: it receives 3, not 4.
    EXPECT_EQ(slots_of({eight, eight, eight, eight, one}), (std::vector<int64_t>{0, 1, 2, -1, 3}));
    // Cells that can never be resident, whatever the budget left.
    EXPECT_EQ(slots_of({{4097, 1, 1, 1}, {4096, 1, 1, 1}}), (std::vector<int64_t>{-1, 0}));
    // Geometries without a single layer run leave nothing to lay out by layer, so the first cell
    // gets no slot although it is tiny.
    EXPECT_EQ(slots_of({{3, 1, 1, 0}, {3, 1, 1, 1}}), (std::vector<int64_t>{-1, 0}));
    // The limit per cell is 8,388,608 bytes. 60 × 139,811 = 8,388,660 is above it and 60 × 139,810
    // = 8,388,600 just below.
    EXPECT_EQ(slots_of({{1, 139811, 0, 1}, {1, 139810, 0, 1}}), (std::vector<int64_t>{-1, 0}));
    // Edges share the per-cell limit with the triangles: (8,388,608 − 60·139,810) ÷ 40 = 0.
    EXPECT_EQ(slots_of({{1, 139810, 1, 1}, {1, 139810, 0, 1}}), (std::vector<int64_t>{-1, 0}));
    // The first cell has no geometry. The second claims two runs for one geometry and has neither
    // triangles nor edges.
    EXPECT_EQ(slots_of({{0, 0, 0, 0}, {1, 0, 0, 2}}), (std::vector<int64_t>{-1, -1}));
}

}  // namespace
}  // namespace tessel::test_sidecar_loading
