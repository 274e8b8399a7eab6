// Touchstone files: the reader's grammar (versions 1 and 2, option lines, units, data formats,
// matrix formats, noise data, comments), its errors and warnings, the bounds on the counts it is
// given, the writer's exact output, and written files read back.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <complex>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "network/s_matrix.hpp"
#include "../support/comma_locale.hpp"
#include "../support/layout_files.hpp"

namespace tessel::test_touchstone {
namespace {

using Complex = std::complex<double>;
using test_support::TempDirectory;

// A value given as magnitude and angle in degrees.
Complex polar_degrees(double magnitude, double degrees) {
    const double angle = std::numbers::pi * degrees / 180.0;
    return {magnitude * std::cos(angle), magnitude * std::sin(angle)};
}

// Reads in binary mode so that the writer's output is compared byte for byte, line ends included.
// A file that cannot be opened gives an empty string, not an error.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces whatever the file held. The stream closes when the function returns, so the text is on
// file before a reader opens it.
void put(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Messages name the file: "{f}" in a template stands for its path.
std::string with_file(std::string text, const std::string& path) {
    // The search starts again from the front after each replacement, so a path that itself
    // contained "{f}" would keep the loop going forever.
    for (std::size_t at; (at = text.find("{f}")) != std::string::npos;) text.replace(at, 3, path);
    return text;
}

// Outputs of one read together with its own error handler, so that the warnings of one read cannot
// mix with those of another in tests that read several texts.
struct ReadResult {
    bool ok = false;
    std::vector<Complex> values;
    std::vector<double> frequencies;
    std::size_t ports = 0;
    ErrorHandler errors;
};

class Touchstone : public ::testing::Test {
protected:
    // The default name is shared by the reads of a test: each read_text() overwrites the text
    // before it, and path() still gives the name that the messages of that read contain.
    std::string path(const std::string& name = "file.snp") const { return directory.file(name); }

    // Writes the text and reads it back without asserting anything, so the same helper serves the
    // tests that expect a refusal. Callers check ok themselves before they look at the values.
    ReadResult read_text(const std::string& text) {
        put(path(), text);
        ReadResult result;
        result.ok = read_touchstone(path().c_str(), result.values, result.frequencies, result.ports, result.errors);
        return result;
    }

    // GoogleTest makes a new fixture object for each test, so no test sees the files of another.
    TempDirectory directory;
};

void expect_values(const std::vector<Complex>& actual, const std::vector<Complex>& expected) {
    // Stops before the loop could index past the shorter list. An ASSERT in a helper returns from
    // the helper alone; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The margin is there for values that went through cos, sin or pow; cos(90 degrees), for
        // example, does not come out as exactly 0. It is absolute, and neighbouring doubles from 8
        // upward are more than 1e-15 apart, so the larger integers used as test values have to
        // match exactly.
        EXPECT_NEAR(actual[i].real(), expected[i].real(), 1e-15) << "value " << i;
        EXPECT_NEAR(actual[i].imag(), expected[i].imag(), 1e-15) << "value " << i;
    }
}

// --- grammar ---------------------------------------------------------------------------------------

TEST_F(Touchstone, EmptyFilesAndFilesWithoutDataReadAsNothing) {
    // An option line alone is no data either: the read succeeds with 0 ports, which sets it apart
    // from a refused file, where ok is false.
    for (const char* text : {"", "   \n\n", "! only a comment\n! and another\n", "# MHz S RI\n", "! header\n# Hz S DB R 50\n"}) {
        ReadResult result = read_text(text);
        EXPECT_TRUE(result.ok) << text;
        EXPECT_EQ(result.errors.level, ErrorHandler::none) << text;
        EXPECT_EQ(result.ports, 0u);
        EXPECT_TRUE(result.values.empty());
        EXPECT_TRUE(result.frequencies.empty());
    }
}

TEST_F(Touchstone, Version1TwoPortRecordIsInFileOrder21Then12) {
    // Nine numbers are one frequency and four pairs, and four pairs make a 2 by 2 matrix, hence 2
    // ports. The frequency 1 is scaled by GHz to 1e9.
    ReadResult result = read_text("# GHz S MA R 50\n1 0.5 0 0.1 90 0.2 -90 0.9 0\n");
    ASSERT_TRUE(result.ok) << result.errors.message;
    EXPECT_EQ(result.errors.level, ErrorHandler::none);
    EXPECT_EQ(result.ports, 2u);
    EXPECT_EQ(result.frequencies, std::vector<double>{1e9});
    // The file's second and third values trade places: the dense record is row-major S11 S12 S21 S22.
    expect_values(result.values,
                  {polar_degrees(0.5, 0), polar_degrees(0.2, -90), polar_degrees(0.1, 90), polar_degrees(0.9, 0)});
}

TEST_F(Touchstone, Version1WithoutOptionLineReadsGigahertzAndMagnitudeAngle) {
    // One pair after the frequency makes a one-port file. With nothing stated, 2 is taken as 2e9
    // Hz, and 0.5 45 as a magnitude with an angle in degrees.
    ReadResult result = read_text("2 0.5 45\n3 0.25 -30\n");
    ASSERT_TRUE(result.ok) << result.errors.message;
    EXPECT_EQ(result.ports, 1u);
    EXPECT_EQ(result.frequencies, (std::vector<double>{2e9, 3e9}));
    expect_values(result.values, {polar_degrees(0.5, 45), polar_degrees(0.25, -30)});
}

TEST_F(Touchstone, UnitsAndDataFormatsOfTheOptionLine) {
    struct Case {
        const char* option;
        double factor;
        Complex value;  // of the pair (0.5, 30)
    };
    // In the DB format the first number is 20 log10 of the magnitude, so 0.5 stands for 10^(0.5 /
    // 20), about 1.059. The angle is in degrees as in MA.
    const Complex decibel = polar_degrees(std::pow(10.0, 0.5 / 20.0), 30);
    const Case cases[] = {
        {"# Hz S RI", 1, {0.5, 30}},           {"# kHz S MA", 1e3, polar_degrees(0.5, 30)},
        {"# MHz S DB", 1e6, decibel},          {"# GHz S RI", 1e9, {0.5, 30}},
        {"# THz S MA", 1e12, polar_degrees(0.5, 30)}, {"# PHZ s db", 1e15, decibel},
        {"# ri S mhz", 1e6, {0.5, 30}},  // any order, any case
    };
    for (const Case& c : cases) {
        // The same line "2 0.5 30" follows each option line, so a difference in the result can
        // come from the option line alone.
        ReadResult result = read_text(std::string(c.option) + "\n2 0.5 30\n");
        ASSERT_TRUE(result.ok) << c.option << ": " << result.errors.message;
        EXPECT_EQ(result.errors.level, ErrorHandler::none) << c.option;
        // Compared exactly: the reader's scaling must give the same double as 2 times the factor.
        EXPECT_EQ(result.frequencies, std::vector<double>{2 * c.factor}) << c.option;
        expect_values(result.values, {c.value});
    }
}

TEST_F(Touchstone, Version1ThreePortRecordOverThreeLines) {
    // Each line is one row: S11 S12 S13 / S21 S22 S23 / S31 S32 S33.
    ReadResult result = read_text(
        "# Hz S RI\n"
        "10 11 0 12 0 13 0\n   21 0 22 0 23 0\n   31 0 32 0 33 0\n"
        "20 11 1 12 1 13 1 21 1\n 22 1 23 1 31 1 32 1\n 33 1\n");  // the second record wrapped at will
    // Version 1 does not state its port count; it follows from the first record. "10 11 0 12 0 13
    // 0" is a frequency and 3 pairs, the next two lines add 3 pairs each, and the odd count of the
    // line starting with 20 marks a new frequency. That gives 9 pairs and 3 ports. From then on
    // the pairs are counted, so the line breaks of the second record do not matter.
    ASSERT_TRUE(result.ok) << result.errors.message;
    EXPECT_EQ(result.ports, 3u);
    EXPECT_EQ(result.frequencies, (std::vector<double>{10, 20}));
    std::vector<Complex> expected;
    // The real part spells row and column, 23 for S23, and the imaginary part tells the record, 0
    // for the first and 1 for the second. A misplaced value therefore shows where it came from.
    for (double imag : {0.0, 1.0})
        for (int row = 1; row <= 3; ++row)
            for (int column = 1; column <= 3; ++column) expected.emplace_back(10 * row + column, imag);
    expect_values(result.values, expected);
}

TEST_F(Touchstone, Version1SecondRecordMayStartOnTheLineThatEndsTheFirst) {
    // A one-port file: the second line has an odd count, so it holds the next frequency.
    ReadResult result = read_text("# Hz S RI\n1 0.1 0.2\n2 0.3 0.4\n3 0.5 0.6\n");
    ASSERT_TRUE(result.ok) << result.errors.message;
    EXPECT_EQ(result.ports, 1u);
    EXPECT_EQ(result.frequencies, (std::vector<double>{1, 2, 3}));
    expect_values(result.values, {{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.6}});
}

TEST_F(Touchstone, Version2KeywordsAreCaseAndSpaceInsensitive) {
    // Keywords are matched in lower case with their spaces removed, so "[number   OF Ports]" and
    // "[Number of Ports]" are the same. Messages show them in that form too, as "[numberofports"
    // does for the unclosed keyword among the errors below.
    ReadResult result = read_text(
        "[VERSION] 2.0\n# hz s ri\n[number   OF Ports] 1\n[Number of Frequencies] 2\n"
        "[NETWORK data]\n1 0.5 0.25\n2 -0.5 0.125\n[end]\n");
    ASSERT_TRUE(result.ok) << result.errors.message;
    EXPECT_EQ(result.errors.level, ErrorHandler::none);
    EXPECT_EQ(result.ports, 1u);
    EXPECT_EQ(result.frequencies, (std::vector<double>{1, 2}));
    expect_values(result.values, {{0.5, 0.25}, {-0.5, 0.125}});
}

TEST_F(Touchstone, LinesMayEndInCarriageReturns) {
    const std::string lines[] = {"[Version]\t2.0", "# Hz S RI", "[Number of Ports] 1", "[Network Data]", "1\t0.5 0.25",
                                 "2 0.75\t0", "[End]"};
    // A carriage return on its own also ends a line. If it counted as a plain space, the whole
    // text would be one line, and the option line would swallow the keywords after it. The tabs in
    // the text separate tokens just as spaces do.
    for (const char* ending : {"\r\n", "\r", "\n"}) {
        std::string text;
        for (const std::string& line : lines) text += line + ending;
        ReadResult result = read_text(text);
        ASSERT_TRUE(result.ok) << result.errors.message;
        EXPECT_EQ(result.errors.level, ErrorHandler::none);
        EXPECT_EQ(result.frequencies, (std::vector<double>{1, 2}));
        expect_values(result.values, {{0.5, 0.25}, {0.75, 0}});
    }
}

TEST_F(Touchstone, Version2TwoPortDataOrder) {
    const std::string head = "[Version] 2.0\n# Hz S RI\n[Number of Ports] 2\n";
    const std::string data = "[Network Data]\n1 11 0 12 0 21 0 22 0\n[End]\n";
    // 12_21 keeps the file order; 21_12, and no order keyword, swap the middle values.
    ReadResult kept = read_text(head + "[Two-Port Data Order] 12_21\n" + data);
    ASSERT_TRUE(kept.ok) << kept.errors.message;
    // The numbers name their places in the file: 11, 12, 21, 22 in the order written. Kept, the
    // record is row-major as it stands; swapped, the second and third trade places and give 11,
    // 21, 12, 22.
    expect_values(kept.values, {11, 12, 21, 22});
    for (const std::string& order : {std::string("[Two-Port Data Order] 21_12\n"), std::string()}) {
        ReadResult swapped = read_text(head + order + data);
        ASSERT_TRUE(swapped.ok) << swapped.errors.message;
        EXPECT_EQ(swapped.errors.level, ErrorHandler::none);
        expect_values(swapped.values, {11, 21, 12, 22});
    }
}

TEST_F(Touchstone, TriangularMatrixFormatsFillTheOtherHalf) {
    const std::string head = "[Version] 2.0\n# Hz S RI\n[Number of Ports] 3\n[Matrix Format] ";
    // Six pairs a..f; lower lists rows (a) (b c) (d e f), upper lists (a b c) (d e) (f).
    const std::string data = "\n[Network Data]\n5 1 0 2 0 3 0\n4 0 5 0 6 0\n[End]\n";
    // Three ports need 3 * 4 / 2 = 6 pairs instead of 9. Read as lower, the rows are (1), (2 3),
    // (4 5 6), and the mirrored matrix is 1 2 4 / 2 3 5 / 4 5 6.
    ReadResult lower = read_text(head + "Lower" + data);
    ASSERT_TRUE(lower.ok) << lower.errors.message;
    EXPECT_EQ(lower.frequencies.size(), 1u);
    expect_values(lower.values, {1, 2, 4, 2, 3, 5, 4, 5, 6});
    ReadResult upper = read_text(head + "UPPER" + data);
    ASSERT_TRUE(upper.ok) << upper.errors.message;
    // The same six pairs as upper rows are (1 2 3), (4 5), (6), which mirror to 1 2 3 / 2 4 5 / 3
    // 5 6. The data lines break after the third pair, which matches neither triangle, so the
    // reader has to count pairs and not lines.
    expect_values(upper.values, {1, 2, 3, 2, 4, 5, 3, 5, 6});
}

TEST_F(Touchstone, CommentsAnywhereAndInLongRuns) {
    // Comments are skipped in a loop: a million comment lines in a row are no deeper than one.
    std::string many;
    // Ten bytes a line make about 10 MB, and the text holds the run twice. A reader that called
    // itself once per comment line would run out of stack here.
    for (int i = 0; i < 1000000; ++i) many += "! comment\n";
    // The second run stands after the last record, so the skipping also has to work right up to
    // the end of the file.
    ReadResult result = read_text("! head\n# Hz S RI ! trailing comment\n" + many +
                                  "1 0.5 0.25 ! after the values\n!\n2 0.75 0\n" + many);
    ASSERT_TRUE(result.ok) << result.errors.message;
    EXPECT_EQ(result.errors.level, ErrorHandler::none);
    EXPECT_EQ(result.frequencies, (std::vector<double>{1, 2}));
    expect_values(result.values, {{0.5, 0.25}, {0.75, 0}});
    // A "!" inside a token is part of it.
    ReadResult joined = read_text("# Hz S RI\n1 0.5 0.25!x\n");
    EXPECT_FALSE(joined.ok);
    EXPECT_EQ(joined.errors.message, "Invalid floating point value in file: 0.25!x");
}

TEST_F(Touchstone, NumbersInEveryFormStrtodAccepts) {
    // Covers a leading plus sign, an exponent, values out of range, a hexadecimal number and
    // infinity by name. 0x1.8p1 is 1.5 * 2 = 3. Data values may be infinite; frequencies may not,
    // as the errors below show.
    ReadResult result = read_text("# Hz S RI\n1 +0.5 -2.5E-1\n2 1e999 -1e-999\n3 0x1.8p1 INF\n");
    ASSERT_TRUE(result.ok) << result.errors.message;
    ASSERT_EQ(result.values.size(), 3u);
    EXPECT_EQ(result.values[0], Complex(0.5, -0.25));
    EXPECT_EQ(result.values[1].real(), HUGE_VAL);  // out of range: infinity and zero, as strtod gives
    EXPECT_EQ(result.values[1].imag(), 0.0);
    // -1e-999 becomes negative zero, and -0.0 == 0.0 holds, so the comparison above cannot see the
    // sign.
    EXPECT_TRUE(std::signbit(result.values[1].imag()));
    EXPECT_EQ(result.values[2], Complex(3.0, HUGE_VAL));
}

TEST_F(Touchstone, NoiseDataIsSkippedWithAWarning) {
    // Version 1: the frequency that is not larger starts the noise block.
    ReadResult v1 = read_text("# Hz S RI\n1 11 0 21 0 12 0 22 0\n2 11 1 21 1 12 1 22 1\n1 0.5 0.1 0.2 0.3\n2 0.4 0.1 0.2 0.3\n");
    ASSERT_TRUE(v1.ok) << v1.errors.message;
    EXPECT_EQ(v1.frequencies, (std::vector<double>{1, 2}));
    expect_values(v1.values, {{11, 0}, {12, 0}, {21, 0}, {22, 0}, {11, 1}, {12, 1}, {21, 1}, {22, 1}});
    EXPECT_EQ(v1.errors.warnings, std::vector<std::string>{with_file("Noise data from file '{f}' not currently supported.", path())});
    // The same after the first record.
    ReadResult early = read_text("# Hz S RI\n5 1 0\n5 0.5 0.1 0.2 0.3\n");
    ASSERT_TRUE(early.ok) << early.errors.message;
    EXPECT_EQ(early.frequencies, std::vector<double>{5});
    EXPECT_EQ(early.errors.warnings.size(), 1u);
    // Version 2: its own keywords.
    ReadResult v2 = read_text(
        "[Version] 2.0\n# Hz S RI\n[Number of Ports] 1\n[Number of Noise Frequencies] 1\n[Network Data]\n1 0.5 0\n"
        "[Noise Data]\n1 0.5 0.1 0.2 0.3\n[End]\n");
    ASSERT_TRUE(v2.ok) << v2.errors.message;
    expect_values(v2.values, {{0.5, 0}});
    EXPECT_EQ(v2.errors.warnings,
              (std::vector<std::string>{with_file("Number of noise frequencies from file '{f}' not currently supported.", path()),
                                        with_file("Noise data from file '{f}' not currently supported.", path())}));
}

TEST_F(Touchstone, FrequencyNotAboveThePreviousStopsVersion2Data) {
    // The third record repeats frequency 2. Version 2 has a keyword for noise data, so this is not
    // taken as noise but ends the data with a warning. The record at 3 is dropped as well,
    // although 3 is above 2.
    const std::string text = "[Version] 2.0\n# GHz S RI\n[Number of Ports] 1\n[Network Data]\n1 0.5 0\n2 0.25 0\n2 0.125 0\n3 0 0\n[End]\n";
    ReadResult result = read_text(text);
    ASSERT_TRUE(result.ok) << result.errors.message;
    EXPECT_EQ(result.frequencies, (std::vector<double>{1e9, 2e9}));
    expect_values(result.values, {{0.5, 0}, {0.25, 0}});
    // The position in the message is the offset just past the offending token. The token is the
    // one character "2", hence the + 1. The frequency in the message is the last one accepted,
    // after scaling to Hz.
    const std::size_t past = text.find("2 0.125") + 1;
    EXPECT_EQ(result.errors.warnings,
              std::vector<std::string>{with_file("Invalid network data format in file '{f}' detected. Parsing stopped at "
                                                 "frequency << 2e+09 Hz (file position " + std::to_string(past) + " bytes).",
                                                 path())});
}

TEST_F(Touchstone, WarningsLetTheReadContinue) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> warnings;
    };
    const std::string ports1 = "[Number of Ports] 1\n";
    // Each case carries one record at frequency 1, either through this block or written out. The
    // loop can therefore make the same checks on the data of all cases, whatever was warned about
    // before.
    const std::string data = "[Network Data]\n1 0.5 0\n[End]\n";
    // In the case of a second option line, "GHz S Y what" has no effect: the frequency stays 1 Hz,
    // and neither the Y nor the unknown word is reported. An information block is skipped in
    // silence, while an unknown keyword warns and everything up to the next keyword is passed
    // over, here "blue" and "green". The stated number of frequencies is compared with the records
    // found and does not steer the reading.
    const Case cases[] = {
        {"option value", "# Hz S RI foo\n1 0.5 0\n", {"Malformed option line in '{f}': 'foo' is not a recognized value."}},
        {"reference missing", "# Hz S RI R\n1 0.5 0\n", {"Malformed option line in '{f}': missing reference resistance."}},
        {"second option line ignored", "# Hz S RI\n# GHz S Y what\n1 0.5 0\n", {}},
        {"version", "[Version] 1.1\n# Hz S RI\n" + ports1 + data,
         {"File '{f}' has unexpected version 1.1. Assuming version 2.0."}},
        {"repeated keywords", "[Version] 2.0\n[Version] 2.0\n# Hz S RI\n" + ports1 + ports1 + "[Matrix Format] Full\n[Matrix Format] Full\n" + data,
         {"File '{f}' has multiple version keywords.", "File '{f}' has multiple number of ports keywords.",
          "File '{f}' has multiple matrix format keywords."}},
        {"two-port order for one port", "[Version] 2.0\n# Hz S RI\n" + ports1 + "[Two-Port Data Order] 12_21\n" + data,
         {"Invalid two-port order setting for 1 ports in file '{f}.'"}},
        {"matrix format", "[Version] 2.0\n# Hz S RI\n" + ports1 + "[Matrix Format] Diagonal\n" + data,
         {"Invalid matrix format in file '{f}': diagonal (expected full, upper, or lower)."}},
        {"mixed mode", "[Version] 2.0\n# Hz S RI\n" + ports1 + "[Mixed-Mode Order] D2,1 C2,1\n" + data,
         {"Mixed-mode order from file '{f}' not currently supported."}},
        {"information block", "[Version] 2.0\n# Hz S RI\n" + ports1 + "[Begin Information]\n anything 1 2\n[End Information]\n" + data, {}},
        {"unknown keyword", "[Version] 2.0\n# Hz S RI\n" + ports1 + "[Colour] blue\n green\n" + data,
         {"Unrecognized keyword [colour] in file '{f}': skipping to next keyword."}},
        {"after end", "[Version] 2.0\n# Hz S RI\n" + ports1 + data + "more\n", {"Contents after [end] keyword ignored in '{f}'."}},
        {"frequency count", "[Version] 2.0\n# Hz S RI\n" + ports1 + "[Number of Frequencies] 3\n" + data,
         {"Expected 3 frequencies in file '{f}', but 1 found."}},
    };
    for (const Case& c : cases) {
        ReadResult result = read_text(c.text);
        EXPECT_TRUE(result.ok) << c.name << ": " << result.errors.message;
        std::vector<std::string> expected;
        for (const std::string& w : c.warnings) expected.push_back(with_file(w, path()));
        // Compares the complete list, so a case fails on a missing warning, on an extra one and on
        // a changed order.
        EXPECT_EQ(result.errors.warnings, expected) << c.name;
        EXPECT_EQ(result.frequencies, std::vector<double>{1}) << c.name;
        // The port count must agree with the values: one record holds ports * ports of them.
        EXPECT_EQ(result.values.size(), result.ports * result.ports) << c.name;
    }
}

