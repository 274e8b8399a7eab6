// Joining instance S matrices in the core: cascades, groups joined without modes, the warning of a
// zero denominator, repeated port-modes, the dense block that a joined group leaves, and the same
// bits on any thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "circuit/connection/s_matrix_connection.hpp"
#include "core/error_handler.hpp"
#include "../../support/threads_guard.hpp"

namespace tessel::test_s_matrix_connection {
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

// Random instances of `ports` port-modes each, joined into a chain (the right half of each to the
// left half of the next, two lanes at most) and, from four ports on, the last port of the last one
// joined back to the first, so that groups grow, merge and loop back.
struct RandomCircuit {
    ElementMap elements;
    std::vector<PortConnection> connections;

    RandomCircuit(std::size_t instances, std::size_t ports, std::size_t frequencies, unsigned seed) {
        std::mt19937 engine(seed);
        std::uniform_real_distribution<double> uniform(-0.6, 0.6);
        for (uint64_t i = 0; i < instances; ++i)
            for (std::size_t a = 0; a < ports; ++a)
                for (std::size_t b = 0; b < ports; ++b) {
                    Values& values = elements[key(i, "P" + std::to_string(a) + "@0", i, "P" + std::to_string(b) + "@0")];
                    for (std::size_t f = 0; f < frequencies; ++f) values.emplace_back(uniform(engine), uniform(engine));
                }
        const std::size_t half = ports / 2;
        for (uint64_t i = 0; i + 1 < instances; ++i)
            for (std::size_t lane = 0; lane < std::min<std::size_t>(half, 2); ++lane)
                connections.push_back({i, "P" + std::to_string(half + lane), i + 1, "P" + std::to_string(lane), 1});
        if (ports >= 4)
            connections.push_back({instances - 1, "P" + std::to_string(ports - 1), 0, "P" + std::to_string(half - 1), 1});
    }
};

TEST(SMatrixConnection, AnyThreadCountGivesTheSameBits) {
    struct Case {
        std::size_t instances, ports, frequencies;
    };
    // Fewer frequencies than a block, several blocks with a short last one, and wide groups.
    const Case cases[] = {{3, 2, 1}, {6, 2, 700}, {5, 4, 130}, {4, 8, 65}, {2, 16, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.instances) + " x " + std::to_string(c.ports) + " ports, " +
                     std::to_string(c.frequencies) + " frequencies");
        const RandomCircuit circuit(c.instances, c.ports, c.frequencies, 7);
        std::vector<ElementMap> results;
        for (int threads : {1, 2, 8}) {
            test_support::KernelThreadsGuard guard(threads);
            ElementMap elements = circuit.elements;
            ErrorHandler errors;
            connect_s_matrices(elements, circuit.connections, c.instances, c.frequencies, errors);
            EXPECT_EQ(errors.level, ErrorHandler::none);
            results.push_back(std::move(elements));
        }
        ASSERT_FALSE(results[0].empty());
        for (std::size_t r = 1; r < results.size(); ++r) {
            ASSERT_EQ(results[r].size(), results[0].size());
            for (const auto& [k, values] : results[0]) {
                const Values& other = results[r].at(k);
                ASSERT_EQ(other.size(), values.size());
                EXPECT_EQ(std::memcmp(other.data(), values.data(), values.size() * sizeof(values[0])), 0)
                    << k.first.instance << " " << k.first.name << " -> " << k.second.instance << " " << k.second.name;
            }
        }
    }
}

TEST(SMatrixConnection, InputValuesAreOnlyRead) {
    const RandomCircuit circuit(4, 4, 150, 9);
    std::vector<ElementView> views;
    for (const auto& [k, values] : circuit.elements) views.push_back({k, values.data()});
    const ElementMap before = circuit.elements;
    ErrorHandler errors;
    const ConnectedElements result = connect_element_views(views, circuit.connections, 150, errors);
    EXPECT_EQ(circuit.elements, before);
    // P0 of the first instance and P2 of the last stay free: every ordered pair of the two.
    EXPECT_EQ(result.entries.size(), 4u);
}

// A zero denominator at one late frequency only, met by whichever thread computes that block.
TEST(SMatrixConnection, AZeroDenominatorAtOneFrequencyIsReportedOnceOnAnyThreadCount) {
    const std::size_t count = 1000;
    for (int threads : {1, 4}) {
        test_support::KernelThreadsGuard guard(threads);
        ElementMap elements;
        elements[key(0, "A@0", 0, "A@0")] = Values(count, 0.5);
        elements[key(0, "A@0", 0, "A@0")][777] = 1.0;
        elements[key(0, "X@0", 0, "A@0")] = Values(count, 0.5);
        elements[key(0, "A@0", 0, "X@0")] = Values(count, 0.5);
        elements[key(1, "B@0", 1, "B@0")] = Values(count, 1.0);
        ErrorHandler errors;
        connect_s_matrices(elements, {{0, "A", 1, "B", 1}}, 2, count, errors);
        EXPECT_EQ(errors.warnings.size(), 1u);
        const Values& reflection = elements.at(key(0, "X@0", 0, "X@0"));
        EXPECT_TRUE(std::isfinite(reflection[776].real()));
        EXPECT_FALSE(std::isfinite(reflection[777].real()) && std::isfinite(reflection[777].imag()));
    }
}

}  // namespace
}  // namespace tessel::test_s_matrix_connection
