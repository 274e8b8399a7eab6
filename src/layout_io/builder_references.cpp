// The layout builder's cell placements: stored until the cells are known, then made into references.
#include "core/properties.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout_io/layout_builder.hpp"

namespace tessel::layout {

namespace {

std::shared_ptr<Properties> copied(const std::shared_ptr<Properties>& properties) {
    return properties ? Properties::copy(*properties) : nullptr;
}

std::shared_ptr<Reference> make_reference(const std::shared_ptr<Component>& target, int64_t x, int64_t y,
                                          double rotation, double magnification, bool x_reflection,
                                          uint32_t columns, uint32_t rows, int64_t spacing_x, int64_t spacing_y,
                                          const std::shared_ptr<Properties>& properties) {
    auto reference = std::make_shared<Reference>(target);
    reference->origin = Vector2i{x, y};
    reference->rotation = rotation;
    reference->scaling = magnification;
    reference->x_reflection = x_reflection;
    reference->repetition.columns = columns;
    reference->repetition.rows = rows;
    reference->repetition.spacing = Vector2i{spacing_x, spacing_y};
    reference->properties = copied(properties);
    return reference;
}

}  // namespace

bool CompactTesselBuilder::add_reference(const ReferenceEvent& reference) {
    if (!valid_cell(reference.cell_index)) return false;
    if (!compact || reference.repetition.kind != LayoutRepetition::none) {
        cells[reference.cell_index].placement_list.push_back(placements.size());
        placements.push_back(reference);
        return true;
    }
    return add_compact_placement(reference);
}

void CompactTesselBuilder::add_reference_from_event(const ReferenceEvent& event,
                                                    const std::shared_ptr<Component>& target, int64_t x, int64_t y,
                                                    uint32_t columns, uint32_t rows, int64_t spacing_x,
                                                    int64_t spacing_y) {
    cells[event.cell_index].component->references.push_back(make_reference(target, x, y, event.rotation,
                                                                           event.magnification, event.x_reflection,
                                                                           columns, rows, spacing_x, spacing_y,
                                                                           event.properties));
}

void CompactTesselBuilder::add_reference_from_group(std::size_t cell, const PlacementKey& key,
                                                    const std::shared_ptr<Component>& target, int64_t x, int64_t y,
                                                    uint32_t columns, uint32_t rows, int64_t spacing_x,
                                                    int64_t spacing_y) {
    cells[cell].component->references.push_back(make_reference(target, x, y, key.rotation, key.magnification,
                                                               key.x_reflection, columns, rows, spacing_x,
                                                               spacing_y, key.properties));
}

bool CompactTesselBuilder::emit_group_origin(std::size_t cell, std::size_t group,
                                             const std::shared_ptr<Component>& target, int64_t x, int64_t y) {
    if (group >= groups.size() || cell >= cells.size()) {
        errors->error("invalid compact origin group");
        return false;
    }
    if (const auto* placement = std::get_if<PlacementKey>(&groups[group].key)) {
        add_reference_from_group(cell, *placement, target, x, y, 1, 1, 0, 0);
        return true;
    }
    const GeometryKey& key = std::get<GeometryKey>(groups[group].key);
    std::shared_ptr<Structure> structure;
    if (!structure_from_key(key, x, y, true, settings.grid, *errors, structure)) return false;
    cells[cell].component->structures[key.layer].push_back(std::move(structure));
    return true;
}

}  // namespace tessel::layout
