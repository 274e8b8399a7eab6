// The KLayout reading run: the macro it writes, the command line it hands the process runner, and
// how it judges the run's exit code and document.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "scratch_environment.hpp"
#include "verification/klayout_macros.hpp"
#include "verification/klayout_results.hpp"
#include "verification/verification_text.hpp"

namespace tessel::test_klayout_results {
namespace {

namespace fs = std::filesystem;

// A fresh directory per test, standing for the work directory of a check.
class KlayoutResultsTest : public ::testing::Test {
protected:
    // The executable is never started, because the tests pass their own runners; its path only has
    // to reappear in the arguments and messages. The timeout is a value that shows whether it was
    // handed on.
    void SetUp() override {
        work = scratch.path();
        request.executable = "/opt/klayout/bin/klayout";
        request.timeout = 12.5;
    }
    // A runner that records its call and answers with `exit_code`, `printed` and, unless null,
    // `document` written to the output path it was given.
    ProcessRunner fake_runner(int32_t exit_code, std::string printed, const char* document) {
        // The answers are captured by value because the returned runner outlives this call.
        // `document` is copied as a pointer only, so its text must live until the run; the tests
        // pass string literals.
        return [=, this](const std::vector<std::string>& arguments, const std::string& label,
                         const std::string& working_directory, double timeout, ProcessOutput& output,
                         ErrorHandler&) {
            seen_arguments = arguments;
            seen_label = label;
            seen_directory = working_directory;
            seen_timeout = timeout;
            std::string macro_text;
            // Index 3 is the macro path, after the executable, -b and -r. Reading it inside the
            // runner proves that the macro is on disk by the time the process would start.
            EXPECT_TRUE(read_text_file(arguments.at(3), macro_text));
            seen_macro = macro_text;
            // With a null document no file is created, which plays a run that ends without
            // results. The file goes to `work`, so the tests using this runner pass `work` as the
            // directory of the reading run.
            if (document != nullptr) {
                std::ofstream(work / "results.json", std::ios::binary) << document;
            }
            output.exit_code = exit_code;
            output.output = printed;
            // True means that the process ran; whether it succeeded is told by `exit_code` alone.
            return true;
        };
    }

