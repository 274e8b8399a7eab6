// Joining instance S matrices: groups of connected instances, and the elimination of one pair of
// connected port-modes at a time.
#include "circuit/s_matrix_connection.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <functional>
#include <numeric>
#include <utility>

#include "core/error_handler.hpp"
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
using Values = std::vector<Complex>;

// A complex array as its interleaved real and imaginary parts (the layout the standard guarantees).
inline const double* parts(const Complex* values) { return reinterpret_cast<const double*>(values); }
inline double* parts(Complex* values) { return reinterpret_cast<double*>(values); }

// new E[y, x] = (E[k, x]·V + U·E[l, x])·D + E[y, x] over n complex values (interleaved parts), each
// product as (x.re·y.re − x.im·y.im, x.re·y.im + x.im·y.re) and each sum part by part, in this
// grouping: the results are fixed to the last bit. Built for wider vector units too, where the
// processor has them; no variant fuses a multiplication with an addition.
__attribute__((target_clones("avx2", "default"))) void combine_values(
    const double* __restrict kx, const double* __restrict lx, const double* __restrict yx,
    const double* __restrict u, const double* __restrict v, const double* __restrict d, double* __restrict out,
    std::size_t n) {
    for (std::size_t i = 0; i < 2 * n; i += 2) {
        const double t_re = (kx[i] * v[i] - kx[i + 1] * v[i + 1]) + (u[i] * lx[i] - u[i + 1] * lx[i + 1]);
        const double t_im = (kx[i] * v[i + 1] + kx[i + 1] * v[i]) + (u[i] * lx[i + 1] + u[i + 1] * lx[i]);
        out[i] = (t_re * d[i] - t_im * d[i + 1]) + yx[i];
        out[i + 1] = (t_re * d[i + 1] + t_im * d[i]) + yx[i + 1];
    }
}

// U = Skk·E[y, l] + B·E[y, k] and V = E[y, k]·Sll + A·E[y, l], as `combine_values` computes.
__attribute__((target_clones("avx2", "default"))) void transfer_values(
    const double* __restrict skk, const double* __restrict sll, const double* __restrict a,
    const double* __restrict b, const double* __restrict yk, const double* __restrict yl, double* __restrict u,
    double* __restrict v, std::size_t n) {
    for (std::size_t i = 0; i < 2 * n; i += 2) {
        u[i] = (skk[i] * yl[i] - skk[i + 1] * yl[i + 1]) + (b[i] * yk[i] - b[i + 1] * yk[i + 1]);
        u[i + 1] = (skk[i] * yl[i + 1] + skk[i + 1] * yl[i]) + (b[i] * yk[i + 1] + b[i + 1] * yk[i]);
        v[i] = (yk[i] * sll[i] - yk[i + 1] * sll[i + 1]) + (a[i] * yl[i] - a[i + 1] * yl[i + 1]);
        v[i + 1] = (yk[i] * sll[i + 1] + yk[i + 1] * sll[i]) + (a[i] * yl[i + 1] + a[i + 1] * yl[i]);
    }
}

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

