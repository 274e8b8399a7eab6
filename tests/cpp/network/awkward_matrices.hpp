// Matrices for the bit-for-bit tests of the conversions' storage paths and of their pivot searches:
// random entries with zeros of either sign, infinities and NaN among them, ties and near ties of
// magnitude, singular and rank-deficient matrices, and the bounded Eigen matrices the references are
// computed in.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <Eigen/Dense>

namespace tessel::network_fixtures {

// Storage for the tests' own Eigen work: bounded, so no heap, and no Eigen instantiation shared
// with the library (the sanitizer build links these test objects, compiled without
// instrumentation, against instrumented libraries, and Eigen allocates differently in the two).
template <int max_size>
using BoundedMatrix =
    Eigen::Matrix<std::complex<double>, Eigen::Dynamic, Eigen::Dynamic, Eigen::ColMajor, max_size, max_size>;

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

// Styles of fill_pivot_awkward: each stresses one way a pivot search can go wrong.
enum class PivotStyle {
    plain,         // uniform parts in [-1, 1)
    scattered,     // each entry scaled by 10^k, k uniform in [-300, 300]
    extreme,       // the whole matrix near the ends of the exponent range, where squares overflow or vanish
    ties,          // few magnitudes, signs and part orders: exact ties of std::abs, in and across columns
    last_bit,      // magnitudes a few units in the last place apart: squares that tie or round apart
    special,       // zeros of both signs, infinities and NaN among ordinary entries
    rank_deficient,  // a product of thin factors, duplicate rows or a zero column
    small_integers,  // parts in {-2, ..., 2}: ties, exact cancellation and exactly zero pivots
};
inline constexpr PivotStyle pivot_styles[] = {PivotStyle::plain,   PivotStyle::scattered,      PivotStyle::extreme,
                                              PivotStyle::ties,    PivotStyle::last_bit,       PivotStyle::special,
                                              PivotStyle::rank_deficient, PivotStyle::small_integers};

// An n x n matrix (rows of entries) in one of the pivot styles.
inline std::vector<std::vector<std::complex<double>>> fill_pivot_awkward(std::mt19937& engine, std::size_t n,
                                                                         PivotStyle style) {
    using Complex = std::complex<double>;
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 1 << 20);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::vector<Complex>> m(n, std::vector<Complex>(n));
    const auto each = [&](auto entry) {
        for (auto& row : m)
            for (Complex& v : row) v = entry();
    };
    switch (style) {
        case PivotStyle::plain: each([&] { return Complex(uniform(engine), uniform(engine)); }); break;
        case PivotStyle::scattered:
            each([&] {
                const double scale = std::pow(10.0, double(pick(engine) % 601 - 300));
                return Complex(scale * uniform(engine), scale * uniform(engine));
            });
            break;
        case PivotStyle::extreme: {
            static constexpr double scales[] = {1e-300, 1e-200, 1e-162, 1e-154, 1e154, 1e160, 1e200, 1e300};
            const double scale = scales[pick(engine) % 8];
            each([&] { return Complex(scale * uniform(engine), scale * uniform(engine)); });
            break;
        }
        case PivotStyle::ties: {
            // |3 + 4i| = |5| = 5 exactly; the others tie among their own sign and order variants.
            static constexpr double parts[][2] = {{3, 4}, {0, 5}, {1, 2}, {0.5, 0.25}, {5, 12}, {0, 13}};
            const double unit = std::ldexp(1.0, pick(engine) % 9 - 4);
            each([&] {
                const int k = pick(engine);
                const auto& p = parts[k % 6];
                const double re = (k & 64 ? -1 : 1) * p[(k >> 3) & 1];
                const double im = (k & 128 ? -1 : 1) * p[1 - ((k >> 3) & 1)];
                return Complex(unit * re, unit * im);
            });
            break;
        }
        case PivotStyle::last_bit: {
            const Complex base(uniform(engine), uniform(engine));
            const double scale = std::pow(10.0, double(pick(engine) % 41 - 20));
            each([&] {
                const int k = pick(engine);
                const double re = base.real() * (1.0 + double(k % 5 - 2) * 0x1p-52);
                const double im = base.imag() * (1.0 + double((k / 5) % 5 - 2) * 0x1p-52);
                return (k / 25) % 2 ? Complex(scale * im, scale * re) : Complex(scale * re, -scale * im);
            });
            break;
        }
        case PivotStyle::special:
            each([&] {
                const int k = pick(engine) % 16;
                if (k == 0) return Complex(inf, uniform(engine));
                if (k == 1) return Complex(uniform(engine), -inf);
                if (k == 2) return Complex(nan, 0.0);
                if (k == 3) return Complex(0.0, nan);
                if (k < 8) return Complex(k % 2 ? -0.0 : 0.0, k % 4 < 2 ? -0.0 : 0.0);
                return Complex(uniform(engine), uniform(engine));
            });
            break;
        case PivotStyle::rank_deficient: {
            const std::size_t rank = n < 2 ? 0 : std::size_t(pick(engine)) % n;
            std::vector<std::vector<Complex>> u(n, std::vector<Complex>(rank)), v(rank, std::vector<Complex>(n));
            for (auto& row : u)
                for (Complex& x : row) x = Complex(uniform(engine), uniform(engine));
            for (auto& row : v)
                for (Complex& x : row) x = Complex(uniform(engine), uniform(engine));
            for (std::size_t r = 0; r < n; ++r)
                for (std::size_t c = 0; c < n; ++c) {
                    Complex sum = 0.0;
                    for (std::size_t k = 0; k < rank; ++k) sum += u[r][k] * v[k][c];
                    m[r][c] = sum;
                }
            if (n > 1 && pick(engine) % 2) m[n - 1] = m[0];
            break;
        }
        case PivotStyle::small_integers:
            each([&] {
                const int k = pick(engine);
                return Complex(double(k % 5 - 2), double((k / 5) % 5 - 2));
            });
            break;
    }
    return m;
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
