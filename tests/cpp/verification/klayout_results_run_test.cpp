// The KLayout reading run end to end: the embedded macros run under the tests' KLayout stand-in
// through a process runner that starts real processes, on databases written by KLayout's module.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "scratch_environment.hpp"
#include "verification/klayout_results.hpp"


namespace tessel::test_klayout_results_run {
namespace {

namespace fs = std::filesystem;

// Serves both as the marker that identifies the source root in find_source_root and, joined to
// that root, as the script that SetUp starts. It must stay relative for both uses.
const fs::path runner_in_tree = fs::path("tests") / "python" / "verification" / "klayout_runner" / "klayout";

// The source tree: the first folder above the test program (builds live inside it) or the current
// directory that holds the stand-in; empty when none does.
fs::path find_source_root() {
    // Passing an error code keeps the filesystem calls from throwing. A failed call gives an empty
    // path or false, which the loops below treat as not found.
    std::error_code failure;
    std::vector<fs::path> starts = {fs::read_symlink("/proc/self/exe", failure).parent_path(),
                                    fs::current_path(failure)};
    for (fs::path folder : starts) {
        // The root folder itself is not tried: from /src/build/tests the walk checks
        // /src/build/tests, /src/build and /src. The empty test ends the walk for a start that
        // could not be determined.
        for (; !folder.empty() && folder != folder.root_path(); folder = folder.parent_path()) {
            if (fs::exists(folder / runner_in_tree, failure)) return folder;
        }
    }
    return {};
}

// Runs `arguments` with standard output and standard error in one pipe; false when it cannot start.
bool run_program(const std::vector<std::string>& arguments, ProcessOutput& output) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these actions in the order they were added, before the program starts.
    // Both output streams become copies of the one write end, so their text arrives interleaved as
    // it was written.
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
    std::vector<char*> argv;
    // The pointers borrow the strings of `arguments`, which must stay unchanged until the spawn.
    // The cast is there because posix_spawn takes pointers to non-const characters; the list must
    // end in a null pointer.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the first argument must be the path of the program.
    // Failure comes back as the return value, not through errno.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write end before reading; while it holds one, read never
    // reports end of file and the loop below would not finish.
    close(pipe_ends[1]);
    if (spawned != 0) {
        close(pipe_ends[0]);
        return false;
    }
    // The pipe is drained before waitpid. In the reverse order a child that fills the pipe would
    // block on writing while the parent waits for its exit.
    output.output.clear();
    char buffer[4096];
    ssize_t count = 0;
    while ((count = read(pipe_ends[0], buffer, sizeof buffer)) > 0) output.output.append(buffer, count);
    close(pipe_ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and is given -1. The function still returns
    // true, because true means only that the program was started.
    output.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

// Each test writes a database with run_python, then lets read_klayout_results start the wrapper
// script from SetUp through `runner`. Only the second step passes through `runner`, so `labels`
// lists the reading runs and not the preparation.
class KlayoutReadingRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path source_root = find_source_root();
        // The interpreter the build is configured with, whose environment has the klayout module.
        python = VELTRIX_TEST_PYTHON;
        const fs::path runner = source_root / runner_in_tree;
        // Skipping in SetUp also keeps the test body from running, so the bodies can rely on
        // `work` and `request.executable` being set.
        if (source_root.empty()) GTEST_SKIP() << "the KLayout stand-in of the sources is not found";
        ProcessOutput probe;
        // Both modules are imported because the tests build report databases with one and layouts
        // with the other. An interpreter that cannot start and one that lacks a module both lead
        // to a skip.
        if (!run_program({python.string(), "-c", "import klayout.rdb, klayout.db"}, probe) || probe.exit_code != 0) {
            GTEST_SKIP() << "the build's interpreter " << python << " has no klayout module";
        }
        work = scratch.path();
        // The engine path the verification functions would be given: one executable.
        const fs::path executable = work / "klayout";
        // exec replaces the shell, so the exit code of the interpreter is that of the wrapper, and
        // "$@" hands each argument on unsplit. The temporary stream closes at the end of the
        // statement, which puts the script on disk before it is run.
        std::ofstream(executable) << "#!/bin/sh\nexec \"" << python.string() << "\" \"" << runner.string()
                                  << "\" \"$@\"\n";
        // A file created through a stream has no execute permission, and without it the spawn of
        // the wrapper would fail.
        fs::permissions(executable, fs::perms::owner_all);
        request.executable = executable.string();
    }
    // Runs a Python script under the interpreter that has the klayout module.
    void run_python(const std::string& script) {
        // A failed assertion here returns from this helper only; the calling test is marked as
        // failed but goes on with its next statement.
        ProcessOutput done;
        ASSERT_TRUE(run_program({python.string(), "-c", script}, done));
        ASSERT_EQ(done.exit_code, 0) << done.output;
    }

