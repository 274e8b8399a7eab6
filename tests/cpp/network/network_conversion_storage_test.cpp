// The S/Y/Z conversions give, bit for bit, what dynamic-size Eigen storage gives at every port
// count, whatever storage they pick per size: checked against that computation, written out here,
// on random matrices over many orders of magnitude, with zeros, infinities and singular frequencies,
// at frequency counts around the staging and threading sizes and on several thread counts.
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
#include "network/network_conversions.hpp"
#include "network/network_elements.hpp"
#include "awkward_matrices.hpp"
#include "network_fixtures.hpp"
#include "../support/threads_guard.hpp"

namespace tessel::test_network_conversion_storage {
namespace {

using network_fixtures::Complex;
using network_fixtures::Dense;
using network_fixtures::same_bits;
using network_fixtures::to_matrix;
using test_support::KernelThreadsGuard;
// The capacity of the inline storage behind Matrix and Vector, which must cover the largest port
// count in the tests' lists. Adding 9 ports there without raising this would exceed the fixed
// upper bound of both types.
constexpr int max_ports = 8;
using Matrix = network_fixtures::BoundedMatrix<max_ports>;
using Vector = Eigen::Matrix<Complex, Eigen::Dynamic, 1, Eigen::ColMajor, max_ports, 1>;

// The enumerator values also enter the random seed of the first test, so reordering them changes
// which matrices each conversion is tried on.
enum class Kind { z_to_s, y_to_s, s_to_y, s_to_z };
constexpr Kind kinds[] = {Kind::z_to_s, Kind::y_to_s, Kind::s_to_y, Kind::s_to_z};
const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::z_to_s: return "z_to_s";
        case Kind::y_to_s: return "y_to_s";
        case Kind::s_to_y: return "s_to_y";
        case Kind::s_to_z: return "s_to_z";
    }
    return "";
}

// One frequency as the conversions computed it in dynamic-size storage (here bounded, which the
// ports on the library's dynamic-size path check): Eigen's in-place partial
// pivoting LU, the permuted diagonal right-hand side, the two triangular solves and the product.
Matrix reference(Kind kind, const Matrix& m, const std::vector<Complex>& refs) {
    const auto n = static_cast<Eigen::Index>(refs.size());
    Vector zr(n), root(n), inverse_root(n), p(n);
    Matrix q = Matrix::Zero(n, n), f = Matrix::Zero(n, n), f_inv = Matrix::Zero(n, n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const Complex v = refs[std::size_t(i)];
        // Needs a positive real part: a zero would make the reciprocal root infinite and a
        // negative one would make the root NaN, spoiling every frequency rather than the singular
        // ones.
        const double r = std::sqrt(v.real());
        zr(i) = v;
        root(i) = Complex(r);
        inverse_root(i) = Complex(1.0 / r);
        p(i) = Complex(r) / v;
        f(i, i) = root(i);
        f_inv(i, i) = inverse_root(i);
        // Together with root, q restores the full complex reference, since r * (v / r) = v. The
        // s_to_z case relies on this to end at v (1 + S) / (1 - S) for one port.
        q(i, i) = Complex(v.real() / r, v.imag() / r);
    }
    Matrix factorised(n, n), left(n, n);
    const Matrix* rhs = nullptr;
    switch (kind) {
        case Kind::z_to_s:
            // One port with Z = 75 and a real reference of 25: factorised is 100, left is 50 / 5 =
            // 10, the solve gives 5 / 100 = 0.05 and the product is S = 0.5.
            factorised = m;
            factorised.diagonal() += zr;
            left = m;
            left.diagonal() -= zr;
            left = inverse_root.asDiagonal() * left;
            rhs = &f;
            break;
        case Kind::y_to_s:
            // The product Zr * Y is formed once, negated, and negated again for the factorised
            // side, so both sides start from the same rounded values. With Y = 0.01 and a
            // reference of 25, left is -0.25, factorised becomes 1.25, left becomes 0.75 / 5 =
            // 0.15, and S = 0.15 * 5 / 1.25 = 0.6.
            left.noalias() = -(zr.asDiagonal() * m);
            factorised = -left;
            factorised.diagonal().array() += 1.0;
            left.diagonal().array() += 1.0;
            left = inverse_root.asDiagonal() * left;
            rhs = &f;
            break;
        case Kind::s_to_y:
            // With S = 0.5 and a reference of 25, factorised is 1.5, left is 0.5 * 5 / 25 = 0.1
            // and the solve gives 0.2 / 1.5, so Y is about 0.01333, which is 1 / 75.
            factorised = m;
            factorised.diagonal().array() += 1.0;
            left = -m;
            left.diagonal().array() += 1.0;
            left = p.asDiagonal() * left;
            rhs = &f_inv;
            break;
        case Kind::s_to_z:
            // The inverse of the z_to_s example: S = 0.5 and a reference of 25 give factorised =
            // 0.5, left = 1.5 * 5 = 7.5, a solve of 5 / 0.5 = 10 and Z = 75.
            factorised = -m;
            factorised.diagonal().array() += 1.0;
            left = m;
            left.diagonal().array() += 1.0;
            left = root.asDiagonal() * left;
            rhs = &q;
            break;
    }
    Eigen::Transpositions<Eigen::Dynamic, max_ports, int> transpositions(n);
    int swaps = 0;
    // Overwrites factorised with L below the diagonal and U on and above it, and records the row
    // swaps. Its return value is not used: a zero pivot is left to turn into infinities or NaNs in
    // the solves, which finite() then detects.
    Eigen::internal::partial_lu_inplace(factorised, transpositions, swaps);
    Eigen::PermutationMatrix<Eigen::Dynamic, max_ports, int> permutation;
    permutation = transpositions;
    Matrix solution(n, n);
    // The factorisation is P A = L U, so the right-hand side needs the same row swaps before the
    // lower solve. The upper solve has to come last, because it works on the lower solve's output
    // in place.
    solution.noalias() = permutation * *rhs;
    factorised.triangularView<Eigen::UnitLower>().solveInPlace(solution);
    factorised.triangularView<Eigen::Upper>().solveInPlace(solution);
    Matrix result(n, n);
    result.noalias() = left * solution;
    return result;
}

