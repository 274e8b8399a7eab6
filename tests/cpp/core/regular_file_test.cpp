// Opening files to read by path: regular files open, anything else is refused without waiting on it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/byte_reader.hpp"
#include "core/regular_file.hpp"
#include "../support/layout_files.hpp"

namespace tessel::test_regular_file {
namespace {

using test_support::TempDirectory;
using test_support::write_file;

// A FIFO without a writer held a plain open for good: were that to come back, the alarm ends the
// test program instead of leaving it waiting.
class NoWaiting {
public:
    NoWaiting() { ::alarm(60); }
    ~NoWaiting() { ::alarm(0); }
};

TEST(RegularFile, ARegularFileOpensAndReadsAsUsual) {
    TempDirectory directory;
    const std::string path = directory.file("data.bin");
    write_file(path, {'a', 'b', 'c'});
    const std::string link = directory.file("link.bin");
    std::filesystem::create_symlink(path, link);
    for (const std::string& name : {path, link}) {
        std::string failure;
        const int descriptor = open_regular_file(name, failure);
        ASSERT_GE(descriptor, 0) << name << ": " << failure;
        EXPECT_TRUE(failure.empty());
        // Reads wait as usual: the open's non-blocking flag is not left on.
        EXPECT_EQ(::fcntl(descriptor, F_GETFL) & O_NONBLOCK, 0);
        char bytes[8] = {};
        EXPECT_EQ(::read(descriptor, bytes, sizeof bytes), 3);
        EXPECT_EQ(std::string(bytes, 3), "abc");
        ::close(descriptor);
    }
}

TEST(RegularFile, DirectoriesFifosAndDevicesAreRefusedWithoutWaiting) {
    TempDirectory directory;
    const std::string fifo = directory.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = directory.file("folder");
    std::filesystem::create_directory(folder);
    const std::string fifo_link = directory.file("pipe_link");
    std::filesystem::create_symlink(fifo, fifo_link);
    const NoWaiting guard;
    for (const std::string& name : {fifo, fifo_link, folder, std::string("/dev/null")}) {
        std::string failure;
        EXPECT_EQ(open_regular_file(name, failure), -1) << name;
        EXPECT_EQ(failure, not_a_regular_file) << name;
        FileSource source(name, "file " + name);
        EXPECT_FALSE(source.is_open()) << name;
        EXPECT_EQ(source.open_failure(), not_a_regular_file) << name;
    }
}

TEST(RegularFile, AFailedOpenTellsTheSystemsReason) {
    TempDirectory directory;
    std::string failure;
    EXPECT_EQ(open_regular_file(directory.file("missing"), failure), -1);
    EXPECT_EQ(failure, std::strerror(ENOENT));
}

}  // namespace
}  // namespace tessel::test_regular_file
