// The Calibre DRC run: what Calibre's output says (licence refusals, error lines, exit codes), the
// request checks made before anything runs, the command line and prepared deck Calibre gets, and
// the read-back and copy of its results database.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "scratch_environment.hpp"
#include "verification/calibre_drc.hpp"
#include "verification/output_summary.hpp"
#include "verification/verification_text.hpp"

namespace tessel::test_calibre_drc {
namespace {

namespace fs = std::filesystem;

// The table holds just the classifier's own part of each message. The loop appends the summary of
// the same output, so a change in summary wording does not touch the cases. An empty message
// stands for success: the call returns true and the handler stays empty.
TEST(CalibreOutput, Classification) {
    struct Case {
        const char* name;
        std::string output;
        int32_t exit_code;
        bool encrypted;
        std::string message;  // before the output summary; empty: success
    };
    // This tail closes both kinds of licence refusal. It ends in a line feed because the output
    // summary follows directly.
    const std::string seats =
        "\nInstallations are seat-limited, and a hierarchical run checks out two features. Try again when a seat "
        "frees up, or pass '-wait <minutes>' in 'args' to wait for one.\n";
    // The 3 here is the count passed to classify_calibre_output below. There is no line feed at
    // the end, since the SPC1 sentence may continue the same line; the cases add it themselves.
    const std::string lines = "\nLine numbers count the 3 lines Veltrix added at the top of its copy.";
    const std::string spc1 =
        " A statement inside an encrypted block cannot be inspected, so a deck that declares one there is reported "
        "as superfluous (SPC1).";
    // The cases also fix the precedence. "first licence" has an ERROR line and exit code 1 as
    // well, yet only the licence refusal is reported. Error lines count even with exit code 0, and
    // the bare exit code is used when neither is found. An error line starts, after blanks, with
    // "error:" in any case followed by white space, so "errors: none" and "Error:x" pass.
    const std::vector<Case> cases = {
        {"clean", "Calibre done\n", 0, false, ""},
        {"first licence", "x\n  Unable to acquire the first license \nERROR: also\n", 1, false,
         "The license server turned this Calibre run away:\n  Unable to acquire the first license" + seats},
        {"all seats", "All calibredrc licenses are in use\n", 0, false,
         "The license server turned this Calibre run away:\n  All calibredrc licenses are in use" + seats},
        {"not one word between", "ALL OF THE LICENSES ARE IN USE\n", 0, false, ""},
        {"insufficient", "feature could not be licensed sufficiently\r\n", 0, false,
         "The license server turned this Calibre run away:\n  feature could not be licensed sufficiently" + seats},
        {"error lines in order", "ERROR: first one \n  ERROR:\tsecond\nWarning ERROR: not first\nerror: lower\n", 0,
         false, "Calibre refused the rule deck:\n  first one\n  second\n  lower" + lines + "\n"},
        {"error: word must stand alone", "errors: none\nError:x\n", 0, false, ""},
        {"spc1 with encrypted deck", "ERROR: SPC1 superfluous statement\n", 0, true,
         "Calibre refused the rule deck:\n  SPC1 superfluous statement" + lines + spc1 + "\n"},
        {"spc1 without encrypted deck", "ERROR: SPC1 superfluous statement\n", 0, false,
         "Calibre refused the rule deck:\n  SPC1 superfluous statement" + lines + "\n"},
        {"exit code", "done\n", 3, false, "Calibre DRC exited with code 3.\n"},
    };
    for (const Case& c : cases) {
        ErrorHandler errors;
        // A new handler for each case keeps an earlier message from leaking into the comparison.
        const bool ok = classify_calibre_output(ProcessOutput{c.exit_code, c.output}, c.encrypted, 3, errors);
        EXPECT_EQ(ok, c.message.empty()) << c.name;
        const std::string expected = c.message.empty() ? "" : c.message + summarize_output(c.output, "Calibre");
        EXPECT_EQ(errors.message, expected) << c.name;
    }
}

// Each test gets a fresh fixture: a scratch folder with a deck and some layouts, and a request
// that is valid as it stands. A test changes only what it examines, then reads from the seen_
// members what the runner was given.
class CalibreDrcTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = scratch.path();
        fs::create_directories(root / "out");
        deck = root / "drc.svrf";
        // The first line ends in CR LF and the others in LF, so a rewritten line can be checked
        // for keeping its own ending. Binary mode writes both unchanged.
        std::ofstream(deck, std::ios::binary) << "LAYOUT PRIMARY TOP\r\nDRC SUMMARY REPORT \"old.rep\" // keep\n"
                                                 "RULE { }\n";
        // The files contain no layout data, so the format can be told only from the extension.
        for (const char* name : {"chip.gds", "chip.Gds", "chip.oas", "chip.gds.gz"}) std::ofstream(root / name) << "x";
        request.executable = "/opt/calibre";
        request.rules = deck.string();
        request.layout = (root / "chip.gds").string();
        request.arguments = {"-hier", "-DRC"};
        request.timeout = 5.0;
    }
    // A Calibre that records its call and the deck it was given, prints `printed`, exits with
    // `exit_code` and writes `database` as results.db unless it is empty.
    ProcessRunner calibre(int32_t exit_code, const std::string& printed, const std::string& database) {
        // The capture copies the exit code and both strings, so the runner does not depend on the
        // caller's strings staying alive. `this` is captured as well, to record the call in the
        // fixture.
        return [=, this](const std::vector<std::string>& arguments, const std::string& label,
                         const std::string& directory, double timeout, ProcessOutput& output, ErrorHandler&) {
            seen_arguments = arguments;
            seen_label = label;
            seen_directory = directory;
            seen_timeout = timeout;
            // The deck is read during the call, and the command line must end with its path for
            // this to work.
            EXPECT_TRUE(read_text_file(arguments.back(), seen_deck));
            // The name has to match the one in the deck's DRC RESULTS DATABASE statement, because
            // that is where the results are read back from.
            if (!database.empty()) std::ofstream(fs::path(directory) / "results.db") << database;
            output = ProcessOutput{exit_code, printed};
            // True means that the process ran. A failing Calibre is expressed through the exit
            // code in `output`.
            return true;
        };
    }

