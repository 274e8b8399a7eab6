// The layout builder's collection after reading: selection of the cells, compaction, references
// from the stored placements, the reference-cycle test and the components by name.
#include <algorithm>
#include <deque>
#include <limits>

#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "layout_io/layout_builder.hpp"
#include "layout_io/lattice_detection.hpp"

namespace tessel::layout {

namespace {

bool fits_int64(__int128 value) {
    return value >= std::numeric_limits<int64_t>::min() && value <= std::numeric_limits<int64_t>::max();
}

}  // namespace

// Adds the cell and what it places, directly or through others, to selected. Targets come both
// from single placements and from groups with a placement key. Cells selected by an earlier call
// are not walked again, as their targets were followed then. Unknown names are passed over here
// and reported by referenced_component.
void CompactTesselBuilder::mark_reachable(std::size_t cell, std::unordered_set<std::size_t>& selected) const {
    // An explicit list of pending cells: hierarchies may be deep.
    std::vector<std::size_t> pending{cell};
    auto visit = [&](const std::string& target) {
        const auto found = cell_by_name.find(target);
        if (found != cell_by_name.end() && selected.count(found->second) == 0) pending.push_back(found->second);
    };
    while (!pending.empty()) {
        const std::size_t c = pending.back();
        pending.pop_back();
        // A cell can be pending more than once, for example when two placements name it before it
        // is taken; only the first insert goes on.
        if (!selected.insert(c).second) continue;
        for (const std::size_t p : cells[c].placement_list) visit(placements[p].target);
        for (const std::size_t g : cells[c].group_list) {
            if (const auto* key = std::get_if<PlacementKey>(&groups[g].key)) visit(key->cell_name);
        }
    }
}

// Takes away cells that no remaining cell places, one after another. Cells on a cycle never reach
// degree 0, so fewer cells are taken than order holds. For A placing B and B placing A, none is
// taken and 0 < 2 reports the cycle.
bool CompactTesselBuilder::has_selected_cycle(const std::vector<std::size_t>& order,
                                              const std::unordered_set<std::size_t>& selected) const {
    std::unordered_map<std::size_t, uint64_t> in_degree;
    std::unordered_map<std::size_t, std::vector<std::size_t>> edges;
    for (const std::size_t c : order) in_degree[c] = 0;
    auto add_edge = [&](std::size_t from, const std::string& target) {
        const auto found = cell_by_name.find(target);
        if (found == cell_by_name.end() || selected.count(found->second) == 0) return;
        // Repeated placements of one target are counted each time, both as edges and in the
        // degree. A placing B twice gives B degree 2, which the loop below lowers twice.
        edges[from].push_back(found->second);
        ++in_degree[found->second];
    };
    for (const std::size_t c : order) {
        for (const std::size_t p : cells[c].placement_list) add_edge(c, placements[p].target);
        for (const std::size_t g : cells[c].group_list) {
            if (const auto* key = std::get_if<PlacementKey>(&groups[g].key)) add_edge(c, key->cell_name);
        }
    }
    std::deque<std::size_t> queue;
    for (const std::size_t c : order) {
        if (in_degree[c] == 0) queue.push_back(c);
    }
    std::size_t taken = 0;
    while (!queue.empty()) {
        const std::size_t c = queue.front();
        queue.pop_front();
        ++taken;
        const auto found = edges.find(c);
        if (found == edges.end()) continue;
        for (const std::size_t target : found->second) {
            if (--in_degree[target] == 0) queue.push_back(target);
        }
    }
    return taken < order.size();
}

// Tries to store the lattice as one reference with columns and rows. False means that an origin
// could not be computed and the load must stop. True with kept false means that the caller has to
// expand the instances, and nothing has been added yet.
bool CompactTesselBuilder::keep_lattice(const ReferenceEvent& event, const std::shared_ptr<Component>& target,
                                        bool& kept) {
    kept = false;
    const LayoutRepetition& repetition = event.repetition;
    if (!repetition.quarter_turn || repetition.columns == 0 || repetition.rows == 0) return true;
    // Upright: the file's columns run along x. Turned by an odd quarter turn: the file's rows run
    // along x, so the reference's columns are the file's rows.
    bool turned = false;
    // Zero steps satisfy both tests, and the upright reading is then taken.
    if (repetition.column_step[1] == 0 && repetition.row_step[0] == 0) {
        turned = false;
    } else if (repetition.column_step[0] == 0 && repetition.row_step[1] == 0) {
        turned = true;
    } else {
        return true;
    }
    const uint32_t columns = turned ? repetition.rows : repetition.columns;
    const uint32_t rows = turned ? repetition.columns : repetition.rows;
    // The instance at the reference's column c and row r.
    auto instance = [&](uint32_t c, uint32_t r, Vector2i& out) {
        // In the turned case the indices change places: reference column 1 and row 2 stand for the
        // file's column 2 and row 1.
        return turned ? placement_origin(event, r, c, 0, out) : placement_origin(event, c, r, 0, out);
    };
    Vector2i origin;
    if (!instance(0, 0, origin)) return false;
    int64_t dx = 0;
    int64_t dy = 0;
    Vector2i next;
    // With a single column there is no second instance to measure, and dx stays 0.
    if (columns >= 2) {
        if (!instance(1, 0, next)) return false;
        const __int128 d = __int128(next[0]) - origin[0];
        if (!fits_int64(d)) return true;
        dx = static_cast<int64_t>(d);
    }
    if (rows >= 2) {
        if (!instance(0, 1, next)) return false;
        const __int128 d = __int128(next[1]) - origin[1];
        if (!fits_int64(d)) return true;
        dy = static_cast<int64_t>(d);
    }
    // Rounding after scaling may space the instances unevenly; only an exact lattice is kept.
    for (uint32_t c = 2; c < columns; ++c) {
        if (!instance(c, 0, next)) return false;
        if (__int128(next[0]) != __int128(origin[0]) + __int128(c) * dx) return true;
    }
    for (uint32_t r = 2; r < rows; ++r) {
        if (!instance(0, r, next)) return false;
        if (__int128(next[1]) != __int128(origin[1]) + __int128(r) * dy) return true;
    }
    if (!lattice_extent_fits(columns, rows, dx, dy)) return true;
    add_reference_from_event(event, target, origin[0], origin[1], columns, rows, dx, dy);
    kept = true;
    return true;
}

// Adds the references of one placement event to its component, either as one lattice or one by
// one. References added before a failure are not taken back; collect_components then returns an
// empty map.
bool CompactTesselBuilder::collect_placement(const ReferenceEvent& event, const std::shared_ptr<Component>& target) {
    const LayoutRepetition& repetition = event.repetition;
    Vector2i origin;
    if (repetition.kind == LayoutRepetition::none) {
        if (!placement_origin(event, 0, 0, 0, origin)) return false;
        add_reference_from_event(event, target, origin[0], origin[1], 1, 1, 0, 0);
        return true;
    }
    if (repetition.kind == LayoutRepetition::explicit_offsets) {
        if (repetition.offsets.size() > expansion_bound) {
            errors->error("layout expanded instance count exceeds configured bound");
            return false;
        }
        for (std::size_t k = 0; k < repetition.offsets.size(); ++k) {
            if (!placement_origin(event, 0, 0, k, origin)) return false;
            add_reference_from_event(event, target, origin[0], origin[1], 1, 1, 0, 0);
        }
        return true;
    }
    if (repetition.kind == LayoutRepetition::lattice) {
        bool kept = false;
        if (!keep_lattice(event, target, kept)) return false;
        if (kept) return true;
    }
    // The bound applies only to instances that are expanded, so a kept lattice of 10000 by 10000
    // passes as one reference. The product is formed in 64 bits, since 65536 by 65536 would wrap
    // to 0 in 32.
    if (uint64_t(repetition.columns) * repetition.rows > expansion_bound) {
        errors->error("layout expanded instance count exceeds configured bound");
        return false;
    }
    for (uint32_t i = 0; i < repetition.columns; ++i) {
        for (uint32_t j = 0; j < repetition.rows; ++j) {
            if (!placement_origin(event, i, j, 0, origin)) return false;
            add_reference_from_event(event, target, origin[0], origin[1], 1, 1, 0, 0);
        }
    }
    return true;
}

// Turns the stored events into references and returns the components by unique name. Without
// requested names all cells are selected; otherwise the named ones and what they place. Any
// failure gives an empty map, with no partial result.
ComponentMap CompactTesselBuilder::collect_components() {
    std::unordered_set<std::size_t> selected;
    if (cell_names->empty()) {
        for (std::size_t c = 0; c < cells.size(); ++c) selected.insert(c);
    } else {
        for (const std::string& name : *cell_names) {
            const auto found = cell_by_unique_name.find(name);
            if (found != cell_by_unique_name.end()) mark_reachable(found->second, selected);
        }
    }
    // Cells are visited by ascending index, so warnings and compact names do not depend on hashing.
    std::vector<std::size_t> order(selected.begin(), selected.end());
    std::sort(order.begin(), order.end());

    // A cyclic hierarchy cannot be handed out: the load fails as an OASIS load fails in its reader.
    if (check_cycles && has_selected_cycle(order, selected)) {
        errors->error("reference cycle detected");
        return {};
    }
    if (compact && !finish_compaction(selected)) return {};
    for (const std::size_t c : order) {
        for (const std::size_t p : cells[c].placement_list) {
            const ReferenceEvent& event = placements[p];
            const std::shared_ptr<Component> target =
                referenced_component(event.target, selected, instance_count(event.repetition));
            if (!target) continue;
            if (!collect_placement(event, target)) return {};
        }
    }
    // Catches errors that were reported without a false return, including those from the reading
    // before this call.
    if (errors->has_error()) return {};

    ComponentMap result;
    // Unique names serve as keys because plain names can repeat.
    for (const std::size_t c : order) result.emplace(cells[c].unique_name, cells[c].component);
    for (const auto& [key, component] : compact_components) result.emplace(component->name, component);
    return result;
}

}  // namespace tessel::layout
