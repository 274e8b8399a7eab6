// The layout builder's name resolution at the end of an OASIS file: cells, placements and label
// texts known by a placeholder take their final names, and groups that became equal are merged.
#include "core/properties.hpp"
#include "core/worker_pool.hpp"
#include "layout/component.hpp"
#include "layout/label.hpp"
#include "layout/structure.hpp"
#include "layout_io/grouping_keys.hpp"
#include "layout_io/layout_builder.hpp"

namespace tessel::layout {

namespace {

// One lookup of the text as it was delivered. A replacement is never looked up again, so only the
// texts the map's placeholders stand in for change; the reader starts every placeholder with a byte
// that no OASIS name or text string may hold, so a real name never equals one.
void resolve(std::string& text, const std::unordered_map<std::string, std::string>& names) {
    const auto found = names.find(text);
    if (found != names.end()) text = found->second;
}

// Shapes per task of the walk that gives them their own properties.
constexpr std::size_t structures_per_task = 16384;

void copy_properties(BaseType& object) {
    if (object.properties) object.properties = Properties::copy(*object.properties);
}

std::string group_key_text(const CompactGroup& group) {
    if (const auto* key = std::get_if<PlacementKey>(&group.key))
        return reference_group_key(key->cell_name, key->rotation, key->magnification, key->x_reflection,
                                   key->properties);
    const GeometryKey& key = std::get<GeometryKey>(group.key);
    return element_group_key(key.rectangle ? 1 : 0, key.circle ? 1 : 0, key.layer, key.shape, key.properties);
}

}  // namespace

void CompactTesselBuilder::resolve_cell_names(const std::unordered_map<std::string, std::string>& names) {
    if (!names.empty()) {
        for (BuilderCell& cell : cells) {
            resolve(cell.name, names);
            for (auto& [layer, labels] : cell.component->labels) {
                for (const std::shared_ptr<Label>& label : labels) resolve(label->text, names);
            }
        }
        for (ReferenceEvent& event : placements) resolve(event.target, names);
        for (CompactGroup& group : groups) {
            if (auto* key = std::get_if<PlacementKey>(&group.key)) resolve(key->cell_name, names);
        }
    }

    // Unique names again, in index order, so that the first cell of a shared name keeps it plain.
    cell_by_name.clear();
    cell_by_unique_name.clear();
    used_names.clear();
    duplicate_counters.clear();
    for (std::size_t index = 0; index < cells.size(); ++index) {
        BuilderCell& cell = cells[index];
        cell.unique_name = register_cell_name(cell.name, index);
        cell.component->name = cell.unique_name;
    }

    // Warnings that name a cell name it as the file does.
    for (const auto& [where, counted] : skipped_polygons)
        warnings[counted.at] = skipped_polygon_text(where.first, where.second, counted.count);

    // Every object gets properties of its own: the reader rebuilt the shared objects in place.
    // Shapes are visited on the kernel's threads: a flat file's millions of them are a walk through
    // all the memory of the load, for a pointer that is mostly null.
    for (BuilderCell& cell : cells) {
        Component& component = *cell.component;
        copy_properties(component);
        for (auto& [layer, structures] : component.structures) {
            parallel_ranges(structures.size(), structures_per_task, [&structures](std::size_t first, std::size_t last) {
                for (std::size_t i = first; i < last; ++i) copy_properties(*structures[i]);
            });
        }
        for (auto& [layer, labels] : component.labels) {
            for (const std::shared_ptr<Label>& label : labels) copy_properties(*label);
        }
    }

    // Groups whose keys became equal merge into the first of them.
    group_redirect.resize(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) group_redirect[g] = g;
    for (BuilderCell& cell : cells) {
        std::map<std::string, std::size_t> keys;
        std::vector<std::size_t> list;
        for (const std::size_t g : cell.group_list) {
            // Geometry without properties keeps its key, which names nothing; its groups stay as
            // they are, found through the cell's hash index.
            const auto* geometry = std::get_if<GeometryKey>(&groups[g].key);
            if (geometry && !has_key_properties(geometry->properties)) {
                list.push_back(g);
                continue;
            }
            const auto [entry, added] = keys.emplace(group_key_text(groups[g]), g);
            if (added) {
                list.push_back(g);
                continue;
            }
            const std::size_t c = entry->second;
            group_redirect[g] = c;
            group_origin_counts[c] += group_origin_counts[g];
            group_origin_counts[g] = 0;
            if (!spill_file) {
                std::vector<Vector2i>& from = groups[g].origins;
                std::vector<Vector2i>& to = groups[c].origins;
                to.insert(to.end(), from.begin(), from.end());
                from.clear();
                from.shrink_to_fit();
            }
        }
        cell.group_keys = std::move(keys);
        cell.group_list = std::move(list);
    }
}

}  // namespace tessel::layout
