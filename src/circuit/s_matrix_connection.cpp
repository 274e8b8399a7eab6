// Joining instance S matrices: groups of connected instances, and the elimination of one pair of
// connected port-modes at a time, laid out as a plan whose values are computed afterwards.
#include "circuit/s_matrix_connection.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <functional>
#include <numeric>
#include <utility>

#include "circuit/connection_plan.hpp"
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

// Which group each instance belongs to (two instances are connected when their labels agree), and
// the port-modes of each group's instances that occur in some key. Instances are numbered densely in
// the order they are first named, so no storage depends on the size of an index.
class Groups {
public:
    // Every instance the elements or the connections name.
    void add_instance(uint64_t instance) {
        if (slot_.try_emplace(instance, label_.size()).second) {
            instances_.push_back({label_.size()});
            label_.push_back(label_.size());
            members_.emplace_back();
        }
    }

    void add_member(uint64_t instance, uint32_t endpoint) { members_[label(instance)].push_back(endpoint); }
    std::vector<uint32_t>& members(uint64_t instance) { return members_[label(instance)]; }

    // The smaller group joins the larger, so that no instance is relabelled more than log2 of the
    // instance count times, however many connections there are.
    void merge(uint64_t a, uint64_t b) {
        std::size_t to = label(a);
        std::size_t from = label(b);
        if (from == to) return;
        if (instances_[to].size() < instances_[from].size()) std::swap(to, from);
        for (std::size_t slot : instances_[from]) label_[slot] = to;
        instances_[to].insert(instances_[to].end(), instances_[from].begin(), instances_[from].end());
        instances_[from] = {};
        std::vector<uint32_t>& target = members_[to];
        target.insert(target.end(), members_[from].begin(), members_[from].end());
        members_[from] = {};
    }

private:
    std::size_t label(uint64_t instance) const { return label_[slot_.at(instance)]; }

    std::unordered_map<uint64_t, std::size_t> slot_;  // instance index to its dense number
    std::vector<std::size_t> label_;                    // group of each dense number
    std::vector<std::vector<std::size_t>> instances_;   // dense numbers of each group
    std::vector<std::vector<uint32_t>> members_;
};

constexpr uint32_t absent = UINT32_MAX;

// The port and mode of a name as `port_mode_name` makes it: the last '@', then decimal digits
// without a leading zero that fit 64 bits. Any other name is never joined.
std::optional<std::pair<std::string, uint64_t>> split_mode(const std::string& name) {
    const std::size_t at = name.rfind('@');
    if (at == std::string::npos || at + 1 == name.size()) return std::nullopt;
    const char* first = name.data() + at + 1;
    const char* last = name.data() + name.size();
    if (*first == '0' && last - first > 1) return std::nullopt;
    uint64_t mode = 0;
    auto [end, error] = std::from_chars(first, last, mode, 10);
    if (error != std::errc() || end != last || *first < '0' || *first > '9') return std::nullopt;
    return std::pair(name.substr(0, at), mode);
}

