// The bounds-checked readers of a viewport scene's tables and its sticky failure flag.
#include <algorithm>
#include <utility>

#include "core/error_handler.hpp"
#include "viewport/sidecar/scene_validation.hpp"
#include "viewport/sidecar/sidecar_failure.hpp"
#include "viewport/sidecar/sidecar_format.hpp"
#include "viewport/sidecar/sidecar_mapping.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

// Reads each scene table from the mapped file when its pointer is set and from the bulk vectors
// otherwise, checking the index against the count of that same source. A reader given a bad index
// throws nothing: it records a failure and returns a placeholder. The failure state is sticky and
// atomic, so const readers can set it, and the first reason recorded is the one reported. Callers
// may therefore read many elements, but must ask sidecar_valid or check_sidecar before they rely
// on the results.
uint64_t ViewportScene::geometry_count() const {
    return mapped_.geometries != nullptr ? mapped_.geometry_count : bulk_.geometries.size();
}

uint64_t ViewportScene::placement_count() const {
    return mapped_.placements != nullptr ? mapped_.placement_count : bulk_.placements.size();
}

uint64_t ViewportScene::repetition_point_count() const {
    return mapped_.repetition_points != nullptr ? mapped_.repetition_point_count : bulk_.repetition_points.size();
}

uint64_t ViewportScene::coordinate_count() const {
    return mapped_.coordinates != nullptr ? mapped_.total_coordinate_count : bulk_.coordinates.size();
}

uint64_t ViewportScene::ring_end_count() const {
    return mapped_.ring_ends != nullptr ? mapped_.total_ring_end_count : bulk_.ring_ends.size();
}

uint64_t ViewportScene::mesh_vertex_count() const {
    return mapped_.mesh_vertices != nullptr ? mapped_.total_mesh_vertex_count : bulk_.mesh_vertices.size();
}

uint64_t ViewportScene::triangle_count() const {
    return mapped_.triangles != nullptr ? mapped_.total_triangle_count : bulk_.triangles.size();
}

uint64_t ViewportScene::edge_count() const {
    return mapped_.edges != nullptr ? mapped_.total_edge_count : bulk_.edges.size();
}

uint64_t ViewportScene::spatial_bucket_head_count() const {
    return mapped_.bucket_heads != nullptr ? mapped_.bucket_head_count : bulk_.bucket_heads.size();
}

uint64_t ViewportScene::spatial_entry_count() const {
    return mapped_.spatial_entries != nullptr ? mapped_.spatial_entry_count : bulk_.spatial_entries.size();
}

ViewportGeometryRecord ViewportScene::geometry_record(uint64_t index) const {
    if (index >= geometry_count()) {
        mark_sidecar_failed(SidecarCheck::index_past_table, sidecar_section_geometries, index);
        return {};
    }
    if (mapped_.geometries != nullptr) return mapped_geometry_record(index);
    return bulk_.geometries[index];
}

ViewportPlacementRecord ViewportScene::placement_record(uint64_t index) const {
    if (index < placement_count()) {
        if (mapped_.placements != nullptr) return mapped_placement_record(index);
        return bulk_.placements[index];
    }
    mark_sidecar_failed(SidecarCheck::index_past_table, sidecar_section_placements, index);
    ViewportPlacementRecord empty;
    // A caller may follow child_cell before it looks at the failure flag, so the placeholder names
    // the cell leaf_cell() picks. In a built scene index 0 is the top cell, and following that
    // would start the descent again.
    empty.child_cell = leaf_cell();
    return empty;
}

uint64_t ViewportScene::leaf_cell() const {
    // Equal levels give the first such cell: levels 0, 2, 1, 2 give index 1. With no levels the
    // result is 0, which need not be an existing cell.
    const auto deepest = std::max_element(cell_levels.begin(), cell_levels.end());
    return deepest == cell_levels.end() ? 0 : uint64_t(deepest - cell_levels.begin());
}

Vector2i ViewportScene::coordinate(uint64_t index) const {
    if (index >= coordinate_count()) {
        mark_sidecar_failed(SidecarCheck::index_past_table, sidecar_section_coordinates, index);
        return {};
    }
    if (mapped_.coordinates != nullptr) return mapped_coordinate(index);
    return bulk_.coordinates[index];
}

