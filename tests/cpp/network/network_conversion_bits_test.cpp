// The conversions and the lumped S matrix keep their exact bits: digests of their results on fixed
// inputs, recorded once, at port counts from 2 to 64 and frequency counts on both sides of the
// blocks in which frequencies are staged and handed to threads, on several thread counts.
//
// The digests hold for this build's arithmetic (x86-64 without wider vector instructions, glibc's
// libm): a change that moves a result by one unit in the last place must fail here.
#include <array>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error_handler.hpp"
#include "network/lumped_model.hpp"
#include "network/network_conversions.hpp"
#include "network/network_elements.hpp"
#include "network_fixtures.hpp"
#include "../support/threads_guard.hpp"

namespace tessel::test_network_conversion_bits {
namespace {

using network_fixtures::Complex;
using network_fixtures::Dense;
using test_support::KernelThreadsGuard;

// Portable random numbers: the digests must not depend on a library's distributions.
class SplitMix {
public:
    // The seed is the starting state itself, so two generators with the same seed give the same
    // stream.
    explicit SplitMix(uint64_t seed) : state_(seed) {}
    // Uniform in [-1, 1).
    double next() {
        // The state only ever advances by this odd constant, wrapping modulo 2^64, while the lines
        // below mix a copy of it. Changing a constant or a shift changes every test input and so
        // invalidates all recorded digests.
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        // The top 53 bits convert to double exactly, and scaling by 2^-52 and subtracting 1 are
        // exact too, so no rounding enters here. For example, z >> 11 equal to 2^52 gives 0.0, and
        // the largest value, 2^53 - 1, gives 1 - 2^-52.
        return double(z >> 11) * 0x1.0p-52 - 1.0;
    }
    Complex value() {
        // Drawn in its own statement so that the real part takes the earlier number of the stream;
        // the digests depend on this order.
        const double re = next();
        return {re, next()};
    }

private:
    uint64_t state_;
};

// Diagonally dominant with a positive real diagonal, times `unit`.
Dense dominant(SplitMix& random, std::size_t n, std::size_t count, double unit) {
    // Indexed as [frequency][row][column].
    Dense dense(count, std::vector<std::vector<Complex>>(n, std::vector<Complex>(n)));
    for (auto& matrix : dense) {
        for (std::size_t r = 0; r < n; ++r) {
            for (std::size_t c = 0; c < n; ++c) matrix[r][c] = unit * random.value();
            // An off-diagonal entry is at most sqrt(2) * unit in magnitude, while the real part of
            // the diagonal is at least (1.5 n - 1) * unit, which exceeds the sum of the other n -
            // 1 entries for every n. With n = 2 and unit = 50 the diagonal's real part lies in
            // [100, 200) and its one neighbour stays below 71, so the matrix can be inverted.
            matrix[r][r] += unit * Complex(1.5 * double(n), 0.0);
        }
    }
    return dense;
}

// Frobenius norm 0.9: passive and far from I - S or I + S being singular.
Dense scattering(SplitMix& random, std::size_t n, std::size_t count) {
    Dense dense(count, std::vector<std::vector<Complex>>(n, std::vector<Complex>(n)));
    for (auto& matrix : dense) {
        double norm = 0.0;
        for (auto& row : matrix) {
            for (Complex& v : row) {
                v = random.value();
                // std::norm is the squared magnitude, so this sums squares and the root is taken
                // when scaling.
                norm += std::norm(v);
            }
        }
        for (auto& row : matrix) {
            // Scaling needs a second pass because the norm is known only after the whole matrix is
            // drawn. The largest singular value is bounded by the Frobenius norm, so I - S and I +
            // S keep singular values of at least about 0.1.
            for (Complex& v : row) v *= 0.9 / std::sqrt(norm);
        }
    }
    return dense;
}

// FNV-1a over the keys and the value bytes in map order: key order and every bit count.
uint64_t digest(const NetworkElements& elements) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    // Captures the hash by reference, so successive calls continue one running digest and their
    // order matters.
    const auto add = [&hash](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        // Works on the stored bytes rather than on numeric values, so 0.0 and -0.0 hash
        // differently although they compare equal.
        for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ULL;
    };
    for (const auto& [key, values] : elements) {
        // The extra byte is the string's terminating null, which data() guarantees. It separates
        // the names: without it the keys ("P1", "2") and ("P", "12") would feed in the same bytes.
        add(key.first.data(), key.first.size() + 1);
        add(key.second.data(), key.second.size() + 1);
        // The values are hashed as one contiguous run of real and imaginary parts; an empty vector
        // adds nothing.
        add(values.data(), values.size() * sizeof(Complex));
    }
    return hash;
}

using network_fixtures::frequencies;
using network_fixtures::impedances;
using network_fixtures::names;

// Sizes the name list, the result array and each recorded row, which all use the same conversion
// order.
constexpr std::size_t conversion_count = 7;
constexpr const char* conversion_names[conversion_count] = {"z_to_s", "y_to_s", "s_to_y", "s_to_z",
                                                            "y_to_z", "z_to_y", "mna_to_s"};

// The seven results' digests on fixed inputs of `ports` ports and `count` frequencies.
std::array<uint64_t, conversion_count> digests(std::size_t ports, std::size_t count) {
    // The seed depends on the sizes alone, for example 2257 for 2 ports and 257 frequencies, so
    // every thread count works on identical inputs.
    SplitMix random(1000 * ports + count);
    const std::vector<std::string> terminals = names(ports);
    const std::vector<double> f = frequencies(count);
    const ImpedanceMap refs = impedances(terminals);
    using network_fixtures::s_matrix;
    using network_fixtures::terminal_matrix;
    // The four matrices draw from one stream in turn, each taking two numbers per entry; z takes
    // 136 for 2 ports and 17 frequencies. Reordering these statements or adding a draw between
    // them changes all later inputs and their digests.
    const auto z = terminal_matrix<ZMatrixTag>(terminals, f, dominant(random, ports, count, 50.0));
    // The factor 0.02 is 1/50, the inverse of the scale used for z.
    const auto y = terminal_matrix<YMatrixTag>(terminals, f, dominant(random, ports, count, 0.02));
    const auto s = s_matrix(terminals, f, scattering(random, ports, count));
    // One node more than ports, and the first port across two nodes.
    const std::vector<std::string> nodes = names(ports + 1);
    const auto mna = terminal_matrix<MNAMatrixTag>(nodes, f, dominant(random, ports + 1, count, 0.02));
    PortMap port_map;
    // With 2 ports, P0 runs from nodes[0] to nodes[2] with impedance 50, and P1 from nodes[1] to
    // ground with 50 + 1j. This covers a port without a ground side, complex references, and every
    // node being used.
    for (std::size_t i = 0; i < ports; ++i)
        port_map["P" + std::to_string(i)] = {nodes[i], i == 0 ? nodes.back() : ground_terminal_name(),
                                             Complex(50.0, double(i % 2))};

    ErrorHandler errors;
    // A null result is reported without stopping the test and yields 0, which matches no recorded
    // digest, so the remaining conversions still run and are compared.
    const auto of = [&](const auto& matrix) {
        EXPECT_NE(matrix, nullptr);
        return matrix ? digest(matrix->elements) : 0;
    };
    // A braced list is evaluated left to right, so the conversions run in the order written, which
    // must stay that of conversion_names and of the recorded rows.
    std::array<uint64_t, conversion_count> out{
        of(z_to_s_matrix(z, refs, errors)), of(y_to_s_matrix(y, refs, errors)),
        of(s_to_y_matrix(s, refs, errors)), of(s_to_z_matrix(s, refs, errors)),
        of(y_to_z_matrix(*y, errors)),      of(z_to_y_matrix(*z, errors)),
        of(mna_to_s_matrix(mna, port_map, errors))};
    // One handler passes through all seven conversions and is checked after the last, so a
    // reported level fails the test even when the digests agree.
    EXPECT_EQ(errors.level, ErrorHandler::none) << errors.message;
    return out;
}

// One row of expectations: the two arguments of digests() and what it must return for them.
// Changing the generator, the seed formula, the scale factors or the port layout makes the rows
// stale even if the conversions are untouched.
struct Recorded {
    std::size_t ports;
    std::size_t frequencies;
    // In the order of conversion_names, since the test compares by index.
    std::array<uint64_t, conversion_count> digests;
};

// Computed by the conversions as they were before their frequencies were staged in blocks.
constexpr Recorded recorded[] = {
    {2, 1,
     {0x6cb4c05843401efbULL, 0x7b821723be5fa309ULL, 0xc29563812abba6beULL, 0x2c7fda8a1be0d921ULL,
      0x2e47f5a848a3fecbULL, 0x9cbbee140ac44f84ULL, 0xa8a4a8e7e045db2eULL}},
    {2, 17,
     {0xedd28877ad7593ccULL, 0x01efb4a68b3f5a8cULL, 0x982087da8a67cd55ULL, 0xc40560c9f3c1fb8aULL,
      0x3bd485452edbcf1eULL, 0x4e24bb314aec591eULL, 0xde85cf260c085706ULL}},
    {2, 255,
     {0x210c3d66169e84ffULL, 0x2ec85edb2b43c3e1ULL, 0xe9c7ab45a02d955dULL, 0x5fb7262b8795ae64ULL,
      0x7eb490fb96c52b3bULL, 0x920c4681a3e2df85ULL, 0xe91d54fbe6d2cf03ULL}},
    {2, 256,
     {0xfbf3c93f0f0418a5ULL, 0x6d4a711b99888b64ULL, 0x800f0fac4f7f2c11ULL, 0x9fdb229dbd0b7ec7ULL,
      0x159522c8b0ff4868ULL, 0xd0b754eecd4903fdULL, 0x44056ffa84a1f5eeULL}},
    {2, 257,
     {0x23648b8aea847576ULL, 0x03b5c2bbb4b0b15eULL, 0x2e2f94f2a757ec28ULL, 0xd89eea9adac5e103ULL,
      0xb17a2912d90ea9d1ULL, 0x705066dace5e95e6ULL, 0x60cc929c201cbb4eULL}},
    {2, 1000,
     {0x5c1dd8893eaeff98ULL, 0x76b01dc36a500920ULL, 0x9fb1d1c4e53c6e78ULL, 0x3e13d74f64e230d0ULL,
      0x16f6ff0067a361d5ULL, 0x2bb57df10aaf8bb1ULL, 0x82892ea81442ade9ULL}},
    {3, 1,
     {0x60b36d2306e00c3cULL, 0x390ac89883a300b7ULL, 0x136adf83306ed514ULL, 0x54a6d4fa56a993ceULL,
      0x077cf052452d9b60ULL, 0x5c3254b3377e83feULL, 0xee5c4d5eec97fee7ULL}},
    {3, 17,
     {0x2c00af472f613eedULL, 0x39795e679638ac97ULL, 0x358c0e2781550cd5ULL, 0x2e10d85867276c75ULL,
      0xbf565a79d74d4ac8ULL, 0x1308fdd0a839176aULL, 0x200f31e79bd5811fULL}},
    {3, 255,
     {0x51ba2d50bfa3313fULL, 0xa6b745b32e7cc8d1ULL, 0xf616d0c0137e76a9ULL, 0x4537bb5a7d5c314aULL,
      0xcba9bfbf0419b390ULL, 0xd810b1a0e4771058ULL, 0x7adc8d3a4a9a260eULL}},
    {3, 257,
     {0x60a4cb7953fe7fe7ULL, 0x00205498264c8a27ULL, 0xc0e311ee675d9a55ULL, 0xcb7e6f43bb39b35cULL,
      0x881b6808f75bb9d6ULL, 0x423387af9c7db4f1ULL, 0xfcae1d8cf187900aULL}},
    {3, 1000,
     {0x931e049a54ccd561ULL, 0x589e12b5d9677431ULL, 0x13e5e2cd1f7e0e95ULL, 0xbb68245df9f2b5d8ULL,
      0x6c45fd2b0c0db996ULL, 0xf4e0a9152ef7cb35ULL, 0x50500fdcab6d101dULL}},
    {8, 1,
     {0xe804f6de5b1d620aULL, 0xec48d97e062fc340ULL, 0x8547ba91f655afcfULL, 0x232f977c17d4e4ffULL,
      0xc19576619ebc077aULL, 0x043d8aec67c1bd19ULL, 0x304c3333e6829309ULL}},
    {8, 17,
     {0xf18232b089a98515ULL, 0x04e3bf7042a0aa18ULL, 0x42ae93cbb9571059ULL, 0x98583fa6126f53a0ULL,
      0xe5f93a80ab3a8237ULL, 0x3d5b23cbbc2da56dULL, 0xf70841bff9da0b9cULL}},
    {8, 255,
     {0xae9855a43cd6c3e1ULL, 0x2beeb10a9c3124aeULL, 0x6d696e2aa82831b1ULL, 0x9b62351a35ad4288ULL,
      0x28edbde9ca33698eULL, 0x78388733c364ec20ULL, 0x21a00280655a5b34ULL}},
    {8, 257,
     {0xe4bcc6b482cff756ULL, 0xd48339ae1bd0f5abULL, 0xcc1eaca7639e9538ULL, 0x1d792c68990626e0ULL,
      0x967d6bd2608bef68ULL, 0xd28690a63b7a9e3fULL, 0xff6c56df5dd65c8fULL}},
    {8, 600,
     {0xee05597fe0925d91ULL, 0x3be799c142844880ULL, 0x750c8ecaff259daeULL, 0x1f8a5f8abfe95185ULL,
      0xf75f671872e57ff1ULL, 0xd6af04bbe33505cdULL, 0x6337c8e73bc1ed51ULL}},
    {16, 1,
     {0x7fe6335f43b5f204ULL, 0x46e12147422a87fdULL, 0xcb1b427195f95358ULL, 0x1ac63437f0718882ULL,
      0x1885a98aeab2a0d7ULL, 0x63f6ed16f33ed845ULL, 0xda4a9c634b9ce3e4ULL}},
    {16, 15,
     {0x22d5c0dad14f223eULL, 0x14783b8b20718e10ULL, 0xf72ca6e5e695abb6ULL, 0x31b1d56d64ba7304ULL,
      0xc4f5b198a2d35851ULL, 0x195e4852f00376fcULL, 0xbc01a8b7051abb7dULL}},
    {16, 17,
     {0x886d87c231c52d7fULL, 0x2f396bea96c40798ULL, 0xe467f073c3e146b6ULL, 0x4642b95649db8c80ULL,
      0xb66b7b5760e73aa8ULL, 0x186b58ce61c0cf59ULL, 0xd2d6d6fee2670894ULL}},
    {16, 63,
     {0x0bd83e3eeb87f535ULL, 0xfe9cf302012823a9ULL, 0xeacc1b961362b624ULL, 0x5498b7a0d3ae1677ULL,
      0x6d78262273276336ULL, 0x1d2055df308ff6edULL, 0xd42e19b2322d6858ULL}},
    {16, 65,
     {0x4799da2eadfb1564ULL, 0x6dfa42c487cb9603ULL, 0xe62820eb3aa590a5ULL, 0xb6ad99760f863565ULL,
      0x349d728feeae73e6ULL, 0x532dbf5e4d1b6b53ULL, 0xe1bb728f01428743ULL}},
    {16, 130,
     {0x625b04ea1b55d4f7ULL, 0xb6f53e62e2277d80ULL, 0x6201dd9eee8f7429ULL, 0xf3be7e5f36fc037cULL,
      0xd10b2c360508f7e9ULL, 0x401a46f2f5bc6a11ULL, 0x40ae909719323e66ULL}},
    {64, 1,
     {0x1bf05fe6fe195d4eULL, 0x344286325a7cab4aULL, 0xde97f2a092a7cb16ULL, 0xbff1167ec1bfdf77ULL,
      0x5b3e9f6844031fc6ULL, 0x26b8e284e3e011a7ULL, 0xab59913dae261a82ULL}},
    {64, 3,
     {0xbb5b080a3b2d73eeULL, 0xd7c1e945ba9fb985ULL, 0x3594021cf3856510ULL, 0x0c8c0adec2c57d76ULL,
      0x2d12f97bc4d59f01ULL, 0xa31da8023e763ea2ULL, 0x0c594ebe009a7b7bULL}},
    {64, 5,
     {0x6d6468e2fab5c81bULL, 0xceee44ce135c06b1ULL, 0xa7525ae92df39f9aULL, 0xa695c22732a58517ULL,
      0x15fe70ea3e63794eULL, 0xfaf3fbc6763dc179ULL, 0x41389f17c333d29eULL}},
    {64, 17,
     {0x54f46f1e872edf0fULL, 0x81cd8975583f39a4ULL, 0x4669a403d07fff4eULL, 0x232ac64ce79eb28bULL,
      0xcd414e2f994b3472ULL, 0x8013b809e24e64b1ULL, 0x006529d42317f53bULL}},
    {64, 33,
     {0x91fd8917f1c84f72ULL, 0x54870f7090a4d4e2ULL, 0x21ca90d1b17a6cb1ULL, 0x39df1766a1b0898cULL,
      0x681e43445d56e652ULL, 0xf13a888eafdc8d12ULL, 0x7dfc48eccae98778ULL}},
};

TEST(NetworkConversionBits, ResultsKeepTheirRecordedBitsOnAnyThreadCount) {
    for (const Recorded& row : recorded) {
        for (int threads : {1, 2, 3, 8}) {
            // Lives for one pass of the loop, and must be constructed before digests() runs the
            // conversions.
            KernelThreadsGuard guard(threads);
            // Also labels failures raised inside digests(), which does not print the sizes or the
            // thread count itself.
            SCOPED_TRACE(std::to_string(row.ports) + " ports, " + std::to_string(row.frequencies) +
                         " frequencies, " + std::to_string(threads) + " threads");
            // Inputs and results are rebuilt from scratch for each thread count and compared with
            // the same row, so agreement between thread counts follows from agreement with the
            // record.
            const auto found = digests(row.ports, row.frequencies);
            // The expectation does not abort, so one run names every conversion whose bits moved.
            for (std::size_t i = 0; i < conversion_count; ++i)
                EXPECT_EQ(found[i], row.digests[i]) << conversion_names[i];
        }
    }
}

}  // namespace
}  // namespace tessel::test_network_conversion_bits
