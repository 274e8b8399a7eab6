// The one adapter to the OSQP quadratic-program solver: our compressed columns in, the solution out.
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include <osqp.h>

#include "network/passivity.hpp"

namespace tessel {
namespace {

// A solver matrix with its own copies of the arrays, which the solver only reads.
struct OsqpCsc {
    OSQPCscMatrix matrix{};
    std::vector<OSQPInt> starts;
    std::vector<OSQPInt> row_index;
    std::vector<OSQPFloat> values;
};

struct SolverCleanup {
    void operator()(OSQPSolver* solver) const { osqp_cleanup(solver); }
};

bool well_formed(const SparseColumns& m) {
    if (m.rows < 0 || m.cols < 0 || m.starts.size() != static_cast<std::size_t>(m.cols) + 1) return false;
    if (m.row_index.size() != m.values.size() || m.starts.front() != 0) return false;
    if (m.starts.back() != static_cast<int64_t>(m.values.size())) return false;
    for (int64_t c = 0; c < m.cols; ++c) {
        if (m.starts[c] > m.starts[c + 1]) return false;
    }
    for (std::size_t k = 0; k < m.values.size(); ++k) {
        if (m.row_index[k] < 0 || m.row_index[k] >= m.rows || std::isnan(m.values[k])) return false;
    }
    return true;
}

// Null when an allocation fails. With upper_only, entries below the diagonal are left out: the
// solver reads the upper triangle of its symmetric P.
std::unique_ptr<OsqpCsc> to_osqp_csc(const SparseColumns& m, bool upper_only = false) {
    try {
        auto out = std::make_unique<OsqpCsc>();
        out->starts.reserve(static_cast<std::size_t>(m.cols) + 1);
        out->row_index.reserve(m.row_index.size());
        out->values.reserve(m.values.size());
        out->starts.push_back(0);
        for (int64_t c = 0; c < m.cols; ++c) {
            for (int64_t k = m.starts[c]; k < m.starts[c + 1]; ++k) {
                if (upper_only && m.row_index[k] > c) continue;
                out->row_index.push_back(m.row_index[k]);
                out->values.push_back(m.values[k]);
            }
            out->starts.push_back(static_cast<OSQPInt>(out->values.size()));
        }
        const auto nnz = static_cast<OSQPInt>(out->values.size());
        // The solver's set-up refuses null arrays even for an empty matrix.
        out->row_index.reserve(1);
        out->values.reserve(1);
        out->matrix = OSQPCscMatrix{m.rows, m.cols, out->starts.data(), out->row_index.data(),
                                    out->values.data(), nnz, -1, 0};
        return out;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

int solve_qp(const SparseColumns& p, const std::vector<double>& q, const SparseColumns& a,
             const std::vector<double>& l, const std::vector<double>& u, std::vector<double>& x) {
    const int64_t m = a.rows;
    const int64_t n = a.cols;
    if (!well_formed(p) || !well_formed(a) || p.rows != n || p.cols != n || q.size() != static_cast<std::size_t>(n) ||
        l.size() != static_cast<std::size_t>(m) || u.size() != static_cast<std::size_t>(m)) {
        return qp_invalid_data;
    }
    for (double v : q) {
        if (!std::isfinite(v)) return qp_invalid_data;
    }
    // NaN bounds pass the solver's own l <= u check and would poison every iterate.
    std::vector<OSQPFloat> lower, upper;
    try {
        lower.resize(static_cast<std::size_t>(m) + 1);
        upper.resize(static_cast<std::size_t>(m) + 1);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    for (int64_t r = 0; r < m; ++r) {
        if (std::isnan(l[r]) || std::isnan(u[r])) return qp_invalid_data;
        lower[r] = std::fmax(l[r], -OSQP_INFTY);
        upper[r] = std::fmin(u[r], OSQP_INFTY);
    }

    std::unique_ptr<OSQPSettings> settings(new (std::nothrow) OSQPSettings{});
    if (!settings) return 1;
    osqp_set_default_settings(settings.get());
    settings->verbose = 0;
    const std::unique_ptr<OsqpCsc> p_upper = to_osqp_csc(p, true);
    const std::unique_ptr<OsqpCsc> a_csc = to_osqp_csc(a);
    if (!p_upper || !a_csc) return 1;

    OSQPSolver* raw = nullptr;
    const OSQPInt setup_code = osqp_setup(&raw, &p_upper->matrix, q.data(), &a_csc->matrix, lower.data(),
                                          upper.data(), m, n, settings.get());
    // The set-up leaves a partly built solver behind when it fails after allocating it.
    const std::unique_ptr<OSQPSolver, SolverCleanup> solver(raw);
    if (setup_code != 0) return static_cast<int>(setup_code);
    const OSQPInt solve_code = osqp_solve(solver.get());
    if (solve_code != 0) return static_cast<int>(solve_code);

    // Without a solution the solver fills x with its NaN stand-in, which is a finite number; only
    // converged iterates, and the last iterate of an iteration limit when it is finite, are used.
    const OSQPInt status = solver->info->status_val;
    const OSQPFloat* solution = solver->solution->x;
    bool usable = status == OSQP_SOLVED || status == OSQP_SOLVED_INACCURATE || status == OSQP_MAX_ITER_REACHED;
    for (int64_t k = 0; usable && k < n; ++k) usable = std::isfinite(solution[k]);
    if (!usable) return -static_cast<int>(status);
    try {
        x.assign(solution, solution + n);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

}  // namespace tessel
