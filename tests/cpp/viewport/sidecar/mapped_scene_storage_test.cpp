// A scene read from its sidecar answers every accessor as the in-memory scene it was written
// from; damaged, truncated or foreign bytes are refused with the sticky flag, chunk by chunk.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <tuple>
#include <string>
#include <thread>
#include <vector>

#include "../record_tables.hpp"
#include "../sidecar_test_image.hpp"
#include "core/error_handler.hpp"
#include "viewport/scene/quad_code.hpp"
#include "viewport/sidecar/chunk_validation.hpp"
#include "viewport/sidecar/geometry_element_cursor.hpp"
#include "viewport/sidecar/scene_validation.hpp"

namespace tessel::test_mapped_scene_storage {
namespace {

using test_support::expect_same_records;
using test_support::make_sidecar_image;
using test_support::open_mapped_scene;
using test_support::SidecarImage;
using test_support::stored_geometry;

// One geometry before it is added to a scene. Outline corners and mesh vertices are separate
// lists, so a mesh vertex may differ from the corner it came from. Edges, like triangles, count
// from this mesh's own first vertex until add_geometry shifts them.
struct Mesh {
    std::vector<std::vector<Vector2i>> rings;
    std::vector<Vector2d> vertices;
    std::vector<std::array<uint64_t, 3>> triangles;  // local vertex indices
    std::vector<std::array<uint64_t, 2>> edges;
};

// Two triangles share the diagonal from corner 0 to corner 2, and the mesh vertices equal the
// corners. This gives the 4 coordinates, 1 ring end, 4 vertices, 2 triangles and 4 edges that a
// quad-coded rectangle leaves out of the file.
Mesh rectangle(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    const std::vector<Vector2i> corners{{{x0, y0}}, {{x1, y0}}, {{x1, y1}}, {{x0, y1}}};
    Mesh mesh{{corners}, {}, {{0, 1, 2}, {0, 2, 3}}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}};
    for (const Vector2i& c : corners) mesh.vertices.push_back({{double(c[0]), double(c[1])}});
    return mesh;
}

Mesh triangle(int64_t x, int64_t y) {
    const std::vector<Vector2i> corners{{{x, y}}, {{x + 30, y}}, {{x, y + 40}}};
    Mesh mesh{{corners}, {}, {{0, 1, 2}}, {{0, 1}, {1, 2}, {2, 0}}};
    // Vertices sit a quarter off their corners, (0, 0) becoming (0.25, -0.25), so an accessor that
    // mixed up coordinates and mesh vertices would show. Quarters are exact in a double, so
    // equality can be tested directly.
    for (const Vector2i& c : corners) mesh.vertices.push_back({{c[0] + 0.25, c[1] - 0.25}});
    return mesh;
}

// A square with a square hole: two rings, eight vertices, the frame cut into eight triangles.
Mesh framed_square() {
    Mesh mesh;
    mesh.rings = {{{{0, 0}}, {{100, 0}}, {{100, 100}}, {{0, 100}}}, {{{25, 25}}, {{25, 75}}, {{75, 75}}, {{75, 25}}}};
    for (const auto& ring : mesh.rings)
        for (const Vector2i& c : ring) mesh.vertices.push_back({{double(c[0]), double(c[1])}});
    // Outer vertices are 0 to 3 and hole vertices 4 to 7. For k = 0 the triangles are {0, 1, 4}
    // and {1, 5, 4}; for k = 3 the modulo wraps them to {3, 0, 7} and {0, 4, 7}. The edges stay
    // within their own ring.
    for (uint64_t k = 0; k < 4; ++k) {
        mesh.triangles.push_back({k, (k + 1) % 4, 4 + k});
        mesh.triangles.push_back({(k + 1) % 4, 4 + (k + 1) % 4, 4 + k});
        mesh.edges.push_back({k, (k + 1) % 4});
        mesh.edges.push_back({4 + k, 4 + (k + 1) % 4});
    }
    return mesh;
}

// Appends the mesh to the scene's shared tables and records where its elements went. Each range
// takes its start from the table size before the append, so the order of these steps matters. A
// cell's geometries must be added one after another, because the cell keeps just a first index and
// a count.
void add_geometry(ViewportScene& scene, uint64_t cell, uint64_t layer, const Mesh& mesh) {
    ViewportBulkTables& t = scene.bulk_tables();
    ViewportGeometryRecord g;
    g.cell = cell;
    g.layer = layer;
    g.source_type = viewport_source_polygon;
    g.tag = 500 + t.geometries.size();
    // The box starts as the first corner and grows in the loop, so the first ring must not be
    // empty. Starting from zero would pull the origin into the bounds of a mesh that lies away
    // from it.
    g.bounds = {{{mesh.rings[0][0][0], mesh.rings[0][0][1]}}, {{mesh.rings[0][0][0], mesh.rings[0][0][1]}}};
    g.coordinate_range.first = t.coordinates.size();
    g.ring_range = {t.ring_ends.size(), mesh.rings.size()};
    for (const auto& ring : mesh.rings) {
        for (const Vector2i& c : ring) {
            t.coordinates.push_back(c);
            for (int axis = 0; axis < 2; ++axis) {
                g.bounds.min[axis] = std::min(g.bounds.min[axis], c[axis]);
                g.bounds.max[axis] = std::max(g.bounds.max[axis], c[axis]);
            }
        }
        // Ring ends are absolute positions in the coordinate table, not lengths. The framed square
        // of source_scene starts at coordinate 7, so its two rings of four end at 11 and 15.
        t.ring_ends.push_back(t.coordinates.size());
    }
    g.coordinate_range.count = t.coordinates.size() - g.coordinate_range.first;
    // Base that turns local vertex indices into scene-wide ones. It has to be read before the
    // vertices are inserted; for the second geometry of source_scene it is 3, so local triangle
    // {0, 2, 3} is stored as {3, 5, 6}.
    const uint64_t m = t.mesh_vertices.size();
    g.mesh_vertex_range = {m, mesh.vertices.size()};
    t.mesh_vertices.insert(t.mesh_vertices.end(), mesh.vertices.begin(), mesh.vertices.end());
    g.triangle_range = {t.triangles.size(), mesh.triangles.size()};
    for (const auto& tri : mesh.triangles) t.triangles.push_back({m + tri[0], m + tri[1], m + tri[2]});
    g.edge_range = {t.edges.size(), mesh.edges.size()};
    for (const auto& e : mesh.edges) t.edges.push_back({m + e[0], m + e[1]});
    t.geometries.push_back(g);
    ViewportCellRecord& owner = scene.cells[cell];
    // The first geometry fixes the start of the cell's range; later ones just raise the count.
    if (owner.geometry_range.count == 0) owner.geometry_range.first = t.geometries.size() - 1;
    owner.geometry_range.count += 1;
}

// Columns and rows are left to the caller, and their product is the number of instances. The tag
// is derived from the parent, so placements of one parent share it and placements of different
// parents do not.
ViewportPlacementRecord grid_placement(uint64_t parent, uint64_t child, uint32_t columns, uint32_t rows) {
    ViewportPlacementRecord p;
    p.parent_cell = parent;
    p.child_cell = child;
    p.columns = columns;
    p.rows = rows;
    p.base = {{10.0, -20.0}};
    p.column_step = {{200.0, 0.0}};
    p.row_step = {{0.0, 300.0}};
    p.rotation = 90.0;
    p.x_reflection = true;
    p.tag = 9000 + parent;
    return p;
}

// Three cells: top (a triangle, a rectangle, a framed square; a 2 × 3 grid of child and a point
// list of leaf), child (a rectangle, a triangle; one leaf) and leaf (a rectangle). Every cell has a
// one-bucket grid whose list holds its geometries, chained backwards. With `extra_placements`, top
// also places leaf that many more times (enough to fill more than one placement chunk).
std::shared_ptr<ViewportScene> source_scene(uint64_t extra_placements = 0) {
    auto scene = std::make_shared<ViewportScene>();
    ViewportScene& s = *scene;
    s.cells.resize(3);
    s.cells[0].name = "top";
    s.cells[1].name = "child";
    s.cells[2].name = "leaf";
    s.layers.resize(2);
    // A child has to lie on a deeper level than its parent. Top, child and leaf on 0, 1 and 2
    // allow all three links made below.
    s.cell_levels = {0, 1, 2};
    // These lists must agree with the layers given to add_geometry, because the chunk checks
    // refuse a geometry whose layer its cell does not list.
    s.cell_layers = {{0, 1}, {0}, {1}};
    add_geometry(s, 0, 0, triangle(0, 0));
    add_geometry(s, 0, 1, rectangle(-5, -6, 7, 8));
    add_geometry(s, 0, 0, framed_square());
    s.cells[1].geometry_range.first = 3;
    add_geometry(s, 1, 0, rectangle(0, 0, 10, 5));
    add_geometry(s, 1, 0, triangle(100, 200));
    s.cells[2].geometry_range.first = 5;
    add_geometry(s, 2, 1, rectangle(1, 2, 3, 4));

    ViewportBulkTables& t = s.bulk_tables();
    // Placement 0: 2 × 3 = 6 instances of the child cell.
    t.placements.push_back(grid_placement(0, 1, 2, 3));
    ViewportPlacementRecord points;
    points.parent_cell = 0;
    points.child_cell = 2;
    points.repetition_kind = viewport_repetition_points;
    points.origin = {{5, 6}};
    // For a point list, columns repeats the number of points and rows is 1; the placement check
    // compares it with the count of the point range.
    points.columns = 2;
    points.rows = 1;
    points.point_range = {0, 2};
    t.placements.push_back(points);
    t.repetition_points = {{{0, 0}}, {{-70, 30}}};
    // The extra placements go in before the child's own, so that top's placements remain one
    // unbroken range.
    for (uint64_t k = 0; k < extra_placements; ++k) t.placements.push_back(grid_placement(0, 2, 1, 1));
    s.cells[0].placement_range = {0, t.placements.size()};
    t.placements.push_back(grid_placement(1, 2, 1, 1));
    s.cells[1].placement_range = {t.placements.size() - 1, 1};
    // The leaf places nothing. Its empty range starts at the end of the table, which continues the
    // ranges of the cells before it.
    s.cells[2].placement_range = {t.placements.size(), 0};
    // Grids here start their (empty) point range at the running point count; nothing reads a
    // grid's start, and the builder leaves it at 0.
    uint64_t points_so_far = 0;
    // Without extra placements the starts become 0, 0 and 2: the grid of top holds no points, the
    // point list holds two, and the child's grid comes after them.
    for (ViewportPlacementRecord& p : t.placements) {
        p.point_range.first = points_so_far;
        points_so_far += p.point_range.count;
    }

    // Entries chain to the previous entry of the same cell and end at -1, with the head at the
    // last one. Top gets (0, -1), (1, 0), (2, 1) and head 2; child gets (3, -1), (4, 3) and head
    // 4; leaf gets (5, -1) and head 5. Next links and heads count over the entries of all cells.
    for (uint64_t c = 0; c < 3; ++c) {
        ViewportCellGrid grid;
        grid.columns = 1;
        grid.rows = 1;
        grid.first_bucket = c;
        grid.bucket_count = 1;
        grid.first_entry = t.spatial_entries.size();
        const ViewportRange& geometries = s.cells[c].geometry_range;
        grid.entry_count = geometries.count;
        for (uint64_t k = 0; k < geometries.count; ++k)
            t.spatial_entries.push_back({geometries.first + k, k == 0 ? -1 : int64_t(t.spatial_entries.size() - 1)});
        t.bucket_heads.push_back(int64_t(t.spatial_entries.size() - 1));
        t.cell_grids.push_back(grid);
    }
    return scene;
}

// Indices of the geometries that source_scene makes with rectangle(): one in each cell. They are
// the ones handed over for quad coding.
const std::set<uint64_t> rectangles{1, 3, 5};

// Every accessor of the mapped scene against the in-memory scene, element by element.
void expect_same_tables(const ViewportScene& mapped, ViewportScene& memory) {
    // The loops below run up to the in-memory counts, so a difference in these two counts stops
    // the comparison before any element is read.
    ASSERT_EQ(mapped.geometry_count(), memory.geometry_count());
    ASSERT_EQ(mapped.coordinate_count(), memory.coordinate_count());
    expect_same_records(
        memory.geometry_count(), [&](uint64_t i) { return mapped.geometry_record(i); },
        [&](uint64_t i) { return stored_geometry(memory, i, rectangles); });
    for (uint64_t i = 0; i < memory.coordinate_count(); ++i) EXPECT_EQ(mapped.coordinate(i), memory.coordinate(i)) << i;
    for (uint64_t i = 0; i < memory.ring_end_count(); ++i) EXPECT_EQ(mapped.ring_end(i), memory.ring_end(i)) << i;
    for (uint64_t i = 0; i < memory.mesh_vertex_count(); ++i) EXPECT_EQ(mapped.mesh_vertex(i), memory.mesh_vertex(i)) << i;
    for (uint64_t i = 0; i < memory.triangle_count(); ++i) EXPECT_EQ(mapped.triangle(i), memory.triangle(i)) << i;
    for (uint64_t i = 0; i < memory.edge_count(); ++i) EXPECT_EQ(mapped.edge(i), memory.edge(i)) << i;
    expect_same_records(
        memory.placement_count(), [&](uint64_t i) { return mapped.placement_record(i); },
        [&](uint64_t i) { return memory.placement_record(i); });
    for (uint64_t i = 0; i < memory.repetition_point_count(); ++i)
        EXPECT_EQ(mapped.repetition_point(i), memory.repetition_point(i));
    for (uint64_t i = 0; i < memory.spatial_bucket_head_count(); ++i)
        EXPECT_EQ(mapped.spatial_bucket_head(i), memory.spatial_bucket_head(i));
    for (uint64_t i = 0; i < memory.spatial_entry_count(); ++i) EXPECT_EQ(mapped.spatial_entry(i), memory.spatial_entry(i));
}

TEST(MappedSceneStorage, EveryAccessorReadsWhatTheInMemorySceneHolds) {
    auto memory = source_scene();
    const SidecarImage image = make_sidecar_image(*memory, rectangles);
    // The mapped scene reads straight from image.bytes, so the image has to outlive it and its
    // buffer must not be reallocated.
    auto mapped = open_mapped_scene(*memory, image, image.bytes.data());
    ASSERT_TRUE(mapped);
    expect_same_tables(*mapped, *memory);
    EXPECT_EQ(mapped->materialize_coordinates(), memory->bulk_tables().coordinates);
    EXPECT_EQ(mapped->materialize_triangles(), memory->bulk_tables().triangles);
    // Checked after the reads, because chunks are verified on first touch and damage would not
    // show before that.
    EXPECT_TRUE(mapped->sidecar_valid());
    // Reading every element has to reach every chunk; one that no accessor led to would still be
    // unchecked here.
    for (uint64_t k = 0; k < mapped->validation->chunk_count; ++k)
        EXPECT_EQ(mapped->validation->chunks[k].state.load(), sidecar_chunk_valid) << k;
}

TEST(MappedSceneStorage, QuadCodedRectanglesStoreNoElements) {
    auto memory = source_scene();
    const SidecarImage image = make_sidecar_image(*memory, rectangles);
    // Stored = total minus 4, 1, 4, 2, 4 per rectangle; the next ordinary geometry's stored
    // elements follow the previous ordinary one's.
    EXPECT_EQ(image.tables.stored_coordinate_count, image.tables.total_coordinate_count - 4 * rectangles.size());
    // The scene has 1 + 1 + 2 + 1 + 1 + 1 = 7 ring ends, of which the three rectangles take one
    // each, so 4 are stored.
    EXPECT_EQ(image.tables.stored_ring_end_count, image.tables.total_ring_end_count - rectangles.size());
    EXPECT_EQ(image.tables.stored_mesh_vertex_count, image.tables.total_mesh_vertex_count - 4 * rectangles.size());
    // Of 1 + 2 + 8 + 2 + 1 + 2 = 16 triangles, 10 are stored.
    EXPECT_EQ(image.tables.stored_triangle_count, image.tables.total_triangle_count - 2 * rectangles.size());
    EXPECT_EQ(image.tables.stored_edge_count, image.tables.total_edge_count - 4 * rectangles.size());
    const uint8_t* record = image.bytes.data() + image.element_offset(5, 1, sidecar_geometry_record_size);
    EXPECT_EQ(load_le<uint32_t>(record + 20), 1u);  // odd: quad-coded, none before
    const uint64_t code = load_le<uint64_t>(record + 64);
    EXPECT_TRUE(is_valid_quad_code(code));
    // 0xE4 is 11 10 01 00 in binary. Read in pairs from the low end, it gives the corners 0, 1, 2,
    // 3.
    EXPECT_EQ(code & 0xFF, 0xE4u);  // corners 0, 1, 2, 3 in outline order
    const uint8_t* after = image.bytes.data() + image.element_offset(5, 2, sidecar_geometry_record_size);
    // Even, so not quad-coded, and half of it is the one rectangle that comes before. A reader can
    // subtract that rectangle's elements to get from a scene-wide index to a stored one.
    EXPECT_EQ(load_le<uint32_t>(after + 20), 2u);
    // The framed square's first stored ring end is 4 larger than without the rectangle before it.
    const uint64_t ring = load_le<uint64_t>(image.bytes.data() + image.element_offset(10, 1, 8));
    // Stored ring end 1 is ring 2 of the scene, because the rectangle's ring keeps its index but
    // takes no place in the file. The value itself still counts every coordinate, including the
    // four that are not stored.
    EXPECT_EQ(ring, memory->ring_end(2));
    EXPECT_EQ(ring, 3u + 4u + 4u);
}

TEST(MappedSceneStorage, WithoutRectanglesStoredCountsEqualTotals) {
    auto memory = source_scene();
    const SidecarImage image = make_sidecar_image(*memory, {});
    EXPECT_EQ(image.tables.stored_coordinate_count, image.tables.total_coordinate_count);
    EXPECT_EQ(image.tables.stored_edge_count, image.tables.total_edge_count);
    auto mapped = open_mapped_scene(*memory, image, image.bytes.data());
    ASSERT_TRUE(mapped);
    // Geometries 1, 3 and 5 still have the shape of rectangles here; what makes a record
    // quad-coded is the set given to make_sidecar_image.
    for (uint64_t i = 0; i < memory->geometry_count(); ++i) EXPECT_FALSE(mapped->geometry_record(i).quad_coded);
    for (uint64_t i = 0; i < memory->edge_count(); ++i) EXPECT_EQ(mapped->edge(i), memory->edge(i));
}

// Element of the first chunk of `section` whose first touch runs the chunk's checks, and the check
// the message then names with the damaged record.
struct Damage {
    std::string name;
    // The section that is rehashed after the change, so the damage has to lie inside it.
    uint32_t section;
    std::function<void(SidecarImage&)> change;
    std::function<void(const ViewportScene&)> touch;
    std::string failure;
};

// Points into the image's own bytes, so it is valid until they are resized. The size is that of
// one element in the section.
uint8_t* element(SidecarImage& image, uint32_t section, uint64_t index, uint64_t size) {
    return image.bytes.data() + image.element_offset(section, index, size);
}

// The field is a byte offset from the start of the element. Section 15 holds 8-byte bucket heads
// followed by 16-byte entries, so its entries are reached from head 0: the next link of entry 1 is
// at 3 * 8 + 16 * 1 + 8 = 48.
void set_u64(SidecarImage& image, uint32_t section, uint64_t index, uint64_t size, uint64_t field, uint64_t value) {
    store_le(element(image, section, index, size) + field, value);
}

TEST(MappedSceneStorage, ChunksThatBreakTheirRecordsInvariantsAreRefused) {
    // Touching record 0 is enough whichever record is damaged, because the first touch checks the
    // whole chunk.
    const auto geometry = [](const ViewportScene& s) { s.geometry_record(0); };
    const auto placement = [](const ViewportScene& s) { s.placement_record(0); };
    // Each value is wrong by a small, chosen amount. Stored ring ends are 3, 11, 15 and 22, so 11
    // in place of 15 repeats the one before and 14 misses the end of the square's coordinates.
    // Mesh vertex 3 is the first of geometry 1, so triangle 0 may not use it. Entries 0 to 2
    // belong to top, so entry 3 of child may not link to entry 2.
    const std::vector<Damage> cases{
        {"layer not in the cell's list", 5, [](SidecarImage& i) { set_u64(i, 5, 3, 144, 8, 1); }, geometry,
         "geometry layer check (section 5 geometries, record 3)"},
        {"layer past the layer table", 5, [](SidecarImage& i) { set_u64(i, 5, 0, 144, 8, 7); }, geometry,
         "geometry layer check (section 5 geometries, record 0)"},
        {"inverted bounds", 5, [](SidecarImage& i) { set_u64(i, 5, 4, 144, 24, 1000); }, geometry,
         "geometry bounds check (section 5 geometries, record 4)"},
        {"first coordinate off the running count", 5, [](SidecarImage& i) { set_u64(i, 5, 2, 144, 56, 6); }, geometry,
         "geometry element range check (section 5 geometries, record 2)"},
        {"quad code at 2^44", 5,
         [](SidecarImage& i) {
             uint8_t* r = element(i, 5, 1, 144);
             // The other bits stay as they were, so bit 44 is all that makes the code invalid.
             store_le(r + 64, load_le<uint64_t>(r + 64) | (uint64_t(1) << 44));
         },
         geometry,
         "rectangle code check (section 5 geometries, record 1)"},
        {"quad code outline not cyclic", 5,
         [](SidecarImage& i) {
             uint8_t* r = element(i, 5, 1, 144);
             store_le(r + 64, (load_le<uint64_t>(r + 64) & ~uint64_t(0xFF)) | 0xD8);  // 0, 2, 1, 3
         },
         geometry,
         "rectangle code check (section 5 geometries, record 1)"},
        {"bad quad code after an accepted one", 5,
         [](SidecarImage& i) {
             // Rectangle 1 passes first with the code rectangle 3 had.
             uint8_t* r = element(i, 5, 3, 144);
             // 0xD8 puts the corners in the order 0, 2, 1, 3, which crosses over instead of going
             // round. Rectangle 1 keeps its valid code, so the check must not stop at the first
             // rectangle it accepts.
             store_le(r + 64, (load_le<uint64_t>(r + 64) & ~uint64_t(0xFF)) | 0xD8);
         },
         geometry,
         "rectangle code check (section 5 geometries, record 3)"},
        {"flags word not the quad count", 5, [](SidecarImage& i) { store_le(element(i, 5, 2, 144) + 20, uint32_t(4)); },
         geometry,
         "geometry flags check (section 5 geometries, record 2)"},
        {"source type 4", 5, [](SidecarImage& i) { store_le(element(i, 5, 0, 144) + 16, uint32_t(4)); }, geometry,
         "record decoding check (section 5 geometries, record 0)"},
        {"geometry of another cell", 5, [](SidecarImage& i) { set_u64(i, 5, 0, 144, 0, 1); }, geometry,
         "geometry cell check (section 5 geometries, record 0)"},
        {"grid with no rows", 6, [](SidecarImage& i) { store_le(element(i, 6, 0, 160) + 60, uint32_t(0)); }, placement,
         "placement check (section 6 placements, record 0)"},
        {"point list count differs from columns", 6,
         [](SidecarImage& i) { store_le(element(i, 6, 1, 160) + 56, uint32_t(3)); }, placement,
         "placement check (section 6 placements, record 1)"},
        {"point list off the running point count", 6,
         [](SidecarImage& i) {
             // One point, from the second: inside the table, but not where the lists before it end.
             store_le(element(i, 6, 1, 160) + 56, uint32_t(1));
             // First index, then count. The columns were lowered to 1 along with the count,
             // because a mismatch between those two already fails the placement check, as in the
             // case before this one.
             set_u64(i, 6, 1, 160, 136, 1);
             set_u64(i, 6, 1, 160, 144, 1);
         },
         placement, "point list start check (section 6 placements, record 1)"},
        {"child not below its parent", 6, [](SidecarImage& i) { set_u64(i, 6, 0, 160, 8, 0); }, placement,
         "placement check (section 6 placements, record 0)"},
        {"a grid of more instances than the whole scene", 6,
         [](SidecarImage& i) { store_le(element(i, 6, 0, 160) + 56, uint32_t(1000)); }, placement,
         "placement check (section 6 placements, record 0)"},
        {"x reflection 2", 6, [](SidecarImage& i) { set_u64(i, 6, 0, 160, 48, 2); }, placement,
         "record decoding check (section 6 placements, record 0)"},
        {"scaling zero", 6,
         [](SidecarImage& i) { store_le_f64(element(i, 6, 0, 160) + 40, 0.0); }, placement,
         "placement check (section 6 placements, record 0)"},
        {"ring end equal to the previous one", 10, [](SidecarImage& i) { set_u64(i, 10, 2, 8, 0, 11); },
         [](const ViewportScene& s) { s.ring_end(0); },
         "ring end check (section 10 ring ends, record 2)"},
        {"last ring end short of the coordinate end", 10, [](SidecarImage& i) { set_u64(i, 10, 2, 8, 0, 14); },
         [](const ViewportScene& s) { s.ring_end(0); },
         "ring end check (section 10 ring ends, record 2)"},
        {"mesh vertex not finite", 11,
         [](SidecarImage& i) { store_le_f64(element(i, 11, 1, 16) + 8, std::numeric_limits<double>::infinity()); },
         [](const ViewportScene& s) { s.mesh_vertex(0); },
         "mesh vertex check (section 11 mesh vertices, record 1)"},
        {"triangle vertex of another geometry", 12, [](SidecarImage& i) { set_u64(i, 12, 0, 24, 16, 3); },
         [](const ViewportScene& s) { s.triangle(0); },
         "mesh vertex index check (section 12 triangles, record 0)"},
        {"edge vertex of another geometry", 13, [](SidecarImage& i) { set_u64(i, 13, 3, 16, 8, 0); },
         [](const ViewportScene& s) { s.edge(0); },
         "mesh vertex index check (section 13 edges, record 3)"},
        {"bucket head outside its cell's entries", 15, [](SidecarImage& i) { set_u64(i, 15, 1, 8, 0, 0); },
         [](const ViewportScene& s) { s.spatial_bucket_head(0); },
         "bucket head check (section 15 spatial index buckets, record 1)"},
        {"spatial entry whose next lies after it", 15,
         [](SidecarImage& i) { set_u64(i, 15, 0, 8, 3 * 8 + 16 * 1 + 8, 2); },
         [](const ViewportScene& s) { s.spatial_entry(0); },
         "spatial entry check (section 15 spatial index entries, record 1)"},
        {"spatial entry whose next is in another cell", 15,
         [](SidecarImage& i) { set_u64(i, 15, 0, 8, 3 * 8 + 16 * 3 + 8, 2); },
         [](const ViewportScene& s) { s.spatial_entry(0); },
         "spatial entry check (section 15 spatial index entries, record 3)"},
        {"spatial entry naming a geometry of another cell", 15,
         [](SidecarImage& i) { set_u64(i, 15, 0, 8, 3 * 8 + 16 * 4, 0); },
         [](const ViewportScene& s) { s.spatial_entry(0); },
         "spatial entry check (section 15 spatial index entries, record 4)"},
    };
    {  // control: rehashing untouched chunks changes nothing, so each case fails by its damage alone
        auto memory = source_scene();
        SidecarImage image = make_sidecar_image(*memory, rectangles);
        // Sections 5 to 15 include all those the cases damage.
        for (uint32_t section = 5; section <= 15; ++section) image.rehash(section);
        auto mapped = open_mapped_scene(*memory, image, image.bytes.data());
        ASSERT_TRUE(mapped);
        for (const Damage& damage : cases) damage.touch(*mapped);
        EXPECT_TRUE(mapped->sidecar_valid());
    }
    for (const Damage& damage : cases) {
        SCOPED_TRACE(damage.name);
        // Scene and image are made anew for each case, since one failure makes every later read of
        // that scene fail.
        auto memory = source_scene();
        SidecarImage image = make_sidecar_image(*memory, rectangles);
        damage.change(image);
        image.rehash(damage.section);  // only the record checks can see it
        auto mapped = open_mapped_scene(*memory, image, image.bytes.data());
        ASSERT_TRUE(mapped);
        damage.touch(*mapped);
        EXPECT_FALSE(mapped->sidecar_valid());
        // The sticky flag gives no reason; check_sidecar turns it into a message, and the
        // comparison below pins down the check, the section and the record number in it.
        ErrorHandler errors;
        EXPECT_FALSE(mapped->check_sidecar(errors));
        EXPECT_EQ(errors.message, "Viewport scene sidecar validation failed: " + damage.failure + ".");
        // Sticky: even an element of a sound chunk reads as its failure value now.
        EXPECT_EQ(mapped->repetition_point(1), Vector2i{});
    }
}

TEST(MappedSceneStorage, APlacementChangedUnderTheMappingAfterItsCheckIsRefusedWhenReadAgain) {
    // The walks of the requests trust what the chunk check saw of a placement: a child a level
    // deeper (so no walk can cycle) and no more instances than the scene (so none runs on for
    // ever). Bytes rewritten after the check must not get past the next read.
    struct Change {
        std::string name;
        uint64_t placement;
        std::function<void(SidecarImage&)> change;
    };
    // Placement 2 is the one inside the child cell, which is on level 1. Setting its child to 1
    // makes the cell place itself, and 0 makes it place the top cell on level 0; neither is deeper
    // than the parent.
    const std::vector<Change> changes{
        {"the child places its parent", 2, [](SidecarImage& i) { set_u64(i, 6, 2, 160, 8, 1); }},
        {"the child is the top cell", 2, [](SidecarImage& i) { set_u64(i, 6, 2, 160, 8, 0); }},
        {"a grid of 2^32 - 1 x 2^32 - 1",
         0,
         [](SidecarImage& i) {
             store_le(element(i, 6, 0, 160) + 56, ~uint32_t(0));
             store_le(element(i, 6, 0, 160) + 60, ~uint32_t(0));
         }},
        {"the parent of another cell's placement", 2, [](SidecarImage& i) { set_u64(i, 6, 2, 160, 0, 0); }},
        {"a point list past the table",
         1,
         [](SidecarImage& i) {
             // Columns and count agree at five, so the two fields are consistent with each other;
             // the table, however, holds two points.
             store_le(element(i, 6, 1, 160) + 56, uint32_t(5));
             set_u64(i, 6, 1, 160, 144, 5);
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        auto memory = source_scene();
        SidecarImage image = make_sidecar_image(*memory, rectangles);
        auto mapped = open_mapped_scene(*memory, image, image.bytes.data());
        ASSERT_TRUE(mapped);
        // Touches every placement so that the chunk has passed its checks before the bytes change.
        // The flag asserted next would otherwise leave open which read did the refusing.
        for (uint64_t k = 0; k < mapped->placement_count(); ++k) mapped->placement_record(k);
        ASSERT_TRUE(mapped->sidecar_valid());
        c.change(image);  // the chunk is checked already: its hash is not looked at again
        // The scene reads the same bytes the change has just written, so this call sees the new
        // values although the chunk's state says valid.
        const ViewportPlacementRecord read = mapped->placement_record(c.placement);
        EXPECT_FALSE(mapped->sidecar_valid());
        EXPECT_EQ(read.child_cell, 2u);  // the failure value: no instance of a leaf
        // The count is what marks the failure value: placements 1 and 2 name cell 2 as their child
        // even when they are intact.
        EXPECT_EQ(viewport_instance_count(read), 0u);
    }
}

TEST(MappedSceneStorage, AFlippedBitFailsItsChunkOnFirstTouchAndLeavesOtherChunksUnread) {
    auto memory = source_scene();
    SidecarImage image = make_sidecar_image(*memory, rectangles);
    // One bit in stored coordinate 2, with no rehash, so the hash of that chunk no longer matches.
    image.bytes[image.element_offset(9, 2, 16) + 3] ^= 0x10;  // the content hash does not cover it
    SidecarLayout layout;
    ASSERT_TRUE(read_sidecar_layout(image.bytes.data(), image.bytes.size(), layout));
    // The content hash still agrees, so opening the scene succeeds and the damage is left for the
    // first touch to find.
    EXPECT_EQ(sidecar_content_hash(image.bytes.data(), layout), layout.content_hash);
    auto mapped = open_mapped_scene(*memory, image, image.bytes.data());
    ASSERT_TRUE(mapped);
    // This read has to come before the damaged one. Afterwards the sticky flag would turn it into
    // a failure value too.
    EXPECT_EQ(mapped->repetition_point(1), memory->repetition_point(1));  // another chunk still reads
    // Coordinate 0 itself was not changed; it is refused because its chunk is judged as a whole.
    EXPECT_EQ(mapped->coordinate(0), Vector2i{});
    EXPECT_FALSE(mapped->sidecar_valid());
    for (uint64_t k = 0; k < mapped->validation->chunk_count; ++k) {
        const SidecarCheckedChunk& chunk = mapped->validation->chunks[k];
        const uint32_t section = chunk.descriptor.section;
        // Finding the geometry that owns the coordinate checks section 5, and the repetition point
        // read checked section 14. Everything else must still be unchecked, which shows that a
        // touch does not validate the rest of the file.
        const uint8_t expected = section == 9 ? sidecar_chunk_invalid
                                 : section == 5 || section == 14 ? sidecar_chunk_valid
                                                                 : sidecar_chunk_unchecked;
        EXPECT_EQ(chunk.state.load(), expected) << section;
    }
    // The geometry chunk was found valid and the record's tag is 500, yet the scene-wide flag
    // overrides the state of the single chunk.
    EXPECT_EQ(mapped->geometry_record(0).tag, 0u);  // failure value from now on
}

TEST(MappedSceneStorage, ChunkTablesThatDoNotDescribeTheFileAreRefused) {
    auto memory = source_scene();
    const SidecarImage sound = make_sidecar_image(*memory, rectangles);
    // The changes go to the chunk list and the bucket head count, not to the file's bytes. In the
    // case past its section, 144 bytes are exactly one geometry record, so size and count still
    // agree and just the section's end gives it away.
    const std::vector<std::pair<std::string, std::function<void(SidecarImage&)>>> cases{
        {"a chunk missing", [](SidecarImage& i) { i.chunks.pop_back(); }},
        {"chunks out of order", [](SidecarImage& i) { std::swap(i.chunks[0], i.chunks[1]); }},
        {"a chunk past its section", [](SidecarImage& i) { i.chunks[0].size += 144; i.chunks[0].count += 1; }},
        {"size not a whole number of elements", [](SidecarImage& i) { i.chunks[0].size -= 1; }},
        {"first element off its offset", [](SidecarImage& i) { i.chunks[0].first = 1; }},
        {"a chunk of an unchunked section", [](SidecarImage& i) { i.chunks[0].section = 3; }},
        {"bucket heads counted short", [](SidecarImage& i) { i.bucket_heads -= 1; }},
        {"a counter a kind does not keep", [](SidecarImage& i) { i.chunks[1].ends[3] = 1; }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        SidecarImage image = sound;
        change(image);
        // Refusal comes as a null scene at opening, before any element is touched.
        EXPECT_FALSE(open_mapped_scene(*memory, image, image.bytes.data()));
    }
}

TEST(MappedSceneStorage, AFullPlacementChunkAndOneMoreElement) {
    const uint64_t full = sidecar_chunk_capacity(sidecar_section_placements, 0);
    // 26,214 records of 160 bytes are 4,194,240 bytes; one more record would pass 4 MiB, which is
    // 4,194,304.
    ASSERT_EQ(full, 26214u);
    // Two placements of top, the extra ones, and child's one: full + 1 in all.
    auto memory = source_scene(full - 2);
    SidecarImage image = make_sidecar_image(*memory, rectangles);
    std::vector<SidecarChunk> placements;
    for (const SidecarChunk& chunk : image.chunks)
        if (chunk.section == sidecar_section_placements) placements.push_back(chunk);
    ASSERT_EQ(placements.size(), 2u);
    EXPECT_EQ(placements[0].size, 4194240u);
    EXPECT_EQ(placements[1].count, 1u);
    EXPECT_EQ(placements[1].first, full);
    // The counter gives the running number of points at the end of the chunk. The extra placements
    // are grids and add none.
    EXPECT_EQ(placements[0].ends[0], 2u);  // the point list's two points
    // Damage in the second chunk leaves the first readable.
    image.bytes[image.element_offset(6, full, 160) + 152] ^= 1;
    auto mapped = open_mapped_scene(*memory, image, image.bytes.data());
    ASSERT_TRUE(mapped);
    // The last record of the first chunk: this touch must not pull in the damaged chunk right
    // behind it.
    EXPECT_EQ(mapped->placement_record(full - 1).tag, memory->placement_record(full - 1).tag);
    EXPECT_TRUE(mapped->sidecar_valid());
    const ViewportPlacementRecord last = mapped->placement_record(full);
    EXPECT_FALSE(mapped->sidecar_valid());
    EXPECT_EQ(last.child_cell, 2u);  // the failure value points at a leaf
    // The child's placement has the tag 9001, so 0 shows that the stored record was not returned.
    EXPECT_EQ(last.tag, 0u);
}

TEST(MappedSceneStorage, ConcurrentFirstTouchesShareOneVerdict) {
    // Races depend on timing, so the test repeats and alternates between intact and damaged
    // images, 20 rounds of each.
    for (int round = 0; round < 40; ++round) {
        const bool damaged = round % 2 == 1;
        SCOPED_TRACE(std::string(damaged ? "damaged" : "sound") + " round " + std::to_string(round));
        auto memory = source_scene();
        SidecarImage image = make_sidecar_image(*memory, rectangles);
        // The chunk's hash is not renewed, so the damage is certain to be found, and every thread
        // has to learn of it, not just the one that ran the check.
        if (damaged) image.bytes[image.element_offset(12, 1, 24)] ^= 0x40;
        auto mapped = open_mapped_scene(*memory, image, image.bytes.data());
        ASSERT_TRUE(mapped);
        constexpr int threads = 8;
        // Start barrier: each worker counts itself in and spins until all eight have arrived, so
        // that their first touches overlap. Without it an early thread could finish the check
        // before the others exist.
        std::atomic<int> ready{0};
        // Sized in advance so that each thread writes its own slot, with no lock and no
        // reallocation. The slots are read after the joins.
        std::vector<ViewportTriangle> seen(threads);
        std::vector<std::thread> workers;
        for (int k = 0; k < threads; ++k) {
            workers.emplace_back([&, k] {
                ready.fetch_add(1);
                while (ready.load() < threads) std::this_thread::yield();
                seen[k] = mapped->triangle(0);
            });
        }
        for (std::thread& worker : workers) worker.join();
        // No thread may see the real triangle {0, 1, 2} of a damaged chunk, not even one that
        // arrives while another is still checking.
        const ViewportTriangle expected = damaged ? ViewportTriangle{} : memory->triangle(0);
        for (const ViewportTriangle& triangle : seen) EXPECT_EQ(triangle, expected);
        EXPECT_EQ(mapped->sidecar_valid(), !damaged);
        // The geometry chunk (the owner search) and the triangle chunk, each checked by one thread.
        EXPECT_EQ(mapped->validation->chunk_checks.load(), 2u);
        for (uint64_t k = 0; k < mapped->validation->chunk_count; ++k) {
            const SidecarCheckedChunk& chunk = mapped->validation->chunks[k];
            if (chunk.descriptor.section == sidecar_section_triangles) {
                // A thread that waits must find a final state here; the chunk may not be left in
                // some state between unchecked and judged.
                EXPECT_EQ(chunk.state.load(), damaged ? sidecar_chunk_invalid : sidecar_chunk_valid);
            }
        }
    }
}

TEST(GeometryElementCursor, ReadsEveryGeometryAsTheSceneDoes) {
    auto memory = source_scene();
    const SidecarImage image = make_sidecar_image(*memory, rectangles);
    auto mapped = open_mapped_scene(*memory, image, image.bytes.data());
    ASSERT_TRUE(mapped);
    // The same cursor code runs over both kinds of scene, and both are compared with the in-memory
    // tables.
    for (const ViewportScene* scene : {mapped.get(), memory.get()}) {
        for (uint64_t g = 0; g < memory->geometry_count(); ++g) {
            // Opened by index alone, and with the record a caller has just read.
            const ViewportGeometryRecord read = scene->geometry_record(g);
            for (const bool given : {false, true}) {
                SCOPED_TRACE(given ? "record given" : "index alone");
                GeometryElementCursor cursor = given ? GeometryElementCursor(*scene, g, read)
                                                     : GeometryElementCursor(*scene, g);
                // The cursor is mapped just for ordinary geometries of the mapped scene.
                // Quad-coded rectangles have no stored elements to window over, and the in-memory
                // scene has no file behind it.
                EXPECT_EQ(cursor.mapped(), scene == mapped.get() && rectangles.count(g) == 0) << g;
                const ViewportGeometryRecord& record = cursor.record();
                // Both ways of opening must end up with the same record, so that a caller who
                // passes one in gets the same ranges and code.
                EXPECT_EQ(record.quad_code, read.quad_code);
                EXPECT_EQ(record.mesh_vertex_range, read.mesh_vertex_range);
                // Backwards, so that the windows are filled out of order too.
                for (uint64_t i = record.mesh_vertex_range.count; i-- > 0;) {
                    // The cursor takes scene-wide indices, not positions within the geometry, so
                    // the start of the range has to be added.
                    const uint64_t index = record.mesh_vertex_range.first + i;
                    EXPECT_EQ(cursor.mesh_vertex(index), memory->mesh_vertex(index)) << g << " " << i;
                }
                for (uint64_t i = 0; i < record.triangle_range.count; ++i)
                    EXPECT_EQ(cursor.triangle(record.triangle_range.first + i),
                              memory->triangle(record.triangle_range.first + i));
                for (uint64_t i = 0; i < record.edge_range.count; ++i)
                    EXPECT_EQ(cursor.edge(record.edge_range.first + i), memory->edge(record.edge_range.first + i));
                // Asked after the reads: a single refused index would have stopped the cursor, and
                // it would not be valid any more.
                EXPECT_TRUE(cursor.ok());
            }
        }
    }
    EXPECT_TRUE(mapped->sidecar_valid());
}

TEST(GeometryElementCursor, AnIndexOutsideTheGeometryStopsTheCursorButADamagedChunkFailsTheScene) {
    auto memory = source_scene();
    SidecarImage image = make_sidecar_image(*memory, rectangles);
    auto mapped = open_mapped_scene(*memory, image, image.bytes.data());
    // Geometry 2 is the framed square, whose mesh vertices are 7 to 14.
    GeometryElementCursor outside(*mapped, 2);
    EXPECT_EQ(outside.mesh_vertex(0), Vector2d{});  // vertex 0 belongs to geometry 0
    EXPECT_FALSE(outside.ok());
    // A wrong index is the caller's mistake and says nothing about the file, so it ends this
    // cursor and leaves the scene usable.
    EXPECT_TRUE(mapped->sidecar_valid());

    // Stored vertices leave out the rectangle's four, so the square's are 3 to 10 and stored
    // vertex 5 is scene vertex 9. The read below asks for vertex 7, which lies in the same chunk
    // and is refused with it.
    image.bytes[image.element_offset(11, 5, 16)] ^= 0x80;
    auto damaged = open_mapped_scene(*memory, image, image.bytes.data());
    GeometryElementCursor cursor(*damaged, 2);
    EXPECT_EQ(cursor.mesh_vertex(7), Vector2d{});
    EXPECT_FALSE(cursor.ok());
    // Damage in the file, unlike a wrong index, has to fail the whole scene.
    EXPECT_FALSE(damaged->sidecar_valid());
}

// One cell with one geometry of one more single-point ring than a ring-end chunk holds, and one
// more spatial entry (all naming that geometry) than an entry chunk holds: checks that read the
// element before a chunk's first reach into the previous chunk.
std::shared_ptr<ViewportScene> two_chunk_scene() {
    // One more than a chunk's capacity, so that the second chunk holds a single element whose
    // check depends on the one before.
    const uint64_t rings = sidecar_chunk_capacity(sidecar_section_ring_ends, 0) + 1;
    const uint64_t entries = sidecar_chunk_capacity(sidecar_section_spatial_index, 2) + 1;
    auto scene = std::make_shared<ViewportScene>();
    scene->cells.resize(1);
    scene->cells[0].name = "top";
    scene->layers.resize(1);
    scene->cell_layers = {{0}};
    scene->cell_levels = {0};
    Mesh mesh;
    // Ring k is the single point (k, -k), so ring end k is k + 1 and the expected values need no
    // table.
    for (uint64_t k = 0; k < rings; ++k) mesh.rings.push_back({{{int64_t(k), -int64_t(k)}}});
    add_geometry(*scene, 0, 0, mesh);
    ViewportBulkTables& t = scene->bulk_tables();
    // Every entry names geometry 0 and ends its own chain at once. That keeps the entries valid
    // without links that would have to cross the chunk boundary.
    t.spatial_entries.assign(entries, {0, -1});
    t.bucket_heads = {int64_t(entries - 1)};
    t.cell_grids = {{1, 1, 0, 1, 0, entries, -1}};
    return scene;
}

TEST(MappedSceneStorage, ChecksThatNeedThePreviousChunkCheckItFirst) {
    auto memory = two_chunk_scene();
    // Index of the first element in the second chunk, which equals the number of elements in the
    // first.
    const uint64_t boundary = sidecar_chunk_capacity(sidecar_section_ring_ends, 0);
    const uint64_t entry_boundary = sidecar_chunk_capacity(sidecar_section_spatial_index, 2);
    const SidecarImage sound = make_sidecar_image(*memory, {});
    {
        auto mapped = open_mapped_scene(*memory, sound, sound.bytes.data());
        ASSERT_TRUE(mapped);
        // The ends must rise strictly, and the one to compare with, of value boundary, is the last
        // element of the first chunk. A read in the second chunk therefore needs the first chunk
        // checked as well.
        EXPECT_EQ(mapped->ring_end(boundary), boundary + 1);
        EXPECT_EQ(mapped->spatial_entry(entry_boundary), (ViewportSpatialEntry{0, -1}));
        EXPECT_TRUE(mapped->sidecar_valid());
        for (uint64_t k = 0; k < mapped->validation->chunk_count; ++k) {
            const SidecarCheckedChunk& chunk = mapped->validation->chunks[k];
            // Both chunks of the ring ends and of the entries must be valid after one read in the
            // second of each, together with the geometry chunk. The coordinates and the other
            // sections stay unchecked.
            const bool needed = chunk.descriptor.section == sidecar_section_ring_ends ||
                                chunk.descriptor.element_type == sidecar_elements_spatial_entries ||
                                chunk.descriptor.section == sidecar_section_geometries;
            EXPECT_EQ(chunk.state.load(), needed ? sidecar_chunk_valid : sidecar_chunk_unchecked) << k;
        }
    }
    // Byte offset within section 15: the scene has one bucket head of 8 bytes, and 16-byte entries
    // follow it.
    const uint64_t last_entry_of_first_chunk = 8 + (entry_boundary - 1) * 16;
    const std::vector<std::pair<std::string, std::function<void(SidecarImage&)>>> damages{
        {"previous ring-end chunk damaged", [&](SidecarImage& i) { i.bytes[i.element_offset(10, boundary - 1, 8)] ^= 4; }},
        {"first ring end of a chunk equal to the last of the one before",
         [&](SidecarImage& i) {
             // The last ring end of the first chunk has the value boundary, so storing it again
             // makes two equal ends on either side of the cut. With the hash renewed, only the
             // comparison across the chunks can see it.
             set_u64(i, 10, boundary, 8, 0, boundary);
             i.rehash(10);
         }},
        {"previous spatial-entry chunk damaged",
         [&](SidecarImage& i) { i.bytes[i.layout.sections[15].offset + last_entry_of_first_chunk] ^= 1; }},
    };
    for (const auto& [name, damage] : damages) {
        SCOPED_TRACE(name);
        SidecarImage image = sound;
        damage(image);
        auto mapped = open_mapped_scene(*memory, image, image.bytes.data());
        ASSERT_TRUE(mapped);
        // The case's name selects the accessor: the damaged chunk must be reached from its
        // successor, so the read has to be of the same kind.
        if (name.find("spatial") != std::string::npos) {
            EXPECT_EQ(mapped->spatial_entry(entry_boundary), ViewportSpatialEntry{});
        } else {
            EXPECT_EQ(mapped->ring_end(boundary), 0u);
        }
        EXPECT_FALSE(mapped->sidecar_valid());
    }
}

// The values of every accessor, in a fixed order, and whether the scene stayed valid while giving them.
std::vector<uint64_t> read_everything(const ViewportScene& scene, const ViewportScene& shape) {
    // The loops take their limits from shape, the intact scene, and not from the scene being read.
    // The result therefore has the same length even when a damaged scene starts giving failure
    // values halfway.
    std::vector<uint64_t> out;
    const auto add = [&](std::initializer_list<uint64_t> values) { out.insert(out.end(), values); };
    for (uint64_t i = 0; i < shape.geometry_count(); ++i) {
        const ViewportGeometryRecord g = scene.geometry_record(i);
        add({g.cell, g.layer, uint64_t(g.bounds.min[0]), uint64_t(g.bounds.max[1]), g.coordinate_range.first,
             g.edge_range.count, g.tag});
    }
    for (uint64_t i = 0; i < shape.placement_count(); ++i) {
        const ViewportPlacementRecord p = scene.placement_record(i);
        // Doubles are compared by their bits, so a NaN or a changed sign of zero counts as a
        // difference or a match just like any other value.
        add({p.child_cell, p.columns, p.rows, std::bit_cast<uint64_t>(p.base[0]), p.point_range.first, p.tag});
    }
    for (uint64_t i = 0; i < shape.coordinate_count(); ++i) add({uint64_t(scene.coordinate(i)[0])});
    for (uint64_t i = 0; i < shape.ring_end_count(); ++i) add({scene.ring_end(i)});
    for (uint64_t i = 0; i < shape.mesh_vertex_count(); ++i) add({std::bit_cast<uint64_t>(scene.mesh_vertex(i)[1])});
    for (uint64_t i = 0; i < shape.triangle_count(); ++i) add({scene.triangle(i)[2]});
    for (uint64_t i = 0; i < shape.edge_count(); ++i) add({scene.edge(i)[1]});
    for (uint64_t i = 0; i < shape.repetition_point_count(); ++i) add({uint64_t(scene.repetition_point(i)[1])});
    for (uint64_t i = 0; i < shape.spatial_bucket_head_count(); ++i) add({uint64_t(scene.spatial_bucket_head(i))});
    for (uint64_t i = 0; i < shape.spatial_entry_count(); ++i) add({uint64_t(scene.spatial_entry(i).next)});
    return out;
}

// Seeded random damage anywhere in the file, chunk descriptors read back from the damaged manifest:
// the scene either refuses (at open or on a touch) or reads exactly what was written. Never a read
// outside the bytes, which the sanitizer build would catch.
TEST(MappedSceneStorage, RandomDamageIsRefusedOrHarmless) {
    auto memory = source_scene();
    const SidecarImage sound = make_sidecar_image(*memory, rectangles);
    // What the in-memory scene gives is the one acceptable answer for a round that stays valid.
    const std::vector<uint64_t> expected = read_everything(*memory, *memory);
    std::mt19937_64 random(20261216);
    int refused = 0;
    for (int round = 0; round < 2000; ++round) {
        SidecarImage image = sound;
        const int flips = 1 + int(random() % 3);
        // One to three single-bit flips. Two of them may hit the same bit and cancel out, which is
        // harmless because an unchanged file has to read as expected.
        for (int k = 0; k < flips; ++k) image.bytes[random() % image.bytes.size()] ^= uint8_t(1u << (random() % 8));
        // About one round in eight is also cut short, possibly to nothing.
        if (random() % 8 == 0) image.bytes.resize(random() % image.bytes.size());
        SidecarLayout layout;
        // Half the rounds skip the content hash, so that damaged descriptors reach the chunk table.
        if (!read_sidecar_layout(image.bytes.data(), image.bytes.size(), layout) ||
            (round % 2 == 0 && sidecar_content_hash(image.bytes.data(), layout) != layout.content_hash)) {
            ++refused;
            continue;
        }
        const SidecarSectionSpan manifest = layout.sections[sidecar_section_manifest];
        SidecarReader reader{image.bytes.data() + manifest.offset, manifest.size, 0};
        // The chunk list is decoded from the damaged bytes instead of being taken from the image,
        // so that damage to the descriptors takes effect.
        SidecarManifestCounts counts;
        std::vector<SidecarChunk> chunks;
        bool read = decode_manifest_header(reader.data, reader.size, counts);
        // The descriptors end the manifest; a count that does not fit is refused before any is read.
        read = read && counts.chunks <= manifest.size / sidecar_chunk_descriptor_size;
        // The count was limited by division just before, so this product cannot overflow and the
        // subtraction cannot go below zero.
        if (read) reader.position = manifest.size - counts.chunks * sidecar_chunk_descriptor_size;
        for (uint64_t k = 0; read && k < counts.chunks; ++k) {
            // The remaining length is tested before each decode, and a failed decode ends the
            // loop. The chunk pushed in that last pass does no harm, because the scene is not
            // opened when read is false.
            SidecarChunk chunk;
            read = reader.left() >= sidecar_chunk_descriptor_size &&
                   decode_sidecar_chunk(reader.data + reader.position, sidecar_chunk_descriptor_size, chunk);
            reader.position += read ? sidecar_chunk_descriptor_size : 0;
            chunks.push_back(chunk);
        }
        // Chunks and layout now come from the damaged file; the remaining fields of the image are
        // those of the intact one.
        image.chunks = chunks;
        image.layout = layout;
        auto mapped = read ? open_mapped_scene(*memory, image, image.bytes.data()) : nullptr;
        if (!mapped) {
            ++refused;
            continue;
        }
        const std::vector<uint64_t> seen = read_everything(*mapped, *memory);
        // A scene that still calls itself valid after every element was read must have returned
        // the original values. One that became invalid may have returned anything within its
        // bytes, and counts as refused.
        if (mapped->sidecar_valid()) {
            EXPECT_EQ(seen, expected) << "round " << round;
        } else {
            ++refused;
        }
    }
    EXPECT_GT(refused, 1000);  // most damage lands somewhere it matters
}

TEST(MappedSceneStorage, InMemoryScenesNeedNoChunkChecks) {
    auto memory = source_scene();
    // A scene with no sidecar has no chunks to distrust, so the answer is true for any arguments,
    // even for section 99 and the largest possible index in the next line.
    EXPECT_TRUE(memory->ensure_chunk_valid(sidecar_section_geometries, 0, 0));
    EXPECT_TRUE(memory->ensure_chunk_valid(99, 7, ~uint64_t(0)));
}

TEST(MappedSceneStorage, EveryElementIsFoundInTheChunkThatHoldsIt) {
    // Two ring-end chunks and, after the bucket heads, two spatial-entry chunks: the lookup must
    // land on the holding chunk at both ends of each, and on none past a kind's last element.
    auto memory = two_chunk_scene();
    const SidecarImage image = make_sidecar_image(*memory, {});
    auto mapped = open_mapped_scene(*memory, image, image.bytes.data());
    ASSERT_TRUE(mapped);
    // Number of bucket heads, 1 in this scene; the offset between an entry's place in section 15
    // and its index among the entries.
    const uint64_t heads = mapped->mapped_tables().bucket_head_count;
    for (uint64_t k = 0; k < mapped->validation->chunk_count; ++k) {
        const SidecarCheckedChunk& chunk = mapped->validation->chunks[k];
        const SidecarChunk& d = chunk.descriptor;
        // The descriptors of spatial entries count the heads before them, while the lookup takes
        // an index among the entries. With one head, the first entry chunk starts at element 1 of
        // the section and at entry 0.
        const uint64_t first = d.element_type == sidecar_elements_spatial_entries ? d.first - heads : d.first;
        for (const uint64_t index : {first, first + d.count / 2, first + d.count - 1}) {
            SCOPED_TRACE(std::to_string(d.section) + "/" + std::to_string(d.element_type) + "/" +
                         std::to_string(index));
            // Compares addresses, so the lookup must return this very chunk and not another one
            // that happens to be valid too.
            EXPECT_EQ(valid_sidecar_chunk(*mapped, d.section, d.element_type, index), &chunk);
        }
    }
    EXPECT_TRUE(mapped->sidecar_valid());
    // One index past the last element of each kind. For the bucket heads that place in the section
    // is taken by the first entry, which must not be served as a head.
    for (const auto& [section, type, index] : std::vector<std::tuple<uint32_t, uint32_t, uint64_t>>{
             {sidecar_section_ring_ends, 0, mapped->mapped_tables().stored_ring_end_count},
             {sidecar_section_spatial_index, sidecar_elements_bucket_heads, heads},
             {sidecar_section_spatial_index, sidecar_elements_spatial_entries,
              mapped->mapped_tables().spatial_entry_count}}) {
        SCOPED_TRACE(std::to_string(section) + "/" + std::to_string(type) + "/" + std::to_string(index));
        // A new scene for each lookup, since the first failure would make the later ones fail
        // whatever their index.
        auto fresh = open_mapped_scene(*memory, image, image.bytes.data());
        EXPECT_EQ(valid_sidecar_chunk(*fresh, section, type, index), nullptr);
        EXPECT_FALSE(fresh->sidecar_valid());
    }
}

TEST(MappedSceneStorage, IndicesOutsideEveryChunkOrOfTheWrongTypeFail) {
    auto memory = source_scene();
    const SidecarImage image = make_sidecar_image(*memory, rectangles);
    // The scene has six geometries and six entries, so index 6 is the first one outside in both.
    // The other cases pair a chunked section with a type it does not use, or name a section that
    // has no chunks.
    for (const auto& [section, type, index] : std::vector<std::tuple<uint32_t, uint32_t, uint64_t>>{
             {5, 0, 6}, {5, 1, 0}, {15, 0, 0}, {15, 2, 6}, {0, 0, 0}, {17, 0, 0}, {3, 0, 0}}) {
        SCOPED_TRACE(std::to_string(section) + "/" + std::to_string(type) + "/" + std::to_string(index));
        auto mapped = open_mapped_scene(*memory, image, image.bytes.data());
        // Succeeds first, so that the failure that follows belongs to the bad lookup and not to a
        // scene that was refused already.
        EXPECT_TRUE(mapped->ensure_chunk_valid(15, 2, 5));  // the last entry
        EXPECT_FALSE(mapped->ensure_chunk_valid(section, type, index));
        // Unlike the cursor's wrong index, a lookup that finds no chunk fails the scene as a
        // whole.
        EXPECT_FALSE(mapped->sidecar_valid());
    }
}

}  // namespace
}  // namespace tessel::test_mapped_scene_storage
