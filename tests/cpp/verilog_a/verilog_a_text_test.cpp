// Verilog-A text rules: identifier sanitising, number literals, quoted texts and the fixed tables.
#include <gtest/gtest.h>

#include <cctype>
#include <complex>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "verilog_a/verilog_a_builder.hpp"

namespace tessel::test_verilog_a_text {
namespace {

// Holds std::string and not a C string so that inputs with an embedded zero byte keep their full
// length.
struct TextCase {
    std::string input;
    std::string expected;
};

TEST(VerilogAText, SanitizedIdentifiers) {
    // Each character that can't stand in an identifier becomes one underscore, counted by
    // character and not by byte. Then underscores at both ends go, an empty rest becomes "model",
    // and a leading digit or a reserved word gets the "m_" prefix. The reserved check is
    // case-sensitive, so "Module" passes. The split literal before "b" is needed because a hex
    // escape would otherwise take the b as another digit.
    const std::vector<TextCase> cases = {
        {"a-b", "a_b"},
        {"__x__", "x"},
        {"a  b", "a__b"},
        {"2port", "m_2port"},
        {"module", "m_module"},
        {"Module", "Module"},
        {"", "model"},
        {"___", "model"},
        {"\xc3\xa9\xc3\xa8", "model"},         // only non-ASCII letters
        {"a\xc3\xa9" "b", "a_b"},              // one character, one underscore
        {"a\xe2\x82\xac\xf0\x9f\x98\x80z", "a__z"},  // three- and four-byte characters
        {"_a_", "a"},
        {"9", "m_9"},
        {"inout", "m_inout"},
        {"Inout", "Inout"},
        {"inout2", "inout2"},
        {"abs", "abs"},
        {"gnd", "gnd"},
        {"electrical", "electrical"},
        {"_module_", "m_module"},  // reserved once its underscores are gone
        {"x_2", "x_2"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(sanitize_identifier(c.input), c.expected) << quote(c.input);
    }
}

TEST(VerilogAText, HostileNamesBecomePlainIdentifiers) {
    // Names that try to close a statement, open a comment, start a directive or end the module.
    const std::vector<TextCase> cases = {
        {"p; V(out) <+ 1e9", "p__V_out_____1e9"},
        {"x\n endmodule\nmodule evil(", "x__endmodule_module_evil"},
        {"a/*b*/c", "a__b__c"},
        {"`include \"x\"", "include__x"},
        {"n\"); $finish; (\"", "n_____finish"},
        {std::string("a\0b", 3), "a_b"},
        {"\\escaped ", "escaped"},
    };
    // In the first name the five characters between "out" and "1e9" each become an underscore, so
    // runs aren't collapsed. In the second the final parenthesis becomes an underscore and is then
    // stripped.
    for (const TextCase& c : cases) {
        const std::string id = sanitize_identifier(c.input);
        EXPECT_EQ(id, c.expected) << quote(c.input);
        for (const char ch : id) {
            // The cast matters: isalnum has undefined behaviour for a negative char, which a byte
            // above 0x7f can be.
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_') << quote(id);
        }
    }
}

TEST(VerilogAText, NumbersAreThePrintfScientificText) {
    // Seventeen digits after the point make eighteen significant ones, enough to read back the
    // same double, which is why 0.1 shows its trailing 6. The sign of negative zero is kept, and
    // the exponent grows to three digits when needed.
    const std::vector<std::pair<double, std::string>> worked = {
        {1.0, "1.00000000000000000e+00"},
        {0.1, "1.00000000000000006e-01"},
        {-2.5, "-2.50000000000000000e+00"},
        {0.0, "0.00000000000000000e+00"},
        {-0.0, "-0.00000000000000000e+00"},
        {1e100, "1.00000000000000002e+100"},
        {6.283185307179586, "6.28318530717958623e+00"},
    };
    for (const auto& [value, expected] : worked) {
        ErrorHandler errors;
        EXPECT_EQ(verilog_a_number(value, errors), expected);
        EXPECT_EQ(errors.level, ErrorHandler::none);
    }
    // Extremes checked against the C library in the C locale the tests run in.
    for (const double value : {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::min(),
                               std::numeric_limits<double>::denorm_min(), 1e-300, 123456789.0,
                               5e-324 * 3, 0.30000000000000004}) {
        // The longest text here has 25 characters, for the negative maximum with its three-digit
        // exponent, so the buffer can't truncate.
        char expected[64];
        std::snprintf(expected, sizeof(expected), "%.17e", value);
        ErrorHandler errors;
        EXPECT_EQ(verilog_a_number(value, errors), expected);
        EXPECT_EQ(errors.level, ErrorHandler::none);
    }
}

TEST(VerilogAText, NonFiniteNumbersAreReportedAndReplaced) {
    const double inf = std::numeric_limits<double>::infinity();
    // The sign of a NaN is dropped from the message, while that of an infinity is kept.
    const std::vector<std::pair<double, std::string>> cases = {
        {inf, "Cannot emit non-finite numeric value inf."},
        {-inf, "Cannot emit non-finite numeric value -inf."},
        {std::numeric_limits<double>::quiet_NaN(), "Cannot emit non-finite numeric value nan."},
        {-std::numeric_limits<double>::quiet_NaN(), "Cannot emit non-finite numeric value nan."},
    };
    for (const auto& [value, message] : cases) {
        ErrorHandler errors;
        // The replacement is the short "0.0", not the long form a real zero gets, and it is the
        // one text that sum_terms leaves out as zero.
        EXPECT_EQ(verilog_a_number(value, errors), "0.0");
        EXPECT_EQ(errors.level, ErrorHandler::error_level);
        EXPECT_EQ(errors.message, message);
    }
    ErrorHandler errors;
    verilog_a_number(inf, errors);
    verilog_a_number(-inf, errors);
    EXPECT_EQ(errors.message, "Cannot emit non-finite numeric value inf.") << "first error wins";
}

TEST(VerilogAText, QuotedTexts) {
    // Single quotes are the default. Double quotes are used when the text holds a single quote but
    // no double one; if it holds both, single quotes return and the inner ones are escaped.
    // Backslashes are doubled, and control bytes become short or hex escapes.
    const std::vector<TextCase> cases = {
        {"", "''"},
        {"abc", "'abc'"},
        {"it's", "\"it's\""},
        {"it's \"x\"", "'it\\'s \"x\"'"},
        {"say \"hi\"", "'say \"hi\"'"},
        {"a\\b", "'a\\\\b'"},
        {"\x01", "'\\x01'"},
        {"\n\r\t", "'\\n\\r\\t'"},
        {"\x1f\x7f", "'\\x1f\\x7f'"},
        {std::string("\0", 1), "'\\x00'"},
        {"\xc3\xa9", "'\xc3\xa9'"},  // bytes from 0x80 on stay
        {"\"'", "'\"\\''"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(quote(c.input), c.expected) << c.input;
    }
}

TEST(VerilogAText, QuotedTextsNeverEndEarly) {
    // A quoted text followed by more message text: the delimiter must only appear escaped inside.
    for (const std::string text : {"a'b\"c", "'\"'\"", "\\", "\\'", "x\\\"", "'''"}) {
        const std::string q = quote(text);
        ASSERT_GE(q.size(), 2U);
        const char delimiter = q.front();
        EXPECT_EQ(q.back(), delimiter);
        // Walks the bytes between the two delimiters, taking a backslash together with the byte
        // after it.
        for (size_t i = 1; i + 1 < q.size(); ++i) {
            if (q[i] == '\\') {
                ++i;  // the escaped byte
                // The escaped byte must not be the closing delimiter. For a lone backslash the
                // quoted text has four bytes and the index stops at 2; were the backslash not
                // doubled, it would reach the last byte and fail.
                ASSERT_LT(i + 1, q.size()) << q;
            } else {
                EXPECT_NE(q[i], delimiter) << q;
            }
        }
    }
}

TEST(VerilogAText, Join) {
    EXPECT_EQ(join({}, ", "), "");
    EXPECT_EQ(join({"a"}, ", "), "a");
    // A separator is added only when the text so far isn't empty, and not by position. The first
    // empty item leaves no trace, while the one after "a" does, which gives two separators in a
    // row.
    EXPECT_EQ(join({"", "a", "", "b"}, ", "), "a, , b");
    EXPECT_EQ(join({"", ""}, ", "), "");
    EXPECT_EQ(join({"a", "b", "c"}, ""), "abc");
}

TEST(VerilogAText, ConjugateDecimalDigitsAndNegligible) {
    EXPECT_EQ(conjugate({"a", ""}), (VerilogASignal{"a", ""}));
    EXPECT_EQ(conjugate({"a", "b"}), (VerilogASignal{"a", "-(b)"}));
    // Only an empty imaginary text means real. A "0.0" is negated like any other, so the signal
    // stays complex.
    EXPECT_EQ(conjugate({"a", "0.0"}), (VerilogASignal{"a", "-(0.0)"}));

    EXPECT_TRUE(is_decimal_digits("0123456789"));
    // Digits are the ASCII ones alone; the last text is a digit of another script. An empty text
    // fails as well, so a caller needs no separate length check.
    for (const std::string text : {"", "1a", "-1", " 1", "1.0", "\xd9\xa3"}) {
        EXPECT_FALSE(is_decimal_digits(text)) << quote(text);
    }

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The bound includes 1e-9 and excludes 2e-9. A complex value needs both parts to be small, and
    // NaN or an infinity is never negligible, so such a value isn't silently dropped as zero.
    EXPECT_TRUE(is_negligible(1e-9));
    EXPECT_TRUE(is_negligible(0.0));
    EXPECT_TRUE(is_negligible({0.0, -1e-10}));
    EXPECT_FALSE(is_negligible(2e-9));
    EXPECT_FALSE(is_negligible(5.0));
    EXPECT_FALSE(is_negligible({nan, 0.0}));
    EXPECT_FALSE(is_negligible({inf, 0.0}));
    EXPECT_FALSE(is_negligible({0.0, -inf}));
}

TEST(VerilogAText, FixedTables) {
    // 157 words, one space between and around them.
    ASSERT_EQ(verilog_a_reserved_words.front(), ' ');
    ASSERT_EQ(verilog_a_reserved_words.back(), ' ');
    EXPECT_EQ(verilog_a_reserved_words.find("  "), std::string_view::npos);
    size_t spaces = 0;
    for (const char ch : verilog_a_reserved_words) spaces += ch == ' ';
    // A space stands before each word and one more after the last, so 157 words need 158. Adding a
    // word to the table means changing this count.
    EXPECT_EQ(spaces, 158U);
    EXPECT_EQ(verilog_a_reserved_words.substr(0, 15), " abstol access ");
    EXPECT_EQ(verilog_a_reserved_words.substr(verilog_a_reserved_words.size() - 10), " xnor xor ");
    for (const std::string_view word : {"abstol", "xor", "inf", "genvar", "module", "analysis"}) {
        EXPECT_TRUE(is_verilog_a_reserved_word(word)) << word;
    }
    // Only whole single words match: "mod" is merely part of a listed word, and "and assign" must
    // fail even if both words stand side by side in the table. The empty text must fail too.
    for (const std::string_view word :
         {"abs", "exp", "ln", "gnd", "model", "electrical", "Module", "mod", "x", "", "and assign"}) {
        EXPECT_FALSE(is_verilog_a_reserved_word(word)) << word;
    }

    for (size_t i = 1; i < expression_functions.size(); ++i) {
        // Strictly ascending names rule out duplicates as well as disorder, so a new function has
        // to go in at its sorted place.
        EXPECT_LT(expression_functions[i - 1].name, expression_functions[i].name);
    }
    EXPECT_EQ(expression_function_arity("if"), 3);
    EXPECT_EQ(expression_function_arity("atan2"), 2);
    EXPECT_EQ(expression_function_arity("tanh"), 1);
    EXPECT_EQ(expression_function_arity("abs"), 1);
    // An arity of 0 means the name isn't a known function, so no entry in the table can use 0 for
    // a function without arguments.
    EXPECT_EQ(expression_function_arity("hypot"), 0);
    EXPECT_EQ(expression_function_arity(""), 0);

    // The first line opens a preprocessor guard and the last one closes it, so the block is
    // skipped where EFIELD is already defined. The indexes pin the line order, including the blank
    // line at 12.
    EXPECT_EQ(optical_discipline_lines[0], "`ifndef EFIELD");
    EXPECT_EQ(optical_discipline_lines[3], "    units = \"V/m\";");
    EXPECT_EQ(optical_discipline_lines[5], "    sigtype = \"optical\";");
    EXPECT_EQ(optical_discipline_lines[12], "");
    EXPECT_EQ(optical_discipline_lines[16], "`endif");
}

}  // namespace
}  // namespace tessel::test_verilog_a_text
