// Input-file checks, the checks of a results path against the inputs, and the results copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "verification/results_files.hpp"
#include "verification/verification_text.hpp"

#include "core/error_handler.hpp"
#include "scratch_environment.hpp"

namespace tessel::test_results_files {
namespace {

using std::filesystem::path;
using test_support::CurrentDirectoryGuard;
using test_support::ScratchDirectory;

TEST(ResultsFiles, RequireFileAcceptsRegularFilesThroughLinks) {
    ScratchDirectory scratch;
    const path deck = scratch.file("deck.drc");
    std::filesystem::create_symlink(deck, scratch.path() / "link.drc");
    // A link can be created to a target that does not exist; such a link must count as a missing
    // file.
    std::filesystem::create_symlink(scratch.path() / "gone", scratch.path() / "dangling");
    for (const path& good : {deck, scratch.path() / "link.drc"}) {
        ErrorHandler errors;
        EXPECT_TRUE(require_file(good, "Rules file", errors));
        // Success must leave the handler untouched, not just return true.
        EXPECT_EQ(errors.level, ErrorHandler::none);
    }
    // A missing path, a directory and a dangling link all get the same message, which names the
    // path as it was given.
    for (const path& bad : {scratch.path() / "missing.gds", scratch.path(), scratch.path() / "dangling"}) {
        ErrorHandler errors;
        EXPECT_FALSE(require_file(bad, "Layout", errors));
        EXPECT_EQ(errors.message, "Layout '" + bad.string() + "' not found.");
    }
}

TEST(ResultsFiles, ResultsPathMustNotBeAnInputOrADirectory) {
    ScratchDirectory scratch;
    const path layout = scratch.file("in/layout.gds", "gds");
    const path rules = scratch.file("in/rules.drc", "deck");
    const path existing = scratch.file("out/old.db", "old");
    // The two links give the inputs a second name in another directory, one symbolic and one hard.
    // Comparing path texts would not recognise them, so the check has to find out whether both
    // names lead to the same file.
    std::filesystem::create_symlink(layout, scratch.path() / "out" / "layout_link.gds");
    std::filesystem::create_hard_link(rules, scratch.path() / "out" / "rules_hard.drc");
    // Relative requests below are resolved from "out", which is why the expected messages begin
    // with that directory.
    CurrentDirectoryGuard cwd(scratch.path() / "out");
    // The empty entry must be passed over: with it in the list, new.db is still accepted and the
    // rules file after it is still compared.
    const std::vector<path> inputs = {layout, "", rules};

    struct Case {
        path requested;
        std::string error;  // empty: accepted
    };
    const std::string in = (scratch.path() / "in").string(), out = (scratch.path() / "out").string();
    // An existing results file is accepted, since the copy may overwrite it. In the last case the
    // parent exists but is a regular file, which is reported like a missing directory.
    const std::vector<Case> cases = {
        {"new.db", ""},
        {existing, ""},
        {"../in/layout.gds", "Results file '" + out + "/../in/layout.gds' is an input."},
        {rules, "Results file '" + rules.string() + "' is an input."},
        {"layout_link.gds", "Results file '" + out + "/layout_link.gds' is an input."},
        {"rules_hard.drc", "Results file '" + out + "/rules_hard.drc' is an input."},
        {"missing_dir/r.db", "Results file '" + out + "/missing_dir/r.db' is a directory or its directory does not exist."},
        {"../in", "Results file '" + out + "/../in' is a directory or its directory does not exist."},
        {"old.db/x.db", "Results file '" + out + "/old.db/x.db' is a directory or its directory does not exist."},
    };
    for (const Case& c : cases) {
        ErrorHandler errors;
        // Starts with a value that no case expects, which shows that the resolved path is set for
        // refused requests as well as for accepted ones.
        path resolved = "unchanged";
        const bool ok = check_results_file(c.requested, inputs, resolved, errors);
        EXPECT_EQ(ok, c.error.empty()) << c.requested;
        EXPECT_EQ(errors.message, c.error) << c.requested;
        // Absolute against the current directory, with no normalisation.
        EXPECT_EQ(resolved, c.requested.is_absolute() ? c.requested : path(out) / c.requested);
    }
}

TEST(ResultsFiles, EmptyResultsPathWantsNoCopy) {
    ErrorHandler errors;
    path resolved;
    EXPECT_TRUE(check_results_file("", {"layout.gds"}, resolved, errors));
    EXPECT_TRUE(resolved.empty());
    // The source does not exist either, so success shows that an empty target ends the call before
    // the source is needed.
    EXPECT_TRUE(copy_results_file("/nowhere/results.db", "", errors));
    EXPECT_EQ(errors.level, ErrorHandler::none);
}

TEST(ResultsFiles, CopyOverwritesAndReportsWhereItCannotWrite) {
    ScratchDirectory scratch;
    // The length is given because the text contains a zero byte, at which a plain conversion would
    // stop after "#DRC". The bytes also show that the copy does no text conversion.
    const std::string database = std::string("#DRC\0binary\xff\n", 14);
    const path source = scratch.file("work/results.db", database);
    // Longer than the database, so a copy that overwrote without shortening the file would leave
    // old text at its end.
    const path target = scratch.file("user/results.db", "an older and longer results file");
    ErrorHandler errors;
    ASSERT_TRUE(copy_results_file(source, target, errors));
    std::string copied;
    ASSERT_TRUE(read_text_file(target, copied));
    EXPECT_EQ(copied, database);

    // The first target has no parent directory and the second is itself a directory; both must
    // fail with the target's path in the message.
    for (const path& bad : {scratch.path() / "no_dir" / "r.db", scratch.path() / "user"}) {
        ErrorHandler bad_errors;
        EXPECT_FALSE(copy_results_file(source, bad, bad_errors));
        const std::string prefix = "Unable to write results file '" + bad.string() + "': ";
        EXPECT_EQ(bad_errors.message.rfind(prefix, 0), 0u) << bad_errors.message;
        EXPECT_GT(bad_errors.message.size(), prefix.size());  // the system's reason follows
    }
    // A copy that fails leaves the earlier file as it was, and nothing else beside it.
    ErrorHandler missing_errors;
    // The source is what fails here, while the target is the good file written above, so its
    // content can be compared again afterwards.
    EXPECT_FALSE(copy_results_file(scratch.path() / "work" / "none.db", target, missing_errors));
    EXPECT_FALSE(missing_errors.message.empty());
    ASSERT_TRUE(read_text_file(target, copied));
    EXPECT_EQ(copied, database);
    // Only results.db may be in the directory. A partial or temporary file left by one of the
    // failed copies would raise the count.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch.path() / "user")) ++entries;
    EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace tessel::test_results_files
