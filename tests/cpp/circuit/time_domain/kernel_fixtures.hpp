// Circuit kernel records built by hand as construction would fill them, then planned by `analyse`,
// with short text forms of the plan for the analysis tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "circuit/time_domain/circuit_kernel.hpp"
#include "core/error_handler.hpp"

namespace tessel::kernel_fixtures {

using C = std::complex<double>;

// A native body out = matrix * in, matrix n x n row-major [output][input], passed as the context.
struct Gains {
    size_t n = 0;
    std::vector<C> matrix;
};

inline int64_t gains_step(const C* in, C* out, int64_t, int64_t, int64_t, void* context, double*, C*) {
    const Gains& gains = *static_cast<const Gains*>(context);
    for (size_t o = 0; o < gains.n; ++o) {
        out[o] = 0;
        for (size_t a = 0; a < gains.n; ++a) out[o] += gains.matrix[o * gains.n + a] * in[a];
    }
    return 0;
}

// The interleaved real form of a complex (n x n) matrix, as construction writes it: a block with a
// non-finite part becomes NaN throughout.
inline std::vector<double> real_form(size_t n, const std::vector<C>& matrix) {
    std::vector<double> m(4 * n * n, 0.0);
    for (size_t o = 0; o < n; ++o) {
        for (size_t a = 0; a < n; ++a) {
            const C z = matrix[o * n + a];
            const bool finite = std::isfinite(z.real()) && std::isfinite(z.imag());
            const double nan = std::numeric_limits<double>::quiet_NaN();
            m[(2 * o) * 2 * n + 2 * a] = finite ? z.real() : nan;
            m[(2 * o) * 2 * n + 2 * a + 1] = finite ? -z.imag() : nan;
            m[(2 * o + 1) * 2 * n + 2 * a] = finite ? z.imag() : nan;
            m[(2 * o + 1) * 2 * n + 2 * a + 1] = finite ? z.real() : nan;
        }
    }
    return m;
}

// A netlist in the order construction validates it; `plan()` lays out the buffer and runs the
// analysis. Instances are native (an identity body unless `gains` says otherwise) unless added
// with `python`.
struct KernelNetlist {
    CircuitKernel kernel;
    std::vector<C> buffer;
    std::deque<Gains> gains_of;  // stable addresses: the bodies' contexts
    ErrorHandler errors;

    explicit KernelNetlist(size_t num_keys = 0, int64_t max_iterations = 10) {
        kernel.num_keys = num_keys;
        kernel.max_iterations = max_iterations;
        kernel.abs_tolerance = 1e-12;
        kernel.rel_tolerance = 1e-10;
    }

    size_t add(size_t n, bool python = false) {
        KernelInstance instance;
        gains_of.push_back({n, std::vector<C>(n * n, C())});
        for (size_t p = 0; p < n; ++p) gains_of.back().matrix[p * n + p] = 1;
        if (!python) {
            instance.native.step = &gains_step;
            instance.native.context = &gains_of.back();
        }
        instance.committed_inputs.assign(n, C());
        instance.silent.assign(n, false);
        instance.activated.assign(n, false);
        instance.activation_inputs.assign(n, {});
        kernel.instances.push_back(std::move(instance));
        return kernel.instances.size() - 1;
    }
    size_t python(size_t n) { return add(n, true); }
    KernelNetlist& gains(size_t i, std::vector<C> matrix) {
        gains_of[i].matrix = std::move(matrix);
        return *this;
    }
    KernelNetlist& paths(size_t i, std::vector<KernelPath> paths) {
        kernel.instances[i].all_paths = false;
        kernel.instances[i].paths = std::move(paths);
        return *this;
    }
    // Delays of one port, as a `delays` row: the first row of an instance gives it delay lines.
    KernelNetlist& delay(size_t i, size_t port, int64_t input_steps, int64_t output_steps) {
        KernelInstance& instance = kernel.instances[i];
        if (!instance.has_delay_lines()) {
            instance.input_lines.delays.assign(instance.size(), 0);
            instance.output_lines.delays.assign(instance.size(), 0);
        }
        instance.input_lines.delays[port] = input_steps;
        instance.output_lines.delays[port] = output_steps;
        return *this;
    }
    KernelNetlist& factor(size_t i, size_t port, C z) {
        kernel.instances[i].mode_factors.push_back({port, z});
        return *this;
    }
    KernelNetlist& activation(size_t i, size_t output, std::vector<size_t> inputs) {
        kernel.instances[i].activated[output] = true;
        kernel.instances[i].activation_inputs[output] = std::move(inputs);
        return *this;
    }
    KernelNetlist& stateless(size_t i) {
        kernel.instances[i].stateless = true;
        return *this;
    }
    KernelNetlist& direct(size_t i, const std::vector<C>& matrix) {
        kernel.instances[i].direct = real_form(kernel.instances[i].size(), matrix);
        return *this;
    }
    KernelNetlist& connect(size_t i, size_t port, size_t t, size_t to_port) {
        kernel.instances[i].connections.push_back({port, t, to_port});
        return *this;
    }
    KernelNetlist& external(size_t key, size_t i, size_t port) {
        kernel.externals.push_back({key, i, port});
        return *this;
    }
    KernelNetlist& monitor(size_t key, size_t i, size_t port, bool outgoing) {
        kernel.monitors.push_back({key, i, port, outgoing});
        return *this;
    }
    KernelNetlist& unfused() {
        kernel.fuse = false;
        return *this;
    }

