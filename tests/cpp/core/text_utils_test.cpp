// Base64, XML escaping, ASCII lower case, ring clean-up, error collection and UTF-8 validation.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "core/point_runs.hpp"
#include "core/text_utils.hpp"

namespace tessel::test_text_utils {
namespace {

std::string decode_text(std::string_view text) {
    auto bytes = base64_decode(text);
    return std::string(bytes.begin(), bytes.end());
}

TEST(Base64, Encode) {
    auto enc = [](std::string s) { return base64_encode(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
    EXPECT_EQ(enc(""), "");
    EXPECT_EQ(enc("f"), "Zg==");
    EXPECT_EQ(enc("fo"), "Zm8=");
    EXPECT_EQ(enc("foo"), "Zm9v");
    EXPECT_EQ(enc("foobar"), "Zm9vYmFy");
}

TEST(Base64, LenientDecode) {
    EXPECT_EQ(decode_text("Zm9vYg=="), "foob");
    EXPECT_EQ(decode_text("Zm9vYg"), "foob");
    EXPECT_EQ(decode_text("Zm9vY"), "");       // one character left over
    EXPECT_EQ(decode_text("Zm9v Yg=="), "");   // space
    EXPECT_EQ(decode_text("Zm9v\nYg=="), "");  // line break
    EXPECT_EQ(decode_text("-AAA"), decode_text("AAAA"));
    EXPECT_EQ(decode_text("A=AA"), decode_text("AAAA"));
    EXPECT_EQ(decode_text(""), "");
}

// Stored data: every character in the alphabet, at most two trailing "=", no stray last
// character; the padding may be left out.
TEST(Base64, StrictDecode) {
    struct Case {
        std::string_view text;
        bool valid;
        std::string_view bytes;
    } cases[] = {
        {"", true, ""},
        {"Zm9vYg==", true, "foob"},
        {"Zm9vYg", true, "foob"},
        {"Zm9vYmE=", true, "fooba"},
        {"AP8=", true, std::string_view("\x00\xff", 2)},
        {"Zm9vY", false, ""},       // one character left over
        {"Zm9vYg=", false, ""},     // padding short of a whole group
        {"Zm9v===", false, ""},     // three "="
        {"Zm9v Yg==", false, ""},   // space
        {"-AAA", false, ""},        // outside the alphabet (the lenient decoder reads it as "A")
        {"A=AA", false, ""},        // "=" inside the text
        {"AP8*", false, ""},
        {std::string_view("AA\0A", 4), false, ""},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out{7};
        EXPECT_EQ(base64_decode_strict(c.text, out), c.valid) << c.text;
        if (c.valid)
            EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes) << c.text;
        else
            EXPECT_EQ(out, std::vector<uint8_t>{7}) << c.text;  // left as it was
    }
}

TEST(XmlEscape, Table) {
    std::ostringstream out;
    write_xml_escaped("a<b & \"c\" 'd' >\f\t\xc3\xa9", out);
    EXPECT_EQ(out.str(), "a&lt;b &amp; &quot;c&quot; &apos;d&apos; &gt;\t\xc3\xa9");
}

// Only A to Z change: the neighbours of the capitals in ASCII, the bytes of UTF-8 sequences (negative
// as char) and NUL pass as they are, so keywords compare alike in every locale.
TEST(AsciiLower, LowersOnlyAsciiCapitals) {
    EXPECT_EQ(ascii_lower("[Number of Ports] MA DB RI GHZ"), "[number of ports] ma db ri ghz");
    EXPECT_EQ(ascii_lower("@AZ[`az{"), "@az[`az{");
    EXPECT_EQ(ascii_lower("\xc3\x84\xc3\xa4 \xce\xa3"), "\xc3\x84\xc3\xa4 \xce\xa3");
    EXPECT_EQ(ascii_lower(std::string_view("A\0B", 3)), std::string("a\0b", 3));
    EXPECT_EQ(ascii_lower(""), "");
}

TEST(RingCleanup, Cases) {
    std::vector<Vector2i> ring = {{0, 0}, {0, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 0}};
    remove_duplicate_points(ring);
    EXPECT_EQ(ring, (std::vector<Vector2i>{{0, 0}, {1, 0}, {1, 1}}));
    std::vector<Vector2i> pair = {{2, 2}, {2, 2}};
    remove_duplicate_points(pair);
    EXPECT_EQ(pair, (std::vector<Vector2i>{{2, 2}}));
    std::vector<Vector2i> empty;
    remove_duplicate_points(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(ErrorHandler, FirstErrorWinsAndWarningsDeduplicate) {
    ErrorHandler a;
    a.error("first");
    a.error("second");
    a.warning("late");
    EXPECT_EQ(a.level, 2);
    EXPECT_EQ(a.message, "first");
    EXPECT_TRUE(a.warnings.empty());

    ErrorHandler b;
    b.warning("w1");
    b.warning("w1");
    b.warning("w2");
    EXPECT_EQ(b.level, 1);
    EXPECT_EQ(b.message, "w1");
    EXPECT_EQ(b.warnings, (std::vector<std::string>{"w1", "w2"}));
    b.error("e");
    EXPECT_EQ(b.level, 2);
    EXPECT_EQ(b.message, "e");
    EXPECT_EQ(b.warnings.size(), 2u);
}

// The verdicts of Python's strict UTF-8 decoder, which every name and text must pass.
TEST(Utf8Validation, AgreesWithAStrictDecoder) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"plain ASCII", true},
        {std::string("nul \0 inside", 13), true},
        {"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true},  // 2-, 3- and 4-byte forms
        {"\xc2\x80 \xdf\xbf \xe0\xa0\x80 \xef\xbf\xbf \xf4\x8f\xbf\xbf", true},  // edges of each form
        {"\xed\x9f\xbf", true},                                               // U+D7FF, before the surrogates
        {"\xff", false},
        {"\x80", false},                      // continuation without a lead
        {"\xc0\x80", false},                  // overlong NUL
        {"\xc1\xbf", false},                  // overlong 2-byte
        {"\xe0\x9f\xbf", false},              // overlong 3-byte
        {"\xf0\x8f\xbf\xbf", false},          // overlong 4-byte
        {"\xed\xa0\x80", false},              // U+D800, a surrogate
        {"\xf4\x90\x80\x80", false},          // past U+10FFFF
        {"\xf5\x80\x80\x80", false},
        {"\xc3", false},                      // cut short at the end
        {"\xe2\x82", false},
        {"\xe2\x28\xa1", false},              // a lead followed by ASCII
        {"ok \xf0\x9f\x98", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_utf8(text), valid) << testing::PrintToString(text);
}

}  // namespace
}  // namespace tessel::test_text_utils
