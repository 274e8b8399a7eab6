// Editing of components: storing, default naming, renaming and removing their members.
#include "layout/component.hpp"

#include <algorithm>
#include <utility>

#include "core/model.hpp"
#include "layout/label.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_spec.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout/terminal.hpp"

namespace tessel {

namespace {

// The first of base + start, base + (start + 1), ... that `taken` refuses. The search ends within
// as many steps as there are names in use.
template <typename Taken>
std::string first_free_name(const std::string& base, uint64_t start, Taken&& taken) {
    for (uint64_t counter = start;; ++counter) {
        std::string candidate = base + std::to_string(counter);
        if (!taken(candidate)) return candidate;
    }
}

// Gives the entry under `old_name` the name `new_name`, exchanging with an entry already there.
// `old_name` must be a key.
template <typename Map>
void exchange_or_move(Map& map, const std::string& old_name, const std::string& new_name) {
    auto old_entry = map.find(old_name);
    auto new_entry = map.find(new_name);
    if (new_entry != map.end()) {
        std::swap(old_entry->second, new_entry->second);
        return;
    }
    auto value = std::move(old_entry->second);
    map.erase(old_entry);
    map.emplace(new_name, std::move(value));
}

// The port under `old_name` of `from` and the port under `new_name` of `to` exchange names, each
// staying in its own map. Both names are keys of their maps.
template <typename From, typename To>
void exchange_across(From& from, To& to, const std::string& old_name, const std::string& new_name) {
    auto moved = std::move(from.at(old_name));
    auto other = std::move(to.at(new_name));
    from.erase(old_name);
    to.erase(new_name);
    from.emplace(new_name, std::move(moved));
    to.emplace(old_name, std::move(other));
}

// Renames within one kind of port, or across the two kinds when the new name is held by a port of
// the other kind.
template <typename Own, typename Other>
void rename_port_in(Own& own, Other& other, const std::string& old_name, const std::string& new_name) {
    if (own.contains(new_name) || !other.contains(new_name))
        exchange_or_move(own, old_name, new_name);
    else
        exchange_across(own, other, old_name, new_name);
}

template <typename T>
bool in_set(const Component::IdentitySet<T>& set, const std::shared_ptr<T>& object) {
    // A null handle names no object; boundary net members and unset connection ends hold one.
    return object && set.contains(object);
}

// Filters the list of each visited layer and drops layers left empty (also those empty before).
template <typename T>
void remove_from_layer(std::map<Layer, std::vector<std::shared_ptr<T>>>& lists,
                       typename std::map<Layer, std::vector<std::shared_ptr<T>>>::iterator entry,
                       const Component::IdentitySet<T>& removed) {
    std::erase_if(entry->second, [&](const std::shared_ptr<T>& object) { return removed.contains(object); });
    if (entry->second.empty()) lists.erase(entry);
}

template <typename T>
void remove_from_all_layers(std::map<Layer, std::vector<std::shared_ptr<T>>>& lists,
                            const Component::IdentitySet<T>& removed) {
    for (auto entry = lists.begin(); entry != lists.end();) remove_from_layer(lists, entry++, removed);
}

template <typename T>
void remove_from_one_layer(std::map<Layer, std::vector<std::shared_ptr<T>>>& lists,
                           const Component::IdentitySet<T>& removed, const Layer& layer) {
    if (auto entry = lists.find(layer); entry != lists.end()) remove_from_layer(lists, entry, removed);
}

bool is_boundary_member(const VirtualNetMember& member) { return !member.reference && member.port_name.empty(); }

// A net needs two members to connect anything.
void drop_short_nets(std::vector<std::vector<VirtualNetMember>>& nets) {
    std::erase_if(nets, [](const std::vector<VirtualNetMember>& net) { return net.size() < 2; });
}

}  // namespace

// --- ports ---------------------------------------------------------------------------------------

void Component::set_port(std::shared_ptr<Port> port, const std::string& port_name) {
    ports.insert_or_assign(port_name, std::move(port));
    ports3d.erase(port_name);
}

void Component::set_port3d(std::shared_ptr<Port3D> port, const std::string& port_name) {
    ports3d.insert_or_assign(port_name, std::move(port));
    ports.erase(port_name);
}

std::string Component::add_port(std::shared_ptr<Port> port) {
    const bool electrical = port && port->spec && port->spec->electrical();
    std::string port_name = first_free_name(electrical ? "E" : "P", count_ports(electrical), [&](const std::string& n) {
        return ports.contains(n) || ports3d.contains(n);
    });
    ports.emplace(port_name, std::move(port));
    return port_name;
}

std::string Component::add_port3d(std::shared_ptr<Port3D> port) {
    std::string port_name = first_free_name("P", count_ports(false), [&](const std::string& n) {
        return ports.contains(n) || ports3d.contains(n);
    });
    ports3d.emplace(port_name, std::move(port));
    return port_name;
}

void Component::rename_port(const std::string& old_name, const std::string& new_name) {
    if (ports3d.contains(old_name))
        rename_port_in(ports3d, ports, old_name, new_name);
    else if (ports.contains(old_name))
        rename_port_in(ports, ports3d, old_name, new_name);
}

// --- terminals -----------------------------------------------------------------------------------

std::string Component::add_terminal(std::shared_ptr<Terminal> terminal, bool add_structure, const Layer& layer) {
    std::string terminal_name =
        first_free_name("T", terminals.size(), [&](const std::string& n) { return terminals.contains(n); });
    // A terminal read from JSON may have no structure; a null entry in a layer list would be no
    // structure at all.
    if (add_structure && terminal && terminal->structure) structures[layer].push_back(terminal->structure);
    terminals.emplace(terminal_name, std::move(terminal));
    return terminal_name;
}

void Component::set_terminal(std::shared_ptr<Terminal> terminal, const std::string& terminal_name,
                             bool replace_structure, const Layer& layer) {
    if (replace_structure) {
        if (auto old = terminals.find(terminal_name); old != terminals.end() && old->second && old->second->structure)
            remove_structures({old->second->structure});
        if (terminal && terminal->structure) structures[layer].push_back(terminal->structure);
    }
    terminals.insert_or_assign(terminal_name, std::move(terminal));
}

void Component::remove_terminal(const std::string& terminal_name, bool remove_structure) {
    auto entry = terminals.find(terminal_name);
    if (entry == terminals.end()) return;
    if (remove_structure && entry->second && entry->second->structure) remove_structures({entry->second->structure});
    terminals.erase(entry);
}

void Component::rename_terminal(const std::string& old_name, const std::string& new_name) {
    if (!terminals.contains(old_name)) return;
    if (terminals.contains(new_name)) {
        // The nets keep naming the same texts, which now mean the exchanged terminals.
        exchange_or_move(terminals, old_name, new_name);
        return;
    }
    exchange_or_move(terminals, old_name, new_name);
    for (auto& net : virtual_nets) {
        bool new_name_present = std::any_of(net.begin(), net.end(), [&](const VirtualNetMember& member) {
            return is_boundary_member(member) && member.terminal_name == new_name;
        });
        // The first member of the old name takes the new one unless the net has it already; the
        // others would repeat it.
        std::vector<VirtualNetMember> kept;
        kept.reserve(net.size());
        for (auto& member : net) {
            if (is_boundary_member(member) && member.terminal_name == old_name) {
                if (new_name_present) continue;
                member.terminal_name = new_name;
                new_name_present = true;
            }
            kept.push_back(std::move(member));
        }
        net = std::move(kept);
    }
    drop_short_nets(virtual_nets);
}

// --- models --------------------------------------------------------------------------------------

void Component::set_model(std::shared_ptr<Model> model, const std::string& model_name, bool set_optical,
                          bool set_electrical) {
    models.insert_or_assign(model_name, std::move(model));
    if (set_optical) active_optical_model_name = model_name;
    if (set_electrical) active_electrical_model_name = model_name;
}

std::string Component::add_model(std::shared_ptr<Model> model, bool set_optical, bool set_electrical) {
    const std::string base = model ? model->name() : std::string("Model");
    std::string model_name = base;
    if (models.contains(model_name))
        model_name = first_free_name(base, 1, [&](const std::string& n) { return models.contains(n); });
    set_model(std::move(model), model_name, set_optical, set_electrical);
    return model_name;
}

void Component::rename_model(const std::string& old_name, const std::string& new_name) {
    if (models.contains(old_name)) exchange_or_move(models, old_name, new_name);
    // Active names follow even without a model of the old name.
    if (active_optical_model_name == old_name) active_optical_model_name = new_name;
    if (active_electrical_model_name == old_name) active_electrical_model_name = new_name;
}

void Component::remove_model(const std::string& model_name) {
    models.erase(model_name);
    if (active_optical_model_name == model_name) active_optical_model_name.clear();
    if (active_electrical_model_name == model_name) active_electrical_model_name.clear();
}

// --- structures, labels and references -----------------------------------------------------------

void Component::remove_structures(const IdentitySet<Structure>& removed) { remove_from_all_layers(structures, removed); }

void Component::remove_structures_on_layer(const IdentitySet<Structure>& removed, const Layer& layer) {
    remove_from_one_layer(structures, removed, layer);
}

void Component::remove_labels(const IdentitySet<Label>& removed) { remove_from_all_layers(labels, removed); }

void Component::remove_labels_on_layer(const IdentitySet<Label>& removed, const Layer& layer) {
    remove_from_one_layer(labels, removed, layer);
}

void Component::remove_references(const IdentitySet<Reference>& removed) {
    std::erase_if(references, [&](const std::shared_ptr<Reference>& reference) { return removed.contains(reference); });
    remove_virtual_links(removed);
}

void Component::remove_virtual_links(const IdentitySet<Reference>& removed) {
    std::erase_if(virtual_connections, [&](const VirtualConnection& connection) {
        return in_set(removed, connection.end0.reference) || in_set(removed, connection.end1.reference);
    });
    for (auto& net : virtual_nets)
        std::erase_if(net, [&](const VirtualNetMember& member) { return in_set(removed, member.reference); });
    drop_short_nets(virtual_nets);
}

}  // namespace tessel
