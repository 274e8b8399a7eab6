// Which instance outputs of a circuit kernel are always zero, and the minimum delay from each
// external input to each external output.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "circuit/time_domain/circuit_analysis.hpp"
#include "circuit/time_domain/circuit_kernel.hpp"

namespace tessel {

std::vector<std::vector<bool>> compute_silence(const CircuitKernel& kernel, bool externals_zero) {
    const size_t count = kernel.instances.size();
    // Every connection counts as a source here, delayed or not: a delay line of zeros stays zero.
    std::vector<std::vector<PortSource>> source_of_input(count);
    std::vector<std::vector<bool>> driven(count);
    std::vector<std::vector<bool>> silent(count);
    for (size_t i = 0; i < count; ++i) {
        const size_t n = kernel.instances[i].size();
        source_of_input[i].assign(n, PortSource{});
        driven[i].assign(n, false);
        silent[i].assign(n, false);
    }
    for (size_t i = 0; i < count; ++i)
        for (const KernelConnection& c : kernel.instances[i].connections)
            source_of_input[c.to_instance][c.to_port] = {i, c.from_port};
    if (!externals_zero)
        for (const KernelExternal& external : kernel.externals) driven[external.instance][external.port] = true;

    // Bits are only ever set, and only from sources already silent, so this ends after at most one
    // pass per output and a ring of activation rows with no silent way in stays active.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t j = 0; j < count; ++j) {
            const KernelInstance& instance = kernel.instances[j];
            for (size_t o = 0; o < instance.size(); ++o) {
                if (silent[j][o] || !instance.activated[o]) continue;
                const std::vector<size_t>& inputs = instance.activation_inputs[o];
                const bool quiet = std::all_of(inputs.begin(), inputs.end(), [&](size_t a) {
                    const PortSource source = source_of_input[j][a];
                    return !driven[j][a] && (source.none() || silent[source.instance][source.port]);
                });
                if (quiet) {
                    silent[j][o] = true;
                    changed = true;
                }
            }
        }
    }
    return silent;
}

// Only keys named by an external or a monitor have edges, so the graph holds those keys alone: the
// records are those of the full key range, and a large `num_keys` costs nothing.
void compute_path_delays(CircuitKernel& kernel, const CircuitAnalysis& analysis) {
    kernel.path_delays.clear();
    std::vector<size_t> input_keys, output_keys;  // ascending, distinct
    for (const KernelExternal& external : kernel.externals) {
        input_keys.push_back(external.key);
        output_keys.push_back(external.key);
    }
    for (const KernelMonitor& monitor : kernel.monitors) output_keys.push_back(monitor.key);
    for (std::vector<size_t>* keys : {&input_keys, &output_keys}) {
        std::sort(keys->begin(), keys->end());
        keys->erase(std::unique(keys->begin(), keys->end()), keys->end());
    }
    const auto position = [](const std::vector<size_t>& keys, size_t key) {
        return static_cast<size_t>(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
    };

    // Nodes: per instance its n inputs then its n outputs; then the input of every key in
    // `input_keys`, then the output of every key in `output_keys`.
    std::vector<size_t> base(kernel.instances.size());
    size_t total = 0;
    for (size_t i = 0; i < kernel.instances.size(); ++i) {
        base[i] = total;
        total += 2 * kernel.instances[i].size();
    }
    const size_t key_inputs = total;
    const size_t key_outputs = total + input_keys.size();
    std::vector<std::vector<std::pair<size_t, size_t>>> edges(key_outputs + output_keys.size());  // (node, weight)

    for (size_t i = 0; i < kernel.instances.size(); ++i) {
        const KernelInstance& instance = kernel.instances[i];
        const size_t n = instance.size();
        for (const KernelPath& path : analysis.effective_paths[i])
            edges[base[i] + path.input].emplace_back(base[i] + n + path.output, path.delay);
        // A delayed output's line is already counted in the paths into it.
        for (const KernelConnection& c : instance.connections)
            if (!instance.silent[c.from_port])
                edges[base[i] + n + c.from_port].emplace_back(base[c.to_instance] + c.to_port, 0);
    }
    for (const KernelExternal& external : kernel.externals) {
        const size_t n = kernel.instances[external.instance].size();
        edges[key_inputs + position(input_keys, external.key)].emplace_back(base[external.instance] + external.port, 0);
        edges[base[external.instance] + n + external.port].emplace_back(
            key_outputs + position(output_keys, external.key), 0);
    }
    for (const KernelMonitor& monitor : kernel.monitors) {
        const size_t n = kernel.instances[monitor.instance].size();
        edges[base[monitor.instance] + monitor.port + (monitor.outgoing ? n : 0)].emplace_back(
            key_outputs + position(output_keys, monitor.key), 0);
    }

    using Item = std::pair<size_t, size_t>;  // (distance, node)
    std::vector<size_t> distance(edges.size());
    for (size_t k = 0; k < input_keys.size(); ++k) {
        std::fill(distance.begin(), distance.end(), kernel_none);
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
        distance[key_inputs + k] = 0;
        heap.emplace(0, key_inputs + k);
        while (!heap.empty()) {
            const auto [d, node] = heap.top();
            heap.pop();
            if (d > distance[node]) continue;
            for (const auto& [next, weight] : edges[node]) {
                const size_t candidate = add_delays(d, weight);
                if (candidate < distance[next]) {
                    distance[next] = candidate;
                    heap.emplace(candidate, next);
                }
            }
        }
        for (size_t j = 0; j < output_keys.size(); ++j)
            if (distance[key_outputs + j] != kernel_none)
                kernel.path_delays.push_back({input_keys[k], output_keys[j], distance[key_outputs + j]});
    }
}

}  // namespace tessel