// The elements during the elimination, as slots of the plan: port-modes numbered, each present pair
// (input number, output number) naming the slot that holds its values. The steps are laid out here;
// their values are computed afterwards, by `run_connection_plan`.
class Planner {
public:
    Planner(const std::vector<ElementView>& inputs, Groups& groups, ConnectionPlan& plan)
        : groups_(groups), plan_(plan) {
        slots_.reserve(inputs.size());
        plan_.input_slots = static_cast<uint32_t>(inputs.size());
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const uint32_t input = number(inputs[i].key.first);
            const uint32_t output = number(inputs[i].key.second);
            // A repeated key keeps its first values; the slot of the later one is never read.
            if (slots_.try_emplace(pair_key(input, output), static_cast<uint32_t>(1 + i)).second) link(input, output);
        }
    }

    // The modes below `count` of `port` on `instance` and of `other_port` on `other_instance` that some
    // key names, ascending. The steps of the other modes join port-modes without entries: they change
    // no value, so only the first one is needed, for the zero entries it gives the group.
    std::vector<uint64_t> modes_to_join(uint64_t instance, const std::string& port, uint64_t other_instance,
                                        const std::string& other_port, uint64_t count) const {
        std::vector<uint64_t> modes;
        for (const Endpoint& side : {Endpoint{instance, port}, Endpoint{other_instance, other_port}}) {
            auto it = modes_.find(side);
            if (it == modes_.end()) continue;
            for (uint64_t m : it->second)
                if (m < count) modes.push_back(m);
        }
        std::sort(modes.begin(), modes.end());
        modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
        if (count > 0 && (modes.empty() || modes.front() != 0)) modes.insert(modes.begin(), 0);
        return modes;
    }

    // Lays out the join of port-mode k with port-mode l (a_k = b_l, a_l = b_k) as one step. False
    // when `interrupted` asked to stop part way: the plan is then unusable.
    bool join(const Endpoint& k_endpoint, const Endpoint& l_endpoint, const std::function<bool()>& interrupted) {
        const uint32_t k = find(k_endpoint);
        const uint32_t l = find(l_endpoint);
        StepOperation step{slot(k, k), slot(l, l), slot(k, l), slot(l, k), plan_.rows.size(), 0};

        // Pairs that involve k or l would be removed right after being computed: they are left out.
        const std::vector<uint32_t> group = group_endpoints(k_endpoint.instance, k, l);
        pending_.clear();
        for (uint32_t y : group) {
            if (interrupted && interrupted()) return false;
            RowOperation row{slot(y, k), slot(y, l), plan_.cells.size(), 0};
            for (uint32_t x : group) {
                const uint32_t out = acquire();
                plan_.cells.push_back({slot(k, x), slot(l, x), slot(y, x), out});
                pending_.push_back({y, x, out});
            }
            row.cells_end = plan_.cells.size();
            plan_.rows.push_back(row);
        }
        step.rows_end = plan_.rows.size();
        plan_.steps.push_back(step);
        for (const Pending& p : pending_) {
            auto [slot, inserted] = slots_.try_emplace(pair_key(p.input, p.output), p.slot);
            if (inserted) {
                link(p.input, p.output);
            } else {
                release(slot);
                slot = p.slot;
            }
        }
        for (uint32_t joined : {k, l})
            if (joined != absent) remove_keys_of(joined);
        return true;
    }

    // The remaining entries and their slots.
    std::vector<std::pair<ElementKey, uint32_t>> remaining() const {
        std::vector<std::pair<ElementKey, uint32_t>> entries;
        entries.reserve(slots_.size());
        slots_.for_each([&](uint64_t key, uint32_t slot) {
            entries.push_back({ElementKey{endpoints_[key >> 32], endpoints_[key & 0xffffffffu]}, slot});
        });
        return entries;
    }

private:
    struct Pending {
        uint32_t input;
        uint32_t output;
        uint32_t slot;
    };

    static uint64_t pair_key(uint32_t input, uint32_t output) { return (uint64_t(input) << 32) | output; }

    uint32_t number(const Endpoint& endpoint) {
        auto [it, inserted] = numbers_.try_emplace(endpoint, static_cast<uint32_t>(endpoints_.size()));
        if (inserted) {
            endpoints_.push_back(endpoint);
            keys_.push_back(0);
            partners_.emplace_back();
            groups_.add_member(endpoint.instance, it->second);
            if (auto split = split_mode(endpoint.name)) modes_[Endpoint{endpoint.instance, split->first}].push_back(split->second);
        }
        return it->second;
    }

    uint32_t find(const Endpoint& endpoint) const {
        auto it = numbers_.find(endpoint);
        return it == numbers_.end() ? absent : it->second;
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

    // Counts a new key on both of its port-modes and records them as partners.
    void link(uint32_t input, uint32_t output) {
        ++keys_[input];
        ++keys_[output];
        partners_[input].push_back(output);
        if (input != output) partners_[output].push_back(input);
    }

    void erase(uint32_t input, uint32_t output) {
        const uint32_t slot = slots_.erase(pair_key(input, output));
        if (slot == FlatIndexMap::absent) return;
        release(slot);
        --keys_[input];
        --keys_[output];
    }

    void remove_keys_of(uint32_t endpoint) {
        std::vector<uint32_t> partners = std::move(partners_[endpoint]);
        partners_[endpoint] = {};
        for (uint32_t other : partners) {
            erase(endpoint, other);
            erase(other, endpoint);
        }
    }

    // Every port-mode of the group of `instance` that occurs in a key, but k and l. Port-modes that
    // left every key never return, so they are dropped from the group's list on the way.
    std::vector<uint32_t> group_endpoints(uint64_t instance, uint32_t k, uint32_t l) {
        std::vector<uint32_t>& members = groups_.members(instance);
        std::erase_if(members, [&](uint32_t e) { return keys_[e] == 0; });
        std::vector<uint32_t> group;
        group.reserve(members.size());
        for (uint32_t e : members)
            if (e != k && e != l) group.push_back(e);
        return group;
    }

    Groups& groups_;
    ConnectionPlan& plan_;
    std::unordered_map<Endpoint, uint32_t, EndpointHash> numbers_;
    std::unordered_map<Endpoint, std::vector<uint64_t>, EndpointHash> modes_;  // (instance, port) to its modes
    std::vector<Endpoint> endpoints_;
    std::vector<uint32_t> keys_;                   // number of keys holding each port-mode
    std::vector<std::vector<uint32_t>> partners_;  // port-modes sharing a key with each, possibly stale
    FlatIndexMap slots_;  // (input number, output number) to the slot holding its values
    std::vector<uint32_t> free_;
    std::vector<Pending> pending_;
};

