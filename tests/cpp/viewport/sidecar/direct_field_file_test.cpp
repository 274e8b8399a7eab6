// The direct-field file reads back as the field it was written from, is refused whole when
// any byte or the scene it belongs to differs, and is reused by the scene's attach step.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_order.hpp"
#include "core/fnv1a.hpp"
#include "viewport/packets/direct_field.hpp"
#include "viewport/sidecar/direct_field_file.hpp"
#include "viewport/sidecar/sidecar_mapping.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_direct_field_file {
namespace {

// Written into the files of these tests and passed back when reading; the value plus one stands
// for a sidecar whose content has changed.
constexpr uint64_t sidecar_hash = 0x0123456789abcdefull;

// A flat top cell heavy enough for a field (1,200,000 index entries in its first geometry), wide
// so that the grid stays small, on layers 0 and 2 of three.
void heavy_flat_scene(ViewportScene& scene) {
    // Layer 1 gets no geometry, so the field has fewer planes than the scene has layers and a
    // plane's position differs from its layer number.
    scene.layers.resize(3);
    scene.cells.resize(1);
    scene.top_cell = 0;
    const auto add = [&](uint64_t layer, Box2i bounds, uint64_t triangles) {
        ViewportGeometryRecord record;
        record.layer = layer;
        record.bounds = bounds;
        // The range is a bare claim: no triangle goes into the tables, so this scene suits code
        // that works from bounds and counts, not code that reads the elements.
        record.triangle_range = {0, triangles};
        scene.bulk_tables().geometries.push_back(record);
        scene.cells[0].geometry_range.count += 1;
    };
    // Three index entries per triangle make 400,000 × 3 = 1,200,000. The two light records add a
    // second layer and a second geometry on layer 2, which has to share the plane of the first.
    add(2, Box2i{{{0, 0}}, {{1000, 10}}}, 400000);
    add(0, Box2i{{{100, 2}}, {{400, 8}}}, 1);
    add(2, Box2i{{{900, 0}}, {{950, 5}}}, 1);
}

// Owns a new temporary directory for one test. A failing ASSERT returns from the test body, and
// the destructor runs then too, so the files go on that path as well.
struct Directory {
    std::string path;
    Directory() {
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // array and not a string literal.
        char name[] = "/tmp/vevl-file-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~Directory() { std::system(("rm -rf '" + path + "'").c_str()); }
};

// A file that cannot be opened comes back as an empty vector, without an error of its own.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncation keeps a short damaged copy from ending in the tail of a longer one written to the
// same path before. The stream closes on return, so the bytes are in the file by the time a caller
// maps it.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Stores the hash of everything from byte 40 on into bytes 32 to 39, so that damage behind byte 40
// gets past the hash and has to be found by the other checks. The vector must hold at least 40
// bytes, or the unsigned length wraps.
void rehash(std::vector<uint8_t>& bytes) { store_le(bytes.data() + 32, fnv1a64(bytes.data() + 40, bytes.size() - 40)); }

// Samples are little-endian 32-bit floats, so sample i starts at byte 4 * i. Loading the bits and
// casting them keeps the exact value.
float mapped_sample(const ViewportDirectField& field, uint64_t i) {
    return std::bit_cast<float>(load_le<uint32_t>(field.mapped_samples + 4 * i));
}

TEST(ViewportDirectFieldFile, RoundTripInPlace) {
    Directory dir;
    ViewportScene scene;
    heavy_flat_scene(scene);
    build_direct_field(scene);
    ASSERT_TRUE(scene.direct_field);
    const ViewportDirectField& field = *scene.direct_field;
    const uint64_t planes = field.planes.size();
    ASSERT_EQ(planes, 2u);
    const std::string path = dir.path + "/key.vevl";
    ASSERT_TRUE(write_direct_field_file(path, sidecar_hash, field));

    const std::vector<uint8_t> bytes = read_file(path);
    const uint64_t values = uint64_t(field.width) * field.height * planes;
    // The part before the samples is 112 fixed bytes and 16 per plane: for two planes 16 × 9 =
    // 144. Each sample then takes 4 bytes.
    ASSERT_EQ(bytes.size(), 16 * (planes + 7) + 4 * values);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "VEVL");
    EXPECT_EQ(load_le<uint16_t>(bytes.data() + 4), 1u);
    EXPECT_EQ(load_le<uint16_t>(bytes.data() + 6), 1u);
    EXPECT_EQ(load_le<uint32_t>(bytes.data() + 8), 0x01020304u);
    EXPECT_EQ(load_le<uint32_t>(bytes.data() + 12), 112u);
    EXPECT_EQ(load_le<uint64_t>(bytes.data() + 16), bytes.size());
    EXPECT_EQ(load_le<uint64_t>(bytes.data() + 24), sidecar_hash);
    EXPECT_EQ(load_le<uint64_t>(bytes.data() + 32), fnv1a64(bytes.data() + 40, bytes.size() - 40));
    EXPECT_EQ(load_le<uint32_t>(bytes.data() + 92), 1u);
    EXPECT_EQ(load_le<uint64_t>(bytes.data() + 104), 16 * (planes + 7));
    EXPECT_EQ(load_le<uint32_t>(bytes.data() + 112 + 16), 2u);  // the second plane is layer 2
    // The second plane's entry starts at byte 128, its sample offset 8 bytes further on. Its
    // samples begin where the first plane's width × height floats end.
    EXPECT_EQ(load_le<uint64_t>(bytes.data() + 112 + 16 + 8), 16 * (planes + 7) + 4 * field.width * field.height);

