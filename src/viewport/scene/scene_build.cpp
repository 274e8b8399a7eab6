// The scene build of a streamed layout: top cell, selection, records, staged geometry, finishing.
#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error_handler.hpp"
#include "core/release_storage.hpp"
#include "viewport/scene/cell_table_check.hpp"
#include "viewport/scene/effective_counts.hpp"
#include "viewport/scene/geometry_staging.hpp"
#include "viewport/scene/scene_builder.hpp"
#include "viewport/scene/scene_finishing.hpp"
#include "viewport/scene/staged_geometry_append.hpp"
#include "viewport/scene/staged_resident_slots.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

namespace {

// Turns the collected cells of a layout into a scene that holds the top cell and what can be
// reached from it. build_scene lets find_top_cell choose the root, numbers the reachable cells
// breadth first, fills the cell, placement and label tables in that numbering, and then runs the
// passes that need complete tables. Geometry is either copied from staging into memory or left
// staged with only its ranges recorded. The source lists are released on the way, so a builder
// cannot repeat a build from them.
void include_point(ViewportCellRecord& cell, const Vector2i& point) {
    if (!cell.bounds_valid) {
        cell.bounds = Box2i{point, point};
        cell.bounds_valid = true;
        return;
    }
    for (int axis = 0; axis < 2; ++axis) {
        cell.bounds.min[axis] = std::min(cell.bounds.min[axis], point[axis]);
        cell.bounds.max[axis] = std::max(cell.bounds.max[axis], point[axis]);
    }
}

// Null means that nothing is staged for the cell, either because there is no staging or because
// its table ends earlier; callers take that as a cell without geometry.
const StagedCellSummary* staged_summary(const ViewportGeometryStaging* staging, uint64_t cell) {
    if (!staging || cell >= staging->cells().size()) return nullptr;
    return &staging->cells()[cell];
}

}  // namespace

uint64_t ViewportSceneBuilder::find_top_cell() {
    const uint64_t count = cells.size();
    // A requested name is binding: if it is unknown or belongs to a synthetic cell, the build
    // fails instead of falling back to the automatic choice. The cell count serves as the "none"
    // result throughout.
    if (top_cell) {
        const auto found = cell_by_name.find(*top_cell);
        if (found != cell_by_name.end() && found->second < count && !cells[found->second].synthetic)
            return found->second;
        errors->error("Viewport top cell '" + *top_cell + "' was not found in the layout.");
        return count;
    }
    std::vector<uint8_t> referenced(count, 0);
    for (const CellRecord& cell : cells)
        for (const PlacementRecord& placement : cell.placements) {
            const uint64_t child = resolve_child(placement);
            if (child < count) referenced[child] = 1;
        }
    // Byte order of the unique names; the earlier cell stays on equal names. KLayout's context cell
    // sorts first ('$') and is unplaced, yet holds only properties: taken by default, the file
    // would open on an empty scene.
    const auto smallest = [&](bool skip_referenced) {
        uint64_t best = count;
        for (uint64_t index = 0; index < count; ++index) {
            const CellRecord& cell = cells[index];
            if (cell.synthetic || cell.source_name == klayout_context_cell_name ||
                (skip_referenced && referenced[index]))
                continue;
            if (best == count || cell.name.compare(cells[best].name) < 0) best = index;
        }
        return best;
    };
    // If TOP places A, and B is placed nowhere, A is skipped and B wins over TOP by name, however
    // little it contains.
    const uint64_t unplaced = smallest(true);
    // Every file cell placed by another means a cycle, which the build reports; the choice still
    // names the cell it is reported from.
    const uint64_t top = unplaced < count ? unplaced : smallest(false);
    // Cells exist, but each is synthetic or the context cell, so there is nothing to open.
    if (top == count && count != 0) errors->error("Viewport layout contains no cells.");
    return top;
}

