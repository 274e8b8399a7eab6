// Deep equality of components and references, walked with a work list of component pairs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "core/model.hpp"
#include "core/parametric_data.hpp"
#include "core/update_kwargs.hpp"
#include "geometry/geometry_utils.hpp"
#include "layout/component.hpp"
#include "layout/content_map_equality.hpp"
#include "layout/reference.hpp"
#include "layout/technology.hpp"

namespace tessel {

namespace {

// Virtual connections and nets are compared through the positions of their references in the
// owning component's reference list, not through the reference objects, so that a component and
// its copy (whose links name the copy's references) compare equal.
constexpr uint64_t no_position = ~uint64_t(0);

// The position of each reference of a component (its first, when it occurs twice), by identity.
class ReferencePositions {
public:
    explicit ReferencePositions(const Component& component) {
        for (std::size_t i = 0; i < component.references.size(); ++i)
            if (component.references[i]) positions_.try_emplace(component.references[i].get(), uint64_t(i));
    }

    // All ones for a null reference or one the component does not hold.
    uint64_t operator()(const std::shared_ptr<Reference>& reference) const {
        auto it = positions_.find(reference.get());
        return it == positions_.end() ? no_position : it->second;
    }

private:
    std::unordered_map<const Reference*, uint64_t> positions_;
};

// (reference position, name, repetition index): a connection end with its port name, or a net
// member with its terminal name.
using PlacedName = std::tuple<uint64_t, std::string, uint64_t>;
// A connection with its two ends in order, so that exchanged ends give the same key.
using ConnectionKey = std::pair<PlacedName, PlacedName>;
// A net as the set of its members; the port names of members take no part.
using NetKey = std::set<PlacedName>;

// Sorted keys: two components' lists are equal multisets exactly when these are equal.
std::vector<ConnectionKey> connection_keys(const Component& component) {
    const ReferencePositions position(component);
    std::vector<ConnectionKey> keys;
    keys.reserve(component.virtual_connections.size());
    for (const VirtualConnection& connection : component.virtual_connections) {
        PlacedName end0{position(connection.end0.reference), connection.end0.port_name, connection.end0.repetition_index};
        PlacedName end1{position(connection.end1.reference), connection.end1.port_name, connection.end1.repetition_index};
        if (end1 < end0) std::swap(end0, end1);
        keys.emplace_back(std::move(end0), std::move(end1));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::vector<NetKey> net_keys(const Component& component) {
    const ReferencePositions position(component);
    std::vector<NetKey> keys;
    keys.reserve(component.virtual_nets.size());
    for (const auto& net : component.virtual_nets) {
        NetKey& key = keys.emplace_back();
        for (const VirtualNetMember& member : net)
            key.emplace(position(member.reference), member.terminal_name, member.repetition_index);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Names in order; both models null, or the first's model equal to the second's by its own test.
bool models_equal(const Component& a, const Component& b, ErrorHandler& errors) {
    return std::equal(a.models.begin(), a.models.end(), b.models.begin(), b.models.end(),
                      [&errors](const auto& x, const auto& y) {
                          if (x.first != y.first) return false;
                          if (!x.second) return !y.second;
                          return x.second->equals(y.second, errors);
                      });
}

bool parametric_data_equal(const Component& a, const Component& b, ErrorHandler& errors) {
    if (a.parametric_data == b.parametric_data) return true;
    if (!a.parametric_data) return false;
    return a.parametric_data->equals(b.parametric_data, errors);
}

// One comparison of two hierarchies. Each pair of components met is compared once: a pair met
// again (through a shared sub-component or a cycle) adds nothing, so the walk finishes on cyclic
// hierarchies, and the pending pairs sit on a work list rather than on the call stack.
class HierarchyComparison {
public:
    bool components_equal(const Component& a, const Component& b) {
        defer(a, b);
        return drain();
    }

    bool references_equal(const Reference& a, const Reference& b) { return placements_equal(a, b) && drain(); }

private:
    void defer(const Component& a, const Component& b) {
        if (&a != &b && compared_.emplace(&a, &b).second) pending_.emplace_back(&a, &b);
    }

    bool drain() {
        while (!pending_.empty()) {
            auto [a, b] = pending_.back();
            pending_.pop_back();
            if (!members_equal(*a, *b)) return false;
        }
        return true;
    }

    // Everything of two references but the contents of their components, whose comparison is put on
    // the work list.
    bool placements_equal(const Reference& a, const Reference& b) {
        if (&a == &b) return true;
        if (a.origin != b.origin || a.x_reflection != b.x_reflection) return false;
        if (!(std::fabs(b.scaling - a.scaling) < 1e-16)) return false;
        if (a.repetition.columns != b.repetition.columns || a.repetition.rows != b.repetition.rows) return false;
        // A single element is placed at the origin whatever the spacing, which files do not keep.
        if (a.repetition.size() != 1 && a.repetition.spacing != b.repetition.spacing) return false;
        if (!differs_by_multiple(b.rotation, a.rotation, 360.0)) return false;
        if (a.component != b.component) {
            if (!a.component || !b.component) return false;
            defer(*a.component, *b.component);
        }
        if (a.update_kwargs == b.update_kwargs) return true;
        return a.update_kwargs && a.update_kwargs->equals(b.update_kwargs);
    }

    // The members of one pair, cheap ones first; referenced components go on the work list.
    bool members_equal(const Component& a, const Component& b) {
        if (a.name != b.name) return false;
        if (a.references.size() != b.references.size() || a.structures.size() != b.structures.size() ||
            a.labels.size() != b.labels.size() || a.models.size() != b.models.size() ||
            a.virtual_connections.size() != b.virtual_connections.size() ||
            a.virtual_nets.size() != b.virtual_nets.size())
            return false;
        if (a.active_optical_model_name != b.active_optical_model_name ||
            a.active_electrical_model_name != b.active_electrical_model_name)
            return false;
        if (a.technology && b.technology && a.technology != b.technology && !(*a.technology == *b.technology))
            return false;
        if (!structure_maps_equal(a.structures, b.structures) || !label_maps_equal(a.labels, b.labels)) return false;
        if (!port_maps_equal(a.ports, b.ports) || !port3d_maps_equal(a.ports3d, b.ports3d) ||
            !terminal_maps_equal(a.terminals, b.terminals))
            return false;
        for (std::size_t i = 0; i < a.references.size(); ++i) {
            const auto& x = a.references[i];
            const auto& y = b.references[i];
            if (x == y) continue;
            if (!x || !y || !placements_equal(*x, *y)) return false;
        }
        if (connection_keys(a) != connection_keys(b) || net_keys(a) != net_keys(b)) return false;
        // A fresh collector per pair: an error from a model or parametric-data comparison makes the
        // pair unequal even when the comparison itself answered true.
        ErrorHandler errors;
        if (!models_equal(a, b, errors) || !parametric_data_equal(a, b, errors)) return false;
        return !errors.has_error();
    }

    std::vector<std::pair<const Component*, const Component*>> pending_;
    std::set<std::pair<const Component*, const Component*>> compared_;
};

}  // namespace

bool operator==(const Component& a, const Component& b) {
    return &a == &b || HierarchyComparison().components_equal(a, b);
}

bool operator==(const Reference& a, const Reference& b) {
    return &a == &b || HierarchyComparison().references_equal(a, b);
}

}  // namespace tessel
