// Sidecars are mapped whole and read-only, only when they are non-empty regular files, and stay
// mapped for as long as a scene holds them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "../../support/layout_files.hpp"
#include "../../support/rewrite_in_place.hpp"
#include "viewport/sidecar/sidecar_format.hpp"
#include "viewport/sidecar/sidecar_mapping.hpp"

namespace tessel::test_sidecar_mapping {
namespace {

using test_support::TempDirectory;

TEST(SidecarMapping, OnlyNonEmptyRegularFilesAreMapped) {
    TempDirectory directory;
    const std::string empty = directory.file("empty.vevs");
    test_support::write_file(empty, {});
    const std::string fifo = directory.file("pipe.vevs");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = directory.file("folder.vevs");
    std::filesystem::create_directory(folder);
    for (const std::string& path : {directory.file("missing.vevs"), empty, fifo, folder})
        EXPECT_FALSE(map_viewport_sidecar(path)) << path;
}

TEST(SidecarMapping, TheMappingHoldsTheFilesBytesAfterTheFileIsGone) {
    TempDirectory directory;
    const std::string path = directory.file("scene.vevs");
    std::vector<uint8_t> bytes(20000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 3);
    test_support::write_file(path, bytes);
    auto mapping = map_viewport_sidecar(path);
    ASSERT_TRUE(mapping);
    ASSERT_EQ(mapping->length(), bytes.size());
    std::filesystem::remove(path);
    mapping->release_pages();  // pages come back from the (unlinked) file on the next read
    EXPECT_EQ(std::vector<uint8_t>(mapping->data(), mapping->data() + mapping->length()), bytes);
    // Ranges off page boundaries give back only their whole pages, up to the mapping's end.
    mapping->release_pages(mapping->data() + 100, mapping->data() + 13000);
    mapping->release_pages(mapping->data() + 9000, mapping->data() + mapping->length());
    EXPECT_EQ(std::vector<uint8_t>(mapping->data(), mapping->data() + mapping->length()), bytes);
    // A foreign file maps, but its layout is refused.
    SidecarLayout layout;
    EXPECT_FALSE(read_sidecar_layout(mapping->data(), mapping->length(), layout));
}

TEST(SidecarMapping, AFileChangedInPlaceIsToldFromOneReplacedByARename) {
    // Each change is made to a fresh file; `unchanged` must see it without reading a mapped byte.
    struct Change {
        const char* what;
        void (*apply)(const std::string& path);
        bool unchanged;
    };
    const Change changes[] = {
        {"nothing", [](const std::string&) {}, true},
        {"replaced by a rename (the mapped file is unlinked, its bytes kept)",
         [](const std::string& path) {
             test_support::write_file(path + ".new", std::vector<uint8_t>(10, 1));
             std::filesystem::rename(path + ".new", path);
         },
         true},
        {"cut short", [](const std::string& path) { std::filesystem::resize_file(path, 100); }, false},
        {"grown", [](const std::string& path) { std::filesystem::resize_file(path, 30000); }, false},
        {"rewritten with its times set back",
         [](const std::string& path) { test_support::rewrite_keeping_times(path, std::vector<uint8_t>(20000, 9)); },
         false},
    };
    for (const Change& change : changes) {
        TempDirectory directory;
        const std::string path = directory.file("scene.vevs");
        test_support::write_file(path, std::vector<uint8_t>(20000, 5));
        auto mapping = map_viewport_sidecar(path);
        ASSERT_TRUE(mapping);
        change.apply(path);
        EXPECT_EQ(mapping->unchanged(), change.unchanged) << change.what;
    }
}

TEST(SidecarMapping, AGivenUpFileLosesItsNameOnlyWhileTheNameLeadsToIt) {
    TempDirectory directory;
    const std::string path = directory.file("scene.vevs");
    const std::vector<uint8_t> bytes(20000, 5);
    test_support::write_file(path, bytes);
    auto mapping = map_viewport_sidecar(path);
    ASSERT_TRUE(mapping);
    // A newer file renamed over the name keeps it: the mapped file is no longer under it.
    test_support::write_file(path + ".new", std::vector<uint8_t>(10, 1));
    std::filesystem::rename(path + ".new", path);
    auto newer = map_viewport_sidecar(path);
    ASSERT_TRUE(newer);
    EXPECT_FALSE(mapping->unlink_if_named(path));
    EXPECT_EQ(std::filesystem::file_size(path), 10u);
    EXPECT_TRUE(newer->unchanged());
    // The file that the name leads to goes; its mapping keeps its bytes and counts as unchanged.
    EXPECT_TRUE(newer->unlink_if_named(path));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(newer->unchanged());
    EXPECT_EQ(std::vector<uint8_t>(newer->data(), newer->data() + newer->length()), std::vector<uint8_t>(10, 1));
    // Nothing under the name, or something else than a regular file: nothing is removed.
    EXPECT_FALSE(mapping->unlink_if_named(path));
    std::filesystem::create_directory(path);
    EXPECT_FALSE(newer->unlink_if_named(path));
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(std::vector<uint8_t>(mapping->data(), mapping->data() + mapping->length()), bytes);
}

}  // namespace
}  // namespace tessel::test_sidecar_mapping