// Decides which frequencies count as singular: one infinite or NaN part in any entry is enough.
// The flat walk over data() works because the matrix is a plain contiguous block of size()
// entries.
bool finite(const Matrix& m) {
    for (Eigen::Index i = 0; i < m.size(); ++i) {
        if (!std::isfinite(m.data()[i].real()) || !std::isfinite(m.data()[i].imag())) return false;
    }
    return true;
}

// Random matrices whose scale ranges from 1e-300 to 1e300 between frequencies; some entries zero,
// infinite or NaN, half zero of either sign, some frequencies exactly singular for their
// conversion, some with equal magnitudes in a pivot column.
Dense awkward(std::mt19937& engine, Kind kind, const std::vector<Complex>& refs, std::size_t count) {
    const std::size_t n = refs.size();
    std::uniform_int_distribution<int> exponent(-300, 300);
    // Forty equally likely styles. Styles 0 to 7, a fifth of the matrices, get the extreme scales,
    // while styles 10 and 11 each appear about 100 times in 4000 matrices and 15 times in 600.
    std::uniform_int_distribution<int> pick(0, 39);
    Dense dense(count, std::vector<std::vector<Complex>>(n, std::vector<Complex>(n)));
    for (auto& matrix : dense) {
        const bool s_input = kind == Kind::s_to_y || kind == Kind::s_to_z;
        const int style = pick(engine);
        const double scale = style < 8 ? std::pow(10.0, exponent(engine)) : s_input ? 0.5 : 50.0;
        network_fixtures::fill_awkward(engine, matrix, scale, style, true);
        if (style == 10) {  // the factorised matrix exactly zero on its diagonal and column 0
            for (std::size_t r = 0; r < n; ++r) {
                const Complex cancel = kind == Kind::z_to_s   ? -refs[r]
                                       : kind == Kind::s_to_y ? Complex(-1.0)
                                       : kind == Kind::s_to_z ? Complex(1.0)
                                                              : Complex();
                // Runs after the fill because it overwrites column 0. For z_to_s the corner
                // becomes -refs[0] and the entries below it zero, so Z + Zr has nothing to pivot
                // on in its first column.
                matrix[r][0] = r != 0 ? Complex() : kind == Kind::y_to_s ? -1.0 / refs[0] : cancel;
            }
        }
        // Multiplying by -i keeps the magnitude while changing both parts: 3 + 4i in the corner
        // puts 4 - 3i below it, both of magnitude 5. A one-port matrix has no second row to write.
        if (style == 11 && n > 1) matrix[1][0] = Complex(matrix[0][0].imag(), -matrix[0][0].real());
    }
    return dense;
}

