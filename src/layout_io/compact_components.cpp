// Compact components: the geometry lattices of a cell that share columns, rows and spacing become
// one component holding one copy of each shape, placed once with that repetition.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <string_view>
#include <tuple>

#include "core/fnv1a.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout_io/grouping_keys.hpp"
#include "layout_io/layout_builder.hpp"

namespace tessel::layout {

namespace {

constexpr uint64_t batch_limit = 4096;

constexpr uint64_t no_key = ~uint64_t(0);

// 64-bit FNV-1a, fed piece by piece.
struct ContentHash {
    uint64_t value = 0x14650fb0739d0383ull;
    void add(std::string_view bytes) {
        value = fnv1a64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), value);
    }
    std::string text() const {
        char digits[17];
        std::snprintf(digits, sizeof(digits), "%016llx", static_cast<unsigned long long>(value));
        return digits;
    }
};

struct AreaMember {
    const std::string* key;
    uint64_t key_id;
    CompactTesselBuilder::LatticeEntry entry;
};

// Members grouped by identical element (key bytes), then by x, then by y.
bool area_member_less(const AreaMember& m, const AreaMember& n) {
    if (m.key_id != n.key_id) return *m.key < *n.key;
    return std::tie(m.entry.x, m.entry.y) < std::tie(n.entry.x, n.entry.y);
}

bool offset_from(int64_t value, int64_t corner, int64_t& offset) {
    const __int128 exact = __int128(value) - corner;
    if (exact > std::numeric_limits<int64_t>::max()) return false;
    offset = static_cast<int64_t>(exact);
    return true;
}

}  // namespace

std::string geometry_key_text(const GeometryKey& key) {
    return element_group_key(key.rectangle ? 1 : 0, key.circle ? 1 : 0, key.layer, key.shape, key.properties);
}

bool CompactTesselBuilder::add_lattice_to_batch(std::size_t cell, std::size_t group, const Lattice& lattice,
                                                LatticeBatch& batch) {
    const LatticeShape shape{lattice.columns, lattice.rows, lattice.spacing[0], lattice.spacing[1]};
    batch.shapes[shape].push_back(LatticeEntry{group, lattice.origin[0], lattice.origin[1]});
    batch.least_group = std::min(batch.least_group, group);
    if (++batch.pending < batch_limit) return true;
    return flush_lattice_batch(cell, batch);
}

bool CompactTesselBuilder::flush_lattice_batch(std::size_t cell, LatticeBatch& batch) {
    std::map<LatticeShape, std::vector<LatticeEntry>> shapes;
    shapes.swap(batch.shapes);
    batch.pending = 0;
    batch.least_group = SIZE_MAX;
    for (auto& [shape, entries] : shapes) {
        if (!make_compact_composite(cell, shape, std::move(entries))) return false;
    }
    return true;
}

uint64_t CompactTesselBuilder::compact_key_id(std::size_t group) {
    if (group_compact_key.size() < groups.size()) group_compact_key.resize(groups.size(), no_key);
    uint64_t& id = group_compact_key[group];
    if (id == no_key) {
        const auto [entry, added] = compact_key_ids.emplace(
            geometry_key_text(std::get<GeometryKey>(groups[group].key)), compact_key_texts.size());
        if (added) compact_key_texts.push_back(&entry->first);
        id = entry->second;
    }
    return id;
}

bool CompactTesselBuilder::make_compact_composite(std::size_t cell, const LatticeShape& shape,
                                                  std::vector<LatticeEntry> entries) {
    if (entries.empty() || cell >= cells.size()) return true;
    std::vector<AreaMember> members;
    members.reserve(entries.size());
    for (const LatticeEntry& entry : entries) {
        if (entry.group >= groups.size() || !std::holds_alternative<GeometryKey>(groups[entry.group].key)) {
            errors->error("invalid compact area group");
            return false;
        }
        const uint64_t id = compact_key_id(entry.group);
        members.push_back(AreaMember{compact_key_texts[id], id, entry});
    }
    std::sort(members.begin(), members.end(), area_member_less);

    Vector2i corner{{members[0].entry.x, members[0].entry.y}};
    for (const AreaMember& member : members) {
        corner[0] = std::min(corner[0], member.entry.x);
        corner[1] = std::min(corner[1], member.entry.y);
    }
    // The content: key numbers and offsets; its name hashes the key texts and offsets.
    std::string content;
    content.reserve(24 * members.size());
    std::vector<Vector2i> offsets;
    offsets.reserve(members.size());
    for (const AreaMember& member : members) {
        Vector2i offset;
        if (!offset_from(member.entry.x, corner[0], offset[0]) || !offset_from(member.entry.y, corner[1], offset[1])) {
            // Too far apart to share one placement: each lattice gets a component of its own.
            for (const AreaMember& single : members) {
                if (!make_compact_composite(cell, shape, {single.entry})) return false;
            }
            return true;
        }
        append_key_u64(content, member.key_id);
        append_key_u64(content, static_cast<uint64_t>(offset[0]));
        append_key_u64(content, static_cast<uint64_t>(offset[1]));
        offsets.push_back(offset);
    }

    std::shared_ptr<Component> component;
    const auto found = compact_components.find(content);
    if (found != compact_components.end()) {
        component = found->second;
    } else {
        ContentHash hash;
        for (std::size_t i = 0; i < members.size(); ++i) {
            hash.add(*members[i].key);
            hash.add(std::string_view(content).substr(24 * i + 8, 16));
        }
        const std::string base = "_VELTRIX_COMPACT_" + hash.text();
        std::string name = base;
        for (uint64_t k = 1; used_names.count(name) > 0; ++k) name = base + "_" + std::to_string(k);
        auto made = std::make_shared<Component>(name, technology);
        for (std::size_t i = 0; i < members.size(); ++i) {
            const GeometryKey& key = std::get<GeometryKey>(groups[members[i].entry.group].key);
            std::shared_ptr<Structure> structure;
            if (!structure_from_key(key, offsets[i][0], offsets[i][1], true, settings.grid, *errors, structure))
                return false;
            made->structures[key.layer].push_back(std::move(structure));
        }
        used_names.insert(name);
        compact_components.emplace(std::move(content), made);
        component = std::move(made);
    }

    auto reference = std::make_shared<Reference>(component);
    reference->origin = corner;
    reference->repetition.columns = shape.columns;
    reference->repetition.rows = shape.rows;
    reference->repetition.spacing = Vector2i{{shape.spacing_x, shape.spacing_y}};
    cells[cell].component->references.push_back(std::move(reference));
    return true;
}

}  // namespace tessel::layout