    const auto mapping = map_viewport_sidecar(path);
    const std::shared_ptr<ViewportDirectField> read = read_direct_field_file(mapping, sidecar_hash, scene);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, field.width);
    EXPECT_EQ(read->height, field.height);
    EXPECT_EQ(read->bounds, field.bounds);
    EXPECT_EQ(read->planes, field.planes);
    // The field reads its samples in place from the mapping, so the vector stays empty and the
    // field has to hold the mapping itself.
    EXPECT_TRUE(read->samples.empty());
    EXPECT_EQ(read->mapping, mapping);
    for (uint64_t i = 0; i < values; ++i) ASSERT_EQ(mapped_sample(*read, i), field.samples[i]) << i;
}

TEST(ViewportDirectFieldFile, RefusedFiles) {
    Directory dir;
    ViewportScene scene;
    heavy_flat_scene(scene);
    build_direct_field(scene);
    ASSERT_TRUE(scene.direct_field);
    const std::string path = dir.path + "/key.vevl";
    ASSERT_TRUE(write_direct_field_file(path, sidecar_hash, *scene.direct_field));
    const std::vector<uint8_t> good = read_file(path);
    const uint64_t data = load_le<uint64_t>(good.data() + 104);
    // Changes sample 7 of the first plane and rehashes, so that the verdict depends on the value
    // alone and not on a stale hash.
    const auto set_float = [data](float value) {
        return [data, value](std::vector<uint8_t>& b) {
            store_le(b.data() + data + 4 * 7, std::bit_cast<uint32_t>(value));
            rehash(b);
        };
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        bool accepted;
    };
    // Changes behind byte 40 are rehashed where a structural or value check is meant to find them.
    // Bytes 6 and 24 lie before the hashed part and need no rehash. The last plane count,
    // 0x40000000, times 16 bytes is 2^34, which is 0 in 32 bits, so a size worked out in 32 bits
    // would look small.
    const Case cases[] = {
        {"unchanged", [](std::vector<uint8_t>&) {}, true},
        {"a count of 0", set_float(0.0f), true},
        {"a count of -1", set_float(-1.0f), false},
        {"a NaN count", set_float(std::numeric_limits<float>::quiet_NaN()), false},
        {"an infinite count", set_float(std::numeric_limits<float>::infinity()), false},
        {"a count changed, hash not", [data](std::vector<uint8_t>& b) { b[data + 3] ^= 1; }, false},
        {"truncated", [](std::vector<uint8_t>& b) { b.pop_back(); rehash(b); }, false},
        {"shorter than the fixed part", [](std::vector<uint8_t>& b) { b.resize(100); }, false},
        {"another version", [](std::vector<uint8_t>& b) { b[6] = 2; }, false},
        {"another sidecar", [](std::vector<uint8_t>& b) { b[24] ^= 1; }, false},
        {"another top cell", [](std::vector<uint8_t>& b) { b[40] = 1; rehash(b); }, false},
        {"another width", [](std::vector<uint8_t>& b) { b[80] ^= 1; rehash(b); }, false},
        {"layout word", [](std::vector<uint8_t>& b) { b[92] = 2; rehash(b); }, false},
        {"plane layer", [](std::vector<uint8_t>& b) { b[112 + 16] = 1; rehash(b); }, false},
        {"plane pad word", [](std::vector<uint8_t>& b) { b[112 + 4] = 1; rehash(b); }, false},
        {"plane offset", [](std::vector<uint8_t>& b) { b[112 + 8] ^= 4; rehash(b); }, false},
        {"plane count beyond the table", [](std::vector<uint8_t>& b) { store_le<uint32_t>(b.data() + 88, 0x40000000u); rehash(b); }, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.change(bytes);
        const std::string changed = dir.path + "/changed.vevl";
        write_file(changed, bytes);
        // Neither the field nor its mapping is kept past this statement, so the next round can
        // truncate and rewrite the same path.
        const bool accepted = read_direct_field_file(map_viewport_sidecar(changed), sidecar_hash, scene) != nullptr;
        EXPECT_EQ(accepted, c.accepted) << c.what;
    }
    EXPECT_FALSE(read_direct_field_file(map_viewport_sidecar(path), sidecar_hash + 1, scene));
    // The scene changed: its field would have another grid.
    ViewportScene other;
    heavy_flat_scene(other);
    // Raises the top of the heavy geometry from 10 to 20. The file and the sidecar hash still
    // match, so only a comparison with the scene itself can refuse it.
    other.bulk_tables().geometries[0].bounds.max[1] = 20;
    EXPECT_FALSE(read_direct_field_file(map_viewport_sidecar(path), sidecar_hash, other));
}

TEST(ViewportDirectFieldFile, RandomDamageIsRefusedOrHarmless) {
    // Damage that a rehash hides from the file hash: whatever is accepted still reads in bounds
    // and holds counts a request may use.
    Directory dir;
    ViewportScene scene;
    heavy_flat_scene(scene);
    build_direct_field(scene);
    ASSERT_TRUE(scene.direct_field);
    const std::string path = dir.path + "/key.vevl";
    ASSERT_TRUE(write_direct_field_file(path, sidecar_hash, *scene.direct_field));
    const std::vector<uint8_t> good = read_file(path);
    // The fixed seed makes a failing trial repeat with the same bytes.
    std::mt19937_64 random(20261216);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<uint8_t> bytes = good;
        // Every fourth trial cuts the file to between 0 bytes and one less than its full size; the
        // loop below must therefore cope with an empty vector.
        if (trial % 4 == 0) bytes.resize(random() % bytes.size());
        const int flips = 1 + int(random() % 4);
        for (int k = 0; k < flips && !bytes.empty(); ++k) {
            // Mostly the fixed part and the plane table, where the structure lives.
            const uint64_t at = random() % 2 ? random() % std::min<uint64_t>(bytes.size(), 160) : random() % bytes.size();
            // The random byte may equal the one it replaces, so a trial can leave the file
            // unchanged and be accepted rightly.
            bytes[at] = uint8_t(random());
        }
        // With 40 bytes or fewer there is nothing to hash. About half of the longer files keep
        // their old hash, so both the hash check and the checks behind it are exercised.
        if (bytes.size() > 40 && random() % 2) rehash(bytes);
        const std::string changed = dir.path + "/changed.vevl";
        write_file(changed, bytes);
        const auto field = read_direct_field_file(map_viewport_sidecar(changed), sidecar_hash, scene);
        if (!field) continue;
        const uint64_t values = uint64_t(field->width) * field->height * field->planes.size();
        // An accepted field's dimensions must account for the whole file length; this is what
        // keeps the sample reads below inside the mapping.
        ASSERT_EQ(16 * (field->planes.size() + 7) + 4 * values, field->mapping->length());
        for (uint64_t i = 0; i < values; ++i) {
            const float value = mapped_sample(*field, i);
            ASSERT_TRUE(std::isfinite(value) && value >= 0) << trial;
        }
    }
}

