// The viewport scene: the immutable, flattened picture of one layout hierarchy the notebook viewer draws.
#pragma once

// One name for each operation that two descriptions of this subsystem name twice. The left column
// is the other name, which nothing in this folder uses; add a row when you meet another pair.
//
//   other name                                  name used here
//   ViewportCell, ViewportLayer,                ViewportCellRecord, ViewportLayerRecord,
//   ViewportGeometry, ViewportPlacement,        ViewportGeometryRecord, ViewportPlacementRecord,
//   ViewportLabel, ViewportPort,                ViewportLabelRecord, ViewportPortRecord,
//   ViewportConnection                          ViewportConnectionRecord
//   geometry/placement/label `source_id`        `tag`
//   geometry `implicit`                         `quad_coded`
//   placement `exact_origin`                    `base`
//   cell grid spill list                        `overflow_head`
//   per-cell summaries (own bounds, own-        cell_own_bounds, cell_own_bounds_known,
//   geometry flag, triangle total, edge total,  cell_triangle_totals, cell_edge_totals,
//   layer-run count, depth)                     cell_layer_run_counts, cell_levels
//   ViewportScene::placements, coordinates,     ViewportScene::materialize_placements,
//   ring_ends, mesh_vertices, triangles, edges  materialize_coordinates, ... materialize_edges
//   ViewportScene::mapped_geometry_bytes and    ViewportSceneMetadata fields, from
//   the other metadata counters                 viewport_scene_metadata (scene_metadata.hpp)
//   ViewportScene::ensure_chunk_verified        ViewportScene::ensure_chunk_valid
//   ViewportScene::direct_field_layout,         direct_field_layout(scene, layout),
//   ViewportScene::build_direct_field           build_direct_field(scene) (direct_field.hpp)
//   direct field top cell, values, mapped       ViewportDirectField::cell, samples,
//   values                                      mapped_samples
//   ViewportScene::check_records                ViewportScene::validate_cell_table
//   ViewportScene::cell_depth                   cell_hierarchy_depth
//   ViewportScene::from_component               build_viewport_scene_from_component
//   ViewportScene::accumulate_effective_counts  accumulate_effective_counts (effective_counts.hpp)
//   ViewportSceneBuilder::finish_bounds         finish_scene_bounds, finish_cell_bounds (one visit)
//   map_sidecar_file                            map_viewport_sidecar
//   read_scene_sidecar                          open_mapped_viewport_scene
//   chunk descriptor kind, variant              SidecarChunk::section, element_type
//   technology fingerprint (source record)      technology digest, SidecarSource::technology
//   write_scene_sidecar                         write_viewport_sidecar
//   ViewportSceneBuilder::write_geometry_section, write_geometry_section, write_payload_section,
//   write_payload_section,                      release_unneeded_staging_files over a
//   release_unneeded_staging_files              SidecarStagedScene (sidecar_file_writer.hpp)
//   SidecarWriter content hash, its flag        SidecarWriter::file_hash, file_hash_enabled
//   sidecar spatial scratch files               SidecarSpatialScratch
//   sidecar temporary name and rename           SidecarOutput (sidecar_output.hpp)
//   split_ring_loops                            split_ring_at_repeated_vertices
//   remove_repeated_vertices                    remove_repeated_points (core/point_runs.hpp)
//   grid snapping of a polygon built from       snapped_rings (geometry/rings.hpp), the grid
//   rings                                       passed by value
//   query_viewport_scene                        write_query_packet
//   pick_viewport_scene, ViewportScene::pick    pick(scene, ...) (viewport_pick.hpp)
//   ViewportScene::pick_in_cell                 the walk inside pick (viewport_pick.cpp)
//   ViewportScene::cell_dominant_layer          cell_dominant_layer(scene, cell) (cell_coverage.hpp)
//   ViewportScene::instance_origin_microns      instance_origin_microns(scene, ...) (density_painting.hpp)
//   AtlasRecipePlan state bytes open, in        atlas_cell_unvisited, atlas_cell_open,
//   progress, accepted, rejected                atlas_cell_resolved, atlas_cell_rejected
//   ViewportVisibilityFilter                    VisibilityFilters
//   ViewportScene::resolve_visibility           resolve_visibility(scene, ...) (visibility_filters.hpp)
//   ViewportScene::layer_mask                   layer_mask(scene, pairs) (visibility_filters.hpp)
//   builder `unit_factor`                       ViewportSceneBuilder::units
//   builder placement `child_name`              PlacementRecord::target_name
//   builder placement `point_list`,             placement.repetition_kind (points),
//   `record_offset`                             placement.tag
//   ViewportSceneBuilder::select_top_cell       ViewportSceneBuilder::find_top_cell
//   ViewportSceneBuilder::finish                ViewportSceneBuilder::has_dependency_cycle
//   stream_layout_file, load_oasis_stream       layout::read_layout_file
//   lattice_index_range                         repetition_index_range
//   grid_cell_index                             cell_index
//   sample_index_range                          raster_pixel_span
//   local_window_box                            inverse_transform_box
//   inverse_transform_box returning bool        inverse_transform_box_checked
//   orientation_sign                            segment_side
//   ramp_sum                                    clamped_series_sum
//   placement_is_integral_lattice               placement_is_integer_lattice
//   a query state's density canvas fields       RasterCanvas (raster_prepare_canvas, raster_blend_pixel)
//   coverage edge bitset                        RasterCoverageLayer::outline
//   raster context traversal steps, edge        RasterContext::coverage.budget probe_count,
//   sample tests, charged bytes                 test_count, bytes_used (request_budget.hpp)
//   RasterDescriptor                            write_raster_descriptor (raster_compositing.hpp)
//   query state `density painted`               ViewportQueryState::density.drawn
//   ViewportSceneBuilder::encode_geometry       encode_viewport_geometry (geometry_encoding.hpp)
//   geometry event `source_id`, circle flag     ViewportGeometryEvent::tag, ::circle
//   ViewportSceneBuilder::stage_geometry        ViewportGeometryStaging::stage (geometry_staging.hpp)
//   builder cell staging fields (chunks,        StagedCellSummary, by cell in
//   totals, layer runs, layers, bounds)         ViewportGeometryStaging::cells()
//   builder add_polygon, add_circle, add_path,  LayoutGeometryConversion (layout_geometry.hpp), the
//   append_geometry                             builder's `geometry_events`
//   builder scale_coordinate                    layout::scale_by_rational with builder.units
//   ViewportScene::append_staged_geometry       append_staged_geometry (staged_geometry_append.hpp)
//   parse_visibility_filters                    parse_visibility_filter (python/viewport)
//   visit_occurrence_placements,                the explicit-stack walk of query_walk.cpp
//   traverse_enumerated_elements                (its placement and enumerated-element steps)
//   collect_direct_candidate                    the collecting offer of `direct_pass`
//                                               (query_own_content.cpp)
//
// The sidecar holds no connections. A cell's layer list (`cell_layers`) holds the distinct
// layer indices of its own geometry in ascending order, in memory and in the sidecar alike.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/vector.hpp"
#include "viewport/scene/viewport_records.hpp"

