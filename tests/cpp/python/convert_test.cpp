// Argument and array converters: accepted forms, messages and unit conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/expression.hpp"
#include "frame_test_support.hpp"
#include "python/convert.hpp"
#include "python/expression_type.hpp"

namespace veltrix {
namespace {

using testing_support::eval;
using testing_support::take_error;
using tessel::Vector2d;

PyRef numpy_eval(const char* expression) {
    std::string source = std::string("__import__('numpy').") + expression;
    return eval(source.c_str());
}

TEST(FrameConvert, NoneAndMissingArguments) {
    EXPECT_TRUE(parse_vector2_sequence(nullptr, "points", false).empty());
    EXPECT_EQ(take_error(), "");
    EXPECT_TRUE(parse_real_vector(Py_None, "values", true).empty());
    EXPECT_EQ(take_error(), "TypeError: 'values' cannot be 'None'.");
    parse_vector3(nullptr, "size", true);
    EXPECT_EQ(take_error(), "TypeError: 'size' cannot be 'None'.");
}

TEST(FrameConvert, Vector2) {
    struct Case { const char* source; Vector2d expected; };
    const Case cases[] = {{"1+2j", {{1, 2}}}, {"[1, 2]", {{1, 2}}}, {"(1, 2.5)", {{1, 2.5}}}};
    for (const auto& c : cases) {
        EXPECT_EQ(parse_vector2(eval(c.source).borrow(), "v", true), c.expected) << c.source;
        EXPECT_EQ(take_error(), "");
    }
    EXPECT_EQ(parse_vector2(numpy_eval("array([1, 2])").borrow(), "v", true), (Vector2d{{1, 2}}));
    parse_vector2(eval("[1, 2, 3]").borrow(), "v", true);
    EXPECT_EQ(take_error(), "TypeError: 'v' must be a sequence of 2 numbers.");
    parse_vector2(eval("'ab'").borrow(), "v", true);
    EXPECT_EQ(take_error(), "RuntimeError: Error parsing item 'v[0]'.");
    parse_vector2(eval("{'a': 1, 'b': 2}").borrow(), "v", true);
    EXPECT_EQ(take_error(), "TypeError: 'v' must be a sequence of 2 numbers.");
    EXPECT_EQ(parse_vector2(Py_None, "v", false), (Vector2d{{0, 0}}));
    EXPECT_EQ(take_error(), "");
}

TEST(FrameConvert, PointLists) {
    for (const char* empty : {"[]", "()"}) {
        EXPECT_TRUE(parse_vector2_sequence(eval(empty).borrow(), "p", true).empty());
        EXPECT_EQ(take_error(), "");
    }
    EXPECT_TRUE(parse_vector2_sequence(numpy_eval("zeros((0, 2))").borrow(), "p", true).empty());
    auto mixed = parse_vector2_sequence(eval("[(0, 0), 1j, (2.5, 3)]").borrow(), "p", true);
    EXPECT_EQ(mixed, (std::vector<Vector2d>{{{0, 0}}, {{0, 1}}, {{2.5, 3}}}));
    auto integers = parse_vector2_sequence(numpy_eval("array([[1, 2], [3, 4]], dtype='int32')").borrow(), "p", true);
    EXPECT_EQ(integers, (std::vector<Vector2d>{{{1, 2}}, {{3, 4}}}));
    auto complexes = parse_vector2_sequence(numpy_eval("array([1+2j, 3j])").borrow(), "p", true);
    EXPECT_EQ(complexes, (std::vector<Vector2d>{{{1, 2}}, {{0, 3}}}));
    parse_vector2_sequence(numpy_eval("zeros((4, 3))").borrow(), "p", true);
    EXPECT_EQ(take_error(), "RuntimeError: Error parsing item 'p[0]'.");
    parse_vector2_sequence(eval("[(1, 2), (3,)]").borrow(), "p", true);
    EXPECT_EQ(take_error(), "RuntimeError: Error parsing item 'p[1]'.");
    parse_vector2_sequence(eval("5").borrow(), "p", true);
    EXPECT_EQ(take_error(), "TypeError: 'p' must be a sequence.");
}

TEST(FrameConvert, RealLists) {
    EXPECT_EQ(parse_real_vector(numpy_eval("array([1, 2], dtype='int8')").borrow(), "r", true),
              (std::vector<double>{1, 2}));
    EXPECT_EQ(parse_real_vector(eval("(True, 2.5, 3)").borrow(), "r", true), (std::vector<double>{1, 2.5, 3}));
    parse_real_vector(numpy_eval("array([1+0j, 2])").borrow(), "r", true);
    EXPECT_EQ(take_error(), "RuntimeError: Expected real values. 'r[0]' is complex.");
    parse_real_vector(eval("[1.0, [1]]").borrow(), "r", true);
    EXPECT_EQ(take_error(), "RuntimeError: Error parsing item 'r[1]'.");
    parse_real_vector(eval("[1.0, __import__('numpy').array([1.0])]").borrow(), "r", true);
    EXPECT_EQ(take_error(), "RuntimeError: Cannot convert array 'r[1]' to number.");
    parse_real_vector(eval("{1: 2}").borrow(), "r", true);
    EXPECT_EQ(take_error(), "TypeError: 'r' must be a sequence of numbers.");
}

TEST(FrameConvert, ComplexLists) {
    using C = std::complex<double>;
    EXPECT_EQ(parse_complex_vector(eval("[1, 2.5, 3j]").borrow(), "c", true), (std::vector<C>{{1, 0}, {2.5, 0}, {0, 3}}));
    EXPECT_EQ(parse_complex_vector(numpy_eval("array([1, 2])").borrow(), "c", true), (std::vector<C>{{1, 0}, {2, 0}}));
    parse_complex_vector(eval("[1j, 'x']").borrow(), "c", true);
    EXPECT_EQ(take_error(), "RuntimeError: Error parsing item 'c[1]'.");
    parse_complex_vector(eval("[__import__('numpy').zeros(2)]").borrow(), "c", true);
    EXPECT_EQ(take_error(), "RuntimeError: Cannot convert array 'c[0]' to complex number.");
}

TEST(FrameConvert, Vector3) {
    EXPECT_EQ(parse_vector3(eval("[1, 2, 3.5]").borrow(), "v", true), (tessel::Vector3d{{1, 2, 3.5}}));
    parse_vector3(eval("(1, 2)").borrow(), "v", true);
    EXPECT_EQ(take_error(), "TypeError: 'v' must be a sequence of 3 numbers.");
    parse_vector3(eval("(1, 'a', 3)").borrow(), "v", true);
    EXPECT_EQ(take_error(), "RuntimeError: Error parsing item 'v[1]'.");
}

TEST(FrameConvert, UnitConversion) {
    std::vector<tessel::Vector2i> units;
    ASSERT_TRUE(to_integer_points({{{0.000005, -0.000005}}, {{0.000025, 1.5}}}, 100000, units));
    EXPECT_EQ(units, (std::vector<tessel::Vector2i>{{{1, -1}}, {{3, 150000}}}));
    auto back = to_real_points({{{1, -3}}}, 1e-5);
    EXPECT_EQ(back[0][0], 1e-05);
    EXPECT_EQ(back[0][1], -3.0 * 1e-5);
    EXPECT_NE(back[0][1], -3e-05);

    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {nan, inf, -inf}) {
        EXPECT_FALSE(to_integer_points({{{0, bad}}}, 100000, units));
        EXPECT_EQ(take_error(), "ValueError: Lengths and coordinates must be finite numbers.");
    }
    EXPECT_FALSE(to_integer_points({{{1e14, 0}}}, 100000, units));
    EXPECT_EQ(take_error(), "OverflowError: Length or coordinate value out of range.");
    int64_t length = 0;
    // Near the end of the range the rounded product is still taken.
    EXPECT_TRUE(to_integer_length(-92233720368547.0, 100000, length));
    EXPECT_EQ(length, std::llround(-92233720368547.0 * 100000));
}

TEST(FrameConvert, ExpressionArgument) {
    ASSERT_GE(PyType_Ready(expression_type()), 0);
    tessel::Expression target({"u"});
    ASSERT_TRUE(parse_expression_or_number(target, eval("0.6").borrow(), "fill", true));
    ASSERT_EQ(target.entries.size(), 2u);
    EXPECT_EQ(target.entries[1].name, "unnamed_0");
    EXPECT_EQ(target.entries[1].value, 0.6);

    tessel::Expression text({"u"});
    ASSERT_TRUE(parse_expression_or_number(text, eval("'2 * u'").borrow(), "fill", true));
    EXPECT_EQ(text.entries[1].name, "unnamed_0");
    EXPECT_EQ(text.entries[1].expression, "2 * u");
    EXPECT_FALSE(text.compiled);

    PyRef source(PyObject_CallFunction(reinterpret_cast<PyObject*>(expression_type()), "s(ss)", "t", "a", "t * 2"));
    ASSERT_TRUE(source);
    tessel::Expression copied({"u"});
    ASSERT_TRUE(parse_expression_or_number(copied, source.borrow(), "fill", true));
    EXPECT_EQ(copied.parameter_count, 1u);
    EXPECT_EQ(copied.entries[0].name, "t");
    EXPECT_TRUE(copied.compiled);
    ASSERT_TRUE(copied.evaluate(0.5));
    EXPECT_EQ(copied.values(), std::vector<double>{1.0});

    EXPECT_FALSE(parse_expression_or_number(target, eval("'x'.encode()").borrow(), "fill", true));
    EXPECT_EQ(take_error().rfind("TypeError", 0), 0u);
    EXPECT_TRUE(parse_expression_or_number(target, Py_None, "fill", false));
    EXPECT_FALSE(parse_expression_or_number(target, Py_None, "fill", true));
    EXPECT_EQ(take_error(), "TypeError: 'fill' cannot be 'None'.");
}

}  // namespace
}  // namespace veltrix
