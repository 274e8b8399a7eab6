// The layout builder's cells: their unique names and the lookup of a placed cell's component.
#include "layout/component.hpp"
#include "layout_io/layout_builder.hpp"
#include "layout_io/unique_names.hpp"

namespace tessel::layout {

// Names in a file may repeat. emplace keeps the first cell under the plain name, so placements by
// that name go to the first one, while the unique name leads to each cell separately. With two
// cells named A at 0 and 1, A stays with 0.
std::string CompactTesselBuilder::register_cell_name(const std::string& name, std::size_t index) {
    std::string unique = take_unique_name(name, duplicate_counters, used_names);
    cell_by_name.emplace(name, index);
    cell_by_unique_name[unique] = index;
    return unique;
}

std::size_t CompactTesselBuilder::begin_cell(const std::string& name) {
    // The index is registered before the cell exists and becomes valid with the push_back below,
    // so no other cell may be added in between.
    const std::size_t index = cells.size();
    BuilderCell cell;
    cell.name = name;
    cell.unique_name = register_cell_name(name, index);
    cell.component = std::make_shared<Component>(cell.unique_name, technology);
    cells.push_back(std::move(cell));
    return index;
}

// Returns null for a target that is unknown or not selected and counts its placements in one
// warning per name. Events with 3 and 1 placements leave a single text that speaks of 4.
std::shared_ptr<Component> CompactTesselBuilder::referenced_component(const std::string& name,
                                                                      const std::unordered_set<std::size_t>& selected,
                                                                      uint64_t placements) {
    const auto found = cell_by_name.find(name);
    if (found != cell_by_name.end() && selected.count(found->second) > 0) return cells[found->second].component;
    // The warning is remembered by its index, as references into the vector would not survive its
    // growth. Entries of warnings must therefore not be removed or reordered.
    const auto [entry, added] = dropped_placements.emplace(name, CountedWarning{warnings.size(), 0});
    if (added) warnings.emplace_back();
    entry->second.count += placements;
    const uint64_t count = entry->second.count;
    warnings[entry->second.at] = "cell '" + name + "' missing in layout: " + std::to_string(count) +
                                 (count == 1 ? " placement of it was dropped" : " placements of it were dropped");
    return nullptr;
}

std::string CompactTesselBuilder::skipped_polygon_text(std::size_t cell, Layer layer, uint64_t count) const {
    const std::string where = " in cell '" + (cell < cells.size() ? cells[cell].name : std::string()) +
                              "' on layer " + layer_pair_text(layer);
    if (count == 1) return "layout polygon with fewer than three vertices was skipped" + where;
    return std::to_string(count) + " layout polygons with fewer than three vertices were skipped" + where;
}

// Keeps one warning per cell and layer and rewrites its text with the new total each time.
void CompactTesselBuilder::count_skipped_polygon(std::size_t cell, Layer layer, uint64_t count) {
    const auto [entry, added] = skipped_polygons.emplace(std::pair{cell, layer}, CountedWarning{warnings.size(), 0});
    if (added) warnings.emplace_back();
    entry->second.count += count;
    warnings[entry->second.at] = skipped_polygon_text(cell, layer, entry->second.count);
}

void CompactTesselBuilder::note_failed_cell(const std::string& shown, bool named) noexcept {
    try {
        failed_cell_shown = shown;
        failed_cell_named = named;
        // Set last, so that a failed string copy does not mark a half-stored name as noted.
        failed_cell_noted = true;
    } catch (const std::bad_alloc&) {
        // The message falls back on the cell's name as the builder holds it.
    }
}

}  // namespace tessel::layout
