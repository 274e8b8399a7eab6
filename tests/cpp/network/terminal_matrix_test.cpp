// Terminal matrices: terminal order, text forms, copies and symmetrisation of the three kinds.
#include <gtest/gtest.h>

#include <complex>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/properties.hpp"
#include "layout/terminal.hpp"
#include "network/terminal_matrix.hpp"

namespace tessel::test_terminal_matrix {
namespace {

using Names = std::vector<std::string>;
using C = std::complex<double>;

// The type name and the short name of each kind's text forms.
struct KindText {
    const char* type;
    const char* short_name;
};
// Overloads pick the text from the argument's static type alone, so a typed test can pass its
// matrix and get the right names. A kind added to Kinds needs an overload here too, or the tests
// that call this stop compiling.
KindText kind_text(const YMatrix&) { return {"YMatrix", "Y matrix"}; }
KindText kind_text(const ZMatrix&) { return {"ZMatrix", "Z matrix"}; }
KindText kind_text(const MNAMatrix&) { return {"MNAMatrix", "MNA matrix"}; }

// The fixture holds no state. It exists so that each TYPED_TEST below runs once per type in Kinds,
// with that type as TypeParam.
template <typename Matrix>
class TerminalMatrixKinds : public ::testing::Test {};
using Kinds = ::testing::Types<YMatrix, ZMatrix, MNAMatrix>;
TYPED_TEST_SUITE(TerminalMatrixKinds, Kinds);

TYPED_TEST(TerminalMatrixKinds, TerminalNamesInByteOrder) {
    TypeParam matrix;
    EXPECT_TRUE(matrix.terminal_names().empty());
    // Inserted out of order on purpose. The byte 0xff must sort last, as 255; compared as a signed
    // char it would be -1 and come first. "a" precedes "ab" because a prefix sorts before the
    // longer name.
    for (const char* name : {"b", "a", "\xff", "ab"}) matrix.terminals[name] = nullptr;
    matrix.elements[{"b", "a"}] = {};
    EXPECT_EQ(matrix.terminal_names(), (Names{"a", "ab", "b", "\xff"}));
}

TYPED_TEST(TerminalMatrixKinds, TextForms) {
    TypeParam matrix;
    const std::string type = kind_text(matrix).type;
    const std::string short_name = kind_text(matrix).short_name;
    EXPECT_EQ(matrix.to_string(true), type + "(frequencies=[], elements={}, terminals={})");
    EXPECT_EQ(matrix.to_string(false), short_name + " with 0 terminals");

    matrix.frequencies = {1e9};
    matrix.elements[{"a", "a"}] = {C(0.02, 0)};
    matrix.terminals["a"] = nullptr;
    // A null terminal prints as None, and a zero imaginary part is still written: 0.02 becomes
    // 0.02+0j.
    EXPECT_EQ(matrix.to_string(true), type + "(frequencies=[1e+09], elements={('a', 'a'): [0.02+0j]}, terminals={'a': None})");
    EXPECT_EQ(matrix.to_string(false), short_name + " with 1 terminals");
    matrix.terminals["b"] = nullptr;
    EXPECT_EQ(matrix.to_string(false), short_name + " with 2 terminals");
}

TEST(TerminalMatrixText, TerminalObjectsAndValues) {
    auto pad = std::make_shared<Terminal>(Layer{5, 0});
    ZMatrix matrix;
    matrix.frequencies = {50, 1.5e-3};
    // Inserted as (b, a) first, yet the text lists (a, b) first, in key order. A zero real part is
    // dropped, so 2i prints as 2j and zero as 0j, while 1-2i keeps both parts.
    matrix.elements[{"b", "a"}] = {C(1, -2), C(0, -0.5)};
    matrix.elements[{"a", "b"}] = {C(0, 2), C(0, 0)};
    matrix.terminals["b"] = pad;
    matrix.terminals["a"] = nullptr;
    matrix.terminals["\xff"] = nullptr;
    // The pad's own text is spliced in, so this test does not fix how a Terminal prints.
    EXPECT_EQ(matrix.to_string(true),
              "ZMatrix(frequencies=[50, 0.0015], elements={('a', 'b'): [2j, 0j], ('b', 'a'): [1-2j, -0.5j]}, "
              "terminals={'a': None, 'b': " + pad->to_string(true) + ", '\xff': None})");
    EXPECT_EQ(matrix.to_string(false), "Z matrix with 3 terminals");
}

TYPED_TEST(TerminalMatrixKinds, CopySharesTerminals) {
    auto pad = std::make_shared<Terminal>(Layer{5, 0});
    auto source = std::make_shared<TypeParam>();
    source->frequencies = {1e9, 2e9};
    source->elements[{"a", "b"}] = {C(1, 2), C(3, 4)};
    source->terminals["a"] = pad;
    source->terminals["b"] = nullptr;
    source->properties = std::make_shared<Properties>();
    source->properties->entries.assign("label", {PropertyValue(std::string("x"))});
    // The source gets its id before the copy is made, so the checks below show that an id is not
    // carried over.
    source->ensure_id();

    auto copy = source->copy();
    EXPECT_EQ(copy->store_type, source->store_type);
    EXPECT_EQ(copy->frequencies, source->frequencies);
    EXPECT_EQ(copy->elements, source->elements);
    EXPECT_EQ(copy->terminal_names(), source->terminal_names());
    // Terminals are compared as pointers: the copy refers to the same object. Properties, in
    // contrast, must be a distinct object with equal contents.
    EXPECT_EQ(copy->terminals.at("a"), pad);
    EXPECT_EQ(copy->terminals.at("b"), nullptr);
    ASSERT_TRUE(copy->properties);
    EXPECT_NE(copy->properties, source->properties);
    EXPECT_EQ(*copy->properties, *source->properties);
    EXPECT_FALSE(copy->has_id());
    EXPECT_NE(copy->id(), source->id());

    // Symmetrising the copy adds the missing (b, a) element. The source still having one element
    // proves that the two maps are separate.
    copy->force_symmetric();
    EXPECT_EQ(copy->elements.size(), 2u);
    EXPECT_EQ(source->elements.size(), 1u);
}

TYPED_TEST(TerminalMatrixKinds, ForceSymmetric) {
    using Elements = std::map<typename TypeParam::Key, std::vector<C>>;
    // Declared inside the test because Elements depends on the key type of TypeParam.
    struct Case {
        const char* what;
        std::vector<double> frequencies;
        Elements before;
        Elements after;
    };
    // A pair becomes its mean: 1 and 3+2i both turn into 2+i. An element counts only if it has one
    // value per frequency, so with two frequencies the single-valued (a, b) gets no mirror, and
    // (c, d) is not averaged with the empty (d, c). With no frequencies, empty is the right
    // length, and (c, a) still gains an empty (a, c).
    const Case cases[] = {
        {"missing mirror copied", {1}, {{{"a", "b"}, {C(1, 2)}}}, {{{"a", "b"}, {C(1, 2)}}, {{"b", "a"}, {C(1, 2)}}}},
        {"pair averaged", {1}, {{{"a", "b"}, {C(1, 0)}}, {{"b", "a"}, {C(3, 2)}}},
         {{{"a", "b"}, {C(2, 1)}}, {{"b", "a"}, {C(2, 1)}}}},
        {"diagonal only", {1, 2}, {{{"a", "a"}, {C(1, 0), C(2, 0)}}}, {{{"a", "a"}, {C(1, 0), C(2, 0)}}}},
        {"no frequencies", {}, {{{"a", "b"}, {}}, {{"b", "a"}, {}}, {{"c", "a"}, {}}},
         {{{"a", "b"}, {}}, {{"b", "a"}, {}}, {{"c", "a"}, {}}, {{"a", "c"}, {}}}},
        {"mixed", {1}, {{{"a", "b"}, {C(2, 0)}}, {{"b", "a"}, {C(4, 0)}}, {{"a", "c"}, {C(0, 1)}}},
         {{{"a", "b"}, {C(3, 0)}}, {{"b", "a"}, {C(3, 0)}}, {{"a", "c"}, {C(0, 1)}}, {{"c", "a"}, {C(0, 1)}}}},
        {"wrong lengths left alone", {1, 2},
         {{{"a", "b"}, {C(1, 0)}}, {{"c", "d"}, {C(1, 0), C(2, 0)}}, {{"d", "c"}, {}}},
         {{{"a", "b"}, {C(1, 0)}}, {{"c", "d"}, {C(1, 0), C(2, 0)}}, {{"d", "c"}, {}}}},
    };
    for (const Case& c : cases) {
        TypeParam matrix;
        matrix.frequencies = c.frequencies;
        // All four names are set whatever keys a case uses, so the size check below notices a
        // terminal added or dropped.
        for (const char* name : {"a", "b", "c", "d"}) matrix.terminals[name] = nullptr;
        matrix.elements = c.before;
        matrix.force_symmetric();
        // Exact comparison works without a tolerance because the means in the table are small
        // numbers that doubles hold exactly.
        EXPECT_EQ(matrix.elements, c.after) << c.what;
        EXPECT_EQ(matrix.terminals.size(), 4u) << c.what;
        EXPECT_EQ(matrix.frequencies, c.frequencies) << c.what;
    }
}

}  // namespace
}  // namespace tessel::test_terminal_matrix