// The conversion through the library; the result dense in the layout of its input, or the
// frequency index of the reported failure.
struct Converted {
    Dense values;
    // Stays -1 when the conversion reports no error, so 0 remains available as a real index.
    long failed = -1;
};

Converted convert(Kind kind, const std::vector<std::string>& names, const std::vector<Complex>& refs,
                  const Dense& input) {
    const std::vector<double> f = network_fixtures::frequencies(input.size());
    ImpedanceMap map;
    for (std::size_t i = 0; i < names.size(); ++i) map[names[i]] = refs[i];
    ErrorHandler errors;
    Converted out;
    const std::size_t n = names.size();
    // Sized before the conversion runs, so a failed one still returns a full block of zeros.
    out.values.assign(input.size(), std::vector<std::vector<Complex>>(n, std::vector<Complex>(n)));
    const auto read = [&](const NetworkElements& elements, bool s_keys) {
        for (std::size_t r = 0; r < n; ++r) {
            for (std::size_t c = 0; c < n; ++c) {
                // S elements are keyed by source port first and receiving port second, which is
                // column before row, while Y and Z elements are keyed row before column. For row 1
                // and column 0 the S key is therefore (names[0]@0, names[1]@0).
                const auto& values = s_keys ? elements.at({names[c] + "@0", names[r] + "@0"})
                                            : elements.at({names[r], names[c]});
                for (std::size_t k = 0; k < input.size(); ++k) out.values[k][r][c] = values[k];
            }
        }
    };
    if (kind == Kind::z_to_s || kind == Kind::y_to_s) {
        std::shared_ptr<SMatrix> s =
            kind == Kind::z_to_s
                ? z_to_s_matrix(network_fixtures::terminal_matrix<ZMatrixTag>(names, f, input), map, errors)
                : y_to_s_matrix(network_fixtures::terminal_matrix<YMatrixTag>(names, f, input), map, errors);
        if (s) read(s->elements, true);
    } else {
        const auto s = network_fixtures::s_matrix(names, f, input);
        if (kind == Kind::s_to_y) {
            if (auto y = s_to_y_matrix(s, map, errors)) read(y->elements, false);
        } else if (auto z = s_to_z_matrix(s, map, errors)) {
            read(z->elements, false);
        }
    }
    if (errors.has_error()) {
        const std::size_t at = errors.message.find("frequency index ");
        EXPECT_NE(at, std::string::npos) << errors.message;
        // The searched text is 16 characters long, so the number starts right after it, and stol
        // stops at the colon that follows. A message without an index fails the expectation above
        // and leaves failed at -1.
        if (at != std::string::npos) out.failed = std::stol(errors.message.substr(at + 16));
    }
    return out;
}

std::vector<Complex> references(std::size_t n) {
    std::vector<Complex> refs;
    // Real parts cycle through 25, 35, 45 and 55 and imaginary parts through -1, 0 and 1, so index
    // 5 gives 35 + 1i. All real parts are positive, as the square roots require.
    for (std::size_t i = 0; i < n; ++i) refs.push_back(Complex(25.0 + 10.0 * double(i % 4), double(i % 3) - 1.0));
    return refs;
}