uint64_t ViewportScene::ring_end(uint64_t index) const {
    if (index >= ring_end_count()) {
        mark_sidecar_failed(SidecarCheck::index_past_table, sidecar_section_ring_ends, index);
        return 0;
    }
    if (mapped_.ring_ends != nullptr) return mapped_ring_end(index);
    return bulk_.ring_ends[index];
}

Vector2d ViewportScene::mesh_vertex(uint64_t index) const {
    if (index >= mesh_vertex_count()) {
        mark_sidecar_failed(SidecarCheck::index_past_table, sidecar_section_mesh_vertices, index);
        return {};
    }
    if (mapped_.mesh_vertices != nullptr) return mapped_mesh_vertex(index);
    return bulk_.mesh_vertices[index];
}

ViewportTriangle ViewportScene::triangle(uint64_t index) const {
    if (index >= triangle_count()) {
        mark_sidecar_failed(SidecarCheck::index_past_table, sidecar_section_triangles, index);
        return {};
    }
    if (mapped_.triangles != nullptr) return mapped_triangle(index);
    return bulk_.triangles[index];
}

ViewportEdge ViewportScene::edge(uint64_t index) const {
    if (index >= edge_count()) {
        mark_sidecar_failed(SidecarCheck::index_past_table, sidecar_section_edges, index);
        return {};
    }
    if (mapped_.edges != nullptr) return mapped_edge(index);
    return bulk_.edges[index];
}

bool ViewportScene::read_repetition_point(uint64_t index, Vector2i& out) const {
    // The failure call returns false by design, so it can be returned directly; `out` is left
    // untouched on this path.
    if (index >= repetition_point_count())
        return mark_sidecar_failed(SidecarCheck::index_past_table, sidecar_section_repetition_points, index);
    if (mapped_.repetition_points != nullptr) return mapped_repetition_point(index, out);
    out = bulk_.repetition_points[index];
    return true;
}

Vector2i ViewportScene::repetition_point(uint64_t index) const {
    Vector2i point;
    if (!read_repetition_point(index, point)) return {};
    return point;
}

ViewportCellGrid ViewportScene::cell_grid(uint64_t cell) const {
    // Grids are read from the bulk tables even in a mapped scene, and that table can be shorter
    // than `cells`, so both sizes are tested.
    if (cell >= cells.size() || cell >= bulk_.cell_grids.size()) {
        mark_sidecar_failed();
        return {};
    }
    return bulk_.cell_grids[cell];
}

int64_t ViewportScene::spatial_bucket_head(uint64_t bucket) const {
    if (bucket >= spatial_bucket_head_count()) {
        mark_sidecar_failed(SidecarCheck::index_past_table, sidecar_section_spatial_index, bucket,
                            sidecar_elements_bucket_heads);
        // A negative head cannot be mistaken for an entry index, whereas 0 would name the first
        // entry.
        return -1;
    }
    if (mapped_.bucket_heads != nullptr) return mapped_spatial_bucket_head(bucket);
    return bulk_.bucket_heads[bucket];
}

ViewportSpatialEntry ViewportScene::spatial_entry(uint64_t entry) const {
    if (entry >= spatial_entry_count()) {
        mark_sidecar_failed(SidecarCheck::index_past_table, sidecar_section_spatial_index, entry,
                            sidecar_elements_spatial_entries);
        return {};
    }
    if (mapped_.spatial_entries != nullptr) return mapped_spatial_entry(entry);
    return bulk_.spatial_entries[entry];
}

