// The KLayout check run and the load of an earlier database: runset and variable checks, the
// command line, the verdict from the exit code and the database, and the copy of the database.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "scratch_environment.hpp"
#include "verification/klayout_check.hpp"

namespace tessel::test_klayout_check {
namespace {

namespace fs = std::filesystem;

// One call the fake engine received.
struct Call {
    // The whole command line, with the executable at index 0.
    std::vector<std::string> arguments;
    std::string label;
};

// Builds a scratch folder with inputs and a valid DRC request for each test. A test changes the
// request to suit and runs it against the fake engine, which records its calls here and leaves its
// files in the work folder.
class KlayoutCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = scratch.path();
        fs::create_directories(root / "work");
        fs::create_directories(root / "out");
        // The content is a mere filler: the engine is a fake, so it is the files' presence and
        // names that count. check.DRC exists so that its extension, and not a missing file, is the
        // reason for refusing it.
        for (const char* name : {"rules.drc", "rules.lvs", "chip.gds", "chip.cir", "check.DRC"})
            std::ofstream(root / name) << "x";
        work = root / "work";
        request.executable = "/opt/klayout";
        request.rules = (root / "rules.drc").string();
        request.layout = (root / "chip.gds").string();
        request.timeout = 3.0;
    }
    // A KLayout that answers the version query, writes the database named by the resultsfile-like
    // variable `results_name` when `writes` (and exits with `exit_code`), and writes a document for
    // the reading macro.
    ProcessRunner engine(int32_t exit_code, bool writes, const std::string& results_name = "resultsfile") {
        // Copies the parameters, because the function is called after engine has returned, and
        // reaches calls and work through this. Calls are told apart by their shape and label: the
        // version query, the check, and everything else as the reading run.
        return [=, this](const std::vector<std::string>& arguments, const std::string& label, const std::string&,
                         double, ProcessOutput& output, ErrorHandler&) {
            calls.push_back({arguments, label});
            // Clears what an earlier call may have left, so the exit code is that of a new
            // ProcessOutput unless set below.
            output = ProcessOutput{};
            if (arguments.size() == 3 && arguments[2] == "-v") {
                output.output = "KLayout 0.30.12\n";
                return true;
            }
            if (label == "KLayout DRC" || label == "KLayout LVS") {
                // Plays the runset's part by picking the database path out of the command line.
                // With the name "report_db", the argument "report_db=/w/r.lvsdb" matches at
                // position 0, and skipping the name and "=" leaves "/w/r.lvsdb". If the command
                // line used another variable name, no database would be written.
                for (const std::string& a : arguments)
                    if (writes && a.rfind(results_name + "=", 0) == 0)
                        std::ofstream(a.substr(results_name.size() + 1)) << "database";
                output.exit_code = exit_code;
                output.output = "engine says hello\n";
                return true;
            }
            // The document that the run is expected to parse into result.data; the tests compare
            // it with the same JSON.
            std::ofstream(work / "results.json") << R"({"read": true})";
            return true;
        };
    }

    // For runs that must fail: notes a failure if the run succeeds, and hands the message to the
    // caller for comparison.
    std::string error_after_run(const ProcessRunner& runner) {
        ErrorHandler errors;
        VerificationResult result;
        EXPECT_FALSE(run_klayout_check(request, work, runner, result, errors));
        return errors.message;
    }

    test_support::ScratchDirectory scratch;
    fs::path root, work;
    VerificationRequest request;
    // Grows with each engine call and is not emptied between runs, so a test with several runs has
    // to clear it or mind the positions.
    std::vector<Call> calls;
};

