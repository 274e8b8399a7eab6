// The Calibre ASCII results database reader: documents of hand-written databases, cells placed by CN
// lines, the marker limit, and the errors of damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "../support/address_space_limit.hpp"
#include "../support/time_limit.hpp"
#include "scratch_environment.hpp"
#include "verification/calibre_results.hpp"
#include "verification/verification_records.hpp"

namespace tessel::test_calibre_results {
namespace {

using nlohmann::json;

// The helpers share `path` and `errors`, which describe the latest read. Tests print `errors` when
// a document is unexpectedly null, and error_of needs `path` to build the prefix it strips.
class CalibreResults : public ::testing::Test {
protected:
    // Binary mode brings CR and LF to the reader exactly as written. The temporary stream closes
    // at the end of its statement, so the text is on disk before the path is returned. A second
    // call with the same name replaces the file.
    std::string write(const std::string& text, const std::string& name = "results.db") {
        const std::filesystem::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // The document of `text`, or null with the error in `errors`.
    json read(const std::string& text, uint64_t limit = 0) {
        // Tests call this many times, so the handler is emptied first; a message from an earlier
        // read would otherwise be taken for one of this read.
        errors = ErrorHandler{};
        VerificationResult result;
        path = write(text);
        if (!read_calibre_results(path, limit, result, errors)) {
            // A failed read must not leave a partial document behind.
            EXPECT_TRUE(result.data.is_null());
            return nullptr;
        }
        // Success has to be silent: even a warning would raise the level and fail the test.
        EXPECT_EQ(errors.level, ErrorHandler::none) << errors.message;
        return result.data;
    }

    // The error of `text`, without the file's name.
    std::string error_of(const std::string& text) {
        // The text must fail to read, and the message must begin with the file's name. What
        // remains starts with "line N:", which lets the tables leave out the scratch path.
        const json data = read(text);
        EXPECT_TRUE(data.is_null()) << data.dump();
        const std::string prefix = "Calibre results database '" + path + "', ";
        EXPECT_EQ(errors.message.substr(0, prefix.size()), prefix);
        // substr throws when the start lies past the end. The minimum turns a message that is too
        // short into an empty string, so the comparison fails instead of the test program.
        return errors.message.substr(std::min(prefix.size(), errors.message.size()));
    }

    test_support::ScratchDirectory scratch_;
    // Members are initialised in the order of their declaration, so scratch_ has to stay above
    // this one.
    const std::filesystem::path& folder_ = scratch_.path();
    std::string path;
    ErrorHandler errors;
};

// The cell list of a database in which no CN line places a cell: just the primary cell, with no
// references.
const json top_cell_only = json::parse(R"([{"name": "TOP", "variant": "", "references": []}])");

TEST_F(CalibreResults, HeaderOnly) {
    // Blank lines before the header are skipped and words after the precision are ignored. A
    // database without checks is valid and gives empty lists, not an error.
    EXPECT_EQ(read("\n  \nTOP 1000 extra words\n"), json::parse(R"({"description": "", "generator": "Calibre",
        "top_cell": "TOP", "categories": [], "cells": [{"name": "TOP", "variant": "", "references": []}],
        "total": 0, "markers": []})"));
    EXPECT_EQ(read("\"MY TOP\" 5")["top_cell"], "MY TOP");  // no line feed at the end; a quoted name
}

TEST_F(CalibreResults, ChecksWithPolygonsAndEdges) {
    // The text mixes CR LF with LF. RULE_1 loses its closing dot, and its pathname line uses up
    // one of the two announced comment lines without entering the description. A blank line
    // between checks is skipped, but the one after "first" is the second comment line of SPACE and
    // counts.
    const std::string text =
        "TOP 1000\r\n"
        "RULE_1.\r\n"
        "3 3 2 Jan 1 2026\r\n"
        "Rule File Pathname: /x/rules\r\n"
        "   min width 0.2\t\r\n"
        "p 1 3\r\n"
        "100 250\r\n"
        "// a comment among the coordinates does not count\r\n"
        "-1500 0\r\n"
        "0 99 further words\r\n"
        "e 2 2\r\n"
        "0 0 1000 0\r\n"
        "0 500 1000 500\r\n"
        "e 3 3\n"
        "0 0 1 1\n"
        "1 1 2 2\n"
        "2 2 3 3\n"
        "\n"
        "// the next check has no records and two comment lines, one blank\n"
        "SPACE\n"
        "0 0 2\n"
        "first\n"
        "\n";
    // Total is 5 although RULE_1 announces 3 results: the polygon gives one marker, the record
    // with two edges gives one edge pair, and the record with three edges gives three single
    // edges. Coordinates are divided by 1000, so 100 250 becomes 0.1, 0.25. The \n in the raw
    // string is JSON's own escape for a line feed.
    EXPECT_EQ(read(text), json::parse(R"({"description": "", "generator": "Calibre", "top_cell": "TOP",
        "categories": [{"name": "RULE_1", "description": "min width 0.2"},
                       {"name": "SPACE", "description": "first\n"}],
        "cells": [{"name": "TOP", "variant": "", "references": []}],
        "total": 5,
        "markers": [
          {"kind": "polygon", "hull": [[0.1, 0.25], [-1.5, 0.0], [0.0, 0.099]], "holes": [],
           "category": "RULE_1", "cell": "TOP"},
          {"kind": "edge_pair", "edges": [[[0.0, 0.0], [1.0, 0.0]], [[0.0, 0.5], [1.0, 0.5]]], "symmetric": null,
           "category": "RULE_1", "cell": "TOP"},
          {"kind": "edge", "edge": [[0.0, 0.0], [0.001, 0.001]], "category": "RULE_1", "cell": "TOP"},
          {"kind": "edge", "edge": [[0.001, 0.001], [0.002, 0.002]], "category": "RULE_1", "cell": "TOP"},
          {"kind": "edge", "edge": [[0.002, 0.002], [0.003, 0.003]], "category": "RULE_1", "cell": "TOP"}]})"));

    // Precision 1 keeps the numbers; a polygon of no points is a marker with an empty hull; every
    // coordinate is rounded to 9 decimals.
    const json plain = read("TOP 1\nR\n2 2 0\np 1 1\n7 -8\np 2 0\n");
    EXPECT_EQ(plain["markers"][0]["hull"], json::parse("[[7.0, -8.0]]"));
    EXPECT_EQ(plain["markers"][1]["hull"], json::array());
    // Two thirds ends in 7, so the ninth decimal is rounded and not cut off.
    EXPECT_EQ(read("TOP 3\nR\n1 1 0\np 1 1\n1 2\n")["markers"][0]["hull"],
              json::parse("[[0.333333333, 0.666666667]]"));
}

TEST_F(CalibreResults, MarkerLimitKeepsTheFirstAndCountsAll) {
    // Five markers: a polygon, three single edges, an edge pair.
    const std::string text = "TOP 1\nA\n2 2 0\np 1 1\n0 0\ne 2 3\n0 0 1 1\n1 1 2 2\n2 2 3 3\n"
                             "B\n1 1 0\ne 1 2\n0 0 1 0\n0 1 1 1\n";
    // `kept` is the expected number of markers; the total is 5 in each case.
    struct Case {
        std::vector<std::pair<std::string, std::string>> options;
        size_t kept;
    };
    // Other options are passed over, and the first max_results wins. Zero, a word and a number too
    // large to hold all mean no limit. A limit of 2 cuts through a record: it keeps the polygon
    // and the first of the three single edges.
    const std::vector<Case> cases = {
        {{}, 5},
        {{{"max_results", "2"}}, 2},
        {{{"load_shapes", "1"}, {"max_results", "3"}, {"max_results", "1"}}, 3},  // the first one counts
        {{{"max_results", "0"}}, 5},
        {{{"max_results", "two"}}, 5},
        {{{"max_results", "99999999999999999999999"}}, 5},
    };
    const std::string file = write(text);
    for (const Case& c : cases) {
        VerificationRequest request;
        request.results_file = file;
        request.options = c.options;
        VerificationResult result;
        // Old values are planted to show that loading a database clears them, since no process ran
        // that could have set an output or exit code.
        result.output = "left from before";
        result.exit_code = 3;
        ErrorHandler handler;
        ASSERT_TRUE(load_calibre_results(request, result, handler)) << handler.message;
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.data["total"], 5u);
        ASSERT_EQ(result.data["markers"].size(), c.kept);
        // This rewrites the same file with the same text, so the next round still loads the same
        // database. Without a limit it yields all five markers to compare with.
        const json whole = read(text);
        for (size_t k = 0; k < c.kept; ++k) EXPECT_EQ(result.data["markers"][k], whole["markers"][k]);
    }
}

TEST_F(CalibreResults, CellsPlacedByCnLines) {
    // Lines between a record's header and its coordinates may carry properties. CN lines set the
    // current cell, and a line such as XY is passed over without counting as a point.
    const std::string text =
        "TOP 1000\n"
        "A\n"
        "4 4 0\n"
        "p 1 1\n"
        "CN sub 1 0 0 1 1000 2000\n"
        "XY some other property\n"
        "1500 2500\n"
        "p 2 1\n"                         // no CN line: still in sub, still mapped
        "1500 2500\n"
        "p 3 1\n"
        "CN sub c 0 1 -1 0 0 0\n"         // a later placement of sub changes no cell entry
        "1500 2500\n"
        "p 4 1\n"
        "CN TOP 1 0 0 1 1000 1000\n"      // the primary cell gets no entry
        "1500 2500\n"
        "B\n"
        "1 1 0\n"
        "p 1 1\n"                         // a new check starts in the primary cell
        "1500 2500\n";
    const json data = read(text);
    ASSERT_FALSE(data.is_null()) << errors.message;
    // The entry comes from the first CN line of sub: the offset 1000 2000 over the precision gives
    // x 1.0 and y 2.0. The later, rotated placement adds no second reference.
    EXPECT_EQ(data["cells"], json::parse(R"([{"name": "TOP", "variant": "", "references": []},
        {"name": "sub", "variant": "", "references": [{"parent": "TOP", "x": 1.0, "y": 2.0, "rotation": 0.0,
                                                       "mirror": false, "scale": 1.0}]}])"));
    // A CN line without 'c' means the points are in the primary cell's coordinates and are mapped
    // back: (1500, 2500) less (1000, 2000) is (500, 500), or 0.5, 0.5. With 'c' they are already
    // the cell's own and stay 1.5, 2.5. The line for TOP adds no entry but still maps: less (1000,
    // 1000) gives 0.5, 1.5.
    const std::vector<std::pair<std::string, json>> expected = {
        {"sub", json::parse("[0.5, 0.5]")}, {"sub", json::parse("[0.5, 0.5]")}, {"sub", json::parse("[1.5, 2.5]")},
        {"TOP", json::parse("[0.5, 1.5]")}, {"TOP", json::parse("[1.5, 2.5]")}};
    // An assertion, because the loop below indexes the markers by the expected count.
    ASSERT_EQ(data["markers"].size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(data["markers"][k]["cell"], expected[k].first) << k;
        EXPECT_EQ(data["markers"][k]["hull"][0], expected[k].second) << k;
    }
}

TEST_F(CalibreResults, PlacementOfTheFirstCnLine) {
    struct Case {
        std::string cn;
        std::string reference;  // null: the cell has no entry
        std::string point;      // of the file point (1500, 2500)
    };
    // The six numbers are a 2 by 2 matrix and an offset, and the file point goes through the
    // inverse. For 0 1 -1 0, a turn by 90 degrees, (1500, 2500) comes back as (2500, -1500). For
    // scale 2 with offset -500, 500 it is (1500 + 500) / 2 and (2500 - 500) / 2, so 1.0, 1.0. A
    // lone CN names no cell, and "Cn" is not the keyword, so both leave the marker in TOP.
    const std::vector<Case> cases = {
        {"CN s 0 1 -1 0 0 0", R"({"x": 0.0, "y": 0.0, "rotation": 90.0, "mirror": false, "scale": 1.0})", "[2.5, -1.5]"},
        {"CN s 1 0 0 -1 0 0", R"({"x": 0.0, "y": 0.0, "rotation": 0.0, "mirror": true, "scale": 1.0})", "[1.5, -2.5]"},
        {"CN s 0 -1 1 0 0 0", R"({"x": 0.0, "y": 0.0, "rotation": 270.0, "mirror": false, "scale": 1.0})", "[-2.5, 1.5]"},
        {"CN s 2 0 0 2 -500 0.5e3", R"({"x": -0.5, "y": 0.5, "rotation": 0.0, "mirror": false, "scale": 2.0})", "[1.0, 1.0]"},
        {"CN s c 2 0 0 2 0 0", R"({"x": 0.0, "y": 0.0, "rotation": 0.0, "mirror": false, "scale": 2.0})", "[1.5, 2.5]"},
        // A number that does not parse, or too few words: the identity, no mapping, the cell kept.
        {"CN s 1 0 0 1 0 0x", R"({"x": 0.0, "y": 0.0, "rotation": 0.0, "mirror": false, "scale": 1.0})", "[1.5, 2.5]"},
        {"CN s 1 0 0 1 0 inf", R"({"x": 0.0, "y": 0.0, "rotation": 0.0, "mirror": false, "scale": 1.0})", "[1.5, 2.5]"},
        {"CN s c 1 0 0 1 0", R"({"x": 0.0, "y": 0.0, "rotation": 0.0, "mirror": false, "scale": 1.0})", "[1.5, 2.5]"},
        {"CN \"a cell\"", R"({"x": 0.0, "y": 0.0, "rotation": 0.0, "mirror": false, "scale": 1.0})", "[1.5, 2.5]"},
        {"CN", "null", "[1.5, 2.5]"},
        {"Cn s 0 1 -1 0 0 0", "null", "[1.5, 2.5]"},
    };
    for (const Case& c : cases) {
        const json data = read("TOP 1000\nA\n1 1 0\np 1 1\n" + c.cn + "\n1500 2500\n");
        ASSERT_FALSE(data.is_null()) << c.cn << ": " << errors.message;
        const json reference = json::parse(c.reference);
        if (reference.is_null()) {
            EXPECT_EQ(data["cells"], top_cell_only) << c.cn;
            EXPECT_EQ(data["markers"][0]["cell"], "TOP") << c.cn;
        } else {
            // The size is asserted first because indexing a constant JSON array past its end is
            // undefined.
            ASSERT_EQ(data["cells"].size(), 2u) << c.cn;
            json expected = reference;
            // The parent is TOP in every case, so it is added here and not repeated in the table.
            expected["parent"] = "TOP";
            EXPECT_EQ(data["cells"][1]["references"], json::array({expected})) << c.cn;
            // The marker must name the same cell as the entry, which covers the quoted name
            // without spelling it out again.
            EXPECT_EQ(data["markers"][0]["cell"], data["cells"][1]["name"]) << c.cn;
        }
        EXPECT_EQ(data["markers"][0]["hull"][0], json::parse(c.point)) << c.cn;
    }
}

TEST_F(CalibreResults, DamagedDatabasesNameTheLine) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Blank lines and // lines count towards the line number, and a file that ends early reports
    // its last line, or 0 when empty. Blank lines are skipped before the header, a check name or a
    // record, but not where the counts or coordinates are due: there they are an error. CN numbers
    // may have exponents, coordinates may not. A y scale of 1e-300 is accepted on the CN line and
    // fails only at the point, since 9e18 / 1e-300 exceeds the range of a double.
    const std::vector<Case> cases = {
        {"", "line 0: ended where '<primary cell> <precision>' was expected."},
        {"// only\n\n", "line 2: ended where '<primary cell> <precision>' was expected."},
        {"TOP\n", "line 1: expected '<primary cell> <precision>'."},
        {"TOP 1.5\n", "line 1: precision must be an integer."},
        {"TOP 0\n", "line 1: precision must be positive."},
        {"TOP -3\n", "line 1: precision must be positive."},
        {"TOP 1\n.\n", "line 2: expected a check name."},
        {"TOP 1\nMIN WIDTH\n", "line 2: expected a check name."},
        {"TOP 1\nA\tB.\n", "line 2: expected a check name."},
        {"TOP 1\nA\n", "line 2: ended where '<results> <original results> <comment lines> <date>' was expected."},
        {"TOP 1\nA\n\n1 1 0\n", "line 3: expected 3 integers ('<results> <original results> <comment lines> <date>')."},
        {"TOP 1\nA\n1 x 0\n", "line 3: expected 3 integers ('<results> <original results> <comment lines> <date>')."},
        {"TOP 1\nA\n0 0 3\none\n// not counted\n", "line 5: ended where a comment line was expected."},
        {"TOP 1\nA\n2 2 0\np 1 1\n0 0\n\n", "line 6: ended where a 'p' or 'e' record was expected."},
        {"TOP 1\nA\n1 1 0\nq 1 1\n", "line 4: expected a 'p' or 'e' record."},
        {"TOP 1\nA\n1 1 0\n  p 1 1\n", "line 4: expected '<index> <count>' after 'p'."},
        {"TOP 1\nA\n1 1 0\ne 1\n", "line 4: expected '<index> <count>' after 'e'."},
        {"TOP 1\nA\n1 1 0\np 1 2\n0 0\n", "line 5: ended where 'x y' was expected."},
        {"TOP 1\nA\n1 1 0\np 1 2\n0 0\n\n1 1\n", "line 6: expected 2 integers ('x y')."},
        {"TOP 1\nA\n1 1 0\ne 1 1\n0 0 1\n", "line 5: expected 4 integers ('x1 y1 x2 y2')."},
        {"TOP 1\nA\n1 1 0\ne 1 1\n0 0 1 1.0\n", "line 5: expected 4 integers ('x1 y1 x2 y2')."},
        // Counts far past the file's end, and overflowing ones, run into its end.
        {"TOP 1\nA\n9223372036854775807 0 0\np 1 0\n", "line 4: ended where a 'p' or 'e' record was expected."},
        {"TOP 1\nA\n99999999999999999999999 0 0\n", "line 3: ended where a 'p' or 'e' record was expected."},
        {"TOP 1\nA\n1 0 4611686018427387904\n", "line 3: ended where a comment line was expected."},
        {"TOP 1\nA\n1 1 0\np 1 9223372036854775807\n1 1\n", "line 5: ended where 'x y' was expected."},
        // Placements that would put NaNs or infinities into the document.
        {"TOP 1\nA\n1 1 0\np 1 1\nCN s 0 0 0 0 0 0\n1 1\n", "line 5: the placement of cell 's' is degenerate or out of range."},
        {"TOP 1\nA\n1 1 0\np 1 1\nCN s c 1.5e308 1.5e308 0 1 0 0\n1 1\n",
         "line 5: the placement of cell 's' is degenerate or out of range."},
        {"TOP 1\nA\n1 1 0\np 1 1\nCN s 1 0 0 1e-300 0 0\n1 1e3\n", "line 6: expected 2 integers ('x y')."},
        {"TOP 1\nA\n1 1 0\np 1 1\nCN s 1 0 0 1e-300 0 0\n1 9000000000000000000\n",
         "line 6: the placement of cell 's' maps a point out of range."},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;

    // A zero placement given in the cell's own coordinates maps nothing and is kept.
    EXPECT_EQ(read("TOP 1\nA\n1 1 0\np 1 1\nCN s c 0 0 0 0 0 0\n1 1\n")["cells"][1]["references"][0]["scale"], 0.0);
}

// The reader streams the file through a window far smaller than this database: records straddle
// its refills, and a comment line longer than the window makes it grow.
TEST_F(CalibreResults, DatabaseLargerThanTheReadWindow) {
    // One line of 700,000 characters has to come back whole as the check's description.
    const std::string long_comment(700'000, 'w');
    const int records = 40'000;
    std::string text = "TOP 1000\r\nBIG\r\n" + std::to_string(records) + " 0 1\r\n" + long_comment + "\r\n";
    for (int k = 0; k < records; ++k)
        text += "p " + std::to_string(k) + " 1\r\n" + std::to_string(k) + " " + std::to_string(-3 * k) + "\r\n";
    // Two characters go, the CR and the LF of the final record.
    text.resize(text.size() - 2);  // the last line has no line feed
    const json data = read(text);
    ASSERT_FALSE(data.is_null()) << errors.message;
    EXPECT_EQ(data["categories"][0]["description"], long_comment);
    ASSERT_EQ(data["markers"].size(), size_t(records));
    // The samples are spread from the first record to the last. Record k holds the point (k, -3k),
    // so 23456 must read as 23.456, -70.368; a record lost or doubled at a refill would shift the
    // later ones.
    for (int k : {0, 1, 9'999, 23'456, records - 1})
        EXPECT_EQ(data["markers"][k]["hull"][0], json::array({k / 1000.0, -3 * k / 1000.0})) << k;

    // Cut anywhere among the records before the last, the file ends on a line the reader was still
    // waiting for: the error names the file's last line.
    std::mt19937 random(7);
    // The first and last record headers bound the range from which the random cuts are taken.
    const size_t first = text.find("p 0 1");
    const size_t last = text.rfind("p ");
    // The first three cuts, at 262144, 262145 and 524287 bytes, fall inside the long comment line,
    // which starts at byte 26. The fourth ends right before the last record, so the file stops
    // after a complete line.
    std::vector<size_t> cuts = {size_t{1} << 18, (size_t{1} << 18) + 1, (size_t{1} << 19) - 1, last};
    // The offsets run from first + 1 up to and including last. The fixed seed gives the same cuts
    // on every run, so a failure can be repeated.
    for (int k = 0; k < 12; ++k) cuts.push_back(first + 1 + random() % (last - first));
    for (const size_t cut : cuts) {
        const std::string prefix = text.substr(0, cut);
        // An unfinished last line counts as a line too: "a\nb" has one line feed but two lines. No
        // cut is empty, so back() is valid.
        const auto lines = std::count(prefix.begin(), prefix.end(), '\n') + (prefix.back() == '\n' ? 0 : 1);
        const std::string message = error_of(prefix);
        // Only the part before the colon is compared. What the reader was waiting for depends on
        // whether the cut hits a header or a coordinate line, but the line number does not.
        EXPECT_EQ(message.substr(0, message.find(':')), "line " + std::to_string(lines)) << cut << ": " << message;
    }
}

TEST_F(CalibreResults, MissingDatabase) {
    // A path that does not exist and a path that is a folder get the same answer, with no line
    // number because nothing was read.
    for (const std::string& missing : {(folder_ / "absent.db").string(), folder_.string()}) {
        ErrorHandler handler;
        VerificationResult result;
        // A value planted to show that a refusal leaves the caller's document as it was.
        result.data = 7;
        EXPECT_FALSE(read_calibre_results(missing, 0, result, handler));
        EXPECT_EQ(handler.message, "Calibre results database '" + missing + "' not found.");
        EXPECT_EQ(result.data, 7);
    }
}

TEST(CalibreResultsDevice, NeverEndingDeviceIsRefused) {
    // /dev/zero has no line feed and no end: were it read, the window would grow without bound, so
    // the child runs with capped memory and time.
    const auto device = [] {
        // EXPECT_EXIT runs this in a child process, so the limits do not reach the tests that
        // follow.
        test_support::limit_address_space();
        test_support::limit_time(30);
        ErrorHandler handler;
        VerificationResult result;
        // Returning false is not enough. The message must be the one for a missing database, so a
        // failure after reading has begun does not pass.
        const bool refused = !read_calibre_results("/dev/zero", 0, result, handler) &&
                             handler.message == "Calibre results database '/dev/zero' not found.";
        // The child has to end by itself for EXPECT_EXIT, and its exit code carries the verdict to
        // the parent.
        std::exit(refused ? 0 : 1);
    };
    EXPECT_EXIT(device(), ::testing::ExitedWithCode(0), "");
}

TEST(CalibreParseIntegers, WholeWordsSaturated) {
    struct Case {
        std::string text;
        size_t count;
        bool ok;
        std::vector<int64_t> values;
    };
    const int64_t most = std::numeric_limits<int64_t>::max();
    const int64_t least = std::numeric_limits<int64_t>::min();
    // The function takes the first `count` words and ignores the rest, so " junk" after three
    // numbers is fine. Each word must be an integer in full, with at most one sign. A number out
    // of range is clamped to the nearest limit and still succeeds, but 99999999999999999999x fails
    // because of its last character. On failure the numbers before the bad word remain, as in "1
    // 2x", which leaves 1.
    const std::vector<Case> cases = {
        {"", 0, true, {}},
        {"  12\t-3 +4 junk", 3, true, {12, -3, 4}},
        {"12 -3", 3, false, {12, -3}},
        {"1 2x", 2, false, {1}},
        {"- 1", 1, false, {}},
        {"+", 1, false, {}},
        {"--1", 1, false, {}},
        {"\"1\"", 1, false, {}},
        {"9223372036854775807 -9223372036854775808", 2, true, {most, least}},
        {"9223372036854775808 -99999999999999999999999", 2, true, {most, least}},
        {"99999999999999999999x", 1, false, {}},
        {"007 -0", 2, true, {7, 0}},
        {"1\n2", 2, true, {1, 2}},
    };
    for (const Case& c : cases) {
        // The 42 must be gone afterwards in every case, failures included: the function replaces
        // the contents and does not append.
        std::vector<int64_t> values = {42};
        EXPECT_EQ(parse_integers(c.text, c.count, values), c.ok) << c.text;
        EXPECT_EQ(values, c.values) << c.text;
    }
}

// Every prefix of a database and seeded byte damage either read or fail with the reader's own
// message; run in a child with capped memory and time, so that a count taken on trust ends the
// child instead of the machine.
TEST_F(CalibreResults, TruncatedAndMutatedFilesFailCleanly) {
    // The text covers the main branches of the reader: a mapped polygon, an edge pair, a single
    // edge behind a // line, a second check, and CN lines with and without 'c'. Damage to any byte
    // therefore lands near some parsing decision.
    const std::string valid =
        "TOP 1000\nRULE.\n3 3 1 date\nmin width\np 1 2\nCN sub 0 1 -1 0 10 20\n1 2\n3 4\n"
        "e 2 2\n1 2 3 4\n5 6 7 8\ne 3 1\n// c\n0 0 1 1\nS\n1 1 0\np 1 1\nCN sub c 1 0 0 1 0 0\n9 9\n";
    const std::string file = (folder_ / "damaged.db").string();
    const auto probe = [&] {
        test_support::limit_address_space();
        test_support::limit_time(60);
        int bad = 0;
        // A result is clean in two ways only: a document with no message, or no document and a
        // message that names the file and a line.
        const auto check = [&](const std::string& text) {
            std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
            ErrorHandler handler;
            VerificationResult result;
            const bool ok = read_calibre_results(file, 0, result, handler);
            // Including ", line " rules out the message for a missing database, which would mean
            // that the file was not read at all.
            const std::string prefix = "Calibre results database '" + file + "', line ";
            const bool clean = ok ? result.data.is_object() && handler.level == ErrorHandler::none
                                  : result.data.is_null() && handler.message.starts_with(prefix);
            if (!clean) {
                // An unclean input is printed and counted, and the run goes on, so one run shows
                // all of them.
                std::fprintf(stderr, "unclean on %s\n%s\n", text.c_str(), handler.message.c_str());
                ++bad;
            }
        };
        // The upper bound is inclusive, so the prefixes run from the empty file to the complete
        // database.
        for (size_t size = 0; size <= valid.size(); ++size) check(valid.substr(0, size));
        std::mt19937 random(2026);
        // These pieces aim at the edges of parsing: counts at and past the 64-bit limit, a
        // negative one, stray record letters and line ends, comment and quote marks, and numbers
        // that are infinite or NaN as doubles.
        const std::string inserts[] = {"9223372036854775807", "-1", "99999999999999999999", "\n", "p", "e",
                                      "CN x 1e999 0 0 1 0 0", "//", "\"", "\r", "nan", "0", " "};
        for (int round = 0; round < 3000; ++round) {
            std::string text = valid;
            // One to four edits are made per round on a fresh copy of the valid text, so damage
            // does not pile up from round to round.
            for (int edit = 0, edits = 1 + static_cast<int>(random() % 4); edit < edits; ++edit) {
                // Edits insert or overwrite but never remove, so the size cannot reach zero and
                // the modulo is defined.
                const size_t at = random() % text.size();
                // Half of the edits insert a chosen piece; the others overwrite one byte with any
                // value from 0 to 255, the null byte included.
                if (random() % 2 == 0)
                    text.insert(at, inserts[random() % std::size(inserts)]);
                else
                    text[at] = static_cast<char>(random() % 256);
            }
            check(text);
        }
        std::exit(bad == 0 ? 0 : 1);
    };
    EXPECT_EXIT(probe(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tessel::test_calibre_results