std::shared_ptr<ViewportScene> ViewportSceneBuilder::build_scene(bool in_memory) {
    const uint64_t count = cells.size();
    if (count == 0) return nullptr;
    const uint64_t top = find_top_cell();
    if (top >= count) return nullptr;

    // Breadth first from the top cell; a cell's scene index is its position in the queue.
    std::vector<uint64_t> selection{top};
    std::unordered_map<uint64_t, uint64_t> new_index{{top, 0}};
    // The vector grows while it is walked, so the loop goes by position; iterators would be
    // invalidated by the push.
    for (uint64_t position = 0; position < selection.size(); ++position) {
        for (const PlacementRecord& placement : cells[selection[position]].placements) {
            const uint64_t child = resolve_child(placement);
            if (child >= count) {
                add_warning("cell '" + placement.target_name + "' missing in layout");
                continue;
            }
            // The size before the push is the position the child will get, and a child already
            // known is not queued again. If cell 7 places 3, 5 and 3, the scene indices are 7 to
            // 0, 3 to 1 and 5 to 2.
            if (new_index.emplace(child, selection.size()).second) selection.push_back(child);
        }
    }
    if (selected_cycle(selection, new_index)) return nullptr;

    auto scene = std::make_shared<ViewportScene>();
    selected_cells = selection;
    layer_indices.clear();
    const std::shared_ptr<const Technology> layer_technology = technology;
    for (const Layer& layer : used_layers) {
        layer_indices.emplace(layer, scene->layers.size());
        // The datatype is widened before the shift, as a 32-bit value would lose its bits. Layer 5
        // with datatype 1 gives 4294967301.
        const uint64_t key = uint64_t(layer.datatype) << 32 | layer.layer;
        scene->layers.push_back(make_viewport_layer_record(key, layer_technology));
    }

    // Each cell's lists are freed as soon as they are consumed, so that a large file never holds
    // them twice.
    for (uint64_t index = 0; index < count; ++index) {
        if (new_index.count(index) != 0) continue;
        release_storage(cells[index].labels);
        release_storage(cells[index].placements);
    }

    const ViewportGeometryStaging* staging = geometry_events ? geometry_events->staged_geometry() : nullptr;
    ViewportBulkTables& tables = scene->bulk_tables();
    scene->top_cell = 0;
    scene->cells.resize(selection.size());
    uint64_t staged_geometries = 0;  // geometry records before the next cell, when they stay staged
    for (uint64_t i = 0; i < selection.size(); ++i) {
        CellRecord& source = cells[selection[i]];
        ViewportCellRecord& cell = scene->cells[i];
        cell.name = source.name;
        cell.geometry_slot = -1;
        const StagedCellSummary* summary = staged_summary(staging, selection[i]);

        if (in_memory) {
            const uint64_t first = tables.geometries.size();
            if (summary) {
                for (const StagingChunk& chunk : summary->chunks) {
                    const auto append = [&](const StagedGeometry& record) {
                        return append_staged_geometry(*scene, layer_indices, i, record);
                    };
                    if (!staging->visit_chunk(chunk, append, *errors)) return nullptr;
                }
            }
            cell.geometry_range = {first, tables.geometries.size() - first};
        } else {
            const uint64_t staged = summary ? summary->geometry_count : 0;
            // Ranges count in the order of the selection, not of the file: staged counts 3, 0 and
            // 2 give (0, 3), (3, 0) and (3, 2). An empty cell still gets the running start, which
            // keeps the ranges consecutive.
            cell.geometry_range = {staged_geometries, staged};
            if (__builtin_add_overflow(staged_geometries, staged, &staged_geometries)) {
                errors->error("Viewport staged geometry count overflow.");
                return nullptr;
            }
        }
        // Must come before the labels are handled: this assigns the bounds outright and would
        // discard points that include_point had already added.
        if (summary && summary->has_bounds) {
            cell.bounds = summary->bounds;
            cell.bounds_valid = true;
        }

        const uint64_t first_placement = tables.placements.size();
        for (PlacementRecord& placement : source.placements) {
            const auto child = new_index.find(resolve_child(placement));
            if (child == new_index.end()) continue;  // missing from the file; warned above
            ViewportPlacementRecord record = placement.placement;
            record.parent_cell = i;
            record.child_cell = child->second;
            if (record.repetition_kind == viewport_repetition_points) {
                // The start is the table size before the insertion, so this line has to stay ahead
                // of the insert.
                record.point_range = {tables.repetition_points.size(), placement.offsets.size()};
                tables.repetition_points.insert(tables.repetition_points.end(), placement.offsets.begin(),
                                                placement.offsets.end());
            }
            // The total is summed over placement records, and an array counts with all its
            // instances, so a few records can exceed 64 bits; a wrapped total would pass for a
            // small scene.
            if (__builtin_add_overflow(scene->instance_count, viewport_instance_count(record),
                                       &scene->instance_count)) {
                errors->error("Viewport scene instance count overflow.");
                return nullptr;
            }
            tables.placements.push_back(record);
        }
        cell.placement_range = {first_placement, tables.placements.size() - first_placement};
        release_storage(source.placements);

        const uint64_t first_label = scene->labels.size();
        for (LabelRecord& label : source.labels) {
            // Every label event enters its layer into `used_layers`, so the lookup cannot miss.
            const auto layer = layer_indices.find(label.layer);
            if (layer == layer_indices.end()) {
                errors->error("Viewport scene tables are inconsistent.");
                return nullptr;
            }
            // Cell and layer are rewritten from the source to the scene's numbering before the
            // label is moved away.
            label.label.cell = i;
            label.label.layer = layer->second;
            include_point(cell, label.label.origin);
            scene->labels.push_back(std::move(label.label));
        }
        cell.label_range = {first_label, scene->labels.size() - first_label};
        release_storage(source.labels);
        // Empty, but starting at the current table end rather than at 0, so that these ranges too
        // follow one another.
        cell.port_range = {scene->ports.size(), 0};
        cell.connection_range = {scene->connections.size(), 0};
    }

    // Waits for the whole loop, since a placed cell may stand later in the queue than its parent
    // and would still be blank inside it.
    if (!finish_scene_bounds(*scene, *errors)) return nullptr;

    if (in_memory) {
        // The ranges were laid out above, one cell after the other, so these cannot refuse them.
        if (!scene->assign_resident_slots() || !scene->build_spatial_index() || !scene->collect_cell_layers()) {
            errors->error("Viewport scene tables are inconsistent.");
            return nullptr;
        }
    } else {
        // The geometry tables are empty in this mode, so the slots are chosen from the staging
        // summaries. The list runs parallel to scene->cells, with null for cells that have nothing
        // staged.
        std::vector<const StagedCellSummary*> summaries;
        summaries.reserve(selection.size());
        for (const uint64_t cell : selection) summaries.push_back(staged_summary(staging, cell));
        assign_staged_resident_slots(scene->cells, summaries);
    }

    // One array is handed to all the calls, so marks left by an earlier cell are still there for
    // the later ones.
    std::vector<uint8_t> marks(scene->cells.size(), 0);
    for (uint64_t cell = 0; cell < scene->cells.size(); ++cell)
        accumulate_effective_counts(cell, scene->cells, tables.placements, marks);
    return scene;
}

}  // namespace tessel