    // Ignores the working directory and the timeout it is given. It reports an error only when the
    // program cannot start; a non-zero exit code is a successful call whose code is left in
    // `output` for the caller to judge.
    ProcessRunner runner = [this](const std::vector<std::string>& arguments, const std::string& label,
                                  const std::string&, double, ProcessOutput& output, ErrorHandler& errors) {
        labels.push_back(label);
        if (run_program(arguments, output)) return true;
        errors.error("'" + arguments.front() + "' could not be run.");
        return false;
    };

    test_support::ScratchDirectory scratch;
    fs::path python, work;
    VerificationRequest request;
    VerificationResult result;
    ErrorHandler errors;
    std::vector<std::string> labels;
};

TEST_F(KlayoutReadingRunTest, DrcDatabaseBecomesItsDocument) {
    const fs::path database = work / "check.lyrdb";
    run_python("import klayout.rdb as rdb, klayout.db as db\n"
               "r = rdb.ReportDatabase('run'); r.top_cell_name = 'TOP'\n"
               "c = r.create_cell('TOP'); w = r.create_category('width'); m = r.create_category(w, 'm1')\n"
               "for i in range(5): r.create_item(c.rdb_id(), m.rdb_id()).add_value(db.DBox(i, 0, i + 0.25, 0.5))\n"
               "r.save('" + database.string() + "')\n");
    // Limits the markers listed but not the count: of the five items saved, `total` still says 5
    // while `markers` holds two.
    request.options = {{"max_results", "2"}};
    ASSERT_TRUE(read_klayout_results(request, database, work, runner, result, errors)) << errors.message;
    EXPECT_EQ(labels, std::vector<std::string>{"Reading results"});
    EXPECT_EQ(result.data["top_cell"], "TOP");
    EXPECT_EQ(result.data["total"], 5);
    ASSERT_EQ(result.data["markers"].size(), 2u);
    EXPECT_EQ(result.data["categories"][1]["name"], "width.m1");
    // The second marker comes from i = 1, the box from (1, 0) to (1.25, 0.5). The box is reported
    // as a polygon whose hull starts at the lower left corner and goes up first.
    const nlohmann::json& marker = result.data["markers"][1];
    EXPECT_EQ(marker["kind"], "polygon");
    EXPECT_EQ(marker["category"], "width.m1");
    EXPECT_EQ(marker["hull"], nlohmann::json::parse("[[1.0, 0.0], [1.0, 0.5], [1.25, 0.5], [1.25, 0.0]]"));
}

TEST_F(KlayoutReadingRunTest, LvsDatabaseBecomesItsDocument) {
    const fs::path database = work / "check.lvsdb";
    run_python("import klayout.db as db\n"
               "ly = db.Layout(); ly.dbu = 0.001; top = ly.create_cell('TOP'); m = ly.layer(1, 0)\n"
               "top.shapes(m).insert(db.Box(0, 0, 1500, 500))\n"
               "lvs = db.LayoutVsSchematic(db.RecursiveShapeIterator(ly, top, []))\n"
               "metal = lvs.make_polygon_layer(m, 'metal'); lvs.connect(metal); lvs.extract_netlist()\n"
               "lvs.write('" + database.string() + "')\n");
    request.check = VerificationCheck::lvs;
    request.options = {{"load_shapes", "1"}};
    ASSERT_TRUE(read_klayout_results(request, database, work, runner, result, errors)) << errors.message;
    EXPECT_EQ(result.data["unit"], 0.001);
    const nlohmann::json& circuit = result.data["layout"]["circuits"][0];
    EXPECT_EQ(circuit["name"], "TOP");
    // Coordinates are scaled by the database unit: 1500 by 500 units at 0.001 give 1.5 by 0.5. The
    // nesting is a list of polygons, each a list of points.
    EXPECT_EQ(circuit["nets"][0]["shapes"]["metal"],
              nlohmann::json::parse("[[[0.0, 0.0], [0.0, 0.5], [1.5, 0.5], [1.5, 0.0]]]"));
    // The script extracts a netlist but compares it with nothing, so the list is present and
    // empty.
    EXPECT_EQ(result.data["comparisons"], nlohmann::json::array());
}

TEST_F(KlayoutReadingRunTest, MissingDatabaseFailsWithTheEngineErrorLine) {
    EXPECT_FALSE(read_klayout_results(request, work / "absent.lyrdb", work, runner, result, errors));
    // rfind with position 0 tests for a prefix. Only the start is compared, since the rest is
    // whatever the run printed.
    EXPECT_EQ(errors.message.rfind("Reading the KLayout DRC results failed (exit code 1).\nKLayout's output", 0), 0u)
        << errors.message;
    EXPECT_NE(errors.message.find("ERROR:"), std::string::npos);
    EXPECT_TRUE(result.data.is_null());
}

}  // namespace
}  // namespace tessel::test_klayout_results_run