TEST(NetworkConversionStorage, EveryFrequencyKeepsTheBitsOfDynamicStorage) {
    for (const std::size_t ports : {1, 2, 3, 4, 8}) {
        const std::vector<std::string> names = network_fixtures::names(ports);
        const std::vector<Complex> refs = references(ports);
        for (const Kind kind : kinds) {
            SCOPED_TRACE(std::string(kind_name(kind)) + ", " + std::to_string(ports) + " ports");
            // Each pair of port count and conversion gets its own repeatable sequence, for example
            // seed 31 for y_to_s at 3 ports.
            std::mt19937 engine(unsigned(ports * 10 + unsigned(kind)));
            const Dense input = awkward(engine, kind, refs, ports <= 4 ? 4000 : 600);
            // The frequencies that convert; each of the others must fail alone.
            Dense good;
            std::vector<Matrix> expected;
            std::size_t singular = 0;
            for (const auto& rows : input) {
                const Matrix result = reference(kind, to_matrix<Matrix>(rows), refs);
                if (!finite(result)) {
                    ++singular;
                    // The matrix is converted on its own, so the reported index is 0 whatever its
                    // position in the full input.
                    EXPECT_EQ(convert(kind, names, refs, {rows}).failed, 0);
                    continue;
                }
                good.push_back(rows);
                expected.push_back(result);
            }
            // These two bounds keep the test from passing with nothing checked: at least one
            // matrix must take the failure path and more than half must reach the bit comparison.
            EXPECT_GT(singular, 0u);
            EXPECT_GT(good.size(), input.size() / 2);
            for (int threads : {1, 8}) {
                // The guard needs a name so that it lives to the end of the loop body. An unnamed
                // temporary would be destroyed before the conversion starts.
                KernelThreadsGuard guard(threads);
                const Converted found = convert(kind, names, refs, good);
                ASSERT_EQ(found.failed, -1);
                for (std::size_t k = 0; k < good.size(); ++k) {
                    for (std::size_t r = 0; r < ports; ++r) {
                        for (std::size_t c = 0; c < ports; ++c) {
                            // A plain == would accept 0.0 against -0.0, which is weaker than the
                            // claim under test.
                            ASSERT_TRUE(same_bits(found.values[k][r][c], expected[k](Eigen::Index(r), Eigen::Index(c))))
                                << "frequency " << k << " entry " << r << ", " << c << ": "
                                << found.values[k][r][c] << " vs " << expected[k](Eigen::Index(r), Eigen::Index(c));
                        }
                    }
                }
            }
        }
    }
}

// Frequency counts around the staging block and the ranges handed to threads: the same bits, and
// the first singular frequency reported, on every thread count.
TEST(NetworkConversionStorage, RangesAndThreadsChangeNoBitAndNoReportedFrequency) {
    for (const std::size_t ports : {1, 2, 3, 4, 8}) {
        const std::vector<std::string> names = network_fixtures::names(ports);
        const std::vector<Complex> refs = references(ports);
        for (const std::size_t count : {1, 2, 15, 16, 17, 63, 64, 65, 104, 105, 106, 209, 210, 211, 1000, 2085}) {
            // The seed differs for every combination, since all counts are below 7919: 2 ports and
            // 15 frequencies give 15853.
            network_fixtures::RandomNetworks random(unsigned(ports * 7919 + count));
            const Dense z = random.dominant(ports, count, 50.0);
            std::vector<Matrix> expected;
            for (const auto& rows : z) expected.push_back(reference(Kind::z_to_s, to_matrix<Matrix>(rows), refs));
            // The same matrices with two singular frequencies, the later one first in any range order.
            Dense singular = z;
            // For 64 frequencies these are 32 and 63. For counts of 1 and 2 both indices coincide,
            // so only one matrix is singular there.
            const std::size_t first_bad = count / 2, second_bad = count - 1;
            for (const std::size_t bad : {first_bad, second_bad}) {
                // Setting Z to -Zr makes Z + Zr the zero matrix exactly, without any rounding left
                // over.
                for (std::size_t r = 0; r < ports; ++r)
                    for (std::size_t c = 0; c < ports; ++c) singular[bad][r][c] = r == c ? -refs[r] : 0.0;
            }
            for (int threads : {1, 2, 3, 8}) {
                KernelThreadsGuard guard(threads);
                SCOPED_TRACE(std::to_string(ports) + " ports, " + std::to_string(count) + " frequencies, " +
                             std::to_string(threads) + " threads");
                const Converted found = convert(Kind::z_to_s, names, refs, z);
                ASSERT_EQ(found.failed, -1);
                for (std::size_t k = 0; k < count; ++k) {
                    for (std::size_t r = 0; r < ports; ++r)
                        for (std::size_t c = 0; c < ports; ++c)
                            ASSERT_TRUE(same_bits(found.values[k][r][c], expected[k](Eigen::Index(r), Eigen::Index(c))))
                                << "frequency " << k;
                }
                // The lower index must win even when another thread meets the later singular
                // matrix first.
                EXPECT_EQ(convert(Kind::z_to_s, names, refs, singular).failed, long(first_bad));
            }
        }
    }
}

}  // namespace
}  // namespace tessel::test_network_conversion_storage