TEST_F(Touchstone, ErrorsStopTheRead) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    // Leaves the port count out, because several cases are about where that keyword stands or what
    // it says.
    const std::string v2 = "[Version] 2.0\n# Hz S RI\n";
    // Some cases depend on the order of the checks. "1 0.5 0 0.25" leaves three numbers after the
    // frequency, which form no whole pairs. 1e300 is a valid double, but in THz it becomes 1e312
    // Hz, beyond the range. -inf is not above the previous frequency, yet it must be refused as
    // not finite before the rule for noise data could take it. Reference values that precede the
    // port count can be counted only once that keyword is read: 2 values for 1 port.
    const Case cases[] = {
        {"Y parameters", "# Hz Y RI\n1 0.5 0\n", "Currently, only S parameters are supported in snp files."},
        {"bad number", "# Hz S RI\n1 0.5 zero\n", "Invalid floating point value in file: zero"},
        {"bad frequency", "# Hz S RI\n1,5 0.5 0\n", "Invalid floating point value in file: 1,5"},
        {"odd first line", "# Hz S RI\n1 0.5 0 0.25\n", "Invalid network data format in file '{f}' at line 2."},
        {"not square", "# Hz S RI\n1 1 0 2 0\n3 0\n", "Invalid matrix size in file '{f}': 3 is not a perfect square."},
        {"short second record", "# Hz S RI\n1 1 0 2 0\n3 0 4 0\n2 1 0 2 0\n",
         "Invalid network data format in file '{f}' at line 4."},
        {"version 1 data again", "# Hz S RI\n1 0.5 0\n2 0.6 0\n1 0.1 0.2 0.3 0.4\n# Hz S RI\n5 1 0 2 0 3 0 4 0\n",
         "Invalid network data format in file '{f}' at line 6."},
        {"unclosed keyword", "[Number of Ports", "Keyword missing closing bracket in '{f}': [numberofports"},
        {"keyword without value", "[Version]\n", "Expected value after keyword [version] in file '{f}'."},
        {"value after keyword", v2 + "[Number of Ports] 1 2\n",
         "Unexpected value in '{f}': 2 at position " + std::to_string((v2 + "[Number of Ports] 1 2").size()) + " bytes."},
        {"missing ports", v2 + "[Network Data]\n1 0.5 0\n[End]\n", "Missing number of ports in file '{f}'."},
        {"zero ports", v2 + "[Number of Ports] 0\n[Network Data]\n1 0.5 0\n[End]\n", "Missing number of ports in file '{f}'."},
        {"two network data", v2 + "[Number of Ports] 1\n[Network Data]\n1 0.5 0\n[Network Data]\n2 0.5 0\n[End]\n",
         "File '{f}' has multiple network data keywords."},
        {"extra pair", v2 + "[Number of Ports] 2\n[Network Data]\n1 1 0 2 0 3 0 4 0 5 0\n[End]\n",
         "Invalid network data format in file '{f}' at line 5."},
        {"two-port order value", v2 + "[Number of Ports] 2\n[Two-Port Data Order] 99_99\n[Network Data]\n1 1 0 2 0 3 0 4 0\n[End]\n",
         "Invalid two-port order setting in file '{f}' at line 4: 99_99 (expected 12_21 or 21_12)."},
        {"not a number frequency", v2 + "[Number of Ports] 1\n[Network Data]\n1 0.5 0\nnan 0.5 0\n[End]\n",
         "Invalid frequency in file '{f}' at line 6: nan is not a finite frequency in Hz."},
        {"overflowing frequency", v2 + "[Number of Ports] 1\n[Network Data]\n1e400 0.5 0\n[End]\n",
         "Invalid frequency in file '{f}' at line 5: 1e400 is not a finite frequency in Hz."},
        {"frequency beyond doubles in its unit", "# THz S RI\n1e300 0.5 0\n",
         "Invalid frequency in file '{f}' at line 2: 1e300 is not a finite frequency in Hz."},
        {"infinite second frequency, version 1", "# Hz S RI\n1 1 0 2 0\n3 0 4 0\n\n-inf 1 0 2 0\n3 0 4 0\n",
         "Invalid frequency in file '{f}' at line 5: -inf is not a finite frequency in Hz."},
        {"positive infinite second frequency, version 1", "# Hz S RI\n1 1 0 2 0\n3 0 4 0\n\ninf 1 0 2 0\n3 0 4 0\n",
         "Invalid frequency in file '{f}' at line 5: inf is not a finite frequency in Hz."},
        {"truncated record", v2 + "[Number of Ports] 2\n[Network Data]\n1 1 0 2 0 3 0 4\n", "Unexpected end of file '{f}'."},
        {"no end keyword", v2 + "[Number of Ports] 1\n[Network Data]\n1 0.5 0\n",
         "Unexpected end of file '{f}' reached while reading."},
        {"negative reference", v2 + "[Number of Ports] 1\n[Reference] -1\n[Network Data]\n[End]\n",
         "Invalid reference value in file '{f}': -1"},
        {"reference count", v2 + "[Number of Ports] 3\n[Reference] 50\n[Network Data]\n[End]\n",
         "Invalid number of reference values in file '{f}': expected 3, but found 1."},
        {"reference text", v2 + "[Reference] fifty\n", "Invalid floating point value in file: fifty"},
        {"infinite reference", v2 + "[Number of Ports] 1\n[Reference] inf\n[Network Data]\n[End]\n",
         "Invalid reference value in file '{f}': inf"},
        {"complex reference", v2 + "[Number of Ports] 1\n[Reference] (10+10j)\n[Network Data]\n[End]\n",
         "Complex reference impedance in file '{f}' at line 4: (10+10j) (only real reference impedances are supported)."},
        {"reference count given before the ports", v2 + "[Reference] 50 75\n[Number of Ports] 1\n[Network Data]\n[End]\n",
         "Invalid number of reference values in file '{f}': expected 1, but found 2."},
        // Version 1 follows the same rules for its reference.
        {"option line reference not a number", "# Hz S RI R nan\n1 0.5 0\n", "Invalid reference value in file '{f}': nan"},
        {"option line reference zero", "# Hz S RI R 0\n1 0.5 0\n", "Invalid reference value in file '{f}': 0"},
        {"option line reference negative", "# Hz S RI R -50\n1 0.5 0\n", "Invalid reference value in file '{f}': -50"},
        {"option line reference text", "# Hz S RI R fifty\n1 0.5 0\n", "Invalid floating point value in file: fifty"},
        {"option line complex reference", "# Hz S RI R 10+10j\n1 0.5 0\n",
         "Complex reference impedance in file '{f}' at line 1: 10+10j (only real reference impedances are supported)."},
        {"fractional ports", v2 + "[Number of Ports] 1.5\n", "Invalid unsigned integer value in file: 1.5"},
    };
    for (const Case& c : cases) {
        ReadResult result = read_text(c.text);
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_TRUE(result.errors.has_error()) << c.name;
        // The full message is compared, so the line number, the byte position and the quoted token
        // are part of what is checked.
        EXPECT_EQ(result.errors.message, with_file(c.message, path())) << c.name;
    }
}

