// The layout builder's cells: their unique names and the lookup of a placed cell's component.
#include "layout/component.hpp"
#include "layout_io/layout_builder.hpp"
#include "layout_io/unique_names.hpp"

namespace tessel::layout {

std::string CompactTesselBuilder::register_cell_name(const std::string& name, std::size_t index) {
    std::string unique = take_unique_name(name, duplicate_counters, used_names);
    cell_by_name.emplace(name, index);
    cell_by_unique_name[unique] = index;
    return unique;
}

std::size_t CompactTesselBuilder::begin_cell(const std::string& name) {
    const std::size_t index = cells.size();
    BuilderCell cell;
    cell.name = name;
    cell.unique_name = register_cell_name(name, index);
    cell.component = std::make_shared<Component>(cell.unique_name, technology);
    cells.push_back(std::move(cell));
    return index;
}

std::shared_ptr<Component> CompactTesselBuilder::referenced_component(const std::string& name,
                                                                      const std::unordered_set<std::size_t>& selected) {
    const auto found = cell_by_name.find(name);
    if (found != cell_by_name.end() && selected.count(found->second) > 0) return cells[found->second].component;
    add_warning("cell '" + name + "' missing in layout");
    return nullptr;
}

void CompactTesselBuilder::note_failed_cell(const std::string& shown, bool named) noexcept {
    try {
        failed_cell_shown = shown;
        failed_cell_named = named;
        failed_cell_noted = true;
    } catch (const std::bad_alloc&) {
        // The message falls back on the cell's name as the builder holds it.
    }
}

}  // namespace tessel::layout
