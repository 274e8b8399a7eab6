// Shallow and deep copies of components and references through one copy memo.
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "core/copy_memo.hpp"
#include "core/model.hpp"
#include "core/parametric_data.hpp"
#include "core/update_kwargs.hpp"
#include "layout/component.hpp"
#include "layout/label.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout/technology.hpp"
#include "layout/terminal.hpp"

namespace tessel {

namespace {

// One copy of a hierarchy. A component's copy is recorded in the memo as soon as it is made, then
// its references are copied in order; with `deep`, a referenced component not copied yet is opened
// on top of the stack and the reference waits for it, so the order of the copies is that of a
// depth-first walk while the call stack stays flat. What this copy recorded is taken back from the
// memo when it fails.
class HierarchyCopy {
public:
    HierarchyCopy(bool deep, bool copy_technology, CopyMemo& memo)
        : deep_(deep), copy_technology_(copy_technology), memo_(memo) {}

    std::shared_ptr<Component> component(const Component& source) {
        std::shared_ptr<Component> copy = open(source);
        if (!copy) return fail();
        return stack_.empty() ? copy : run();
    }

    // `source` has a component.
    std::shared_ptr<Reference> reference(const Reference& source) {
        if (auto existing = memo_.find(&source)) return existing;
        std::shared_ptr<Component> component = source.component;
        if (deep_ && !(component = this->component(*source.component))) return nullptr;
        return place(source, std::move(component));
    }

private:
    // A component whose copy is being filled; `waiting` is the reference whose component is being
    // copied in the frame above.
    struct Frame {
        const Component* source;
        std::shared_ptr<Component> copy;
        std::size_t next_reference = 0;
        const Reference* waiting = nullptr;
    };

    // The copy of `source` already in the memo, or a new one recorded there with a frame pushed to
    // fill it. Null when the technology cannot be copied.
    std::shared_ptr<Component> open(const Component& source) {
        if (auto existing = memo_.find(&source)) return existing;
        auto copy = std::make_shared<Component>(source.name, source.technology);
        if (memo_.insert(&source, copy)) recorded_components_.push_back(&source);
        // A component without a technology keeps none in a copy that copies technologies.
        if (copy_technology_ && source.technology) {
            copy->technology = Technology::copy(*source.technology, memo_);
            if (!copy->technology) return nullptr;
        }
        stack_.push_back(Frame{&source, copy});
        return copy;
    }

    // Fills the frames until the one at the bottom is done; its copy is the result.
    std::shared_ptr<Component> run() {
        while (true) {
            Frame& frame = stack_.back();
            if (frame.next_reference < frame.source->references.size()) {
                const std::shared_ptr<Reference>& reference = frame.source->references[frame.next_reference++];
                // A reference without a component cannot be copied, and neither can its owner.
                if (!reference || !reference->component) return fail();
                if (auto existing = memo_.find(reference.get())) {
                    frame.copy->references.push_back(std::move(existing));
                    continue;
                }
                std::shared_ptr<Component> component = reference->component;
                if (deep_) {
                    const std::size_t depth = stack_.size();
                    if (!(component = open(*reference->component))) return fail();
                    if (stack_.size() > depth) {
                        stack_[depth - 1].waiting = reference.get();
                        continue;
                    }
                }
                if (!adopt(frame, *reference, std::move(component))) return fail();
                continue;
            }
            if (!fill(*frame.source, *frame.copy)) return fail();
            std::shared_ptr<Component> done = std::move(frame.copy);
            stack_.pop_back();
            if (stack_.empty()) return done;
            Frame& parent = stack_.back();
            const Reference* waiting = std::exchange(parent.waiting, nullptr);
            if (!adopt(parent, *waiting, std::move(done))) return fail();
        }
    }

    bool adopt(Frame& frame, const Reference& source, std::shared_ptr<Component> component) {
        std::shared_ptr<Reference> copy = place(source, std::move(component));
        if (!copy) return false;
        frame.copy->references.push_back(std::move(copy));
        return true;
    }