    test_support::ScratchDirectory scratch;
    fs::path work;
    VerificationRequest request;
    VerificationResult result;
    ErrorHandler errors;
    std::vector<std::string> seen_arguments;
    std::string seen_label, seen_directory, seen_macro;
    double seen_timeout = -1.0;
};

// The value is appended as it stands, with spaces, quotes and further equals signs untouched:
// "expr" and "a=b" give "expr=a=b". An empty value still keeps the equals sign.
TEST(KlayoutVariableAssignment, JoinsWithoutQuoting) {
    struct Case {
        const char* name;
        const char* value;
        const char* text;
    };
    const Case cases[] = {
        {"gdsfile", "/tmp/a b/layout.gds", "gdsfile=/tmp/a b/layout.gds"},
        {"x", "", "x="},
        {"expr", "a=b;$(rm -rf /)\"'", "expr=a=b;$(rm -rf /)\"'"},
    };
    for (const Case& c : cases) EXPECT_EQ(variable_assignment(c.name, c.value), c.text);
}

TEST_F(KlayoutResultsTest, DrcRunWritesMacroAndDecodesDocument) {
    request.options = {{"max_results", "7"}};
    // Filled in beforehand with values that differ from the fake run's empty output and exit code
    // 0, so an overwrite by the reading run would show at the end of the test.
    result.output = "check run output";
    result.exit_code = 3;
    const fs::path database = work / "results.lyrdb";
    ASSERT_TRUE(read_klayout_results(request, database, work, fake_runner(0, "", R"({"total": 5, "markers": []})"),
                                     result, errors))
        << errors.message;
    // The whole list is compared, so the order counts as well: the macro, then input and output,
    // then the request's options, each variable behind its own -rd.
    const std::vector<std::string> expected = {request.executable,
                                               "-b",
                                               "-r",
                                               (work / "dump_drc.py").string(),
                                               "-rd",
                                               "input=" + database.string(),
                                               "-rd",
                                               "output=" + (work / "results.json").string(),
                                               "-rd",
                                               "max_results=7"};
    EXPECT_EQ(seen_arguments, expected);
    EXPECT_EQ(seen_label, "Reading results");
    // The reading run asks for no particular working directory; the paths in its arguments are
    // built from `work`.
    EXPECT_EQ(seen_directory, "");
    EXPECT_EQ(seen_timeout, 12.5);
    EXPECT_EQ(seen_macro, klayout_drc_macro);
    EXPECT_EQ(result.data["total"], 5);
    // The check run's output and exit code stay with the result.
    EXPECT_EQ(result.output, "check run output");
    EXPECT_EQ(result.exit_code, 3);
}

TEST_F(KlayoutResultsTest, LvsRunUsesTheLvsMacroAndReplacesAnEarlierFile) {
    request.check = VerificationCheck::lvs;
    request.options = {{"load_shapes", "0"}};
    // Puts a file where the macro is about to be written. The comparison of `seen_macro` below
    // fails if the macro is appended to this text instead of replacing it.
    std::ofstream(work / "dump_lvs.py") << "an older, much longer text than nothing at all";
    ASSERT_TRUE(read_klayout_results(request, work / "x.lvsdb", work, fake_runner(0, "", R"({"unit": 0.001})"),
                                     result, errors));
    EXPECT_EQ(seen_arguments.at(3), (work / "dump_lvs.py").string());
    EXPECT_EQ(seen_arguments.back(), "load_shapes=0");
    EXPECT_EQ(seen_macro, klayout_lvs_macro);
    EXPECT_EQ(result.data["unit"], 0.001);
}

TEST_F(KlayoutResultsTest, FailedReadingRuns) {
    struct Case {
        VerificationCheck check;
        int32_t exit_code;
        const char* printed;
        const char* document;
        std::string message;
    };
    // A non-zero exit code fails the run even though a valid document was written, and exit code 0
    // fails it when there is none. The other documents exist but are refused: one is cut short,
    // one has text after the object, and one is valid JSON but an array. In the first case the
    // line feed ending the printed text is dropped from the message.
    const std::vector<Case> cases = {
        {VerificationCheck::drc, 1, "ERROR: no python\n", R"({"total": 0})",
         "Reading the KLayout DRC results failed (exit code 1).\nKLayout's output:\nERROR: no python"},
        {VerificationCheck::lvs, 0, "", nullptr,
         "Reading the KLayout LVS results failed (exit code 0).\nKLayout's output: (none)"},
        {VerificationCheck::drc, 0, "", "{\"total\": ", "The KLayout DRC results could not be decoded."},
        {VerificationCheck::lvs, 0, "", "{} trailing", "The KLayout LVS results could not be decoded."},
        {VerificationCheck::lvs, 0, "", "[1, 2]", "The KLayout LVS results could not be decoded."},
    };
    for (const Case& c : cases) {
        // Without this the second case, which writes no document, would start with the valid one
        // left by the first. On the first pass there is nothing to remove, which is not an error.
        fs::remove(work / "results.json");
        request.check = c.check;
        // Fresh for each case, so that a message or data from one case cannot affect the checks of
        // the next.
        VerificationResult failed;
        ErrorHandler failure;
        EXPECT_FALSE(read_klayout_results(request, work / "db", work,
                                          fake_runner(c.exit_code, c.printed, c.document), failed, failure));
        EXPECT_EQ(failure.message, c.message);
        EXPECT_TRUE(failed.data.is_null());
    }
}

// A runner that returns false has already reported why. The whole message is compared, so a second
// text added by the reading run would fail the test.
TEST_F(KlayoutResultsTest, RunnerRefusalAddsNothing) {
    const ProcessRunner refusing = [](const std::vector<std::string>& arguments, const std::string&, const std::string&,
                                      double, ProcessOutput&, ErrorHandler& errors) {
        errors.error("'" + arguments.front() + "' could not be run.");
        return false;
    };
    EXPECT_FALSE(read_klayout_results(request, work / "db", work, refusing, result, errors));
    EXPECT_EQ(errors.message, "'/opt/klayout/bin/klayout' could not be run.");
}

TEST_F(KlayoutResultsTest, UnwritableMacroStopsBeforeTheRun) {
    bool ran = false;
    // The assignment also supplies the return value: the runner notes that it was called and
    // reports success.
    const ProcessRunner runner = [&](const std::vector<std::string>&, const std::string&, const std::string&, double,
                                     ProcessOutput&, ErrorHandler&) { return ran = true; };
    // This directory is never created, so writing the macro into it fails. The run must then end
    // with the write error and without a call of the runner.
    const fs::path missing = work / "gone";
    EXPECT_FALSE(read_klayout_results(request, work / "db", missing, runner, result, errors));
    EXPECT_FALSE(ran);
    EXPECT_EQ(errors.message, "Unable to write '" + (missing / "dump_drc.py").string() + "'.");
}

}  // namespace
}  // namespace tessel::test_klayout_results
