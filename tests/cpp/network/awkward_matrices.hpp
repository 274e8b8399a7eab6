// Matrices for the bit-for-bit tests of the conversions' storage paths: random entries with zeros
// of either sign, infinities and NaN among them, and the bounded Eigen matrices the references are
// computed in.
#pragma once

#include <complex>
#include <cstddef>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <Eigen/Dense>

namespace tessel::network_fixtures {

// Fills an n x n matrix with entries of `scale`; one in forty is zero. Style 9 puts an infinity and
// a NaN (and, with `huge`, a value near the largest double) in one place in forty each; style 12
// makes half the entries zeros of either sign.
inline void fill_awkward(std::mt19937& engine, std::vector<std::vector<std::complex<double>>>& matrix, double scale,
                         int style, bool huge) {
    using Complex = std::complex<double>;
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 39);
    for (auto& row : matrix) {
        for (Complex& entry : row) {
            Complex v(scale * uniform(engine), scale * uniform(engine));
            const int which = pick(engine);
            if (which == 0) v = 0.0;
            if (which == 1 && style == 9) v = Complex(std::numeric_limits<double>::infinity(), 0.0);
            if (which == 2 && style == 9) v = Complex(0.0, std::numeric_limits<double>::quiet_NaN());
            if (which == 3 && style == 9 && huge) v = Complex(1e308, -1e308);
            if (which < 20 && style == 12) v = Complex(which % 2 ? -0.0 : 0.0, which % 4 < 2 ? -0.0 : 0.0);
            entry = v;
        }
    }
}

template <typename Matrix>
Matrix to_matrix(const std::vector<std::vector<std::complex<double>>>& rows) {
    Matrix m(Eigen::Index(rows.size()), Eigen::Index(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows.size(); ++c) m(Eigen::Index(r), Eigen::Index(c)) = rows[r][c];
    return m;
}

inline bool same_bits(const std::complex<double>& a, const std::complex<double>& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace tessel::network_fixtures
