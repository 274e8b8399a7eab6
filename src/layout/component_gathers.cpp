// Structures, labels and polygons gathered by layer through the reference hierarchy, and the slice
// profile built on them.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/copy_memo.hpp"
#include "core/error_parts.hpp"
#include "core/exact_arithmetic.hpp"
#include "core/global_config.hpp"
#include "core/saturating.hpp"
#include "core/worker_pool.hpp"
#include "layout/component.hpp"
#include "layout/hierarchy_walk.hpp"
#include "layout/label.hpp"
#include "layout/placement.hpp"
#include "layout/polygon.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"

namespace tessel {

namespace {

// The depth of the components a reference places: one level less; a negative depth stays as it
// is, so it never reaches 0 and never wraps.
int32_t depth_below(int32_t depth) { return depth > 0 ? depth - 1 : depth; }

// One gather over a component and what its references place, down to a depth. `own(component,
// result)` appends a component's own content; `place(reference, gathered, result)` appends the
// referenced component's result, placed at every lattice element, and may take the gathered
// objects over.
template <class Result, class Own, class Place>
class Gather {
public:
    Gather(const NameSet& skip, ErrorHandler& errors, Own own, Place place)
        : skip_(skip), errors_(errors), own_(std::move(own)), place_(std::move(place)) {}

    void from_component(const Component& component, int32_t depth, Result& out) {
        HierarchyStep step(walk_, component, depth < 0, errors_);
        if (!step) return;
        if (!skip_.contains(component.name)) own_(component, out);
        if (depth == 0) return;
        for (const auto& reference : component.references)
            if (reference) from_reference(*reference, depth_below(depth), out);
    }