std::string port_mode_name(const std::string& port, uint64_t mode) {
    std::string name = port;
    name.push_back('@');
    name.append(std::to_string(mode));
    return name;
}

std::string zero_denominator_warning(const Endpoint& k, const Endpoint& l) {
    return "Zero denominator joining port-mode '" + k.name + "' of instance " + std::to_string(k.instance) +
           " with '" + l.name + "' of instance " + std::to_string(l.instance) +
           ": the connected S matrix is not finite.";
}

}  // namespace

ConnectedElements connect_element_views(const std::vector<ElementView>& inputs,
                                        const std::vector<PortConnection>& connections,
                                        std::size_t num_frequencies, ErrorHandler& errors,
                                        const std::function<bool()>& interrupted) {
    Groups groups;
    for (const ElementView& input : inputs) {
        groups.add_instance(input.key.first.instance);
        groups.add_instance(input.key.second.instance);
    }
    for (const PortConnection& c : connections) {
        groups.add_instance(c.instance_a);
        groups.add_instance(c.instance_b);
    }

    ConnectionPlan plan;
    Planner planner(inputs, groups, plan);
    std::vector<std::pair<Endpoint, Endpoint>> joined;  // k and l of each step, for its warning
    for (const PortConnection& c : connections) {
        if (interrupted && interrupted()) return {};
        groups.merge(c.instance_a, c.instance_b);
        for (uint64_t m : planner.modes_to_join(c.instance_a, c.port_a, c.instance_b, c.port_b, c.num_modes)) {
            Endpoint k{c.instance_a, port_mode_name(c.port_a, m)};
            Endpoint l{c.instance_b, port_mode_name(c.port_b, m)};
            if (!planner.join(k, l, interrupted)) return {};
            joined.emplace_back(std::move(k), std::move(l));
        }
    }
    if (interrupted && interrupted()) return {};

    ConnectedElements result;
    result.storage.resize(std::size_t(plan.owned_slots) * num_frequencies);
    std::vector<const Complex*> values(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) values[i] = inputs[i].values;
    std::vector<unsigned char> zero_denominator;
    if (!run_connection_plan(plan, values, num_frequencies, result.storage.data(), zero_denominator, interrupted))
        return {};
    for (std::size_t s = 0; s < joined.size(); ++s)
        if (zero_denominator[s]) errors.warning(zero_denominator_warning(joined[s].first, joined[s].second));

    const std::vector<std::pair<ElementKey, uint32_t>> remaining = planner.remaining();
    result.entries.reserve(remaining.size());
    for (const auto& [key, slot] : remaining) {
        // Remaining entries hold input or owned slots only: every step writes into owned ones.
        const Complex* first =
            slot < plan.first_owned_slot()
                ? inputs[slot - 1].values
                : result.storage.data() + std::size_t(slot - plan.first_owned_slot()) * num_frequencies;
        result.entries.emplace_back(key, first);
    }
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
