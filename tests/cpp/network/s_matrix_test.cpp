// S matrices: splitting port-mode names, the sorted port-mode list, text forms, copies and
// symmetrisation.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <map>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../support/config_guards.hpp"
#include "core/properties.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "layout/port_spec.hpp"
#include "network/s_matrix.hpp"

namespace tessel::test_s_matrix {
namespace {

using Names = std::vector<std::string>;
using C = std::complex<double>;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The mode count goes into the specification, which is where the port-mode list reads it from when
// a port object is present.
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
    // A repeated key is simply overwritten, and one value matches the single frequency, so each
    // element is well formed.
    for (const auto& key : keys) matrix.elements[key] = {{1.0, 0.0}};
    return matrix;
}

TEST(SMatrixNames, SplitPortMode) {
    struct Case {
        std::string text;
        std::string port;
        std::optional<uint64_t> mode;
    };
    // A name splits only if digits alone follow the last '@' and at least one character precedes
    // it. Otherwise the whole text is the port and the mode stays unset. The limit is the value,
    // not the digit count: 24 digits with leading zeros still give 7, while 2^64 - 1 is accepted
    // and 2^64 is not.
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
    // Without a port object the count is guessed from the keys: the largest mode number plus one,
    // so P@2 gives three names even though P@1 appears in no key. A port named only by its bare
    // name stays bare. P@x does not split, so it names another port, and P falls back to the
    // single mode 0 like a port in no key.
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
        // The same guess must hold when the null port sits in the 3D map.
        SMatrix in_3d = matrix_with_keys(c.keys);
        in_3d.ports_3d["P"] = nullptr;
        EXPECT_EQ(in_3d.port_mode_names(), c.expected) << c.what << " (3D map)";
    }
}

TEST(SMatrixNames, ModeCountsOfPortObjects) {
    test_support::ConfigGuard guard;
    // The keys deliberately contradict the objects: A@5 would suggest six modes, B@3 four and G@4
    // five, yet the objects give two, none and one.
    SMatrix matrix = matrix_with_keys({{"A@0", "A@5"}, {"B@3", "B@3"}, {"G@4", "G@0"}});
    matrix.ports["A"] = planar_port(2);   // the specification decides, whatever the keys say
    matrix.ports["B"] = planar_port(0);   // no modes: the bare name
    matrix.ports_3d["G"] = gaussian_port();
    EXPECT_EQ(matrix.port_mode_names(), (Names{"A@0", "A@1", "B", "G@0"}));
}

TEST(SMatrixNames, ByteWiseOrder) {
    // Mode 10 makes P1 expand to eleven names, 0 to 10. They are sorted as text after expansion,
    // so P1@10 comes before P1@2.
    SMatrix matrix = matrix_with_keys({{"P1@10", "P1@2"}, {"P10@0", "P10@0"}});
    matrix.ports["P10"] = nullptr;
    matrix.ports_3d["P1"] = nullptr;
    // As a signed char this byte would be negative and sort first; compared unsigned it sorts
    // last. The ports are also spread over both maps, so the expected order shows one sort over
    // the merged list.
    matrix.ports_3d["\xff"] = nullptr;
    matrix.ports["Q"] = nullptr;
    // '0' sorts before '@', and bytes compare unsigned.
    EXPECT_EQ(matrix.port_mode_names(), (Names{"P10@0", "P1@0", "P1@1", "P1@10", "P1@2", "P1@3", "P1@4", "P1@5",
                                               "P1@6", "P1@7", "P1@8", "P1@9", "Q@0", "\xff@0"}));
}

TEST(SMatrixNames, NameInBothMapsIsListedTwice) {
    // The two maps are listed without removing duplicates, so each entry contributes its own name.
    SMatrix matrix;
    matrix.ports["P"] = nullptr;
    matrix.ports_3d["P"] = nullptr;
    EXPECT_EQ(matrix.port_mode_names(), (Names{"P@0", "P@0"}));
}

