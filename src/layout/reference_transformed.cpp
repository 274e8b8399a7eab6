// A component holding what one element of a reference places, moved into the parent's coordinates.
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/label.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout/terminal.hpp"

namespace tessel {

namespace {

// The placement of one element, applied to everything the new component receives.
struct Placement {
    Vector2i translation;
    double rotation;
    double scaling;
    bool x_reflection;
};

// The copy of an object seen before in this operation, or a new one made by `make` and recorded.
// An object held twice (under two names, or twice in a list) is thus copied and moved once.
template <typename T, typename Make>
std::shared_ptr<T> placed_once(const T& source, CopyMemo& memo, Make make) {
    if (auto existing = memo.find(&source)) return existing;
    std::shared_ptr<T> result = make();
    memo.insert(&source, result);
    return result;
}

// The source references aligned with their copies (null where the source entry is null), and where
// each source reference first occurs with a component: instances are numbered in list order over
// the references that have a component, so the copies, in the same order with the same components
// and lattices, carry the same instance numbers.
struct ReferenceCopies {
    std::vector<std::shared_ptr<Reference>> copies;
    std::unordered_map<const Reference*, std::size_t> first_instance_position;
    std::unordered_map<const Reference*, std::shared_ptr<Reference>> latest_copy;

    // The copy that stands for the same instance as the end (reference, element) of the source.
    std::optional<ReferencePort> instance_end(const ReferencePort& end) const {
        const auto found = first_instance_position.find(end.reference.get());
        if (found == first_instance_position.end()) return std::nullopt;
        if (end.repetition_index >= end.reference->repetition.size()) return std::nullopt;
        return ReferencePort{copies[found->second], end.port_name, end.repetition_index};
    }
};

ReferenceCopies copy_references(const Component& source, Component& target, const Placement& placement) {
    ReferenceCopies result;
    result.copies.reserve(source.references.size());
    for (const std::shared_ptr<Reference>& reference : source.references) {
        if (!reference) {
            result.copies.emplace_back();
            continue;
        }
        // Same component, placement, lattice and update arguments; copied properties; new identity.
        auto copy = std::make_shared<Reference>(*reference);
        copy->transform(placement.translation, placement.rotation, placement.scaling, placement.x_reflection);
        if (reference->component) result.first_instance_position.try_emplace(reference.get(), result.copies.size());
        result.latest_copy[reference.get()] = copy;
        result.copies.push_back(copy);
        target.references.push_back(std::move(copy));
    }
    return result;
}

}  // namespace

std::shared_ptr<Component> Reference::transformed_component(const std::string& name, uint64_t repetition_index,
                                                            ErrorHandler& errors) const {
    const Vector2i offset = repetition.offset(repetition_index, errors);
    if (errors.has_error()) return nullptr;
    if (!component) {
        errors.error("Reference is missing a component.");
        return nullptr;
    }
    const Component& source = *component;
    const Placement placement{placed_origin(offset), rotation, scaling, x_reflection};
    auto result = std::make_shared<Component>(name, source.technology);
    CopyMemo memo;

    const ReferenceCopies references = copy_references(source, *result, placement);

    for (const auto& [layer, structures] : source.structures) {
        auto& placed = result->structures[layer];
        for (const std::shared_ptr<Structure>& structure : structures) {
            if (!structure) continue;
            // Every occurrence is its own copy, even of one object held twice.
            std::shared_ptr<Structure> copy = structure->copy();
            copy->transform(placement.translation, placement.rotation, placement.scaling, placement.x_reflection,
                            errors);
            placed.push_back(std::move(copy));
        }
    }
    for (const auto& [layer, labels] : source.labels) {
        auto& placed = result->labels[layer];
        for (const std::shared_ptr<Label>& label : labels) {
            if (!label) continue;
            placed.push_back(placed_once(*label, memo, [&] {
                auto copy = label->copy(memo);
                copy->transform(placement.translation, placement.rotation, placement.scaling, placement.x_reflection,
                                errors);
                return copy;
            }));
        }
    }
    for (const auto& [port_name, port] : source.ports) {
        if (!port) continue;
        result->ports[port_name] = placed_once(*port, memo, [&] {
            auto copy = port->copy(memo);
            copy->transform(placement.translation, placement.x_reflection, placement.rotation, placement.scaling);
            return copy;
        });
    }
    for (const auto& [port_name, port] : source.ports3d) {
        if (!port) continue;
        result->ports3d[port_name] = placed_once(*port, memo, [&] {
            auto copy = port->copy(memo);
            copy->transform(placement.translation, placement.x_reflection, placement.rotation, placement.scaling);
            return copy;
        });
    }
    // Terminals move like ports, so that net members naming them still find them.
    for (const auto& [terminal_name, terminal] : source.terminals) {
        if (!terminal) continue;
        result->terminals[terminal_name] = placed_once(*terminal, memo, [&] {
            auto copy = std::make_shared<Terminal>(terminal->transformed(
                placement.translation, placement.rotation, placement.scaling, placement.x_reflection, errors));
            copy->copy_properties_from(*terminal);
            return copy;
        });
    }

    result->models = source.models;
    result->active_optical_model_name = source.active_optical_model_name;
    result->active_electrical_model_name = source.active_electrical_model_name;

    // Connections whose ends name no instance are left out, as a listing by instance leaves them.
    for (const VirtualConnection& connection : source.virtual_connections) {
        auto end0 = references.instance_end(connection.end0);
        auto end1 = references.instance_end(connection.end1);
        if (end0 && end1) result->virtual_connections.push_back(VirtualConnection{std::move(*end0), std::move(*end1)});
    }
    result->virtual_nets.reserve(source.virtual_nets.size());
    for (const std::vector<VirtualNetMember>& net : source.virtual_nets) {
        std::vector<VirtualNetMember>& copied = result->virtual_nets.emplace_back();
        copied.reserve(net.size());
        for (const VirtualNetMember& member : net) {
            VirtualNetMember entry = member;
            if (entry.reference) {
                const auto found = references.latest_copy.find(entry.reference.get());
                entry.reference = found == references.latest_copy.end() ? nullptr : found->second;
            }
            copied.push_back(std::move(entry));
        }
    }
    return result;
}

}  // namespace tessel
