// Inversion between Y and Z matrices: values, singular frequencies, terminals and round trips.
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "network/network_conversions.hpp"
#include "core/error_handler.hpp"
#include "layout/terminal.hpp"
#include "network_fixtures.hpp"

namespace tessel::test_y_z_inversion {
namespace {

using network_fixtures::Complex;
using network_fixtures::Dense;
using network_fixtures::expect_terminal_values;
using network_fixtures::RandomNetworks;
using network_fixtures::terminal_matrix;

// The common tail of every singular matrix message, used for both directions of the inversion.
const std::string floating = ". Cannot invert. (Check for floating nodes or missing ground reference.)";

TEST(YZInversion, DiagonalGivesReciprocalsAndStoredZeros) {
    ErrorHandler errors;
    // Two frequencies with the same 1 x 1 matrix. The reciprocal of 0.5 is exact in binary, so the
    // tolerance can be zero.
    const auto z = y_to_z_matrix(*terminal_matrix<YMatrixTag>({"a"}, {1e9, 2e9}, Dense(2, {{0.5}})), errors);
    ASSERT_TRUE(z) << errors.message;
    expect_terminal_values(*z, {"a"}, Dense(2, {{2.0}}), 0.0);

    auto diagonal = std::make_shared<YMatrix>();
    diagonal->terminals = {{"a", nullptr}, {"b", nullptr}};
    diagonal->frequencies = {1e9};
    // Only the diagonal is stored. The missing pairs count as zero, and 1 / 0.25i gives -4i.
    diagonal->elements[{"a", "a"}] = {Complex(0.0, 0.25)};
    diagonal->elements[{"b", "b"}] = {0.1};
    const auto inverse = y_to_z_matrix(*diagonal, errors);
    ASSERT_TRUE(inverse) << errors.message;
    expect_terminal_values(*inverse, {"a", "b"}, Dense{{{Complex(0.0, -4.0), 0.0}, {0.0, 10.0}}}, 1e-15);
}

TEST(YZInversion, NonReciprocalKeepsRowsAndColumns) {
    // Lower triangular: the inverse stays lower triangular, so a transposed element would show.
    const double g1 = 0.02, g2 = 0.05, gm = 0.01;
    const std::vector<std::string> t{"in", "out"};
    ErrorHandler errors;
    const auto z = y_to_z_matrix(*terminal_matrix<YMatrixTag>(t, {1e9}, Dense{{{g1, 0.0}, {-gm, g2}}}), errors);
    ASSERT_TRUE(z) << errors.message;
    // With these numbers the inverse is 50 and 20 on the diagonal and 0.01 / (0.02 * 0.05) = 10
    // below it.
    expect_terminal_values(*z, t, Dense{{{1.0 / g1, 0.0}, {gm / (g1 * g2), 1.0 / g2}}}, 1e-12);
}

TEST(YZInversion, Failures) {
    struct Case {
        std::shared_ptr<YMatrix> y;
        std::string message;
    };
    // A resistor between two nodes with no path to ground: each row sums to zero, so the
    // determinant is 0.01 * 0.01 - 0.01 * 0.01 = 0.
    auto resistor = terminal_matrix<YMatrixTag>({"in", "out"}, {1e9}, Dense{{{0.01, -0.01}, {-0.01, 0.01}}});
    auto empty = std::make_shared<YMatrix>();
    // Terminals without any elements form a matrix of zeros, which is singular and not an empty
    // success.
    empty->terminals = {{"a", nullptr}, {"b", nullptr}};
    empty->frequencies = {1e9};
    auto no_terminals = std::make_shared<YMatrix>();
    // The terminals define the size of the matrix, so an element alone does not make one.
    no_terminals->elements[{"a", "a"}] = {1.0};
    no_terminals->frequencies = {1e9};
    // Indices 1 and 2 are both singular, and the message names the first of them.
    auto second = terminal_matrix<YMatrixTag>({"a"}, {1e9, 2e9, 3e9}, Dense{{{1.0}}, {{0.0}}, {{0.0}}});
    auto short_element = terminal_matrix<YMatrixTag>({"a", "b"}, {1e9, 2e9}, Dense(2, {{1.0, 0.0}, {0.0, 1.0}}));
    // The identity matrix would invert, so the failure can only come from the shortened value
    // list.
    short_element->elements[{"b", "a"}].pop_back();
    const Case cases[] = {
        {resistor, "Y matrix is singular at frequency index 0" + floating},
        {empty, "Y matrix is singular at frequency index 0" + floating},
        {no_terminals, "Y matrix has no terminals."},
        {second, "Y matrix is singular at frequency index 1" + floating},
        {short_element, "Y matrix element ('b', 'a') has 1 values for 2 frequencies."},
    };
    for (const Case& c : cases) {
        // A new handler for each case, so that no message is left over from the one before.
        ErrorHandler errors;
        EXPECT_EQ(y_to_z_matrix(*c.y, errors), nullptr) << c.message;
        EXPECT_EQ(errors.message, c.message);
    }
    ErrorHandler errors;
    auto z = std::make_shared<ZMatrix>();
    EXPECT_EQ(z_to_y_matrix(*z, errors), nullptr);
    EXPECT_EQ(errors.message, "Z matrix has no terminals.");
    // One terminal and no elements make a 1 x 1 zero matrix, which moves the failure from the
    // terminal check to the inversion.
    z->terminals["a"] = nullptr;
    z->frequencies = {1e9};
    ErrorHandler singular;
    EXPECT_EQ(z_to_y_matrix(*z, singular), nullptr);
    EXPECT_EQ(singular.message, "Z matrix is singular at frequency index 0" + floating);
}

TEST(YZInversion, NoFrequenciesKeepsTheTerminals) {
    // With no frequency there is nothing to invert, so the call succeeds, whereas the same two
    // terminals with one frequency are singular.
    auto y = std::make_shared<YMatrix>();
    y->terminals = {{"a", nullptr}, {"b", nullptr}};
    ErrorHandler errors;
    const auto z = y_to_z_matrix(*y, errors);
    ASSERT_TRUE(z) << errors.message;
    EXPECT_EQ(z->terminal_names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(z->frequencies.empty());
    EXPECT_TRUE(z->elements.empty());
    EXPECT_EQ(errors.level, ErrorHandler::none);
}

TEST(YZInversion, SharesTerminalsAndDropsProperties) {
    auto y = terminal_matrix<YMatrixTag>({"a", "b"}, {1e9}, Dense{{{0.03, -0.01}, {-0.01, 0.02}}});
    auto pad = std::make_shared<Terminal>(Layer{1, 0}, nullptr);
    y->terminals["a"] = pad;
    y->terminals["unused"] = nullptr;  // a terminal without elements is a row of zeros: singular
    BaseType::add_gds_property(y->properties, 1, "input only");
    ErrorHandler errors;
    EXPECT_EQ(y_to_z_matrix(*y, errors), nullptr);
    // The remaining 2 x 2 matrix has the determinant 0.03 * 0.02 - 0.01 * 0.01 = 0.0005 and can be
    // inverted.
    y->terminals.erase("unused");
    ErrorHandler second;
    const auto z = y_to_z_matrix(*y, second);
    ASSERT_TRUE(z) << second.message;
    // Compares pointers: the result refers to the same terminal object, not to a copy with equal
    // contents.
    EXPECT_EQ(z->terminals.at("a"), pad);
    EXPECT_EQ(z->properties, nullptr);
    EXPECT_EQ(z->store_type, StoreType::ZMatrix);
}

TEST(YZInversion, RoundTripsOnRandomNetworks) {
    RandomNetworks random(11);
    for (const std::size_t n : {1u, 3u, 6u}) {
        std::vector<std::string> names;
        // With at most six nodes the names sort as text in numeric order. From eleven nodes on,
        // "node10" would come before "node2".
        for (std::size_t i = 0; i < n; ++i) names.push_back("node" + std::to_string(i));
        const std::vector<double> f{1e9, 5e9};
        const Dense y_dense = random.dominant(n, f.size(), 0.02);
        ErrorHandler errors;
        const auto z = y_to_z_matrix(*terminal_matrix<YMatrixTag>(names, f, y_dense), errors);
        ASSERT_TRUE(z) << errors.message;
        const auto y = z_to_y_matrix(*z, errors);
        ASSERT_TRUE(y) << errors.message;
        // The tolerance follows the size passed to `dominant`: 1e-15 is 5e-14 of 0.02, and 1e-11
        // in the second half is 2e-13 of 50.
        expect_terminal_values(*y, names, y_dense, 1e-15);
        EXPECT_EQ(y->frequencies, f);

        // The second half starts from a Z matrix of its own, so each direction is once the first
        // step and once the step back.
        const Dense z_dense = random.dominant(n, f.size(), 50.0);
        const auto y_of_z = z_to_y_matrix(*terminal_matrix<ZMatrixTag>(names, f, z_dense), errors);
        ASSERT_TRUE(y_of_z) << errors.message;
        const auto z_back = y_to_z_matrix(*y_of_z, errors);
        ASSERT_TRUE(z_back) << errors.message;
        expect_terminal_values(*z_back, names, z_dense, 1e-11);
    }
}

}  // namespace
}  // namespace tessel::test_y_z_inversion