TEST(SMatrixText, WorkedForms) {
    SMatrix matrix;
    matrix.frequencies = {1.93414e14};
    // A zero real part is left out, so 0 prints as 0j and i as 1j.
    matrix.elements[{"P0@0", "P0@0"}] = {C(0, 0)};
    matrix.elements[{"P0@0", "P1@0"}] = {C(0, 1)};
    matrix.ports["P0"] = nullptr;
    // Both port maps are printed under the one heading "ports" and are counted together in the
    // short form.
    matrix.ports_3d["P1"] = nullptr;
    EXPECT_EQ(matrix.to_string(true),
              "SMatrix(frequencies=[1.93414e+14], elements={('P0@0', 'P0@0'): [0j], ('P0@0', 'P1@0'): [1j]}, "
              "ports={'P0': None, 'P1': None})");
    EXPECT_EQ(matrix.to_string(false), "S matrix with 2 ports");

    SMatrix empty;
    EXPECT_EQ(empty.to_string(true), "SMatrix(frequencies=[], elements={}, ports={})");
    EXPECT_EQ(empty.to_string(false), "S matrix with 0 ports");
    empty.ports["A"] = nullptr;
    // The short form keeps the plural for a single port.
    EXPECT_EQ(empty.to_string(false), "S matrix with 1 ports");
}

TEST(SMatrixText, NumbersAndComplexValues) {
    struct Case {
        C value;
        const char* text;
    };
    // The real part is dropped when it equals zero, which includes negative zero, and a
    // not-a-number real part is kept. After a real part the sign comes from comparing the
    // imaginary part with zero, so -0.0 gives +0j and not-a-number gives a minus. When the
    // imaginary part stands alone it prints with its own sign, hence -0j. Numbers carry six
    // significant digits, as in 1.23457e+08.
    const Case cases[] = {
        {{0.5, -0.25}, "0.5-0.25j"},
        {{1, 0}, "1+0j"},
        {{1, -0.0}, "1+0j"},  // a negative zero counts as zero
        {{0, -1}, "-1j"},
        {{-0.0, 2}, "2j"},
        {{0, 0}, "0j"},
        {{-0.0, -0.0}, "-0j"},
        {{1e-06, 123456789}, "1e-06+1.23457e+08j"},
        {{nan, 1}, "nan+1j"},
        {{1, nan}, "1-nanj"},
        {{0, nan}, "nanj"},
        {{-std::numeric_limits<double>::infinity(), -2}, "-inf-2j"},
    };
    for (const Case& c : cases) {
        SMatrix matrix;
        matrix.frequencies = {0.5};
        matrix.elements[{"a", "b"}] = {c.value};
        EXPECT_EQ(matrix.to_string(true),
                  std::string("SMatrix(frequencies=[0.5], elements={('a', 'b'): [") + c.text + "]}, ports={})");
    }
}

TEST(SMatrixText, PortObjectsPlanarBefore3D) {
    test_support::ConfigGuard guard;
    auto planar = planar_port(1);
    auto fiber = gaussian_port();
    SMatrix matrix;
    matrix.frequencies = {1e9, 2e9};
    // Inserted in reverse on purpose: the text must list the elements in key order.
    matrix.elements[{"B@0", "A@0"}] = {C(1, 2), C(3, -4)};
    matrix.elements[{"A@0", "B@0"}] = {C(0.5, 0), C(0, 0.5)};
    // The planar port has the later name, so printing B before A shows that the maps are written
    // one after the other and not merged by name.
    matrix.ports["B"] = planar;
    matrix.ports_3d["A"] = fiber;
    EXPECT_EQ(matrix.to_string(true),
              "SMatrix(frequencies=[1e+09, 2e+09], elements={('A@0', 'B@0'): [0.5+0j, 0.5j], "
              "('B@0', 'A@0'): [1+2j, 3-4j]}, ports={'B': " +
                  planar->to_string(true) + ", 'A': " + fiber->to_string(true) + "})");
}

