// Joining instance S matrices: groups of connected instances, and the elimination of one pair of
// connected port-modes at a time, laid out as a plan whose values are computed afterwards.
#include "circuit/connection/s_matrix_connection.hpp"

#include <algorithm>
#include <functional>
#include <numeric>
#include <utility>

#include "circuit/connection/connection_plan.hpp"
#include "circuit/connection/element_inputs.hpp"
#include "core/error_handler.hpp"
#include "core/flat_index_map.hpp"
#include "core/hash_combine.hpp"

namespace tessel {

std::size_t EndpointHash::operator()(const Endpoint& endpoint) const noexcept {
    uint64_t seed = endpoint.instance;
    hash_combine(seed, std::hash<std::string>{}(endpoint.name));
    return seed;
}

std::size_t ElementKeyHash::operator()(const ElementKey& key) const noexcept {
    uint64_t seed = EndpointHash{}(key.first);
    hash_combine(seed, EndpointHash{}(key.second));
    return seed;
}

namespace {

using Complex = std::complex<double>;

constexpr uint32_t absent = ElementInputs::absent;

uint64_t pair_key(uint32_t high, uint32_t low) { return (uint64_t(high) << 32) | low; }

// Which group each instance (by its dense number) belongs to, and the port-modes of each group's
// instances that occur in some key.
class Groups {
public:
    explicit Groups(std::size_t instances) : label_(instances), instances_(instances), members_(instances) {
        for (std::size_t i = 0; i < instances; ++i) {
            label_[i] = i;
            instances_[i] = {i};
        }
    }

    void add_member(uint32_t instance, uint32_t port_mode) { members_[label_[instance]].push_back(port_mode); }
    std::vector<uint32_t>& members(uint32_t instance) { return members_[label_[instance]]; }

    // The smaller group joins the larger, so that no instance is relabelled more than log2 of the
    // instance count times, however many connections there are.
    void merge(uint32_t a, uint32_t b) {
        std::size_t to = label_[a];
        std::size_t from = label_[b];
        if (from == to) return;
        if (instances_[to].size() < instances_[from].size()) std::swap(to, from);
        for (std::size_t instance : instances_[from]) label_[instance] = to;
        instances_[to].insert(instances_[to].end(), instances_[from].begin(), instances_[from].end());
        instances_[from] = {};
        std::vector<uint32_t>& target = members_[to];
        target.insert(target.end(), members_[from].begin(), members_[from].end());
        members_[from] = {};
    }

private:
    std::vector<std::size_t> label_;                   // group of each instance
    std::vector<std::vector<std::size_t>> instances_;  // instances of each group
    std::vector<std::vector<uint32_t>> members_;
};

// One mode step of a connection: its mode and the two port-modes it joins, `absent` where no key
// names one.
struct Join {
    uint64_t mode;
    uint32_t k;
    uint32_t l;
};

// The elements during the elimination, as slots of the plan: each present pair (input port-mode,
// output port-mode) names the slot that holds its values. The steps are laid out here; their values
// are computed afterwards, by `run_connection_plan`.
class Planner {
public:
    Planner(const ElementInputs& inputs, Groups& groups, ConnectionPlan& plan)
        : groups_(groups),
          plan_(plan),
          keys_(inputs.port_modes(), 0),
          first_key_(inputs.port_modes(), absent),
          last_key_(inputs.port_modes(), absent) {
        for (uint32_t e = 0; e < inputs.port_modes(); ++e) {
            groups_.add_member(inputs.instance_number(e), e);
            if (inputs.port(e) != absent)
                port_modes_.push_back({pair_key(inputs.instance_number(e), inputs.port(e)), inputs.mode(e), e});
        }
        std::sort(port_modes_.begin(), port_modes_.end(), [](const PortModeRef& a, const PortModeRef& b) {
            return a.instance_port != b.instance_port ? a.instance_port < b.instance_port : a.mode < b.mode;
        });
        const std::vector<NumberedEntry>& entries = inputs.entries();
        slots_.reserve(entries.size());
        key_links_.reserve(2 * entries.size());
        plan_.input_slots = static_cast<uint32_t>(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            slots_.try_emplace(pair_key(entries[i].first, entries[i].second), static_cast<uint32_t>(1 + i));
            link(entries[i].first, entries[i].second);
        }
    }