TEST_F(KlayoutCheckTest, DrcCommandLineHasEightArguments) {
    ErrorHandler errors;
    VerificationResult result;
    ASSERT_TRUE(run_klayout_check(request, work, engine(0, true), result, errors)) << errors.message;
    // The order matters as well: the version is asked before the check starts, and the database is
    // read after it.
    ASSERT_EQ(calls.size(), 3u);  // version, check, reading
    EXPECT_EQ(calls[0].label, "KLayout version");
    EXPECT_EQ(calls[1].label, "KLayout DRC");
    // The executable, -b for batch mode, -r with the runset, and two -rd pairs that set the
    // runset's variables. The database goes to the work folder, under a fixed name when the
    // request asks for no results file.
    EXPECT_EQ(calls[1].arguments,
              (std::vector<std::string>{"/opt/klayout", "-b", "-r", (root / "rules.drc").string(), "-rd",
                                        "gdsfile=" + (root / "chip.gds").string(), "-rd",
                                        "resultsfile=" + (work / "results.lyrdb").string()}));
    EXPECT_EQ(result.data, nlohmann::json::parse(R"({"read": true})"));
    EXPECT_EQ(result.output, "engine says hello\n");
    EXPECT_EQ(result.exit_code, 0);
}

TEST_F(KlayoutCheckTest, LvsPassesSchematicAndRunsetVariables) {
    request.check = VerificationCheck::lvs;
    request.rules = (root / "rules.lvs").string();
    request.schematic = (root / "chip.cir").string();
    // The runset may know the files under other names. A leading "$", as the variable is written
    // in the runset, is accepted and does not appear on the command line: "$report_db" becomes
    // "report_db=".
    request.variable_names = {{"resultsfile", "$report_db"}, {"gdsfile", "layout"}};
    // gdsfile is free for other use here because the layout now goes by the name "layout". Without
    // that renaming the same argument is refused, as a later test shows.
    request.runset_variables = {{"$gdsfile", "free now"}, {"topcell", "TOP"}};
    ErrorHandler errors;
    VerificationResult result;
    // An LVS runset may exit non-zero after writing its database (a mismatch): not an error.
    ASSERT_TRUE(run_klayout_check(request, work, engine(3, true, "report_db"), result, errors)) << errors.message;
    EXPECT_EQ(result.exit_code, 3);
    // The file variables come first, in the order layout, results, schematic, whatever the order
    // in variable_names. The free variables follow, also without their "$".
    EXPECT_EQ(calls.at(1).arguments,
              (std::vector<std::string>{"/opt/klayout", "-b", "-r", (root / "rules.lvs").string(), "-rd",
                                        "layout=" + (root / "chip.gds").string(), "-rd",
                                        "report_db=" + (work / "results.lvsdb").string(), "-rd",
                                        "schematicfile=" + (root / "chip.cir").string(), "-rd", "gdsfile=free now",
                                        "-rd", "topcell=TOP"}));
}