TEST_F(Touchstone, UnreadableFilesAreErrors) {
    ReadResult result;
    const std::string missing = path("missing.s2p");
    // A missing file gives another message than one that exists but is not a regular file, as in
    // the loop below.
    EXPECT_FALSE(read_touchstone(missing.c_str(), result.values, result.frequencies, result.ports, result.errors));
    EXPECT_EQ(result.errors.message, "Unable to open file '" + missing + "' for reading.");
    // The whole file is read: only a regular file is sure to end.
    for (const std::string& other : {directory.path(), std::string("/dev/zero")}) {
        // A fresh handler for each target, since the one in result still holds the error of the
        // missing file.
        ErrorHandler errors;
        EXPECT_FALSE(read_touchstone(other.c_str(), result.values, result.frequencies, result.ports, errors));
        EXPECT_EQ(errors.message, "Unable to open file '" + other + "' for reading: not a regular file.");
    }
}

// --- counts given by the file -----------------------------------------------------------------------

TEST_F(Touchstone, CountsWithSignsOrBeyond64BitsAreRefused) {
    const std::string v2 = "[Version] 2.0\n# Hz S RI\n";
    // strtoull would take both signs and turn "-1" into the largest value, so the digits have to
    // be checked apart from it. 18446744073709551616 is 2^64, one more than 64 bits hold.
    for (const char* count : {"-1", "+1", "18446744073709551616", "99999999999999999999999"}) {
        ReadResult ports = read_text(v2 + "[Number of Ports] " + count + "\n[Network Data]\n[End]\n");
        EXPECT_FALSE(ports.ok) << count;
        EXPECT_EQ(ports.errors.message, std::string("Invalid unsigned integer value in file: ") + count);
        // The frequency count follows the same rule, although a valid count that is merely wrong
        // gets no more than a warning.
        ReadResult frequencies = read_text(v2 + "[Number of Ports] 1\n[Number of Frequencies] " + count +
                                           "\n[Network Data]\n[End]\n");
        EXPECT_FALSE(frequencies.ok) << count;
        EXPECT_EQ(frequencies.errors.message, std::string("Invalid unsigned integer value in file: ") + count);
    }
}

