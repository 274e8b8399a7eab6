// Conversions between S matrices and Y and Z matrices: worked values, closed forms, round trips,
// the key orientation and the failures in their order.
#include <cmath>
#include <complex>
#include <functional>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "network/network_conversions.hpp"
#include "core/error_handler.hpp"
#include "network/lumped_model.hpp"
#include "network_fixtures.hpp"

namespace tessel::test_network_conversions {
namespace {

using network_fixtures::Complex;
using network_fixtures::Dense;
using network_fixtures::expect_s_values;
using network_fixtures::expect_terminal_values;
using network_fixtures::RandomNetworks;
using network_fixtures::s_matrix;
using network_fixtures::terminal_matrix;

// Runs one conversion; true when it returned a result.
using Conversion = std::function<bool(ErrorHandler&)>;

// Gives every listed name the same reference. The default of 50 ohm is what the worked numbers
// below assume unless they pass another value.
ImpedanceMap uniform(const std::vector<std::string>& names, Complex z = 50.0) {
    ImpedanceMap map;
    for (const std::string& name : names) map[name] = z;
    return map;
}

// One value per frequency of a one-name matrix.
Dense one_by_one(const std::vector<Complex>& values) {
    // Each value becomes a matrix of one row and one column, so the list index is the frequency
    // index: {0.0, -1.0} puts -1 at entry (0, 0) of the second frequency.
    Dense dense;
    for (const Complex& v : values) dense.push_back({{v}});
    return dense;
}

// The suffix is dropped only if everything after the last @ is a non-empty run of digits that fits
// an unsigned 64-bit number. Otherwise the name is kept whole, @ included. Only one suffix is
// removed, so "a@2@0" stops at "a@2", and "a@3@b" stays as it is because its last part is not a
// number.
TEST(UniquePortNames, SplitAtTheLastAt) {
    struct Case {
        std::string name;
        std::string port;
    };
    const Case cases[] = {
        {"P0@0", "P0"},
        {"P1@12", "P1"},
        {"x@007", "x"},
        {"x@18446744073709551615", "x"},  // 2^64 - 1
        {"@3", ""},
        {"a@2@0", "a@2"},
        {"x@", "x@"},
        {"x@1a", "x@1a"},
        {"x@-1", "x@-1"},
        {"x@+1", "x@+1"},
        {"x@ 1", "x@ 1"},
        {"x@18446744073709551616", "x@18446744073709551616"},  // 2^64
        {"x@99999999999999999999", "x@99999999999999999999"},
        {"a@3@b", "a@3@b"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // Each name goes in as a list of its own, so that merging of repeated ports cannot hide a
        // wrong split.
        EXPECT_EQ(unique_port_names({c.name}), std::vector<std::string>{c.port}) << c.name;
    }
}

TEST(UniquePortNames, FirstAppearanceOrderWithoutRepeats) {
    // Traced in order: "q@1" gives q, "p@0" gives p, then "q@0" and "p" repeat names already
    // present, "r@" has no digits and is kept whole, and the last "q" repeats again. The order is
    // that of first appearance, not alphabetical, so q stays ahead of p.
    EXPECT_EQ(unique_port_names({"q@1", "p@0", "q@0", "p", "r@", "q"}),
              (std::vector<std::string>{"q", "p", "r@"}));
    EXPECT_TRUE(unique_port_names({}).empty());
}

TEST(ReferenceImpedances, OnePerNameInListOrder) {
    // The old content shows that the output is replaced, not appended to: 9.0 must be gone after
    // the call.
    std::vector<Complex> out{Complex(9.0)};
    ErrorHandler errors;
    // The result follows the list of names, b before a, and not the sorted order of the map. The
    // entry "unused" has a negative real part on purpose: map entries that no name asks for are
    // not validated.
    ASSERT_TRUE(reference_impedances({"b", "a"}, {{"a", Complex(50.0, 10.0)}, {"b", 25.0}, {"unused", -1.0}}, out,
                                     errors));
    EXPECT_EQ(out, (std::vector<Complex>{25.0, Complex(50.0, 10.0)}));
    EXPECT_EQ(errors.level, ErrorHandler::none);
    // An empty list of names succeeds and also clears the two values left by the call before.
    ASSERT_TRUE(reference_impedances({}, {}, out, errors));
    EXPECT_TRUE(out.empty());
}

// Names are checked one at a time in list order, for presence and then for a positive real part.
// With only b = -1 in the map, the missing "a" is reported because it is reached before the bad
// "b". Zero of either sign fails, and so does a purely imaginary reference such as 50i.
TEST(ReferenceImpedances, FirstFailingNameIsReported) {
    struct Case {
        ImpedanceMap impedances;
        std::string message;
    };
    const std::string positive = "' must have a positive real part.";
    const Case cases[] = {
        {{{"a", 50.0}, {"c", 50.0}}, "Missing impedance for terminal 'b'."},
        {{{"a", 0.0}, {"b", 50.0}}, "Reference impedance for terminal 'a" + positive},
        {{{"a", -0.0}, {"b", 50.0}}, "Reference impedance for terminal 'a" + positive},
        {{{"a", 50.0}, {"b", -50.0}}, "Reference impedance for terminal 'b" + positive},
        {{{"a", Complex(0.0, 50.0)}, {"b", 50.0}}, "Reference impedance for terminal 'a" + positive},
        // The missing name comes first in the list, the bad one after it.
        {{{"a", 50.0}, {"b", -1.0}}, "Reference impedance for terminal 'b" + positive},
        {{{"b", -1.0}}, "Missing impedance for terminal 'a'."},
    };
    for (const Case& c : cases) {
        // A fresh output and error handler for each case keep one message from being mistaken for
        // the next.
        std::vector<Complex> out;
        ErrorHandler errors;
        EXPECT_FALSE(reference_impedances({"a", "b"}, c.impedances, out, errors));
        EXPECT_EQ(errors.message, c.message);
    }
}

// With a reference of 50, S = (Z - 50) / (Z + 50) gives 0 for Z = 50 and -1 for Z = 0, while S =
// (1 - 50 Y) / (1 + 50 Y) gives 1 for Y = 0 and 0 for Y = 0.02. Each pair is passed as two
// frequencies, which also checks that values do not leak from one frequency to the next.
TEST(NetworkConversions, OneTerminalWorkedValues) {
    const std::vector<std::string> t{"t"};
    const std::vector<double> f{1e9, 2e9};
    ErrorHandler errors;
    // Z of 50 is matched, Z of 0 is a short.
    auto s = z_to_s_matrix(terminal_matrix<ZMatrixTag>(t, f, one_by_one({50.0, 0.0})), uniform(t), errors);
    ASSERT_TRUE(s) << errors.message;
    expect_s_values(*s, t, one_by_one({0.0, -1.0}), 1e-15);
    // Y of 0 is an open, Y of 0.02 is matched.
    s = y_to_s_matrix(terminal_matrix<YMatrixTag>(t, f, one_by_one({0.0, 0.02})), uniform(t), errors);
    ASSERT_TRUE(s) << errors.message;
    expect_s_values(*s, t, one_by_one({1.0, 0.0}), 1e-15);
    // The terminal "t" becomes a port whose element keys carry the mode suffix, even though it has
    // a single mode.
    EXPECT_EQ(s->elements.begin()->first, (PortModeKey{"t@0", "t@0"}));
    // S of 0 is 50 ohm and 0.02 S.
    const auto matched = s_matrix(t, f, one_by_one({0.0, 0.0}));
    const auto z = s_to_z_matrix(matched, uniform(t), errors);
    ASSERT_TRUE(z) << errors.message;
    expect_terminal_values(*z, t, one_by_one({50.0, 50.0}), 1e-13);
    const auto y = s_to_y_matrix(matched, uniform(t), errors);
    ASSERT_TRUE(y) << errors.message;
    expect_terminal_values(*y, t, one_by_one({0.02, 0.02}), 1e-16);
    // The handler is shared by all four conversions, so this also rules out a warning from any of
    // them.
    EXPECT_EQ(errors.level, ErrorHandler::none);
}

// Each conversion inverts a different matrix, and the message names it. The inputs place the
// singular value at different indices, so a conversion that always reported the first or the last
// frequency would be caught.
TEST(NetworkConversions, SingularAtTheFirstFailingFrequency) {
    const std::vector<std::string> t{"t"};
    const std::vector<double> f{1e9, 2e9, 3e9};
    const Complex zr(50.0, 10.0);
    // A complex reference makes the z_to_s and y_to_s cases cancel in both parts: Z = -zr gives Z
    // + zr = 0, and Y = -1 / zr gives 1 + zr * Y = 0. A singular value built from the real part
    // alone would still be invertible.
    const ImpedanceMap refs = uniform(t, zr);
    struct Case {
        std::string message;
        Conversion run;
    };
    const std::string floating = " is not invertible. (Check for floating subcircuits.)";
    // In the first case S = 1 occurs at indices 1 and 2 and the lower one must be reported. In the
    // second, S = 1 at index 1 is harmless, because I + S is 2 there, and only S = -1 at index 2
    // fails. The lambdas capture by reference, so they must run while the lists above are alive.
    const Case cases[] = {
        {"Singular matrix in s_to_z_matrix at frequency index 1: (I - S)" + floating,
         [&](ErrorHandler& e) { return bool(s_to_z_matrix(s_matrix(t, f, one_by_one({0.5, 1.0, 1.0})), refs, e)); }},
        {"Singular matrix in s_to_y_matrix at frequency index 2: (I + S)" + floating,
         [&](ErrorHandler& e) { return bool(s_to_y_matrix(s_matrix(t, f, one_by_one({0.5, 1.0, -1.0})), refs, e)); }},
        {"Singular matrix in z_to_s_matrix at frequency index 0: (Z + Zr)" + floating,
         [&](ErrorHandler& e) {
             return bool(z_to_s_matrix(terminal_matrix<ZMatrixTag>(t, f, one_by_one({-zr, 0.0, 1.0})), refs, e));
         }},
        {"Singular matrix in y_to_s_matrix at frequency index 1: (I + Zr*Y)" + floating,
         [&](ErrorHandler& e) {
             return bool(y_to_s_matrix(terminal_matrix<YMatrixTag>(t, f, one_by_one({0.0, -1.0 / zr, 0.0})), refs, e));
         }},
    };
    for (const Case& c : cases) {
        ErrorHandler errors;
        EXPECT_FALSE(c.run(errors)) << c.message;
        EXPECT_EQ(errors.message, c.message);
    }
}

// An element that is absent from the map counts as zero. All-zero Z is a short at every terminal
// and gives S = -I; all-zero Y is an open circuit and gives S = I. Both the Z and the Y matrix are
// zero here, yet Z + Zr and I + Zr * Y remain invertible.
TEST(NetworkConversions, TerminalsWithoutElements) {
    const std::vector<std::string> t{"a", "b"};
    auto z = std::make_shared<ZMatrix>();
    auto y = std::make_shared<YMatrix>();
    for (const auto& name : t) z->terminals[name] = nullptr, y->terminals[name] = nullptr;
    z->frequencies = y->frequencies = {1e9, 2e9};
    ErrorHandler errors;
    const auto shorted = z_to_s_matrix(z, uniform(t), errors);
    const auto open = y_to_s_matrix(y, uniform(t), errors);
    ASSERT_TRUE(shorted && open) << errors.message;
    const Dense minus_identity(2, {{-1.0, 0.0}, {0.0, -1.0}});
    const Dense identity(2, {{1.0, 0.0}, {0.0, 1.0}});
    expect_s_values(*shorted, t, minus_identity, 1e-15);
    expect_s_values(*open, t, identity, 1e-15);
    EXPECT_EQ(shorted->ports.size(), 2u);
    // The port entry exists but holds a null pointer, as the terminal did, so code that walks the
    // ports of a converted matrix must expect null.
    EXPECT_EQ(shorted->ports.at("a"), nullptr);
    EXPECT_TRUE(shorted->ports_3d.empty());
}

// An empty frequency list is valid input, not an error. The result still has its full set of keys.
TEST(NetworkConversions, NoFrequencies) {
    const std::vector<std::string> t{"a", "b"};
    auto z = std::make_shared<ZMatrix>();
    for (const auto& name : t) z->terminals[name] = nullptr;
    ErrorHandler errors;
    const auto s = z_to_s_matrix(z, uniform(t), errors);
    ASSERT_TRUE(s) << errors.message;
    EXPECT_TRUE(s->frequencies.empty());
    // Two terminals give 2 * 2 = 4 elements, each with an empty list of values. The keys are what
    // lets the conversion back to Y keep its structure.
    ASSERT_EQ(s->elements.size(), 4u);
    for (const auto& [key, values] : s->elements) EXPECT_TRUE(values.empty());
    const auto back = s_to_y_matrix(s, uniform(t), errors);
    ASSERT_TRUE(back) << errors.message;
    EXPECT_EQ(back->elements.size(), 4u);
    EXPECT_EQ(back->terminal_names(), t);
}

// Pins which failure is reported when an input has several. The order is null input, no terminals
// or ports, multi-mode ports, reference impedances in name order, and the singular solve last.
TEST(NetworkConversions, FailuresInCheckOrder) {
    const std::vector<double> f{1e9};
    auto empty_z = std::make_shared<ZMatrix>();
    // Has an element and a frequency but no terminals, which shows that the size comes from the
    // terminals and not from the element keys.
    empty_z->elements[{"a", "a"}] = {1.0};
    empty_z->frequencies = f;
    auto empty_y = std::make_shared<YMatrix>();
    auto no_ports = std::make_shared<SMatrix>();
    no_ports->elements[{"a@0", "a@0"}] = {0.0};
    no_ports->frequencies = f;
    // A port with modes 0 and 1 (null port, numbered keys) and a second port that has no impedance:
    // the mode test comes first.
    auto two_modes = s_matrix({"q"}, f, one_by_one({0.0}));
    two_modes->ports["p"] = nullptr;
    two_modes->elements[{"p@1", "p@1"}] = {0.0};
    const auto two_terminal_z = terminal_matrix<ZMatrixTag>({"a", "b"}, f, Dense{{{50.0, 0.0}, {0.0, 50.0}}});
    // S is diagonal with entries 0 and 1, so I - S has a zero on its diagonal. The same matrix
    // serves the impedance cases and the singular case, and only the map decides which failure
    // comes out.
    const auto two_port_s = s_matrix({"a", "b"}, f, Dense{{{0.0, 0.0}, {0.0, 1.0}}});
    const ImpedanceMap only_a{{"a", 50.0}};
    const ImpedanceMap bad_b{{"a", 50.0}, {"b", 0.0}};

    // Capturing by copy is required here: the parameters end with this call, while the returned
    // function runs later in the loop. Cases that should fail before impedances are looked at
    // leave the map empty, so a conversion that checked impedances too early would show the wrong
    // message.
    auto z_to_s = [](std::shared_ptr<ZMatrix> z, ImpedanceMap map = {}) -> Conversion {
        return [=](ErrorHandler& e) { return bool(z_to_s_matrix(z, map, e)); };
    };
    auto y_to_s = [](std::shared_ptr<YMatrix> y, ImpedanceMap map = {}) -> Conversion {
        return [=](ErrorHandler& e) { return bool(y_to_s_matrix(y, map, e)); };
    };
    auto s_to_y = [](std::shared_ptr<SMatrix> s, ImpedanceMap map = {}) -> Conversion {
        return [=](ErrorHandler& e) { return bool(s_to_y_matrix(s, map, e)); };
    };
    auto s_to_z = [](std::shared_ptr<SMatrix> s, ImpedanceMap map = {}) -> Conversion {
        return [=](ErrorHandler& e) { return bool(s_to_z_matrix(s, map, e)); };
    };
    struct Case {
        std::string message;
        Conversion run;
    };
    const std::string positive = "' must have a positive real part.";
    // The two_modes entries would also fail on missing impedances, as their map is empty, and the
    // two_port_s entries with only_a or bad_b would also fail in the solve. Each therefore tests
    // an order and not just a message.
    const Case cases[] = {
        {"Z matrix is null.", z_to_s(nullptr)},
        {"Y matrix is null.", y_to_s(nullptr)},
        {"S matrix is null.", s_to_y(nullptr)},
        {"S matrix is null.", s_to_z(nullptr)},
        {"Z matrix has no terminals.", z_to_s(empty_z)},
        {"Y matrix has no terminals.", y_to_s(empty_y)},
        {"S matrix has no ports.", s_to_y(no_ports)},
        {"S matrix has no ports.", s_to_z(no_ports)},
        {"S matrix has multi-mode ports; cannot convert to Y matrix.", s_to_y(two_modes)},
        {"S matrix has multi-mode ports; cannot convert to Z matrix.", s_to_z(two_modes)},
        {"Missing impedance for terminal 'b'.", z_to_s(two_terminal_z, only_a)},
        {"Reference impedance for terminal 'b" + positive, z_to_s(two_terminal_z, bad_b)},
        // Impedances come before the solve: this S matrix is singular for s_to_z.
        {"Missing impedance for terminal 'b'.", s_to_z(two_port_s, only_a)},
        {"Reference impedance for terminal 'b" + positive, s_to_z(two_port_s, bad_b)},
        {"Singular matrix in s_to_z_matrix at frequency index 0: (I - S) is not invertible. (Check for floating "
         "subcircuits.)",
         s_to_z(two_port_s, uniform({"a", "b"}))},
    };
    for (const Case& c : cases) {
        ErrorHandler errors;
        EXPECT_FALSE(c.run(errors)) << c.message;
        EXPECT_EQ(errors.message, c.message);
    }
}

// A length is compared with the frequency count only for elements whose two names both belong to
// the matrix.
TEST(NetworkConversions, ElementLengthsAreChecked) {
    // The element that takes part and holds the wrong number of values is reported, the first in key
    // order; elements naming other terminals or ports are not read at all.
    auto z = terminal_matrix<ZMatrixTag>({"a", "b"}, {1e9, 2e9}, Dense(2, {{50.0, 0.0}, {0.0, 50.0}}));
    // Both off-diagonal elements are wrong, with 1 and 3 values for 2 frequencies. The key (a, b)
    // sorts before (b, a), so its count is the one in the message, and the empty element for
    // "ghost" plays no part.
    z->elements[{"a", "b"}] = {1.0};
    z->elements[{"b", "a"}] = {1.0, 2.0, 3.0};
    z->elements[{"a", "ghost"}] = {};
    ErrorHandler errors;
    EXPECT_EQ(z_to_s_matrix(z, uniform({"a", "b"}), errors), nullptr);
    EXPECT_EQ(errors.message, "Z matrix element ('a', 'b') has 1 values for 2 frequencies.");

    auto s = s_matrix({"p"}, {1e9}, one_by_one({0.0}));
    // Too many values are rejected just like too few: the surplus 0.5 must not be dropped
    // silently.
    s->elements[{"p@0", "p@0"}] = {0.0, 0.5};
    s->elements[{"elsewhere@0", "p@0"}] = {};
    ErrorHandler s_errors;
    EXPECT_EQ(s_to_y_matrix(s, uniform({"p"}), s_errors), nullptr);
    EXPECT_EQ(s_errors.message, "S matrix element ('p@0', 'p@0') has 2 values for 1 frequencies.");

    auto y = terminal_matrix<YMatrixTag>({"a"}, {1e9}, one_by_one({0.02}));
    // Shows that a foreign element alone does not stop a conversion. It holds 2 values for 1
    // frequency, yet the result is the matched S = 0 that Y = 0.02 gives at 50 ohm.
    y->elements[{"a", "ghost"}] = {1.0, 2.0};
    ErrorHandler y_errors;
    const auto matched = y_to_s_matrix(y, uniform({"a"}), y_errors);
    ASSERT_TRUE(matched) << y_errors.message;
    expect_s_values(*matched, {"a"}, one_by_one({0.0}), 1e-15);
}

// With r = 50 and an impedance of 50, the series element gives reflection 50 / 150 = 1/3 and
// transmission 100 / 150 = 2/3, and the shunt element gives -1/3 and 2/3. The opposite signs of
// the reflections separate the two circuits.
TEST(NetworkConversions, ClosedFormsOfSeriesAndShuntElements) {
    // A series impedance zs between two ports of reference r: reflection zs / (zs + 2r), transmission
    // 2r / (zs + 2r). A shunt impedance zp shared by both: reflection -r / (2 zp + r), transmission
    // 2 zp / (2 zp + r).
    const std::vector<std::string> t{"in", "out"};
    for (const double r : {50.0, 75.0}) {
        for (const Complex impedance : {Complex(50.0), Complex(10.0, -30.0), Complex(200.0, 400.0)}) {
            const Complex ys = 1.0 / impedance;
            ErrorHandler errors;
            // This Y matrix is itself singular, because its rows sum to zero, so a series element
            // has no Z matrix. The conversion has to work from Y directly: I + r * Y has
            // determinant 1 + 2 r ys, which does not vanish for these values.
            const auto series = y_to_s_matrix(terminal_matrix<YMatrixTag>(t, {1e9}, Dense{{{ys, -ys}, {-ys, ys}}}),
                                              uniform(t, r), errors);
            ASSERT_TRUE(series) << errors.message;
            const Complex reflect = impedance / (impedance + 2.0 * r);
            const Complex through = 2.0 * r / (impedance + 2.0 * r);
            expect_s_values(*series, t, Dense{{{reflect, through}, {through, reflect}}}, 1e-14);

            const auto shunt = z_to_s_matrix(
                terminal_matrix<ZMatrixTag>(t, {1e9}, Dense{{{impedance, impedance}, {impedance, impedance}}}),
                uniform(t, r), errors);
            ASSERT_TRUE(shunt) << errors.message;
            const Complex shunt_reflect = -r / (2.0 * impedance + r);
            const Complex shunt_through = 2.0 * impedance / (2.0 * impedance + r);
            expect_s_values(*shunt, t, Dense{{{shunt_reflect, shunt_through}, {shunt_through, shunt_reflect}}}, 1e-14);
        }
    }
}

TEST(NetworkConversions, ComplexReferenceOnePort) {
    // With one port the scaling cancels: S = (Z - z) / (Z + z) and Y = (1 - S) / (z (1 + S)).
    const std::vector<std::string> t{"p"};
    const Complex loads[] = {Complex(25.0, 5.0), Complex(100.0, -60.0), Complex(0.0, 30.0)};
    for (const Complex z : {Complex(50.0, 10.0), Complex(30.0, -45.0), Complex(1e-3, 1.0)}) {
        std::vector<Complex> expected;
        // The numerator uses the reference itself and not its conjugate, which matters as soon as
        // the reference is complex. For a load of 25 + 5i and z = 50 + 10i this is (-25 - 5i) /
        // (75 + 15i) = -1/3.
        for (const Complex load : loads) expected.push_back((load - z) / (load + z));
        ErrorHandler errors;
        const auto s = z_to_s_matrix(terminal_matrix<ZMatrixTag>(t, {1, 2, 3}, one_by_one({loads[0], loads[1], loads[2]})),
                                     uniform(t, z), errors);
        ASSERT_TRUE(s) << errors.message;
        expect_s_values(*s, t, one_by_one(expected), 1e-12);
        const auto y = s_to_y_matrix(s, uniform(t, z), errors);
        ASSERT_TRUE(y) << errors.message;
        // The reference must cancel completely on the way back, leaving 1 / load. The load 30i
        // gives -i / 30, and the reference 1e-3 + 1i tests this with a real part close to zero.
        expect_terminal_values(*y, t, one_by_one({1.0 / loads[0], 1.0 / loads[1], 1.0 / loads[2]}), 1e-12);
    }
}

// A symmetric matrix looks the same when rows and columns are swapped, so only a one-way network
// can show a transposed result. S * S is zero here, which is why the series for the inverse stops
// after I + S.
TEST(NetworkConversions, NonReciprocalNetworkFixesTheOrientation) {
    // An ideal isolator: everything entering "in" leaves at "out", nothing goes back. With 50 ohm,
    // (I - S)^-1 = I + S, so Z = 50 (I + 2 S) and Y = 0.02 (I - 2 S): Z(out, in) = 100 and
    // Y(out, in) = -0.04, the output terminal in the row.
    const std::vector<std::string> t{"in", "out"};
    const auto isolator = s_matrix(t, {1e9}, Dense{{{0.0, 0.0}, {1.0, 0.0}}});
    // Checks the fixture before the conversions depend on it: the 1 at row "out", column "in" is
    // stored under the key that names the source first.
    ASSERT_EQ(isolator->elements.at({"in@0", "out@0"}), std::vector<Complex>{1.0});
    ErrorHandler errors;
    const auto z = s_to_z_matrix(isolator, uniform(t), errors);
    const auto y = s_to_y_matrix(isolator, uniform(t), errors);
    ASSERT_TRUE(z && y) << errors.message;
    expect_terminal_values(*z, t, Dense{{{50.0, 0.0}, {100.0, 50.0}}}, 1e-12);
    expect_terminal_values(*y, t, Dense{{{0.02, 0.0}, {-0.04, 0.02}}}, 1e-15);
    const auto back = z_to_s_matrix(z, uniform(t), errors);
    ASSERT_TRUE(back) << errors.message;
    // The way back must put the 1 under the in-to-out key and zero under the reverse one. Two
    // transpositions that cancel would pass this check alone, which is why the Z and Y values are
    // compared first.
    EXPECT_NEAR(std::abs(back->elements.at({"in@0", "out@0"})[0] - 1.0), 0.0, 1e-14);
    EXPECT_NEAR(std::abs(back->elements.at({"out@0", "in@0"})[0]), 0.0, 1e-14);
}

TEST(NetworkConversions, YToSAgreesWithTheLumpedSolve) {
    // The terminated-MNA solve of a Y matrix with every terminal a ground-referenced port is an
    // independent computation of the same S matrix, complex references included.
    RandomNetworks random(7);
    // The four references include a real one, two complex ones with imaginary parts of opposite
    // sign, and 1 ohm, so scaling that is wrong for unequal or complex references shows up.
    const std::vector<std::string> t{"n0", "n1", "n2", "n3"};
    const std::vector<double> f{1e9, 2e9, 3e9};
    const ImpedanceMap refs{{"n0", 50.0}, {"n1", Complex(25.0, 10.0)}, {"n2", Complex(75.0, -30.0)}, {"n3", 1.0}};
    const auto y = terminal_matrix<YMatrixTag>(t, f, random.dominant(4, 3, 0.02));
    auto mna = std::make_shared<MNAMatrix>();
    // The admittance elements are used as the whole system matrix, with the same terminals and no
    // further unknowns, so both solvers see identical input.
    mna->elements = y->elements;
    mna->terminals = y->terminals;
    mna->frequencies = f;
    PortMap ports;
    // Each terminal becomes a port to ground under its own name, so both S matrices have the same
    // keys and can be compared entry by entry.
    for (const auto& [name, z] : refs) ports[name] = PortMapEntry{name, ground_terminal_name(), z};

    ErrorHandler errors;
    const auto converted = y_to_s_matrix(y, refs, errors);
    const auto solved = mna_to_s_matrix(mna, ports, errors);
    ASSERT_TRUE(converted && solved) << errors.message;
    // The loop below walks only the solved keys, so equal sizes are needed to rule out extra
    // elements in the converted matrix.
    ASSERT_EQ(converted->elements.size(), solved->elements.size());
    for (const auto& [key, values] : solved->elements) {
        for (std::size_t i = 0; i < f.size(); ++i) {
            EXPECT_LE(std::abs(converted->elements.at(key)[i] - values[i]), 1e-12) << key.first << " " << key.second;
        }
    }
}

// Going there and back must reproduce the input, which tests each conversion against its inverse
// without closed forms. An error shared by both directions could cancel, so the last block adds a
// comparison between two different routes.
TEST(NetworkConversions, RoundTripsOnRandomNetworks) {
    RandomNetworks random(2024);
    for (const std::size_t n : {1u, 2u, 5u}) {
        std::vector<std::string> names;
        ImpedanceMap refs;
        for (std::size_t i = 0; i < n; ++i) {
            // The comparison with terminal_names() below depends on these names already being in
            // sorted order. That holds for up to ten ports, as "port10" would sort before "port2".
            names.push_back("port" + std::to_string(i));
            // The references for five ports are 20, 30 - 15i, 40 + 10i, 50 - 15i and 60 + 20i: all
            // different, with positive real parts and imaginary parts of both signs.
            refs[names.back()] = Complex(20.0 + 10.0 * i, i % 2 ? -15.0 : 5.0 * i);
        }
        const std::vector<double> f{1e8, 1e9, 1e10};
        ErrorHandler errors;

        const Dense s_dense = random.scattering(n, f.size());
        const auto s = s_matrix(names, f, s_dense);
        // The same S matrix goes through Y and through Z, so I + S and I - S must both be
        // invertible at every frequency.
        const auto via_y = s_to_y_matrix(s, refs, errors);
        ASSERT_TRUE(via_y) << errors.message;
        EXPECT_EQ(via_y->terminal_names(), names);
        EXPECT_EQ(via_y->frequencies, f);
        const auto s_from_y = y_to_s_matrix(via_y, refs, errors);
        ASSERT_TRUE(s_from_y) << errors.message;
        expect_s_values(*s_from_y, names, s_dense, 1e-12);
        const auto via_z = s_to_z_matrix(s, refs, errors);
        ASSERT_TRUE(via_z) << errors.message;
        const auto s_from_z = z_to_s_matrix(via_z, refs, errors);
        ASSERT_TRUE(s_from_z) << errors.message;
        expect_s_values(*s_from_z, names, s_dense, 1e-12);

        const Dense z_dense = random.dominant(n, f.size(), 50.0);
        const auto z = terminal_matrix<ZMatrixTag>(names, f, z_dense);
        const auto z_as_s = z_to_s_matrix(z, refs, errors);
        ASSERT_TRUE(z_as_s) << errors.message;
        const auto z_back = s_to_z_matrix(z_as_s, refs, errors);
        ASSERT_TRUE(z_back) << errors.message;
        // The tolerances follow the size of the values: 1e-10 on entries scaled by 50 here, and
        // 1e-14 on entries scaled by 0.02 for Y below.
        expect_terminal_values(*z_back, names, z_dense, 1e-10);

        const Dense y_dense = random.dominant(n, f.size(), 0.02);
        const auto y = terminal_matrix<YMatrixTag>(names, f, y_dense);
        const auto y_as_s = y_to_s_matrix(y, refs, errors);
        ASSERT_TRUE(y_as_s) << errors.message;
        const auto y_back = s_to_y_matrix(y_as_s, refs, errors);
        ASSERT_TRUE(y_back) << errors.message;
        expect_terminal_values(*y_back, names, y_dense, 1e-14);

        // Z and Y of one network give one S matrix.
        const auto z_of_y = y_to_z_matrix(*y, errors);
        ASSERT_TRUE(z_of_y) << errors.message;
        const auto s_of_z = z_to_s_matrix(z_of_y, refs, errors);
        ASSERT_TRUE(s_of_z) << errors.message;
        for (const auto& [key, values] : y_as_s->elements) {
            for (std::size_t i = 0; i < f.size(); ++i) EXPECT_LE(std::abs(s_of_z->elements.at(key)[i] - values[i]), 1e-12);
        }
    }
}

// The conversion has to match keys with and without a suffix and strip only the mode number from
// port names. Dropping everything from the first @ would turn "a@2" into "a" and miss its
// impedance.
TEST(NetworkConversions, PortNamesBecomeTerminalNames) {
    // Keys without a mode suffix are read under the bare name; the single-mode port "a@2" has the
    // port-mode name "a@2@0" and becomes the terminal "a@2".
    auto s = std::make_shared<SMatrix>();
    s->frequencies = {1e9};
    s->ports["p"] = nullptr;
    s->ports["a@2"] = nullptr;
    s->elements[{"p", "p"}] = {0.5};
    s->elements[{"a@2@0", "a@2@0"}] = {0.0};
    // The source comes first in the key, so this is row "p", column "a@2". The reverse element is
    // not set and counts as zero.
    s->elements[{"a@2@0", "p"}] = {0.25};
    // The names come out sorted and not in the order of insertion, so "a@2" takes index 0 and "p"
    // index 1 in the matrix below.
    ASSERT_EQ(s->port_mode_names(), (std::vector<std::string>{"a@2@0", "p"}));
    ErrorHandler errors;
    const auto z = s_to_z_matrix(s, {{"p", 50.0}, {"a@2", 50.0}}, errors);
    // By hand, the inverse of I - S = [[1, 0], [-0.25, 0.5]] is [[1, 0], [0.5, 2]]. Multiplying I
    // + S by it gives [[1, 0], [1, 3]], and the reference of 50 scales that to the expected
    // values.
    ASSERT_TRUE(z) << errors.message;
    EXPECT_EQ(z->terminal_names(), (std::vector<std::string>{"a@2", "p"}));
    // (I + S)(I - S)^-1 with S = [[0, 0], [0.25, 0.5]] (row "p" receives from column "a@2").
    expect_terminal_values(*z, {"a@2", "p"}, Dense{{{50.0, 0.0}, {50.0, 150.0}}}, 1e-12);
}

// A conversion carries over frequencies and names, but not the properties or the objects behind
// the terminals.
TEST(NetworkConversions, ResultsAreNewObjectsWithNamesOnly) {
    const std::vector<double> f{1e9, 1e9};  // duplicates kept
    auto y = terminal_matrix<YMatrixTag>({"a", "b"}, f, Dense(2, {{0.03, -0.01}, {-0.01, 0.03}}));
    // Without a property on the input, the null checks on the results would hold trivially.
    BaseType::add_gds_property(y->properties, 1, "kept on the input");
    ErrorHandler errors;
    const auto s = y_to_s_matrix(y, uniform({"a", "b"}), errors);
    ASSERT_TRUE(s) << errors.message;
    // The repeated frequency must survive as two entries, because each element value belongs to a
    // position in the list and not to a frequency value.
    EXPECT_EQ(s->frequencies, f);
    EXPECT_EQ(s->properties, nullptr);
    const auto back = s_to_z_matrix(s, uniform({"a", "b"}), errors);
    ASSERT_TRUE(back) << errors.message;
    EXPECT_EQ(back->properties, nullptr);
    EXPECT_EQ(back->terminals.size(), 2u);
    EXPECT_EQ(back->terminals.at("a"), nullptr);
    EXPECT_EQ(y->elements.size(), 4u);  // the input is untouched
}

}  // namespace
}  // namespace tessel::test_network_conversions