    // True when the analysis succeeded; its message is in `errors` otherwise.
    bool plan() {
        for (KernelInstance& instance : kernel.instances) {
            EXPECT_TRUE(instance.input_lines.prepare(errors) && instance.output_lines.prepare(errors));
            kernel.all_native = kernel.all_native && instance.has_native();
        }
        buffer.assign(kernel_buffer_size(kernel), C());
        lay_out_kernel_buffers(kernel, buffer);
        return analyse(kernel, errors);
    }
};

inline std::string join(const std::vector<size_t>& values, const char* separator = ",") {
    std::string text;
    for (size_t k = 0; k < values.size(); ++k) text += (k ? separator : "") + std::to_string(values[k]);
    return text;
}

// "i<instance> o<outputs> i<inputs>" plus " c" when it commits and " l" when last, e.g. "0 o0,1 i0 c l".
inline std::vector<std::string> units(const CircuitKernel& kernel) {
    std::vector<std::string> text;
    for (const KernelUnit& unit : kernel.units)
        text.push_back(std::to_string(unit.instance) + " o" + join(unit.outputs) + " i" + join(unit.inputs) +
                       (unit.commits ? " c" : "") + (unit.last ? " l" : ""));
    return text;
}

// One item per entry: its unit indices, with "*" after a loop, e.g. {"2", "0,1*"}.
inline std::vector<std::string> schedule(const CircuitKernel& kernel) {
    std::vector<std::string> text;
    for (const ScheduleEntry& entry : kernel.schedule) text.push_back(join(entry.units) + (entry.in_loop ? "*" : ""));
    return text;
}

// The instances the schedule calls, in order, entries separated by "|".
inline std::string calls(const CircuitKernel& kernel) {
    std::string text;
    for (const ScheduleEntry& entry : kernel.schedule) {
        if (!text.empty()) text += "|";
        std::vector<size_t> instances;
        for (size_t u : entry.units) instances.push_back(kernel.units[u].instance);
        text += join(instances);
    }
    return text;
}

// "from.port>to.port" per link.
inline std::vector<std::string> links(const std::vector<KernelLink>& list) {
    std::vector<std::string> text;
    for (const KernelLink& l : list)
        text.push_back(std::to_string(l.from_instance) + "." + std::to_string(l.from_port) + ">" +
                       std::to_string(l.to_instance) + "." + std::to_string(l.to_port));
    return text;
}

// Index of a slot within the netlist's buffer.
inline size_t slot(const KernelNetlist& netlist, const C* address) {
    return static_cast<size_t>(address - netlist.buffer.data());
}

}  // namespace tessel::kernel_fixtures