TEST_F(Touchstone, PortCountsTheFileCannotHoldAreRefused) {
    // 2^32 ports would overflow N * N; 1000 ports need far more than this file's bytes.
    for (const std::string count : {"4294967296", "1000"}) {
        const std::string text = "[Version] 2.0\n# Hz S RI\n[Number of Ports] " + count + "\n[Network Data]\n[End]\n";
        // 2^32 squared is 2^64, which wraps to 0 in 64 bits and would slip past a check made on
        // the product. 1000 ports mean 1000000 pairs for a single record, far more than the few
        // dozen bytes here. The message tells the size of the file, hence text.size().
        ReadResult result = read_text(text);
        EXPECT_FALSE(result.ok) << count;
        EXPECT_EQ(result.errors.message, with_file("Invalid number of ports in file '{f}': " + count +
                                                       " ports do not fit in its " + std::to_string(text.size()) + " bytes.",
                                                   path()));
    }
    // A count the file can hold reads, even without records.
    ReadResult small = read_text("[Version] 2.0\n# Hz S RI\n[Number of Ports] 3\n[Network Data]\n[End]\n");
    // Three ports need 9 pairs per record, and the file has no record at all. The port count is
    // still reported, so an absence of data does not turn into 0 ports.
    EXPECT_TRUE(small.ok) << small.errors.message;
    EXPECT_EQ(small.ports, 3u);
}

