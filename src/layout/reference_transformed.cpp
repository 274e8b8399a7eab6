// A component holding what one element of a reference places, moved into the parent's coordinates.
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/instance_numbering.hpp"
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

// Copies the source's references into the target, each placed; returns the last copy made of each
// source reference, which the net members naming it follow.
std::unordered_map<const Reference*, std::shared_ptr<Reference>> copy_references(const Component& source,
                                                                                 Component& target,
                                                                                 const Placement& placement) {
    std::unordered_map<const Reference*, std::shared_ptr<Reference>> latest_copy;
    target.references.reserve(source.references.size());
    for (const std::shared_ptr<Reference>& reference : source.references) {
        if (!reference) continue;
        // Same component, placement, lattice and update arguments; copied properties; new identity.
        auto copy = std::make_shared<Reference>(*reference);
        copy->transform(placement.translation, placement.rotation, placement.scaling, placement.x_reflection);
        latest_copy[reference.get()] = copy;
        target.references.push_back(std::move(copy));
    }
    return latest_copy;
}

// The end of a copied connection: the copies keep the components and lattices of their sources, in
// the same order, so an instance of the source carries the same number among the copies.
std::optional<ReferencePort> copied_end(const ReferencePort& end, const InstanceNumbering& source_instances,
                                        const InstanceNumbering& copied_instances) {
    const std::optional<uint64_t> index = source_instances.index_of(end.reference.get(), end.repetition_index);
    if (!index) return std::nullopt;
    std::optional<Instance> copied = copied_instances.instance(*index);
    if (!copied) return std::nullopt;
    return ReferencePort{std::move(copied->first), end.port_name, copied->second};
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

    const auto latest_copy = copy_references(source, *result, placement);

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
    const InstanceNumbering source_instances(source);
    const InstanceNumbering copied_instances(*result);
    for (const VirtualConnection& connection : source.virtual_connections) {
        auto end0 = copied_end(connection.end0, source_instances, copied_instances);
        auto end1 = copied_end(connection.end1, source_instances, copied_instances);
        if (end0 && end1) result->virtual_connections.push_back(VirtualConnection{std::move(*end0), std::move(*end1)});
    }
    result->virtual_nets.reserve(source.virtual_nets.size());
    for (const std::vector<VirtualNetMember>& net : source.virtual_nets) {
        std::vector<VirtualNetMember>& copied = result->virtual_nets.emplace_back();
        copied.reserve(net.size());
        for (const VirtualNetMember& member : net) {
            VirtualNetMember entry = member;
            if (entry.reference) {
                const auto found = latest_copy.find(entry.reference.get());
                entry.reference = found == latest_copy.end() ? nullptr : found->second;
            }
            copied.push_back(std::move(entry));
        }
    }
    return result;
}

}  // namespace tessel
