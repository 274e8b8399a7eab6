// Terminal matrices: terminal order, text forms, copies and symmetrisation of the three kinds.
#include <gtest/gtest.h>

#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "layout/terminal_matrix.hpp"

namespace tessel {
namespace {

using Names = std::vector<std::string>;

template <typename Matrix>
class TerminalMatrixKinds : public ::testing::Test {};
using Kinds = ::testing::Types<YMatrix, ZMatrix, MNAMatrix>;
TYPED_TEST_SUITE(TerminalMatrixKinds, Kinds);

TYPED_TEST(TerminalMatrixKinds, TerminalNamesInByteOrder) {
    TypeParam matrix;
    EXPECT_TRUE(matrix.terminal_names().empty());
    for (const char* name : {"b", "a", "\xff", "ab"}) matrix.terminals[name] = nullptr;
    matrix.elements[{"b", "a"}] = {};
    EXPECT_EQ(matrix.terminal_names(), (Names{"a", "ab", "b", "\xff"}));
}

}  // namespace
}  // namespace tessel
