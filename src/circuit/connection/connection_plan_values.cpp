// The values of a connection plan: the vector kernels of a mode step and the run of the whole plan
// over blocks of frequencies on the kernel's worker threads.
#include "circuit/connection/connection_plan.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "core/worker_pool.hpp"

namespace tessel {

namespace {

using Complex = std::complex<double>;

// A complex array as its interleaved real and imaginary parts (the layout the standard guarantees).
inline const double* parts(const Complex* values) { return reinterpret_cast<const double*>(values); }
inline double* parts(Complex* values) { return reinterpret_cast<double*>(values); }

// new E[y, x] = (E[k, x]·V + U·E[l, x])·D + E[y, x] over n complex values (interleaved parts), each
// product as (x.re·y.re − x.im·y.im, x.re·y.im + x.im·y.re) and each sum part by part, in this
// grouping: the results are fixed to the last bit. Built for wider vector units too, where the
// processor has them; no variant fuses a multiplication with an addition, and every value is
// computed alone, so neither the variant nor where a block starts changes a bit.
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

// A, B and D of one step over n values; true when a denominator is exactly zero.
bool step_factors(const Complex* skk, const Complex* sll, const Complex* skl, const Complex* slk, Complex* a,
                  Complex* b, Complex* d, std::size_t n) {
    bool zero_denominator = false;
    for (std::size_t i = 0; i < n; ++i) {
        a[i] = {1.0 - slk[i].real(), -slk[i].imag()};
        b[i] = {1.0 - skl[i].real(), -skl[i].imag()};
        // These two products keep the recovery of infinities of `operator*`.
        const Complex den = b[i] * a[i] - sll[i] * skk[i];
        if (den.real() == 0.0 && den.imag() == 0.0) zero_denominator = true;
        d[i] = Complex(1.0, 0.0) / den;
    }
    return zero_denominator;
}

// Each thread takes one long block of frequencies: a kernel call over a long run of values streams
// through memory at full speed and is worth its bookkeeping; short blocks restart the memory streams
// of every entry at each block and cost a chain of couplers nearly half again its time on one
// thread. Below this many values a block would not pay for its thread.
constexpr std::size_t min_block_frequencies = 32;

}  // namespace

bool run_connection_plan(const ConnectionPlan& plan, const std::vector<const Complex*>& inputs,
                         std::size_t frequencies, Complex* storage, std::vector<unsigned char>& zero_denominator,
                         const std::function<bool()>& interrupted) {
    zero_denominator.assign(plan.steps.size(), 0);
    if (frequencies == 0 || plan.steps.empty()) return true;

    const std::vector<Complex> zeros(frequencies);
    // Where each slot's values start. Owned slots come from `storage`, which the caller handed over
    // writable: the const is taken off again only for the `out` slots of the cells, all owned.
    std::vector<const Complex*> slots(plan.first_owned_slot() + std::size_t(plan.owned_slots));
    slots[zero_slot] = zeros.data();
    std::copy(inputs.begin(), inputs.end(), slots.begin() + 1);
    for (uint32_t i = 0; i < plan.owned_slots; ++i)
        slots[plan.first_owned_slot() + i] = storage + std::size_t(i) * frequencies;

    const std::unique_ptr<std::atomic<bool>[]> zero_found(new std::atomic<bool>[plan.steps.size()]);
    for (std::size_t s = 0; s < plan.steps.size(); ++s) zero_found[s].store(false, std::memory_order_relaxed);
    std::atomic<bool> stop{false};
    const std::thread::id caller = std::this_thread::get_id();

    const std::size_t threads = std::size_t(kernel_threads());
    const std::size_t block_frequencies = std::max(min_block_frequencies, (frequencies + threads - 1) / threads);
    const std::size_t blocks = (frequencies + block_frequencies - 1) / block_frequencies;
    parallel_for(blocks, [&](std::size_t block) {
        const std::size_t first = block * block_frequencies;
        const std::size_t n = std::min(block_frequencies, frequencies - first);
        // Only the thread that released the interpreter lock may ask; the others see `stop`.
        const bool asks = interrupted && std::this_thread::get_id() == caller;
        std::vector<Complex> scratch(5 * n);
        Complex* a = scratch.data();
        Complex* b = a + n;
        Complex* d = b + n;
        Complex* u = d + n;
        Complex* v = u + n;
        auto at = [&](uint32_t slot) { return slots[slot] + first; };
        for (std::size_t s = 0; s < plan.steps.size(); ++s) {
            const StepOperation& step = plan.steps[s];
            const Complex* skk = at(step.kk);
            const Complex* sll = at(step.ll);
            if (step_factors(skk, sll, at(step.kl), at(step.lk), a, b, d, n))
                zero_found[s].store(true, std::memory_order_relaxed);
            for (std::size_t r = step.rows_begin; r < step.rows_end; ++r) {
                if (asks && interrupted()) stop.store(true, std::memory_order_relaxed);
                if (stop.load(std::memory_order_relaxed)) return;
                const RowOperation& row = plan.rows[r];
                transfer_values(parts(skk), parts(sll), parts(a), parts(b), parts(at(row.yk)), parts(at(row.yl)),
                                parts(u), parts(v), n);
                for (std::size_t c = row.cells_begin; c < row.cells_end; ++c) {
                    const CellOperation& cell = plan.cells[c];
                    combine_values(parts(at(cell.kx)), parts(at(cell.lx)), parts(at(cell.yx)), parts(u), parts(v),
                                   parts(d), parts(const_cast<Complex*>(at(cell.out))), n);
                }
            }
        }
    });
    for (std::size_t s = 0; s < plan.steps.size(); ++s)
        zero_denominator[s] = zero_found[s].load(std::memory_order_relaxed) ? 1 : 0;
    return !stop.load(std::memory_order_relaxed);
}

}  // namespace tessel
