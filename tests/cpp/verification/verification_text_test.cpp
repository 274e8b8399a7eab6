// The text operations of the verification readers: lines and terminators, blanks, quoted words,
// keyword phrases and ASCII upper case.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "verification/verification_text.hpp"

namespace tessel::test_verification_text {
namespace {

// Checks the text helpers against tables of input and expected output, so a new edge case is one
// more row. Splitting must lose nothing: each row also joins the line texts and terminators back
// together and compares the result with the input. The word and keyword tables fix where a token
// starts and ends. The file test sends bytes through a real file and expects them back unchanged.
TEST(VerificationText, SplitLinesKeepsTerminators) {
    struct Case {
        std::string text;
        std::vector<DeckLine> lines;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"one", {{"one", ""}}},
        {"one\n", {{"one", "\n"}}},
        {"a\r\nb\nc", {{"a", "\r\n"}, {"b", "\n"}, {"c", ""}}},
        {"\n\r\n", {{"", "\n"}, {"", "\r\n"}}},
        {"a\rb\r", {{"a\rb\r", ""}}},  // a carriage return alone ends nothing
        {"x\r\r\n", {{"x\r", "\r\n"}}},
    };
    for (const Case& c : cases) {
        const std::vector<DeckLine> lines = split_lines(c.text);
        EXPECT_EQ(lines, c.lines) << c.text;
        std::string joined;
        for (const DeckLine& line : lines) joined += line.text + line.terminator;
        EXPECT_EQ(joined, c.text);
    }
}

TEST(VerificationText, TrimAndWords) {
    EXPECT_EQ(trim_blanks(" \t\v\f\r "), "");
    EXPECT_EQ(trim_blanks("\t a b \r"), "a b");
    EXPECT_EQ(trim_blanks("\na\n"), "\na\n");  // a line feed is not a blank
    struct Case {
        std::string text;
        std::vector<std::string> words;
    };
    // A closing quote ends its word even with no blank after it, so "a""b" gives a and b instead
    // of one word holding a quote. An unclosed quote runs to the end of the text and keeps the
    // trailing blank.
    const std::vector<Case> cases = {
        {"", {}},
        {"  LAYOUT\tPATH  ", {"LAYOUT", "PATH"}},
        {"\"a b\" c", {"a b", "c"}},
        {"\"\"x", {"", "x"}},              // empty quoted word, the next word starts at once
        {"\"a\"\"b\"", {"a", "b"}},
        {"\"open to the end ", {"open to the end "}},
        {"a\"b c", {"a\"b", "c"}},        // a quote inside a word is ordinary
    };
    for (const Case& c : cases) EXPECT_EQ(split_words(c.text), c.words) << c.text;
}

TEST(VerificationText, MatchKeywords) {
    struct Case {
        std::string line;
        std::string phrase;
        bool match;
        std::string rest;
    };
    // On a match, rest starts right after the last keyword character, with its leading blank still
    // there. The blank in a phrase stands for a run of blanks and tabs but not for none, so
    // LAYOUTPATH fails. PATHS fails because a keyword must end where the word ends.
    const std::vector<Case> cases = {
        {"LAYOUT PATH \"a.gds\"", "LAYOUT PATH", true, " \"a.gds\""},
        {"  layout \t Path a", "LAYOUT PATH", true, " a"},
        {"LAYOUT PATHS a", "LAYOUT PATH", false, ""},
        {"LAYOUT PATH", "LAYOUT PATH", true, ""},
        {"LAYOUT PAT", "LAYOUT PATH", false, ""},
        {"LAYOUTPATH", "LAYOUT PATH", false, ""},
        {"#decrypt", "#DECRYPT", true, ""},
        {"INCLUDE\tx", "INCLUDE", true, "\tx"},
    };
    for (const Case& c : cases) {
        // The preset text tells a rest that was left alone from one that was emptied.
        std::string rest = "unchanged";
        EXPECT_EQ(match_keywords(c.line, c.phrase, rest), c.match) << c.line;
        EXPECT_EQ(rest, c.match ? c.rest : "unchanged") << c.line;
    }
    // Byte 0xE9 must pass through as it is; an upper-casing that follows a Latin-1 locale would
    // change it.
    EXPECT_EQ(to_upper("aZz_\xe9q"), "AZZ_\xe9Q");
}

TEST(VerificationText, ReadTextFileIsBinary) {
    const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / "verification_text_bytes.txt";
    // The explicit length of 7 keeps the embedded zero byte, at which a plain C string would end.
    const std::string bytes("a\r\nb\0c\n", 7);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path, std::ios::binary) << bytes;
    std::string text = "old";
    ASSERT_TRUE(read_text_file(path, text));
    EXPECT_EQ(text, bytes);
    std::filesystem::remove(path);
    text = "old";
    EXPECT_FALSE(read_text_file(path, text));
    EXPECT_EQ(text, "old");
    EXPECT_FALSE(read_text_file(std::filesystem::path(::testing::TempDir()), text));  // a directory
    EXPECT_EQ(text, "old");
}

}  // namespace
}  // namespace tessel::test_verification_text
