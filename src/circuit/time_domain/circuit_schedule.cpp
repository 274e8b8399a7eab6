// The plan of a circuit kernel: zero-delay dependencies, units, their flow order with zero-delay
// loops, commits, and the sequence of the whole analysis.
#include <algorithm>
#include <cassert>
#include <map>
#include <utility>
#include <vector>

#include "circuit/time_domain/circuit_analysis.hpp"
#include "circuit/time_domain/circuit_kernel.hpp"

namespace tessel {
namespace {

// Who feeds each input within the sample, and the connections that leave a delayed output
// (copied between samples instead). A silent output feeds nothing.
void find_zero_delay_sources(CircuitKernel& kernel, CircuitAnalysis& analysis) {
    analysis.zero_delay_source.assign(kernel.instances.size(), {});
    for (size_t i = 0; i < kernel.instances.size(); ++i)
        analysis.zero_delay_source[i].assign(kernel.instances[i].size(), PortSource{});
    kernel.line_propagate.clear();
    for (size_t i = 0; i < kernel.instances.size(); ++i) {
        const KernelInstance& instance = kernel.instances[i];
        for (const KernelConnection& c : instance.connections) {
            if (instance.silent[c.from_port]) continue;
            if (output_delay(instance, c.from_port) != 0)
                kernel.line_propagate.push_back({i, c.from_port, c.to_instance, c.to_port});
            else
                analysis.zero_delay_source[c.to_instance][c.to_port] = {i, c.from_port};
        }
    }
}

// Declared paths (every pair when none were declared) with the port delay lines added, and
// per output the inputs that reach it within the sample.
void find_effective_paths(const CircuitKernel& kernel, CircuitAnalysis& analysis) {
    const size_t count = kernel.instances.size();
    analysis.effective_paths.assign(count, {});
    analysis.zero_delay_inputs.assign(count, {});
    for (size_t i = 0; i < count; ++i) {
        const KernelInstance& instance = kernel.instances[i];
        const size_t n = instance.size();
        std::vector<KernelPath>& effective = analysis.effective_paths[i];
        std::vector<std::vector<size_t>>& zero_delay = analysis.zero_delay_inputs[i];
        zero_delay.assign(n, {});
        const auto add = [&](const KernelPath& path) {
            if (instance.silent[path.output]) return;
            const size_t delay = add_delays(add_delays(path.delay, input_delay(instance, path.input)),
                                            output_delay(instance, path.output));
            effective.push_back({path.input, path.output, delay});
            if (delay == 0) zero_delay[path.output].push_back(path.input);
        };
        if (instance.all_paths) {
            for (size_t a = 0; a < n; ++a)
                for (size_t b = 0; b < n; ++b) add({a, b, 0});
        } else {
            for (const KernelPath& path : instance.paths) add(path);
        }
        for (std::vector<size_t>& inputs : zero_delay) {
            std::sort(inputs.begin(), inputs.end());
            inputs.erase(std::unique(inputs.begin(), inputs.end()), inputs.end());
        }
    }
}

void find_producer_units(const CircuitKernel& kernel, CircuitAnalysis& analysis) {
    analysis.producer_unit.assign(kernel.instances.size(), {});
    for (size_t i = 0; i < kernel.instances.size(); ++i)
        analysis.producer_unit[i].assign(kernel.instances[i].size(), kernel_none);
    for (size_t u = 0; u < kernel.units.size(); ++u)
        for (size_t o : kernel.units[u].outputs) analysis.producer_unit[kernel.units[u].instance][o] = u;
}

// A unit consumes the units producing its zero-delay inputs.
void build_unit_graph(const CircuitKernel& kernel, CircuitAnalysis& analysis) {
    analysis.unit_graph.assign(kernel.units.size(), {});
    for (size_t c = 0; c < kernel.units.size(); ++c) {
        const KernelUnit& unit = kernel.units[c];
        for (size_t p : unit.inputs) {
            const PortSource source = analysis.zero_delay_source[unit.instance][p];
            if (source.none()) continue;
            const size_t producer = analysis.producer_unit[source.instance][source.port];
            assert(producer != kernel_none);  // a source is neither silent nor delayed, so it has a unit
            analysis.unit_graph[producer].push_back(c);
        }
    }
}

// One unit per distinct list of zero-delay inputs among the instance's outputs
// that are neither silent nor delayed; one unit reading every undelayed input when there is none.
void create_units(CircuitKernel& kernel, const CircuitAnalysis& analysis) {
    kernel.units.clear();
    for (size_t i = 0; i < kernel.instances.size(); ++i) {
        const KernelInstance& instance = kernel.instances[i];
        const size_t n = instance.size();
        std::map<std::vector<size_t>, size_t> unit_of_inputs;
        for (size_t o = 0; o < n; ++o) {
            if (instance.silent[o] || output_delay(instance, o) != 0) continue;
            const std::vector<size_t>& inputs = analysis.zero_delay_inputs[i][o];
            const auto [found, fresh] = unit_of_inputs.try_emplace(inputs, kernel.units.size());
            if (fresh) {
                KernelUnit unit;
                unit.instance = i;
                unit.inputs = inputs;
                kernel.units.push_back(std::move(unit));
            }
            kernel.units[found->second].outputs.push_back(o);
        }
        if (unit_of_inputs.empty()) {
            KernelUnit unit;
            unit.instance = i;
            for (size_t p = 0; p < n; ++p)
                if (input_delay(instance, p) == 0) unit.inputs.push_back(p);
            kernel.units.push_back(std::move(unit));
        }
    }
}

// reached[k][l]: own[l] is reached from own[k] along consumer lists. One search per unit of the
// instance answers every pair the merging tests.
std::vector<std::vector<bool>> reachability(const std::vector<std::vector<size_t>>& graph,
                                            const std::vector<size_t>& own) {
    std::vector<size_t> local(graph.size(), kernel_none);
    for (size_t k = 0; k < own.size(); ++k) local[own[k]] = k;
    std::vector<std::vector<bool>> reached(own.size(), std::vector<bool>(own.size(), false));
    std::vector<bool> visited(graph.size());
    std::vector<size_t> stack;
    for (size_t k = 0; k < own.size(); ++k) {
        std::fill(visited.begin(), visited.end(), false);
        visited[own[k]] = true;
        stack.assign(1, own[k]);
        while (!stack.empty()) {
            const size_t u = stack.back();
            stack.pop_back();
            for (size_t c : graph[u]) {
                if (local[c] != kernel_none) reached[k][local[c]] = true;
                if (!visited[c]) {
                    visited[c] = true;
                    stack.push_back(c);
                }
            }
        }
    }
    return reached;
}

std::vector<size_t> sorted_union(std::vector<size_t> values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

// Units of one instance that depend on each other in neither direction are
// called together (greedy first fit), so an instance is not called more often than its paths need.
// The units and their graph change only when an instance merges, so they are indexed again only then.
void merge_independent_units(CircuitKernel& kernel, CircuitAnalysis& analysis) {
    std::vector<std::vector<size_t>> units_of;
    bool stale = true;
    for (size_t i = 0; i < kernel.instances.size(); ++i) {
        if (stale) {
            find_producer_units(kernel, analysis);
            build_unit_graph(kernel, analysis);
            units_of.assign(kernel.instances.size(), {});
            for (size_t u = 0; u < kernel.units.size(); ++u) units_of[kernel.units[u].instance].push_back(u);
            stale = false;
        }
        const std::vector<size_t>& own = units_of[i];
        if (own.size() < 2) continue;

        const std::vector<std::vector<bool>> reached = reachability(analysis.unit_graph, own);
        std::vector<std::vector<size_t>> groups;  // positions in `own`
        for (size_t k = 0; k < own.size(); ++k) {
            const auto independent = [&](const std::vector<size_t>& group) {
                return std::all_of(group.begin(), group.end(),
                                   [&](size_t l) { return !reached[k][l] && !reached[l][k]; });
            };
            const auto home = std::find_if(groups.begin(), groups.end(), independent);
            if (home == groups.end())
                groups.push_back({k});
            else
                home->push_back(k);
        }
        if (groups.size() == own.size()) continue;

        std::vector<KernelUnit> merged;
        for (const std::vector<size_t>& group : groups) {
            KernelUnit unit;
            unit.instance = i;
            for (size_t k : group) {
                const size_t u = own[k];
                unit.outputs.insert(unit.outputs.end(), kernel.units[u].outputs.begin(), kernel.units[u].outputs.end());
                unit.inputs.insert(unit.inputs.end(), kernel.units[u].inputs.begin(), kernel.units[u].inputs.end());
            }
            unit.outputs = sorted_union(std::move(unit.outputs));
            unit.inputs = sorted_union(std::move(unit.inputs));
            merged.push_back(std::move(unit));
        }
        std::erase_if(kernel.units, [i](const KernelUnit& unit) { return unit.instance == i; });
        for (KernelUnit& unit : merged) kernel.units.push_back(std::move(unit));
        stale = true;
    }
    find_producer_units(kernel, analysis);
}

void connect_units(CircuitKernel& kernel) {
    for (KernelUnit& unit : kernel.units) {
        unit.connections.clear();
        for (const KernelConnection& c : kernel.instances[unit.instance].connections)
            if (std::binary_search(unit.outputs.begin(), unit.outputs.end(), c.from_port))
                unit.connections.push_back(c);
    }
}

// Tarjan's strongly connected components of the unit graph, iterative, roots by ascending
// unit and consumers in list order; components come out sinks first and are scheduled reversed.
void schedule_units(CircuitKernel& kernel, CircuitAnalysis& analysis) {
    const std::vector<std::vector<size_t>>& graph = analysis.unit_graph;
    const size_t count = graph.size();
    std::vector<size_t> index(count, kernel_none);
    std::vector<size_t> low(count, 0);
    std::vector<bool> on_stack(count, false);
    std::vector<size_t> stack;
    std::vector<std::pair<size_t, size_t>> frames;  // (unit, next consumer position)
    std::vector<std::vector<size_t>> components;
    size_t counter = 0;

    const auto discover = [&](size_t u) {
        index[u] = low[u] = counter++;
        stack.push_back(u);
        on_stack[u] = true;
        frames.emplace_back(u, 0);
    };
    for (size_t root = 0; root < count; ++root) {
        if (index[root] != kernel_none) continue;
        discover(root);
        while (!frames.empty()) {
            const size_t v = frames.back().first;
            const size_t position = frames.back().second;
            if (position < graph[v].size()) {
                ++frames.back().second;
                const size_t w = graph[v][position];
                if (index[w] == kernel_none)
                    discover(w);
                else if (on_stack[w])
                    low[v] = std::min(low[v], index[w]);
                continue;
            }
            frames.pop_back();
            if (!frames.empty()) low[frames.back().first] = std::min(low[frames.back().first], low[v]);
            if (low[v] != index[v]) continue;
            std::vector<size_t> component;
            size_t w;
            do {
                w = stack.back();
                stack.pop_back();
                on_stack[w] = false;
                component.push_back(w);
            } while (w != v);
            std::reverse(component.begin(), component.end());
            components.push_back(std::move(component));
        }
    }
    std::reverse(components.begin(), components.end());

    kernel.schedule.clear();
    analysis.unit_entry.assign(count, kernel_none);
    for (std::vector<size_t>& component : components) {
        const size_t e = kernel.schedule.size();
        ScheduleEntry entry;
        const std::vector<size_t>& own = graph[component.front()];
        entry.in_loop = component.size() > 1 || std::find(own.begin(), own.end(), component.front()) != own.end();
        for (size_t u : component) analysis.unit_entry[u] = e;
        entry.units = std::move(component);
        kernel.schedule.push_back(std::move(entry));
    }
}

// An instance's last unit commits its state when every input is final by then; otherwise
// one more call after the schedule does (`commit_pass`).
void assign_commits(CircuitKernel& kernel, CircuitAnalysis& analysis) {
    analysis.last_unit.assign(kernel.instances.size(), kernel_none);
    for (const ScheduleEntry& entry : kernel.schedule)
        for (size_t u : entry.units) analysis.last_unit[kernel.units[u].instance] = u;
    kernel.commit_pass.clear();
    for (size_t i = 0; i < kernel.instances.size(); ++i) {
        KernelInstance& instance = kernel.instances[i];
        const size_t u = analysis.last_unit[i];
        if (u == kernel_none) continue;
        KernelUnit& unit = kernel.units[u];
        const size_t e = analysis.unit_entry[u];
        unit.last = true;
        bool final = true;
        for (size_t p = 0; p < instance.size() && final; ++p) {
            const PortSource source = analysis.zero_delay_source[i][p];
            if (source.none() || input_delay(instance, p) != 0) continue;
            const size_t source_entry = analysis.unit_entry[analysis.producer_unit[source.instance][source.port]];
            final = source_entry < e || (source_entry == e && kernel.schedule[e].in_loop);
        }
        unit.commits = final;
        instance.commit_pass = !final;
        if (!final) kernel.commit_pass.push_back(i);
    }
}

}  // namespace

// Each step reads only what the steps before it wrote. Silence comes first because a silent output
// gets no unit and makes no dependency; direct terms need the zero-delay inputs, loops the schedule.
bool analyse(CircuitKernel& kernel, ErrorHandler& errors) {
    // Until a run prepares them, members are called as given.
    for (KernelInstance& instance : kernel.instances) {
        instance.native.run_step = instance.native.step;
        instance.native.run_context = instance.native.context;
    }
    std::vector<std::vector<bool>> silent = compute_silence(kernel, false);
    for (size_t i = 0; i < kernel.instances.size(); ++i) kernel.instances[i].silent = std::move(silent[i]);

    CircuitAnalysis analysis;
    find_zero_delay_sources(kernel, analysis);
    find_effective_paths(kernel, analysis);
    create_units(kernel, analysis);
    merge_independent_units(kernel, analysis);
    connect_units(kernel);
    build_unit_graph(kernel, analysis);
    schedule_units(kernel, analysis);
    assign_commits(kernel, analysis);
    if (!prepare_direct_terms(kernel, analysis, errors) || !prepare_loops(kernel, analysis, errors)) return false;
    compute_path_delays(kernel, analysis);
    build_stepping_tables(kernel);
    return true;
}

}  // namespace tessel