TEST_F(Touchstone, AHugeFrequencyCountOnlyWarns) {
    // 2^64 - 1 still fits in 64 bits, so it passes as a number. A reader that reserved room for
    // that many frequencies would fail before the first record; the count may serve for the
    // comparison at the end and nothing more.
    ReadResult result = read_text("[Version] 2.0\n# Hz S RI\n[Number of Ports] 1\n[Number of Frequencies] 18446744073709551615\n"
                                  "[Network Data]\n1 0.5 0\n[End]\n");
    ASSERT_TRUE(result.ok) << result.errors.message;
    EXPECT_EQ(result.frequencies, std::vector<double>{1});
    EXPECT_EQ(result.errors.warnings,
              std::vector<std::string>{with_file("Expected 18446744073709551615 frequencies in file '{f}', but 1 found.", path())});
}

TEST_F(Touchstone, PortCountCannotChangeAfterTheData) {
    // The record already read holds 1 * 1 values. Accepting 2 ports afterwards would leave values
    // that no longer match ports * ports.
    ReadResult result = read_text("[Version] 2.0\n# Hz S RI\n[Number of Ports] 1\n[Network Data]\n1 0.5 0\n"
                                  "[Number of Ports] 2\n[End]\n");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errors.message, with_file("Number of ports in file '{f}' changed after its network data.", path()));
    // Repeated with the same count it only warns.
    ReadResult same = read_text("[Version] 2.0\n# Hz S RI\n[Number of Ports] 1\n[Network Data]\n1 0.5 0\n"
                                "[Number of Ports] 1\n[End]\n");
    EXPECT_TRUE(same.ok) << same.errors.message;
    EXPECT_EQ(same.errors.warnings, std::vector<std::string>{with_file("File '{f}' has multiple number of ports keywords.", path())});
}

// --- reference impedance ----------------------------------------------------------------------------

TEST_F(Touchstone, AReferenceOtherThan50OhmWarns) {
    const std::string warning = "Reference impedance in file '{f}' is not 50 ohm: its S parameters are read as they are.";
    // Stands after the option line in the cases below, so they also show that the option line may
    // precede the version keyword.
    const std::string v2 = "[Version] 2.0\n[Number of Ports] 2\n";
    const std::string data = "[Network Data]\n1 1 0 2 0 3 0 4 0\n[End]\n";
    struct Case {
        const char* name;
        std::string text;
        bool warns;
    };
    // The reference is compared as a number, so 5e1 is as good as 50. Where both are given,
    // [Reference] wins over the option line: R 75 followed by 50 50 does not warn. The values of
    // [Reference] may run over several lines, and one that differs is enough for the warning.
    const Case cases[] = {
        {"version 1, 50", "# Hz S RI R 50\n1 0.5 0\n", false},
        {"version 1, 50.0", "# Hz S RI R 5e1\n1 0.5 0\n", false},
        {"version 1, 75", "# Hz S RI R 75\n1 0.5 0\n", true},
        {"version 1, none", "# Hz S RI\n1 0.5 0\n", false},
        {"keyword, all 50", "# Hz S RI\n" + v2 + "[Reference] 50 50\n" + data, false},
        {"keyword, one 75", "# Hz S RI\n" + v2 + "[Reference] 50\n 75\n" + data, true},
        {"keyword over the option line", "# Hz S RI R 75\n" + v2 + "[Reference] 50 50\n" + data, false},
        {"option line in version 2", "# Hz S RI R 25\n" + v2 + data, true},
    };
    for (const Case& c : cases) {
        ReadResult result = read_text(c.text);
        // A reference other than 50 ohm is no error: the read succeeds and the values are not
        // converted.
        ASSERT_TRUE(result.ok) << c.name << ": " << result.errors.message;
        EXPECT_EQ(result.errors.warnings,
                  c.warns ? std::vector<std::string>{with_file(warning, path())} : std::vector<std::string>{})
            << c.name;
    }
}

// --- S matrices from files ----------------------------------------------------------------------------

TEST_F(Touchstone, LoadedMatrixNamesItsPortsAndModes) {
    std::string text = "# Hz S RI\n";
    // Builds a version 1 file with each record on one line. The real part is 10 * row + column,
    // counted from 0, and the imaginary part is the frequency, so a value tells both its place and
    // its record.
    for (int f = 1; f <= 2; ++f) {
        text += std::to_string(f);
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column) text += " " + std::to_string(10 * row + column) + " " + std::to_string(f);
        text += "\n";
    }
    put(path(), text);

    ErrorHandler errors;
    // An empty port list asks for default names: one port for each column, P0 to P2, with the
    // single mode @0.
    auto defaults = SMatrix::load_touchstone(path().c_str(), {}, errors);
    ASSERT_TRUE(defaults) << errors.message;
    EXPECT_EQ(defaults->frequencies, (std::vector<double>{1, 2}));
    EXPECT_EQ(defaults->ports.size(), 3u);
    ASSERT_EQ(defaults->elements.size(), 9u);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            // A key is the pair (input, output). The column of the file is the input and the row
            // the output, so the element in row 0 and column 2 has the key ("P2@0", "P0@0").
            const PortModeKey key("P" + std::to_string(column) + "@0", "P" + std::to_string(row) + "@0");
            ASSERT_EQ(defaults->elements.count(key), 1u);
            EXPECT_EQ(defaults->elements.at(key), (ComplexSequence{{10.0 * row + column, 1}, {10.0 * row + column, 2}}));
        }
    // The file knows nothing of the ports but their number, so the entries carry a name and a null
    // pointer. Code that walks the ports of a loaded matrix has to allow for that.
    for (const auto& [name, port] : defaults->ports) EXPECT_EQ(port, nullptr) << name;

    // Each entry is a name with its number of modes; 1 + 2 modes match the 3 ports of the file.
    // The matrix then has 2 ports but still 9 elements.
    auto named = SMatrix::load_touchstone(path().c_str(), {{"B", 1}, {"A", 2}}, errors);
    ASSERT_TRUE(named) << errors.message;
    EXPECT_EQ(named->ports.size(), 2u);
    EXPECT_EQ(named->elements.size(), 9u);
    // Rows and columns follow the list: B@0, A@0, A@1.
    EXPECT_EQ(named->elements.at(PortModeKey("A@1", "B@0"))[0], Complex(2, 1));
    EXPECT_EQ(named->elements.at(PortModeKey("B@0", "A@0"))[1], Complex(10, 2));
    EXPECT_EQ(named->elements.at(PortModeKey("A@0", "A@1"))[0], Complex(21, 1));

    ErrorHandler mismatch;
    EXPECT_FALSE(SMatrix::load_touchstone(path().c_str(), {{"A", 1}, {"B", 1}}, mismatch));
    EXPECT_EQ(mismatch.message,
              "Number of port modes does not match the number in file '" + path() + "': expected 3 port modes.");
    ErrorHandler huge;
    // The two mode counts add up to 8589934590, which does not fit in 32 bits. The sum has to be
    // compared with 3 before any names are made from it, or the loader would set out to build
    // billions of them.
    EXPECT_FALSE(SMatrix::load_touchstone(path().c_str(), {{"A", 4294967295u}, {"B", 4294967295u}}, huge));
    EXPECT_EQ(huge.message, mismatch.message);
}