TEST(ViewportDirectFieldFile, MismatchedSampleCountWritesNothing) {
    Directory dir;
    ViewportScene scene;
    heavy_flat_scene(scene);
    build_direct_field(scene);
    ASSERT_TRUE(scene.direct_field);
    ViewportDirectField field = *scene.direct_field;
    // One sample fewer than width × height × planes. The writer has to notice before it creates
    // the file, as the access call then confirms.
    field.samples.pop_back();
    EXPECT_FALSE(write_direct_field_file(dir.path + "/key.vevl", sidecar_hash, field));
    EXPECT_NE(::access((dir.path + "/key.vevl").c_str(), F_OK), 0);
    // The field is intact here, so the failure comes from the directory that does not exist.
    EXPECT_FALSE(write_direct_field_file(dir.path + "/missing/key.vevl", sidecar_hash, *scene.direct_field));
}

TEST(ViewportDirectFieldFile, AttachWritesOnceThenReuses) {
    Directory dir;
    const std::string sidecar = dir.path + "/0abc.vevs";
    EXPECT_EQ(direct_field_file_path(sidecar), dir.path + "/0abc.vevl");
    // The dot belongs to a directory name, so the suffix is appended and not put in place of
    // everything after that dot.
    EXPECT_EQ(direct_field_file_path("/a.b/key"), "/a.b/key.vevl");

    ViewportScene first;
    heavy_flat_scene(first);
    first.attach_direct_field(sidecar, sidecar_hash);
    ASSERT_TRUE(first.direct_field);
    EXPECT_EQ(first.direct_field_path, dir.path + "/0abc.vevl");
    EXPECT_FALSE(first.direct_field_cache_hit);
    // Even the scene that built the field ends up reading it from a mapped file, as later scenes
    // do.
    EXPECT_NE(first.direct_field->mapped_samples, nullptr);

    ViewportScene second;
    heavy_flat_scene(second);
    second.attach_direct_field(sidecar, sidecar_hash);
    ASSERT_TRUE(second.direct_field);
    EXPECT_TRUE(second.direct_field_cache_hit);
    EXPECT_EQ(second.direct_field_path, first.direct_field_path);

    // New sidecar content: the old field file no longer belongs; it is rebuilt once.
    ViewportScene third;
    heavy_flat_scene(third);
    third.attach_direct_field(sidecar, sidecar_hash + 1);
    ASSERT_TRUE(third.direct_field);
    EXPECT_FALSE(third.direct_field_cache_hit);
    ViewportScene fourth;
    heavy_flat_scene(fourth);
    // A hit with the new hash shows that the third scene replaced the file and did not just build
    // a field for itself.
    fourth.attach_direct_field(sidecar, sidecar_hash + 1);
    EXPECT_TRUE(fourth.direct_field_cache_hit);

    // A scene too light for a field gets none, and no file.
    ViewportScene light;
    light.layers.resize(1);
    light.cells.resize(1);
    light.attach_direct_field(dir.path + "/light.vevs", sidecar_hash);
    EXPECT_FALSE(light.direct_field);
    EXPECT_TRUE(light.direct_field_path.empty());
    EXPECT_NE(::access((dir.path + "/light.vevl").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace tessel::test_direct_field_file