namespace tessel {

struct ErrorHandler;
enum class SidecarCheck : uint8_t;
struct ViewportDirectField;
struct ViewportSceneMetadata;
struct ViewportSceneValidation;
class ViewportSidecarMapping;

// The tables that a mapped scene may keep in its sidecar. A builder fills them through
// `ViewportScene::bulk_tables`; everyone else reads them through the scene's accessors, which is
// what lets a mapped scene leave them empty. Bucket heads are -1 for an empty bucket.
struct ViewportBulkTables {
    std::vector<ViewportGeometryRecord> geometries;
    std::vector<ViewportPlacementRecord> placements;
    std::vector<Vector2i> repetition_points;
    std::vector<Vector2i> coordinates;
    std::vector<uint64_t> ring_ends;
    std::vector<Vector2d> mesh_vertices;
    std::vector<ViewportTriangle> triangles;
    std::vector<ViewportEdge> edges;
    std::vector<ViewportCellGrid> cell_grids;  // one per cell; always in memory
    std::vector<int64_t> bucket_heads;
    std::vector<ViewportSpatialEntry> spatial_entries;
};

// Views into the mapping of a scene opened from its sidecar, set by the open step: each pointer
// addresses the first stored element of its table, null when that table is in memory. Stored
// counts are the elements present in the file; total counts add the elements of quad-coded
// rectangles (4 coordinates, 1 ring end, 4 mesh vertices, 2 triangles, 4 edges each), which are
// computed from their records and never stored. All counts were checked against the file's size
// when it was opened. A non-null view makes the table mapped (counts, accessors, materialising and
// metadata follow it), but the readers in mapped_scene_storage.cpp reach the bytes only through the
// chunk table of `validation` (chunk_validation.hpp), which was checked against the mapping and
// hands out elements of checked chunks alone; a mapped table without that record reads as damaged.
struct ViewportMappedTables {
    const uint8_t* geometries = nullptr;
    const uint8_t* placements = nullptr;
    const uint8_t* repetition_points = nullptr;
    const uint8_t* coordinates = nullptr;
    const uint8_t* ring_ends = nullptr;
    const uint8_t* mesh_vertices = nullptr;
    const uint8_t* triangles = nullptr;
    const uint8_t* edges = nullptr;
    const uint8_t* bucket_heads = nullptr;
    const uint8_t* spatial_entries = nullptr;