    test_support::ScratchDirectory scratch;
    fs::path root, deck;
    VerificationRequest request;
    std::vector<std::string> seen_arguments;
    std::string seen_label, seen_directory, seen_deck;
    double seen_timeout = 0.0;
};

// One check with two comment lines and two polygons of one point each. At precision 1000 the
// second point, 1000 2000, is (1.0, 2.0). Two markers are enough to tell a limit of 1 from no
// limit.
const std::string database = "TOP 1000\nRULE_1\n2 2 2 Jan 1 2026\nmin width\nnote\np 1 1\n0 0\np 2 1\n1000 2000\n";

TEST_F(CalibreDrcTest, RunsOnAPreparedCopyAndReadsResults) {
    request.options = {{"max_results", "1"}};
    request.results_file = (root / "out" / "kept.db").string();
    ErrorHandler errors;
    // WorkDir reports a failure through the handler and an empty path, so the path is checked
    // before use.
    WorkDir work(errors);
    ASSERT_FALSE(work.path.empty()) << errors.message;
    VerificationResult result;
    ASSERT_TRUE(run_calibre_drc(request, work, calibre(0, "all fine\n", database), result, errors)) << errors.message;
    const fs::path copy = work.path / "drc.prepared.svrf";
    // '-drc' comes directly after the executable, then the request's arguments in their order,
    // then the deck. The user's "-DRC" goes through because the check for '-drc' is
    // case-sensitive.
    EXPECT_EQ(seen_arguments, (std::vector<std::string>{"/opt/calibre", "-drc", "-hier", "-DRC", copy.string()}));
    EXPECT_EQ(seen_label, "Calibre DRC");
    EXPECT_EQ(seen_directory, work.path.string());
    EXPECT_EQ(seen_timeout, 5.0);
    // Five lines go in front, which is the count the error messages quote. Of the deck's own lines
    // only the summary report changes: its path moves into the work folder, while the trailing
    // comment stays. The primary statement is kept, with its CR LF, because no top cell was
    // requested.
    EXPECT_EQ(seen_deck, "// Prepared by Veltrix from '" + deck.string() + "'.\n" +
                             "LAYOUT PATH \"" + (root / "chip.gds").string() + "\"\n" +
                             "LAYOUT SYSTEM GDSII\n" +
                             "DRC RESULTS DATABASE \"" + (work.path / "results.db").string() + "\" ASCII\n" +
                             "DRC CELL NAME YES CELL SPACE XFORM\n" +
                             "LAYOUT PRIMARY TOP\r\n" +
                             "DRC SUMMARY REPORT \"" + (work.path / "summary.rep").string() + "\" // keep\n" +
                             "RULE { }\n");
    EXPECT_EQ(result.output, "all fine\n");
    EXPECT_EQ(result.exit_code, 0);
    ASSERT_TRUE(result.data.contains("markers"));
    EXPECT_EQ(result.data["markers"].size(), 1u);  // the limit
    std::string kept;
    ASSERT_TRUE(read_text_file(root / "out" / "kept.db", kept));
    // The copy is the whole database, with both polygons, although the limit left one marker in
    // the document.
    EXPECT_EQ(kept, database);

    // A top cell replaces the deck's own primary; OASIS by extension in any case.
    request.top_cell = "CHIP";
    request.layout = (root / "chip.oas").string();
    request.options.clear();
    request.results_file.clear();
    ASSERT_TRUE(run_calibre_drc(request, work, calibre(0, "", database), result, errors)) << errors.message;
    // The replaced statement quotes the name and keeps the CR LF of the line it replaces.
    EXPECT_NE(seen_deck.find("LAYOUT PRIMARY \"CHIP\"\r\n"), std::string::npos);
    EXPECT_NE(seen_deck.find("LAYOUT SYSTEM OASIS\n"), std::string::npos);
    // `result` still held one marker from the first run, so 2 shows that the document is replaced
    // and not extended to 3.
    EXPECT_EQ(result.data["markers"].size(), 2u);
}