// The elements during the elimination: port-modes numbered, values in a pool of equal-length
// vectors addressed by (input number, output number).
class Network {
public:
    Network(ElementMap& elements, Groups& groups, std::size_t frequencies)
        : groups_(groups), f_(frequencies), zero_(frequencies), a_(frequencies), b_(frequencies), d_(frequencies),
          u_(frequencies), v_(frequencies) {
        slots_.reserve(elements.size());
        pool_.reserve(elements.size());
        for (auto& [key, values] : elements) {
            const uint32_t input = number(key.first);
            const uint32_t output = number(key.second);
            pool_.push_back(std::move(values));
            insert(input, output, static_cast<uint32_t>(pool_.size() - 1));
        }
        elements.clear();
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

    // Joins port-mode k with port-mode l (a_k = b_l, a_l = b_k); true when a denominator was zero.
    // False with `stopped` set when `interrupted` asked to stop part way: the network is then
    // unusable.
    bool join(const Endpoint& k_endpoint, const Endpoint& l_endpoint, const std::function<bool()>& interrupted,
              bool& stopped) {
        const uint32_t k = find(k_endpoint);
        const uint32_t l = find(l_endpoint);
        const Complex* skk = values(k, k);
        const Complex* sll = values(l, l);
        const Complex* skl = values(k, l);
        const Complex* slk = values(l, k);
        bool zero_denominator = false;
        for (std::size_t n = 0; n < f_; ++n) {
            a_[n] = {1.0 - slk[n].real(), -slk[n].imag()};
            b_[n] = {1.0 - skl[n].real(), -skl[n].imag()};
            // These two products keep the recovery of infinities of `operator*`.
            const Complex den = b_[n] * a_[n] - sll[n] * skk[n];
            if (den.real() == 0.0 && den.imag() == 0.0) zero_denominator = true;
            d_[n] = Complex(1.0, 0.0) / den;
        }

        // Pairs that involve k or l would be removed right after being computed: they are left out.
        const std::vector<uint32_t> group = group_endpoints(k_endpoint.instance, k, l);
        pending_.clear();
        for (uint32_t y : group) {
            if (interrupted && interrupted()) {
                stopped = true;
                return false;
            }
            const Complex* yk = values(y, k);
            const Complex* yl = values(y, l);
            transfer_values(parts(skk), parts(sll), parts(a_.data()), parts(b_.data()), parts(yk), parts(yl),
                            parts(u_.data()), parts(v_.data()), f_);
            for (uint32_t x : group) {
                const uint32_t slot = acquire();
                combine(values(k, x), values(l, x), values(y, x), pool_[slot].data());
                pending_.push_back({y, x, slot});
            }
        }
        for (const Pending& p : pending_) {
            auto [it, inserted] = slots_.try_emplace(pair_key(p.input, p.output), p.slot);
            if (inserted) {
                link(p.input, p.output);
            } else {
                free_.push_back(it->second);
                it->second = p.slot;
            }
        }
        for (uint32_t joined : {k, l})
            if (joined != absent) remove_keys_of(joined);
        return zero_denominator;
    }

    // The remaining elements, moved back into `elements`.
    void collect(ElementMap& elements) {
        elements.reserve(slots_.size());
        for (const auto& [key, slot] : slots_)
            elements.emplace(ElementKey{endpoints_[key >> 32], endpoints_[key & 0xffffffffu]}, std::move(pool_[slot]));
        slots_.clear();
    }

private:
    struct Pending {
        uint32_t input;
        uint32_t output;
        uint32_t slot;
    };

    static uint64_t pair_key(uint32_t input, uint32_t output) { return (uint64_t(input) << 32) | output; }

    void combine(const Complex* kx, const Complex* lx, const Complex* yx, Complex* out) const {
        combine_values(parts(kx), parts(lx), parts(yx), parts(u_.data()), parts(v_.data()), parts(d_.data()),
                       parts(out), f_);
    }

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

    const Complex* values(uint32_t input, uint32_t output) const {
        if (input == absent || output == absent) return zero_.data();
        auto it = slots_.find(pair_key(input, output));
        return it == slots_.end() ? zero_.data() : pool_[it->second].data();
    }

    uint32_t acquire() {
        if (free_.empty()) {
            pool_.emplace_back(f_);
            return static_cast<uint32_t>(pool_.size() - 1);
        }
        const uint32_t slot = free_.back();
        free_.pop_back();
        return slot;
    }

    void insert(uint32_t input, uint32_t output, uint32_t slot) {
        if (slots_.try_emplace(pair_key(input, output), slot).second)
            link(input, output);
        else
            free_.push_back(slot);  // a repeated key keeps its first values
    }

    // Counts a new key on both of its port-modes and records them as partners.
    void link(uint32_t input, uint32_t output) {
        ++keys_[input];
        ++keys_[output];
        partners_[input].push_back(output);
        if (input != output) partners_[output].push_back(input);
    }

    void erase(uint32_t input, uint32_t output) {
        auto it = slots_.find(pair_key(input, output));
        if (it == slots_.end()) return;
        free_.push_back(it->second);
        slots_.erase(it);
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
    std::size_t f_;
    std::unordered_map<Endpoint, uint32_t, EndpointHash> numbers_;
    std::unordered_map<Endpoint, std::vector<uint64_t>, EndpointHash> modes_;  // (instance, port) to its modes
    std::vector<Endpoint> endpoints_;
    std::vector<uint32_t> keys_;                   // number of keys holding each port-mode
    std::vector<std::vector<uint32_t>> partners_;  // port-modes sharing a key with each, possibly stale
    std::unordered_map<uint64_t, uint32_t> slots_;
    std::vector<Values> pool_;
    std::vector<uint32_t> free_;
    std::vector<Pending> pending_;
    const Values zero_;
    Values a_, b_, d_, u_, v_;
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

void connect_s_matrices(ElementMap& elements, const std::vector<PortConnection>& connections, uint64_t,
                        std::size_t num_frequencies, ErrorHandler& errors, const std::function<bool()>& interrupted) {
    Groups groups;
    for (const auto& entry : elements) {
        groups.add_instance(entry.first.first.instance);
        groups.add_instance(entry.first.second.instance);
    }
    for (const PortConnection& c : connections) {
        groups.add_instance(c.instance_a);
        groups.add_instance(c.instance_b);
    }

    Network network(elements, groups, num_frequencies);
    for (const PortConnection& c : connections) {
        if (interrupted && interrupted()) return;
        groups.merge(c.instance_a, c.instance_b);
        for (uint64_t m : network.modes_to_join(c.instance_a, c.port_a, c.instance_b, c.port_b, c.num_modes)) {
            const Endpoint k{c.instance_a, port_mode_name(c.port_a, m)};
            const Endpoint l{c.instance_b, port_mode_name(c.port_b, m)};
            bool stopped = false;
            if (network.join(k, l, interrupted, stopped)) errors.warning(zero_denominator_warning(k, l));
            if (stopped || (interrupted && interrupted())) return;
        }
    }
    network.collect(elements);
}

}  // namespace tessel
