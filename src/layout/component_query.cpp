// Finding ports and terminals by name through the reference hierarchy, with an explicit stack of
// visits in place of recursion.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "core/name_pattern.hpp"
#include "layout/component.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/query_item.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout/terminal.hpp"

namespace tessel {

std::optional<QueryItem> QueryItem::named(std::string_view pattern, int64_t index, std::string* refusal) {
    NamePattern::Refusal why = NamePattern::Refusal::syntax;
    auto compiled = NamePattern::compile(pattern, &why);
    if (!compiled) {
        if (refusal) *refusal = refused_pattern_message(pattern, why);
        return std::nullopt;
    }
    QueryItem item;
    item.pattern = std::make_shared<const NamePattern>(std::move(*compiled));
    item.index = index < 0 ? -1 : index;
    return item;
}

QueryItem QueryItem::any_depth() {
    QueryItem item;
    item.pattern = std::make_shared<const NamePattern>(*NamePattern::compile(""));
    item.index = any_depth_index;
    return item;
}

namespace {

// One visit: of a component (no reference) with the steps from `position` on, or of a reference,
// whose component is visited with the same steps and whose findings are then placed per element.
struct Visit {
    const Component* component = nullptr;
    const Reference* reference = nullptr;
    std::unique_ptr<Reference> element;  // a single lattice element picked by an index; owned here
    std::size_t position = 0;
    QueryResults* out = nullptr;           // where the findings of this visit go
    std::unique_ptr<QueryResults> found;   // reference visits: the component's findings, unplaced
    bool started = false;
    bool holds_cycle_mark = false;         // any-depth visits: listed in the walk's open set
    std::size_t next_reference = 0;
    // Instance numbers per name, for this visit only; never iterated.
    std::unordered_map<std::string, uint64_t> counter;
};

Visit component_visit(const Component* component, std::size_t position, QueryResults* out) {
    Visit visit;
    visit.component = component;
    visit.position = position;
    visit.out = out;
    return visit;
}

Visit reference_visit(const Reference* reference, std::unique_ptr<Reference> element, std::size_t position,
                      QueryResults* out) {
    Visit visit;
    visit.reference = element ? element.get() : reference;
    visit.element = std::move(element);
    visit.position = position;
    visit.out = out;
    visit.found = std::make_unique<QueryResults>();
    return visit;
}

// Whether this visit's count of earlier matches selects the match: every match for a negative
// index, otherwise the one whose number equals the index.
bool selects(int64_t index, uint64_t count) { return index < 0 || count == uint64_t(index); }

// The last step: ports, then 3D ports, then terminals whose names match, as fresh deep copies.
void select_by_name(const Component& component, const QueryItem& step, QueryResults& out) {
    std::unordered_map<std::string, uint64_t> counter;
    auto walk = [&](const auto& map, auto& list, auto copy) {
        for (const auto& [name, item] : map) {
            if (!item || !step.pattern->matches(name)) continue;
            uint64_t& count = counter[name];
            if (selects(step.index, count)) {
                CopyMemo memo;
                list.push_back(copy(item, memo));
            }
            ++count;
        }
    };
    walk(component.ports, out.ports, [](const std::shared_ptr<Port>& p, CopyMemo& memo) { return p->copy(memo); });
    walk(component.ports3d, out.ports3d,
         [](const std::shared_ptr<Port3D>& p, CopyMemo& memo) { return p->copy(memo); });
    walk(component.terminals, out.terminals,
         [](const std::shared_ptr<Terminal>& t, CopyMemo& memo) { return Terminal::copy(t, memo); });
}

// Appends what a reference's component yielded, placed by each lattice element in element order;
// each element's findings are copies of their own.
void place(const Reference& reference, const QueryResults& found, QueryResults& out, ErrorHandler& errors) {
    if (found.empty() || !reference.repetition.expandable(errors)) return;
    for (const Vector2i& offset : reference.repetition.offsets()) {
        const Vector2i translation = reference.placed_origin(offset);
        for (const auto& port : found.ports) {
            auto placed = std::make_shared<Port>(*port);
            placed->transform(translation, reference.x_reflection, reference.rotation, reference.scaling);
            out.ports.push_back(std::move(placed));
        }
        for (const auto& port : found.ports3d) {
            auto placed = std::make_shared<Port3D>(*port);
            placed->transform(translation, reference.x_reflection, reference.rotation, reference.scaling);
            out.ports3d.push_back(std::move(placed));
        }
        for (const auto& terminal : found.terminals) {
            auto placed = std::make_shared<Terminal>(*terminal);
            if (placed->structure) {
                placed->structure = placed->structure->copy();
                placed->structure->transform(translation, reference.rotation, reference.scaling,
                                             reference.x_reflection, errors);
            }
            out.terminals.push_back(std::move(placed));
        }
    }
}

// Runs the visits on `stack` until none is left, or until an any-depth step meets a reference
// cycle (reported).
void run_visits(std::span<const QueryItem> items, std::vector<Visit>& stack, ErrorHandler& errors) {
    // Any-depth visits open on the current path, by component and step: meeting one again means
    // the walk has entered a cycle that it would follow forever.
    std::set<std::pair<const Component*, std::size_t>> open;

    while (!stack.empty()) {
        Visit& visit = stack.back();

        if (visit.reference) {
            const Reference& reference = *visit.reference;
            if (!visit.started && reference.component) {
                visit.started = true;
                QueryResults* found = visit.found.get();
                const std::size_t position = visit.position;
                stack.push_back(component_visit(reference.component.get(), position, found));
                continue;
            }
            if (visit.started) place(reference, *visit.found, *visit.out, errors);
            stack.pop_back();
            continue;
        }

        const Component& component = *visit.component;
        const std::size_t position = visit.position;
        if (position >= items.size()) {
            stack.pop_back();
            continue;
        }
        const QueryItem& step = items[position];

        if (step.is_any_depth()) {
            if (!visit.started) {
                visit.started = true;
                if (!open.emplace(&component, position).second) {
                    errors.error("Query for any depth cannot follow the reference cycle through component '" +
                                 component.name + "'.");
                    stack.clear();
                    return;
                }
                visit.holds_cycle_mark = true;
                QueryResults* out = visit.out;
                stack.push_back(component_visit(&component, position + 1, out));
                continue;
            }
            if (visit.next_reference < component.references.size()) {
                const Reference* reference = component.references[visit.next_reference++].get();
                if (reference) {
                    QueryResults* out = visit.out;
                    stack.push_back(reference_visit(reference, nullptr, position, out));
                }
                continue;
            }
            open.erase({&component, position});
            stack.pop_back();
            continue;
        }

        if (position + 1 == items.size()) {
            select_by_name(component, step, *visit.out);
            stack.pop_back();
            continue;
        }

        // A reference step: follow the references whose component names match.
        bool pushed = false;
        while (!pushed && visit.next_reference < component.references.size()) {
            const Reference* reference = component.references[visit.next_reference++].get();
            if (!reference) continue;
            std::string name = reference->component_name();
            if (!step.pattern->matches(name)) continue;
            uint64_t& count = visit.counter[name];
            const uint64_t first = count;
            const uint64_t size = reference->repetition.size();
            count = first > UINT64_MAX - size ? UINT64_MAX : first + size;  // saturates
            QueryResults* out = visit.out;
            if (step.index < 0) {
                stack.push_back(reference_visit(reference, nullptr, position + 1, out));
                pushed = true;
            } else if (uint64_t(step.index) >= first && uint64_t(step.index) - first < size) {
                auto element = std::make_unique<Reference>(reference->get_repetition(uint64_t(step.index) - first, errors));
                stack.push_back(reference_visit(reference, std::move(element), position + 1, out));
                pushed = true;
            }
        }
        if (!pushed) stack.pop_back();
    }
}

}  // namespace

void Component::query(std::span<const QueryItem> items, QueryResults& results, ErrorHandler& errors) const {
    std::vector<Visit> stack;
    stack.push_back(component_visit(this, 0, &results));
    run_visits(items, stack, errors);
}

void Reference::query(std::span<const QueryItem> items, QueryResults& results, ErrorHandler& errors) const {
    std::vector<Visit> stack;
    stack.push_back(reference_visit(this, nullptr, 0, &results));
    run_visits(items, stack, errors);
}

}  // namespace tessel
