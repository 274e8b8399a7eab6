// Argument and array converters: accepted forms, messages and unit conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "core/expression.hpp"
#include "frame_test_support.hpp"
#include "python/frame/convert.hpp"
#include "python/structures/expression_type.hpp"

namespace veltrix::test_convert {
namespace {

using testing_support::eval;
using testing_support::take_error;
using tessel::Vector2d;

// Turns "array([1, 2])" into "__import__('numpy').array([1, 2])", so the expression needs no prior
// import. `source` lives until the return, which keeps the pointer given to `eval` valid.
PyRef numpy_eval(const char* expression) {
    std::string source = std::string("__import__('numpy').") + expression;
    return eval(source.c_str());
}

TEST(FrameConvert, NoneAndMissingArguments) {
    // A null pointer stands for an argument that was not passed and is treated like None. The last
    // parameter says whether a value is required: if not, the result is empty and no exception is
    // set.
    EXPECT_TRUE(parse_vector2_sequence(nullptr, "points", false).empty());
    EXPECT_EQ(take_error(), "");
    EXPECT_TRUE(parse_real_vector(Py_None, "values", true).empty());
    EXPECT_EQ(take_error(), "TypeError: 'values' cannot be 'None'.");
    // The result is a plain vector with no room for a failure code, so the pending exception is
    // the sign that parsing failed.
    parse_vector3(nullptr, "size", true);
    EXPECT_EQ(take_error(), "TypeError: 'size' cannot be 'None'.");
}

TEST(FrameConvert, Vector2) {
    struct Case { const char* source; Vector2d expected; };
    const Case cases[] = {{"1+2j", {{1, 2}}}, {"[1, 2]", {{1, 2}}}, {"(1, 2.5)", {{1, 2.5}}}};
    for (const auto& c : cases) {
        // The temporary reference returned by `eval` lives until the end of the full expression,
        // so the borrowed pointer stays valid during the call. Storing the borrowed pointer in a
        // variable first would leave it dangling.
        EXPECT_EQ(parse_vector2(eval(c.source).borrow(), "v", true), c.expected) << c.source;
        EXPECT_EQ(take_error(), "");
    }
    EXPECT_EQ(parse_vector2(numpy_eval("array([1, 2])").borrow(), "v", true), (Vector2d{{1, 2}}));
    parse_vector2(eval("[1, 2, 3]").borrow(), "v", true);
    EXPECT_EQ(take_error(), "TypeError: 'v' must be a sequence of 2 numbers.");
    // A string of two characters has the right length and passes as a sequence, so the failure
    // comes one step later, at item 0. The dict below also has two entries but is refused as a
    // whole.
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
    // An array with no rows is an empty list of points, even though its second dimension is 2.
    EXPECT_TRUE(parse_vector2_sequence(numpy_eval("zeros((0, 2))").borrow(), "p", true).empty());
    // Each item may choose its own form: a complex number gives x from its real part and y from
    // its imaginary part, so 1j becomes (0, 1).
    auto mixed = parse_vector2_sequence(eval("[(0, 0), 1j, (2.5, 3)]").borrow(), "p", true);
    EXPECT_EQ(mixed, (std::vector<Vector2d>{{{0, 0}}, {{0, 1}}, {{2.5, 3}}}));
    auto integers = parse_vector2_sequence(numpy_eval("array([[1, 2], [3, 4]], dtype='int32')").borrow(), "p", true);
    EXPECT_EQ(integers, (std::vector<Vector2d>{{{1, 2}}, {{3, 4}}}));
    auto complexes = parse_vector2_sequence(numpy_eval("array([1+2j, 3j])").borrow(), "p", true);
    EXPECT_EQ(complexes, (std::vector<Vector2d>{{{1, 2}}, {{0, 3}}}));
    // The array has two dimensions but three columns where a point needs two. The error names the
    // first row, just as a bad item in a list would be named.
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
    // Python's True counts as the number 1.
    EXPECT_EQ(parse_real_vector(eval("(True, 2.5, 3)").borrow(), "r", true), (std::vector<double>{1, 2.5, 3}));
    // A complex array is refused for its type, even though every imaginary part in it is zero; the
    // values are not narrowed to reals.
    parse_real_vector(numpy_eval("array([1+0j, 2])").borrow(), "r", true);
    EXPECT_EQ(take_error(), "RuntimeError: Expected real values. 'r[0]' is complex.");
    parse_real_vector(eval("[1.0, [1]]").borrow(), "r", true);
    EXPECT_EQ(take_error(), "RuntimeError: Error parsing item 'r[1]'.");
    // An array holding a single number is still not accepted as a list item, and has a message of
    // its own that differs from the one for other unusable items.
    parse_real_vector(eval("[1.0, __import__('numpy').array([1.0])]").borrow(), "r", true);
    EXPECT_EQ(take_error(), "RuntimeError: Cannot convert array 'r[1]' to number.");
    parse_real_vector(eval("{1: 2}").borrow(), "r", true);
    EXPECT_EQ(take_error(), "TypeError: 'r' must be a sequence of numbers.");
}

TEST(FrameConvert, ComplexLists) {
    using C = std::complex<double>;
    // Real items are widened with an imaginary part of zero.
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
    // One user unit is 100000 integer units, and halves round away from zero: 0.000005 gives 0.5
    // and then 1, -0.000005 gives -1, 0.000025 gives 2.5 and then 3, and 1.5 gives 150000.
    ASSERT_TRUE(to_integer_points({{{0.000005, -0.000005}}, {{0.000025, 1.5}}}, units));
    EXPECT_EQ(units, (std::vector<tessel::Vector2i>{{{1, -1}}, {{3, 150000}}}));
    auto back = to_real_points({{{1, -3}}}, 1e-5);
    EXPECT_EQ(back[0][0], 1e-05);
    // The way back multiplies by the given factor. -3.0 * 1e-5 and the literal -3e-05 are
    // different doubles, so replacing the product by a division or by rounding could change
    // results in the last bit.
    EXPECT_EQ(back[0][1], -3.0 * 1e-5);
    EXPECT_NE(back[0][1], -3e-05);

    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {nan, inf, -inf}) {
        EXPECT_FALSE(to_integer_points({{{0, bad}}}, units));
        EXPECT_EQ(take_error(), "ValueError: Lengths and coordinates must be finite numbers.");
    }
    // 1e14 * 100000 is 1e19, above the largest 64-bit integer of about 9.22e18. The value is
    // finite, so it gets the range error and not the one for infinities and NaN.
    EXPECT_FALSE(to_integer_points({{{1e14, 0}}}, units));
    EXPECT_EQ(take_error(), "OverflowError: Length or coordinate value out of range.");
    int64_t length = 0;
    // Near the end of the range the rounded product is still taken.
    EXPECT_TRUE(to_integer_length(-92233720368547.0, length));
    EXPECT_EQ(length, std::llround(-92233720368547.0 * 100000));
}

// Both rounding rules on the same inputs: they differ on halves below zero and on values just
// under a half unit, and agree on the range ends the frame accepts.
TEST(FrameConvert, LengthRoundingRules) {
    struct Case { double value; int64_t nearest, add_half_truncate; };
    // The second rule adds 0.5 and cuts off the fraction. For -0.000025 the product is -2.5: the
    // nearest rule gives -3, the other -2.5 + 0.5 = -2. For -0.000014 the product is -1.4: nearest
    // gives -1, the other cuts -0.9 to 0. Non-negative inputs give the same result under both.
    const Case cases[] = {
        {0.000025, 3, 3},     {-0.000025, -3, -2},   {0.000014, 1, 1}, {-0.000014, -1, 0},
        {0.0000149, 1, 1},    {-0.0000151, -2, -1},  {0.0, 0, 0},      {-0.0, 0, 0},
        {1.5, 150000, 150000}, {-92233720368547.0, std::llround(-92233720368547.0 * 100000),
                                int64_t(-92233720368547.0 * 100000 + 0.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value);
        int64_t nearest = 0, truncated = 0;
        ASSERT_TRUE(to_integer_length(c.value, nearest));
        ASSERT_TRUE(to_integer_length(c.value, truncated, LengthRounding::add_half_truncate));
        EXPECT_EQ(nearest, c.nearest);
        EXPECT_EQ(truncated, c.add_half_truncate);
        // The second rule never gives less than the first, and at most one unit more.
        EXPECT_LE(truncated - nearest, 1);
        EXPECT_GE(truncated - nearest, 0);
    }
}

TEST(FrameConvert, LengthFailuresCarryTheCallersMessages) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // The text for non-finite values comes first, the one for the range second. Callers replace
    // the wording alone; the exception types stay ValueError and OverflowError.
    constexpr LengthMessages own = {"Value must be a finite number.", "Value out of range."};
    struct Case { double value; LengthRounding rounding; const char* standard; const char* custom; };
    const Case cases[] = {
        {nan, LengthRounding::nearest, "ValueError: Lengths and coordinates must be finite numbers.",
         "ValueError: Value must be a finite number."},
        {-inf, LengthRounding::add_half_truncate, "ValueError: Lengths and coordinates must be finite numbers.",
         "ValueError: Value must be a finite number."},
        {1e14, LengthRounding::nearest, "OverflowError: Length or coordinate value out of range.",
         "OverflowError: Value out of range."},
        {-1e14, LengthRounding::add_half_truncate, "OverflowError: Length or coordinate value out of range.",
         "OverflowError: Value out of range."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value);
        // 7 is a marker: after both failed calls it must still be there, so a caller's variable
        // keeps its value when a conversion fails.
        int64_t out = 7;
        EXPECT_FALSE(to_integer_length(c.value, out, c.rounding));
        EXPECT_EQ(take_error(), c.standard);
        EXPECT_FALSE(to_integer_length(c.value, out, c.rounding, own));
        EXPECT_EQ(take_error(), c.custom);
        EXPECT_EQ(out, 7);
    }
    // A product of exactly -2^63: the nearest rule takes it; the other refuses it, since adding the
    // half changes nothing at that magnitude and the open lower end of its range excludes it.
    int64_t out = 0;
    const double lowest = -9223372036854775808.0 / 100000;
    // Dividing by 100000 and multiplying again need not return the same double. If it did not
    // here, the checks below would miss the exact end of the range, so this is established first.
    ASSERT_EQ(lowest * 100000, -9223372036854775808.0);
    EXPECT_TRUE(to_integer_length(lowest, out));
    EXPECT_EQ(out, std::numeric_limits<int64_t>::min());
    EXPECT_FALSE(to_integer_length(lowest, out, LengthRounding::add_half_truncate));
    EXPECT_EQ(take_error(), "OverflowError: Length or coordinate value out of range.");
}

TEST(FrameConvert, LengthArguments) {
    int64_t length = 0;
    // 2.5e-5 gives 2.5 units, which the default rule rounds to 3; -2.5e-5 under the other rule
    // gives -2.5 + 0.5 = -2.
    ASSERT_TRUE(parse_length(eval("2.5e-5").borrow(), length));
    EXPECT_EQ(length, 3);
    ASSERT_TRUE(parse_length(eval("-2.5e-5").borrow(), length, LengthRounding::add_half_truncate));
    EXPECT_EQ(length, -2);
    // Text is not parsed as a number, and the TypeError carries Python's own wording.
    EXPECT_FALSE(parse_length(eval("'1'").borrow(), length));
    EXPECT_EQ(take_error(), "TypeError: must be real number, not str");
    EXPECT_FALSE(parse_length(eval("float('inf')").borrow(), length));
    EXPECT_EQ(take_error(), "ValueError: Lengths and coordinates must be finite numbers.");

    tessel::Vector2i point;
    ASSERT_TRUE(parse_grid_vector(eval("(1.5, -2e-5)").borrow(), "p", true, point));
    EXPECT_EQ(point, (tessel::Vector2i{{150000, -2}}));
    // An optional None counts as success and writes zeros. `point` still held (150000, -2) from
    // the call above, so this shows that it is overwritten and not skipped.
    ASSERT_TRUE(parse_grid_vector(Py_None, "p", false, point));
    EXPECT_EQ(point, (tessel::Vector2i{{0, 0}}));
    EXPECT_FALSE(parse_grid_vector(Py_None, "p", true, point));
    EXPECT_EQ(take_error(), "TypeError: 'p' cannot be 'None'.");
    // 1e300 is finite but far outside the integer range once scaled.
    EXPECT_FALSE(parse_grid_vector(eval("(0, 1e300)").borrow(), "p", true, point));
    EXPECT_EQ(take_error(), "OverflowError: Length or coordinate value out of range.");

    std::vector<tessel::Vector2i> points;
    ASSERT_TRUE(parse_grid_points(eval("[(0, 1), 2j]").borrow(), "q", true, points));
    EXPECT_EQ(points, (std::vector<tessel::Vector2i>{{{0, 100000}}, {{0, 200000}}}));
    EXPECT_FALSE(parse_grid_points(eval("[(0, 1), (2,)]").borrow(), "q", true, points));
    EXPECT_EQ(take_error(), "RuntimeError: Error parsing item 'q[1]'.");
    // The item has the right shape and fails in the unit conversion, so the message is the general
    // one and does not name the item, unlike the malformed point just before.
    EXPECT_FALSE(parse_grid_points(eval("[(0, float('nan'))]").borrow(), "q", true, points));
    EXPECT_EQ(take_error(), "ValueError: Lengths and coordinates must be finite numbers.");

    std::vector<int64_t> lengths;
    ASSERT_TRUE(to_integer_lengths({0.5, -1e-5}, lengths));
    EXPECT_EQ(lengths, (std::vector<int64_t>{50000, -1}));
    int64_t first = 0, second = 9;
    // The values are converted in order up to the first failure. 1.0 is stored in `first`, NaN
    // then raises the ValueError, and 1e300, which would raise an OverflowError, is not reached.
    // Results already stored are not undone.
    EXPECT_FALSE(to_integer_lengths({{1.0, &first}, {std::nan(""), &second}, {1e300, &first}}));
    EXPECT_EQ(take_error(), "ValueError: Lengths and coordinates must be finite numbers.");
    EXPECT_EQ(first, 100000);
}

TEST(FrameConvert, LengthsBackToUserUnits) {
    for (int64_t units : {int64_t(0), int64_t(3), int64_t(-150000), int64_t(1) << 60}) {
        // `length_object` gives a new reference, which `PyRef` takes over and releases.
        PyRef value(length_object(units));
        ASSERT_TRUE(value);
        // Divided, not multiplied by 1e-5: the two differ in the last bit for some values.
        EXPECT_EQ(PyFloat_AsDouble(value.borrow()), double(units) / 100000.0) << units;
        EXPECT_EQ(to_user_length(double(units)), double(units) / 100000.0) << units;
    }

    int64_t out = 0;
    // The 128-bit type is needed to form the neighbours just outside the 64-bit range: `top + 1`
    // and `-top - 2` would overflow in int64_t.
    const __int128 top = std::numeric_limits<int64_t>::max();
    ASSERT_TRUE(narrow_length(top, out));
    EXPECT_EQ(out, std::numeric_limits<int64_t>::max());
    ASSERT_TRUE(narrow_length(-top - 1, out));
    EXPECT_EQ(out, std::numeric_limits<int64_t>::min());
    for (__int128 outside : {top + 1, -top - 2}) {
        EXPECT_FALSE(narrow_length(outside, out));
        EXPECT_EQ(take_error(), "OverflowError: Length or coordinate value out of range.");
    }
}

TEST(FrameConvert, FileNames) {
    // An empty error: the name converts to `path`; otherwise nothing is written.
    struct Case { const char* source; const char* path; const char* error; };
    const Case cases[] = {
        {"'out/a.vxf'", "out/a.vxf", ""},
        {"b'raw/b.vxf'", "raw/b.vxf", ""},
        {"__import__('pathlib').PurePosixPath('dir', 'c.ply')", "dir/c.ply", ""},
        {"''", "", ""},
        {"None", nullptr, "TypeError: expected str, bytes or os.PathLike object, not NoneType"},
        {"3", nullptr, "TypeError: expected str, bytes or os.PathLike object, not int"},
        {"'a\\0b'", nullptr, "ValueError: embedded null byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const bool converts = c.path != nullptr;
        // An optional is needed because the empty name is a valid result: '' converts to an empty
        // string, which must differ from having no value at all.
        const std::optional<std::string> expected = converts ? std::optional<std::string>(c.path) : std::nullopt;
        // The marker shows that a failed conversion leaves the caller's string alone.
        std::string path = "kept";
        EXPECT_EQ(file_path(eval(c.source).borrow(), path), converts);
        EXPECT_EQ(take_error(), c.error);
        EXPECT_EQ(path, expected.value_or("kept"));
        std::optional<std::string> argument;
        // This variant follows the converter convention of Python's argument parsing: it takes the
        // address of the target and returns 1 for success or 0 with an exception set.
        EXPECT_EQ(file_path_argument(eval(c.source).borrow(), &argument), converts ? 1 : 0);
        EXPECT_EQ(take_error(), c.error);
        EXPECT_EQ(argument, expected);
    }
    // A non-ASCII name arrives as the file-system encoding's bytes.
    std::string encoded;
    // The doubled backslashes reach Python as escapes, so the name is decoded there and does not
    // depend on the encoding of the C++ source.
    ASSERT_TRUE(file_path(eval("'d\\u00e9j\\u00e0.vxf'").borrow(), encoded));
    // The expected bytes come from Python's own `os.fsencode`, so the test holds under whatever
    // file-system encoding is in use.
    PyRef expected(eval("__import__('os').fsencode('d\\u00e9j\\u00e0.vxf')"));
    EXPECT_EQ(encoded, std::string(PyBytes_AS_STRING(expected.borrow()), PyBytes_GET_SIZE(expected.borrow())));
}

TEST(FrameConvert, ExpressionArgument) {
    // The type has to be ready before an instance is created from it further down.
    ASSERT_GE(PyType_Ready(expression_type()), 0);
    // The target starts with one parameter, "u", as entry 0. A number or a text is appended as
    // entry 1 under a generated name.
    tessel::Expression target({"u"});
    ASSERT_TRUE(parse_expression_or_number(target, eval("0.6").borrow(), "fill", true));
    ASSERT_EQ(target.entries.size(), 2u);
    EXPECT_EQ(target.entries[1].name, "unnamed_0");
    EXPECT_EQ(target.entries[1].value, 0.6);

    tessel::Expression text({"u"});
    ASSERT_TRUE(parse_expression_or_number(text, eval("'2 * u'").borrow(), "fill", true));
    EXPECT_EQ(text.entries[1].name, "unnamed_0");
    EXPECT_EQ(text.entries[1].expression, "2 * u");
    // Text is stored as given; it is not compiled by the parsing call.
    EXPECT_FALSE(text.compiled);

    PyRef source(PyObject_CallFunction(reinterpret_cast<PyObject*>(expression_type()), "s(ss)", "t", "a", "t * 2"));
    ASSERT_TRUE(source);
    tessel::Expression copied({"u"});
    // An expression object replaces the whole content: the parameter "u" gives way to "t", and the
    // compiled state comes along. Evaluated at 0.5, "t * 2" gives 1.0.
    ASSERT_TRUE(parse_expression_or_number(copied, source.borrow(), "fill", true));
    EXPECT_EQ(copied.parameter_count, 1u);
    EXPECT_EQ(copied.entries[0].name, "t");
    EXPECT_TRUE(copied.compiled);
    ASSERT_TRUE(copied.evaluate(0.5));
    EXPECT_EQ(copied.values(), std::vector<double>{1.0});

    EXPECT_FALSE(parse_expression_or_number(target, eval("'x'.encode()").borrow(), "fill", true));
    // `rfind` with position 0 tests for a prefix, so the exception type is pinned but not the rest
    // of the message.
    EXPECT_EQ(take_error().rfind("TypeError", 0), 0u);
    EXPECT_TRUE(parse_expression_or_number(target, Py_None, "fill", false));
    EXPECT_FALSE(parse_expression_or_number(target, Py_None, "fill", true));
    EXPECT_EQ(take_error(), "TypeError: 'fill' cannot be 'None'.");
}

}  // namespace
}  // namespace veltrix::test_convert
