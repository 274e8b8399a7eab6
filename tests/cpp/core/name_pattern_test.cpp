// Whole-name regular-expression matching: results, refused patterns, and inputs that would exhaust
// a backtracking matcher.
#include "core/name_pattern.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <tuple>
#include <vector>

namespace tessel::test_name_pattern {
namespace {

// Compiles the pattern afresh on each call. A refused pattern records a failure and returns false
// without touching the empty optional, so a case that expects no match cannot pass merely because
// its pattern did not compile.
bool match(const std::string& pattern, const std::string& name) {
    const auto compiled = NamePattern::compile(pattern);
    EXPECT_TRUE(compiled.has_value()) << pattern;
    return compiled && compiled->matches(name);
}

// Both texts become std::string from a C string and so end at the first NUL byte, which is why
// names holding that byte have a test of their own.
struct MatchCase {
    const char* pattern;
    const char* name;
    bool expected;
};

TEST(NamePattern, MatchesWholeNamesOnly) {
    // Some rows pin choices that are easy to change by accident. With a|ab on ab, the first branch
    // matches only a prefix, so the second must still be tried. An empty class [] matches nothing,
    // while [^] matches even a newline that the dot refuses. Anchors inside a pattern are accepted
    // but can hold only at the ends of the name, so a^b never matches ab.
    const std::vector<MatchCase> cases = {
        {"P1", "P1", true},          {"P1", "P10", false},        {"P1", "xP1", false},
        {"P.*", "P10", true},        {"P.", "P", false},          {"", "", true},
        {"", "a", false},            {"a|ab", "ab", true},        {"(a|b)+c", "abbac", true},
        {"(?:ab){2}", "abab", true}, {"(?:ab){2}", "ababab", false}, {"a{2,}", "aaaa", true},
        {"a{2,3}", "aaaa", false},   {"a{0}b", "b", true},        {"a+?", "aaa", true},
        {"[a-c]+", "abcab", true},   {"[^a-c]", "d", true},       {"[^a-c]", "b", false},
        {"[]", "", false},           {"[^]", "\n", true},         {"[-a]", "-", true},
        {"[a-]", "-", true},         {"\\d+", "0129", true},      {"\\D", "5", false},
        {"\\w+", "a_Z9", true},      {"\\W", "_", false},         {"\\s", "\t", true},
        {"[\\d_]+", "1_2", true},    {"\\.", ".", true},          {"\\.", "x", false},
        {".", "\n", false},          {".", "\r", false},          {"\\x41\\u0042", "AB", true},
        {"\\cJ", "\n", true},
        {"^ab$", "ab", true},        {"a^b", "ab", false},        {"a$b", "ab", false},
        {"\\bab\\b", "ab", true},    {"a\\Bb", "ab", true},       {"a\\bb", "ab", false},
        {"a]", "a]", true},          {"a}", "a}", true},          {"(a*)*", "aaa", true},
        {"(|a)+b", "aab", true},     {"a**", "aa", true},         {"\\q", "q", true},
        {"GND|VDD", "VDD", true},    {"T", "t", false},
    };
    for (const MatchCase& c : cases) EXPECT_EQ(match(c.pattern, c.name), c.expected) << c.pattern << " / " << c.name;
}

TEST(NamePattern, MatchesTheNulByteThroughItsEscape) {
    // The explicit length 3 keeps the bytes after the NUL; without it the name would be just a.
    // The pattern itself holds a backslash and the digit 0, not a NUL byte.
    EXPECT_TRUE(match("a\\0b", std::string("a\0b", 3)));
    EXPECT_TRUE(match(".", std::string(1, '\0')));
}

// The standard library's ECMAScript engine agrees wherever it can decide in reasonable time.
TEST(NamePattern, AgreesWithTheStandardEngineOnSmallInputs) {
    // Ten patterns against twenty names give 200 comparisons, with names short enough that the
    // standard engine's backtracking stays cheap.
    const std::vector<std::string> patterns = {"P[0-9]+", "(a|b)*abb", "a?b?c?", "(ab|a)(bc|c)", "[^_]*_[0-9]{1,2}",
                                               "x(y|z){1,3}", ".*\\d", "(?:a+b+)+", "\\w+\\s?\\w*", "E|P\\d|T.*"};
    const std::vector<std::string> names = {"",      "P",    "P0",  "P12a", "abb",   "aabb", "abc",  "ac",
                                            "ab_1",  "a_123", "xyz", "xyzzz", "x1",  "aab",  "ab ab", "T",
                                            "Tail",  "E",    "P9",  "ababb"};
    for (const std::string& pattern : patterns) {
        const std::regex oracle(pattern, std::regex::ECMAScript);
        const auto compiled = NamePattern::compile(pattern);
        // This has to be an assertion, since the loop below dereferences the compiled pattern.
        ASSERT_TRUE(compiled) << pattern;
        for (const std::string& name : names)
            EXPECT_EQ(compiled->matches(name), std::regex_match(name, oracle)) << pattern << " / " << name;
    }
}

TEST(NamePattern, RefusesWhatIsNotAPatternOrNeedsBacktracking) {
    const std::vector<std::string> refused = {
        "(",     ")",        "a)",      "[a",       "*a",      "+",       "?",        "{",       "a{",
        "a{1",   "a{2,1}",   "a{x}",    "^*",       "$+",      "\\b*",    "[z-a]",    "[\\d-z]", "\\",
        "\\x4",  "\\u00G1",  "\\u0100", "(a)\\1",  "\\8",     "(?=a)a",   "(?!a)b",  "(?<n>a)",
        "\\01",  "\\c1",     "a{100001}"};
    for (const std::string& pattern : refused) EXPECT_FALSE(NamePattern::compile(pattern).has_value()) << pattern;
}

TEST(NamePattern, InvalidPatternMessage) {
    EXPECT_EQ(invalid_pattern_message("a("), "'a(' is not a valid regular expression.");
}

TEST(NamePattern, BoundsNestingAndProgramSize) {
    // The limit is inclusive: exactly max_nesting groups around one letter still compile and
    // match, and one more group is refused.
    const std::size_t limit = NamePattern::max_nesting;
    const std::string deepest = std::string(limit, '(') + "a" + std::string(limit, ')');
    EXPECT_TRUE(match(deepest, "a"));
    const std::string deeper = std::string(limit + 1, '(') + "a" + std::string(limit + 1, ')');
    EXPECT_FALSE(NamePattern::compile(deeper).has_value());
    // Stacked counts multiply: this automaton would need 10^6 steps.
    EXPECT_FALSE(NamePattern::compile("(?:(?:a{100}){100}){100}").has_value());
    // A long run of stacked quantifiers nests too deep to generate code for.
    EXPECT_FALSE(NamePattern::compile("a" + std::string(100000, '*')).has_value());
}

// A pattern refused for a limit is valid syntax: its message names the limit, not a syntax error,
// and quotes only the start of what may be a very long text.
TEST(NamePattern, RefusalsForALimitSaySoAndNameIt) {
    using Refusal = NamePattern::Refusal;
    const std::size_t levels = NamePattern::max_nesting + 1;
    const std::string long_literal(NamePattern::max_program_size + 1, 'a');
    // The numbers 100000 and 200 are spelled out in these expected texts, so changing
    // max_program_size or max_nesting means changing them too. Each text begins with the quote
    // that closes the quoted pattern.
    const std::string too_long = "' is too long for a name pattern: it would need more than 100000 matching steps.";
    const std::string too_deep = "' is nested too deeply for a name pattern: at most 200 levels.";
    // Quotations keep at most 40 bytes before the dots; the stacked pattern of 24 characters below
    // is therefore quoted whole.
    const std::string start40 = "'" + std::string(40, 'a') + "...";
    const std::vector<std::tuple<std::string, Refusal, std::string>> cases = {
        {"a(", Refusal::syntax, "'a(' is not a valid regular expression."},
        {"a{100001}", Refusal::too_long, "'a{100001}" + too_long},
        {"(?:(?:a{100}){100}){100}", Refusal::too_long, "'(?:(?:a{100}){100}){100}" + too_long},
        {long_literal, Refusal::too_long, start40 + too_long},
        {std::string(levels, '(') + "a" + std::string(levels, ')'), Refusal::too_deep,
         "'" + std::string(40, '(') + "..." + too_deep},
        {"a" + std::string(100000, '*'), Refusal::too_deep, "'a" + std::string(39, '*') + "..." + too_deep},
    };
    for (const auto& [pattern, expected, message] : cases) {
        // Starting from syntax in every round means that the limit cases pass only if compile
        // writes the refusal itself.
        Refusal refusal = Refusal::syntax;
        EXPECT_FALSE(NamePattern::compile(pattern, &refusal).has_value());
        EXPECT_EQ(refusal, expected) << message;
        // The message is built from the refusal that compile reported, so this checks the two
        // calls together as a caller would chain them.
        EXPECT_EQ(refused_pattern_message(pattern, refusal), message);
    }
    // A long quotation is cut before a character, never inside one.
    const std::string accents = std::string(39, 'a') + "\xc3\xa9\xc3\xa9";
    // The text is 39 letters and two characters of two bytes each, 43 bytes in all. A cut at 40
    // would split the first accented character, so the quotation steps back to 39 bytes.
    EXPECT_EQ(refused_pattern_message(accents, Refusal::too_long), "'" + std::string(39, 'a') + "..." + too_long);
}

// A backtracking engine needs time exponential in the name for these, or overflows its stack on a
// long name; the automaton answers in one pass.
TEST(NamePattern, PathologicalPatternsAndLongNames) {
    const std::string many_as(5000, 'a');
    EXPECT_FALSE(match("(a*)*b", many_as));
    EXPECT_TRUE(match("(a*)*", many_as));
    // A run of letters can be split into ones and twos in exponentially many ways, and the missing
    // c forces a backtracking engine to try them all before it can say no.
    EXPECT_FALSE(match("(a|aa)+c", many_as));

    // Five hundred loops in a row can share the 5000 letters in a vast number of ways. Any loop
    // may also match nothing, so many positions in the pattern stay possible at once for each
    // letter read.
    std::string stars;
    for (int i = 0; i < 500; ++i) stars += "a*";
    EXPECT_FALSE(match(stars + "b", many_as));
    EXPECT_TRUE(match(stars, many_as));
    EXPECT_TRUE(match(stars + "b", many_as + "b"));

    // The name has 1000002 characters and its only P and digit stand at the very end, so even the
    // failing P8 pattern is decided only at the last character.
    const std::string long_name = std::string(1000000, 'x') + "P7";
    EXPECT_TRUE(match(".*P\\d", long_name));
    EXPECT_TRUE(match("(x|y)*P7", long_name));
    EXPECT_FALSE(match("(x|y)*P8", long_name));
}

}  // namespace
}  // namespace tessel::test_name_pattern