TEST(SMatrixText, NeverShortened) {
    SMatrix matrix;
    const std::size_t count = 5000;
    // The frequencies are whole numbers, so none of them can add a match to the count of element
    // values below.
    for (std::size_t i = 0; i < count; ++i) matrix.frequencies.push_back(double(i + 1));
    matrix.elements[{"a", "b"}] = ComplexSequence(count, C(0.25, 0));
    std::string text = matrix.to_string(true);
    std::size_t values = 0;
    // Counts every occurrence by restarting one character after the last hit; the pattern cannot
    // overlap itself, so no value is counted twice.
    for (std::size_t at = text.find("0.25+0j"); at != std::string::npos; at = text.find("0.25+0j", at + 1)) ++values;
    EXPECT_EQ(values, count);
    // The last frequency must directly precede the elements, which shows the end of the list was
    // written too.
    EXPECT_NE(text.find(", 5000], elements="), std::string::npos);
    EXPECT_EQ(text.find("..."), std::string::npos);
}

TEST(SMatrixCopy, NewIdentitySharedPorts) {
    test_support::ConfigGuard guard;
    auto source = std::make_shared<SMatrix>();
    source->frequencies = {1e9, 2e9};
    source->elements[{"P0@0", "P1@0"}] = {C(1, 2), C(3, 4)};
    source->ports["P0"] = planar_port(1);
    source->ports_3d["P1"] = gaussian_port();
    // A null port is part of the content and must survive the copy.
    source->ports_3d["P2"] = nullptr;
    source->properties = std::make_shared<Properties>();
    source->properties->entries.assign("label", {PropertyValue(int64_t{7})});
    // Gives the source an identity, so that the checks on the copy can tell a fresh one from one
    // carried over.
    source->ensure_id();

    std::shared_ptr<SMatrix> copy = SMatrix::copy(*source);
    EXPECT_EQ(copy->store_type, StoreType::SMatrix);
    EXPECT_EQ(copy->frequencies, source->frequencies);
    EXPECT_EQ(copy->elements, source->elements);
    // Comparing maps of shared pointers compares addresses, so equality here means sharing and not
    // merely equal ports.
    EXPECT_EQ(copy->ports, source->ports);  // the same port objects
    EXPECT_EQ(copy->ports_3d, source->ports_3d);
    ASSERT_TRUE(copy->properties);
    // Properties behave the opposite way from ports: a different object with equal content, so
    // later edits do not leak between the two matrices.
    EXPECT_NE(copy->properties, source->properties);
    EXPECT_EQ(*copy->properties, *source->properties);
    EXPECT_FALSE(copy->has_id());
    EXPECT_EQ(copy->python_object, nullptr);
    EXPECT_NE(copy->id(), source->id());

    // Changes a value, adds the mirrored element and replaces a property on the copy only. The
    // source must still hold one element, its first value 1+2i and the label 7.
    copy->elements[{"P0@0", "P1@0"}][0] = C(9, 9);
    copy->force_symmetric();
    copy->properties->entries.assign("label", {PropertyValue(int64_t{8})});
    EXPECT_EQ(source->elements.size(), 1u);
    EXPECT_EQ(source->elements.at({"P0@0", "P1@0"})[0], C(1, 2));
    EXPECT_EQ(std::get<int64_t>(source->properties->entries.find("label")->at(0)), 7);
}

TEST(SMatrixCopy, WithoutProperties) {
    SMatrix source;
    // A source without properties gives a copy without them, not an empty object.
    EXPECT_FALSE(SMatrix::copy(source)->properties);
}