    uint64_t geometry_count = 0;
    uint64_t placement_count = 0;
    uint64_t repetition_point_count = 0;
    uint64_t bucket_head_count = 0;
    uint64_t spatial_entry_count = 0;
    uint64_t stored_coordinate_count = 0;
    uint64_t stored_ring_end_count = 0;
    uint64_t stored_mesh_vertex_count = 0;
    uint64_t stored_triangle_count = 0;
    uint64_t stored_edge_count = 0;
    uint64_t total_coordinate_count = 0;
    uint64_t total_ring_end_count = 0;
    uint64_t total_mesh_vertex_count = 0;
    uint64_t total_triangle_count = 0;
    uint64_t total_edge_count = 0;
};

enum class ViewportElementKind : uint8_t { coordinate = 0, ring_end = 1, mesh_vertex = 2, triangle = 3, edge = 4 };

// The geometry whose range of one element kind holds an element, and its index; on failure the
// empty record and the geometry count.
struct ViewportElementOwner {
    ViewportGeometryRecord record;
    uint64_t geometry = 0;
};

// Built complete by a builder or by opening a sidecar, then shared by `shared_ptr` and never
// changed, except behind the const accessors: the failure flag (0 -> 1 once), the chunk check
// states, and the materialised tables (empty -> filled once, under the interpreter lock).
//
// Two storages, one set of readers. In memory every table is a vector. A mapped scene keeps the
// bulk tables in its sidecar (`mapped_tables`), checked chunk by chunk on first touch; its small
// tables (cells, layers, labels, ports, connections, cell grids, per-cell tables) are in memory
// all the same. The accessors hide the difference: every one checks its index against the table's
// count, and a failed read (bad index, damaged chunk, record that does not decode) returns the
// neutral value named at the accessor and sets the sticky failure flag of a mapped scene. Callers
// need not test each read: they test `sidecar_valid` after each step that matters and give up with
// `check_sidecar`'s error. An in-memory scene has no flag; its accessors still return the neutral
// values.
//
// Cells, layers, labels, ports and connections are read straight from their vectors, after the
// caller's own bounds check. Several request threads may read one scene at once: records are
// immutable, the flag is atomic, and only the materialising accessors (Python record methods, under
// the interpreter lock) write the bulk vectors of a mapped scene.
class ViewportScene {
public:
    ViewportScene() = default;
    // Shared, never copied: a copy would share the failure flag and mapping but not the tables.
    ViewportScene(const ViewportScene&) = delete;
    ViewportScene& operator=(const ViewportScene&) = delete;

    uint64_t top_cell = 0;
    // Instances of all placements, repetitions expanded; a builder fails rather than pass 2^64 - 1.
    uint64_t instance_count = 0;
    uint64_t hierarchy_depth = 0;  // longest placement chain below the top cell
    bool file_backed = false;
    bool cache_hit = false;
    std::string sidecar_path;
    // Keeps the mapped bytes alive for as long as any copy of the scene's pointers; null in memory.
    std::shared_ptr<ViewportSidecarMapping> sidecar_mapping;
    // Present exactly for a mapped scene; carries the sticky failure flag.
    std::shared_ptr<ViewportSceneValidation> validation;
    std::string direct_field_path;
    bool direct_field_cache_hit = false;
    std::shared_ptr<ViewportDirectField> direct_field;

