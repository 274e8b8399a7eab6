// Atomic replacement through symbolic links: the file a link names is replaced, the link stays.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/atomic_file.hpp"
#include "../support/layout_files.hpp"

namespace tessel::test_atomic_file {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDirectory;
using test_support::write_file;

// Replaces files through symbolic links in a fresh temporary directory, then inspects three
// things: the target's bytes, the links themselves and the names left in each directory.
// Successful cases go through one helper that opens, writes and commits; the refusals and the
// aborted write use AtomicFile directly. The old and new contents differ in both length and text,
// so a file that was only partly overwritten cannot pass for either.
const std::vector<uint8_t> old_bytes = {'o', 'l', 'd'};
const std::vector<uint8_t> new_bytes = {'n', 'e', 'w', ' ', 'b', 'y', 't', 'e', 's'};

// Returns false both when the file cannot be opened for replacement and when the commit fails. The
// ok() check comes first so that the stream is used only after a successful open.
bool write_through(const std::string& target, const std::vector<uint8_t>& bytes) {
    AtomicFile file(target);
    if (!file.ok()) return false;
    file.stream()->write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file.commit();
}

// Lists one directory without descending. Comparing the whole set with the expected names exposes
// a leftover temporary file whatever it is called, and the set makes the order of iteration
// irrelevant.
std::set<std::string> names_in(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
    return names;
}

// Gives the text stored in the link, unresolved, so it also works for dangling and looping links.
std::string link_text(const std::string& link) { return fs::read_symlink(link).string(); }

TEST(AtomicFile, ReplacesTheFileALinkNamesAndKeepsTheLink) {
    TempDirectory dir;
    fs::create_directory(dir.file("data"));
    const std::string target = dir.file("data/chip.gds");
    write_file(target, old_bytes);
    fs::create_symlink("data/chip.gds", dir.file("relative"));  // relative to the link's own directory
    fs::create_symlink(target, dir.file("absolute"));

    for (const char* name : {"relative", "absolute"}) {
        SCOPED_TRACE(name);
        // The previous pass left the new bytes in the target; without this reset the second link
        // would pass even if nothing were written.
        write_file(target, old_bytes);
        ASSERT_TRUE(write_through(dir.file(name), new_bytes));
        EXPECT_TRUE(fs::is_symlink(dir.file(name)));
        EXPECT_EQ(read_file(target), new_bytes);
    }
    // The temporary file went beside the file replaced and is gone; nothing is left anywhere.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"absolute", "data", "relative"}));
    EXPECT_EQ(names_in(dir.file("data")), std::set<std::string>{"chip.gds"});
}

TEST(AtomicFile, FollowsAChainOfLinksThroughOtherDirectories) {
    TempDirectory dir;
    fs::create_directories(dir.file("a/b"));
    fs::create_directory(dir.file("c"));
    write_file(dir.file("c/end"), old_bytes);
    // link -> a/first -> b/second -> ../../c/end, each relative to the directory holding it.
    fs::create_symlink("a/first", dir.file("link"));
    fs::create_symlink("b/second", dir.file("a/first"));
    // Resolved from a/b, the two steps up reach the temporary directory, and c/end follows from
    // there. Resolved from the directory of the first link, the same text would point outside it.
    fs::create_symlink("../../c/end", dir.file("a/b/second"));

    ASSERT_TRUE(write_through(dir.file("link"), new_bytes));
    EXPECT_EQ(read_file(dir.file("c/end")), new_bytes);
    for (const char* link : {"link", "a/first", "a/b/second"}) EXPECT_TRUE(fs::is_symlink(dir.file(link))) << link;
    EXPECT_EQ(link_text(dir.file("a/b/second")), "../../c/end");
    EXPECT_EQ(names_in(dir.file("c")), std::set<std::string>{"end"});
}

TEST(AtomicFile, ADanglingLinkGetsItsTargetCreated) {
    TempDirectory dir;
    fs::create_directory(dir.file("out"));
    fs::create_symlink("out/new.oas", dir.file("link"));
    // exists() follows the link, so false here means that the target is absent, although the link
    // itself is present.
    ASSERT_FALSE(fs::exists(dir.file("link")));

    ASSERT_TRUE(write_through(dir.file("link"), new_bytes));
    EXPECT_TRUE(fs::is_symlink(dir.file("link")));
    EXPECT_EQ(read_file(dir.file("out/new.oas")), new_bytes);
    EXPECT_EQ(read_file(dir.file("link")), new_bytes);
}

TEST(AtomicFile, KeepsTheModeOfTheFileTheLinkNames) {
    TempDirectory dir;
    const std::string target = dir.file("kept");
    write_file(target, old_bytes);
    // An explicit chmod sets exactly 0640, whereas the mode at creation depends on the process's
    // umask.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    fs::create_symlink("kept", dir.file("link"));

    ASSERT_TRUE(write_through(dir.file("link"), new_bytes));
    struct stat written;
    ASSERT_EQ(::stat(target.c_str(), &written), 0);
    // st_mode also holds the file type; the mask leaves the permission, set-id and sticky bits.
    EXPECT_EQ(written.st_mode & 07777, 0640u);
}

TEST(AtomicFile, RefusesWhatNoFileCanReplaceThroughALink) {
    TempDirectory dir;
    // A link to a directory.
    fs::create_directory(dir.file("folder"));
    fs::create_symlink("folder", dir.file("to_folder"));
    EXPECT_FALSE(AtomicFile(dir.file("to_folder")).ok());
    // Opening alone must leave no temporary file inside the linked directory.
    EXPECT_TRUE(names_in(dir.file("folder")).empty());

    // A loop of links ends nowhere: refused, and neither link is replaced by a file.
    fs::create_symlink("loop_b", dir.file("loop_a"));
    fs::create_symlink("loop_a", dir.file("loop_b"));
    // Cleared first so that an ELOOP left by an earlier call cannot satisfy the check below.
    errno = 0;
    EXPECT_FALSE(AtomicFile(dir.file("loop_a")).ok());
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(link_text(dir.file("loop_a")), "loop_b");
    EXPECT_EQ(link_text(dir.file("loop_b")), "loop_a");

    // A dangling link into a directory that does not exist.
    fs::create_symlink("missing/file", dir.file("nowhere"));
    EXPECT_FALSE(AtomicFile(dir.file("nowhere")).ok());
    EXPECT_TRUE(fs::is_symlink(dir.file("nowhere")));

    // One final listing covers all three refusals: only what the test itself created remains, and
    // no "missing" directory was made.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"folder", "loop_a", "loop_b", "nowhere", "to_folder"}));
}

TEST(AtomicFile, AFailedWriteThroughALinkKeepsTheTarget) {
    TempDirectory dir;
    write_file(dir.file("target"), old_bytes);
    fs::create_symlink("target", dir.file("link"));
    {
        AtomicFile file(dir.file("link"));
        ASSERT_TRUE(file.ok());
        *file.stream() << "partial";
        // By now "partial" has gone to the stream, so the test shows that written data does not
        // reach the target without a commit.
        file.abort();
    }
    EXPECT_EQ(read_file(dir.file("target")), old_bytes);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"link", "target"}));
}

}  // namespace
}  // namespace tessel::test_atomic_file