    // The steps of the modes below `count` of `port` on `instance` and of `other_port` on
    // `other_instance` that some key names, ascending. The steps of the other modes join port-modes
    // without entries: they change no value, so only the first one is needed, for the zero entries
    // it gives the group.
    std::vector<Join> joins(uint32_t instance, uint32_t port, uint32_t other_instance, uint32_t other_port,
                            uint64_t count) const {
        const auto [a, a_end] = modes_of(instance, port);
        const auto [b, b_end] = modes_of(other_instance, other_port);
        std::vector<Join> joins;
        for (auto i = a, j = b;;) {
            const bool in_a = i != a_end && i->mode < count;
            const bool in_b = j != b_end && j->mode < count;
            if (!in_a && !in_b) break;
            const uint64_t mode = !in_b || (in_a && i->mode < j->mode) ? i->mode : j->mode;
            const uint32_t k = in_a && i->mode == mode ? (i++)->port_mode : absent;
            const uint32_t l = in_b && j->mode == mode ? (j++)->port_mode : absent;
            joins.push_back({mode, k, l});
        }
        if (count > 0 && (joins.empty() || joins.front().mode != 0)) joins.insert(joins.begin(), {0, absent, absent});
        return joins;
    }

    // Lays out the join of port-mode k with port-mode l (a_k = b_l, a_l = b_k) as one step, over
    // the group of `instance`. False when `interrupted` asked to stop part way: the plan is then
    // unusable.
    bool join(uint32_t instance, uint32_t k, uint32_t l, const std::function<bool()>& interrupted) {
        StepOperation step{slot(k, k), slot(l, l), slot(k, l), slot(l, k), plan_.rows.size(), 0};

        // Pairs that involve k or l would be removed right after being computed: they are left out.
        collect_group(instance, k, l);
        // Every row reads the same entries out of k and l.
        from_k_.clear();
        from_l_.clear();
        for (uint32_t x : group_) {
            from_k_.push_back(slot(k, x));
            from_l_.push_back(slot(l, x));
        }
        // The old values of a pair are read by its own cell only, so its new slot takes the old one's
        // place in the table at once; old slots are freed once the whole step is laid out.
        replaced_.clear();
        for (uint32_t y : group_) {
            if (interrupted && interrupted()) return false;
            RowOperation row{slot(y, k), slot(y, l), plan_.cells.size(), 0};
            for (std::size_t i = 0; i < group_.size(); ++i) {
                const uint32_t out = acquire();
                auto [held, inserted] = slots_.try_emplace(pair_key(y, group_[i]), out);
                uint32_t old = zero_slot;
                if (inserted) {
                    link(y, group_[i]);
                } else {
                    old = held;
                    held = out;
                    replaced_.push_back(old);
                }
                plan_.cells.push_back({from_k_[i], from_l_[i], old, out});
            }
            row.cells_end = plan_.cells.size();
            plan_.rows.push_back(row);
        }
        step.rows_end = plan_.rows.size();
        plan_.steps.push_back(step);
        for (uint32_t old : replaced_) release(old);
        for (uint32_t joined : {k, l})
            if (joined != absent) remove_keys_of(joined);
        return true;
    }

    // The remaining entries, by their port-modes, and their slots.
    std::vector<std::pair<uint64_t, uint32_t>> remaining() const {
        std::vector<std::pair<uint64_t, uint32_t>> entries;
        entries.reserve(slots_.size());
        slots_.for_each([&](uint64_t key, uint32_t slot) { entries.emplace_back(key, slot); });
        return entries;
    }

private:
    struct PortModeRef {
        uint64_t instance_port;  // instance and port number
        uint64_t mode;
        uint32_t port_mode;
    };
    using PortModeIterator = std::vector<PortModeRef>::const_iterator;

    // The port-modes of `port` on `instance`, by ascending mode.
    std::pair<PortModeIterator, PortModeIterator> modes_of(uint32_t instance, uint32_t port) const {
        if (instance == absent || port == absent) return {port_modes_.end(), port_modes_.end()};
        const uint64_t key = pair_key(instance, port);
        auto first = std::lower_bound(port_modes_.begin(), port_modes_.end(), key,
                                      [](const PortModeRef& ref, uint64_t k) { return ref.instance_port < k; });
        auto last = first;
        while (last != port_modes_.end() && last->instance_port == key) ++last;
        return {first, last};
    }

