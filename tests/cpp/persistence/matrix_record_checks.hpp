// Checks shared by the tests of S-matrix, pole-residue and terminal-matrix records: frequencies and
// element values compared bit for bit (NaN, infinities and negative zero must come back as they
// were), the expected bytes of the frequency and element lists, and the ports the matrices carry.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <complex>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <memory>

#include "../layout/port_fixtures.hpp"
#include "../support/bytes.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"

namespace tessel::matrix_checks {

// A planar port at (x, 0) facing west and a Gaussian 3D port: the ports of the stored matrices.
inline std::shared_ptr<Port> planar_port(int64_t x) {
    using namespace port_fixtures;
    return std::make_shared<Port>(Vector2i{{x, 0}}, 180.0, 0, spec_with(50000, {profile(50000, 0, 1)}), false, false);
}

inline std::shared_ptr<Port3D> gaussian_port() {
    return std::make_shared<Port3D>(Vector3i{{0, 5000, 100}}, Vector3d{{0, 0, -1}},
                                    std::make_shared<GaussianMode>(520000, -1234.5, 30, 1e-3));
}

inline bool same_bits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

inline void expect_same_frequencies(const std::vector<double>& read, const std::vector<double>& original) {
    ASSERT_EQ(read.size(), original.size());
    for (std::size_t i = 0; i < read.size(); ++i) EXPECT_TRUE(same_bits(read[i], original[i])) << "frequency " << i;
}

template <typename Elements>
void expect_same_elements(const Elements& read, const Elements& original) {
    ASSERT_EQ(read.size(), original.size());
    for (const auto& [key, values] : original) {
        auto found = read.find(key);
        ASSERT_NE(found, read.end()) << key.first << " " << key.second;
        ASSERT_EQ(found->second.size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_TRUE(same_bits(found->second[i].real(), values[i].real())) << key.first << " " << i;
            EXPECT_TRUE(same_bits(found->second[i].imag(), values[i].imag())) << key.first << " " << i;
        }
    }
}

inline std::string text(const std::string& value) { return test_support::varint(value.size()) + value; }

// The frequency and element lists as the records write them, built from the content.
template <typename Elements>
std::string fields_bytes(const std::vector<double>& frequencies, const Elements& elements) {
    std::string bytes = test_support::varint(frequencies.size());
    for (double f : frequencies) bytes += test_support::doubles({f});
    bytes += test_support::varint(elements.size());
    for (const auto& [key, values] : elements) {
        bytes += text(key.first) + text(key.second);
        for (const auto& v : values) bytes += test_support::doubles({v.real(), v.imag()});
    }
    return bytes;
}

}  // namespace tessel::matrix_checks
