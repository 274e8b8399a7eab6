// The S matrix of a lumped circuit: its MNA stamp terminated and driven at the ports of a port map,
// and the lumped model's S matrix built on it.
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <Eigen/Dense>

#include "core/error_handler.hpp"
#include "core/finite_values.hpp"
#include "layout/component.hpp"
#include "network/backward_error.hpp"
#include "network/dense_network.hpp"
#include "network/lumped_model.hpp"
#include "network/pivoted_lu.hpp"
#include "network/s_matrix.hpp"

namespace tessel {
namespace {

using Complex = std::complex<double>;

// Checks every element in key order: on a registered terminal and one value per frequency.
bool check_mna_stamps(const MNAMatrix& mna, const std::string& name, ErrorHandler& errors) {
    const std::size_t frequency_count = mna.frequencies.size();
    for (const auto& [key, values] : mna.elements) {
        const auto& [row, column] = key;
        if (!mna.terminals.contains(row) || !mna.terminals.contains(column)) {
            errors.error(name + " has a stamp on an unregistered terminal ('" + row + "', '" + column + "').");
            return false;
        }
        if (values.size() != frequency_count) {
            errors.error(name + " MNA element ('" + row + "', '" + column + "') has " +
                         std::to_string(values.size()) + " values for " + std::to_string(frequency_count) +
                         " frequencies.");
            return false;
        }
    }
    return true;
}

// "(none)", or the names in single quotes joined by ", ".
std::string format_terminal_list(const std::vector<std::string>& terminals) {
    if (terminals.empty()) return "(none)";
    std::string text;
    for (const std::string& name : terminals) {
        if (!text.empty()) text += ", ";
        text += "'" + name + "'";
    }
    return text;
}

// Every port's signal terminal, and its reference terminal unless it is ground, must be a terminal.
bool check_port_terminals(const PortMap& port_map, const std::vector<std::string>& terminals,
                          ErrorHandler& errors) {
    const std::unordered_set<std::string> known(terminals.begin(), terminals.end());
    for (const auto& [port, entry] : port_map) {
        if (!known.contains(entry.signal_terminal)) {
            errors.error("Port '" + port + "' references signal terminal '" + entry.signal_terminal +
                         "' which does not exist in the MNA matrix. Available terminals: " +
                         format_terminal_list(terminals));
            return false;
        }
        if (is_ground_terminal_name(entry.reference_terminal)) continue;
        if (!known.contains(entry.reference_terminal)) {
            errors.error("Port '" + port + "' references reference terminal '" + entry.reference_terminal +
                         "' which does not exist in the MNA matrix. Available terminals: " +
                         format_terminal_list(terminals));
            return false;
        }
    }
    return true;
}

struct PortTermination {
    std::size_t signal;
    bool referenced;  // false: referenced to ground
    std::size_t reference;
    Complex impedance;
    double sqrt_resistance;
    Complex admittance;  // 1 / impedance, stamped at every frequency
};

// A rank-deficient system passes the full-pivoting solve as long as the excitation lies in the
// range of the matrix (a floating island, an unused terminal); when it does not, the solver still
// returns finite numbers that are no solution. The same happens to a regular but badly scaled
// matrix whose pivots fall below the solver's rank threshold. Each column's normwise backward
// error |AX - B| / (|A| |X| + |B|) (infinity norms) tells them apart: a backward-stable solve of a
// consistent system stays near the rounding error. NaN anywhere fails the test.
// `b_max` holds each column's largest magnitude of b, the same at every frequency; `residual` and
// `row_sums` are scratch.
template <typename Matrix>
bool solves_system(const Matrix& a, const Matrix& x, const Matrix& b, const Eigen::VectorXd& b_max,
                   Matrix& residual, Eigen::VectorXd& row_sums) {
    residual.noalias() = a * x;
    residual -= b;
    return backward_error::within_bound(a, x, b_max, residual, row_sums);
}

// The S matrix of every frequency into `output`, in `Matrix` storage for the augmented matrix, the
// solution and the S matrix; returns the first frequency whose system has no solution, or
// `frequency_count`.
template <typename Matrix>
std::size_t solve_frequencies(const DenseElements& stamps, const DenseResult& output, std::size_t frequency_count,
                              const std::vector<PortTermination>& ports, const Eigen::MatrixXcd& dynamic_excitation,
                              const Eigen::VectorXd& excitation_max) {
    const auto n = static_cast<Eigen::Index>(stamps.size());
    const auto p = static_cast<Eigen::Index>(ports.size());
    const Matrix excitation = dynamic_excitation;
    // Ranges of frequencies run on the kernel's worker threads, each with its own buffers: a full
    // pivoting factorisation, the solve and the check of the residual.
    const double work = 4.0 * double(n) * double(n) * double(n) + 8.0 * double(n) * double(n) * double(p) + 64.0;
    const std::size_t min_range = FrequencyStage::block_size(std::size_t(n * n), std::size_t(p * p));
    const auto convert_range = [&](std::size_t first, std::size_t last) {
        Matrix a(n, n);
        Matrix x(n, p);
        Matrix residual(n, p);
        Matrix s(p, p);
        Eigen::VectorXd row_sums(n);
        pivoted_lu::FullPivotLU<Matrix> lu(n, n);
        FrequencyStage stage(stamps, output, last - first);
        return stage.run(first, last, [&](std::size_t, const Complex* values, Complex* out) {
            std::copy_n(values, a.size(), a.data());
            for (const PortTermination& port : ports) {
                const Complex y = port.admittance;
                a(port.signal, port.signal) += y;
                if (port.referenced) {
                    a(port.reference, port.reference) += y;
                    a(port.signal, port.reference) -= y;
                    a(port.reference, port.signal) -= y;
                }
            }
            lu.compute(a);
            x.noalias() = lu.solve(excitation);
            if (!all_finite(x.data(), static_cast<std::size_t>(x.size())) ||
                !solves_system(a, x, excitation, excitation_max, residual, row_sums)) {
                return false;
            }
            for (Eigen::Index m = 0; m < p; ++m) {
                for (Eigen::Index l = 0; l < p; ++l) {
                    const PortTermination& out_port = ports[l];
                    const Complex v = out_port.referenced ? x(out_port.signal, m) - x(out_port.reference, m)
                                                          : x(out_port.signal, m);
                    s(l, m) = Complex(v.real() / out_port.sqrt_resistance, v.imag() / out_port.sqrt_resistance) -
                              (l == m ? 1.0 : 0.0);
                }
            }
            std::copy_n(s.data(), s.size(), out);
            return true;
        });
    };
    return first_failed_frequency(frequency_count, work, min_range, convert_range);
}

}  // namespace

std::shared_ptr<SMatrix> mna_to_s_matrix(const std::shared_ptr<MNAMatrix>& mna, const PortMap& port_map,
                                         ErrorHandler& errors) {
    if (!mna) {
        errors.error("MNA matrix is null.");
        return nullptr;
    }
    if (port_map.empty()) {
        errors.error("Port map is empty. Must specify terminal-to-port mapping.");
        return nullptr;
    }
    const std::vector<std::string> terminals = mna->terminal_names();
    if (terminals.empty()) {
        errors.error("MNA matrix has no terminals.");
        return nullptr;
    }
    if (!check_mna_stamps(*mna, "MNA matrix", errors)) return nullptr;

    std::map<std::string, std::size_t> terminal_index;
    for (std::size_t i = 0; i < terminals.size(); ++i) terminal_index.emplace(terminals[i], i);
    if (!check_port_terminals(port_map, terminals, errors)) return nullptr;
    for (const auto& [port, entry] : port_map) {
        if (entry.impedance.real() <= 0.0) {
            errors.error("Reference impedance for port '" + port + "' must have a positive real part.");
            return nullptr;
        }
    }

    const std::size_t frequency_count = mna->frequencies.size();
    DenseElements stamps;
    if (!resolve_dense_elements(mna->elements, terminals, KeyOrder::row_column, frequency_count, "MNA matrix",
                                stamps, errors)) {
        return nullptr;
    }

    auto result = std::make_shared<SMatrix>();
    result->frequencies = mna->frequencies;
    std::vector<std::string> port_mode_keys;
    std::vector<PortTermination> ports;
    for (const auto& [port, entry] : port_map) {
        result->ports.emplace(port, nullptr);
        port_mode_keys.push_back(port + "@0");
        const bool referenced = !is_ground_terminal_name(entry.reference_terminal);
        ports.push_back(PortTermination{terminal_index.at(entry.signal_terminal), referenced,
                                        referenced ? terminal_index.at(entry.reference_terminal) : 0,
                                        entry.impedance, std::sqrt(entry.impedance.real()),
                                        1.0 / entry.impedance});
    }
    const DenseResult output(result->elements, port_mode_keys, KeyOrder::input_output, frequency_count);

    const auto n = static_cast<Eigen::Index>(terminals.size());
    const auto p = static_cast<Eigen::Index>(ports.size());
    // Norton sources of unit incident waves; the reference entry is written after the signal
    // entry, not added, so a port whose reference is its signal terminal excites it with -c alone.
    Eigen::MatrixXcd excitation = Eigen::MatrixXcd::Zero(n, p);
    for (Eigen::Index k = 0; k < p; ++k) {
        const PortTermination& port = ports[k];
        const Complex scale = Complex(2.0 * port.sqrt_resistance) / port.impedance;
        excitation(port.signal, k) = scale;
        if (port.referenced) excitation(port.reference, k) = -scale;
    }

    Eigen::VectorXd excitation_max(p);
    for (Eigen::Index k = 0; k < p; ++k) excitation_max(k) = excitation.col(k).cwiseAbs().maxCoeff();

    // At two terminals and two ports the fixed-size routines do the same arithmetic as the
    // dynamic-size ones (the same pivot search, division, update and triangular solver) without
    // their sizing and dispatch. The product of the residual check may differ from the dynamic one
    // in the sign of a zero, which its magnitudes do not see.
    const std::size_t failed =
        n == 2 && p == 2
            ? solve_frequencies<Eigen::Matrix2cd>(stamps, output, frequency_count, ports, excitation, excitation_max)
            : solve_frequencies<Eigen::MatrixXcd>(stamps, output, frequency_count, ports, excitation,
                                                  excitation_max);
    if (failed < frequency_count) {
        errors.error("Singular augmented MNA matrix at frequency index " + std::to_string(failed) +
                     ". Check stamp consistency and port reference definitions.");
        return nullptr;
    }
    return result;
}

std::shared_ptr<SMatrix> LumpedModel::s_matrix(Component* component, const std::vector<double>& frequencies,
                                               bool show_progress, ModelArguments* kwargs, ErrorHandler& errors) {
    if (!component) {
        errors.error("LumpedModel::s_matrix called with null component.");
        return nullptr;
    }
    if (port_map.empty()) {
        errors.error("LumpedModel port_map is empty. Must specify terminal-to-port mapping.");
        return nullptr;
    }
    const std::shared_ptr<MNAMatrix> mna = mna_matrix(component, frequencies, show_progress, kwargs, errors);
    if (errors.has_error()) return nullptr;
    if (!mna) {
        errors.error("LumpedModel::mna_matrix returned a null MNA matrix.");
        return nullptr;
    }
    std::shared_ptr<SMatrix> result = mna_to_s_matrix(mna, port_map, errors);
    if (errors.has_error()) return nullptr;
    for (const auto& [name, entry] : port_map) {
        const auto port = component->ports.find(name);
        if (port != component->ports.end()) result->ports[name] = port->second;
    }
    return result;
}

}  // namespace tessel
