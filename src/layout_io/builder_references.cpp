// The layout builder's cell placements: stored until the cells are known, then made into references.
#include <algorithm>

#include "core/global_config.hpp"
#include "core/properties.hpp"
#include "core/worker_pool.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout_io/layout_builder.hpp"

namespace tessel::layout {

namespace {

// Origins placed singly made into shapes on the threads: from this many, in tasks of
// `origins_per_task`, a block of `origins_per_block` at a time (its shapes held aside meanwhile).
constexpr std::size_t shortest_threaded_origins = 2048;
// A full block makes 32768 / 256 = 128 tasks, and the shortest threaded run of 2048 origins makes
// 8.
constexpr std::size_t origins_per_task = 256;
constexpr std::size_t origins_per_block = 32768;

// Null stays null, so a reference without properties gets no empty object.
std::shared_ptr<Properties> copied(const std::shared_ptr<Properties>& properties) {
    return properties ? Properties::copy(*properties) : nullptr;
}

// One reference stands for a whole array of columns by rows; a single placement is passed as 1 by
// 1 with zero spacing. The properties are copied, so changing them on one reference leaves the
// others made from the same event or key alone.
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

// The cell index is checked before anything is stored, because add_reference_from_event later uses
// it unchecked. Repeated placements are stored even when compacting; only single ones go to the
// compact path.
bool CompactTesselBuilder::add_reference(const ReferenceEvent& reference) {
    if (!valid_cell(reference.cell_index)) return false;
    if (!compact || reference.repetition.kind != LayoutRepetition::none) {
        // The index is taken before the push, so it names the entry about to be added: with 7
        // placements stored, the cell records 7. Swapping the two lines would record one too many.
        cells[reference.cell_index].placement_list.push_back(placements.size());
        placements.push_back(reference);
        return true;
    }
    return add_compact_placement(reference);
}

// Makes a reference from a stored event, whose rotation, magnification, reflection and properties
// apply unchanged; position and array shape come from the caller.
void CompactTesselBuilder::add_reference_from_event(const ReferenceEvent& event,
                                                    const std::shared_ptr<Component>& target, int64_t x, int64_t y,
                                                    uint32_t columns, uint32_t rows, int64_t spacing_x,
                                                    int64_t spacing_y) {
    cells[event.cell_index].component->references.push_back(make_reference(target, x, y, event.rotation,
                                                                           event.magnification, event.x_reflection,
                                                                           columns, rows, spacing_x, spacing_y,
                                                                           event.properties));
}

// The counterpart for a compacted group, whose key holds what its placements have in common. The
// cell index is not checked here; emit_group_origin does that before calling.
void CompactTesselBuilder::add_reference_from_group(std::size_t cell, const PlacementKey& key,
                                                    const std::shared_ptr<Component>& target, int64_t x, int64_t y,
                                                    uint32_t columns, uint32_t rows, int64_t spacing_x,
                                                    int64_t spacing_y) {
    cells[cell].component->references.push_back(make_reference(target, x, y, key.rotation, key.magnification,
                                                               key.x_reflection, columns, rows, spacing_x,
                                                               spacing_y, key.properties));
}

// Turns one origin of a group into a reference or a shape, depending on which key the group holds.
// Only the placement branch uses `target`. The threaded emitters below fall back on this method
// for whatever they could not make, so that its messages reach `errors`.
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
    // The shape joins the layer's list only once it is made, so a failure leaves the cell as it
    // was.
    if (!structure_from_key(key, x, y, true, settings.grid, *errors, structure)) return false;
    cells[cell].component->structures[key.layer].push_back(std::move(structure));
    return true;
}

// Makes the shapes on the threads but adds them on the calling thread, in the order of `origins`.
// On failure it stops at the first origin that cannot be placed, with the earlier ones already in
// the cell.
bool CompactTesselBuilder::emit_group_origins(std::size_t cell, std::size_t group,
                                              const std::shared_ptr<Component>& target,
                                              std::span<const OriginRecord> origins) {
    // Null both for a group out of range and for a placement group. Either goes through the loop
    // below, where emit_group_origin reports the bad group.
    const GeometryKey* key = group < groups.size() ? std::get_if<GeometryKey>(&groups[group].key) : nullptr;
    // Placements, shapes with properties (copied for each) and few origins go one by one.
    if (!key || key->properties || cell >= cells.size() || origins.size() < shortest_threaded_origins) {
        for (const OriginRecord& origin : origins) {
            if (!emit_group_origin(cell, group, target, origin.x, origin.y)) return false;
        }
        return true;
    }
    std::vector<std::shared_ptr<Structure>> made;
    // Blocks bound how many finished shapes wait outside the cell: 70000 origins go as 32768,
    // 32768 and 4464.
    for (std::size_t block = 0; block < origins.size(); block += origins_per_block) {
        const std::span<const OriginRecord> part = origins.subspan(block, std::min(origins_per_block, origins.size() - block));
        // Every slot starts null, and each is written by one task alone, so the tasks need no
        // lock.
        made.assign(part.size(), nullptr);
        parallel_ranges(part.size(), origins_per_task, [&](std::size_t first, std::size_t last) {
            const ScopedGridSettings scoped(settings);
            // Messages from the tasks would come in no fixed order, so they are discarded; a null
            // slot is all that tells of a failure.
            ErrorHandler unused;
            for (std::size_t i = first; i < last; ++i) {
                if (!structure_from_key(*key, part[i].x, part[i].y, true, settings.grid, unused, made[i]))
                    made[i].reset();
            }
        });
        // A shape not made is made again here, where its message is reported after the shapes before it.
        for (std::size_t i = 0; i < part.size(); ++i) {
            if (!made[i]) {
                if (!emit_group_origin(cell, group, target, part[i].x, part[i].y)) return false;
                continue;
            }
            cells[cell].component->structures[key->layer].push_back(std::move(made[i]));
        }
    }
    return true;
}

// Meant for groups with exactly one origin, since a key may give up its outline to the shape and
// cannot serve a second. `singles` is emptied only on success.
bool CompactTesselBuilder::emit_single_origins(std::size_t cell, std::vector<SingleOrigin>& singles) {
    // Checked before any key is spent, and once for all blocks, because the appending below uses
    // the cell directly.
    if (cell >= cells.size()) {
        errors->error("invalid compact origin group");
        return false;
    }
    // Each group holds one origin: its key is spent on its one shape, by one thread.
    const auto plain_key = [this](std::size_t group) -> GeometryKey* {
        // Null for a group out of range, a placement, or a shape with properties; these leave
        // their slot empty and are handled by emit_group_origin.
        GeometryKey* key = group < groups.size() ? std::get_if<GeometryKey>(&groups[group].key) : nullptr;
        return key && !key->properties ? key : nullptr;
    };
    // Sized once for the largest block and not cleared between blocks: `make` sets or resets every
    // slot of the part in use.
    std::vector<std::shared_ptr<Structure>> made(std::min(singles.size(), origins_per_block));
    for (std::size_t block = 0; block < singles.size(); block += origins_per_block) {
        const std::size_t size = std::min(origins_per_block, singles.size() - block);
        const SingleOrigin* part = singles.data() + block;
        const auto make = [&](std::size_t first, std::size_t last) {
            ErrorHandler unused;
            for (std::size_t i = first; i < last; ++i) {
                GeometryKey* key = plain_key(part[i].group);
                // The retry below reads this same key, so it relies on a failed call leaving the
                // outline in place.
                if (!key || !structure_from_spent_key(*key, part[i].x, part[i].y, settings.grid, unused, made[i]))
                    made[i].reset();
            }
        };
        // A short block, such as the last 1000 of 33768 origins, is made on the calling thread
        // without installing the grid settings again.
        if (size < shortest_threaded_origins) {
            make(0, size);
        } else {
            parallel_ranges(size, origins_per_task, [&](std::size_t first, std::size_t last) {
                const ScopedGridSettings scoped(settings);
                make(first, last);
            });
        }
        // A shape not made (or not plain) is placed here, where its message comes after the shapes
        // before it.
        for (std::size_t i = 0; i < size; ++i) {
            const std::size_t group = part[i].group;
            if (!made[i]) {
                if (!emit_group_origin(cell, group, nullptr, part[i].x, part[i].y)) return false;
                continue;
            }
            // A filled slot proves that the group holds a GeometryKey, so this get cannot throw.
            // The layer is still read from the key after its outline may have gone to the shape.
            GeometryKey& key = std::get<GeometryKey>(groups[group].key);
            append_structure(cell, key.layer, std::move(made[i]));
            // Nothing looks the group up any more (its outline, if the shape did not take it, goes).
            std::vector<Vector2i>().swap(key.shape);
        }
    }
    singles.clear();
    return true;
}

}  // namespace tessel::layout