// Finds the geometry record whose range of the given kind holds the element, by binary search over
// the records. This relies on the ranges of that kind ascending in record order.
ViewportElementOwner ViewportScene::owner_of_element(uint64_t index, ViewportElementKind kind) const {
    uint64_t total = 0;
    switch (kind) {
        case ViewportElementKind::coordinate: total = coordinate_count(); break;
        case ViewportElementKind::ring_end: total = ring_end_count(); break;
        case ViewportElementKind::mesh_vertex: total = mesh_vertex_count(); break;
        case ViewportElementKind::triangle: total = triangle_count(); break;
        case ViewportElementKind::edge: total = edge_count(); break;
    }
    const uint64_t geometries = geometry_count();
    // The geometry count, one past the last record, marks the result as "no owner".
    ViewportElementOwner failure{{}, geometries};
    if (index >= total || geometries == 0) {
        mark_sidecar_failed();
        return failure;
    }
    uint64_t low = 0;
    uint64_t high = geometries;
    // Open are the records low up to but not including high. With ranges (first, count) of (0, 4),
    // (4, 0), (4, 3) and index 5, the middle record 1 is empty and sends the search right, where
    // record 2 holds the element. Empty ranges thus need no special case.
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        ViewportGeometryRecord record = geometry_record(middle);
        // A failed read returns a placeholder whose ranges would steer the search wrongly. The
        // flag is sticky, so a scene that had already failed earlier also ends here.
        if (!sidecar_valid()) return failure;
        ViewportRange range;
        switch (kind) {
            case ViewportElementKind::coordinate: range = record.coordinate_range; break;
            case ViewportElementKind::ring_end: range = record.ring_range; break;
            case ViewportElementKind::mesh_vertex: range = record.mesh_vertex_range; break;
            case ViewportElementKind::triangle: range = record.triangle_range; break;
            case ViewportElementKind::edge: range = record.edge_range; break;
        }
        // A range past the table's end would let the search settle on a record that cannot hold
        // the element; ranges out of order are caught the same way wherever they are met.
        if (range.first > total || range.count > total - range.first) break;
        // After this test index - range.first cannot wrap, and comparing that distance with the
        // count avoids the sum first + count, which could overflow.
        if (index < range.first) {
            high = middle;
        } else if (index - range.first < range.count) {
            return {std::move(record), middle};
        } else {
            low = middle + 1;
        }
    }
    // Reached when a range runs past its table or when the search finds no owner. The index was
    // below the total, so some record should have held it, and its absence means the tables
    // contradict each other.
    mark_sidecar_failed();
    return failure;
}

bool ViewportScene::mark_sidecar_failed() const {
    return mark_sidecar_failed(SidecarCheck::contradiction, 0, sidecar_no_record);
}

bool ViewportScene::mark_sidecar_failed(SidecarCheck check, uint32_t section, uint64_t record,
                                        uint32_t element_type) const {
    // A scene without validation state cannot remember a failure: sidecar_valid() stays true for
    // it, and the false returned here or the placeholder is the only sign.
    if (!validation) return false;
    uint64_t none = 0;
    // The exchange succeeds only while the stored value is still 0, so later failures do not
    // replace the first reason. It comes before the failed flag is raised, so that whoever sees
    // the flag also finds a reason to report. Of several threads failing at once, just the one
    // that turns the flag from 0 to 1 goes on to unlink the file.
    validation->first_failure.compare_exchange_strong(none, pack_sidecar_failure(check, section, element_type, record));
    // The reader that gives the scene up takes its file out of the cache, so that the next open
    // builds a sound one instead of mapping this one again; the scene keeps its own mapping.
    if (validation->failed.exchange(1) == 0 && sidecar_mapping && !sidecar_path.empty())
        sidecar_mapping->unlink_if_named(sidecar_path);
    return false;
}

// Catches a file altered under the mapping even if no reader met a bad value, since altered data
// can still look plausible. The change has to be recorded before check_sidecar reads the flag.
bool ViewportScene::check_sidecar_file(ErrorHandler& errors) const {
    if (sidecar_mapping && validation && !sidecar_mapping->unchanged())
        mark_sidecar_failed(SidecarCheck::file_changed, 0, sidecar_no_record);
    return check_sidecar(errors);
}

void ViewportScene::end_request(ErrorHandler& errors) const noexcept {
    // Acts only on a request that already has an error. If the scene has failed too, that error
    // may be a mere consequence, so its message is replaced by the reason stored for the scene.
    if (!errors.has_error() || !validation) return;
    if (sidecar_mapping && !sidecar_mapping->unchanged())
        mark_sidecar_failed(SidecarCheck::file_changed, 0, sidecar_no_record);
    if (sidecar_valid()) return;
    // Building the message can throw, for example on lack of memory, and an exception leaving a
    // noexcept function would end the program.
    try {
        errors.message = sidecar_failure_message(validation->first_failure.load());  // the warnings stay
    } catch (...) {
    }
}

bool ViewportScene::check_sidecar(ErrorHandler& errors) const {
    if (sidecar_valid()) return true;
    // An error already present is kept here, unlike in end_request. The validation pointer cannot
    // be null at this point, because sidecar_valid() returns true without one.
    if (!errors.has_error()) errors.error(sidecar_failure_message(validation->first_failure.load()));
    return false;
}

bool ViewportScene::sidecar_valid() const { return !validation || validation->failed.load() == 0; }

}  // namespace tessel
