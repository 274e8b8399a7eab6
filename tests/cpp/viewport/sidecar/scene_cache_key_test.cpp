// The cache key, file name and directory of streamed scenes, and the digest of a technology.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "../../support/environment_guard.hpp"
#include "../../support/layout_files.hpp"
#include "layout/layer_spec.hpp"
#include "layout/technology.hpp"
#include "viewport/sidecar/scene_cache_key.hpp"

namespace tessel::test_scene_cache_key {
namespace {

using test_support::EnvironmentGuard;
using test_support::TempDirectory;

// Datatype, colour and pattern are fixed here, so specs differ only in layer number and
// description. Each call makes a new object, so no two tables share a spec through this helper.
std::shared_ptr<LayerSpec> spec(uint32_t layer, const char* description) {
    return std::make_shared<LayerSpec>(Layer{layer, 0}, description, Color{1, 2, 3, 4}, LayerPattern::slash);
}

// Both expected values are literals, so any change to the hash or to the bytes fed into it fails
// here, even one that still tells tables apart. The two literals differ: a null table is not
// treated as an empty one.
TEST(ViewportCacheKey, TechnologyDigestsOfNoTableAndAnEmptyOne) {
    EXPECT_EQ(viewport_technology_digest(nullptr), 0xa8c7f832281a39c5ull);
    Technology empty;
    EXPECT_EQ(viewport_technology_digest(&empty), 0x89cd31291d2aefa4ull);
}

TEST(ViewportCacheKey, TechnologyDigestFollowsEveryDrawnField) {
    Technology base;
    base.layers["WG"] = spec(1, "core");
    base.layers["METAL"] = spec(10, "heater");
    const uint64_t digest = viewport_technology_digest(&base);

    // The same table built in another order digests the same.
    Technology reordered;
    reordered.layers["METAL"] = spec(10, "heater");
    reordered.layers["WG"] = spec(1, "core");
    EXPECT_EQ(viewport_technology_digest(&reordered), digest);

    // Copies the specs themselves, not just the pointers to them. With shared pointers a change
    // would write through into base, and later comparisons would start from an altered table.
    const auto changed = [&](auto&& change) {
        Technology copy;
        copy.layers["WG"] = std::make_shared<LayerSpec>(*base.layers["WG"]);
        copy.layers["METAL"] = std::make_shared<LayerSpec>(*base.layers["METAL"]);
        change(copy);
        return viewport_technology_digest(&copy);
    };
    // The control case: an untouched copy must match, so the mismatches below come from the change
    // and not from the copying.
    EXPECT_EQ(changed([](Technology&) {}), digest);
    // Each of these edits touches one field of one layer, such as datatype 0 to 1 or the fourth
    // colour component 4 to 5. A field left out of the digest would make its line fail.
    EXPECT_NE(changed([](Technology& t) { t.layers["WG"]->layer.datatype = 1; }), digest);
    EXPECT_NE(changed([](Technology& t) { t.layers["WG"]->description = "cores"; }), digest);
    EXPECT_NE(changed([](Technology& t) { t.layers["WG"]->color[3] = 5; }), digest);
    EXPECT_NE(changed([](Technology& t) { t.layers["WG"]->pattern = LayerPattern::dots; }), digest);
    // A name with a null spec is valid input and must digest differently from the same name with a
    // spec.
    EXPECT_NE(changed([](Technology& t) { t.layers["WG"] = nullptr; }), digest);
    // Texts are closed off, so a name cannot borrow the next field's bytes.
    EXPECT_NE(changed([](Technology& t) {
                  // The same spec object moves to a longer name, so the table differs only in its
                  // key.
                  t.layers["WGx"] = t.layers["WG"];
                  t.layers.erase("WG");
              }),
              digest);
}

TEST(ViewportCacheKey, KeyDependsOnPathTopCellRequestAndDigest) {
    // The baseline for the lines below, each of which varies one argument. The 7 is an arbitrary
    // digest passed in directly, so no technology is needed.
    const uint64_t key = viewport_cache_key("/data/chip.gds", std::nullopt, 7);
    EXPECT_EQ(viewport_cache_key("/data/chip.gds", std::nullopt, 7), key);
    EXPECT_NE(viewport_cache_key("/data/chip.gds", std::string(), 7), key);  // empty name is a request
    EXPECT_NE(viewport_cache_key("/data/chip.gds", std::string("TOP"), 7), key);
    EXPECT_NE(viewport_cache_key("/data/chip.gds", std::nullopt, 8), key);
    EXPECT_NE(viewport_cache_key("/data/chip2.gds", std::nullopt, 7), key);
}

TEST(ViewportCacheKey, FileNameIsTheKeyInLowerCaseHexWithoutLeadingZeros) {
    EXPECT_EQ(viewport_sidecar_file_name(0xabc1), "abc1.vevs");
    // Dropping leading zeros must still leave one digit, or zero would give a name with nothing
    // before the extension.
    EXPECT_EQ(viewport_sidecar_file_name(0), "0.vevs");
    // Uses all 16 digits, so a key cut to 32 bits would show up here.
    EXPECT_EQ(viewport_sidecar_file_name(0xFEDCBA9876543210ull), "fedcba9876543210.vevs");
}

TEST(ViewportCacheKey, DirectoryChoiceFromArgumentsAndEnvironment) {
    {
        // Both variables are set, so the block also fixes the precedence: an explicit argument
        // first, then XDG_CACHE_HOME, then HOME.
        EnvironmentGuard xdg("XDG_CACHE_HOME", "/x");
        EnvironmentGuard home("HOME", "/h");
        // An empty argument yields no directory at all, while nullopt asks for the default choice
        // from the environment.
        EXPECT_FALSE(viewport_cache_directory(std::string()).has_value());
        // An explicit path is used as given, with no subdirectories appended.
        EXPECT_EQ(viewport_cache_directory(std::string("/mine"))->path, "/mine");
        const auto chosen = viewport_cache_directory(std::nullopt);
        EXPECT_EQ(chosen->path, std::filesystem::path("/x/veltrix/live-viewer"));
        EXPECT_FALSE(chosen->in_shared_temporary);
    }
    {
        EnvironmentGuard xdg("XDG_CACHE_HOME", std::string());  // empty: ignored
        EnvironmentGuard home("HOME", "/h");
        EXPECT_EQ(viewport_cache_directory(std::nullopt)->path, std::filesystem::path("/h/.cache/veltrix/live-viewer"));
    }
    {
        // Here one variable is unset and the other empty. Both count as missing, so the choice
        // falls through to TMPDIR.
        EnvironmentGuard xdg("XDG_CACHE_HOME", std::nullopt);
        EnvironmentGuard home("HOME", std::string());
        TempDirectory scratch;
        EnvironmentGuard tmpdir("TMPDIR", scratch.path());
        const auto chosen = viewport_cache_directory(std::nullopt);
        // Stops the test before the lines below dereference an empty optional.
        ASSERT_TRUE(chosen.has_value());
        // The effective user id is part of the name, so users sharing one temporary directory get
        // different paths: id 1000 gives veltrix-1000/live-viewer under it.
        EXPECT_EQ(chosen->path, std::filesystem::path(scratch.path()) /
                                    ("veltrix-" + std::to_string(::geteuid())) / "live-viewer");
        EXPECT_TRUE(chosen->in_shared_temporary);
    }
}

TEST(ViewportCacheKey, NewDirectoriesArePrivate) {
    TempDirectory scratch;
    const ViewportCacheDirectory cache{std::filesystem::path(scratch.path()) / "a" / "b"};
    ASSERT_TRUE(prepare_viewport_cache_directory(cache));
    // Both levels were missing beforehand, so both are checked. Restricting only the last one
    // would leave the parent with wider permissions.
    for (const auto& made : {cache.path.parent_path(), cache.path}) {
        struct stat status {};
        ASSERT_EQ(::stat(made.c_str(), &status), 0);
        // The mask drops the file type bits from st_mode. A directory made with 0755 would fail.
        EXPECT_EQ(status.st_mode & 0777, 0700u);
    }
    EXPECT_TRUE(prepare_viewport_cache_directory(cache));  // an existing directory is fine
}

TEST(ViewportCacheKey, SharedTemporaryDirectoryMustBeOwnAndClosed) {
    TempDirectory scratch;
    const std::filesystem::path user = std::filesystem::path(scratch.path()) / "veltrix-u";
    // The true flag marks the path as lying in a shared temporary directory, and the parent, user,
    // is then the per-user directory that gets judged.
    const ViewportCacheDirectory cache{user / "live-viewer", true};
    ASSERT_TRUE(prepare_viewport_cache_directory(cache));

    // Opened to others (as a directory someone else planted would be): refused.
    ASSERT_EQ(::chmod(user.c_str(), 0777), 0);
    EXPECT_FALSE(prepare_viewport_cache_directory(cache));
    ASSERT_EQ(::chmod(user.c_str(), 0700), 0);
    // Closing the directory makes it acceptable again, so the verdict follows its current mode and
    // an earlier refusal does not stick.
    EXPECT_TRUE(prepare_viewport_cache_directory(cache));

    // A link in place of the per-user directory: refused.
    const std::filesystem::path elsewhere = std::filesystem::path(scratch.path()) / "elsewhere";
    // The link's target gets the full layout and mode 0700, which leaves the link itself as the
    // only ground for refusal.
    std::filesystem::create_directories(elsewhere / "live-viewer");
    ::chmod(elsewhere.c_str(), 0700);
    ::chmod((elsewhere / "live-viewer").c_str(), 0700);
    const std::filesystem::path linked = std::filesystem::path(scratch.path()) / "veltrix-link";
    std::filesystem::create_directory_symlink(elsewhere, linked);
    EXPECT_FALSE(prepare_viewport_cache_directory({linked / "live-viewer", true}));

    // A file where the directory should be: refused.
    const std::filesystem::path plain = scratch.file("plain");
    { std::ofstream(plain) << "x"; }
    // The flag is false in these two cases, so a plain file is refused outside shared temporary
    // directories too, both as the directory itself and as its parent.
    EXPECT_FALSE(prepare_viewport_cache_directory({plain, false}));
    EXPECT_FALSE(prepare_viewport_cache_directory({plain / "below", false}));
}

TEST(ViewportCacheKey, ARefusedPerUserDirectoryIsLeftAsItWas) {
    // Nothing is made inside a per-user directory before it is judged: neither in one open to
    // others nor in the target of a link standing in its place.
    TempDirectory scratch;
    const std::filesystem::path root(scratch.path());
    const std::filesystem::path open = root / "veltrix-open";
    std::filesystem::create_directory(open);
    // The mode is set explicitly because the one given at creation is reduced by the umask.
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    EXPECT_FALSE(prepare_viewport_cache_directory({open / "live-viewer", true}));
    // Checking the return value alone would miss a version that creates live-viewer first and
    // refuses afterwards.
    EXPECT_TRUE(std::filesystem::is_empty(open));

    const std::filesystem::path target = root / "target";
    std::filesystem::create_directory(target);
    ASSERT_EQ(::chmod(target.c_str(), 0700), 0);
    std::filesystem::create_directory_symlink(target, root / "veltrix-link");
    EXPECT_FALSE(prepare_viewport_cache_directory({root / "veltrix-link" / "live-viewer", true}));
    // Looks at the target directly, since creating directories through the link would have left
    // live-viewer there.
    EXPECT_TRUE(std::filesystem::is_empty(target));
}

}  // namespace
}  // namespace tessel::test_scene_cache_key
