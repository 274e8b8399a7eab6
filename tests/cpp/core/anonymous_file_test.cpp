// Unnamed scratch files go to the temporary directory the environment names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "../support/environment_guard.hpp"
#include "core/anonymous_file.hpp"

namespace tessel::test_anonymous_file {
namespace {

// The directory an open stream's file was made in, from the name the kernel keeps for it.
std::string directory_of(std::FILE* file) {
    const std::filesystem::path link = "/proc/self/fd/" + std::to_string(fileno(file));
    return std::filesystem::read_symlink(link).parent_path().string();
}

TEST(AnonymousTemporaryFile, LivesInTheDirectoryOfTmpdirAndHasNoName) {
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("anonymous-file-test-" + std::to_string(::getpid()));
    std::filesystem::create_directory(directory);
    {
        test_support::EnvironmentGuard tmpdir("TMPDIR", directory.string());
        std::FILE* file = open_anonymous_temporary_file();
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(directory_of(file), std::filesystem::canonical(directory).string());
        EXPECT_TRUE(std::filesystem::is_empty(directory));  // nothing to clean up after a crash
        const char text[] = "staged";
        ASSERT_EQ(std::fwrite(text, 1, sizeof text, file), sizeof text);
        std::rewind(file);
        char back[sizeof text] = {};
        EXPECT_EQ(std::fread(back, 1, sizeof back, file), sizeof back);
        EXPECT_STREQ(back, text);
        std::fclose(file);
    }
    std::filesystem::remove(directory);

    // A TMPDIR that names no directory is refused, not replaced by /tmp behind the user's back.
    test_support::EnvironmentGuard missing("TMPDIR", (directory / "missing").string());
    EXPECT_EQ(open_anonymous_temporary_file(), nullptr);
}

}  // namespace
}  // namespace tessel::test_anonymous_file
