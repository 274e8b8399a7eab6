// Expression formulas translated to Verilog-A: emitted texts, error positions and entry scoping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "core/expression.hpp"
#include "verilog_a/verilog_a_builder.hpp"

namespace tessel::test_expression_translation {
namespace {

// The "%.17e" text of a value, as every literal of the module is written.
std::string literal(double value) {
    // The format gives 18 significant digits, and 17 are enough to read a double back exactly. The
    // longest finite text has 25 characters: sign, digit, point, 17 digits, e, sign and three
    // exponent digits.
    char text[64];
    std::snprintf(text, sizeof(text), "%.17e", value);
    return text;
}

// Keeps all that a translation leaves behind, so a test can look at the outputs, the errors and
// the builder after translate has returned.
struct Translation {
    bool ok = false;
    std::vector<VerilogASignal> outputs;
    ErrorHandler errors;
    VerilogABuilder builder;
};

// Parameters x and y stand for V(a) and V(b); one formula entry named f.
Translation translate(const std::string& formula) {
    // Inputs are matched to parameters by position, so x becomes V(a) and y becomes V(b). Each
    // signal is a pair of real and imaginary text, the second empty here.
    Expression expression({"x", "y"});
    expression.add_expression("f", formula);
    Translation t;
    t.ok = t.builder.expression(expression, {{"V(a)", ""}, {"V(b)", ""}}, "p", t.outputs, t.errors);
    return t;
}

// Gives the real text of the single output. With any other count it returns a marker text, so the
// caller's comparison fails readably instead of indexing past the end of outputs.
std::string translated(const std::string& formula) {
    Translation t = translate(formula);
    EXPECT_TRUE(t.ok) << formula << ": " << t.errors.message;
    if (t.outputs.size() != 1) return "<" + std::to_string(t.outputs.size()) + " outputs>";
    EXPECT_TRUE(t.outputs[0].imag.empty());
    return t.outputs[0].real;
}

// Each operand of an operator is put in parentheses, so the text means the same whatever
// precedence Verilog-A gives its operators. Powers group to the right: x^y^x raises x to the power
// y^x. A sign before a power covers all of it, but a sign inside an exponent belongs to the next
// operand alone, so -x^-y^x is minus x raised to (-y)^x. Signs are reduced as they are read: --x
// is plain V(a) and +-+x keeps one minus.
TEST(ExpressionTranslation, FormulasBecomeFullyParenthesisedTexts) {
    const std::string one = literal(1), two = literal(2), three = literal(3);
    struct Case {
        const char* formula;
        std::string text;
    };
    // A comma keeps the last value, so (1, 2) is 2 and sin(1, 2) is sin(2). A function written
    // without parentheses takes just the next operand, which makes sin x^2 the square of sin(x).
    // Some names change on the way: log is the natural logarithm here and becomes ln, while log10
    // becomes the Verilog-A log, and ceil is written as the negated floor of the negated argument.
    // A literal too small for a double, such as 1e-999, is accepted as 0.
    const Case cases[] = {
        {"2*x + sin(y)^2",
         "((2.00000000000000000e+00) * (V(a))) + (pow((sin(V(b))), (2.00000000000000000e+00)))"},
        {"1 + 2 * 3", "(1.00000000000000000e+00) + ((2.00000000000000000e+00) * (3.00000000000000000e+00))"},
        {"x - y - x", "((V(a)) - (V(b))) - (V(a))"},
        {"x * y / x", "((V(a)) * (V(b))) / (V(a))"},
        {"x^y^x", "pow((V(a)), (pow((V(b)), (V(a)))))"},
        {"-x^y", "-(pow((V(a)), (V(b))))"},
        {"-x", "-(V(a))"},
        {"--x", "V(a)"},
        {"+-+x", "-(V(a))"},
        {"2^-x", "pow((" + two + "), (-(V(a))))"},
        {"-x^-y^x", "-(pow((V(a)), (pow((-(V(b))), (V(a))))))"},
        {"(1, 2)", two},
        {"1, 2", two},
        {"((x))", "V(a)"},
        {"\tx\n+\ry", "(V(a)) + (V(b))"},
        {"pi()", "3.14159265358979312e+00"},
        {"pi", literal(3.141592653589793)},
        {"e", literal(2.718281828459045)},
        {"e()", literal(2.718281828459045)},
        {"0x1p4", literal(16)},
        {"0x.8", literal(0.5)},
        {"0X1P+1", two},
        {".5", literal(0.5)},
        {"3.", three},
        {"1e-999", literal(0)},
        {"2E+0", two},
        {"sin x", "sin(V(a))"},
        {"sin -x", "sin(-(V(a)))"},
        {"sin(1, 2)", "sin(" + two + ")"},
        {"sin x^2", "pow((sin(V(a))), (" + two + "))"},
        {"cos(sin(x))", "cos(sin(V(a)))"},
        {"ceil(x)", "-floor(-(V(a)))"},
        {"log(x)", "ln(V(a))"},
        {"log10(x)", "log(V(a))"},
        {"ln(x)", "ln(V(a))"},
        {"atan2(x, y)", "atan2(V(a), V(b))"},
        {"max(x, -y)", "max(V(a), -(V(b)))"},
        {"pow(x, 1)", "pow(V(a), " + one + ")"},
    };
    // The comparison is on exact text, so a change in blanks or parentheses fails it even where
    // the value would be the same.
    for (const Case& c : cases) EXPECT_EQ(translated(c.formula), c.text) << c.formula;
}

// Positions count from 1, in bytes. In "x < 1" the refused character is at 3. The end of the text
// lies one past the last byte, so "sin" without an operand reports 4.
TEST(ExpressionTranslation, SyntaxErrorsNameTheOffendingToken) {
    struct Case {
        std::string formula;
        std::string message;  // after "Unsupported TinyExpr syntax at position "
    };
    // A number stops where it no longer makes sense: "1e" is read as 1 and the leftover e is
    // reported at 2, and "0x" is read as 0 followed by x. Functions of two arguments are strict
    // about their commas: max(1, 2, 3) expects the closing parenthesis at 9, although sin(1, 2) is
    // accepted, as the comma there belongs to the argument. A character of several bytes is
    // reported whole, and a zero byte in its escaped form.
    const Case cases[] = {
        {" ", "2: unexpected token ''."},
        // The operator is consumed before the report, which names the operand after it.
        {"x % 2", "5: modulo operator is not supported."},
        {"x < 1", "3: unsupported character '<'."},
        {"x && y", "3: unsupported character '&'."},
        {"_x", "1: unsupported character '_'."},
        {"x + \xc3\xa9", "5: unsupported character '\xc3\xa9'."},
        {std::string("x\0", 2), "2: unsupported character '\\x00'."},
        {"1e", "2: unexpected token 'e'."},
        {"1e999", "1: non-finite numbers are not supported."},
        {"2 + 1e999 * x", "5: non-finite numbers are not supported."},
        {"0x", "2: unexpected token 'x'."},
        {".", "1: invalid number."},
        {"x + .e1", "5: invalid number."},
        {"sin", "4: unexpected token ''."},
        {"max(1)", "6: expected ','."},
        {"max(1, 2, 3)", "9: expected ')'."},
        {"max 1, 2", "5: expected '('."},
        {"pi(1)", "4: expected ')'."},
        {"(1", "3: expected ')'."},
        {")", "1: unexpected token ')'."},
        {"1 2", "3: unexpected token '2'."},
        {"x * * y", "5: unexpected token '*'."},
        {"foo + 1", "1: unknown identifier 'foo'."},
        {"if(x, 1)", "8: expected ','."},
        {"x % 2 < 1", "5: modulo operator is not supported."},  // only the first error is kept
    };
    for (const Case& c : cases) {
        Translation t = translate(c.formula);
        EXPECT_FALSE(t.ok) << c.formula;
        EXPECT_EQ(t.errors.message, "Unsupported TinyExpr syntax at position " + c.message) << c.formula;
        // The only entry failed, so no partial text may reach the outputs.
        EXPECT_TRUE(t.outputs.empty()) << c.formula;
    }
}

// Formulas nested far deeper than any that compiles fail with a message instead of exhausting the
// stack; a long flat chain is written with all its opening parentheses first.
TEST(ExpressionTranslation, DeepNestingFailsAndLongChainsStayFlat) {
    // Both texts are well formed, so depth is the only ground for refusing them. They reach it in
    // two ways, through parentheses and through functions applied without any, and each of these
    // needs the limit.
    for (const std::string& formula : {std::string(100000, '(') + "x" + std::string(100000, ')'),
                                       [] {
                                           std::string text;
                                           for (int i = 0; i < 100000; ++i) text += "sin ";
                                           return text + "x";
                                       }()}) {
        Translation t = translate(formula);
        EXPECT_FALSE(t.ok);
        EXPECT_NE(t.errors.message.find("nested too deeply"), std::string::npos) << t.errors.message;
    }

    std::string chain = "x";
    // Sums group to the left, so each further term wraps all that came before it. For two terms
    // the expected text is ((V(a)) + (V(b))) + (V(b)): two parentheses opened first, then two
    // equal tails. A chain of 2000 terms must pass, which means that its length may not count as
    // nesting.
    for (int i = 0; i < 2000; ++i) chain += " + y";
    std::string expected = std::string(2000, '(') + "V(a)";
    for (int i = 0; i < 2000; ++i) expected += ") + (V(b))";
    EXPECT_EQ(translated(chain), expected);

    std::string powers = "x";
    // Powers do nest, as they group to the right, and 300 of them must still be within the depth
    // limit. Each opening "pow((V(a)), (" leaves two parentheses unclosed, so 300 of them need the
    // 600 at the end.
    for (int i = 0; i < 300; ++i) powers += "^y";
    std::string nested;
    nested += "pow((V(a)), (";
    for (int i = 0; i < 299; ++i) nested += "pow((V(b)), (";
    nested += "V(b)" + std::string(600, ')');
    EXPECT_EQ(translated(powers), nested);
}

TEST(ExpressionTranslation, EntriesSeeParametersAndEarlierEntriesWithoutShadowing) {
    // The name x is given twice, for the inputs A and C. A formula that uses x must get C, the
    // later one.
    Expression expression({"x", "y", "x"});
    expression.add_expression("y", "1");       // named like a parameter: never visible by that name
    expression.add_expression("a", "x + y");   // the later parameter x wins
    expression.add_expression("b", 0.5);       // constant entry
    expression.add_expression("c", "a * b");
    expression.add_expression("a", "2");       // the first definition of a stays in effect
    expression.add_expression("d", "a");
    VerilogABuilder builder;
    // The old content must be gone after a successful call, since outputs are replaced and not
    // appended to.
    std::vector<VerilogASignal> outputs{{"stale", "stale"}};
    ErrorHandler errors;
    ASSERT_TRUE(builder.expression(expression, {{"A", "Ai"}, {"B", ""}, {"C", ""}}, "p", outputs, errors))
        << errors.message;
    // A reference to an earlier entry is replaced by that entry's whole text, with no variable
    // declared for it. The text of a therefore appears again inside c and as d. The second a still
    // produces its own output, 2, but d refers to the first.
    const std::string sum = "(C) + (B)";
    std::vector<VerilogASignal> expected{
        {literal(1), ""}, {sum, ""}, {literal(0.5), ""}, {"(" + sum + ") * (" + literal(0.5) + ")", ""},
        {literal(2), ""}, {sum, ""}};
    EXPECT_EQ(outputs, expected);
    EXPECT_TRUE(builder.declarations.empty());
    EXPECT_TRUE(builder.analog_statements.empty());
}

TEST(ExpressionTranslation, CountsConstantsAndEarlyStops) {
    {
        Expression expression({"x", "y"});
        VerilogABuilder builder;
        std::vector<VerilogASignal> outputs{{"kept", ""}};
        ErrorHandler errors;
        // Two parameters meet one input. The mismatch is found before outputs is cleared, so the
        // caller's old content survives, unlike in the next block.
        EXPECT_FALSE(builder.expression(expression, {{"V(a)", ""}}, "p", outputs, errors));
        EXPECT_EQ(errors.message, "Expression parameters do not match the inputs.");
        EXPECT_EQ(outputs.size(), 1u);  // untouched
    }
    {
        Expression expression({"x"});
        VerilogABuilder builder;
        std::vector<VerilogASignal> outputs{{"stale", ""}};
        ErrorHandler errors;
        // An expression with parameters but no formulas is no error; it succeeds and empties the
        // outputs.
        EXPECT_TRUE(builder.expression(expression, {{"V(a)", ""}}, "p", outputs, errors));
        EXPECT_TRUE(outputs.empty());
        EXPECT_EQ(errors.level, ErrorHandler::none);
    }
    {
        // The entry list of a bare object can be shorter than its parameter claim.
        Expression expression({"x"});
        // The inputs are counted against this number, so three of them are accepted. The formulas
        // would then start beyond the end of the entry list, and the call must treat that as
        // having none.
        expression.parameter_count = 3;
        VerilogABuilder builder;
        std::vector<VerilogASignal> outputs;
        ErrorHandler errors;
        EXPECT_TRUE(builder.expression(expression, {{"a", ""}, {"b", ""}, {"c", ""}}, "p", outputs, errors));
        EXPECT_TRUE(outputs.empty());
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A constant entry has no formula text, so its message names the value and gives no position.
    for (auto [value, word] : {std::pair{nan, "nan"}, std::pair{-inf, "-inf"}}) {
        Expression expression({"x"});
        expression.add_expression("a", "x");
        expression.add_expression("b", value);
        expression.add_expression("c", "x");
        VerilogABuilder builder;
        std::vector<VerilogASignal> outputs;
        ErrorHandler errors;
        EXPECT_FALSE(builder.expression(expression, {{"V(a)", ""}}, "p", outputs, errors));
        EXPECT_EQ(errors.message, std::string("Cannot emit non-finite numeric value ") + word + ".");
        // Translation stops at the failing entry: the text of a stays, and c is not reached even
        // though it is valid.
        ASSERT_EQ(outputs.size(), 1u);  // the entries before the failing one
        EXPECT_EQ(outputs[0].real, "V(a)");
    }
}

TEST(ExpressionTranslation, ConditionalsDeclareSelectedVariables) {
    // A condition holds when its value is greater than 0. and(x, y) gives y if x holds and x
    // otherwise, so 2 and 5 give 5 while 0 and 5 give 0. or(y, x) gives y if y holds and x
    // otherwise. Each of the three functions declares a variable of its own, and the output text
    // refers to it by name.
    Expression expression({"x", "y"});
    expression.add_expression("f", "if(x, 1, 2)");
    expression.add_expression("g", "and(x, y) + or(y, x)");
    expression.add_expression("h", "if(x, 1, 2) % 2");  // fails after declaring its variable
    VerilogABuilder builder;
    std::vector<VerilogASignal> outputs;
    ErrorHandler errors;
    EXPECT_FALSE(builder.expression(expression, {{"V(a)", ""}, {"V(b)", ""}}, "p", outputs, errors));
    EXPECT_EQ(errors.message, "Unsupported TinyExpr syntax at position 15: modulo operator is not supported.");
    // The failure of h does not take back what came before it: the outputs of f and g stay.
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].real, "p_condition");
    EXPECT_EQ(outputs[1].real, "(p_condition_2) + (p_condition_3)");
    std::vector<std::string> declarations{"real p_condition", "real p_condition_2", "real p_condition_3",
                                          "real p_condition_4"};
    // The variable and the statement of h are still in the builder, because they were added before
    // the modulo operator was read. After a failed call the builder holds such leftovers. The
    // numbering also runs on through the entries, as the names come from the builder and not from
    // the single formula.
    EXPECT_EQ(builder.declarations, declarations);
    std::vector<std::string> statements{
        "if ((V(a)) > 0.0) p_condition = (" + literal(1) + "); else p_condition = (" + literal(2) + ")",
        "if ((V(a)) > 0.0) p_condition_2 = (V(b)); else p_condition_2 = (V(a))",
        "if ((V(b)) > 0.0) p_condition_3 = (V(b)); else p_condition_3 = (V(a))",
        "if ((V(a)) > 0.0) p_condition_4 = (" + literal(1) + "); else p_condition_4 = (" + literal(2) + ")",
    };
    EXPECT_EQ(builder.analog_statements, statements);
}

TEST(ExpressionTranslation, UserTextsCannotInjectStatements) {
    // A hostile prefix becomes part of a sanitised identifier, never of the statement syntax.
    Expression expression({"x"});
    expression.add_expression("f", "if(x, 1, 2)");
    VerilogABuilder builder;
    std::vector<VerilogASignal> outputs;
    ErrorHandler errors;
    ASSERT_TRUE(builder.expression(expression, {{"V(a)", ""}}, "p; V(out) <+ 1", outputs, errors));
    ASSERT_EQ(builder.declarations.size(), 1u);
    // Every character of the prefix that cannot stand in an identifier has become one underscore,
    // so the semicolon and the blank after p give two. The declaration and the output must carry
    // the same sanitised name, or the module would refer to a variable it does not declare.
    EXPECT_EQ(builder.declarations[0], "real p__V_out_____1_condition");
    EXPECT_EQ(outputs[0].real, "p__V_out_____1_condition");
}

}  // namespace
}  // namespace tessel::test_expression_translation
