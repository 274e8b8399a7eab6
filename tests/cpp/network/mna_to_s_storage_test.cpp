// The lumped S matrix gives, bit for bit, what dynamic-size Eigen storage gives, whatever storage it
// picks for a size: checked against that computation, written out here, on awkward stamps (scales
// from 1e-300 to 1e300, signed zeros, infinities, singular frequencies) and several port maps, at
// frequency counts around the staging and threading sizes, on 1 and 8 threads; and at up to twenty
// terminals, on matrices made to trip a pivot search or the residual test, on 1, 2, 3 and 8 threads.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "core/error_handler.hpp"
#include "network/lumped_model.hpp"
#include "network/network_elements.hpp"
#include "awkward_matrices.hpp"
#include "network_fixtures.hpp"
#include "../support/threads_guard.hpp"

namespace tessel::test_mna_to_s_storage {
namespace {

using network_fixtures::Complex;
using network_fixtures::Dense;
using network_fixtures::same_bits;
using network_fixtures::to_matrix;
using test_support::KernelThreadsGuard;
using Matrix = network_fixtures::BoundedMatrix<20>;

// One frequency as mna_to_s_matrix computed it in dynamic-size storage (here bounded, which the
// sizes on the library's dynamic-size path check): the ports' terminations
// stamped, Eigen's full pivoting LU and solve, the backward-error check and the waves. False when
// the frequency fails.
bool reference(const Matrix& stamps, const std::vector<std::string>& terminals, const PortMap& port_map,
               Matrix& s) {
    const auto index = [&](const std::string& name) {
        for (std::size_t i = 0; i < terminals.size(); ++i)
            if (terminals[i] == name) return Eigen::Index(i);
        return Eigen::Index(-1);
    };
    const Eigen::Index n = stamps.rows();
    const auto p = Eigen::Index(port_map.size());
    Matrix a = stamps;
    Matrix excitation = Matrix::Zero(n, p);
    std::vector<Eigen::Index> signal, reference_terminal;
    std::vector<double> root;
    for (const auto& [name, entry] : port_map) {
        const Eigen::Index k = Eigen::Index(signal.size());
        signal.push_back(index(entry.signal_terminal));
        reference_terminal.push_back(is_ground_terminal_name(entry.reference_terminal) ? -1
                                                                                       : index(entry.reference_terminal));
        root.push_back(std::sqrt(entry.impedance.real()));
        const Complex scale = Complex(2.0 * root.back()) / entry.impedance;
        excitation(signal.back(), k) = scale;
        if (reference_terminal.back() >= 0) excitation(reference_terminal.back(), k) = -scale;
    }
    std::size_t k = 0;
    for (const auto& [name, entry] : port_map) {
        const Complex y = 1.0 / entry.impedance;
        a(signal[k], signal[k]) += y;
        if (reference_terminal[k] >= 0) {
            a(reference_terminal[k], reference_terminal[k]) += y;
            a(signal[k], reference_terminal[k]) -= y;
            a(reference_terminal[k], signal[k]) -= y;
        }
        ++k;
    }
    Eigen::FullPivLU<Matrix> lu(n, n);
    lu.compute(a);
    Matrix x(n, p);
    x.noalias() = lu.solve(excitation);
    for (Eigen::Index i = 0; i < x.size(); ++i) {
        if (!std::isfinite(x.data()[i].real()) || !std::isfinite(x.data()[i].imag())) return false;
    }
    const double tolerance = std::sqrt(std::numeric_limits<double>::epsilon());
    const double a_norm = a.cwiseAbs().rowwise().sum().maxCoeff();
    Matrix residual(n, p);
    residual.noalias() = a * x;
    residual -= excitation;
    for (Eigen::Index c = 0; c < p; ++c) {
        const double bound = tolerance * (a_norm * x.col(c).cwiseAbs().maxCoeff() + excitation.col(c).cwiseAbs().maxCoeff());
        if (!(residual.col(c).cwiseAbs().maxCoeff() <= bound)) return false;
    }
    s.resize(p, p);
    for (Eigen::Index m = 0; m < p; ++m) {
        for (Eigen::Index l = 0; l < p; ++l) {
            const Complex v = reference_terminal[l] >= 0 ? x(signal[l], m) - x(reference_terminal[l], m) : x(signal[l], m);
            s(l, m) = Complex(v.real() / root[l], v.imag() / root[l]) - (l == m ? 1.0 : 0.0);
        }
    }
    return true;
}

// Stamps of admittance scale (0.02) or of a random scale from 1e-300 to 1e300; some entries zero
// of either sign, infinite or NaN, some frequencies with a zero row and column.
Dense awkward(std::mt19937& engine, std::size_t n, std::size_t count) {
    std::uniform_int_distribution<int> exponent(-300, 300);
    std::uniform_int_distribution<int> pick(0, 39);
    Dense dense(count, std::vector<std::vector<Complex>>(n, std::vector<Complex>(n)));
    for (auto& matrix : dense) {
        const int style = pick(engine);
        const double scale = style < 8 ? std::pow(10.0, exponent(engine)) : 0.02;
        network_fixtures::fill_awkward(engine, matrix, scale, style, false);
        if (style == 10) {
            for (std::size_t i = 0; i < n; ++i) matrix[i][n - 1] = matrix[n - 1][i] = 0.0;
        }
    }
    return dense;
}

// The frequency index of the reported failure, or -1 with the S entries checked against `expected`.
long convert_and_compare(const std::vector<std::string>& terminals, const PortMap& port_map, const Dense& stamps,
                         const std::vector<Matrix>& expected) {
    auto mna = network_fixtures::terminal_matrix<MNAMatrixTag>(terminals, network_fixtures::frequencies(stamps.size()),
                                                               stamps);
    ErrorHandler errors;
    const std::shared_ptr<SMatrix> s = mna_to_s_matrix(mna, port_map, errors);
    if (errors.has_error()) {
        const std::size_t at = errors.message.find("frequency index ");
        EXPECT_NE(at, std::string::npos) << errors.message;
        return at == std::string::npos ? -2 : std::stol(errors.message.substr(at + 16));
    }
    EXPECT_NE(s, nullptr);
    if (!s) return -2;
    std::vector<std::string> ports;
    for (const auto& [name, entry] : port_map) ports.push_back(name + "@0");
    for (std::size_t f = 0; f < expected.size(); ++f) {
        for (std::size_t l = 0; l < ports.size(); ++l) {
            for (std::size_t m = 0; m < ports.size(); ++m) {
                const Complex found = s->elements.at({ports[m], ports[l]}).at(f);
                const Complex wanted = expected[f](Eigen::Index(l), Eigen::Index(m));
                EXPECT_TRUE(same_bits(found, wanted))
                    << "frequency " << f << " from " << ports[m] << " to " << ports[l] << ": " << found << " vs "
                    << wanted;
                if (!same_bits(found, wanted)) return -2;
            }
        }
    }
    return -1;
}

PortMap port_map_of(std::size_t layout, const std::vector<std::string>& t) {
    const std::string ground = ground_terminal_name();
    switch (layout) {
        case 0: return {{"A", {t[0], ground, Complex(50.0)}}, {"B", {t[1], ground, Complex(25.0, 3.0)}}};
        case 1: return {{"A", {t[0], t[1], Complex(50.0, -2.0)}}, {"B", {t[1], ground, Complex(75.0)}}};
        case 2: return {{"A", {t[0], ground, Complex(50.0)}}, {"B", {t[0], ground, Complex(50.0)}}};
        case 3: return {{"A", {t[1], t[1], Complex(50.0)}}, {"B", {t[0], ground, Complex(30.0, 1.0)}}};
        default: return {{"A", {t[0], ground, Complex(50.0)}}};
    }
}

TEST(MnaToSStorage, EveryFrequencyKeepsTheBitsOfDynamicStorage) {
    for (const std::size_t nodes : {1, 2, 3}) {
        const std::vector<std::string> terminals = network_fixtures::names(nodes);
        for (std::size_t layout = 0; layout < 5; ++layout) {
            if (nodes == 1 && layout != 4) continue;
            const PortMap port_map = port_map_of(layout, terminals);
            SCOPED_TRACE(std::to_string(nodes) + " nodes, port layout " + std::to_string(layout));
            std::mt19937 engine(unsigned(nodes * 10 + layout));
            const Dense stamps = awkward(engine, nodes, 3000);
            Dense good;
            std::vector<Matrix> expected;
            std::size_t failing = 0;
            for (const auto& rows : stamps) {
                Matrix s;
                if (!reference(to_matrix<Matrix>(rows), terminals, port_map, s)) {
                    ++failing;
                    if (failing <= 200) {
                        EXPECT_EQ(convert_and_compare(terminals, port_map, {rows}, {}), 0);
                    }
                    continue;
                }
                good.push_back(rows);
                expected.push_back(s);
            }
            EXPECT_GT(failing, 0u);
            EXPECT_GT(good.size(), stamps.size() / 2);
            for (std::size_t count : {std::size_t(1), std::size_t(65), std::size_t(1251), good.size()}) {
                count = std::min(count, good.size());
                const Dense part(good.begin(), good.begin() + long(count));
                const std::vector<Matrix> wanted(expected.begin(), expected.begin() + long(count));
                for (int threads : {1, 8}) {
                    KernelThreadsGuard guard(threads);
                    EXPECT_EQ(convert_and_compare(terminals, port_map, part, wanted), -1)
                        << count << " frequencies, " << threads << " threads";
                }
            }
        }
    }
}

// Terminal names that sort in index order, so that the reference stamps rows as the library does.
std::vector<std::string> sorted_names(std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(std::string("N") + char('0' + i / 10) + char('0' + i % 10));
    return out;
}

// Pivot ties and near ties, extreme scales, signed zeros, infinities, NaN and rank deficiency reach
// the full-pivoting search and the residual test at sizes where both search whole corners and rows.
TEST(MnaToSStorage, LargerNetworksKeepEigensBitsAndFirstFailure) {
    using network_fixtures::fill_pivot_awkward;
    using network_fixtures::pivot_styles;
    const std::string ground = ground_terminal_name();
    for (const std::size_t nodes : {5, 8, 13, 20}) {
        const std::vector<std::string> terminals = sorted_names(nodes);
        PortMap port_map;
        for (std::size_t i = 0; i < std::min<std::size_t>(nodes - 1, 6); ++i)
            port_map["P" + std::to_string(i)] = {terminals[i], ground, Complex(50.0, double(i))};
        port_map["Q"] = {terminals[nodes - 1], terminals[0], Complex(30.0)};
        SCOPED_TRACE(std::to_string(nodes) + " nodes");
        std::mt19937 engine{unsigned(nodes)};
        Dense stamps;
        for (int round = 0; round < 12; ++round)
            for (const auto style : pivot_styles) stamps.push_back(fill_pivot_awkward(engine, nodes, style));
        Dense good;
        std::vector<Matrix> expected;
        std::size_t first_failing = stamps.size();
        for (std::size_t f = 0; f < stamps.size(); ++f) {
            Matrix s;
            if (!reference(to_matrix<Matrix>(stamps[f]), terminals, port_map, s)) {
                first_failing = std::min(first_failing, f);
                continue;
            }
            good.push_back(stamps[f]);
            expected.push_back(s);
        }
        ASSERT_LT(first_failing, stamps.size());
        ASSERT_GT(good.size(), stamps.size() / 4);
        for (int threads : {1, 2, 3, 8}) {
            KernelThreadsGuard guard(threads);
            EXPECT_EQ(convert_and_compare(terminals, port_map, good, expected), -1) << threads << " threads";
            EXPECT_EQ(convert_and_compare(terminals, port_map, stamps, {}), long(first_failing))
                << threads << " threads";
        }
    }
}

}  // namespace
}  // namespace tessel::test_mna_to_s_storage
