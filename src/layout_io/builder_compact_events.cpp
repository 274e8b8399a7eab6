// The layout builder's events in compact mode: geometry and single placements join the groups of
// their cell, and only their origins are kept.
#include <bit>

#include "layout/component.hpp"
#include "layout/structure.hpp"
#include "layout_io/grouping_keys.hpp"
#include "layout_io/layout_builder.hpp"

namespace tessel::layout {

// Appends the group to the list all cells share and records its index in the cell. With an empty
// `key_text` nothing enters `group_keys`, so the caller must put the index into `plain_groups`
// itself, as `geometry_group` does, or later equal shapes would not find the group.
std::size_t CompactTesselBuilder::new_group(std::size_t cell, std::string key_text,
                                            std::variant<GeometryKey, PlacementKey>&& key) {
    const std::size_t index = groups.size();
    groups.push_back(CompactGroup{std::move(key), {}});
    // Grows in step with `groups`: `add_compact_origin` refuses an index that lies outside either
    // list.
    group_origin_counts.push_back(0);
    // Geometry without properties has no key text: its index is `plain_groups`.
    if (!key_text.empty()) cells[cell].group_keys.emplace(std::move(key_text), index);
    cells[cell].group_list.push_back(index);
    return index;
}

// Tries the cell's last group, then the hash index for keys without properties or the text map for
// the others, and makes a group when none matches. A given `hash` must be the `plain_key_hash` of
// these same fields; null has it computed here.
std::size_t CompactTesselBuilder::geometry_group(std::size_t cell, GeometryKey&& key, const uint64_t* hash) {
    BuilderCell& record = cells[cell];
    if (!key.properties && record.last_group < groups.size()) {
        // Runs of equal shapes without properties skip the lookup.
        const auto* last = std::get_if<GeometryKey>(&groups[record.last_group].key);
        if (last && !last->properties && last->rectangle == key.rectangle && last->circle == key.circle &&
            last->layer == key.layer && last->shape == key.shape)
            return record.last_group;
    }
    std::size_t index = SIZE_MAX;
    if (!has_key_properties(key.properties)) {
        // Keys without properties are equal exactly when their fields are.
        const uint64_t h = hash ? *hash
                                : plain_key_hash(key.rectangle, key.circle, key.layer, key.shape.data(), key.shape.size());
        // Different keys can share a hash, so the fields decide.
        index = record.plain_groups.find(h, [&](std::size_t g) {
            const auto* found = std::get_if<GeometryKey>(&groups[g].key);
            return found && found->rectangle == key.rectangle && found->circle == key.circle &&
                   found->layer == key.layer && found->shape == key.shape;
        });
        if (index == SIZE_MAX) {
            // This moves `key` away, which is why `h` is computed first.
            index = new_group(cell, std::string(), std::move(key));
            cells[cell].plain_groups.insert(h, index);
        }
    } else {
        std::string text = element_group_key(key.rectangle ? 1 : 0, key.circle ? 1 : 0, key.layer, key.shape,
                                             key.properties);
        const auto found = record.group_keys.find(text);
        index = found != record.group_keys.end() ? found->second : new_group(cell, std::move(text), std::move(key));
    }
    cells[cell].last_group = index;
    return index;
}

// Splits a shape into an outline relative to its minimum and that minimum as origin. Boxes 5 by 5
// with lower left corners at (10, 20) and (40, 20) both get the outline (0, 0), (0, 5), (5, 5),
// (5, 0), and so share one group with two origins.
bool CompactTesselBuilder::add_compact_geometry(std::size_t cell, GeometryKey&& key, Vector2i origin) {
    if (!key.circle) {
        Vector2i minimum;
        if (!canonical_outline(key.shape, canonical_scratch_, minimum)) {
            // Too wide to be expressed relative to one vertex: made as it is.
            return add_structure(cell, key, 0, 0);
        }
        // The outlines trade places: both lists keep their storage for the next shape.
        key.shape.swap(canonical_scratch_);
        // Only circles keep the origin the caller passed.
        origin = minimum;
    }
    const std::size_t group = geometry_group(cell, std::move(key));
    return add_compact_origin(group, origin[0], origin[1]);
}

bool CompactTesselBuilder::add_compact_placement(const ReferenceEvent& event) {
    BuilderCell& record = cells[event.cell_index];
    std::size_t index = SIZE_MAX;
    if (!event.properties && record.last_group < groups.size()) {
        // Rotation and magnification are compared by their bits, so 0.0 and -0.0 do not match here
        // and the text key decides. `last` points into `groups`, so it must not be used after
        // `new_group`, which can move the elements.
        const auto* last = std::get_if<PlacementKey>(&groups[record.last_group].key);
        if (last && !last->properties && last->cell_name == event.target &&
            std::bit_cast<uint64_t>(last->rotation) == std::bit_cast<uint64_t>(event.rotation) &&
            std::bit_cast<uint64_t>(last->magnification) == std::bit_cast<uint64_t>(event.magnification) &&
            last->x_reflection == event.x_reflection)
            index = record.last_group;
    }
    if (index == SIZE_MAX) {
        std::string text = reference_group_key(event.target, event.rotation, event.magnification, event.x_reflection,
                                               event.properties);
        const auto found = record.group_keys.find(text);
        if (found != record.group_keys.end()) {
            index = found->second;
        } else {
            PlacementKey key{event.target, event.rotation, event.magnification, event.x_reflection, event.properties};
            index = new_group(event.cell_index, std::move(text), std::move(key));
        }
    }
    cells[event.cell_index].last_group = index;
    // The origin is kept unscaled; for groups held in memory, `compact_group_in_memory` scales it
    // before the lattice search.
    return add_compact_origin(index, event.origin[0], event.origin[1]);
}

}  // namespace tessel::layout
