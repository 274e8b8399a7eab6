// Work directories: naming from the process counter, private exclusive creation under TMPDIR, and
// removal of whatever an engine leaves in them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>

#include "verification/verification_records.hpp"

#include "core/error_handler.hpp"
#include "scratch_environment.hpp"

namespace tessel::test_work_dir {
namespace {

using std::filesystem::perms;
using test_support::EnvironmentGuard;
using test_support::ScratchDirectory;

// Follows a WorkDir through its life: the constructor makes a directory under TMPDIR or reports
// through the ErrorHandler, and the destructor removes the tree or leaves a warning. Checks that
// depend on refused writes run in a forked child, since root ignores permission bits, and come
// back as an exit status. The name counter belongs to the process and runs on from test to test,
// so tests compare it with a value just read instead of a fixed number.
uint64_t counter_of(const std::filesystem::path& directory) {
    std::smatch match;
    const std::string name = directory.filename().string();
    EXPECT_TRUE(std::regex_match(name, match, std::regex("veltrix_verify_([0-9]+)_([0-9]+)"))) << name;
    // EXPECT_TRUE does not stop the function, so a name that does not match arrives here with an
    // empty match and gives 0.
    return match.empty() ? 0 : std::stoull(match[1].str());
}

TEST(WorkDir, PrivateDirectoriesUnderTmpdirNumberedInARow) {
    ScratchDirectory scratch;
    EnvironmentGuard tmpdir("TMPDIR", scratch.path().string());
    ErrorHandler errors;
    std::filesystem::path first_path, second_path;
    {
        // Both objects are alive together, and first is constructed before second, so second must
        // hold the next counter value.
        WorkDir first(errors), second(errors);
        ASSERT_EQ(errors.level, ErrorHandler::none) << errors.message;
        // The paths are copied out because the objects are gone by the time the removal is checked
        // below.
        first_path = first.path;
        second_path = second.path;
        EXPECT_EQ(first.path.parent_path(), scratch.path());
        EXPECT_EQ(counter_of(second.path), counter_of(first.path) + 1);
        struct stat info {};
        ASSERT_EQ(::stat(first.path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // The mask 07777 takes in the set-ID and sticky bits as well, so none of those may be set
        // either.
        EXPECT_EQ(info.st_mode & 07777, 0700u);
    }
    EXPECT_FALSE(std::filesystem::exists(first_path));
    EXPECT_FALSE(std::filesystem::exists(second_path));
    EXPECT_TRUE(errors.warnings.empty());
}

TEST(WorkDir, PrivateEvenUnderAPermissiveUmask) {
    ScratchDirectory scratch;
    EnvironmentGuard tmpdir("TMPDIR", scratch.path().string());
    // With a umask of 0 the system strips nothing from a requested mode, so 0700 can come only
    // from what WorkDir itself asks for.
    const mode_t saved = ::umask(0);
    ErrorHandler errors;
    {
        WorkDir work(errors);
        struct stat info {};
        ASSERT_EQ(::stat(work.path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
    }
    ::umask(saved);
}

// unreachable is kept apart from failed so that a caller can skip the test when the machine's
// temporary directory is the obstacle.
enum class ChildOutcome { passed, failed, unreachable };

// Runs `check` in a child process that cannot write where its owner has no write permission: root
// writes anywhere, so a child of root gives root up first. `reach` is the directory the child must
// be able to enter; a temporary directory closed to others makes the test meaningless there.
ChildOutcome in_unprivileged_child(const std::filesystem::path& reach, const std::function<bool()>& check) {
    // The child works on copies of the parent's objects and environment. What the check changes
    // there in memory does not come back; changes to the file system do.
    const pid_t child = ::fork();
    if (child == -1) return ChildOutcome::failed;
    if (child == 0) {
        // The group has to go first: once setuid has given up root, the process may no longer
        // change its group. Exit status 3 is counted as failed.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        if (::access(reach.c_str(), X_OK) != 0) ::_exit(77);
        // _exit ends the child without running destructors or exit handlers, so the copied scratch
        // directories are not removed under the parent's feet. The catch turns an exception into
        // status 2 instead of letting it unwind into the test framework and run further tests in
        // the child.
        try {
            ::_exit(check() ? 0 : 1);
        } catch (...) {
            ::_exit(2);
        }
    }
    int status = 0;
    // WIFEXITED is false for a child killed by a signal, so a crash in the check counts as failed.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return ChildOutcome::failed;
    if (WEXITSTATUS(status) == 77) return ChildOutcome::unreachable;
    return WEXITSTATUS(status) == 0 ? ChildOutcome::passed : ChildOutcome::failed;
}

// Reads the counter without test expectations, for use inside the child. It takes the text from
// the end of the prefix to the next underscore: veltrix_verify_12_345 gives 12. A name without a
// number there makes stoull throw, which the child reports as status 2.
uint64_t plain_counter_of(const std::filesystem::path& directory) {
    const std::string name = directory.filename().string();
    const size_t digits = std::string("veltrix_verify_").size();
    return std::stoull(name.substr(digits, name.find('_', digits) - digits));
}

// An engine may leave read-only files and directories; their owner removes them all the same. The
// tree is made by an unprivileged child, since root would remove it whatever its permissions.
TEST(WorkDir, RemovesATreeWithReadOnlyFilesAndDirectories) {
    ScratchDirectory scratch;
    const std::filesystem::path open = scratch.directory("open");
    // The child may run as a different user from the one that owns the scratch directory, so
    // everybody gets write permission here.
    std::filesystem::permissions(open, perms::all);
    const std::filesystem::path keep = scratch.file("keep");
    const ChildOutcome outcome = in_unprivileged_child(open, [&] {
        ::setenv("TMPDIR", open.c_str(), 1);
        ErrorHandler errors;
        std::filesystem::path made;
        {
            WorkDir work(errors);
            if (work.path.empty()) return false;
            made = work.path;
            const std::filesystem::path deep = work.path / "a" / "b";
            std::filesystem::create_directories(deep);
            std::ofstream(deep / "results.db") << "data";
            std::ofstream(work.path / "layout.gds") << "gds";
            std::filesystem::permissions(deep / "results.db", perms::owner_read);
            std::filesystem::permissions(work.path / "layout.gds", perms::none);
            std::filesystem::create_symlink(keep, work.path / "outside");  // removed, not followed
            // Deleting an entry needs write permission on the directory that holds it, not on the
            // entry itself. The read-only files alone would be no obstacle; these two directories
            // have to be opened up again before they can be emptied. Their permissions go last
            // because nothing can be created in them afterwards.
            std::filesystem::permissions(deep, perms::owner_read | perms::owner_exec);
            std::filesystem::permissions(work.path / "a", perms::owner_read | perms::owner_exec);
        }
        // This runs after the inner block has ended, so the destructor has already done its work.
        return !std::filesystem::exists(made) && errors.warnings.empty();
    });
    if (outcome == ChildOutcome::unreachable) GTEST_SKIP() << "the temporary directory is closed to others";
    EXPECT_EQ(outcome, ChildOutcome::passed);
    EXPECT_TRUE(std::filesystem::is_empty(open));
    EXPECT_TRUE(std::filesystem::exists(keep));
}

TEST(WorkDir, MissingTemporaryDirectoryIsAnError) {
    ScratchDirectory scratch;
    const std::string missing = (scratch.path() / "missing").string();
    EnvironmentGuard tmpdir("TMPDIR", missing);
    ErrorHandler errors;
    WorkDir work(errors);
    EXPECT_TRUE(work.path.empty());
    // rfind with a start position of 0 can match only at the beginning, which makes this a prefix
    // test.
    EXPECT_EQ(errors.message.rfind("Unable to find the temporary directory: ", 0), 0u) << errors.message;
}

TEST(WorkDir, UnwritableTemporaryDirectoryFailsAfterEightAttempts) {
    ScratchDirectory scratch;
    const std::filesystem::path closed = scratch.directory("closed");
    const std::filesystem::path open = scratch.directory("open");
    std::filesystem::permissions(closed, perms::owner_read | perms::owner_exec);
    std::filesystem::permissions(open, perms::all);
    EnvironmentGuard tmpdir("TMPDIR", open.string());
    ErrorHandler probe_errors;
    uint64_t before = 0;
    {
        WorkDir probe(probe_errors);
        // The probe shows where the counter stands. The child inherits the counter through fork
        // and continues from the same value.
        before = counter_of(probe.path);
    }
    const ChildOutcome outcome = in_unprivileged_child(open, [&] {
        ::setenv("TMPDIR", closed.c_str(), 1);
        ErrorHandler errors;
        WorkDir refused(errors);
        if (!refused.path.empty() || errors.message != "Unable to create a working directory in '" +
                                                           closed.string() + "'.")
            return false;
        // Every attempt took a counter value.
        ::setenv("TMPDIR", open.c_str(), 1);
        WorkDir after(errors);
        // With before at 4, the eight refused attempts take 5 to 12 and the next directory gets
        // 13, which is 4 + 1 + 8.
        return !after.path.empty() && plain_counter_of(after.path) == before + 1 + 8;
    });
    if (outcome == ChildOutcome::unreachable) GTEST_SKIP() << "the temporary directory is closed to others";
    EXPECT_EQ(outcome, ChildOutcome::passed);
}

// A directory that stays behind is named once in a warning.
TEST(WorkDir, UnremovableDirectoryGivesOneWarning) {
    ScratchDirectory scratch;
    const std::filesystem::path parent = scratch.directory("parent");
    EnvironmentGuard tmpdir("TMPDIR", parent.string());
    ErrorHandler errors;
    // The optional lets the destructor run at a chosen moment: first on the child's copy, later on
    // the parent's own object.
    std::optional<WorkDir> work;
    work.emplace(errors);
    ASSERT_FALSE(work->path.empty());
    std::filesystem::create_directories(work->path / "sub");
    std::ofstream(work->path / "sub" / "file") << "x";
    // The expected text is built while the object still exists, since the path is gone after the
    // reset.
    const std::string expected_prefix = "Unable to remove the working directory '" + work->path.string() + "': ";
    // Without write permission on its parent the directory cannot go; a child of root is in addition
    // shut out of the private directory itself.
    std::filesystem::permissions(parent, perms::owner_read | perms::owner_exec);
    // The child needs to enter the scratch directory only; parent has just been closed to other
    // users by its new mode.
    const ChildOutcome outcome = in_unprivileged_child(scratch.path(), [&] {
        work.reset();
        return errors.warnings.size() == 1 && errors.warnings[0].rfind(expected_prefix, 0) == 0;
    });
    // Write permission must be back before the parent process can remove the directory with its
    // own reset.
    std::filesystem::permissions(parent, perms::owner_all);
    if (outcome == ChildOutcome::unreachable) GTEST_SKIP() << "the temporary directory is closed to others";
    EXPECT_EQ(outcome, ChildOutcome::passed) << "the warning was missing, repeated or wrong";
    // work still holds its object here, as the reset in the child changed only the child's memory.
    EXPECT_TRUE(std::filesystem::exists(work->path));
    work.reset();
    EXPECT_FALSE(std::filesystem::exists(parent / "sub"));
    EXPECT_TRUE(std::filesystem::is_empty(parent));
    // The one warning went to the child's copy of errors. This handler saw just the second
    // removal, which succeeds.
    EXPECT_TRUE(errors.warnings.empty());
}

}  // namespace
}  // namespace tessel::test_work_dir
