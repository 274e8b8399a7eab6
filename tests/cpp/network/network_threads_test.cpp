// The conversions split frequencies over the kernel's threads: one thread and several give the same
// bits, and a failure names the first bad frequency whichever thread met it.
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error_handler.hpp"
#include "network/lumped_model.hpp"
#include "network/network_elements.hpp"
#include "network/network_conversions.hpp"
#include "network_fixtures.hpp"
#include "../support/threads_guard.hpp"

namespace tessel::test_network_threads {
namespace {

using network_fixtures::Complex;
using network_fixtures::Dense;
using network_fixtures::RandomNetworks;
using network_fixtures::s_matrix;
using network_fixtures::terminal_matrix;
using test_support::KernelThreadsGuard;

// Bit for bit: equal values may still differ in the sign of a zero or the payload of a NaN.
void expect_same_bits(const NetworkElements& a, const NetworkElements& b) {
    ASSERT_EQ(a.size(), b.size());
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        ASSERT_EQ(x->first, y->first);
        ASSERT_EQ(x->second.size(), y->second.size());
        EXPECT_EQ(std::memcmp(x->second.data(), y->second.data(), x->second.size() * sizeof(Complex)), 0)
            << x->first.first << ", " << x->first.second;
    }
}

using network_fixtures::frequencies;
using network_fixtures::impedances;
using network_fixtures::names;

// Elements of one conversion's result; a null result is a failure of the test.
using Convert = std::function<NetworkElements(ErrorHandler&)>;

template <class Matrix>
NetworkElements elements_of(const std::shared_ptr<Matrix>& matrix) {
    if (matrix == nullptr) {
        ADD_FAILURE() << "the conversion gave no matrix";
        return {};
    }
    return matrix->elements;
}

NetworkElements run(const Convert& convert, int threads) {
    KernelThreadsGuard guard(threads);
    ErrorHandler errors;
    NetworkElements result = convert(errors);
    EXPECT_EQ(errors.level, ErrorHandler::none) << errors.message;
    return result;
}

// Sizes whose frequencies fall into one range and into many, up to one frequency per range.
struct Size {
    std::size_t ports;
    std::size_t frequencies;
};
constexpr Size sizes[] = {{1, 3}, {2, 5000}, {3, 1}, {8, 300}, {16, 70}, {40, 9}};

TEST(NetworkThreads, ConversionsGiveTheSameBitsOnAnyThreadCount) {
    RandomNetworks random(11);
    for (const Size& size : sizes) {
        const std::vector<std::string> terminals = names(size.ports);
        const std::vector<double> f = frequencies(size.frequencies);
        const ImpedanceMap refs = impedances(terminals);
        const auto z = terminal_matrix<ZMatrixTag>(terminals, f, random.dominant(size.ports, size.frequencies, 50.0));
        const auto y = terminal_matrix<YMatrixTag>(terminals, f, random.dominant(size.ports, size.frequencies, 0.02));
        const auto s = s_matrix(terminals, f, random.scattering(size.ports, size.frequencies));
        const Convert conversions[] = {
            [&](ErrorHandler& e) { return elements_of(z_to_s_matrix(z, refs, e)); },
            [&](ErrorHandler& e) { return elements_of(y_to_s_matrix(y, refs, e)); },
            [&](ErrorHandler& e) { return elements_of(s_to_y_matrix(s, refs, e)); },
            [&](ErrorHandler& e) { return elements_of(s_to_z_matrix(s, refs, e)); },
            [&](ErrorHandler& e) { return elements_of(y_to_z_matrix(*y, e)); },
            [&](ErrorHandler& e) { return elements_of(z_to_y_matrix(*z, e)); },
        };
        for (const Convert& convert : conversions) {
            SCOPED_TRACE(std::to_string(size.ports) + " ports, " + std::to_string(size.frequencies) + " frequencies");
            const NetworkElements one = run(convert, 1);
            EXPECT_EQ(one.size(), size.ports * size.ports);
            expect_same_bits(one, run(convert, 3));
            expect_same_bits(one, run(convert, 8));
        }
    }
}

TEST(NetworkThreads, LumpedSMatricesGiveTheSameBitsOnAnyThreadCount) {
    RandomNetworks random(12);
    for (const Size& size : sizes) {
        // One more node than ports, and one port across two nodes, so the solve is not the trivial one.
        const std::vector<std::string> nodes = names(size.ports + 1);
        auto mna = terminal_matrix<MNAMatrixTag>(nodes, frequencies(size.frequencies),
                                                 random.dominant(nodes.size(), size.frequencies, 0.02));
        PortMap ports;
        for (std::size_t i = 0; i < size.ports; ++i)
            ports["P" + std::to_string(i)] = {nodes[i], i == 0 ? nodes.back() : ground_terminal_name(),
                                              Complex(50.0, double(i % 2))};
        const Convert convert = [&](ErrorHandler& e) { return elements_of(mna_to_s_matrix(mna, ports, e)); };
        SCOPED_TRACE(std::to_string(size.ports) + " ports, " + std::to_string(size.frequencies) + " frequencies");
        const NetworkElements one = run(convert, 1);
        EXPECT_EQ(one.size(), size.ports * size.ports);
        expect_same_bits(one, run(convert, 3));
        expect_same_bits(one, run(convert, 8));
    }
}

// Singular at two late frequencies far apart: every thread count names the earlier one.
TEST(NetworkThreads, TheFirstSingularFrequencyIsReported) {
    const std::size_t count = 6000;
    Dense z(count, {{Complex(10.0, 1.0)}});
    z[4100][0][0] = -50.0;  // Z + Zr = 0
    z[5900][0][0] = -50.0;
    const auto matrix = terminal_matrix<ZMatrixTag>({"a"}, frequencies(count), z);
    Dense y(count, {{Complex(0.5, 0.0)}});
    y[4100][0][0] = 0.0;
    y[5900][0][0] = 0.0;
    const auto admittance = terminal_matrix<YMatrixTag>({"a"}, frequencies(count), y);
    // A stamp that is not a number gives no finite solution.
    Dense stamps(count, {{Complex(0.01, 0.0)}});
    stamps[4100][0][0] = std::nan("");
    stamps[5900][0][0] = std::nan("");
    const auto floating = terminal_matrix<MNAMatrixTag>({"a"}, frequencies(count), stamps);
    const PortMap port{{"P", {"a", ground_terminal_name(), 50.0}}};
    for (int threads : {1, 2, 8}) {
        KernelThreadsGuard guard(threads);
        ErrorHandler errors;
        EXPECT_EQ(z_to_s_matrix(matrix, {{"a", 50.0}}, errors), nullptr);
        EXPECT_EQ(errors.message,
                  "Singular matrix in z_to_s_matrix at frequency index 4100: (Z + Zr) is not invertible. "
                  "(Check for floating subcircuits.)");
        ErrorHandler inversion;
        EXPECT_EQ(y_to_z_matrix(*admittance, inversion), nullptr);
        EXPECT_EQ(inversion.message,
                  "Y matrix is singular at frequency index 4100. Cannot invert. (Check for floating nodes or "
                  "missing ground reference.)");
        ErrorHandler lumped;
        EXPECT_EQ(mna_to_s_matrix(floating, port, lumped), nullptr);
        EXPECT_EQ(lumped.message,
                  "Singular augmented MNA matrix at frequency index 4100. Check stamp consistency and port "
                  "reference definitions.");
    }
}

}  // namespace
}  // namespace tessel::test_network_threads