TEST_F(Touchstone, LoadingAnEmptyFileGivesAnEmptyMatrix) {
    put(path(), "! nothing\n");
    ErrorHandler errors;
    auto matrix = SMatrix::load_touchstone(path().c_str(), {}, errors);
    // An empty file gives a matrix without contents, while a failure gives no matrix at all, as
    // the missing file below shows.
    ASSERT_TRUE(matrix);
    EXPECT_EQ(errors.level, ErrorHandler::none);
    EXPECT_TRUE(matrix->elements.empty() && matrix->ports.empty() && matrix->frequencies.empty());
    ErrorHandler failed;
    EXPECT_FALSE(SMatrix::load_touchstone(path("missing").c_str(), {}, failed));
    EXPECT_TRUE(failed.has_error());
}

// --- writer ----------------------------------------------------------------------------------------

TEST_F(Touchstone, WrittenFileIsTheVersion2Form) {
    const std::vector<Complex> values = {{0.5, -0.25}, {2.5e-20, 0}, {0.1, 1.0 / 3}, {-0.9, 0}};
    ErrorHandler errors;
    // The values are row-major and the file states 12_21, so they are written in the order given.
    // Without that keyword a version 2 reader would swap the second and third.
    write_touchstone(path("two.s2p").c_str(), values, {1e9}, 2, errors);
    ASSERT_EQ(errors.level, ErrorHandler::none) << errors.message;
    EXPECT_EQ(slurp(path("two.s2p")),
              "[Version] 2.0\n# Hz S RI\n[Number of Ports] 2\n[Two-Port Data Order] 12_21\n[Number of Frequencies] 1\n"
              "[Network Data]\n1000000000 0.5 -0.25 2.5e-20 0 0.1 0.3333333333333333 -0.9 0\n[End]\n");

    // The frequencies come in falling order, and the file must list them rising. Each record moves
    // with its frequency: 0.25 -0.125 belongs to 1.5 and is written first. 2.5e14 comes out with
    // all its digits and no exponent.
    write_touchstone(path("one.s1p").c_str(), {{0.5, 0}, {0.25, -0.125}}, {2.5e14, 1.5}, 1, errors);
    ASSERT_EQ(errors.level, ErrorHandler::none) << errors.message;
    EXPECT_EQ(slurp(path("one.s1p")),
              "[Version] 2.0\n# Hz S RI\n[Number of Ports] 1\n[Number of Frequencies] 2\n[Network Data]\n"
              "1.5 0.25 -0.125\n250000000000000 0.5 0\n[End]\n");

    std::vector<Complex> nine;
    // -i is taken on an int, so the first pair is a plain 0 0. A negative zero of type double
    // would be written as -0, as the next test shows.
    for (int i = 0; i < 9; ++i) nine.emplace_back(i, -i);
    write_touchstone(path("three.s3p").c_str(), nine, {1}, 3, errors);
    ASSERT_EQ(errors.level, ErrorHandler::none) << errors.message;
    EXPECT_EQ(slurp(path("three.s3p")),
              "[Version] 2.0\n# Hz S RI\n[Number of Ports] 3\n[Number of Frequencies] 1\n[Network Data]\n"
              "1 0 0 1 -1 2 -2 3 -3 4 -4 5 -5 6 -6 7 -7 8 -8\n[End]\n");
}

