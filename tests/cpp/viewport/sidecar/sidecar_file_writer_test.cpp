// A streamed scene written into its sidecar reads back, through the format's decoders and the
// mapped scene's own chunk checks, as the geometry that was staged; failed writes leave nothing.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../record_tables.hpp"
#include "../scene/geometry_events.hpp"
#include "core/error_handler.hpp"
#include "core/fnv1a.hpp"
#include "viewport/scene/geometry_encoding.hpp"
#include "viewport/scene/geometry_staging.hpp"
#include "viewport/scene/scene_builder.hpp"
#include "viewport/sidecar/chunk_validation.hpp"
#include "viewport/sidecar/scene_validation.hpp"
#include "viewport/sidecar/sidecar_file_writer.hpp"
#include "viewport/sidecar/sidecar_format.hpp"
#include "viewport/sidecar/sidecar_mapping.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_sidecar_file_writer {
namespace {

// Shared by the scene's builder, the in-memory encoding and the staging. Both encodings must see
// the same grid, or `expected` would stop being a valid oracle for the file.
constexpr GridSettings fine{1, 1};
// Sorts before `layer_b`, so `finish` gives it layer index 0 and `layer_b` index 1 when a scene
// uses both.
const Layer layer_a{1, 0};
const Layer layer_b{7, 3};

using test_support::expect_same_records;
using test_support::polygon_event;

// Corners run from (x0, y0) along x first, giving an axis-parallel four-corner ring. The encoder
// marks this shape `quad_coded`, and the file then stores no payload for it.
ViewportGeometryEvent box(Layer layer, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint64_t tag = 0) {
    return polygon_event(layer, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, tag);
}

// A right triangle with legs 30 and 40. At (200, 0) its bounds are 200..230 by 0..40. It is never
// coded as a rectangle, so its coordinates, mesh and edges must really be stored.
ViewportGeometryEvent triangle(Layer layer, int64_t x, int64_t y, uint64_t tag = 0) {
    return polygon_event(layer, {{x, y}, {x + 30, y}, {x, y + 40}}, tag);
}

// A temporary directory, removed with everything in it.
struct ScratchDirectory {
    std::string path;
    ScratchDirectory() {
        // `mkdtemp` replaces the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char name[] = "/tmp/vevs-writer-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~ScratchDirectory() { std::system(("rm -rf '" + path + "'").c_str()); }
    // Lists what the directory holds, so a test can compare the whole content: a temporary file
    // left behind by the writer shows up as an extra name.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        if (DIR* dir = ::opendir(path.c_str())) {
            while (dirent* entry = ::readdir(dir))
                if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") out.push_back(entry->d_name);
            ::closedir(dir);
        }
        // `readdir` returns entries in no defined order; sorting makes the result comparable with
        // a fixed list.
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Reads without newline translation. A file that cannot be opened gives an empty vector, so a
// comparison of two results needs a separate check that they hold something.
std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A scene as the streaming build leaves it: cells in scene order, their geometry staged (scene cell
// p is builder cell `order[p]`), placements and small tables in memory. `expected` holds the same
// geometry encoded in memory, the oracle of what the file must give back.
struct StreamedScene {
    // Declared before `builder`, which is constructed from it: members are initialised in
    // declaration order.
    ErrorHandler errors;
    ViewportSceneBuilder builder{nullptr, std::nullopt, fine, errors};
    ViewportGeometryStaging staging;
    ViewportScene scene;
    ViewportBulkTables expected;
    std::vector<std::vector<ViewportGeometryEvent>> geometry;  // by scene cell

    // A low `file_limit` makes the staging spread its records over several files. Cells get only a
    // name here; their ranges and bounds are filled in by `finish`.
    explicit StreamedScene(uint64_t cells, uint64_t file_limit = staging_file_limit) : staging(file_limit) {
        geometry.resize(cells);
        for (uint64_t p = 0; p < cells; ++p) {
            ViewportCellRecord cell;
            cell.name = "CELL" + std::to_string(p);
            scene.cells.push_back(cell);
        }
    }

    // Queues an event until `finish`. Geometries are numbered by cell and then by order of
    // addition: three events on cell 0 and two on cell 1 become geometries 0..2 and 3..4.
    void add(uint64_t cell, ViewportGeometryEvent event) { geometry[cell].push_back(std::move(event)); }

    // Queues a grid of columns × rows instances, 100 apart; the defaults give a single instance.
    // The record enters the scene's table in `finish`, which orders the placements by parent.
    void place(uint64_t parent, uint64_t child, uint32_t columns = 1, uint32_t rows = 1) {
        ViewportPlacementRecord placement;
        placement.parent_cell = parent;
        placement.child_cell = child;
        placement.columns = columns;
        placement.rows = rows;
        placement.column_step = {{100.0, 0.0}};
        placement.row_step = {{0.0, 100.0}};
        placements.push_back(placement);
    }

    // Queues one instance per point. The points go straight into the scene's table in call order,
    // and `finish` later reorders them to follow the sorted placements.
    void place_points(uint64_t parent, uint64_t child, std::vector<Vector2i> points) {
        ViewportPlacementRecord placement;
        placement.parent_cell = parent;
        placement.child_cell = child;
        placement.repetition_kind = viewport_repetition_points;
        placement.columns = uint32_t(points.size());
        placement.rows = 1;
        // Taken before the points are appended, so the old table size is the index of the first
        // new point.
        placement.point_range = {scene.bulk_tables().repetition_points.size(), points.size()};
        for (const Vector2i& p : points) scene.bulk_tables().repetition_points.push_back(p);
        placements.push_back(placement);
    }

    // Stages the geometry (builder cells in reverse scene order, so that the mapping matters) and
    // fills the scene's tables.
    void finish() {
        const uint64_t cells = scene.cells.size();
        // The set yields distinct layers in ascending order, so layer indices follow the layers'
        // own order and not the order in which the cells use them.
        std::set<Layer> layers;
        for (const auto& events : geometry)
            for (const ViewportGeometryEvent& event : events) layers.insert(event.layer);
        for (const Layer& layer : layers) {
            // Read before the record is pushed, so the index is the position the record is about
            // to take.
            builder.layer_indices[layer] = scene.layers.size();
            ViewportLayerRecord record;
            record.layer = layer;
            record.name = "L" + std::to_string(layer.layer);
            scene.layers.push_back(record);
        }
        // With three cells this gives {2, 1, 0}: scene cell 0 is builder cell 2. A writer that
        // mixed up the two numberings would attach geometry to the wrong cell.
        for (uint64_t p = 0; p < cells; ++p) builder.selected_cells.push_back(cells - 1 - p);
        for (uint64_t p = 0; p < cells; ++p) {
            ViewportCellRecord& cell = scene.cells[p];
            cell.geometry_range.first = expected.geometries.size();
            for (ViewportGeometryEvent& event : geometry[p]) {
                // The encoder gets a copy, so whatever it does to its argument, the event staged
                // below is the one that was added.
                ViewportGeometryEvent copy = event;
                ASSERT_TRUE(encode_viewport_geometry(expected, p, builder.layer_indices.at(event.layer), copy, fine,
                                                     errors));
                // The encoder above takes the scene cell `p`, the staging takes the builder's
                // cell. `p % 2` picks the staging list: even scene cells go to list 0, odd ones to
                // list 1. The failure cases rely on this to find cell 1's records in list 1.
                ASSERT_TRUE(staging.stage(builder.selected_cells[p], event, p % 2, fine, errors)) << errors.message;
            }
            cell.geometry_range.count = expected.geometries.size() - cell.geometry_range.first;
            for (uint64_t g = cell.geometry_range.first; g < expected.geometries.size(); ++g) {
                const Box2i& b = expected.geometries[g].bounds;
                // The first geometry seeds the box, so the default bounds never take part in the
                // minimum and maximum. A cell without geometry never gets `bounds_valid` set here.
                if (!cell.bounds_valid) cell.bounds = b;
                for (int axis = 0; axis < 2; ++axis) {
                    cell.bounds.min[axis] = std::min(cell.bounds.min[axis], b.min[axis]);
                    cell.bounds.max[axis] = std::max(cell.bounds.max[axis], b.max[axis]);
                }
                cell.bounds_valid = true;
            }
        }
        // Brings the placements of one parent together while keeping their order of addition.
        // Parents 0, 1, 0 from `small_hierarchy` become 0, 0, 1, so the point list moves ahead of
        // cell 1's placement.
        std::stable_sort(placements.begin(), placements.end(),
                         [](const auto& a, const auto& b) { return a.parent_cell < b.parent_cell; });
        // Repetition points follow the placements in table order; a grid's empty range stays at
        // 0, where the builder leaves it, also after a point list.
        std::vector<Vector2i> points;
        for (ViewportPlacementRecord& placement : placements) {
            if (placement.repetition_kind != viewport_repetition_points) continue;
            // The old range must be saved before `first` is overwritten: the copy below still
            // reads from the old table while `points` is being built in the new order.
            const ViewportRange range = placement.point_range;
            placement.point_range.first = points.size();
            for (uint64_t i = 0; i < range.count; ++i)
                points.push_back(scene.bulk_tables().repetition_points[range.first + i]);
        }
        scene.bulk_tables().repetition_points = points;
        for (uint64_t p = 0; p < cells; ++p) {
            ViewportCellRecord& cell = scene.cells[p];
            // Each cell gets one contiguous run, possibly empty. For `small_hierarchy` the ranges
            // are {0, 2}, {2, 1} and {3, 0}; the last starts at the end of the table and is still
            // valid.
            cell.placement_range.first = scene.bulk_tables().placements.size();
            for (const ViewportPlacementRecord& placement : placements)
                if (placement.parent_cell == p) scene.bulk_tables().placements.push_back(placement);
            cell.placement_range.count = scene.bulk_tables().placements.size() - cell.placement_range.first;
        }
        ViewportLabelRecord label;
        label.cell = 0;
        label.text = "pin";
        label.origin = {{5, 6}};
        scene.labels.push_back(label);
        scene.cells[0].label_range = {0, 1};
        ViewportPortRecord port;
        port.cell = 0;
        port.name = "P0";
        port.input_vector = {{1.0, 0.0, 0.0}};
        scene.ports.push_back(port);
        scene.cells[0].port_range = {0, 1};
        scene.top_cell = 0;
        // As a build counts them: every placement's instances.
        scene.instance_count = 0;
        // Instances are summed per placement and not multiplied down the hierarchy: a cell placed
        // inside a 3 × 2 array still counts once for its own placement.
        for (const ViewportPlacementRecord& placement : placements)
            scene.instance_count += viewport_instance_count(placement);
    }

    // Fixed values that the round-trip test compares field by field. The resolved top name is left
    // unset here; the test expects to read it back as the name of the scene's top cell.
    SidecarSource source() const {
        SidecarSource out;
        out.path = "/layouts/chip.gds";
        out.size = 1234;
        out.write_time = 5678;
        out.technology = 0xfeed;
        return out;
    }

    // Needs `finish` to have run, since the writer takes the layer indices and selected cells from
    // the builder and the geometry from the staging files.
    bool write(const std::string& path) { return write_viewport_sidecar(builder, staging, path, scene, source()); }

    std::vector<ViewportPlacementRecord> placements;
};

// What a loader reads from a written file, decoded with the format's own decoders, and a scene
// mapped over it whose every element read runs the lazy chunk checks.
struct ReadBack {
    // Owns the bytes that the raw pointers in `scene` refer to. Being the first member it is
    // destroyed last, after the scene, unless the scene is shared beyond this object.
    std::shared_ptr<ViewportSidecarMapping> mapping;
    SidecarLayout layout;
    SidecarManifestCounts counts;
    std::vector<SidecarCellSummary> summaries;
    std::vector<uint64_t> layer_entries;
    std::vector<SidecarChunk> chunks;
    SidecarSource source;
    uint64_t top_cell = 0, instance_count = 0;
    std::shared_ptr<ViewportScene> scene;

    // Section ids index the layout directly. The pointer is valid only while `mapping` lives.
    const uint8_t* section(uint32_t id) const { return mapping->data() + layout.sections[id].offset; }
};

// Fatal assertions return from this function only, not from the calling test. `out.scene` is set
// as the very last step, so callers must check it before using the result.
void read_back(const std::string& path, ReadBack& out) {
    out.mapping = map_viewport_sidecar(path);
    ASSERT_TRUE(out.mapping);
    const uint8_t* bytes = out.mapping->data();
    ASSERT_TRUE(read_sidecar_layout(bytes, out.mapping->length(), out.layout));
    // Recomputes the hash over the mapped bytes and compares it with the one stored at its fixed
    // offset.
    EXPECT_EQ(load_le<uint64_t>(bytes + sidecar_content_hash_offset), sidecar_content_hash(bytes, out.layout));

    SidecarReader source{out.section(1), out.layout.sections[1].size, 0};
    ASSERT_TRUE(decode_sidecar_source(source, out.source));
    // The decoder must use up the whole section; leftover bytes would mean that writer and decoder
    // disagree about the encoding.
    EXPECT_TRUE(source.at_end());
    // Two little-endian 64-bit numbers, the top cell and then the instance count.
    ASSERT_EQ(out.layout.sections[2].size, 16u);
    out.top_cell = load_le<uint64_t>(out.section(2));
    out.instance_count = load_le<uint64_t>(out.section(2) + 8);

    const uint8_t* manifest = out.section(16);
    const uint64_t manifest_size = out.layout.sections[16].size;
    ASSERT_TRUE(decode_manifest_header(manifest, manifest_size, out.counts));
    const SidecarManifestCounts& c = out.counts;
    // The manifest is a header followed by three arrays without gaps. With 3 cells and 5 layer
    // entries the chunk records begin after 176 + 408 + 40 = 624 bytes, and the rest must be a
    // multiple of 144.
    ASSERT_EQ(manifest_size, 176 + 136 * c.cells + 8 * c.cell_layer_entries + 144 * c.chunks);
    // One cursor runs through the three loops below, so they must stay in the order in which the
    // arrays are stored.
    uint64_t at = sidecar_manifest_header_size;
    for (uint64_t i = 0; i < c.cells; ++i, at += 136) {
        SidecarCellSummary summary;
        ASSERT_TRUE(decode_cell_summary(manifest + at, 136, summary));
        out.summaries.push_back(summary);
    }
    for (uint64_t i = 0; i < c.cell_layer_entries; ++i, at += 8) out.layer_entries.push_back(load_le<uint64_t>(manifest + at));
    for (uint64_t i = 0; i < c.chunks; ++i, at += 144) {
        SidecarChunk chunk;
        ASSERT_TRUE(decode_sidecar_chunk(manifest + at, 144, chunk));
        out.chunks.push_back(chunk);
    }

    // Every chunk's hash is its bytes'; the chunks of each section and element type follow each
    // other, all full but the last, and cover their section exactly.
    std::map<std::pair<uint32_t, uint32_t>, uint64_t> next_offset, next_element;
    // Section 15 holds the bucket heads, 8 bytes each, and then the spatial entries, which are
    // element type 2. With 12 buckets the first entry chunk must start at byte 96 and carry
    // element number 12, as numbering goes on from the heads.
    next_offset[{15, 2}] = 8 * c.buckets;
    next_element[{15, 2}] = c.buckets;
    std::map<uint32_t, uint64_t> covered;
    for (size_t i = 0; i < out.chunks.size(); ++i) {
        const SidecarChunk& chunk = out.chunks[i];
        const auto key = std::make_pair(chunk.section, chunk.element_type);
        const uint64_t element = sidecar_element_size(chunk.section, chunk.element_type);
        ASSERT_NE(element, 0u);
        // A missing key reads as zero, so the first chunk of a section and type must start at
        // offset 0 and element 0, apart from the entries preset above. Each later one must start
        // where its predecessor ended.
        EXPECT_EQ(chunk.offset, next_offset[key]);
        EXPECT_EQ(chunk.first, next_element[key]);
        EXPECT_EQ(chunk.size, chunk.count * element);
        // The last chunk of its run is the one followed by another section, another element type
        // or nothing. It alone may hold fewer elements than the capacity.
        const bool last = i + 1 == out.chunks.size() || out.chunks[i + 1].section != chunk.section ||
                          out.chunks[i + 1].element_type != chunk.element_type;
        if (!last) {
            EXPECT_EQ(chunk.count, sidecar_chunk_capacity(chunk.section, chunk.element_type));
        }
        // Fatal because the hash on the next line reads these bytes; a chunk reaching past its
        // section could run off the mapping.
        ASSERT_LE(chunk.offset + chunk.size, out.layout.sections[chunk.section].size);
        EXPECT_EQ(chunk.hash, fnv1a64(out.section(chunk.section) + chunk.offset, chunk.size));
        next_offset[key] += chunk.size;
        next_element[key] += chunk.count;
        covered[chunk.section] += chunk.size;
    }
    // Chunks were shown to be contiguous above, so equal byte sums mean full coverage. An empty
    // section has no chunks and passes as 0 == 0. The sum for section 15 combines bucket heads and
    // entries.
    for (uint32_t id : {5u, 6u, 9u, 10u, 11u, 12u, 13u, 14u, 15u}) EXPECT_EQ(covered[id], out.layout.sections[id].size) << id;

    auto scene = std::make_shared<ViewportScene>();
    SidecarReader cells{out.section(3), out.layout.sections[3].size, 0};
    uint64_t count = 0;
    ASSERT_TRUE(sidecar_read_count(cells, sidecar_cell_record_min_size, count));
    for (uint64_t i = 0; i < count; ++i) {
        ViewportCellRecord cell;
        ASSERT_TRUE(decode_cell_record(cells, cell));
        scene->cells.push_back(cell);
    }
    EXPECT_TRUE(cells.at_end());
    SidecarReader layers{out.section(4), out.layout.sections[4].size, 0};
    ASSERT_TRUE(sidecar_read_count(layers, sidecar_layer_record_min_size, count));
    for (uint64_t i = 0; i < count; ++i) {
        ViewportLayerRecord layer;
        ASSERT_TRUE(decode_layer_record(layers, layer));
        scene->layers.push_back(layer);
    }
    EXPECT_TRUE(layers.at_end());
    scene->top_cell = out.top_cell;
    scene->instance_count = out.instance_count;
    // Cuts the flat layer list back into one list per cell. For {0, 1, 0, 1, 1} with entry counts
    // 2, 2 and 1 the cells get {0, 1}, {0, 1} and {1}.
    for (const SidecarCellSummary& summary : out.summaries) {
        scene->cell_layers.emplace_back(out.layer_entries.begin() + std::ptrdiff_t(summary.first_layer_entry),
                                        out.layer_entries.begin() +
                                            std::ptrdiff_t(summary.first_layer_entry + summary.layer_entry_count));
        scene->cell_levels.push_back(summary.depth);
        scene->bulk_tables().cell_grids.push_back(summary.grid);
    }
    // The lazy checks of the mapped accessors depend on this object. The bucket count tells it
    // where the heads end and the entries begin in section 15.
    scene->validation = make_sidecar_validation(out.chunks, bytes, out.layout, c.buckets);
    ASSERT_TRUE(scene->validation);
    ViewportMappedTables& m = scene->mapped_tables();
    m.geometry_count = c.geometries;
    m.placement_count = c.placements;
    m.repetition_point_count = c.repetition_points;
    m.bucket_head_count = c.buckets;
    m.spatial_entry_count = c.entries;
    // Stored counts describe what is in the file. The totals further down also include the
    // elements of rectangles, which are derived from their codes when read, so a total can be
    // larger than its stored count.
    m.stored_coordinate_count = c.coordinates_stored;
    m.stored_ring_end_count = c.ring_ends_stored;
    m.stored_mesh_vertex_count = c.mesh_vertices_stored;
    m.stored_triangle_count = c.triangles_stored;
    m.stored_edge_count = c.edges_stored;
    m.total_coordinate_count = c.coordinate_total;
    m.total_ring_end_count = c.ring_end_total;
    m.total_mesh_vertex_count = c.mesh_vertex_total;
    m.total_triangle_count = c.triangle_total;
    m.total_edge_count = c.edge_total;
    m.geometries = out.section(5);
    m.placements = out.section(6);
    m.coordinates = out.section(9);
    m.ring_ends = out.section(10);
    m.mesh_vertices = out.section(11);
    m.triangles = out.section(12);
    m.edges = out.section(13);
    m.repetition_points = out.section(14);
    m.bucket_heads = out.section(15);
    // The entries share section 15 with the bucket heads and begin right after them.
    m.spatial_entries = out.section(15) + 8 * c.buckets;
    // Published last: a non-null scene tells the caller that no fatal assertion above has stopped
    // the reading.
    out.scene = scene;
}

// The geometries a cell's spatial grid lists (buckets and spill list), each with its entry count.
std::map<uint64_t, uint64_t> listed_geometries(const ViewportScene& scene, uint64_t cell) {
    // Counts entries per geometry, so a geometry lying in four buckets maps to 4 and a spilled one
    // to 1.
    std::map<uint64_t, uint64_t> out;
    const ViewportCellGrid grid = scene.cell_grid(cell);
    // Follows one linked list. Heads and `next` are entry numbers in the scene's whole table, not
    // relative to the cell, and a negative value ends the list.
    const auto walk = [&](int64_t head) {
        // The step limit ends the walk even if damaged links form a loop; the counts then come out
        // wrong and fail the test instead of hanging it.
        for (uint64_t steps = 0; head >= 0 && steps <= grid.entry_count; ++steps) {
            const ViewportSpatialEntry entry = scene.spatial_entry(uint64_t(head));
            ++out[entry.geometry];
            head = entry.next;
        }
    };
    for (uint64_t b = 0; b < grid.bucket_count; ++b) walk(scene.spatial_bucket_head(grid.first_bucket + b));
    walk(grid.overflow_head);
    return out;
}

// The mapped scene gives back every element of `streamed` and every chunk passes its checks.
void expect_same_scene(const StreamedScene& streamed, const ReadBack& back) {
    const ViewportScene& mapped = *back.scene;
    const ViewportBulkTables& e = streamed.expected;
    ASSERT_EQ(mapped.geometry_count(), e.geometries.size());
    uint64_t quads = 0;
    for (uint64_t g = 0; g < e.geometries.size(); ++g) {
        ViewportGeometryRecord record;
        uint32_t flags = 0;
        ASSERT_TRUE(read_mapped_geometry(mapped, g, record, flags)) << g;
        // The flags combine twice the number of rectangles before this geometry with a low bit for
        // being one itself. For rectangle, triangle, rectangle, polygon they are 1, 2, 3 and 4, so
        // the position of stored payload can be worked out without a scan.
        EXPECT_EQ(flags, 2 * quads + (e.geometries[g].quad_coded ? 1 : 0));
        // Advanced after the comparison, because the flags count only the rectangles that come
        // earlier.
        quads += e.geometries[g].quad_coded ? 1 : 0;
    }
    // Every streamed geometry has one ring, and the file numbers rings as it numbers geometries.
    expect_same_records(
        e.geometries.size(), [&](uint64_t g) { return mapped.geometry_record(g); },
        [&](uint64_t g) {
            ViewportGeometryRecord want = e.geometries[g];
            want.ring_range = {g, 1};
            return want;
        });
    EXPECT_EQ(back.counts.quads, quads);
    // The sizes are compared fatally before the elements, here and for the tables below, so the
    // loops never index a mapped table beyond its own count.
    ASSERT_EQ(mapped.coordinate_count(), e.coordinates.size());
    for (uint64_t i = 0; i < e.coordinates.size(); ++i) EXPECT_EQ(mapped.coordinate(i), e.coordinates[i]) << i;
    ASSERT_EQ(mapped.ring_end_count(), e.ring_ends.size());
    for (uint64_t i = 0; i < e.ring_ends.size(); ++i) EXPECT_EQ(mapped.ring_end(i), e.ring_ends[i]) << i;
    ASSERT_EQ(mapped.mesh_vertex_count(), e.mesh_vertices.size());
    for (uint64_t i = 0; i < e.mesh_vertices.size(); ++i) EXPECT_EQ(mapped.mesh_vertex(i), e.mesh_vertices[i]) << i;
    ASSERT_EQ(mapped.triangle_count(), e.triangles.size());
    for (uint64_t i = 0; i < e.triangles.size(); ++i) EXPECT_EQ(mapped.triangle(i), e.triangles[i]) << i;
    ASSERT_EQ(mapped.edge_count(), e.edges.size());
    for (uint64_t i = 0; i < e.edges.size(); ++i) EXPECT_EQ(mapped.edge(i), e.edges[i]) << i;
    const ViewportScene& source = streamed.scene;
    ASSERT_EQ(mapped.placement_count(), source.placement_count());
    // Placements are compared with the scene that was written, as `expected` holds geometry alone.
    expect_same_records(
        source.placement_count(), [&](uint64_t i) { return mapped.placement_record(i); },
        [&](uint64_t i) { return source.placement_record(i); });
    ASSERT_EQ(mapped.repetition_point_count(), source.repetition_point_count());
    for (uint64_t i = 0; i < source.repetition_point_count(); ++i)
        EXPECT_EQ(mapped.repetition_point(i), source.repetition_point(i));
    // Every geometry of a cell is listed by that cell's grid, at least once, and nothing else is.
    for (uint64_t cell = 0; cell < mapped.cells.size(); ++cell) {
        const ViewportRange range = mapped.cells[cell].geometry_range;
        const std::map<uint64_t, uint64_t> listed = listed_geometries(mapped, cell);
        EXPECT_EQ(listed.size(), range.count) << cell;
        // The map's keys are distinct. If there are `count` of them, the smallest is the first of
        // the range and the largest its last, then they are exactly the range, with nothing
        // missing and nothing foreign.
        if (!listed.empty()) {
            EXPECT_EQ(listed.begin()->first, range.first);
            EXPECT_EQ(listed.rbegin()->first, range.first + range.count - 1);
        }
    }
    // The values are not needed; reading each head and entry makes their chunks go through the
    // lazy checks before the count below is taken.
    for (uint64_t b = 0; b < mapped.spatial_bucket_head_count(); ++b) mapped.spatial_bucket_head(b);
    for (uint64_t i = 0; i < mapped.spatial_entry_count(); ++i) mapped.spatial_entry(i);
    EXPECT_TRUE(mapped.sidecar_valid());
    // Many elements were read more than once, yet the counter must equal the number of chunks: it
    // counts checks, not reads, and a chunk that passed is not checked again.
    EXPECT_EQ(mapped.validation->chunk_checks.load(), back.chunks.size());
}

// Two cells and a leaf on two layers: rectangles (stored by their codes), triangles and a
// polygon; grid and point-list placements; a label and a port.
void small_hierarchy(StreamedScene& s) {
    // The geometries are numbered 0..2 in cell 0, 3..4 in cell 1 and 5 in cell 2; numbers 0, 2 and
    // 4 are rectangles. Several tests depend on these numbers and on the placement order that
    // `finish` produces.
    s.add(0, box(layer_b, 0, 0, 100, 50, 11));
    s.add(0, triangle(layer_a, 200, 0, 12));
    s.add(0, box(layer_a, -40, -40, -10, -20, 13));
    s.add(1, polygon_event(layer_a, {{0, 0}, {60, 0}, {60, 10}, {10, 10}, {10, 60}, {0, 60}}, 21));
    s.add(1, box(layer_b, 5, 5, 8, 9, 22));
    s.add(2, triangle(layer_b, 0, 0, 31));
    s.place(0, 1, 3, 2);
    s.place(1, 2);
    s.place_points(0, 2, {{{0, 0}}, {{500, 7}}, {{-20, 900}}});
    s.finish();
}

TEST(ViewportSidecarWriter, RoundTripThroughTheFormatAndTheChunkChecks) {
    ScratchDirectory dir;
    StreamedScene streamed(3);
    small_hierarchy(streamed);
    const std::string path = dir.path + "/scene.vevs";
    ASSERT_TRUE(streamed.write(path));
    // The scene's own name is all that remains, so the temporary file has been renamed and not
    // copied.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"scene.vevs"});
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Readable and writable by the owner, with no access for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    ReadBack back;
    read_back(path, back);
    ASSERT_TRUE(back.scene);
    const SidecarManifestCounts& c = back.counts;
    const ViewportBulkTables& e = streamed.expected;
    EXPECT_EQ(c.cells, 3u);
    EXPECT_EQ(c.geometries, 6u);
    EXPECT_EQ(c.quads, 3u);
    EXPECT_EQ(c.placements, 3u);
    EXPECT_EQ(c.repetition_points, 3u);
    EXPECT_EQ(c.coordinate_total, e.coordinates.size());
    // A rectangle leaves out 4 coordinates, 1 ring end, 4 mesh vertices, 2 triangles and 4 edges.
    // The three here save 12, 3, 12, 6 and 12, while the totals still count them.
    EXPECT_EQ(c.coordinates_stored, e.coordinates.size() - 4 * c.quads);
    EXPECT_EQ(c.ring_end_total, c.geometries);
    EXPECT_EQ(c.ring_ends_stored, c.geometries - c.quads);
    EXPECT_EQ(c.mesh_vertices_stored, e.mesh_vertices.size() - 4 * c.quads);
    EXPECT_EQ(c.triangles_stored, e.triangles.size() - 2 * c.quads);
    EXPECT_EQ(c.edges_stored, e.edges.size() - 4 * c.quads);
    EXPECT_EQ(back.layout.sections[9].size, 16 * c.coordinates_stored);

    EXPECT_EQ(back.source.path, "/layouts/chip.gds");
    EXPECT_EQ(back.source.size, 1234u);
    EXPECT_EQ(back.source.write_time, 5678u);
    EXPECT_FALSE(back.source.top_requested);
    // Not set in `source()`: the writer supplies it from the top cell's name.
    EXPECT_EQ(back.source.resolved_top, "CELL0");
    EXPECT_EQ(back.source.technology, 0xfeedu);
    EXPECT_EQ(back.top_cell, 0u);
    // Six from the 3 × 2 grid, one single placement and three points, 10 in all. The leaf inside
    // the six copies of cell 1 is not multiplied.
    EXPECT_EQ(back.instance_count, 3u * 2 + 1 + 3);

    // Depths: the leaf is reached directly and through the middle cell.
    ASSERT_EQ(back.summaries.size(), 3u);
    EXPECT_EQ(back.summaries[0].depth, 0u);
    EXPECT_EQ(back.summaries[1].depth, 1u);
    // The longest path from the top decides: 1 by the direct placement, 2 through cell 1.
    EXPECT_EQ(back.summaries[2].depth, 2u);
    // Layer lists ascending, whatever the order of first use: cell 0 used layer_b (index 1) first.
    EXPECT_EQ(back.layer_entries, (std::vector<uint64_t>{0, 1, 0, 1, 1}));
    EXPECT_EQ(back.summaries[0].layer_run_count, 2u);
    // The low corner comes from the rectangle at (-40, -40), x = 230 from the triangle starting at
    // 200, and y = 50 from the first rectangle. Placed children do not contribute.
    EXPECT_EQ(back.summaries[0].own_bounds, (Box2i{{{-40, -40}}, {{230, 50}}}));
    EXPECT_TRUE(back.summaries[0].has_own_geometry);
    EXPECT_EQ(back.scene->cells[0].name, "CELL0");
    EXPECT_EQ(back.scene->cells[0].label_range, (ViewportRange{0, 1}));
    ASSERT_EQ(back.scene->layers.size(), 2u);
    EXPECT_EQ(back.scene->layers[1].layer, layer_b);
    expect_same_scene(streamed, back);
}

// Two scenes built independently must give equal files, so nothing that varies between runs, such
// as addresses, the clock or the temporary name, may get into the bytes.
TEST(ViewportSidecarWriter, SameSceneGivesTheSameBytes) {
    ScratchDirectory dir;
    StreamedScene first(3), second(3);
    small_hierarchy(first);
    small_hierarchy(second);
    ASSERT_TRUE(first.write(dir.path + "/a.vevs"));
    ASSERT_TRUE(second.write(dir.path + "/b.vevs"));
    const std::vector<uint8_t> a = file_bytes(dir.path + "/a.vevs");
    // Two unreadable files would also compare equal.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, file_bytes(dir.path + "/b.vevs"));
}

TEST(ViewportSidecarWriter, CellsWithoutGeometryAndStagingFilesAcrossCells) {
    // A low file limit spreads the records over several staging files, and the two staging lists
    // interleave; a cell without geometry gets an empty grid at the running positions.
    ScratchDirectory dir;
    StreamedScene streamed(4, 600);
    // Rectangles at i = 0, 3, 6 and 9 among eight triangles, so coded and stored geometry
    // alternate within the cell. Cells 0 and 2 are staged in list 0 and cell 3 in list 1.
    for (int64_t i = 0; i < 12; ++i) streamed.add(0, i % 3 == 0 ? box(layer_a, 10 * i, 0, 10 * i + 5, 5) : triangle(layer_a, 50 * i, 0));
    for (int64_t i = 0; i < 5; ++i) streamed.add(2, box(layer_b, 0, 10 * i, 5, 10 * i + 5));
    for (int64_t i = 0; i < 3; ++i) streamed.add(3, triangle(layer_b, 0, 100 * i));
    streamed.place(0, 1);
    streamed.place(0, 2);
    streamed.place(2, 3);
    streamed.finish();
    // More than two files over two lists means that at least one list was split; without this the
    // limit of 600 would test nothing.
    ASSERT_GT(streamed.staging.files(0).size() + streamed.staging.files(1).size(), 2u);
    const std::string path = dir.path + "/scene.vevs";
    ASSERT_TRUE(streamed.write(path));
    // Files that hold nothing but rectangles are closed once their records are written; the
    // others stay open for the payload passes, and at least one of each kind exists here.
    uint64_t closed = 0, open = 0;
    for (uint8_t list = 0; list < 2; ++list)
        for (const auto& file : streamed.staging.files(list)) {
            // The writer changes the staging object: after `write`, a file is closed exactly when
            // none of its records has payload still to be copied.
            EXPECT_EQ(file->file == nullptr, file->pending_payload_record_count == 0);
            ++(file->file ? open : closed);
        }
    EXPECT_GT(closed, 0u);
    EXPECT_GT(open, 0u);
    ReadBack back;
    read_back(path, back);
    ASSERT_TRUE(back.scene);
    // Cell 0 comes first, so its bucket and entry counts are the running positions at which cell
    // 1's empty ranges start. The -1 marks an empty spill list.
    const SidecarCellSummary& empty = back.summaries[1];
    EXPECT_FALSE(empty.has_own_geometry);
    EXPECT_EQ(empty.layer_entry_count, 0u);
    EXPECT_EQ(empty.grid, (ViewportCellGrid{0, 0, back.summaries[0].grid.bucket_count, 0,
                                            back.summaries[0].grid.entry_count, 0, -1}));
    // Cell 2 holds nothing but rectangles: its staging file is closed after the geometry pass and
    // the payload passes only count past it.
    EXPECT_EQ(back.summaries[3].depth, 2u);
    expect_same_scene(streamed, back);
}

// The expected shapes fit a target of one bucket per 64 geometries, rounded up, with about
// sqrt(target × width / height) columns, rounded up, and enough rows to reach the target. For 65
// in a square: target 2, sqrt(2) gives 2 columns, then 1 row. No geometry gives no grid, and a box
// without extent gives a single bucket.
TEST(ViewportSidecarWriter, GridShapes) {
    struct Case {
        uint64_t geometries;
        long double width, height;
        uint64_t columns, rows;
    };
    const Case cases[] = {
        {0, 10, 10, 0, 0},
        {1, 0, 0, 1, 1},
        {64, 1000, 1000, 1, 1},
        {65, 1000, 1000, 2, 1},           // a target of 2 buckets
        {65, 1000, 4000, 1, 2},
        {64 * 131073ull, 1e6, 1e6, 362, 362},  // capped at 131,072: 363 × 362 loses a column
        {64 * 131073ull, 4e6, 1e6, 724, 181},  // 725 × 181 loses a column
        {64 * 131073ull, 1e18, 1, 131072, 1},  // very wide: columns go first
        {64 * 131073ull, 1, 1e18, 1, 131072},
    };
    for (const Case& c : cases) {
        const SidecarGridShape shape = sidecar_grid_shape(c.geometries, c.width, c.height);
        EXPECT_EQ(shape.columns, c.columns) << c.geometries << " " << double(c.width) << " " << double(c.height);
        EXPECT_EQ(shape.rows, c.rows) << c.geometries << " " << double(c.width) << " " << double(c.height);
        // The cap applies to the product after rounding. 363 × 362 = 131,406 exceeds it, 362 × 362
        // = 131,044 does not.
        EXPECT_LE(shape.columns * shape.rows, 131072u);
    }
}

TEST(ViewportSidecarWriter, SpatialBucketsAndSpillList) {
    // 600 geometries over a 4000 × 3000 cell: a target of 10 buckets makes a 4 × 3 grid of
    // 1000 × 1000 buckets.
    ScratchDirectory dir;
    StreamedScene streamed(1);
    // Forty small boxes per row, 90 apart in x and 190 in y. They reach x = 3530 and y = 2680, so
    // the 4000 × 3000 box below fixes the cell's bounds.
    for (int64_t i = 0; i < 596; ++i) streamed.add(0, box(layer_a, 10 + (i % 40) * 90, 10 + (i / 40) * 190, 20 + (i % 40) * 90, 20 + (i / 40) * 190));
    streamed.add(0, box(layer_a, 0, 0, 4000, 3000));        // the cell's bounds: all 12 buckets, spilled
    streamed.add(0, box(layer_a, 900, 900, 1100, 1100));    // 2 × 2 buckets: four entries
    streamed.add(0, box(layer_a, 900, 900, 2100, 1100));    // 3 × 2 buckets: spilled
    streamed.add(0, box(layer_a, 3500, 2500, 3600, 2600));  // one bucket
    streamed.finish();
    const std::string path = dir.path + "/scene.vevs";
    ASSERT_TRUE(streamed.write(path));
    ReadBack back;
    read_back(path, back);
    ASSERT_TRUE(back.scene);
    const ViewportCellGrid grid = back.summaries[0].grid;
    EXPECT_EQ(grid.columns, 4u);
    EXPECT_EQ(grid.rows, 3u);
    EXPECT_EQ(back.counts.buckets, 12u);
    const std::map<uint64_t, uint64_t> listed = listed_geometries(*back.scene, 0);
    // A spilled geometry has one entry however many buckets it covers. Four buckets are still
    // listed one by one and six are not.
    EXPECT_EQ(listed.at(596), 1u);
    EXPECT_EQ(listed.at(597), 4u);
    EXPECT_EQ(listed.at(598), 1u);
    EXPECT_EQ(listed.at(599), 1u);
    std::set<uint64_t> spilled;
    for (int64_t head = grid.overflow_head; head >= 0; head = back.scene->spatial_entry(uint64_t(head)).next)
        spilled.insert(back.scene->spatial_entry(uint64_t(head)).geometry);
    EXPECT_EQ(spilled, (std::set<uint64_t>{596, 598}));
    // The last geometry lies in the top right bucket alone.
    const int64_t corner = back.scene->spatial_bucket_head(grid.first_bucket + 2 * 4 + 3);
    // A head of -1 would turn into a huge index in the next line. The head is expected to be 599
    // although earlier boxes share the bucket, for example number 474 at (3070, 2100): a new entry
    // goes to the front of its list.
    ASSERT_GE(corner, 0);
    EXPECT_EQ(back.scene->spatial_entry(uint64_t(corner)).geometry, 599u);
    expect_same_scene(streamed, back);
}

TEST(ViewportSidecarWriter, GeometryOutsideTheCellBoundsIsClampedToTheBorderBuckets) {
    ScratchDirectory dir;
    StreamedScene streamed(1);
    // Boxes 5 wide at a pitch of 10, the last one covering 1990..1995.
    for (int64_t i = 0; i < 200; ++i) streamed.add(0, box(layer_a, 10 * i, 0, 10 * i + 5, 5));
    streamed.finish();
    // The cell's box says 0..1000 though the geometry reaches 1995: the rest lands in the last column.
    streamed.scene.cells[0].bounds = Box2i{{{0, 0}}, {{1000, 1000}}};
    const std::string path = dir.path + "/scene.vevs";
    ASSERT_TRUE(streamed.write(path));
    ReadBack back;
    read_back(path, back);
    ASSERT_TRUE(back.scene);
    // 200 geometries give a target of 4 buckets, which over a square box is 2 × 2 with buckets 500
    // wide.
    const ViewportCellGrid grid = back.summaries[0].grid;
    ASSERT_EQ(grid.columns, 2u);
    ASSERT_EQ(grid.rows, 2u);
    std::set<uint64_t> last_column;
    // Buckets are numbered row by row, so +1 is column 1 of row 0, where all the geometry right of
    // x = 500 should be.
    for (int64_t head = back.scene->spatial_bucket_head(grid.first_bucket + 1); head >= 0;
         head = back.scene->spatial_entry(uint64_t(head)).next)
        last_column.insert(back.scene->spatial_entry(uint64_t(head)).geometry);
    // Number 49 ends at 495 and stays in the first column; numbers 50..199 start at 500 or beyond,
    // those past the box included.
    EXPECT_EQ(last_column.size(), 150u);  // x from 500 on
    EXPECT_EQ(*last_column.rbegin(), 199u);
    expect_same_scene(streamed, back);
}

TEST(ViewportSidecarWriter, FullChunksAndTheirSuccessors) {
    // 29,128 rectangles fill one geometry chunk and start a second; 26,215 placements likewise.
    ScratchDirectory dir;
    StreamedScene streamed(2);
    for (int64_t i = 0; i < 29128; ++i) streamed.add(1, box(layer_a, 10 * (i % 200), 10 * (i / 200), 10 * (i % 200) + 5, 10 * (i / 200) + 5));
    // All have the same parent, so the placements form a single run that crosses the chunk
    // boundary.
    for (int i = 0; i < 26215; ++i) streamed.place(0, 1);
    streamed.finish();
    const std::string path = dir.path + "/scene.vevs";
    ASSERT_TRUE(streamed.write(path));
    ReadBack back;
    read_back(path, back);
    ASSERT_TRUE(back.scene);
    std::vector<SidecarChunk> geometry, placements;
    for (const SidecarChunk& chunk : back.chunks) {
        if (chunk.section == 5) geometry.push_back(chunk);
        if (chunk.section == 6) placements.push_back(chunk);
        EXPECT_NE(chunk.section, 9u);  // rectangles only: nothing stored
    }
    ASSERT_EQ(geometry.size(), 2u);
    // 29,127 records of 144 bytes make 4,194,288. One more would go past 4 MiB (4,194,304), and a
    // record is never split between chunks.
    EXPECT_EQ(geometry[0].size, 4194288u);
    EXPECT_EQ(geometry[0].count, 29127u);
    EXPECT_EQ(geometry[1].offset, 4194288u);
    EXPECT_EQ(geometry[1].first, 29127u);
    EXPECT_EQ(geometry[1].count, 1u);
    // Ranges: quads, coordinates, ring ends, mesh vertices, triangles, edges before the second chunk.
    EXPECT_EQ(geometry[1].starts, (std::array<uint64_t, 6>{29127, 4 * 29127, 29127, 4 * 29127, 2 * 29127, 4 * 29127}));
    // The running positions at the end of one chunk are those at the start of the next, so a chunk
    // can be checked without reading the ones before it.
    EXPECT_EQ(geometry[0].ends, geometry[1].starts);
    ASSERT_EQ(placements.size(), 2u);
    // 26,214 records of 160 bytes, again the largest whole number that fits in 4 MiB.
    EXPECT_EQ(placements[0].size, 4194240u);
    EXPECT_EQ(placements[1].first, 26214u);
    EXPECT_EQ(placements[1].count, 1u);
    EXPECT_EQ(back.counts.coordinates_stored, 0u);
    EXPECT_EQ(back.layout.sections[9].size, 0u);
    expect_same_scene(streamed, back);
}

// Failures: the writer returns false, leaves no temporary file, and an older file stays as it was.
TEST(ViewportSidecarWriter, FailedWritesLeaveTheOldFile) {
    // `spoil` runs on a finished scene and breaks one thing. It is a plain function pointer, so
    // the lambdas cannot capture anything.
    struct Case {
        const char* what;
        void (*spoil)(StreamedScene&);
    };
    // The sorted table holds 0→1, 0→2 and 1→2, so `back()` is the placement in cell 1. Pointing it
    // at cell 0 closes the cycle 0→1→0; pointing it at 3 is one past the last cell.
    const Case cases[] = {
        {"placement cycle", [](StreamedScene& s) { s.scene.bulk_tables().placements.back().child_cell = 0; }},
        {"child out of range", [](StreamedScene& s) { s.scene.bulk_tables().placements.back().child_cell = 3; }},
        // Cell 0 lists placements 0 (of cell 1) and 1 (of cell 2), cell 1 lists placement 2 (of cell 2):
        // cell 1 claiming placement 1 as well would count that placement twice.
        {"placement listed by two cells", [](StreamedScene& s) { s.scene.cells[1].placement_range = {1, 2}; }},
        {"placement range past the table", [](StreamedScene& s) { s.scene.cells[2].placement_range = {3, 1}; }},
        {"placement range starting past the table", [](StreamedScene& s) { s.scene.cells[2].placement_range = {4, 0}; }},
        {"placement range wrapping around", [](StreamedScene& s) {
             // 2 plus the largest 64-bit value wraps to 1, which lies inside the table of 3. A
             // bounds check that simply added the two would accept this range.
             s.scene.cells[2].placement_range = {2, std::numeric_limits<uint64_t>::max()};
         }},
        {"no cells", [](StreamedScene& s) { s.scene.cells.clear(); }},
        {"top cell out of range", [](StreamedScene& s) { s.scene.top_cell = 3; }},
        {"layer missing from the builder", [](StreamedScene& s) { s.builder.layer_indices.erase(layer_b); }},
        {"geometry range not the staged count", [](StreamedScene& s) { ++s.scene.cells[2].geometry_range.count; }},
        {"cells not the builder's selection", [](StreamedScene& s) { s.builder.selected_cells.pop_back(); }},
        // Summaries that disagree with their records: the staging object is not const, its view is.
        {"2^31 rectangles", [](StreamedScene& s) {
             // The flags of a geometry record hold twice the number of earlier rectangles in 32
             // bits, and twice 2^31 no longer fits.
             const_cast<StagedCellSummary&>(s.staging.cells()[2]).implicit_count = uint64_t(1) << 31;
         }},
        {"coordinates below 4 per rectangle", [](StreamedScene& s) {
             // The rectangles alone account for 4 coordinates each, so subtracting them from a
             // total of 0 to get the stored count would wrap around.
             for (const StagedCellSummary& cell : s.staging.cells()) const_cast<StagedCellSummary&>(cell).coordinate_total = 0;
         }},
        {"staging file damaged", [](StreamedScene& s) {
             // List 1 holds the odd scene cells, here just cell 1, so this is the start of its
             // first record. The length field stays intact and only the type is bad.
             std::FILE* file = s.staging.file_handle(1, 0);
             std::fseek(file, 16, SEEK_SET);  // the source type, after the length and the layer
             const uint32_t bad_source_type = 9;
             std::fwrite(&bad_source_type, 4, 1, file);
             // Moves the change out of the stream's buffer, so that it is also seen by reads that
             // do not go through this stream.
             std::fflush(file);
         }},
        {"staged record on a layer the builder never saw", [](StreamedScene& s) {
             std::FILE* file = s.staging.file_handle(1, 0);
             std::fseek(file, 8, SEEK_SET);  // the layer, after the length
             // Replaces the first four bytes of the layer. The record itself stays well formed,
             // but the builder has no index for the layer it now names.
             const uint32_t unknown_layer = 99;
             std::fwrite(&unknown_layer, 4, 1, file);
             std::fflush(file);
         }},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        const std::string path = dir.path + "/scene.vevs";
        {
            // The inner scope closes the stream, so the old content is in the file before the
            // writer runs.
            std::ofstream old(path, std::ios::binary);
            old << "old sidecar";
        }
        // A fresh scene for each case, since spoiling changes the scene, the builder or the
        // staging files for good.
        StreamedScene streamed(3);
        small_hierarchy(streamed);
        c.spoil(streamed);
        EXPECT_FALSE(streamed.write(path)) << c.what;
        // Checks for leftovers as well as for the target: a temporary file in the same directory
        // would be listed beside it.
        EXPECT_EQ(dir.names(), std::vector<std::string>{"scene.vevs"}) << c.what;
        const std::vector<uint8_t> old = file_bytes(path);
        EXPECT_EQ(std::string(old.begin(), old.end()), "old sidecar") << c.what;
    }
}

TEST(ViewportSidecarWriter, UnwritableTargetsFailCleanly) {
    ScratchDirectory dir;
    {
        StreamedScene streamed(3);
        small_hierarchy(streamed);
        // The parent directory does not exist, so the write fails with no file made there.
        EXPECT_FALSE(streamed.write(dir.path + "/missing/scene.vevs"));
    }
    {
        // A directory under the target name cannot be replaced by a file: the rename fails.
        ASSERT_EQ(::mkdir((dir.path + "/taken.vevs").c_str(), 0700), 0);
        StreamedScene streamed(3);
        small_hierarchy(streamed);
        EXPECT_FALSE(streamed.write(dir.path + "/taken.vevs"));
    }
    // Covers both attempts: neither the missing directory nor a temporary file was left behind. In
    // the second attempt the failure comes at the rename, when the temporary file already exists
    // and has to be removed.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"taken.vevs"});
    struct stat info;
    ASSERT_EQ(::stat((dir.path + "/taken.vevs").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

}  // namespace
}  // namespace tessel::test_sidecar_file_writer