    // A new reference placing `component` as `source` places its own, recorded in the memo; null
    // (and taken back) when the update keyword set cannot be copied.
    std::shared_ptr<Reference> place(const Reference& source, std::shared_ptr<Component> component) {
        auto copy = std::make_shared<Reference>(std::move(component));
        copy->origin = source.origin;
        copy->rotation = source.rotation;
        copy->scaling = source.scaling;
        copy->x_reflection = source.x_reflection;
        copy->repetition = source.repetition;
        const bool recorded = memo_.insert(&source, copy);
        if (source.update_kwargs && !(copy->update_kwargs = source.update_kwargs->copy(true, memo_))) {
            if (recorded) memo_.erase(&source);
            return nullptr;
        }
        copy->copy_properties_from(source);
        return copy;
    }

    // The reference in the copy that stands for a source reference: the copy made through the memo,
    // or none.
    std::shared_ptr<Reference> counterpart(const std::shared_ptr<Reference>& reference) const {
        return reference ? memo_.find(reference.get()) : nullptr;
    }

    // Everything the component owns besides its references, copied into `copy`. False when a model
    // or the parametric data cannot be copied.
    bool fill(const Component& source, Component& copy) {
        for (const auto& [layer, list] : source.structures) {
            auto& target = copy.structures[layer];
            for (const auto& structure : list) target.push_back(structure ? copy_structure(structure.get(), memo_) : nullptr);
        }
        for (const auto& [layer, list] : source.labels) {
            auto& target = copy.labels[layer];
            for (const auto& label : list) target.push_back(label ? label->copy(memo_) : nullptr);
        }
        for (const VirtualConnection& connection : source.virtual_connections) {
            VirtualConnection& target = copy.virtual_connections.emplace_back(connection);
            target.end0.reference = counterpart(connection.end0.reference);
            target.end1.reference = counterpart(connection.end1.reference);
        }
        for (const auto& net : source.virtual_nets) {
            auto& target = copy.virtual_nets.emplace_back(net);
            for (VirtualNetMember& member : target) member.reference = counterpart(member.reference);
        }
        // Stored as the editing operations store them: a name holds a planar or a 3D port, the one
        // stored last.
        for (const auto& [name, port] : source.ports) {
            copy.ports[name] = port ? port->copy(memo_) : nullptr;
            copy.ports3d.erase(name);
        }
        for (const auto& [name, port] : source.ports3d) {
            copy.ports3d[name] = port ? port->copy(memo_) : nullptr;
            copy.ports.erase(name);
        }
        for (const auto& [name, terminal] : source.terminals)
            copy.terminals[name] = terminal ? Terminal::copy(terminal, memo_) : nullptr;
        for (const auto& [name, model] : source.models) {
            std::shared_ptr<Model> model_copy;
            if (model) {
                // Always a deep copy; one model under several names or in several components of
                // one copy is copied once.
                if (!(model_copy = memo_.find(model.get()))) {
                    if (!(model_copy = model->copy(true, memo_))) return false;
                    if (!memo_.insert(model.get(), model_copy)) model_copy = memo_.find(model.get());
                }
            }
            copy.models[name] = std::move(model_copy);
        }
        copy.active_optical_model_name = source.active_optical_model_name;
        copy.active_electrical_model_name = source.active_electrical_model_name;
        if (source.parametric_data && !(copy.parametric_data = source.parametric_data->copy(deep_, memo_)))
            return false;
        copy.copy_properties_from(source);
        return true;
    }

    // Abandons the copy: the components this copy recorded leave the memo.
    std::shared_ptr<Component> fail() {
        for (const Component* source : recorded_components_) memo_.erase(source);
        recorded_components_.clear();
        stack_.clear();
        return nullptr;
    }

    const bool deep_;
    const bool copy_technology_;
    CopyMemo& memo_;
    std::vector<Frame> stack_;
    std::vector<const Component*> recorded_components_;
};

}  // namespace

std::shared_ptr<Component> Component::copy(bool deep, bool copy_technology, CopyMemo& memo) const {
    return HierarchyCopy(deep, copy_technology, memo).component(*this);
}

std::shared_ptr<Reference> Reference::copy(bool deep, bool copy_technology, CopyMemo& memo) const {
    if (!component) return nullptr;
    return HierarchyCopy(deep, copy_technology, memo).reference(*this);
}

}  // namespace tessel
