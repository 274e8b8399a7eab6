// Joining instance S matrices in the core: cascades, groups joined without modes, the warning of a
// zero denominator, repeated port-modes and the dense block that a joined group leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "circuit/s_matrix_connection.hpp"
#include "core/error_handler.hpp"

namespace tessel {
namespace {

using Values = std::vector<std::complex<double>>;

ElementKey key(uint64_t a, const std::string& p, uint64_t b, const std::string& q) { return {{a, p}, {b, q}}; }

// The product as the elimination forms it (a compiler may fold `operator*` of constants exactly).
std::complex<double> product(std::complex<double> x, std::complex<double> y) {
    return {x.real() * y.real() - x.imag() * y.imag(), x.real() * y.imag() + x.imag() * y.real()};
}

// Transmission only between P0@0 and P1@0 of an instance.
void add_two_port(ElementMap& elements, uint64_t instance, const Values& forward, const Values& backward) {
    elements[key(instance, "P0@0", instance, "P1@0")] = forward;
    elements[key(instance, "P1@0", instance, "P0@0")] = backward;
}

TEST(SMatrixConnection, CascadeMultipliesTransmissions) {
    ElementMap elements;
    const std::complex<double> t{0.6, 0.3}, t_back{0.1, -0.2}, u{-0.5, 0.7}, u_back{0.9, 0.0};
    add_two_port(elements, 0, {t, t}, {t_back, t_back});
    add_two_port(elements, 1, {u, u}, {u_back, u_back});
    ErrorHandler errors;
    connect_s_matrices(elements, {{0, "P1", 1, "P0", 1}}, 2, 2, errors);
    EXPECT_EQ(errors.level, ErrorHandler::none);
    ASSERT_EQ(elements.size(), 4u);
    const auto& through = elements.at(key(0, "P0@0", 1, "P1@0"));
    const auto& back = elements.at(key(1, "P1@0", 0, "P0@0"));
    for (std::size_t n = 0; n < 2; ++n) {
        EXPECT_EQ(through[n], product(t, u));
        EXPECT_EQ(back[n], product(u_back, t_back));
    }
    EXPECT_EQ(elements.at(key(0, "P0@0", 0, "P0@0")), Values(2));
    EXPECT_EQ(elements.at(key(1, "P1@0", 1, "P1@0")), Values(2));
}

TEST(SMatrixConnection, AConnectionWithoutModesOnlyJoinsTheGroups) {
    ElementMap elements;
    add_two_port(elements, 0, {0.5}, {0.5});
    add_two_port(elements, 1, {0.25}, {0.25});
    add_two_port(elements, 2, {2.0}, {2.0});
    ErrorHandler errors;
    connect_s_matrices(elements, {{0, "P1", 1, "P0", 0}}, 3, 1, errors);
    EXPECT_EQ(elements.size(), 6u);
    connect_s_matrices(elements, {{0, "P1", 1, "P0", 0}, {0, "P1", 2, "P0", 1}}, 3, 1, errors);
    // Every ordered pair of the four free port-modes of the joined group.
    EXPECT_EQ(elements.size(), 16u);
    EXPECT_EQ(elements.at(key(0, "P0@0", 2, "P1@0")), Values{1.0});
    EXPECT_EQ(elements.at(key(1, "P0@0", 1, "P1@0")), Values{0.25});
    EXPECT_EQ(elements.at(key(1, "P0@0", 2, "P1@0")), Values{0.0});
}

TEST(SMatrixConnection, AZeroDenominatorIsReportedOnce) {
    ElementMap elements;
    elements[key(0, "A@0", 0, "A@0")] = {1.0, 1.0};
    elements[key(0, "X@0", 0, "A@0")] = {0.5, 0.5};
    elements[key(0, "A@0", 0, "X@0")] = {0.5, 0.5};
    elements[key(1, "B@0", 1, "B@0")] = {1.0, 1.0};
    ErrorHandler errors;
    connect_s_matrices(elements, {{0, "A", 1, "B", 1}}, 2, 2, errors);
    EXPECT_EQ(errors.level, ErrorHandler::warning_level);
    EXPECT_EQ(errors.warnings, std::vector<std::string>{
                                   "Zero denominator joining port-mode 'A@0' of instance 0 with 'B@0' of instance 1: "
                                   "the connected S matrix is not finite."});
    const auto& reflection = elements.at(key(0, "X@0", 0, "X@0"));
    EXPECT_FALSE(std::isfinite(reflection[0].real()) && std::isfinite(reflection[0].imag()));
}

TEST(SMatrixConnection, FeedbackOnOneInstanceClosesTheLoop) {
    // A coupler (a->b and d->c through tau, a->c and d->b across i kappa) whose own ring waveguide
    // (x <-> y, transmission g) is joined back to it: the all-pass response (tau - g) / (1 - tau g).
    const double tau = 0.9, kappa = std::sqrt(1 - tau * tau);
    const std::complex<double> g = std::polar(0.95, 0.4);
    ElementMap elements;
    auto both = [&](const std::string& p, const std::string& q, std::complex<double> v) {
        elements[key(0, p, 0, q)] = {v};
        elements[key(0, q, 0, p)] = {v};
    };
    both("a@0", "b@0", tau);
    both("a@0", "c@0", {0, kappa});
    both("d@0", "b@0", {0, kappa});
    both("d@0", "c@0", tau);
    both("x@0", "y@0", g);
    ErrorHandler errors;
    connect_s_matrices(elements, {{0, "c", 0, "x", 1}, {0, "d", 0, "y", 1}}, 1, 1, errors);
    ASSERT_EQ(elements.size(), 4u);
    const std::complex<double> expected = (tau - g) / (1.0 - tau * g);
    EXPECT_LT(std::abs(elements.at(key(0, "a@0", 0, "b@0"))[0] - expected), 1e-15);
    EXPECT_LT(std::abs(elements.at(key(0, "b@0", 0, "a@0"))[0] - expected), 1e-15);
}

}  // namespace
}  // namespace tessel