    std::vector<ViewportCellRecord> cells;
    std::vector<ViewportLayerRecord> layers;
    std::vector<ViewportLabelRecord> labels;
    std::vector<ViewportPortRecord> ports;
    std::vector<ViewportConnectionRecord> connections;
    // Per cell: the distinct layer indices of the cell's own geometry, ascending.
    std::vector<std::vector<uint64_t>> cell_layers;
    // Per-cell tables from the sidecar's manifest; empty in a scene built in memory. The own
    // box covers the cell's own geometry only and means something only where its byte is set.
    std::vector<Box2i> cell_own_bounds;
    std::vector<uint8_t> cell_own_bounds_known;
    std::vector<uint64_t> cell_triangle_totals;
    std::vector<uint64_t> cell_edge_totals;
    std::vector<uint64_t> cell_layer_run_counts;
    // Longest placement chain from an unplaced cell down to the cell: a child's level is always
    // greater than its parent's, so a cell of the greatest level places nothing.
    std::vector<uint64_t> cell_levels;

    // For the open step of a scene whose sidecar is `sidecar_path` with content hash
    // `sidecar_hash` (direct_field_file.cpp): takes the direct field from the ".vevl" file beside
    // it when that file still fits, else builds the field and caches it there. Any failure of the
    // file leaves the in-memory field (or none); an exception on the way clears the path and the
    // hit flag. Reports nothing.
    void attach_direct_field(const std::string& sidecar_path, uint64_t sidecar_hash);

    // For builders and the open step only.
    ViewportBulkTables& bulk_tables() { return bulk_; }
    ViewportMappedTables& mapped_tables() { return mapped_; }
    const ViewportMappedTables& mapped_tables() const { return mapped_; }

    // Totals as callers index them: the mapped total when that table is mapped, else the vector's
    // size. They cannot fail.
    uint64_t geometry_count() const;
    uint64_t placement_count() const;
    uint64_t repetition_point_count() const;
    uint64_t coordinate_count() const;
    uint64_t ring_end_count() const;
    uint64_t mesh_vertex_count() const;
    uint64_t triangle_count() const;
    uint64_t edge_count() const;
    uint64_t spatial_bucket_head_count() const;
    uint64_t spatial_entry_count() const;

    // Failure values: a default record (`source_type` polygon); a default placement record whose
    // `child_cell` is a leaf (the first cell of the greatest level, 0 without a level table), so
    // that a walk through it leads nowhere.
    ViewportGeometryRecord geometry_record(uint64_t index) const;
    ViewportPlacementRecord placement_record(uint64_t index) const;
    // Failure values are zeros.
    Vector2i coordinate(uint64_t index) const;
    uint64_t ring_end(uint64_t index) const;
    Vector2d mesh_vertex(uint64_t index) const;
    ViewportTriangle triangle(uint64_t index) const;
    ViewportEdge edge(uint64_t index) const;
    Vector2i repetition_point(uint64_t index) const;
    // Failure values: a default grid (overflow head -1), -1, and the entry (0, -1).
    ViewportCellGrid cell_grid(uint64_t cell) const;
    int64_t spatial_bucket_head(uint64_t bucket) const;
    ViewportSpatialEntry spatial_entry(uint64_t entry) const;

    // Position of one instance of a placement: grid element (column, row), or point-list element
    // `point` (the other arguments are ignored by the other kind). False, with the scene marked
    // failed, for an element outside the repetition, an unknown repetition kind, or a position that
    // is not finite or leaves the int64 range; grid positions round half away from zero.
    bool instance_origin(const ViewportPlacementRecord& placement, uint32_t column, uint32_t row, uint64_t point,
                         Vector2i& out) const;

    // The geometry whose range of `kind` holds element `index`, by binary search over the geometry
    // records (whose ranges follow each other in order).
    ViewportElementOwner owner_of_element(uint64_t index, ViewportElementKind kind) const;

    // Whole tables for the Python record methods: the in-memory vector, filled on first use from
    // the mapped table (elements that fail hold their failure values) and kept for the scene's life.
    // Interpreter lock held: nothing else writes these vectors, and request code never reads them.
    const std::vector<ViewportPlacementRecord>& materialize_placements() const;
    const std::vector<Vector2i>& materialize_coordinates() const;
    const std::vector<uint64_t>& materialize_ring_ends() const;
    const std::vector<Vector2d>& materialize_mesh_vertices() const;
    const std::vector<ViewportTriangle>& materialize_triangles() const;
    const std::vector<ViewportEdge>& materialize_edges() const;

