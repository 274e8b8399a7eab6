// The cells of a layout export: collected from a hierarchy, or copied for the pre-export function, and
// named so that every written cell carries a name of its own.
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"

namespace tessel {

namespace {

// A handle that neither owns nor frees the caller's component.
std::shared_ptr<Component> borrowed(Component* component) {
    return std::shared_ptr<Component>(component, [](Component*) {});
}

bool holds_reference_without_component(const Component& component) {
    for (const auto& reference : component.references)
        if (!reference || !reference->component) return true;
    return false;
}

bool names_non_empty_and_distinct(const Component::ExportList& list) {
    std::set<std::string> seen;
    for (const auto& component : list)
        if (component->name.empty() || !seen.insert(component->name).second) return false;
    return true;
}

std::string renamed_warning(const std::vector<std::string>& new_names) {
    std::string text =
        "The following components have been renamed in the layout because all names must be non-empty and unique: '";
    for (std::size_t i = 0; i < new_names.size(); ++i) {
        if (i > 0) text += "', '";
        text += new_names[i];
    }
    return text + "'.";
}

// The copies of one hierarchy for an export, in the order of a depth-first pre-order walk over the
// references of the copies as the pre-export function leaves them, with an explicit stack.
class ExportCopy {
public:
    ExportCopy(Component::ExportList& list, Component::ExportMap& map, CopyMemo& memo,
               const Component::PreExportFunction& pre_export)
        : list_(list), map_(map), memo_(memo), pre_export_(pre_export) {}

    // False when a copy cannot be made or the function fails.
    bool run(Component* root) {
        if (!visit(root, nullptr)) return false;
        while (!stack_.empty()) {
            // The function may change any copy it has seen, so the copy is held and its reference list
            // read afresh on every step.
            std::shared_ptr<Component> copy = stack_.back().copy;
            const std::size_t index = stack_.back().next_reference++;
            if (index >= copy->references.size()) {
                stack_.pop_back();
                continue;
            }
            std::shared_ptr<Reference> reference = copy->references[index];
            if (!reference || !reference->component) continue;
            std::shared_ptr<Component> target = reference->component;
            if (!visit(target.get(), target)) return false;
        }
        return true;
    }

    // Set when the copy failed on a component holding a reference without a component: its name.
    std::optional<std::string> blocked_by;

private:
    struct Frame {
        std::shared_ptr<Component> copy;
        std::size_t next_reference = 0;
    };

    // Copies `source` unless the map holds it, hands the copy to the function and enters it.
    // `owner` is the source's owning pointer, when there is one.
    bool visit(Component* source, std::shared_ptr<Component> owner) {
        if (map_.count(source)) return true;
        std::shared_ptr<Component> copy = source->copy(false, false, memo_);
        if (!copy) {
            if (holds_reference_without_component(*source)) blocked_by = source->name;
            return false;
        }
        if (pre_export_ && !pre_export_(copy)) return false;
        // The entry keeps the source alive with its copy: the map is keyed by the source's address,
        // which no other component may take while the map lives, even when the function drops the
        // last reference to the source from a copy it saw earlier.
        auto held = std::make_shared<std::pair<std::shared_ptr<Component>, std::shared_ptr<Component>>>(
            copy, std::move(owner));
        std::shared_ptr<Component> entry(held, copy.get());
        map_.emplace(source, entry);
        list_.push_back(entry);
        stack_.push_back(Frame{std::move(copy)});
        return true;
    }

    Component::ExportList& list_;
    Component::ExportMap& map_;
    CopyMemo& memo_;
    const Component::PreExportFunction& pre_export_;
    std::vector<Frame> stack_;
};

}  // namespace

void collect_export_components(Component* component, Component::ExportList& list, Component::ExportMap& map) {
    if (!component || map.count(component)) return;
    std::shared_ptr<Component> handle = borrowed(component);
    map.emplace(component, handle);
    list.push_back(handle);
    // Whatever the map holds was entered with everything it reaches, so the dependencies not held
    // yet, in their depth-first pre-order, are what a walk that stops at held components adds.
    for (const auto& dependency : component->dependencies())
        if (map.emplace(dependency.get(), dependency).second) list.push_back(dependency);
}

bool copy_export_components(Component* component, Component::ExportList& list, Component::ExportMap& map,
                            CopyMemo& memo, const Component::PreExportFunction& pre_export) {
    if (!component) return true;
    return ExportCopy(list, map, memo, pre_export).run(component);
}

bool prepare_export_components(const std::vector<Component*>& components, Component::ExportList& list,
                               Component::ExportMap& map, const Component::PreExportFunction& pre_export,
                               ErrorHandler& errors) {
    if (!pre_export) {
        for (Component* component : components) collect_export_components(component, list, map);
        if (names_non_empty_and_distinct(list)) return true;
        list.clear();
        map.clear();
    }

    CopyMemo memo;
    for (Component* component : components) {
        if (!component) continue;
        ExportCopy copy(list, map, memo, pre_export);
        if (copy.run(component)) continue;
        // Without this the export would stop with nothing said.
        if (copy.blocked_by)
            errors.error("Component '" + *copy.blocked_by +
                         "' holds a reference without a component and cannot be exported.");
        return false;
    }

    Component::ExportNameMap names;
    std::vector<std::string> new_names;
    for (const auto& entry : list) {
        std::string name = unique_component_name(*entry, names);
        if (name == entry->name) continue;
        new_names.push_back(name);
        entry->name = std::move(name);
    }
    if (!new_names.empty() && !errors.has_error()) errors.warning(renamed_warning(new_names));
    return true;
}

}  // namespace tessel
