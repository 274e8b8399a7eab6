// Conversions between S matrices and Y and Z matrices at per-name reference impedances, by the
// travelling-wave convention without its phase-correction factor.
#include "network/network_conversions.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include <Eigen/Dense>

#include "core/error_handler.hpp"
#include "core/finite_values.hpp"
#include "network/dense_network.hpp"
#include "network/pivoted_lu.hpp"

namespace tessel {
namespace {

using Complex = std::complex<double>;
using Dense = Eigen::MatrixXcd;

// The port name of a port-mode name: the text before the last '@' when everything after it is a
// non-empty run of decimal digits whose value fits 64 bits; otherwise the whole name.
std::string port_name_of(const std::string& name) {
    const std::size_t at = name.rfind('@');
    if (at == std::string::npos || at + 1 == name.size()) return name;
    const char* first = name.data() + at + 1;
    const char* last = name.data() + name.size();
    if (!std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; })) return name;
    uint64_t value = 0;
    const auto [end, status] = std::from_chars(first, last, value);
    if (status != std::errc() || end != last) return name;
    return name.substr(0, at);
}

// The four conversions differ in their kernels; everything around the per-frequency solve is here.
struct Conversion {
    const char* function;       // in the singular message
    const char* factorised;     // the matrix named in the singular message
    const char* input_kind;     // "Z matrix", "Y matrix" or "S matrix"
    KeyOrder input_order;
    KeyOrder output_order;
};

// One value per reference impedance, as a vector (a diagonal factor) or a dense diagonal matrix (a
// right-hand side).
template <typename Value>
Eigen::VectorXcd per_impedance(const std::vector<Complex>& impedances, Value value) {
    Eigen::VectorXcd d(static_cast<Eigen::Index>(impedances.size()));
    for (Eigen::Index i = 0; i < d.size(); ++i) d(i) = value(impedances[static_cast<std::size_t>(i)]);
    return d;
}

Dense dense_diagonal(const Eigen::VectorXcd& d) { return d.asDiagonal().toDenseMatrix(); }

// The per-impedance factors of one conversion: a diagonal added to the input, a diagonal scaling
// the rows of the left factor, and the diagonal right-hand side as a dense matrix. A conversion
// leaves unused what it does not need.
struct Factors {
    Eigen::VectorXcd shift;
    Eigen::VectorXcd scale;
    Dense rhs;
};

// Buffers of one conversion, sized once and reused at every frequency, in `Matrix` storage: the
// dynamic size, or a fixed size where Eigen runs the same routines with the same arithmetic.
//
// The factorisation and the solve are those of Eigen's PartialPivLU, step for step (the same
// in-place blocked factorisation, row permutation and two triangular solves), without the class:
// its compute() also takes the matrix's 1-norm, one complex absolute value per entry, for a
// condition estimate this solve never asks for, and that was a fifth of an 8-port conversion. The
// factorisation's pivot search is pivoted_lu's, which picks Eigen's pivots with few of those.
template <typename Matrix>
struct Workspace {
    static constexpr int size = Matrix::RowsAtCompileTime;
    using Vector = Eigen::Matrix<Complex, size, 1>;

    explicit Workspace(const Factors& factors) : rhs(factors.rhs), transpositions(factors.rhs.rows()) {
        const Eigen::Index n = factors.rhs.rows();
        // A fixed-size copy of an unused (empty) factor would read past its end.
        if (factors.shift.size() == n) shift = factors.shift;
        if (factors.scale.size() == n) scale = factors.scale;
        factorised.resize(n, n);
        left.resize(n, n);
        solution.resize(n, n);
    }
    Vector shift;
    Vector scale;
    Matrix rhs;
    Matrix factorised;
    Matrix left;
    Matrix solution;
    Eigen::Transpositions<size, size, int> transpositions;
    Eigen::PermutationMatrix<size, size, int> permutation;

    // solution = factorised^-1 rhs (factorised is overwritten by its factors); result = left * solution.
    void solve_and_multiply(Matrix& result) {
        int swaps = 0;
        pivoted_lu::partial_pivot_lu_inplace(factorised, transpositions, swaps);
        permutation = transpositions;
        solution.noalias() = permutation * rhs;
        factorised.template triangularView<Eigen::UnitLower>().solveInPlace(solution);
        factorised.template triangularView<Eigen::Upper>().solveInPlace(solution);
        result.noalias() = left * solution;
        // Eigen's dynamic-size product starts every sum from +0, its fixed-size one from the first
        // term: the two differ only where every term is -0, and adding +0 gives +0 there too.
        if constexpr (size != Eigen::Dynamic) result.array() += Complex(0.0);
    }
};