// Every number reads back as the double written: 16 significant digits where they do, 17 where
// they would round to another double (the largest double would round past the range and read as
// infinity).
TEST_F(Touchstone, WrittenNumbersReadBackExactly) {
    struct Case {
        double value;
        const char* text;
    };
    // Has values on both sides of the choice of digits: 1/3 needs 16, while 0.1 + 0.2 needs 17,
    // since with 16 it would read back as 0.3. The last two are the smallest subnormal number and
    // the largest, where a reader that flushed small numbers to zero would show.
    const Case cases[] = {
        {0.5, "0.5"},
        {1.0 / 3, "0.3333333333333333"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {-0.0, "-0"},
        {4.9406564584124654e-324, "4.940656458412465e-324"},
        {2.2250738585072009e-308, "2.225073858507201e-308"},
    };
    for (const Case& c : cases) {
        ErrorHandler errors;
        // The value also goes through the frequency column where it is positive. Negative zero is
        // the one case that is not, and it gets 1.0 instead.
        const double frequency = c.value > 0 ? c.value : 1.0;
        write_touchstone(path().c_str(), {Complex(c.value, -c.value)}, {frequency}, 1, errors);
        ASSERT_EQ(errors.level, ErrorHandler::none) << errors.message;
        const std::string text = slurp(path());
        // With a space on both sides the text has to be a complete number. The frequency stands at
        // the start of its line, without a space before it, so the match is the real part and not
        // the frequency.
        EXPECT_NE(text.find(std::string(" ") + c.text + " "), std::string::npos) << text;
        ReadResult result;
        result.ok = read_touchstone(path().c_str(), result.values, result.frequencies, result.ports, result.errors);
        ASSERT_TRUE(result.ok) << result.errors.message;
        ASSERT_EQ(result.values.size(), 1u);
        // 0.0 and -0.0 compare equal, so the sign needs a check of its own. The comparisons after
        // it are exact, without the margin of expect_values().
        EXPECT_EQ(std::signbit(result.values[0].real()), std::signbit(c.value)) << c.text;
        EXPECT_EQ(result.values[0], Complex(c.value, -c.value)) << c.text;
        EXPECT_EQ(result.frequencies, std::vector<double>{frequency}) << c.text;
    }
}

TEST_F(Touchstone, WrittenNumbersIgnoreTheCLocale) {
    // printf and strtod follow the C locale and would use a comma here: 1.5 would be written as
    // 1,5, which the reader refuses. Both the writing and the reading take place under this
    // locale.
    test_support::CommaLocale comma_locale;
    // The test needs such a locale on the machine; without one it is skipped, because it would
    // pass without having shown anything.
    if (!comma_locale.installed()) GTEST_SKIP() << test_support::comma_locale_missing;
    ErrorHandler errors;
    write_touchstone(path().c_str(), {{0.5, 0.25}}, {1.5}, 1, errors);
    ReadResult result;
    result.ok = read_touchstone(path().c_str(), result.values, result.frequencies, result.ports, result.errors);
    // Back to the usual locale before the checks, so that a failed assertion neither prints its
    // numbers nor leaves the test under the other one.
    comma_locale.restore();
    EXPECT_NE(slurp(path()).find("1.5 0.5 0.25"), std::string::npos);
    ASSERT_TRUE(result.ok) << result.errors.message;
    EXPECT_EQ(result.values, std::vector<Complex>{Complex(0.5, 0.25)});
}

TEST_F(Touchstone, KnownReferenceImpedancesAreWritten) {
    const std::vector<Complex> values = {1, 2, 3, 4};
    ErrorHandler errors;
    // One value shared by all ports fits into the option line as R 75. Different values, as in the
    // call below, need the [Reference] keyword, one number per port, placed before the network
    // data.
    write_touchstone(path("same.s2p").c_str(), values, {1}, 2, errors, {75, 75});
    ASSERT_EQ(errors.level, ErrorHandler::none) << errors.message;
    EXPECT_EQ(slurp(path("same.s2p")),
              "[Version] 2.0\n# Hz S RI R 75\n[Number of Ports] 2\n[Two-Port Data Order] 12_21\n[Number of Frequencies] 1\n"
              "[Network Data]\n1 1 0 2 0 3 0 4 0\n[End]\n");
    write_touchstone(path("each.s2p").c_str(), values, {1}, 2, errors, {50, 12.5});
    ASSERT_EQ(errors.level, ErrorHandler::none) << errors.message;
    EXPECT_EQ(slurp(path("each.s2p")),
              "[Version] 2.0\n# Hz S RI\n[Number of Ports] 2\n[Two-Port Data Order] 12_21\n[Number of Frequencies] 1\n"
              "[Reference] 50 12.5\n[Network Data]\n1 1 0 2 0 3 0 4 0\n[End]\n");
    // Both read back with their values, and with the warning that the reference is not 50 ohm.
    for (const char* name : {"same.s2p", "each.s2p"}) {
        ReadResult result;
        result.ok = read_touchstone(path(name).c_str(), result.values, result.frequencies, result.ports, result.errors);
        ASSERT_TRUE(result.ok) << result.errors.message;
        EXPECT_EQ(result.values, values);
        ASSERT_EQ(result.errors.warnings.size(), 1u);
        EXPECT_NE(result.errors.warnings[0].find("is not 50 ohm"), std::string::npos);
    }
    // One value too few, then a zero, a negative number and NaN. NaN fails every ordered
    // comparison, so a test for "not above 0" catches it where a test for "0 or below" would let
    // it through.
    for (const std::vector<double>& bad : {std::vector<double>{50}, {50, 0}, {50, -1}, {50, NAN}}) {
        ErrorHandler refused;
        write_touchstone(path("bad.s2p").c_str(), values, {1}, 2, refused, bad);
        EXPECT_EQ(refused.message, "Invalid reference impedances for '" + path("bad.s2p") + "': expected 2 positive values.");
        // The check comes before the file is created, so refused arguments leave nothing behind.
        EXPECT_FALSE(std::filesystem::exists(path("bad.s2p")));
    }
}

TEST_F(Touchstone, WriterChecksTheSizeAndTheTarget) {
    ErrorHandler size;
    // One frequency needs 2 * 2 = 4 values, so two frequencies need 8; 7 are given.
    write_touchstone(path().c_str(), std::vector<Complex>(7), {1, 2}, 2, size);
    EXPECT_EQ(size.message, "S matrix size (7) does not match expected size (2 * 2 * 2).");
    EXPECT_FALSE(std::filesystem::exists(path()));
    // 2^32 ports square to 2^64: no product wraps around to the number of values.
    ErrorHandler wrapped;
    write_touchstone(path().c_str(), {}, {1}, std::size_t(1) << 32, wrapped);
    EXPECT_EQ(wrapped.message, "S matrix size (0) does not match expected size (1 * 4294967296 * 4294967296).");

    // A directory in place of a file, and a file whose directory does not exist. The writer
    // creates no directories on the way.
    for (const std::string& target : {directory.path(), path("no/such/directory/file.s1p")}) {
        ErrorHandler open;
        write_touchstone(target.c_str(), {1}, {1}, 1, open);
        EXPECT_EQ(open.message, "Unable to open file '" + target + "' for writing.");
    }
}

TEST_F(Touchstone, AFailedWriteLeavesTheOldFile) {
    const std::string target = path("kept.s1p");
    put(target, "old contents\n");
    // 20000 lines of about 36 bytes make some 700 KB, more than ten times the limit set below, so
    // the write cannot finish however the output is buffered.
    const std::vector<Complex> values(20000, Complex(0.123456789, -0.987654321));
    const std::vector<double> frequencies = [] {
        std::vector<double> f(20000);
        for (std::size_t i = 0; i < f.size(); ++i) f[i] = 1e9 + double(i);
        return f;
    }();
    // In a child process whose files may not grow past 64 KiB, the write fails half way.
    auto write_limited = [&] {
        // Exceeding the file size limit raises SIGXFSZ, which ends the process by default.
        // Ignored, it lets the write return an error, and that error is what the writer has to
        // notice and report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = 1 << 16;
        setrlimit(RLIMIT_FSIZE, &limit);
        ErrorHandler errors;
        write_touchstone(target.c_str(), values, frequencies, 1, errors);
        // The handler lives in the child process, so the parent cannot look at it. The exit status
        // carries the result of the comparison instead.
        std::exit(errors.message == "Error writing '" + target + "'." ? 0 : 1);
    };
    // The statement runs in a child process, which keeps the size limit and the ignored signal
    // away from the other tests. The files it writes are real and can be looked at afterwards.
    EXPECT_EXIT(write_limited(), ::testing::ExitedWithCode(0), "");
    // The new text must not go into the target itself until it is complete, or the old contents
    // would be lost here.
    EXPECT_EQ(slurp(target), "old contents\n");
    // One entry in the directory is the target. Anything the writer put beside it on the way has
    // to be gone after the failure.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.path()), std::filesystem::directory_iterator()), 1);
}

TEST_F(Touchstone, SMatrixIsWrittenInPortModeOrder) {
    SMatrix matrix;
    // Each element lists its samples in this order, so sorting the frequencies has to reorder the
    // samples too: the record at 1e9 takes the second sample of each element, 0.2 and 0.6 on the
    // diagonal.
    matrix.frequencies = {3e9, 1e9};  // written by increasing frequency
    matrix.ports = {{"P0", nullptr}, {"P1", nullptr}};
    matrix.elements[{"P0@0", "P0@0"}] = {{0.1, 0}, {0.2, 0}};
    matrix.elements[{"P1@0", "P0@0"}] = {{0.3, 0.5}, {0.4, 0.5}};  // input P1, output P0: row 0, column 1
    // ("P0@0", "P1@0") is absent and written as zeros; a key outside the names is not written.
    matrix.elements[{"P1@0", "P1@0"}] = {{0.5, 0}, {0.6, 0}};
    matrix.elements[{"Q@0", "P1@0"}] = {{9, 9}, {9, 9}};
    ErrorHandler errors;
    write_touchstone_body(matrix, path().c_str(), errors);
    ASSERT_EQ(errors.level, ErrorHandler::none) << errors.message;
    EXPECT_EQ(slurp(path()),
              "[Version] 2.0\n# Hz S RI\n[Number of Ports] 2\n[Two-Port Data Order] 12_21\n[Number of Frequencies] 2\n"
              "[Network Data]\n1000000000 0.2 0 0.4 0.5 0 0 0.6 0\n3000000000 0.1 0 0.3 0.5 0 0 0.5 0\n[End]\n");

    // One sample against two frequencies. The lengths are checked before the file is created, and
    // the message names the element by its key.
    matrix.elements[{"P0@0", "P1@0"}] = {{1, 0}};
    ErrorHandler length;
    write_touchstone_body(matrix, path("other.s2p").c_str(), length);
    EXPECT_EQ(length.message, "Number of frequencies does not match the number of elements in ('P0@0', 'P1@0').");
    EXPECT_FALSE(std::filesystem::exists(path("other.s2p")));
}

TEST_F(Touchstone, WrittenMatrixReadsBackToTheLastDigit) {
    SMatrix matrix;
    matrix.frequencies = {2.5e14, 1.9e14, 2.1e14};
    matrix.ports = {{"A", nullptr}, {"B", nullptr}};
    // Port names alone: A and B have one mode each by their keys, A@1 gives A a second.
    const std::vector<std::string> names = {"A@0", "A@1", "B@0"};
    double seed = 0.1;
    for (const std::string& input : names)
        for (const std::string& output : names) {
            // Leaves 8 of the 9 elements. The file has no way to say "absent", so this one is
            // written as zeros and comes back as an element of zeros.
            if (input == "B@0" && output == "A@1") continue;  // left absent
            ComplexSequence values;
            for (std::size_t f = 0; f < 3; ++f) {
                // A fixed sequence gives the same numbers on each run. fmod keeps the seed between
                // 0 and 1, so the square root is defined, and the values use the full precision of
                // a double.
                seed = std::fmod(seed * 7.3 + std::numbers::pi, 1.0);
                values.emplace_back(seed - 0.5, std::sqrt(seed) / 3);
            }
            matrix.elements[{input, output}] = values;
        }
    ErrorHandler errors;
    write_touchstone_body(matrix, path("back.s3p").c_str(), errors);
    ASSERT_EQ(errors.level, ErrorHandler::none) << errors.message;
    // The list has to name the port-modes in the order the writer used, A@0, A@1, B@0. With B
    // first, the values would be assigned to the wrong keys without any error.
    auto back = SMatrix::load_touchstone(path("back.s3p").c_str(), {{"A", 2}, {"B", 1}}, errors);
    ASSERT_TRUE(back) << errors.message;
    EXPECT_EQ(errors.level, ErrorHandler::none);
    EXPECT_EQ(back->frequencies, (std::vector<double>{1.9e14, 2.1e14, 2.5e14}));
    ASSERT_EQ(back->elements.size(), 9u);
    // Sorted, 1.9e14, 2.1e14 and 2.5e14 stand at indices 1, 2 and 0 of matrix.frequencies.
    const std::size_t order[] = {1, 2, 0};  // the source's frequency index of each record
    for (const auto& [key, values] : back->elements) {
        auto source = matrix.elements.find(key);
        for (std::size_t f = 0; f < 3; ++f) {
            const Complex value = source == matrix.elements.end() ? Complex() : source->second[order[f]];
            // Exact equality: writing and reading must not change even the last bit.
            EXPECT_EQ(values[f], value) << key.first << " -> " << key.second;
        }
    }
}

// Without records the file is all header, yet a matrix of many ports written without frequencies
// must read back.
TEST_F(Touchstone, ManyPortsWithoutFrequenciesReadBack) {
    SMatrix matrix;
    for (int i = 0; i < 40; ++i) matrix.ports["P" + std::to_string(i)] = nullptr;
    ErrorHandler errors;
    write_touchstone_body(matrix, path().c_str(), errors);
    ASSERT_EQ(errors.level, ErrorHandler::none) << errors.message;
    // Confirms the premise: the file is smaller than one byte per element. A reader that refused a
    // port count because N * N exceeds the file size would turn this file away.
    ASSERT_LT(slurp(path()).size(), 40u * 40u);
    std::vector<std::pair<std::string, uint32_t>> ports;
    for (int i = 0; i < 40; ++i) ports.emplace_back("P" + std::to_string(i), 1);
    auto back = SMatrix::load_touchstone(path().c_str(), ports, errors);
    ASSERT_TRUE(back) << errors.message;
    EXPECT_TRUE(back->frequencies.empty());
    // Each pair of port-modes still has its element, although there is no frequency to give it a
    // sample.
    EXPECT_EQ(back->elements.size(), 40u * 40u);
}

// Each port-mode has its own elements: a repeated name or a port without modes would drop values.
TEST_F(Touchstone, PortListsThatWouldDropValuesAreRefused) {
    put(path(), "# Hz S RI\n1 1 0 2 0 3 0 4 0\n");
    // Both lists add up to 2 modes, the number in the file, so the check of the total lets them
    // pass. With A twice, both columns would get the name A@0, and one would overwrite the other
    // in the map. A port with 0 modes would be listed without owning any element.
    const std::pair<std::vector<std::pair<std::string, uint32_t>>, std::string> cases[] = {
        {{{"A", 1}, {"A", 1}}, "Port name 'A' is given more than once for file '{f}'."},
        {{{"A", 2}, {"B", 0}}, "Port 'B' has no modes: every port of file '{f}' needs at least one."},
    };
    for (const auto& [ports, message] : cases) {
        ErrorHandler errors;
        EXPECT_FALSE(SMatrix::load_touchstone(path().c_str(), ports, errors));
        EXPECT_EQ(errors.message, with_file(message, path()));
    }
}

// A reference other than 50 ohm stays with the matrix, per port-mode in file order, and is written
// back; a file at 50 ohm leaves the matrix without it.
TEST_F(Touchstone, ReferenceImpedancesTravelWithTheMatrix) {
    put(path(), "[Version] 2.0\n# Hz S RI\n[Number of Ports] 2\n[Reference] 75 100\n[Network Data]\n"
                "1 1 0 2 0 3 0 4 0\n[End]\n");
    ErrorHandler errors;
    // The list gives the order of the file's columns: 75 belongs to the first, B@0, and 100 to the
    // second, A@0. Each value is kept together with its name, because the position alone means
    // nothing once the ports are sorted.
    auto matrix = SMatrix::load_touchstone(path().c_str(), {{"B", 1}, {"A", 1}}, errors);
    ASSERT_TRUE(matrix) << errors.message;
    ASSERT_TRUE(matrix->properties);
    const PropertyValues* kept = matrix->properties->entries.find(touchstone_reference_property);
    // The next line reads through this pointer, so the test has to stop here if the property is
    // missing.
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, (PropertyValues{PropertyArray{std::string("B@0"), 75.0}, PropertyArray{std::string("A@0"), 100.0}}));
    // Written in name order, A first.
    write_touchstone_body(*matrix, path("again.s2p").c_str(), errors);
    ASSERT_FALSE(errors.has_error()) << errors.message;
    // The writer finds the values by name: A@0 is now the first column, so 100 is written before
    // 75.
    EXPECT_NE(slurp(path("again.s2p")).find("\n[Reference] 100 75\n"), std::string::npos) << slurp(path("again.s2p"));

    put(path(), "# Hz S RI R 50\n1 1 0 2 0 3 0 4 0\n");
    ErrorHandler plain_errors;
    auto plain = SMatrix::load_touchstone(path().c_str(), {}, plain_errors);
    ASSERT_TRUE(plain) << plain_errors.message;
    // No properties object is made at all for the usual reference, so a caller has to test the
    // pointer before looking for the entry.
    EXPECT_FALSE(plain->properties);
}

