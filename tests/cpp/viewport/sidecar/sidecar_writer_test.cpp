// The sidecar's byte writer folds exactly the bytes it wrote into the hashes that are on, and
// temporary sidecar files are created exclusively beside their target.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/fnv1a.hpp"
#include "viewport/sidecar/sidecar_output.hpp"
#include "viewport/sidecar/sidecar_writer.hpp"

namespace tessel::test_sidecar_writer {
namespace {

// The bytes a writer produced into an anonymous file.
std::vector<uint8_t> contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::vector<uint8_t> out;
    for (int c; (c = std::fgetc(file)) != EOF;) out.push_back(uint8_t(c));
    return out;
}

TEST(ViewportSidecarByteWriter, HashesFollowTheirFlags) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    SidecarWriter writer(file);
    ASSERT_TRUE(writer.write_magic({'V', 'E', 'V', 'S'}));  // no hash on
    writer.file_hash_enabled = true;
    ASSERT_TRUE(writer.write_u32(0x01020304));
    writer.chunk_hash_enabled = true;
    ASSERT_TRUE(writer.write_string(""));
    writer.file_hash_enabled = false;
    ASSERT_TRUE(writer.write_box(Box2i{{{-1, 2}}, {{3, -4}}}));
    writer.chunk_hash_enabled = false;
    ASSERT_TRUE(writer.write_pair(7, 8));
    ASSERT_TRUE(writer.write_bytes(nullptr, 0));
    EXPECT_EQ(writer.position(), 4u + 4u + 8u + 32u + 16u);

    const std::vector<uint8_t> bytes = contents(file);
    ASSERT_EQ(bytes.size(), writer.position());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "VEVS");
    EXPECT_EQ(load_le<uint32_t>(bytes.data() + 4), 0x01020304u);
    // An empty text is its length alone, 8 zero bytes, folded into both hashes.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 16), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(int64_t(load_le<uint64_t>(bytes.data() + 16)), -1);
    EXPECT_EQ(int64_t(load_le<uint64_t>(bytes.data() + 40)), -4);
    EXPECT_EQ(writer.file_hash, fnv1a64(bytes.data() + 4, 12));
    EXPECT_EQ(writer.chunk_hash, fnv1a64(bytes.data() + 8, 40));

    // Seeking back and patching a field changes no hash.
    ASSERT_TRUE(writer.seek(4));
    ASSERT_TRUE(writer.write_u32(9));
    EXPECT_EQ(writer.file_hash, fnv1a64(bytes.data() + 4, 12));
    EXPECT_EQ(load_le<uint32_t>(contents(file).data() + 4), 9u);
    std::fclose(file);
}

TEST(ViewportSidecarByteWriter, AFailedWriteFoldsNothingAndStaysFailed) {
    // Unbuffered, so that the full device refuses the very first write.
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full";
    std::setvbuf(full, nullptr, _IONBF, 0);
    SidecarWriter writer(full);
    writer.file_hash_enabled = true;
    writer.chunk_hash_enabled = true;
    EXPECT_FALSE(writer.write_u64(42));
    EXPECT_TRUE(writer.failed());
    EXPECT_EQ(writer.file_hash, fnv1a64_offset_basis);
    EXPECT_EQ(writer.chunk_hash, fnv1a64_offset_basis);
    EXPECT_EQ(writer.position(), 0u);
    EXPECT_FALSE(writer.write_bytes(nullptr, 0));
    std::fclose(full);
}

TEST(ViewportSidecarOutput, TemporaryNamesAndPublishing) {
    EXPECT_EQ(sidecar_temporary_path("/cache/0a1b.vevs", 4242, 0), "/cache/0a1b.vevs.tmp.4242.0");
    EXPECT_EQ(sidecar_temporary_path("x.vevl", 7, 12), "x.vevl.tmp.7.12");

    char pattern[] = "/tmp/vevs-output-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string target = dir + "/scene.vevs";
    const std::string pid = std::to_string(::getpid());
    std::atomic<uint64_t> counter{0};
    // A leftover of an earlier process under the first name is neither reused nor followed.
    const std::string leftover = sidecar_temporary_path(target, uint64_t(::getpid()), 0);
    {
        std::ofstream(leftover) << "leftover";
    }
    {
        SidecarOutput output(target, counter);
        ASSERT_NE(output.file(), nullptr);
        EXPECT_EQ(output.temporary_path(), target + ".tmp." + pid + ".1");
        struct stat info;
        ASSERT_EQ(::stat(output.temporary_path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        std::fputs("new", output.file());
        // Not published: the temporary file goes with the object.
    }
    EXPECT_NE(::access((target + ".tmp." + pid + ".1").c_str(), F_OK), 0);
    EXPECT_NE(::access(target.c_str(), F_OK), 0);
    {
        SidecarOutput output(target, counter);
        ASSERT_NE(output.file(), nullptr);
        EXPECT_EQ(output.temporary_path(), target + ".tmp." + pid + ".2");
        std::fputs("published", output.file());
        EXPECT_TRUE(output.publish());
        EXPECT_FALSE(output.publish());
    }
    std::ifstream in(target);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "published");
    std::ifstream old(leftover);
    old >> text;
    EXPECT_EQ(text, "leftover");
    EXPECT_EQ(counter.load(), 3u);
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(ViewportSidecarOutput, NoDirectoryNoFile) {
    std::atomic<uint64_t> counter{0};
    SidecarOutput output("/nonexistent-directory-for-vevs/scene.vevs", counter);
    EXPECT_EQ(output.file(), nullptr);
    EXPECT_FALSE(output.publish());
}

}  // namespace
}  // namespace tessel::test_sidecar_writer