    void from_reference(const Reference& reference, int32_t depth, Result& out) {
        if (!reference.component || reference.repetition.size() == 0) return;
        // Nested lattices multiply: the content below is placed once per element of every lattice
        // on the path. Refused before the walk below, which would be wasted.
        const uint64_t outer = elements_;
        elements_ = nested_elements(outer, reference.repetition.size());
        if (expansion_fits(elements_, errors_)) {
            Result gathered;
            from_component(*reference.component, depth, gathered);
            place_(reference, gathered, out);
        }
        elements_ = outer;
    }

private:
    const NameSet& skip_;
    ErrorHandler& errors_;
    Own own_;
    Place place_;
    HierarchyWalk walk_;
    uint64_t elements_ = 1;  // elements placed along the current path
};

template <class Result, class Own, class Place>
Gather<Result, Own, Place> make_gather(const NameSet& skip, ErrorHandler& errors, Own own, Place place) {
    return Gather<Result, Own, Place>(skip, errors, std::move(own), std::move(place));
}

// --- own content: copies through one memo per component visit --------------------------------

void append_copies(const StructureList& source, StructureList& out, CopyMemo& memo) {
    for (const auto& structure : source)
        if (structure) out.push_back(copy_structure(structure.get(), memo));
}

void append_copies(const LabelList& source, LabelList& out, CopyMemo& memo) {
    for (const auto& label : source)
        if (label) out.push_back(label->copy(memo));
}

template <class List>
void append_layer_copies(const std::map<Layer, List>& source, const Layer& layer, List& out) {
    const auto it = source.find(layer);
    if (it == source.end()) return;
    CopyMemo memo;
    append_copies(it->second, out, memo);
}

template <class List>
void append_all_copies(const std::map<Layer, List>& source, std::map<Layer, List>& out) {
    CopyMemo memo;
    for (const auto& [layer, list] : source) append_copies(list, out[layer], memo);
}

// --- placing gathered content at every lattice element ----------------------------------------

std::shared_ptr<Structure> element_copy(const Structure& structure) { return structure.copy(); }
std::shared_ptr<Label> element_copy(const Label& label) { return std::make_shared<Label>(label); }

void apply(Structure& structure, const Placement& p, ErrorHandler& errors) {
    structure.transform(p.translation, p.rotation, p.scaling, p.x_reflection, errors);
}
void apply(Label& label, const Placement& p, ErrorHandler& errors) {
    label.transform(p.translation, p.rotation, p.scaling, p.x_reflection, errors);
}

// Objects listed more than once in gathered lists. A component that stores one object twice
// yields one copy twice (the copy memo keeps the sharing); such an object is copied for every
// element rather than taken over, so that no element's placement is applied to another's.
template <class Item>
class RepeatedItems {
public:
    void note(const std::vector<std::shared_ptr<Item>>& list) {
        for (const auto& item : list)
            if (!seen_.insert(item.get()).second) repeated_.insert(item.get());
    }
    bool contains(const Item* item) const { return repeated_.contains(item); }

private:
    std::unordered_set<const Item*> seen_;
    std::unordered_set<const Item*> repeated_;
};

// Placed objects per task of `place_list`: enough that a task outweighs handing it out, few enough
// that a large lattice spreads over the threads. Fixed rather than drawn from the thread count, so
// which gathered objects are taken over never depends on the threads.
constexpr std::size_t placed_per_task = 4096;

// Item by item and, for each, element by element: a copy for every element but the last, which
// takes the gathered object itself unless it is repeated or its elements are split between tasks
// (another task may still be copying it). The placed objects are written straight into their
// slots, so tasks on the kernel's threads fill consecutive runs of them; each task reports into a
// collector of its own, passed on in task order. No transform reads its collector, so the reports
// are those of one pass in order.
template <class Item>
void place_list(std::vector<std::shared_ptr<Item>>& gathered, const std::vector<Placement>& placements,
                const RepeatedItems<Item>& repeated, std::vector<std::shared_ptr<Item>>& out, ErrorHandler& errors) {
    const std::size_t elements = placements.size();
    if (elements == 0 || gathered.empty()) return;
    if (gathered.size() > (out.max_size() - out.size()) / elements) throw std::length_error("too many placed objects");
    const std::size_t first = out.size();
    const std::size_t total = gathered.size() * elements;
    out.resize(first + total);
    const std::size_t tasks = (total - 1) / placed_per_task + 1;
    std::vector<ErrorHandler> task_errors(tasks);
    // Polygon copies snap to the grid of the running thread: the workers take the caller's.
    const GridSettings grid = active_grid_settings();
    try {
        parallel_for(tasks, [&](std::size_t task) {
            const ScopedGridSettings scoped(grid);
            ErrorHandler& local = task_errors[task];
            const std::size_t begin = task * placed_per_task;
            const std::size_t end = std::min(total, begin + placed_per_task);
            for (std::size_t slot = begin; slot < end;) {
                const std::size_t index = slot / elements;
                const std::size_t item_first = index * elements;
                const std::size_t stop = std::min(end, item_first + elements);
                std::shared_ptr<Item>& item = gathered[index];
                const bool take_over =
                    item_first >= begin && item_first + elements <= end && !repeated.contains(item.get());
                for (; slot < stop; ++slot) {
                    const std::size_t e = slot - item_first;
                    std::shared_ptr<Item> placed =
                        take_over && e + 1 == elements ? std::move(item) : element_copy(*item);
                    apply(*placed, placements[e], local);
                    out[first + slot] = std::move(placed);
                }
            }
        });
    } catch (...) {
        // No empty slots are left behind.
        out.resize(first);
        throw;
    }
    for (const ErrorHandler& local : task_errors) pass_on_reports(local, errors);
}

template <class Item>
void place_items(const Reference& reference, std::vector<std::shared_ptr<Item>>& gathered,
                 std::vector<std::shared_ptr<Item>>& out, ErrorHandler& errors) {
    RepeatedItems<Item> repeated;
    repeated.note(gathered);
    place_list(gathered, element_placements(reference, errors), repeated, out, errors);
}

template <class Item>
void place_items_by_layer(const Reference& reference, std::map<Layer, std::vector<std::shared_ptr<Item>>>& gathered,
                          std::map<Layer, std::vector<std::shared_ptr<Item>>>& out, ErrorHandler& errors) {
    RepeatedItems<Item> repeated;
    for (const auto& [layer, list] : gathered) repeated.note(list);
    const std::vector<Placement> placements = element_placements(reference, errors);
    for (auto& [layer, list] : gathered) place_list(list, placements, repeated, out[layer], errors);
}

// --- the gathers shared by components and references ------------------------------------------

auto structures_on_layer(const Layer& layer, const NameSet& skip, ErrorHandler& errors) {
    return make_gather<StructureList>(
        skip, errors, [&layer](const Component& c, StructureList& out) { append_layer_copies(c.structures, layer, out); },
        [&errors](const Reference& r, StructureList& gathered, StructureList& out) {
            place_items(r, gathered, out, errors);
        });
}

auto structures_by_layer(const NameSet& skip, ErrorHandler& errors) {
    return make_gather<StructuresByLayer>(
        skip, errors, [](const Component& c, StructuresByLayer& out) { append_all_copies(c.structures, out); },
        [&errors](const Reference& r, StructuresByLayer& gathered, StructuresByLayer& out) {
            place_items_by_layer(r, gathered, out, errors);
        });
}

auto labels_on_layer(const Layer& layer, const NameSet& skip, ErrorHandler& errors) {
    return make_gather<LabelList>(
        skip, errors, [&layer](const Component& c, LabelList& out) { append_layer_copies(c.labels, layer, out); },
        [&errors](const Reference& r, LabelList& gathered, LabelList& out) { place_items(r, gathered, out, errors); });
}

auto labels_by_layer(const NameSet& skip, ErrorHandler& errors) {
    return make_gather<LabelsByLayer>(
        skip, errors, [](const Component& c, LabelsByLayer& out) { append_all_copies(c.labels, out); },
        [&errors](const Reference& r, LabelsByLayer& gathered, LabelsByLayer& out) {
            place_items_by_layer(r, gathered, out, errors);
        });
}

void append_polygons(const StructureList& list, std::vector<Polygon>& out, ErrorHandler& errors) {
    for (const auto& structure : list)
        if (structure) out.push_back(structure->to_polygon(errors));
}

auto polygons(bool one_layer, const Layer& layer, const NameSet& skip, ErrorHandler& errors) {
    return make_gather<std::vector<Polygon>>(
        skip, errors,
        [one_layer, &layer, &errors](const Component& c, std::vector<Polygon>& out) {
            if (one_layer) {
                const auto it = c.structures.find(layer);
                if (it != c.structures.end()) append_polygons(it->second, out, errors);
                return;
            }
            for (const auto& [key, list] : c.structures) append_polygons(list, out, errors);
        },
        [&errors](const Reference& r, std::vector<Polygon>& gathered, std::vector<Polygon>& out) {
            const std::vector<Placement> placements = element_placements(r, errors);
            for (Polygon& polygon : gathered) {
                for (std::size_t e = 0; e < placements.size(); ++e) {
                    Polygon placed = e + 1 == placements.size() ? std::move(polygon) : polygon;
                    apply(placed, placements[e], errors);
                    out.push_back(std::move(placed));
                }
            }
        });
}

}  // namespace

// --- components --------------------------------------------------------------------------------

void Component::get_structures_on_layer(StructureList& out, const Layer& layer, int32_t depth, const NameSet& skip,
                                        ErrorHandler& errors) const {
    structures_on_layer(layer, skip, errors).from_component(*this, depth, out);
}

void Component::get_structures_by_layer(StructuresByLayer& out, int32_t depth, const NameSet& skip,
                                        ErrorHandler& errors) const {
    structures_by_layer(skip, errors).from_component(*this, depth, out);
}

void Component::get_labels_on_layer(LabelList& out, const Layer& layer, int32_t depth, const NameSet& skip,
                                    ErrorHandler& errors) const {
    labels_on_layer(layer, skip, errors).from_component(*this, depth, out);
}

void Component::get_labels_by_layer(LabelsByLayer& out, int32_t depth, const NameSet& skip,
                                    ErrorHandler& errors) const {
    labels_by_layer(skip, errors).from_component(*this, depth, out);
}

std::vector<Polygon> Component::layer_polygons(bool one_layer, const Layer& layer, int32_t depth, const NameSet& skip,
                                               ErrorHandler& errors) const {
    std::vector<Polygon> out;
    polygons(one_layer, layer, skip, errors).from_component(*this, depth, out);
    return out;
}

std::vector<SliceProfileEntry> Component::slice_profile(int axis, const Vector2i& center, int64_t length,
                                                        int32_t depth, ErrorHandler& errors) const {
    std::vector<SliceProfileEntry> profile;
    if (axis != 0 && axis != 1) return profile;
    // Axis 0 slices along the line x = center.x, measuring in y; axis 1 the other way round.
    const int64_t position = center[axis];
    const int64_t c = center[1 - axis];
    const int64_t h = length / 2;
    const int64_t lo = saturating_add(c, -h);
    const int64_t hi = saturating_add(c, h);

    StructuresByLayer gathered;
    get_structures_by_layer(gathered, depth, NameSet{}, errors);
    for (const auto& [layer, list] : gathered) {
        for (const auto& structure : list) {
            for (const Interval& interval : structure->line_intervals(axis, position, errors)) {
                if (interval.lo > hi || interval.hi < lo) continue;
                const int64_t a = std::max(interval.lo, lo);
                const int64_t b = std::min(interval.hi, hi);
                profile.push_back(SliceProfileEntry{saturate_to_int64(int128(b) - a),
                                                    saturate_to_int64((int128(a) + b) / 2 - c), layer});
            }
        }
    }
    return profile;
}

// --- references --------------------------------------------------------------------------------

void Reference::get_structures_on_layer(StructureList& out, const Layer& layer, int32_t depth, const NameSet& skip,
                                        ErrorHandler& errors) const {
    structures_on_layer(layer, skip, errors).from_reference(*this, depth, out);
}

void Reference::get_structures_by_layer(StructuresByLayer& out, int32_t depth, const NameSet& skip,
                                        ErrorHandler& errors) const {
    structures_by_layer(skip, errors).from_reference(*this, depth, out);
}

void Reference::get_labels_on_layer(LabelList& out, const Layer& layer, int32_t depth, const NameSet& skip,
                                    ErrorHandler& errors) const {
    labels_on_layer(layer, skip, errors).from_reference(*this, depth, out);
}

void Reference::get_labels_by_layer(LabelsByLayer& out, int32_t depth, const NameSet& skip,
                                    ErrorHandler& errors) const {
    labels_by_layer(skip, errors).from_reference(*this, depth, out);
}

std::vector<Polygon> Reference::layer_polygons(bool one_layer, const Layer& layer, int32_t depth, const NameSet& skip,
                                               ErrorHandler& errors) const {
    std::vector<Polygon> out;
    polygons(one_layer, layer, skip, errors).from_reference(*this, depth, out);
    return out;
}

}  // namespace tessel
