// The scene builder's cells and their names, OASIS name resolution, labels, and the hand-off of geometry events.
#include "viewport/scene/scene_builder.hpp"

#include <limits>

#include "layout_io/unique_names.hpp"

namespace tessel {

// Collects cells, labels and placements from reader events, and passes polygons, circles and paths
// to `geometry_events` once the cell index is known to exist. A cell's index in `cells` is its
// handle in later events and in the name tables; cells are appended here and not removed or
// reordered, so an index stays good. begin_cell and add_synthetic_cell fill the name tables as
// cells arrive, and resolve_cell_names later empties them and names the file's cells again. The
// error handler is kept as a pointer and the technology as shared ownership.
ViewportSceneBuilder::ViewportSceneBuilder(std::shared_ptr<Technology> technology_,
                                           std::optional<std::string> top_cell_, GridSettings settings_,
                                           ErrorHandler& errors_)
    : technology(std::move(technology_)), top_cell(std::move(top_cell_)), settings(settings_), errors(&errors_) {}

ViewportSceneBuilder::~ViewportSceneBuilder() = default;

// Changes `duplicate_counters` and `used_names`, so a repeated call for one cell would use up a
// further name: call it once per cell.
std::string ViewportSceneBuilder::unique_cell_name(const std::string& source_name) {
    return layout::take_unique_name(source_name, duplicate_counters, used_names);
}

std::size_t ViewportSceneBuilder::begin_cell(const std::string& name) {
    const uint64_t index = cells.size();
    CellRecord cell;
    cell.source_name = name;
    cell.name = unique_cell_name(name);
    cells.push_back(std::move(cell));
    // emplace leaves an existing entry alone. When cells 0 and 3 both come as "A", the table keeps
    // "A" -> 0, so placements of "A" go to cell 0, while cell 3 is reached through its own unique
    // name.
    first_cell_by_source_name.emplace(name, index);
    // The name is read from the stored record because `cell` has been moved from.
    cell_by_name[cells.back().name] = index;
    return index;
}

uint64_t ViewportSceneBuilder::add_synthetic_cell(std::string_view prefix) {
    // A file may name its own cells like ours: skip numbers whose name is taken, so that every
    // scene cell keeps a name of its own.
    std::string name;
    // The counter advances for each name tried, also for one that is taken, and is shared by all
    // prefixes. With the counter at 3 and the name ending in 3 taken, the cell gets 4 and the
    // counter is left at 5.
    do {
        name = std::string(prefix) + std::to_string(synthetic_counter++);
    } while (used_names.count(name) > 0);
    const uint64_t index = cells.size();
    CellRecord cell;
    cell.source_name = name;
    cell.name = name;
    cell.synthetic = true;
    cells.push_back(std::move(cell));
    // Entering the name makes a file cell that later comes with it take another one. There is no
    // entry in `first_cell_by_source_name`, so a placement by file name does not find this cell.
    used_names.insert(name);
    cell_by_name[name] = index;
    return index;
}

bool ViewportSceneBuilder::valid_cell(std::size_t cell) {
    if (cell < cells.size()) return true;
    errors->error("layout element outside a cell");
    return false;
}

void ViewportSceneBuilder::resolve_cell_names(const std::unordered_map<std::string, std::string>& names) {
    // One lookup per text as delivered: a final name is never looked up again.
    const auto resolve = [&](std::string& text) {
        // With the entries "1" -> "2" and "2" -> "X", a text "1" ends as "2", not as "X".
        const auto found = names.find(text);
        if (found != names.end()) text = found->second;
    };
    if (!names.empty()) {
        for (CellRecord& cell : cells) {
            if (!cell.synthetic) resolve(cell.source_name);
            // Labels of synthetic cells are resolved too: a repeated label's text is held only
            // there.
            for (LabelRecord& label : cell.labels) resolve(label.label.text);
            for (PlacementRecord& placement : cell.placements) resolve(placement.target_name);
        }
    }
    // The tables were keyed by the names as delivered, so they are rebuilt from the cells.
    // Clearing the counters as well starts duplicate numbering afresh, without traces of names
    // that have since been replaced.
    first_cell_by_source_name.clear();
    cell_by_name.clear();
    duplicate_counters.clear();
    used_names.clear();
    // The repetition cells keep their names, so those are taken before any file cell is named.
    for (uint64_t index = 0; index < cells.size(); ++index) {
        if (cells[index].synthetic) used_names.insert(cells[index].name);
    }
    for (uint64_t index = 0; index < cells.size(); ++index) {
        CellRecord& cell = cells[index];
        if (!cell.synthetic) {
            cell.name = unique_cell_name(cell.source_name);
            // Cells are visited in ascending index, so when several resolve to the same name the
            // lowest index is again the one that placements reach.
            first_cell_by_source_name.emplace(cell.source_name, index);
        }
        cell_by_name[cell.name] = index;
    }
}

void ViewportSceneBuilder::set_cell_properties(std::size_t, layout::PropertiesPtr&&) {}

bool ViewportSceneBuilder::add_label(std::size_t cell, Layer layer, const layout::PointList& positions,
                                     const std::string& text, int32_t anchor, double rotation,
                                     double magnification, bool x_reflection,
                                     const layout::LayoutRepetition& repetition, const layout::PropertiesPtr&,
                                     uint64_t source_offset) {
    if (!valid_cell(cell)) return false;
    // The layer shows in the scene even when the event places nothing.
    used_layers.insert(layer);
    // A label event without positions is no error; returning here also avoids making a repetition
    // cell that nothing places.
    if (positions.empty()) return true;

    LabelRecord record;
    record.layer = layer;
    record.label.text = text;
    record.label.rotation = rotation;
    record.label.scaling = magnification;
    record.label.anchor = static_cast<uint32_t>(anchor);
    record.label.x_reflection = x_reflection;
    record.label.tag = source_offset;

    if (repetition.kind == layout::LayoutRepetition::none) {
        static const std::string what = "layout label coordinate";
        // One record serves as the template for all positions: the origin is overwritten in each
        // round and a copy is stored.
        for (const Vector2i& position : positions) {
            // Labels of earlier positions stay recorded when a later one fails.
            if (!scale_to_scene(position[0], what, record.label.origin[0]) ||
                !scale_to_scene(position[1], what, record.label.origin[1]))
                return false;
            record.label.cell = cell;
            cells[cell].labels.push_back(record);
        }
        return true;
    }

    // A repeated label is held once, at the origin of a cell of its own, and that cell is placed
    // with the repetition at every position.
    const uint64_t holder = add_synthetic_cell(synthetic_label_prefix);
    // Adding the holder may have moved the elements of `cells`, so cells are addressed by index
    // from here on and no reference is kept across that call.
    record.label.cell = holder;
    // The placement alone carries the position; an origin other than zero would shift each copy a
    // second time.
    record.label.origin = Vector2i{0, 0};
    cells[holder].labels.push_back(std::move(record));
    // Three positions with a 10 by 10 repetition store one label and three placements instead of
    // 300 labels.
    for (const Vector2i& position : positions) {
        PlacementRecord placement;
        // The target is known by index, so `target_name` stays empty and no name lookup is needed.
        placement.child_cell = holder;
        placement.placement.parent_cell = cell;
        placement.placement.tag = source_offset;
        // On failure the holder and the placements already added stay in the builder.
        if (!convert_placement(position[0], position[1], repetition, placement)) return false;
        cells[cell].placements.push_back(std::move(placement));
    }
    return true;
}

namespace {

// Reports the error and returns the false that the geometry events hand straight back to the
// reader.
bool no_geometry_conversion(ErrorHandler& errors) {
    errors.error("viewport layout geometry conversion is not available");
    return false;
}

}  // namespace

bool ViewportSceneBuilder::add_polygon(std::size_t cell, bool rectangle, Layer layer, const layout::PointList& points,
                                       const layout::LayoutRepetition& repetition, const layout::PropertiesPtr&,
                                       uint64_t source_offset) {
    if (!valid_cell(cell)) return false;
    if (!geometry_events) return no_geometry_conversion(*errors);
    // The builder passes itself along so that the receiver can reach its units, cells,
    // `used_layers` and error handler. The layer is not entered in `used_layers` here, unlike in
    // add_label.
    return geometry_events->add_polygon(*this, cell, rectangle, layer, points, repetition, source_offset);
}

bool ViewportSceneBuilder::add_circle(std::size_t cell, Layer layer, int64_t center_x, int64_t center_y,
                                      int64_t radius, const layout::LayoutRepetition& repetition,
                                      const layout::PropertiesPtr&, uint64_t source_offset) {
    // The index is tested before the receiver, so a bad index gives its own message even when no
    // receiver is set.
    if (!valid_cell(cell)) return false;
    if (!geometry_events) return no_geometry_conversion(*errors);
    return geometry_events->add_circle(*this, cell, layer, center_x, center_y, radius, repetition, source_offset);
}

bool ViewportSceneBuilder::add_path(std::size_t cell, Layer layer, const layout::PointList& points, int64_t width,
                                    bool width_scales, uint32_t path_type, int64_t begin_extension,
                                    int64_t end_extension, const layout::LayoutRepetition& repetition,
                                    const layout::PropertiesPtr&, uint64_t source_offset) {
    if (!valid_cell(cell)) return false;
    if (!geometry_events) return no_geometry_conversion(*errors);
    // Points, width and extensions go on unscaled, and the receiver's result becomes the result of
    // the event.
    return geometry_events->add_path(*this, cell, layer, points, width, width_scales, path_type, begin_extension,
                                     end_extension, repetition, source_offset);
}

}  // namespace tessel