    // Finishing steps of a build (scene_finishing.hpp), run after triangulation and cell bounds are
    // final; each replaces what an earlier run made. False, with nothing or part of the step done,
    // when the cells' geometry ranges do not follow each other through the geometry table, or when
    // a read of a mapped table failed (the scene is then marked failed).
    bool collect_cell_layers();
    bool build_spatial_index();
    bool assign_resident_slots();
    // The eager check of a scene just loaded from its sidecar (cell_table_check.cpp): the small
    // tables fit together and the top cell is `expected_top_name`. Reports and changes nothing.
    bool validate_cell_table(std::string_view expected_top_name) const;
    // True for an in-memory scene, or when element `index` of a section (1..16) and element type
    // (0, or for the spatial index 1 bucket heads and 2 entries, counted from 0) lies in a chunk of
    // the sidecar that has passed its hash and record checks; the first touch of a chunk runs
    // them, once per scene whatever the number of threads. False, with the flag set, otherwise.
    bool ensure_chunk_valid(uint32_t section, uint32_t element_type, uint64_t index) const;

    // Sets the failure flag of a mapped scene (nothing in memory); always false, so that a failing
    // reader can `return mark_sidecar_failed(...);`. The first failure of a scene names its check,
    // its section (sidecar_format.hpp; 0 for none) and record (`sidecar_no_record` for none), which
    // the error message then gives; the form without arguments is the request walks' check that a
    // read agrees with the scene's own tables. The call that sets the flag also takes the scene's
    // sidecar out of the cache (`sidecar_path`, while that name still leads to the mapped file), so
    // that the next open rebuilds it; the scene keeps its mapping.
    bool mark_sidecar_failed() const;
    bool mark_sidecar_failed(SidecarCheck check, uint32_t section, uint64_t record, uint32_t element_type = 0) const;
    // True when the scene has no validation record or its flag is clear; otherwise false, after
    // reporting "Viewport scene sidecar validation failed: <check> (section, record)." (the first
    // failure's, sidecar_failure.hpp) unless `errors` holds an error already.
    bool check_sidecar(ErrorHandler& errors) const;
    // `check_sidecar` after first giving up (setting the flag of) a mapped scene whose file was
    // rewritten or cut short in place since it was mapped, so that its bytes are not read again (a
    // shortened file faults where it ends now). One `fstat`: for the first and the last check of
    // every request and table method, not for the checks inside their loops.
    bool check_sidecar_file(ErrorHandler& errors) const;
    // The last step of every request, whatever its outcome: one that failed on a mapped scene whose
    // file was rewritten or cut short in place while it ran read bytes that are not the checked
    // ones, so the scene is given up and its own message (a packet limit, say) gives way to the
    // sidecar's failure message (kept when the text cannot be allocated). One `fstat`, and only
    // after a failure.
    void end_request(ErrorHandler& errors) const noexcept;
    bool sidecar_valid() const;

private:
    friend ViewportSceneMetadata viewport_scene_metadata(const ViewportScene& scene);

    bool read_repetition_point(uint64_t index, Vector2i& out) const;
    uint64_t leaf_cell() const;

    // Readers of the mapped tables, one per table, called after the index check (mapped_scene_storage.cpp).
    ViewportGeometryRecord mapped_geometry_record(uint64_t index) const;
    ViewportPlacementRecord mapped_placement_record(uint64_t index) const;
    Vector2i mapped_coordinate(uint64_t index) const;
    uint64_t mapped_ring_end(uint64_t index) const;
    Vector2d mapped_mesh_vertex(uint64_t index) const;
    ViewportTriangle mapped_triangle(uint64_t index) const;
    ViewportEdge mapped_edge(uint64_t index) const;
    bool mapped_repetition_point(uint64_t index, Vector2i& out) const;
    int64_t mapped_spatial_bucket_head(uint64_t bucket) const;
    ViewportSpatialEntry mapped_spatial_entry(uint64_t entry) const;

    mutable ViewportBulkTables bulk_;
    ViewportMappedTables mapped_;
};

// Declared first in a request, so that `end_request` runs on every way out of it.
struct ViewportRequestEnd {
    const ViewportScene& scene;
    ErrorHandler& errors;
    ~ViewportRequestEnd() { scene.end_request(errors); }
};

}  // namespace tessel
