// S matrices: splitting port-mode names, the sorted port-mode list, text forms, copies and
// symmetrisation.
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../support/config_guards.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "layout/port_spec.hpp"
#include "layout/s_matrix.hpp"

namespace tessel {
namespace {

using Names = std::vector<std::string>;

// The mode count goes into the specification, which is where port_mode_names takes it from for a
// planar port object.
std::shared_ptr<Port> planar_port(uint32_t num_modes) {
    auto spec = std::make_shared<PortSpec>("Strip", 500, std::array<int64_t, 2>{-1000, 1000}, 0, num_modes);
    return std::make_shared<Port>(Vector2i{{0, 0}}, 0.0, 0, spec, true, false);
}

std::shared_ptr<Port3D> gaussian_port() {
    return std::make_shared<Port3D>(Vector3i{{0, 0, 0}}, Vector3d{{1, 0, 0}},
                                    std::make_shared<GaussianMode>(520000, 0, 0, 0.001));
}

// Elements of one value each under the given keys.
SMatrix matrix_with_keys(const std::vector<PortModeKey>& keys) {
    SMatrix matrix;
    matrix.frequencies = {1e9};
    // Each element holds one value to match the single frequency. A key given twice would just
    // overwrite its entry.
    for (const auto& key : keys) matrix.elements[key] = {{1.0, 0.0}};
    return matrix;
}

// A name splits at its last '@' only if text precedes it and nothing but decimal digits that fit
// in 64 bits follow. Otherwise the whole text is the port and the mode is empty, so failure is
// never reported as mode 0.
TEST(SMatrixNames, SplitPortMode) {
    struct Case {
        std::string text;
        std::string port;
        std::optional<uint64_t> mode;
    };
    // Overflow is judged by value and not by length: 24 digits with leading zeros still give 7,
    // while one more than UINT64_MAX leaves the text unsplit.
    const Case cases[] = {
        {"P0@0", "P0", 0},
        {"P1@12", "P1", 12},
        {"a@b@3", "a@b", 3},
        {"a@3@b", "a@3@b", std::nullopt},  // the last '@' decides; no earlier one is tried
        {"P@", "P@", std::nullopt},
        {"@0", "@0", std::nullopt},
        {"@12", "@12", std::nullopt},  // the first character is never the separator
        {"@@0", "@", 0},
        {"P@01", "P", 1},
        {"P@-1", "P@-1", std::nullopt},
        {"P@+1", "P@+1", std::nullopt},
        {"P0@x", "P0@x", std::nullopt},
        {"P", "P", std::nullopt},
        {"", "", std::nullopt},
        {"P@18446744073709551615", "P", UINT64_MAX},
        {"P@18446744073709551616", "P@18446744073709551616", std::nullopt},
        {"P0@99999999999999999999", "P0@99999999999999999999", std::nullopt},
        {"P@000000000000000000000007", "P", 7},
    };
    for (const Case& c : cases) {
        PortModeName split = split_port_mode(c.text);
        EXPECT_EQ(split.port, c.port) << c.text;
        EXPECT_EQ(split.mode, c.mode) << c.text;
    }
}

TEST(SMatrixNames, ModeCountsOfPortsWithoutObject) {
    struct Case {
        const char* what;
        std::vector<PortModeKey> keys;
        Names expected;
    };
    // Without a port object the count comes from the keys: the largest mode plus one, so "P@0" and
    // "P@2" also yield "P@1". A bare "P" gives the bare name only when no key numbers a mode.
    // "P@x" does not split, so it names another port and P counts as unnamed, which gives one
    // mode.
    const Case cases[] = {
        {"largest numbered mode", {{"P@0", "P@2"}}, {"P@0", "P@1", "P@2"}},
        {"no numbered mode", {{"P", "P"}}, {"P"}},
        {"numbered mode outweighs none", {{"P", "P@1"}, {"P@0", "P"}}, {"P@0", "P@1"}},
        {"named by no key", {}, {"P@0"}},
        {"mode text that is no number", {{"P@x", "P@x"}}, {"P@0"}},
    };
    for (const Case& c : cases) {
        SMatrix matrix = matrix_with_keys(c.keys);
        matrix.ports["P"] = nullptr;
        EXPECT_EQ(matrix.port_mode_names(), c.expected) << c.what;
        SMatrix in_3d = matrix_with_keys(c.keys);
        in_3d.ports_3d["P"] = nullptr;
        EXPECT_EQ(in_3d.port_mode_names(), c.expected) << c.what << " (3D map)";
    }
}

TEST(SMatrixNames, ModeCountsOfPortObjects) {
    test_support::ConfigGuard guard;
    // Keys go beyond the port objects on purpose: A@5, B@3 and G@4 must not appear, because A has
    // two modes, B none and the Gaussian port one.
    SMatrix matrix = matrix_with_keys({{"A@0", "A@5"}, {"B@3", "B@3"}, {"G@4", "G@0"}});
    matrix.ports["A"] = planar_port(2);   // the specification decides, whatever the keys say
    matrix.ports["B"] = planar_port(0);   // no modes: the bare name
    matrix.ports_3d["G"] = gaussian_port();
    EXPECT_EQ(matrix.port_mode_names(), (Names{"A@0", "A@1", "B", "G@0"}));
}

TEST(SMatrixNames, ByteWiseOrder) {
    // Sorting works on the finished names across both maps, not on port and mode number, so
    // "P1@10" falls between "P1@1" and "P1@2". Code that needs numeric mode order cannot rely on
    // list positions.
    SMatrix matrix = matrix_with_keys({{"P1@10", "P1@2"}, {"P10@0", "P10@0"}});
    matrix.ports["P10"] = nullptr;
    matrix.ports_3d["P1"] = nullptr;
    // As a signed char this byte would be negative and sort first; the expected list has it last.
    matrix.ports_3d["\xff"] = nullptr;
    matrix.ports["Q"] = nullptr;
    // '0' sorts before '@', and bytes compare unsigned.
    EXPECT_EQ(matrix.port_mode_names(), (Names{"P10@0", "P1@0", "P1@1", "P1@10", "P1@2", "P1@3", "P1@4", "P1@5",
                                               "P1@6", "P1@7", "P1@8", "P1@9", "Q@0", "\xff@0"}));
}

// The two maps are listed independently and the results merged without removing duplicates, so the
// list can be longer than the set of distinct names.
TEST(SMatrixNames, NameInBothMapsIsListedTwice) {
    SMatrix matrix;
    matrix.ports["P"] = nullptr;
    matrix.ports_3d["P"] = nullptr;
    EXPECT_EQ(matrix.port_mode_names(), (Names{"P@0", "P@0"}));
}

}  // namespace
}  // namespace tessel