double sqrt_resistance(const Complex& z) { return std::sqrt(z.real()); }

// Runs `kernel(workspace, input, result)` at every frequency in `Matrix` storage and stores each
// result; returns the first frequency with a non-finite result, or `frequency_count`.
// Ranges of frequencies run on the kernel's worker threads, each with its own workspace; a
// frequency's result does not depend on the range it falls in.
template <typename Matrix, typename Kernel>
std::size_t convert_in(const DenseElements& input, const DenseResult& output, std::size_t frequency_count,
                       const Factors& factors, const Kernel& kernel) {
    const auto n = static_cast<Eigen::Index>(input.size());
    // A factorisation, a solve and a product of n x n matrices.
    const double work = 4.0 * double(n) * double(n) * double(n) + 64.0;
    const std::size_t min_range = FrequencyStage::block_size(std::size_t(n * n), std::size_t(n * n));
    const auto convert_range = [&](std::size_t first, std::size_t last) {
        Workspace<Matrix> workspace(factors);
        Matrix m(n, n);
        Matrix result(n, n);
        FrequencyStage stage(input, output, last - first);
        return stage.run(first, last, [&](std::size_t, const Complex* values, Complex* out) {
            std::copy_n(values, m.size(), m.data());
            kernel(workspace, m, result);
            if (!all_finite(result.data(), static_cast<std::size_t>(result.size()))) return false;
            std::copy_n(result.data(), result.size(), out);
            return true;
        });
    };
    return first_failed_frequency(frequency_count, work, min_range, convert_range);
}

// convert_in over the resolved elements; false after reporting a length mismatch or the first
// frequency with a non-finite result.
template <typename Kernel>
bool convert_frequencies(const Conversion& conversion, const NetworkElements& input_elements,
                         const std::vector<std::string>& names, std::size_t frequency_count,
                         NetworkElements& result_elements, const std::vector<std::string>& result_keys,
                         ErrorHandler& errors, const Factors& factors, const Kernel& kernel) {
    DenseElements input;
    if (!resolve_dense_elements(input_elements, names, conversion.input_order, frequency_count,
                                conversion.input_kind, input, errors)) {
        return false;
    }
    const DenseResult output(result_elements, result_keys, conversion.output_order, frequency_count);
    // At two to four ports the dynamic-size routines spend much of their time on sizing, blocking
    // and dispatch. Their fixed-size instances do the same arithmetic at these sizes (the same
    // triangular solver, updates and divisions; the product's sums differ only in the sign of a
    // zero, which solve_and_multiply restores). At one port they round differently.
    std::size_t failed = frequency_count;
    switch (names.size()) {
        case 2: failed = convert_in<Eigen::Matrix2cd>(input, output, frequency_count, factors, kernel); break;
        case 3: failed = convert_in<Eigen::Matrix3cd>(input, output, frequency_count, factors, kernel); break;
        case 4: failed = convert_in<Eigen::Matrix4cd>(input, output, frequency_count, factors, kernel); break;
        default: failed = convert_in<Dense>(input, output, frequency_count, factors, kernel); break;
    }
    if (failed < frequency_count) {
        errors.error(std::string("Singular matrix in ") + conversion.function + " at frequency index " +
                     std::to_string(failed) + ": " + conversion.factorised +
                     " is not invertible. (Check for floating subcircuits.)");
        return false;
    }
    return true;
}

// From a Y or Z matrix: its terminal names and their impedances; false after reporting.
template <typename Tag>
bool terminal_names_and_impedances(const std::shared_ptr<TerminalMatrix<Tag>>& matrix,
                                   const ImpedanceMap& impedances, std::vector<std::string>& names,
                                   std::vector<Complex>& z, ErrorHandler& errors) {
    const std::string kind = Tag::short_name;
    if (!matrix) {
        errors.error(kind + " is null.");
        return false;
    }
    names = matrix->terminal_names();
    if (names.empty()) {
        errors.error(kind + " has no terminals.");
        return false;
    }
    return reference_impedances(names, impedances, z, errors);
}