TEST_F(KlayoutCheckTest, RefusalsBeforeTheEngineRuns) {
    struct Case {
        const char* name;
        // Turns the valid DRC request into one with a single fault, so the message can be traced
        // to that fault.
        std::function<void(VerificationRequest&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"upper-case extension", [&](VerificationRequest& r) { r.rules = (root / "check.DRC").string(); },
         "KLayout DRC rules must be a '.drc' or '.lydrc' file, not 'check.DRC'."},
        {"lvs runset for drc", [&](VerificationRequest& r) { r.rules = (root / "rules.lvs").string(); },
         "KLayout DRC rules must be a '.drc' or '.lydrc' file, not 'rules.lvs'."},
        {"missing rules", [&](VerificationRequest& r) { r.rules = (root / "none.drc").string(); },
         "Rules file '" + (root / "none.drc").string() + "' not found."},
        {"missing layout", [&](VerificationRequest& r) { r.layout = (root / "none.gds").string(); },
         "Layout '" + (root / "none.gds").string() + "' not found."},
        {"schematic variable on drc", [](VerificationRequest& r) { r.variable_names = {{"schematicfile", "sch"}}; },
         "Unknown runset variable 'schematicfile' in 'variable_names'. Expected 'gdsfile' or 'resultsfile'."},
        {"dollar alone", [](VerificationRequest& r) { r.variable_names = {{"resultsfile", "$"}}; },
         "Runset variable name '$' for 'resultsfile' is not a valid identifier."},
        {"leading digit", [](VerificationRequest& r) { r.variable_names = {{"resultsfile", "1db"}}; },
         "Runset variable name '1db' for 'resultsfile' is not a valid identifier."},
        {"shared name", [](VerificationRequest& r) { r.variable_names = {{"gdsfile", "resultsfile"}}; },
         "Runset variable name 'resultsfile' is used for more than one file."},
        {"argument naming a file variable", [](VerificationRequest& r) { r.runset_variables = {{"$gdsfile", "x"}}; },
         "Argument '$gdsfile' names a file variable of the runset."},
        {"argument not an identifier", [](VerificationRequest& r) { r.runset_variables = {{"a-b", "x"}}; },
         "Argument name 'a-b' is not a valid runset variable."},
        {"results file over the layout", [&](VerificationRequest& r) { r.results_file = r.layout; }, ""},
    };
    for (const Case& c : cases) {
        // Each row starts from the same valid request; it is put back at the end of the pass so
        // that faults do not add up.
        VerificationRequest saved = request;
        c.change(request);
        calls.clear();
        const std::string message = error_after_run(engine(0, true));
        // An empty message in the table means that the wording is left open; the row must still be
        // refused with some message, as the next check demands.
        if (!c.message.empty()) {
            EXPECT_EQ(message, c.message) << c.name;
        }
        EXPECT_FALSE(message.empty()) << c.name;
        // Covers the version query too: a request with a fault must be turned down before a
        // process is started.
        EXPECT_TRUE(calls.empty()) << c.name << ": the engine ran";
        request = saved;
    }
}

TEST_F(KlayoutCheckTest, VerdictFromExitCodeAndDatabase) {
    struct Case {
        VerificationCheck check;
        int32_t exit_code;
        bool writes;
        std::string message;  // empty: success
    };
    // The tail of a failure message. The engine's output ends in a newline, which the message is
    // expected to drop.
    const std::string summary = "\nKLayout's output:\nengine says hello";
    // Exit code and database are weighed together. Without a database the run fails whatever the
    // code. With one, exit code 2 fails a DRC run, since the results may stop short, but not an
    // LVS run, where a mismatch also ends that way.
    const std::vector<Case> cases = {
        {VerificationCheck::drc, 0, true, ""},
        {VerificationCheck::drc, 0, false,
         "KLayout DRC wrote no results file. KLayout writes it only when the runset calls report(...) with "
         "$resultsfile; if the runset uses another variable name, set it with 'variable_names'." + summary},
        {VerificationCheck::lvs, 0, false,
         "KLayout LVS wrote no results file. KLayout writes it only when the runset calls report_lvs(...) with "
         "$resultsfile; if the runset uses another variable name, set it with 'variable_names'." + summary},
        {VerificationCheck::drc, 2, true,
         "KLayout DRC exited with code 2: the runset ended in an error before its end, so its results are "
         "incomplete." + summary},
        {VerificationCheck::drc, 2, false,
         "KLayout DRC exited with code 2: the runset ended in an error and wrote no results." + summary},
        {VerificationCheck::lvs, 2, false,
         "KLayout LVS exited with code 2: the runset ended in an error before compare, and wrote no results." +
             summary},
        {VerificationCheck::lvs, 2, true, ""},
    };
    for (const Case& c : cases) {
        request.check = c.check;
        const bool lvs = c.check == VerificationCheck::lvs;
        request.rules = (root / (lvs ? "rules.lvs" : "rules.drc")).string();
        // Emptied for DRC rows, because the request is shared by the rows and an LVS row may have
        // filled it.
        request.schematic = lvs ? (root / "chip.cir").string() : "";
        // The rows share one work folder. A database from an earlier row would make a run that
        // writes nothing look as if it had written one.
        fs::remove(work / "results.lyrdb");
        fs::remove(work / "results.lvsdb");
        ErrorHandler errors;
        VerificationResult result;
        const bool ok = run_klayout_check(request, work, engine(c.exit_code, c.writes), result, errors);
        EXPECT_EQ(ok, c.message.empty()) << c.exit_code << c.writes << errors.message;
        EXPECT_EQ(errors.message, c.message);
        // The code and the output have to be stored before the verdict, so that a caller can show
        // them after a failure.
        EXPECT_EQ(result.exit_code, c.exit_code);  // kept whatever the verdict
        EXPECT_EQ(result.output, "engine says hello\n");
    }
}