    uint32_t slot(uint32_t input, uint32_t output) const {
        if (input == absent || output == absent) return zero_slot;
        const uint32_t found = slots_.find(pair_key(input, output));
        return found == FlatIndexMap::absent ? zero_slot : found;
    }

    uint32_t acquire() {
        if (free_.empty()) return plan_.first_owned_slot() + plan_.owned_slots++;
        const uint32_t slot = free_.back();
        free_.pop_back();
        return slot;
    }

    // Input slots are never written, so only storage returns to the free list.
    void release(uint32_t slot) {
        if (slot >= plan_.first_owned_slot()) free_.push_back(slot);
    }

    // Counts a new key on both of its port-modes and lists it with each.
    void link(uint32_t input, uint32_t output) {
        ++keys_[input];
        ++keys_[output];
        add_key_of(input, pair_key(input, output));
        if (input != output) add_key_of(output, pair_key(input, output));
    }

    void erase(uint64_t key) {
        const uint32_t slot = slots_.erase(key);
        if (slot == FlatIndexMap::absent) return;
        release(slot);
        --keys_[key >> 32];
        --keys_[key & 0xffffffffu];
    }

    // The keys of each port-mode are listed in order, threaded through one pool rather than a vector
    // each.
    void add_key_of(uint32_t port_mode, uint64_t key) {
        const auto link = static_cast<uint32_t>(key_links_.size());
        key_links_.push_back({key, absent});
        if (last_key_[port_mode] == absent)
            first_key_[port_mode] = link;
        else
            key_links_[last_key_[port_mode]].next = link;
        last_key_[port_mode] = link;
    }

    void remove_keys_of(uint32_t port_mode) {
        uint32_t link = first_key_[port_mode];
        first_key_[port_mode] = last_key_[port_mode] = absent;
        for (; link != absent; link = key_links_[link].next) erase(key_links_[link].key);
    }

    // Every port-mode of the group of `instance` that occurs in a key, but k and l, into `group_`.
    // Port-modes that left every key never return, so they are dropped from the group's list on the way.
    void collect_group(uint32_t instance, uint32_t k, uint32_t l) {
        std::vector<uint32_t>& members = groups_.members(instance);
        std::erase_if(members, [&](uint32_t e) { return keys_[e] == 0; });
        group_.clear();
        for (uint32_t e : members)
            if (e != k && e != l) group_.push_back(e);
    }