TEST(SMatrixSymmetry, Cases) {
    using Elements = std::map<PortModeKey, ComplexSequence>;
    struct Case {
        const char* what;
        std::vector<double> frequencies;
        Elements before;
        Elements after;
    };
    // A pair becomes its plain complex mean with no conjugation: (1 + 3+2i) / 2 = 2+i. An element
    // without a mirror is copied unchanged to the swapped key. In the last case 2i and -2i average
    // to 0, while the P to R element is mirrored in the same call. With no frequencies an empty
    // sequence has the right length, so (c, a) is still created.
    const Case cases[] = {
        {"missing mirror copied", {1, 2}, {{{"a", "b"}, {C(1, 2), C(3, 4)}}},
         {{{"a", "b"}, {C(1, 2), C(3, 4)}}, {{"b", "a"}, {C(1, 2), C(3, 4)}}}},
        {"pair averaged", {1}, {{{"a", "b"}, {C(1, 0)}}, {{"b", "a"}, {C(3, 2)}}},
         {{{"a", "b"}, {C(2, 1)}}, {{"b", "a"}, {C(2, 1)}}}},
        {"diagonal untouched", {1}, {{{"a", "a"}, {C(1, 0)}}, {{"b", "b"}, {C(0, 1)}}},
         {{{"a", "a"}, {C(1, 0)}}, {{"b", "b"}, {C(0, 1)}}}},
        {"no frequencies", {}, {{{"a", "b"}, {}}, {{"b", "a"}, {}}, {{"a", "c"}, {}}},
         {{{"a", "b"}, {}}, {{"b", "a"}, {}}, {{"a", "c"}, {}}, {{"c", "a"}, {}}}},
        {"both rules at once", {1, 2},
         {{{"P@0", "Q@0"}, {C(2, 0), C(0, 2)}}, {{"Q@0", "P@0"}, {C(4, 0), C(0, -2)}}, {{"P@0", "R@0"}, {C(0, 1), C(1, 1)}}},
         {{{"P@0", "Q@0"}, {C(3, 0), C(0, 0)}}, {{"Q@0", "P@0"}, {C(3, 0), C(0, 0)}},
          {{"P@0", "R@0"}, {C(0, 1), C(1, 1)}}, {{"R@0", "P@0"}, {C(0, 1), C(1, 1)}}}},
    };
    for (const Case& c : cases) {
        SMatrix matrix;
        matrix.frequencies = c.frequencies;
        matrix.elements = c.before;
        matrix.force_symmetric();
        EXPECT_EQ(matrix.elements, c.after) << c.what;
        // A second call must change nothing: mirrored elements now form equal pairs, and the mean
        // of two equal values is that value.
        matrix.force_symmetric();
        EXPECT_EQ(matrix.elements, c.after) << c.what << " (second call)";
    }
}

// An element that does not hold one value per frequency is neither averaged nor mirrored, and its
// partner stays as it is; well-formed pairs beside it are still made symmetric.
TEST(SMatrixSymmetry, ElementsOfWrongLengthLeftAlone) {
    SMatrix matrix;
    // Two frequencies make two values the only valid length, so the empty element below is
    // malformed here, unlike in a matrix without frequencies.
    matrix.frequencies = {1, 2};
    matrix.elements[{"a", "b"}] = {C(1, 0)};                       // short, no mirror
    matrix.elements[{"c", "d"}] = {C(1, 0), C(2, 0)};              // well formed,
    matrix.elements[{"d", "c"}] = {C(3, 0), C(4, 0), C(5, 0)};     // mirror too long
    matrix.elements[{"f", "e"}] = {};                              // empty, mirror well formed
    matrix.elements[{"e", "f"}] = {C(6, 0), C(7, 0)};
    matrix.elements[{"x", "y"}] = {C(1, 0), C(3, 0)};
    matrix.elements[{"y", "x"}] = {C(3, 0), C(1, 0)};
    // Snapshot taken before the call, as the symmetrisation works in place.
    auto before = matrix.elements;
    matrix.force_symmetric();
    // A short element must not be spread to its mirror key.
    EXPECT_EQ(matrix.elements.count({"b", "a"}), 0u);
    EXPECT_EQ(matrix.elements.at({"a", "b"}), before.at({"a", "b"}));
    EXPECT_EQ(matrix.elements.at({"c", "d"}), before.at({"c", "d"}));
    EXPECT_EQ(matrix.elements.at({"d", "c"}), before.at({"d", "c"}));
    EXPECT_EQ(matrix.elements.at({"e", "f"}), before.at({"e", "f"}));
    EXPECT_EQ(matrix.elements.at({"f", "e"}), before.at({"f", "e"}));
    // The only valid pair averages per frequency: (1 + 3) / 2 and (3 + 1) / 2 both give 2.
    EXPECT_EQ(matrix.elements.at({"x", "y"}), (ComplexSequence{C(2, 0), C(2, 0)}));
    EXPECT_EQ(matrix.elements.at({"y", "x"}), (ComplexSequence{C(2, 0), C(2, 0)}));
    // All seven elements remain and none is added, so malformed data is neither removed nor
    // completed.
    EXPECT_EQ(matrix.elements.size(), before.size());
}

}  // namespace
}  // namespace tessel::test_s_matrix
