// Finding KLayout and Calibre from the settings, PATH, the Calibre variables and the install
// locations, and reading KLayout's version through the process runner.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "verification/engine_discovery.hpp"

#include "core/error_handler.hpp"
#include "scratch_environment.hpp"

namespace tessel::test_engine_discovery {
namespace {

using std::filesystem::path;
using std::filesystem::perms;
using test_support::CurrentDirectoryGuard;
using test_support::EnvironmentGuard;
using test_support::ScratchDirectory;

// Read and write for the owner, read for the rest (0644): an ordinary file that no permission test
// should take for a program.
constexpr perms no_execute = perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;

// Looks in the same four places that the search falls back to. They come before the one under
// HOME, so a real installation there would be found instead of the scratch file. The error_code
// overload makes an unreadable location count as absent instead of throwing.
bool fixed_klayout_installed() {
    std::error_code error;
    for (const char* location : {"/usr/bin/klayout", "/usr/local/bin/klayout", "/snap/bin/klayout",
                                 "/opt/klayout/klayout"})
        if (std::filesystem::exists(location, error)) return true;
    return false;
}

// Runs with another current directory and goes back.
TEST(EngineDiscovery, PathDirectoriesSkipEmptyPieces) {
    struct Case {
        std::optional<std::string> value;
        std::vector<path> directories;
    };
    // An empty piece would by shell custom mean the current directory; here it is dropped, whether
    // it stands at the start, in the middle or at the end. "/a::/b" therefore gives two
    // directories, not three.
    const std::vector<Case> cases = {
        {"/a::/b", {"/a", "/b"}},
        {":rel/dir:/c/:", {"rel/dir", "/c/"}},  // unchanged: relative stays relative, no normalisation
        {":::", {}},
        {"", {}},
        {std::nullopt, {}},
    };
    for (const Case& c : cases) {
        // The row's PATH holds for this pass of the loop, with nullopt standing for a variable
        // that is not set at all.
        EnvironmentGuard guard("PATH", c.value);
        EXPECT_EQ(path_directories(), c.directories) << c.value.value_or("(unset)");
    }
}

TEST(EngineDiscovery, InstallLocationsAddHomeOnlyWhenSet) {
    const std::vector<path> fixed = {"/usr/bin/klayout", "/usr/local/bin/klayout", "/snap/bin/klayout",
                                     "/opt/klayout/klayout"};
    {
        EnvironmentGuard home("HOME", "/home/someone");
        std::vector<path> expected = fixed;
        // The location under HOME comes last, behind the fixed ones. The comparison is of whole
        // vectors, so the order is part of what is tested.
        expected.push_back("/home/someone/.local/bin/klayout");
        EXPECT_EQ(klayout_install_locations(), expected);
    }
    // An empty HOME is treated like a missing one. Appending to it would otherwise yield a path
    // that lies in nobody's home.
    for (const std::optional<std::string>& value : {std::optional<std::string>(""), std::optional<std::string>()}) {
        EnvironmentGuard home("HOME", value);
        EXPECT_EQ(klayout_install_locations(), fixed);
    }
}

TEST(EngineDiscovery, KlayoutOnPathMustBeAnExecutableFile) {
    ScratchDirectory scratch;
    // Directories normally carry execute bits, so a look at the permissions alone would accept
    // this one. It has to be rejected for not being a file.
    scratch.directory("a/klayout");                   // a directory of that name
    scratch.file("b/klayout", "#!/bin/sh\n", no_execute);  // no execute bit anywhere
    // By these bits the owner may not run the file, yet it is the expected result: one execute
    // bit, whoever it is for, is enough.
    const path group_only = scratch.file("c/klayout", "#!/bin/sh\n", perms::owner_read | perms::group_exec);
    scratch.file("d/klayout", "#!/bin/sh\n");  // later on PATH: never reached
    // The four directories are in the order of search, with an empty piece after the second. The
    // first two candidates must be passed over without an error.
    const std::string dirs = (scratch.path() / "a").string() + ":" + (scratch.path() / "b").string() + "::" +
                             (scratch.path() / "c").string() + ":" + (scratch.path() / "d").string();
    EnvironmentGuard guard("PATH", dirs);
    ErrorHandler errors;
    EXPECT_EQ(find_klayout("", errors), group_only.string());
    EXPECT_EQ(errors.level, ErrorHandler::none);
}

TEST(EngineDiscovery, KlayoutFallsBackToInstallLocationsWithoutPermissionTest) {
    // With a KLayout in a fixed location neither the result under HOME nor the "not found" message
    // could be reached.
    if (fixed_klayout_installed()) GTEST_SKIP() << "a KLayout is installed in a fixed location on this machine";
    ScratchDirectory scratch;
    const path home_klayout = scratch.file("home/.local/bin/klayout", "#!/bin/sh\n", no_execute);
    // Has the same permissions as the file under HOME. On PATH it is skipped, in the install
    // location it is accepted, which shows that the two searches apply different rules.
    scratch.file("bin/klayout", "#!/bin/sh\n", no_execute);
    EnvironmentGuard path_guard("PATH", (scratch.path() / "bin").string());
    {
        EnvironmentGuard home("HOME", (scratch.path() / "home").string());
        ErrorHandler errors;
        EXPECT_EQ(find_klayout("", errors), home_klayout.string());
        EXPECT_EQ(errors.level, ErrorHandler::none);
    }
    // With HOME unset, only the fixed locations remain, and the skip at the top has made sure that
    // they hold nothing. Both forms of a missing PATH must then end in the same message.
    for (const std::optional<std::string>& path_value : {std::optional<std::string>(), std::optional<std::string>("")}) {
        EnvironmentGuard unset_path("PATH", path_value);
        EnvironmentGuard home("HOME", std::nullopt);
        ErrorHandler errors;
        EXPECT_EQ(find_klayout("", errors), "");
        EXPECT_EQ(errors.message,
                  "KLayout not found. Install it, add it to PATH, or set 'klayout_executable' in veltrix's "
                  "configuration.");
    }
}

TEST(EngineDiscovery, ConfiguredPathIsTakenAsGivenOrRefusedWithoutSearch) {
    ScratchDirectory scratch;
    const path plain = scratch.file("tools/klayout_build", "", no_execute);
    // Working programs of both names are on PATH, so if a refused setting led to a search after
    // all, the finder would return one of them instead of "".
    scratch.file("bin/klayout", "#!/bin/sh\n");
    scratch.file("bin/calibre", "#!/bin/sh\n");
    scratch.directory("a_directory");
    EnvironmentGuard path_guard("PATH", (scratch.path() / "bin").string());

    using Finder = std::string (*)(const std::string&, ErrorHandler&);
    // Both finders share one signature, so each is put through the same steps; the expected text
    // differs by row, with '%' where the path goes.
    struct Engine {
        Finder find;
        std::string prefix;
    };
    const std::vector<Engine> engines = {
        {find_klayout, "KLayout executable '%' (the 'klayout_executable' setting) does not exist."},
        {find_calibre, "Calibre executable '%' (the 'calibre_executable' setting) does not exist."},
    };
    for (const Engine& engine : engines) {
        ErrorHandler found_errors;
        EXPECT_EQ(engine.find(plain.string(), found_errors), plain.string());  // execute bit not asked for
        EXPECT_EQ(found_errors.level, ErrorHandler::none);
        {
            // A relative setting is looked up from the current directory and returned as written,
            // not made absolute. The inner scope confines the change of directory to this one
            // check.
            CurrentDirectoryGuard cwd(scratch.path());
            EXPECT_EQ(engine.find("tools/klayout_build", found_errors), "tools/klayout_build");
        }
        // A directory in place of the program gets the same message as a missing path.
        for (const path& bad : {scratch.path() / "a_directory", scratch.path() / "missing"}) {
            ErrorHandler errors;
            EXPECT_EQ(engine.find(bad.string(), errors), "");
            std::string expected = engine.prefix;
            expected.replace(expected.find('%'), 1, bad.string());
            EXPECT_EQ(errors.message, expected);
        }
    }
}

// Each source holds a file of its own, so the path returned tells which of them was used.
TEST(EngineDiscovery, CalibreSearchesPathThenCalibreHomeThenMgcHome) {
    ScratchDirectory scratch;
    const path on_path = scratch.file("p/calibre", "#!/bin/sh\n");
    const path x = scratch.file("x/bin/calibre", "#!/bin/sh\n");
    const path y = scratch.file("y/bin/calibre", "#!/bin/sh\n");
    // Has the right name in the right place but no execute bit. Unlike KLayout's install
    // locations, CALIBRE_HOME is subject to the permission test.
    scratch.file("z/bin/calibre", "#!/bin/sh\n", no_execute);
    scratch.directory("empty");
    const std::string x_home = (scratch.path() / "x").string(), y_home = (scratch.path() / "y").string(),
                      z_home = (scratch.path() / "z").string(), empty = (scratch.path() / "empty").string();
    struct Case {
        std::string path, calibre_home, mgc_home;
        std::string found;
    };
    // The first row fills all three sources and PATH wins. The next ones take the earlier sources
    // away step by step: an empty PATH directory leaves CALIBRE_HOME, an empty CALIBRE_HOME leaves
    // MGC_HOME. The last row has just the file without execute bits, which ends the search with
    // nothing found.
    const std::vector<Case> cases = {
        {(scratch.path() / "p").string(), x_home, y_home, on_path.string()},
        {empty, x_home, y_home, x.string()},
        {empty, "", y_home, y.string()},
        {empty, z_home, y_home, y.string()},  // a calibre without execute bits is skipped
        {"", z_home, "", ""},
    };
    for (const Case& c : cases) {
        EnvironmentGuard path_guard("PATH", c.path);
        EnvironmentGuard calibre_home("CALIBRE_HOME", c.calibre_home);
        EnvironmentGuard mgc_home("MGC_HOME", c.mgc_home);
        ErrorHandler errors;
        EXPECT_EQ(find_calibre("", errors), c.found) << c.path << " " << c.calibre_home << " " << c.mgc_home;
        if (c.found.empty())
            EXPECT_EQ(errors.message,
                      "Calibre not found. Source the installation's environment script (for example 'source "
                      "/opt/siemens/calibre/calibre_env.sh') so that 'calibre' is on PATH, or set "
                      "'calibre_executable' in veltrix's configuration.");
        else
            EXPECT_EQ(errors.level, ErrorHandler::none);
    }
}

// A runner that answers with a fixed output and remembers how it was called.
struct FakeRunner {
    explicit FakeRunner(ProcessOutput given) : answer(std::move(given)) {}