// A byte-order mark is no token; offsets in messages still count its bytes.
TEST_F(Touchstone, ByteOrderMarkIsSkipped) {
    ReadResult result = read_text("\xEF\xBB\xBF[Version] 2.0\n# Hz S RI\n[Number of Ports] 1\n[Network Data]\n1 0.5 0\n[End]\n");
    EXPECT_TRUE(result.ok) << result.errors.message;
    EXPECT_EQ(result.frequencies, std::vector<double>{1});
    // Has a second value after the version, which is refused, so that the message shows a byte
    // position.
    result = read_text("\xEF\xBB\xBF[Version] 2.0 3\n");
    // The position is the end of the offending token: 3 bytes of the mark and 15 of the text make
    // 18.
    const std::size_t past_value = 3 + std::string("[Version] 2.0 3").size();
    EXPECT_EQ(result.errors.message,
              with_file("Unexpected value in '{f}': 3 at position " + std::to_string(past_value) + " bytes.", path()));
}

// The reader refuses a file without ports, so the writer makes none.
TEST_F(Touchstone, MatrixWithoutPortModesIsNotWritten) {
    SMatrix matrix;
    // Frequencies alone are not enough. The port-modes are taken from the ports, and there are
    // none here, so the refusal comes before a file is created.
    matrix.frequencies = {1, 2};
    ErrorHandler errors;
    write_touchstone_body(matrix, path().c_str(), errors);
    EXPECT_EQ(errors.message,
              "Unable to write '" + path() + "': an S matrix without port-modes has no Touchstone form.");
    EXPECT_FALSE(std::filesystem::exists(path()));
}

}  // namespace
}  // namespace tessel::test_touchstone
