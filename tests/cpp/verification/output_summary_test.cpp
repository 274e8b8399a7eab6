// The engine-output summary of error messages: line splitting and the last-50-lines cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "verification/output_summary.hpp"

namespace tessel::test_output_summary {
namespace {

std::string numbered_lines(int first, int last, const std::string& ending) {
    std::string text;
    for (int line = first; line <= last; ++line) text += "line " + std::to_string(line) + ending;
    return text;
}

TEST(OutputSummary, ShortOutputsAreShownWhole) {
    struct Case {
        std::string output, summary;
    };
    // One final line feed is dropped, so "one" and "one\n" read the same, while "\n" counts as one
    // empty line and not as no output. Carriage returns stay. The last case needs explicit
    // lengths, 4 and 21, because a zero byte would otherwise end the strings early.
    const std::vector<Case> cases = {
        {"", "Calibre's output: (none)"},
        {"\n", "Calibre's output:\n"},
        {"one", "Calibre's output:\none"},
        {"one\n", "Calibre's output:\none"},
        {"one\n\ntwo\r\n", "Calibre's output:\none\n\ntwo\r"},
        {std::string("a\0b\n", 4), std::string("Calibre's output:\na\0b", 21)},
    };
    for (const Case& c : cases) EXPECT_EQ(summarize_output(c.output, "Calibre"), c.summary);
}

TEST(OutputSummary, LongOutputsKeepTheLastFiftyLines) {
    // Fifty lines are still shown whole, under the heading without a count; the cut starts at
    // fifty-one.
    EXPECT_EQ(summarize_output(numbered_lines(1, 50, "\n"), "KLayout"),
              "KLayout's output:\n" + numbered_lines(1, 49, "\n") + "line 50");
    const std::string tail = "\n" + numbered_lines(2, 50, "\n") + "line 51";
    EXPECT_EQ(summarize_output(numbered_lines(1, 51, "\n"), "KLayout"),
              "KLayout's output, last 50 of 51 lines:" + tail);
    // Without the final line feed the count is the same.
    EXPECT_EQ(summarize_output(numbered_lines(1, 50, "\n") + "line 51", "KLayout"),
              "KLayout's output, last 50 of 51 lines:" + tail);
    // Fifty-one line feeds alone are fifty-one empty lines.
    EXPECT_EQ(summarize_output(std::string(51, '\n'), "KLayout"),
              "KLayout's output, last 50 of 51 lines:" + std::string(50, '\n'));
    // The first line kept is 100000 - 50 + 1 = 99951.
    EXPECT_EQ(summarize_output(numbered_lines(1, 100000, "\r\n"), "KLayout"),
              "KLayout's output, last 50 of 100000 lines:\n" + numbered_lines(99951, 99999, "\r\n") + "line 100000\r");
}

}  // namespace
}  // namespace tessel::test_output_summary
