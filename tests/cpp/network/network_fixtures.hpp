// Shared pieces of the network-matrix tests: dense matrices to and from S and terminal matrices,
// and random passive networks.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "network/network_conversions.hpp"
#include "network/s_matrix.hpp"
#include "network/terminal_matrix.hpp"

namespace tessel::network_fixtures {

using Complex = std::complex<double>;
// One n x n matrix per frequency, row-major: dense[f][r][c].
using Dense = std::vector<std::vector<std::vector<Complex>>>;

// Terminal names T0, T1, ...
inline std::vector<std::string> names(std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back("T" + std::to_string(i));
    return out;
}

// 1, 2, 3, ... GHz.
inline std::vector<double> frequencies(std::size_t count) {
    std::vector<double> out(count);
    for (std::size_t f = 0; f < count; ++f) out[f] = 1e9 * double(f + 1);
    return out;
}

// Mixed reference impedances, some complex, so that no factor is trivially one.
inline ImpedanceMap impedances(const std::vector<std::string>& terminals) {
    ImpedanceMap map;
    for (std::size_t i = 0; i < terminals.size(); ++i) map[terminals[i]] = Complex(25.0 + 10.0 * double(i % 4), i % 3);
    return map;
}

// Every entry (r, c) of every frequency as the element keyed (names[r], names[c]).
template <typename Tag>
std::shared_ptr<TerminalMatrix<Tag>> terminal_matrix(const std::vector<std::string>& names,
                                                     const std::vector<double>& frequencies, const Dense& dense) {
    auto m = std::make_shared<TerminalMatrix<Tag>>();
    m->frequencies = frequencies;
    for (const std::string& name : names) m->terminals.emplace(name, nullptr);
    for (std::size_t f = 0; f < dense.size(); ++f) {
        for (std::size_t r = 0; r < names.size(); ++r) {
            for (std::size_t c = 0; c < names.size(); ++c) {
                auto& values = m->elements[{names[r], names[c]}];
                values.resize(dense.size());
                values[f] = dense[f][r][c];
            }
        }
    }
    return m;
}

// Entry (r, c), the wave leaving port r when port c is driven, as the element keyed
// (ports[c] + "@0", ports[r] + "@0"); every port null.
inline std::shared_ptr<SMatrix> s_matrix(const std::vector<std::string>& ports, const std::vector<double>& frequencies,
                                         const Dense& dense) {
    auto s = std::make_shared<SMatrix>();
    s->frequencies = frequencies;
    for (const std::string& port : ports) s->ports.emplace(port, nullptr);
    for (std::size_t f = 0; f < dense.size(); ++f) {
        for (std::size_t r = 0; r < ports.size(); ++r) {
            for (std::size_t c = 0; c < ports.size(); ++c) {
                auto& values = s->elements[{ports[c] + "@0", ports[r] + "@0"}];
                values.resize(dense.size());
                values[f] = dense[f][r][c];
            }
        }
    }
    return s;
}

// Compares every entry of every frequency within `tolerance`, each element present.
template <typename Tag>
void expect_terminal_values(const TerminalMatrix<Tag>& m, const std::vector<std::string>& names, const Dense& dense,
                            double tolerance) {
    ASSERT_EQ(m.elements.size(), names.size() * names.size());
    for (std::size_t f = 0; f < dense.size(); ++f) {
        for (std::size_t r = 0; r < names.size(); ++r) {
            for (std::size_t c = 0; c < names.size(); ++c) {
                const Complex value = m.elements.at({names[r], names[c]}).at(f);
                EXPECT_LE(std::abs(value - dense[f][r][c]), tolerance)
                    << names[r] << ", " << names[c] << " at " << f << ": " << value << " vs " << dense[f][r][c];
            }
        }
    }
}

inline void expect_s_values(const SMatrix& s, const std::vector<std::string>& ports, const Dense& dense,
                            double tolerance) {
    ASSERT_EQ(s.elements.size(), ports.size() * ports.size());
    for (std::size_t f = 0; f < dense.size(); ++f) {
        for (std::size_t r = 0; r < ports.size(); ++r) {
            for (std::size_t c = 0; c < ports.size(); ++c) {
                const Complex value = s.elements.at({ports[c] + "@0", ports[r] + "@0"}).at(f);
                EXPECT_LE(std::abs(value - dense[f][r][c]), tolerance)
                    << "from " << ports[c] << " to " << ports[r] << " at " << f << ": " << value << " vs "
                    << dense[f][r][c];
            }
        }
    }
}

// Random matrices of a fixed seed.
class RandomNetworks {
public:
    explicit RandomNetworks(unsigned seed) : engine_(seed) {}

    Complex value() { return {uniform_(engine_), uniform_(engine_)}; }

    // Entries of magnitude below 1 scaled so that the Frobenius norm, and with it the largest
    // singular value, stays below 0.9: a passive scattering matrix, neither symmetric nor lossless.
    Dense scattering(std::size_t n, std::size_t frequencies) {
        Dense dense(frequencies, std::vector<std::vector<Complex>>(n, std::vector<Complex>(n)));
        for (auto& matrix : dense) {
            double norm = 0.0;
            for (auto& row : matrix) {
                for (Complex& v : row) {
                    v = value();
                    norm += std::norm(v);
                }
            }
            const double scale = 0.9 / std::sqrt(norm);
            for (auto& row : matrix) {
                for (Complex& v : row) v *= scale;
            }
        }
        return dense;
    }

    // A strictly diagonally dominant matrix with a positive real diagonal, times `unit`: the Y or Z
    // matrix of a lossy network (not reciprocal).
    Dense dominant(std::size_t n, std::size_t frequencies, double unit) {
        Dense dense(frequencies, std::vector<std::vector<Complex>>(n, std::vector<Complex>(n)));
        for (auto& matrix : dense) {
            for (std::size_t r = 0; r < n; ++r) {
                double off = 0.0;
                for (std::size_t c = 0; c < n; ++c) {
                    if (c == r) continue;
                    matrix[r][c] = unit * value();
                    off += std::abs(matrix[r][c]);
                }
                matrix[r][r] = Complex(off + unit * (1.0 + std::abs(uniform_(engine_))), unit * uniform_(engine_));
            }
        }
        return dense;
    }

private:
    std::mt19937 engine_;
    std::uniform_real_distribution<double> uniform_{-1.0, 1.0};
};

}  // namespace tessel::network_fixtures