// The runner used here would succeed, so a false return can come only from the checks before it.
// Three cases break two rules at once to fix the order: LVS and variable names are reported before
// '-drc', and '-drc' before the missing deck.
TEST_F(CalibreDrcTest, RefusalsBeforeCalibreRuns) {
    struct Case {
        const char* name;
        std::function<void(VerificationRequest&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"lvs", [](VerificationRequest& r) { r.check = VerificationCheck::lvs; r.arguments = {"-drc"}; },
         "Calibre runs DRC only; use KLayout for LVS."},
        {"variable names", [](VerificationRequest& r) { r.variable_names = {{"gdsfile", "x"}}; r.arguments = {"-drc"}; },
         "'variable_names' applies to KLayout runsets. Veltrix finds the statements of a Calibre rule deck in the "
         "deck itself."},
        {"-drc in args", [](VerificationRequest& r) { r.arguments = {"-turbo", "-drc"}; r.rules = "/nowhere"; },
         "Calibre's 'args' must not contain '-drc': Veltrix passes it."},
        {"missing deck", [&](VerificationRequest& r) { r.rules = (root / "none.svrf").string(); },
         "Rules file '" + (root / "none.svrf").string() + "' not found."},
        {"compressed layout", [&](VerificationRequest& r) { r.layout = (root / "chip.gds.gz").string(); },
         "Calibre reads GDSII (.gds, .gdsii) or OASIS (.oas, .oasis) layouts, not 'chip.gds.gz'."},
        {"results over the layout", [&](VerificationRequest& r) { r.results_file = r.layout; }, ""},
        {"quote in the top cell", [](VerificationRequest& r) { r.top_cell = "A\"B"; }, ""},
    };
    for (const Case& c : cases) {
        // The request belongs to the fixture, so it is restored at the end of the round; otherwise
        // one case's change would carry into the next.
        VerificationRequest saved = request;
        c.change(request);
        ErrorHandler errors;
        WorkDir work(errors);
        VerificationResult result;
        // A call to the runner would record at least the executable and the deck, so an empty list
        // afterwards proves that nothing ran.
        seen_arguments.clear();
        EXPECT_FALSE(run_calibre_drc(request, work, calibre(0, "", database), result, errors)) << c.name;
        // Cases without a message leave the wording open and require only that some error is
        // reported.
        if (!c.message.empty()) {
            EXPECT_EQ(errors.message, c.message) << c.name;
        }
        EXPECT_FALSE(errors.message.empty()) << c.name;
        EXPECT_TRUE(seen_arguments.empty()) << c.name << ": Calibre ran";
        request = saved;
    }
    request.layout = (root / "chip.Gds").string();  // the extension in any case
    ErrorHandler errors;
    WorkDir work(errors);
    VerificationResult result;
    EXPECT_TRUE(run_calibre_drc(request, work, calibre(0, "", database), result, errors)) << errors.message;
}

TEST_F(CalibreDrcTest, OutcomesAfterTheRun) {
    ErrorHandler errors;
    WorkDir work(errors);
    VerificationResult result;
    // A clean exit without a database is no clean layout.
    EXPECT_FALSE(run_calibre_drc(request, work, calibre(0, "no db\n", ""), result, errors));
    EXPECT_EQ(errors.message,
              "Calibre wrote no results database, so there is nothing to read back: this is not a clean layout.\n" +
                  summarize_output("no db\n", "Calibre"));
    // The output and exit code are kept whatever the verdict.
    ErrorHandler refused;
    WorkDir second(refused);
    // A readable database is written here too, but the error line in the output decides, and it is
    // reported in place of exit code 4.
    EXPECT_FALSE(run_calibre_drc(request, second, calibre(4, "ERROR: bad\n", database), result, refused));
    EXPECT_EQ(result.exit_code, 4);
    EXPECT_EQ(result.output, "ERROR: bad\n");
    // rfind with position 0 compares the beginning only, as the output summary follows. Without a
    // top cell the prepared deck has five added lines, hence the 5.
    EXPECT_EQ(refused.message.rfind("Calibre refused the rule deck:\n  bad\nLine numbers count the 5 lines", 0), 0u)
        << refused.message;
    // A runner that could not start Calibre has reported why; nothing is added.
    ErrorHandler failed;
    WorkDir third(failed);
    // The runner reports through the handler it is given and leaves `output` untouched.
    ProcessRunner broken = [](const std::vector<std::string>& arguments, const std::string&, const std::string&,
                              double, ProcessOutput&, ErrorHandler& e) {
        e.error("'" + arguments.front() + "' could not be run.");
        return false;
    };
    EXPECT_FALSE(run_calibre_drc(request, third, broken, result, failed));
    EXPECT_EQ(failed.message, "'/opt/calibre' could not be run.");
}

}  // namespace
}  // namespace tessel::test_calibre_drc