    ProcessOutput answer;
    std::vector<std::string> arguments;
    // Starts with a value the tests do not expect, because "" is itself an expected argument: a
    // runner that was never called would otherwise look like one called with "". The timeout below
    // starts at -1 for the same reason.
    std::string label, working_directory = "unset";
    double timeout = -1;

    // The returned function holds a pointer to this object, so the fake must outlive it. The
    // fields describe the latest call.
    ProcessRunner runner() {
        return [this](const std::vector<std::string>& args, const std::string& run_label, const std::string& directory,
                      double run_timeout, ProcessOutput& output, ErrorHandler&) {
            arguments = args;
            label = run_label;
            working_directory = directory;
            timeout = run_timeout;
            output = answer;
            // True says that the process was run, not that it succeeded; the exit code travels in
            // the output.
            return true;
        };
    }
};

TEST(KlayoutVersion, AsksThroughTheRunnerAndComparesWithTheOldestSupported) {
    struct Case {
        std::string output;
        int32_t exit_code;
        bool accepted;
        // The version expected back from the call, which is filled in for versions that are too
        // old as well.
        std::string version;  // empty: unreadable
    };
    // Versions compare part by part, starting from the left, and missing parts count as 0: "0.29"
    // is 0.29.0 and below 0.29.12, while 0.30.0 is above it because 30 beats 29 before the patch
    // is looked at. In "-1.40.0" the -1 already decides, whatever the 40. A non-zero exit code
    // makes even a well-formed version unreadable.
    const std::vector<Case> cases = {
        {"KLayout 0.29.12\n", 0, true, "0.29.12"},
        {"KLayout 0.29.11\n", 0, false, "0.29.11"},
        {"KLayout 0.29\n", 0, false, "0.29.0"},
        {"KLayout 0.30\n", 0, true, "0.30.0"},
        {"KLayout 1.0.0", 0, true, "1.0.0"},
        {"KLayout 0.30.1 (2025)\n", 0, true, "0.30.1"},
        {"Welcome to KLayout 0.30.0\n", 0, true, "0.30.0"},
        {"KLayout -1.40.0\n", 0, false, "-1.40.0"},
        {"KLayout 0.29.x\n", 0, false, "0.29.0"},  // the patch is optional, so a bad one reads as none
        {"KLayout version 0.30\nKLayout 0.30.0\n", 0, true, ""},  // only the first occurrence is tried
        {"KLayout 0.30.0\n", 1, true, ""},
        {"KLayout 0\n", 0, true, ""},
        {"KLayout 99999999999.1\n", 0, true, ""},  // too large to be a version number
        {"klayout 0.30.0\n", 0, true, ""},
        {"", 0, true, ""},
    };
    for (const Case& c : cases) {
        FakeRunner fake{ProcessOutput{c.exit_code, c.output}};
        // A marker that shows whether the call wrote to the string at all.
        std::string version = "before";
        ErrorHandler errors;
        const bool ok = check_klayout_version("/opt/kl/klayout", fake.runner(), version, errors, 10.0);
        EXPECT_EQ(fake.arguments, (std::vector<std::string>{"/opt/kl/klayout", "-b", "-v"}));
        EXPECT_EQ(fake.label, "KLayout version");
        EXPECT_EQ(fake.working_directory, "");
        EXPECT_EQ(fake.timeout, 10.0);
        // Unreadable output fails the check and leaves the caller's string alone. The accepted
        // column plays no part in these rows.
        if (c.version.empty()) {
            EXPECT_FALSE(ok) << c.output;
            EXPECT_EQ(version, "before") << c.output;
            // rfind with position 0 can match at the very start only, so this tests how the
            // message begins. What follows depends on the row's output.
            EXPECT_EQ(errors.message.rfind("Unable to read the KLayout version from '/opt/kl/klayout -b -v'.\n"
                                           "KLayout's output",
                                           0),
                      0u)
                << errors.message;
            continue;
        }
        EXPECT_EQ(ok, c.accepted) << c.output;
        // A version below the minimum is still handed back, although the check fails.
        EXPECT_EQ(version, c.version) << c.output;
        if (c.accepted)
            EXPECT_EQ(errors.level, ErrorHandler::none) << errors.message;
        else
            EXPECT_EQ(errors.message, "KLayout " + c.version +
                                          " at '/opt/kl/klayout' is older than 0.29.12, the oldest version Veltrix "
                                          "supports. Install a newer KLayout or point 'klayout_executable' at one.");
    }
}

TEST(KlayoutVersion, UnreadableOutputEndsWithItsSummary) {
    // The exit code is 3 and the text holds no version. The "\r\n" inside it is expected back
    // unchanged in the message.
    FakeRunner fake{ProcessOutput{3, "usage: something\r\nelse"}};
    std::string version;
    ErrorHandler errors;
    EXPECT_FALSE(check_klayout_version("kl", fake.runner(), version, errors, 0.0));
    EXPECT_EQ(errors.message, "Unable to read the KLayout version from 'kl -b -v'.\nKLayout's output:\n"
                              "usage: something\r\nelse");
    EXPECT_EQ(version, "");
}

TEST(KlayoutVersion, RunnerFailureKeepsTheRunnersReport) {
    std::string version = "kept";
    ErrorHandler errors;
    // A runner that fails reports the reason itself and returns false, without touching the
    // output.
    const ProcessRunner failing = [](const std::vector<std::string>& args, const std::string&, const std::string&,
                                     double, ProcessOutput&, ErrorHandler& runner_errors) {
        runner_errors.error("'" + args[0] + "' could not be run.");
        return false;
    };
    EXPECT_FALSE(check_klayout_version("/nowhere/klayout", failing, version, errors, 0.0));
    // An exact match: the version check must not replace the runner's message or add one of its
    // own about unreadable output.
    EXPECT_EQ(errors.message, "'/nowhere/klayout' could not be run.");
    EXPECT_EQ(version, "kept");
}

}  // namespace
}  // namespace tessel::test_engine_discovery