// From an S matrix: its port-mode names, their port names (one mode per port) and the ports'
// impedances; false after reporting.
bool port_names_and_impedances(const std::shared_ptr<SMatrix>& matrix, const ImpedanceMap& impedances,
                               const char* target_kind, std::vector<std::string>& mode_names,
                               std::vector<std::string>& port_names, std::vector<Complex>& z,
                               ErrorHandler& errors) {
    if (!matrix) {
        errors.error("S matrix is null.");
        return false;
    }
    mode_names = matrix->port_mode_names();
    if (mode_names.empty()) {
        errors.error("S matrix has no ports.");
        return false;
    }
    port_names = unique_port_names(mode_names);
    if (port_names.size() != mode_names.size()) {
        errors.error(std::string("S matrix has multi-mode ports; cannot convert to ") + target_kind + ".");
        return false;
    }
    return reference_impedances(port_names, impedances, z, errors);
}

std::vector<std::string> with_mode_zero(const std::vector<std::string>& names) {
    std::vector<std::string> keys;
    keys.reserve(names.size());
    for (const std::string& name : names) keys.push_back(name + "@0");
    return keys;
}

template <typename Tag>
std::shared_ptr<SMatrix> terminal_to_s(const std::shared_ptr<TerminalMatrix<Tag>>& matrix,
                                       const ImpedanceMap& impedances, const Conversion& conversion,
                                       ErrorHandler& errors, auto factors_of, const auto& kernel) {
    std::vector<std::string> names;
    std::vector<Complex> z;
    if (!terminal_names_and_impedances(matrix, impedances, names, z, errors)) return nullptr;
    auto result = std::make_shared<SMatrix>();
    result->frequencies = matrix->frequencies;
    for (const std::string& name : names) result->ports.emplace(name, nullptr);
    if (!convert_frequencies(conversion, matrix->elements, names, matrix->frequencies.size(), result->elements,
                             with_mode_zero(names), errors, factors_of(z), kernel)) {
        return nullptr;
    }
    return result;
}

template <typename Tag>
std::shared_ptr<TerminalMatrix<Tag>> s_to_terminal(const std::shared_ptr<SMatrix>& matrix,
                                                   const ImpedanceMap& impedances, const Conversion& conversion,
                                                   ErrorHandler& errors, auto factors_of, const auto& kernel) {
    std::vector<std::string> mode_names;
    std::vector<std::string> port_names;
    std::vector<Complex> z;
    if (!port_names_and_impedances(matrix, impedances, Tag::short_name, mode_names, port_names, z, errors)) {
        return nullptr;
    }
    auto result = std::make_shared<TerminalMatrix<Tag>>();
    result->frequencies = matrix->frequencies;
    for (const std::string& name : port_names) result->terminals.emplace(name, nullptr);
    if (!convert_frequencies(conversion, matrix->elements, mode_names, matrix->frequencies.size(),
                             result->elements, port_names, errors, factors_of(z), kernel)) {
        return nullptr;
    }
    return result;
}

}  // namespace

std::vector<std::string> unique_port_names(const std::vector<std::string>& names) {
    std::vector<std::string> ports;
    for (const std::string& name : names) {
        std::string port = port_name_of(name);
        if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(std::move(port));
    }
    return ports;
}

bool reference_impedances(const std::vector<std::string>& names, const ImpedanceMap& impedances,
                          std::vector<std::complex<double>>& out, ErrorHandler& errors) {
    out.assign(names.size(), Complex());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto found = impedances.find(names[i]);
        if (found == impedances.end()) {
            errors.error("Missing impedance for terminal '" + names[i] + "'.");
            return false;
        }
        out[i] = found->second;
        if (out[i].real() <= 0.0) {
            errors.error("Reference impedance for terminal '" + names[i] + "' must have a positive real part.");
            return false;
        }
    }
    return true;
}

// The diagonal factors below multiply rows (on the left) exactly as the dense diagonal matrices
// of the formulas do.

Complex identity(Complex v) { return v; }
Complex sqrt_resistance_of(Complex v) { return Complex(sqrt_resistance(v)); }
Complex inverse_sqrt_resistance(Complex v) { return Complex(1.0 / sqrt_resistance(v)); }

