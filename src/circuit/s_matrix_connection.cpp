// Joining instance S matrices: groups of connected instances, and the elimination of one pair of
// connected port-modes at a time.
#include "circuit/s_matrix_connection.hpp"

#include <algorithm>
#include <functional>
#include <numeric>
#include <unordered_set>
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

// The product as written out, without the recovery of infinities that `operator*` performs: the
// elimination is specified to the last bit in these terms.
inline Complex plain_product(const Complex& x, const Complex& y) {
    return {x.real() * y.real() - x.imag() * y.imag(), x.real() * y.imag() + x.imag() * y.real()};
}

// Which group each instance belongs to; two instances are connected when their labels agree.
class Groups {
public:
    explicit Groups(std::size_t count) : label_(count) { std::iota(label_.begin(), label_.end(), uint64_t(0)); }

    bool joined(uint64_t a, uint64_t b) const { return label_[a] == label_[b]; }

    void merge(uint64_t a, uint64_t b) {
        const uint64_t from = label_[b];
        const uint64_t to = label_[a];
        if (from == to) return;
        for (uint64_t& label : label_)
            if (label == from) label = to;
    }

private:
    std::vector<uint64_t> label_;
};

// Working storage of one call, reused by every mode step.
struct Workspace {
    Values a, b, d, u, v;
    const Values zero;

    explicit Workspace(std::size_t frequencies)
        : a(frequencies), b(frequencies), d(frequencies), u(frequencies), v(frequencies), zero(frequencies) {}
};

class Elimination {
public:
    Elimination(ElementMap& elements, const Groups& groups, std::size_t frequencies, Workspace& work)
        : elements_(elements), groups_(groups), f_(frequencies), work_(work) {}

    // Joins port-mode k with port-mode l (a_k = b_l, a_l = b_k); true when a denominator was zero.
    bool join(const Endpoint& k, const Endpoint& l) {
        const Complex* skk = values(k, k);
        const Complex* sll = values(l, l);
        const Complex* skl = values(k, l);
        const Complex* slk = values(l, k);
        bool zero_denominator = false;
        for (std::size_t n = 0; n < f_; ++n) {
            work_.a[n] = {1.0 - slk[n].real(), -slk[n].imag()};
            work_.b[n] = {1.0 - skl[n].real(), -skl[n].imag()};
            const Complex den = work_.b[n] * work_.a[n] - sll[n] * skk[n];
            if (den.real() == 0.0 && den.imag() == 0.0) zero_denominator = true;
            work_.d[n] = Complex(1.0, 0.0) / den;
        }

        // Pairs that involve k or l would be removed right after being computed: they are left out.
        std::vector<Endpoint> group;
        std::vector<ElementKey> joined_keys;
        scan(k, l, group, joined_keys);
        ElementMap updated;
        updated.reserve(group.size() * group.size());
        for (const Endpoint& y : group) {
            const Complex* yk = values(y, k);
            const Complex* yl = values(y, l);
            for (std::size_t n = 0; n < f_; ++n) {
                work_.u[n] = plain_sum(plain_product(skk[n], yl[n]), plain_product(work_.b[n], yk[n]));
                work_.v[n] = plain_sum(plain_product(yk[n], sll[n]), plain_product(work_.a[n], yl[n]));
            }
            for (const Endpoint& x : group) {
                const Complex* kx = values(k, x);
                const Complex* lx = values(l, x);
                const Complex* yx = values(y, x);
                Values result(f_);
                for (std::size_t n = 0; n < f_; ++n) {
                    const Complex t = plain_sum(plain_product(kx[n], work_.v[n]), plain_product(work_.u[n], lx[n]));
                    result[n] = plain_sum(plain_product(t, work_.d[n]), yx[n]);
                }
                updated.emplace(ElementKey{y, x}, std::move(result));
            }
        }
        for (auto& [key, result] : updated) elements_.insert_or_assign(key, std::move(result));
        for (const ElementKey& key : joined_keys) elements_.erase(key);
        return zero_denominator;
    }

private:
    static Complex plain_sum(const Complex& x, const Complex& y) { return {x.real() + y.real(), x.imag() + y.imag()}; }

    const Complex* values(const Endpoint& input, const Endpoint& output) const {
        auto it = elements_.find(ElementKey{input, output});
        return it == elements_.end() ? work_.zero.data() : it->second.data();
    }

    // One walk over the keys: every port-mode that occurs in a key and belongs to the group of k,
    // but k and l themselves, and every key that holds k or l.
    void scan(const Endpoint& k, const Endpoint& l, std::vector<Endpoint>& group,
              std::vector<ElementKey>& joined_keys) const {
        std::unordered_set<Endpoint, EndpointHash> seen;
        auto is_joined = [&](const Endpoint& e) { return e == k || e == l; };
        auto take = [&](const Endpoint& e) {
            if (is_joined(e) || !groups_.joined(e.instance, k.instance)) return;
            if (seen.insert(e).second) group.push_back(e);
        };
        for (const auto& entry : elements_) {
            const ElementKey& key = entry.first;
            if (is_joined(key.first) || is_joined(key.second)) joined_keys.push_back(key);
            take(key.first);
            take(key.second);
        }
    }

    ElementMap& elements_;
    const Groups& groups_;
    std::size_t f_;
    Workspace& work_;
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

void connect_s_matrices(ElementMap& elements, const std::vector<PortConnection>& connections,
                        uint64_t num_instances, std::size_t num_frequencies, ErrorHandler& errors) {
    // Only the instances that the data name need a group; the caller has checked every index against
    // `num_instances`.
    uint64_t used = 0;
    for (const auto& entry : elements)
        used = std::max({used, entry.first.first.instance + 1, entry.first.second.instance + 1});
    for (const PortConnection& c : connections) used = std::max({used, c.instance_a + 1, c.instance_b + 1});
    Groups groups(static_cast<std::size_t>(std::min(used, num_instances)));

    Workspace work(num_frequencies);
    Elimination elimination(elements, groups, num_frequencies, work);
    for (const PortConnection& c : connections) {
        groups.merge(c.instance_a, c.instance_b);
        for (uint64_t m = 0; m < c.num_modes; ++m) {
            const Endpoint k{c.instance_a, port_mode_name(c.port_a, m)};
            const Endpoint l{c.instance_b, port_mode_name(c.port_b, m)};
            if (elimination.join(k, l)) errors.warning(zero_denominator_warning(k, l));
        }
    }
}

}  // namespace tessel