    Groups& groups_;
    ConnectionPlan& plan_;
    std::vector<PortModeRef> port_modes_;         // port-modes that a connection can join, by port and mode
    std::vector<uint32_t> keys_;                   // number of keys holding each port-mode
    // The keys holding each port-mode, in the order they came; a key removed through its other
    // port-mode stays listed here.
    struct KeyLink {
        uint64_t key;
        uint32_t next;
    };
    std::vector<uint32_t> first_key_, last_key_;
    std::vector<KeyLink> key_links_;
    FlatIndexMap slots_;                           // (input, output) port-modes to the slot of their values
    std::vector<uint32_t> free_;
    // Scratch of one step, kept to save allocations.
    std::vector<uint32_t> group_, from_k_, from_l_, replaced_;
};

std::string port_mode_name(const std::string& port, uint64_t mode) {
    std::string name = port;
    name.push_back('@');
    name.append(std::to_string(mode));
    return name;
}

std::string zero_denominator_warning(uint64_t k_instance, const std::string& k_name, uint64_t l_instance,
                                     const std::string& l_name) {
    return "Zero denominator joining port-mode '" + k_name + "' of instance " + std::to_string(k_instance) +
           " with '" + l_name + "' of instance " + std::to_string(l_instance) +
           ": the connected S matrix is not finite.";
}

}  // namespace

ConnectedEntries connect_elements(const ElementInputs& inputs, const std::vector<PortConnection>& connections,
                                  std::size_t num_frequencies, ErrorHandler& errors,
                                  const std::function<bool()>& interrupted) {
    // Instances that only connections name are numbered after those of the keys.
    std::size_t instances = inputs.instances();
    FlatIndexMap other_instances;
    auto instance_number = [&](uint64_t instance) {
        const uint32_t number = inputs.find_instance(instance);
        if (number != absent) return number;
        auto [other, inserted] = other_instances.try_emplace(instance, static_cast<uint32_t>(instances));
        if (inserted) ++instances;
        return other;
    };
    std::vector<std::pair<uint32_t, uint32_t>> ends;
    ends.reserve(connections.size());
    for (const PortConnection& c : connections) {
        const uint32_t a = instance_number(c.instance_a);
        ends.emplace_back(a, instance_number(c.instance_b));
    }

    Groups groups(instances);
    ConnectionPlan plan;
    Planner planner(inputs, groups, plan);
    std::vector<std::pair<std::size_t, uint64_t>> joined;  // connection and mode of each step, for its warning
    for (std::size_t i = 0; i < connections.size(); ++i) {
        if (interrupted && interrupted()) return {};
        const PortConnection& c = connections[i];
        const auto [a, b] = ends[i];
        groups.merge(a, b);
        for (const Join& j : planner.joins(a, inputs.find_port(c.port_a), b, inputs.find_port(c.port_b), c.num_modes)) {
            if (!planner.join(a, j.k, j.l, interrupted)) return {};
            joined.emplace_back(i, j.mode);
        }
    }
    if (interrupted && interrupted()) return {};

    ConnectedEntries result;
    result.storage.resize(std::size_t(plan.owned_slots) * num_frequencies);
    const std::vector<NumberedEntry>& entries = inputs.entries();
    std::vector<const Complex*> values(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) values[i] = entries[i].values;
    std::vector<unsigned char> zero_denominator;
    if (!run_connection_plan(plan, values, num_frequencies, result.storage.data(), zero_denominator, interrupted))
        return {};
    for (std::size_t s = 0; s < joined.size(); ++s) {
        if (!zero_denominator[s]) continue;
        const PortConnection& c = connections[joined[s].first];
        const uint64_t mode = joined[s].second;
        errors.warning(zero_denominator_warning(c.instance_a, port_mode_name(c.port_a, mode), c.instance_b,
                                                port_mode_name(c.port_b, mode)));
    }

    const std::vector<std::pair<uint64_t, uint32_t>> remaining = planner.remaining();
    result.entries.reserve(remaining.size());
    for (const auto& [key, slot] : remaining) {
        // Remaining entries hold input or owned slots only: every step writes into owned ones.
        const Complex* first =
            slot < plan.first_owned_slot()
                ? entries[slot - 1].values
                : result.storage.data() + std::size_t(slot - plan.first_owned_slot()) * num_frequencies;
        result.entries.push_back({static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key), first});
    }
    return result;
}

ConnectedElements connect_element_views(const std::vector<ElementView>& views,
                                        const std::vector<PortConnection>& connections,
                                        std::size_t num_frequencies, ErrorHandler& errors,
                                        const std::function<bool()>& interrupted) {
    ElementInputs inputs;
    inputs.reserve(views.size());
    for (const ElementView& view : views)
        inputs.add(view.key.first.instance, inputs.name(view.key.first.name), view.key.second.instance,
                   inputs.name(view.key.second.name), view.values);
    ConnectedEntries connected = connect_elements(inputs, connections, num_frequencies, errors, interrupted);
    ConnectedElements result;
    result.entries.reserve(connected.entries.size());
    for (const NumberedEntry& entry : connected.entries)
        result.entries.emplace_back(ElementKey{{inputs.instance(entry.first), inputs.name_of(entry.first)},
                                               {inputs.instance(entry.second), inputs.name_of(entry.second)}},
                                    entry.values);
    // The entries point into this storage, which keeps its place when the vector moves.
    result.storage = std::move(connected.storage);
    return result;
}

void connect_s_matrices(ElementMap& elements, const std::vector<PortConnection>& connections, uint64_t,
                        std::size_t num_frequencies, ErrorHandler& errors, const std::function<bool()>& interrupted) {
    std::vector<ElementView> inputs;
    inputs.reserve(elements.size());
    for (const auto& [key, values] : elements) inputs.push_back({key, values.data()});
    const ConnectedElements result = connect_element_views(inputs, connections, num_frequencies, errors, interrupted);
    ElementMap remaining;
    remaining.reserve(result.entries.size());
    for (const auto& [key, first] : result.entries)
        remaining.emplace(key, std::vector<Complex>(first, first + num_frequencies));
    elements = std::move(remaining);
}

}  // namespace tessel