std::shared_ptr<SMatrix> z_to_s_matrix(const std::shared_ptr<ZMatrix>& z, const ImpedanceMap& impedances,
                                       ErrorHandler& errors) {
    static const Conversion conversion{"z_to_s_matrix", "(Z + Zr)", "Z matrix", KeyOrder::row_column,
                                       KeyOrder::input_output};
    // S = F^-1 (Z - Zr) (Z + Zr)^-1 F
    const auto factors = [](const std::vector<Complex>& refs) {
        return Factors{per_impedance(refs, identity), per_impedance(refs, inverse_sqrt_resistance),
                       dense_diagonal(per_impedance(refs, sqrt_resistance_of))};
    };
    return terminal_to_s(z, impedances, conversion, errors, factors, [](auto& work, const auto& m, auto& s) {
        work.factorised = m;
        work.factorised.diagonal() += work.shift;
        work.left = m;
        work.left.diagonal() -= work.shift;
        work.left = work.scale.asDiagonal() * work.left;
        work.solve_and_multiply(s);
    });
}

std::shared_ptr<SMatrix> y_to_s_matrix(const std::shared_ptr<YMatrix>& y, const ImpedanceMap& impedances,
                                       ErrorHandler& errors) {
    static const Conversion conversion{"y_to_s_matrix", "(I + Zr*Y)", "Y matrix", KeyOrder::row_column,
                                       KeyOrder::input_output};
    // S = F^-1 (I - Zr Y) (I + Zr Y)^-1 F; Zr Y is formed once per frequency.
    const auto factors = [](const std::vector<Complex>& refs) {
        return Factors{per_impedance(refs, identity), per_impedance(refs, inverse_sqrt_resistance),
                       dense_diagonal(per_impedance(refs, sqrt_resistance_of))};
    };
    return terminal_to_s(y, impedances, conversion, errors, factors, [](auto& work, const auto& m, auto& s) {
        work.left.noalias() = -(work.shift.asDiagonal() * m);
        work.factorised = -work.left;
        work.factorised.diagonal().array() += 1.0;
        work.left.diagonal().array() += 1.0;
        work.left = work.scale.asDiagonal() * work.left;
        work.solve_and_multiply(s);
    });
}

std::shared_ptr<YMatrix> s_to_y_matrix(const std::shared_ptr<SMatrix>& s, const ImpedanceMap& impedances,
                                       ErrorHandler& errors) {
    static const Conversion conversion{"s_to_y_matrix", "(I + S)", "S matrix", KeyOrder::input_output,
                                       KeyOrder::row_column};
    // Y = P (I - S) (I + S)^-1 F^-1, P = Zr^-1 F
    const auto factors = [](const std::vector<Complex>& refs) {
        const Eigen::VectorXcd unused;
        return Factors{unused, per_impedance(refs, [](Complex v) { return Complex(sqrt_resistance(v)) / v; }),
                       dense_diagonal(per_impedance(refs, inverse_sqrt_resistance))};
    };
    return s_to_terminal<YMatrixTag>(s, impedances, conversion, errors, factors,
                                     [](auto& work, const auto& m, auto& y) {
                                         work.factorised = m;
                                         work.factorised.diagonal().array() += 1.0;
                                         work.left = -m;
                                         work.left.diagonal().array() += 1.0;
                                         work.left = work.scale.asDiagonal() * work.left;
                                         work.solve_and_multiply(y);
                                     });
}

std::shared_ptr<ZMatrix> s_to_z_matrix(const std::shared_ptr<SMatrix>& s, const ImpedanceMap& impedances,
                                       ErrorHandler& errors) {
    static const Conversion conversion{"s_to_z_matrix", "(I - S)", "S matrix", KeyOrder::input_output,
                                       KeyOrder::row_column};
    // Z = F (I + S) (I - S)^-1 Q, Q = F^-1 Zr
    const auto factors = [](const std::vector<Complex>& refs) {
        const Eigen::VectorXcd unused;
        return Factors{unused, per_impedance(refs, sqrt_resistance_of),
                       dense_diagonal(per_impedance(refs, [](Complex v) {
                           const double r = sqrt_resistance(v);
                           return Complex(v.real() / r, v.imag() / r);
                       }))};
    };
    return s_to_terminal<ZMatrixTag>(s, impedances, conversion, errors, factors,
                                     [](auto& work, const auto& m, auto& z) {
                                         work.factorised = -m;
                                         work.factorised.diagonal().array() += 1.0;
                                         work.left = m;
                                         work.left.diagonal().array() += 1.0;
                                         work.left = work.scale.asDiagonal() * work.left;
                                         work.solve_and_multiply(z);
                                     });
}

}  // namespace tessel
