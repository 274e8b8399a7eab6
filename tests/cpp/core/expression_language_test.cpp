// Formula language: error positions, values, built-ins, folding, nesting bound and long chains.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "../support/small_stack.hpp"
#include "core/expression_language.hpp"

namespace tessel::test_expression_language {
namespace {

using test_support::run_on_small_stack;

constexpr double pi = 3.141592653589793;

// Compares the low five bits of kind, so flag bits above them, where a kind carries any, do not
// change the answer.
bool is_constant(const ExpressionNode& node) { return (node.kind & 31) == ExpressionNode::constant; }
bool is_variable(const ExpressionNode& node) { return (node.kind & 31) == ExpressionNode::variable; }

std::string repeat(const std::string& piece, int count) {
    std::string out;
    // The count must not be negative: the cast to an unsigned size would turn it into a huge
    // reservation. An empty piece is fine and gives an empty text, which the nesting cases without
    // a closer rely on.
    out.reserve(piece.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

// Compiles with x as the only variable.
ExpressionTree compile_with_x(const std::string& text, const double& x, int32_t* position) {
    // The array dies when this function returns, but the tree lives on and reads the value through
    // the address of x. So x has to outlive the tree, and a temporary passed for it would leave
    // the tree pointing at nothing.
    ExpressionVariable variables[] = {{"x", &x}};
    return compile_expression_text(text.c_str(), variables, 1, position);
}

struct ErrorCase {
    const char* text;
    int32_t position;
};

class ExpressionLanguageErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(ExpressionLanguageErrors, FailAtTheOffendingToken) {
    double x = 2;
    int32_t position = 0;
    ExpressionTree tree = compile_with_x(GetParam().text, x, &position);
    EXPECT_EQ(tree, nullptr);
    // A position counts the bytes from the start of the text to the end of the token that failed;
    // 0 is kept for success.
    EXPECT_EQ(position, GetParam().position);
}

// In "max(1,2,3)" the second comma is one argument too many and is byte 8. In "(1+2" the text ends
// too early, so its length, 4, is reported. An empty text gives 1, since 0 would read as success.
// A lone dot is no number and is not counted: "1+." gives 2. In the last case the two-byte letter
// starts at byte 3, and the report stops at that first byte.
INSTANTIATE_TEST_SUITE_P(Expression, ExpressionLanguageErrors,
                         testing::Values(ErrorCase{"1 +/ 2", 4}, ErrorCase{"foo + 1", 3},
                                         ErrorCase{"(1+2", 4}, ErrorCase{"1+2)", 4},
                                         ErrorCase{"max(1)", 6}, ErrorCase{"max(1,2,3)", 8},
                                         ErrorCase{"max(1 2)", 7}, ErrorCase{"2 3", 3},
                                         ErrorCase{"pi(", 3}, ErrorCase{"pi(1)", 4},
                                         ErrorCase{"sin", 3}, ErrorCase{".", 1}, ErrorCase{"1e", 2},
                                         ErrorCase{"5 $", 3}, ErrorCase{"2x", 2}, ErrorCase{"", 1},
                                         ErrorCase{"   ", 3}, ErrorCase{"1+.", 2},
                                         ErrorCase{"xy", 2}, ErrorCase{"if(1, 2)", 8},
                                         ErrorCase{"max 1", 5}, ErrorCase{"_x", 1},
                                         ErrorCase{"2 \xc3\xa9", 3}));

struct ValueCase {
    const char* text;
    double value;
};

class ExpressionLanguageValues : public testing::TestWithParam<ValueCase> {};

TEST_P(ExpressionLanguageValues, EvaluateWithXEqualTwo) {
    double x = 2;
    // Starts at a value that is neither success nor a place in the text, so the check for 0 below
    // shows that compiling wrote it.
    int32_t position = -2;
    ExpressionTree tree = compile_with_x(GetParam().text, x, &position);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(position, 0);
    EXPECT_DOUBLE_EQ(evaluate_expression_tree(tree.get()), GetParam().value);
}

// Powers group from the right: 2^3^2 is 2^9 = 512. A sign before the whole chain is applied last,
// so -2^2 is -4, but a sign inside an exponent belongs to its number: 2^-3^2 is 2^((-3)^2) = 512.
// A function without brackets binds tighter than a power, so sin x^2 is the square of sin x. A
// comma list yields its last value, hence (1,2)*3 is 6. The remainder takes the sign of the left
// side: -7 % 3 is -1.
INSTANTIATE_TEST_SUITE_P(
    Expression, ExpressionLanguageValues,
    testing::Values(ValueCase{"-2^2", -4}, ValueCase{"2^3^2", 512}, ValueCase{"2^-3^2", 512},
                    ValueCase{"-2^-2", -0.25}, ValueCase{"-x^2", -4}, ValueCase{"--2", 2},
                    ValueCase{"2*-3", -6}, ValueCase{"sin x^2", std::pow(std::sin(2.0), 2)},
                    ValueCase{"sin -x", -std::sin(2.0)}, ValueCase{"abs -2^2", 4},
                    ValueCase{"sin(1, 2)", std::sin(2.0)}, ValueCase{"(1,2)*3", 6},
                    ValueCase{"2^(1,3)", 8}, ValueCase{"if(0, 1, 2)", 2}, ValueCase{"and(2, 3)", 3},
                    ValueCase{"and(-1, 3)", -1}, ValueCase{"or(0, 5)", 5}, ValueCase{"or(2, 5)", 2},
                    ValueCase{"10 % 3", 1}, ValueCase{"-7 % 3", -1}, ValueCase{"pi()", pi},
                    ValueCase{"ln e", 1}, ValueCase{"log10 1000", 3}, ValueCase{"atan2(1, 0)", pi / 2},
                    ValueCase{"1/0", std::numeric_limits<double>::infinity()},
                    // Only signs written in front of the chain cover it; a bracketed base keeps its own.
                    ValueCase{"(-2)^2", 4}, ValueCase{"-(-2)^2", -4}, ValueCase{"(-x)^3", -8}, ValueCase{"+-+x", -2}, ValueCase{"2 ^ 1 ^ 3 * 3", 6},
                    ValueCase{"1 - 2 - 3", -4}, ValueCase{"12 / 3 / 2", 2}, ValueCase{"0x10 + 1e1", 26},
                    ValueCase{".5 *\t\r\nx", 1}));

TEST(ExpressionLanguage, BuiltinTableIsSortedAndPure) {
    ASSERT_EQ(expression_builtins.size(), 26u);
    // The comparison is strict, so it rules out a name listed twice as well as a wrong order. A
    // new built-in has to go in at its sorted place, and the count above changes with it.
    for (std::size_t i = 1; i < expression_builtins.size(); ++i)
        EXPECT_LT(std::string_view(expression_builtins[i - 1].name), std::string_view(expression_builtins[i].name));
    for (const ExpressionBuiltin& builtin : expression_builtins) {
        ExpressionNode node;
        node.kind = builtin.kind;
        EXPECT_TRUE(node.is_function() && node.is_pure()) << builtin.name;
    }
}

struct BuiltinCase {
    const char* text;
    double value;
};

// Every built-in name reaches its own function; the lookup bisects, so this also checks the order.
class ExpressionLanguageBuiltins : public testing::TestWithParam<BuiltinCase> {};

TEST_P(ExpressionLanguageBuiltins, NameSelectsItsFunction) {
    int32_t position = -2;
    // Compiles and evaluates in one call with no variables, so a name in these texts can only be a
    // built-in.
    EXPECT_DOUBLE_EQ(interpret_expression_text(GetParam().text, &position), GetParam().value);
    EXPECT_EQ(position, 0);
}

// Arguments are picked so that a mixed-up function shows. atan2(-1, -2) differs from atan of the
// quotient, pow(2, 10) from pow(10, 2), and floor -1.25 gives -2 where cutting off the fraction
// would give -1. Both ln and log are the natural logarithm. "and" gives its second argument if the
// first is positive, otherwise the first; "or" gives the first if it is positive, otherwise the
// second.
INSTANTIATE_TEST_SUITE_P(
    Expression, ExpressionLanguageBuiltins,
    testing::Values(BuiltinCase{"abs(-1.5)", 1.5}, BuiltinCase{"acos 0.25", std::acos(0.25)},
                    BuiltinCase{"and(0.5, 7)", 7}, BuiltinCase{"asin 0.25", std::asin(0.25)},
                    BuiltinCase{"atan 0.25", std::atan(0.25)},
                    BuiltinCase{"atan2(-1, -2)", std::atan2(-1.0, -2.0)}, BuiltinCase{"ceil 1.25", 2},
                    BuiltinCase{"cos 0.25", std::cos(0.25)}, BuiltinCase{"cosh 0.25", std::cosh(0.25)},
                    BuiltinCase{"e", std::exp(1.0)}, BuiltinCase{"exp 0.25", std::exp(0.25)},
                    BuiltinCase{"floor -1.25", -2}, BuiltinCase{"if(-1, 2, 3)", 3},
                    BuiltinCase{"ln 5", std::log(5.0)}, BuiltinCase{"log 5", std::log(5.0)},
                    BuiltinCase{"log10 5", std::log10(5.0)}, BuiltinCase{"max(1, 3)", 3},
                    BuiltinCase{"min(1, 3)", 1}, BuiltinCase{"or(-1, 4)", 4}, BuiltinCase{"pi", pi},
                    BuiltinCase{"pow(2, 10)", 1024}, BuiltinCase{"sin 0.25", std::sin(0.25)},
                    BuiltinCase{"sinh 0.25", std::sinh(0.25)}, BuiltinCase{"sqrt 2", std::sqrt(2.0)},
                    BuiltinCase{"tan 0.25", std::tan(0.25)}, BuiltinCase{"tanh 0.25", std::tanh(0.25)},
                    // NaN is not positive; max and min pass over a NaN argument.
                    BuiltinCase{"if(0/0, 1, 2)", 2}, BuiltinCase{"or(0/0, 4)", 4},
                    BuiltinCase{"max(0/0, 1)", 1}, BuiltinCase{"min(2, 0/0)", 2}));

TEST(ExpressionLanguage, NanStaysNan) {
    // NaN is not positive, so "and" hands back its first argument, the NaN itself. The checks use
    // isnan because NaN compares unequal even to itself.
    EXPECT_TRUE(std::isnan(interpret_expression_text("and(0/0, 4)")));
    EXPECT_TRUE(std::isnan(interpret_expression_text("sqrt -1")));
    EXPECT_TRUE(std::isnan(evaluate_expression_tree(nullptr)));
    free_expression_tree(ExpressionTree{});  // an empty tree is ignored
}

TEST(ExpressionLanguage, InterpretReportsPosition) {
    int32_t position = -2;
    EXPECT_EQ(interpret_expression_text("1 + 2", &position), 3);
    EXPECT_EQ(position, 0);
    EXPECT_TRUE(std::isnan(interpret_expression_text("1 + foo", &position)));
    EXPECT_EQ(position, 7);
}

TEST(ExpressionLanguage, VariablesMatchWholeNamesAndFirstWins) {
    double first = 1, second = 2, longer = 3;
    ExpressionVariable variables[] = {{"y", &first}, {"y", &second}, {"yy", &longer}};
    int32_t position = -2;
    auto compile = [&](const char* text, std::size_t count) {
        // The count is passed apart from the array, so one array can serve both with all its names
        // and with the last one cut off.
        return compile_expression_text(text, variables, count, &position);
    };
    ExpressionTree tree = compile("y * 10", 3);
    ASSERT_NE(tree, nullptr);
    // The first y holds 1, which gives 10; binding to the second would give 20.
    EXPECT_EQ(evaluate_expression_tree(tree.get()), 10);
    first = 5;  // read at evaluation, not at compilation
    EXPECT_EQ(evaluate_expression_tree(tree.get()), 50);
    // The temporary tree lives until the end of the full expression, so evaluating it through
    // get() in the same statement is valid.
    EXPECT_EQ(evaluate_expression_tree(compile("yy", 3).get()), 3);
    // The name is read as a whole, "y_", before it is looked up. The variable y is only its
    // beginning and must not match, and the position covers both characters.
    EXPECT_EQ(compile("y_", 3), nullptr);
    EXPECT_EQ(position, 2);
    EXPECT_EQ(compile("yy", 2), nullptr);  // only the first `count` variables are visible
    EXPECT_EQ(position, 2);
}

TEST(ExpressionLanguageFolding, ConstantSubtreesFold) {
    double x = 2;
    // The caller may pass null for the position when it does not need it.
    ExpressionTree tree = compile_with_x("2*pi", x, nullptr);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(is_constant(*tree));
    EXPECT_DOUBLE_EQ(tree->payload.value, 2 * pi);

    tree = compile_with_x("if(x, 1, 0)", x, nullptr);
    ASSERT_NE(tree, nullptr);
    // The kind of a function node holds the number of arguments added to the function base, with
    // the pure flag on top. The condition is a variable, so the call has to stay even though its
    // other two arguments are constants.
    EXPECT_EQ(tree->kind, (ExpressionNode::function + 3) | ExpressionNode::pure);
    EXPECT_TRUE(is_variable(*tree->children[0]));
    EXPECT_TRUE(is_constant(*tree->children[1]));
    EXPECT_TRUE(is_constant(*tree->children[2]));

    // The brackets matter: without them the chain groups as (x * 2) * pi, where no subtree is free
    // of x and nothing could fold.
    tree = compile_with_x("x * (2 * pi)", x, nullptr);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->arity(), 2);
    EXPECT_TRUE(is_variable(*tree->children[0]));
    EXPECT_EQ(tree->children[0]->payload.variable, &x);
    ASSERT_TRUE(is_constant(*tree->children[1]));
    EXPECT_DOUBLE_EQ(tree->children[1]->payload.value, 2 * pi);
    // Folding must leave the constant linked to the node above it.
    EXPECT_EQ(tree->children[1]->parent, tree.get());
    EXPECT_DOUBLE_EQ(evaluate_expression_tree(tree.get()), 4 * pi);
}

TEST(ExpressionLanguageFolding, VariableNamedPiHidesTheConstant) {
    double value = 7;
    ExpressionVariable variables[] = {{"pi", &value}};
    int32_t position = -2;
    ExpressionTree tree = compile_expression_text("pi", variables, 1, &position);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(is_variable(*tree));
    // A result of 8 shows two things: the name went to the variable before the built-in constant,
    // and its value was not folded in while compiling.
    value = 8;
    EXPECT_EQ(evaluate_expression_tree(tree.get()), 8);
    EXPECT_EQ(compile_expression_text("pi()", variables, 1, &position), nullptr);
    // A variable takes no brackets, not even empty ones, so the text fails at the opening bracket,
    // its third character.
    EXPECT_EQ(position, 3);
}

TEST(ExpressionLanguage, DebugListingIsPreOrderByDepth) {
    double x = 2;
    ExpressionTree tree = compile_with_x("if(x, 1, x*3)", x, nullptr);
    ASSERT_NE(tree, nullptr);
    const ExpressionNode* product = tree->children[2].get();
    char expected[512];
    // Node addresses change from run to run, so the expected text is built from the tree under
    // test. A node is indented by one space per level. A function line shows its number of
    // arguments and the addresses of its children, a variable line the address it is bound to, and
    // a constant line its value.
    std::snprintf(expected, sizeof expected,
                  "f3 %p %p %p\n bound %p\n 1.000000\n f2 %p %p\n  bound %p\n  3.000000\n",
                  static_cast<const void*>(tree->children[0].get()),
                  static_cast<const void*>(tree->children[1].get()), static_cast<const void*>(product),
                  static_cast<const void*>(&x), static_cast<const void*>(product->children[0].get()),
                  static_cast<const void*>(product->children[1].get()), static_cast<const void*>(&x));
    // Capturing has to start before the listing is printed; fetching the captured text ends it and
    // gives standard output back to the test runner.
    testing::internal::CaptureStdout();
    print_expression_tree(tree.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

// Texts nested to the bound compile (on a small stack); one level more fails at the token that
// opened it.
struct NestingCase {
    const char* name;
    std::string opener;  // repeated once per level
    std::string leaf;
    std::string closer;  // repeated once per level
    int token_end;       // characters of the opener up to and including the token opening the level
    double value;        // with x = 2 and the bound reached
};

class ExpressionLanguageNesting : public testing::TestWithParam<NestingCase> {};

TEST_P(ExpressionLanguageNesting, BoundedDepth) {
    const NestingCase& c = GetParam();
    auto text = [&](int levels) { return repeat(c.opener, levels) + c.leaf + repeat(c.closer, levels); };
    // All allowed levels are passed in full, then the opener of the next one up to its failing
    // token. Were the bound 10, the opener "-(x+" would give 4 * 10 + 2 = 42, the bracket of the
    // eleventh level.
    const int32_t expected_position = static_cast<int32_t>(c.opener.size()) * expression_max_nesting + c.token_end;
    run_on_small_stack([&] {
        double x = 2;
        int32_t position = -2;
        ExpressionTree tree = compile_with_x(text(expression_max_nesting), x, &position);
        ASSERT_NE(tree, nullptr) << position;
        EXPECT_DOUBLE_EQ(evaluate_expression_tree(tree.get()), c.value);

        EXPECT_EQ(compile_with_x(text(expression_max_nesting + 1), x, &position), nullptr);
        EXPECT_EQ(position, expected_position);
        // A text far beyond the bound fails at the same place as one that is a single level too
        // deep. The parser therefore stops at the first token over the bound, and its stack use
        // does not grow with the rest of the text.
        EXPECT_EQ(compile_with_x(text(50 * expression_max_nesting), x, &position), nullptr);
        EXPECT_EQ(position, expected_position);
    });
}

// In right_operands a level turns the inner value v into 2 + 2 * v, as the comma drops the first
// x. Starting from 2 this gives 6, 14, 30, which is 2^(levels + 2) - 2. In negated_sums the value
// swings between 2 and -4 from level to level, so the expected 2 holds for an even bound only;
// changing the bound to an odd number means changing this case.
INSTANTIATE_TEST_SUITE_P(
    Expression, ExpressionLanguageNesting,
    testing::Values(NestingCase{"parentheses", "(", "x", ")", 1, 2},
                    NestingCase{"negated_sums", "-(x+", "x", ")", 2, 2},
                    NestingCase{"two_argument_calls", "max(1,", "x", ")", 4, 2},
                    NestingCase{"one_argument_calls", "abs ", "-x", "", 3, 2},
                    NestingCase{"exponents", "1^", "x", "", 2, 1},
                    // Three right operands per level: the deepest recursion a walk can need.
                    NestingCase{"right_operands", "x,x+x*(", "x", ")", 7,
                                std::ldexp(1.0, expression_max_nesting + 2) - 2}),
    [](const testing::TestParamInfo<NestingCase>& info) { return std::string(info.param.name); });

// Left-associative chains grow trees as deep as they are long; folding, evaluation and freeing
// walk them without recursing per node.
TEST(ExpressionLanguageChains, LongChainsOnASmallStack) {
    run_on_small_stack([] {
        const int terms = 100000;
        // Halves add up without rounding at this size, so the expected results are exact: the sum
        // is 50000 and the difference 0.5 - 99999 * 0.5 = -49999.
        double x = 0.5;
        auto chain = [&](const std::string& joiner) {
            std::string text = "x";
            for (int i = 1; i < terms; ++i) text += joiner + "x";
            return text;
        };
        struct Case {
            std::string text;
            double value;
        };
        // The last two cases put the long chain inside a call and under a sign and a power, so the
        // walks also have to pass through other nodes to reach it.
        const Case cases[] = {
            {chain("+"), terms * x},
            {chain(" - "), x - (terms - 1) * x},
            {chain(","), x},
            {"max(0, " + chain("+") + ")", terms * x},
            {"-(" + chain("+") + ")^1", -terms * x},
        };
        for (const Case& c : cases) {
            int32_t position = -2;
            ExpressionTree tree = compile_with_x(c.text, x, &position);
            ASSERT_NE(tree, nullptr);
            EXPECT_EQ(position, 0);
            EXPECT_DOUBLE_EQ(evaluate_expression_tree(tree.get()), c.value);
        }

        std::string ones = "1";
        for (int i = 1; i < terms; ++i) ones += "+1";
        // All operands are constants, so the whole chain of 100000 ones must shrink to a single
        // node holding the sum.
        ExpressionTree folded = compile_with_x(ones, x, nullptr);
        ASSERT_NE(folded, nullptr);
        EXPECT_TRUE(is_constant(*folded));
        EXPECT_EQ(folded->payload.value, terms);

        // A failing compilation frees the long partial tree as well.
        int32_t position = -2;
        EXPECT_EQ(compile_with_x(chain("+") + ")", x, &position), nullptr);
        // The chain has 100000 names and 99999 signs, 199999 characters, so the stray bracket is
        // reported at 200000.
        EXPECT_EQ(position, static_cast<int32_t>(chain("+").size()) + 1);
    });
}

}  // namespace
}  // namespace tessel::test_expression_language