TEST_F(KlayoutCheckTest, ResultsFileIsCopiedOnlyAfterReading) {
    request.results_file = (root / "out" / "chip.lyrdb").string();
    ErrorHandler errors;
    VerificationResult result;
    ASSERT_TRUE(run_klayout_check(request, work, engine(0, true), result, errors)) << errors.message;
    // The engine writes to the work folder even when a results file is requested, under the
    // requested name with "database_" in front. The requested place is filled by a copy later, so
    // a failed run does not touch it.
    EXPECT_EQ(calls.at(1).arguments.back(), "resultsfile=" + (work / "database_chip.lyrdb").string());
    EXPECT_TRUE(fs::is_regular_file(root / "out" / "chip.lyrdb"));

    // A reading run that fails leaves no copy behind.
    fs::remove(root / "out" / "chip.lyrdb");
    // Left over from the successful run. Without this the failing read could appear to have
    // delivered a document.
    fs::remove(work / "results.json");
    // Fails the reading step and passes the rest on to the usual engine, so the check itself
    // succeeds and writes its database. What is tested is thus a failure after a good check.
    ProcessRunner failing_read = [&](const std::vector<std::string>& arguments, const std::string& label,
                                     const std::string& directory, double timeout, ProcessOutput& output,
                                     ErrorHandler& e) {
        if (label == "Reading results") {
            // The process counts as run, hence true below; the failure shows in exit code 1 and in
            // the missing results.json.
            output = ProcessOutput{1, "ERROR: cannot read\n"};
            return true;
        }
        return engine(0, true)(arguments, label, directory, timeout, output, e);
    };
    ErrorHandler read_errors;
    EXPECT_FALSE(run_klayout_check(request, work, failing_read, result, read_errors));
    EXPECT_FALSE(read_errors.message.empty());
    // The database exists in the work folder at this point, but one that could not be read must
    // not reach the requested place.
    EXPECT_FALSE(fs::exists(root / "out" / "chip.lyrdb"));
}

// For a load, results_file names the input; in a check run it names the place for the copy.
TEST_F(KlayoutCheckTest, LoadReadsAnExistingDatabase) {
    request.results_file = (root / "out" / "missing.lyrdb").string();
    {
        ErrorHandler errors;
        VerificationResult result;
        EXPECT_FALSE(load_klayout_results(request, work, engine(0, false), result, errors));
        EXPECT_EQ(errors.message, "Results database '" + (root / "out" / "missing.lyrdb").string() + "' not found.");
        EXPECT_TRUE(calls.empty());  // before the version check
    }
    std::ofstream(root / "out" / "old.lyrdb") << "database";
    request.results_file = (root / "out" / "old.lyrdb").string();
    ErrorHandler errors;
    VerificationResult result;
    // Values from a supposed earlier run. No check runs during a load, so both have to be reset
    // rather than kept.
    result.output = "stale";
    result.exit_code = 9;
    ASSERT_TRUE(load_klayout_results(request, work, engine(0, false), result, errors)) << errors.message;
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.data, nlohmann::json::parse(R"({"read": true})"));
    // The version query and the reading run. A third call would mean that the check had been run
    // again.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].label, "KLayout version");
}

}  // namespace
}  // namespace tessel::test_klayout_check
