// Direct field image: its size, room in the packet, compositing of planes, resampling and the byte layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <vector>

#include "../../support/layout_files.hpp"
#include "core/byte_order.hpp"
#include "query_test_scene.hpp"
#include "viewport/packets/direct_field.hpp"
#include "viewport/packets/direct_field_image.hpp"
#include "viewport/packets/query_state.hpp"
#include "viewport/packets/visibility_filters.hpp"
#include "viewport/sidecar/sidecar_mapping.hpp"

namespace tessel::test_direct_field_image {
namespace {

using namespace query_test;

// Default for the bytes already used in the packet. It is small enough that the biggest image in
// the size test, 1024 × 768 × 4 = 3,145,728 bytes, still fits below the packet limit.
constexpr uint64_t header_bytes = 176;  // a query packet's header and section table

// The image block as image() decodes it. Pixels are four bytes in red, green, blue, alpha order,
// with the colour already multiplied by alpha: half-covered opaque red reads 128, 0, 0, 128.
struct Image {
    bool made = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t width = 0, height = 0, one = 0, row_bytes = 0;
    std::vector<uint8_t> pixels;
    // Row 0 is the row at the field's lowest y, and x runs fastest. There is no range check, so x
    // and y must lie inside width and height. The index is widened to 64 bits before it is
    // multiplied.
    std::array<uint8_t, 4> pixel(uint32_t x, uint32_t y) const {
        const uint8_t* p = pixels.data() + 4 * (uint64_t(y) * width + x);
        return {p[0], p[1], p[2], p[3]};
    }
};

// A scene whose direct field spans `bounds` (µm) with `width` × `height` raster cells and one plane
// per layer record; `samples` fill the planes in order (repeated when shorter).
struct FieldQuery {
    std::shared_ptr<ViewportScene> scene;
    ResolvedVisibility visibility;
    ViewportQueryState state;
    // Read by window() alone, so a change here takes effect at the next window() call.
    std::vector<Layer> hidden;

    // Samples run plane by plane, then row by row, so cell (x, y) of plane p is at (p · height +
    // y) · width + x. The list must hold at least one value, because it is indexed modulo its
    // size.
    FieldQuery(std::vector<Colour> layers, Box2d bounds, uint32_t width, uint32_t height, std::vector<float> samples) {
        Cell top;
        top.rects = {{0, box_um(bounds.min[0], bounds.min[1], bounds.max[0], bounds.max[1])}};
        scene = make_scene(layers, {top});
        auto field = std::make_shared<ViewportDirectField>();
        field->width = width;
        field->height = height;
        field->bounds = box_um(bounds.min[0], bounds.min[1], bounds.max[0], bounds.max[1]);
        for (uint32_t p = 0; p < layers.size(); ++p) field->planes.push_back(p);
        const uint64_t count = uint64_t(width) * height * layers.size();
        for (uint64_t i = 0; i < count; ++i) field->samples.push_back(samples[i % samples.size()]);
        // The scene and the query state refer to this same field object, so a test that edits it
        // afterwards sees the effect in the next image() without calling window() again.
        scene->direct_field = field;
        // Starts a state that covers the whole field, so image() can be called straight after
        // construction. Tests that need other pixel sizes call window() again.
        window(bounds, 1024, 768);
    }

    void window(Box2d world, double viewport_width, double viewport_height) {
        ViewportQueryRequest request;
        request.window = world;
        request.viewport_width = viewport_width;
        request.viewport_height = viewport_height;
        request.hidden_layers = hidden;
        start_query_state(state, *scene, visibility, nullptr, request);
    }

    // Asks for the image that would follow packet_bytes bytes of packet and decodes it. A refusal
    // returns a default Image, whose width and height of 0 are what the refused rows of the tables
    // expect.
    Image image(uint64_t packet_bytes = header_bytes) const {
        std::vector<uint8_t> out;
        Image image;
        image.made = write_direct_field_image(state, packet_bytes, out);
        if (!image.made) return image;
        EXPECT_GE(out.size(), 48u);
        // The block starts with four doubles for the world rectangle (bytes 0 to 31) and four
        // 32-bit integers (bytes 32 to 47). The pixels follow from byte 48, all little-endian.
        image.x0 = load_le_f64(out.data());
        image.y0 = load_le_f64(out.data() + 8);
        image.x1 = load_le_f64(out.data() + 16);
        image.y1 = load_le_f64(out.data() + 24);
        image.width = load_le<uint32_t>(out.data() + 32);
        image.height = load_le<uint32_t>(out.data() + 36);
        image.one = load_le<uint32_t>(out.data() + 40);
        image.row_bytes = load_le<uint32_t>(out.data() + 44);
        image.pixels.assign(out.begin() + 48, out.end());
        // The exact size shows that rows are packed without padding and that nothing follows the
        // last pixel.
        EXPECT_EQ(out.size(), 48 + 4 * uint64_t(image.width) * image.height);
        // The sum cannot wrap for a packet size of UINT64_MAX, because that case is refused and
        // has returned above.
        EXPECT_LE(packet_bytes + out.size(), viewport_query_packet_limit);
        return image;
    }
};

// The first two numbers name the layer, which is how Layer{2, 0} hides a Colour that begins with
// 2, 0. The four bytes are its red, green, blue and alpha.
const Colour opaque_red{1, 0, {255, 0, 0, 255}};

// Each side is the smaller of the viewport's pixels and the field's cells, taken separately: 2000
// × 10 cells in 1024 × 768 give 1024 × 10. A viewport wider than 1024 is first scaled as a whole,
// so 2048 × 768 becomes 1024 × 384.
TEST(ViewportDirectFieldImage, SizeFollowsTheViewportAndTheField) {
    struct Case {
        const char* what;
        uint32_t field_width, field_height;
        double viewport_width, viewport_height;
        uint32_t width, height;
    };
    const Case cases[] = {
        {"a field smaller than the viewport", 2000, 10, 1024, 768, 1024, 10},
        {"a field larger than the viewport", 3000, 3000, 1024, 768, 1024, 768},
        {"a wide viewport is scaled by half first", 4000, 4000, 2048, 768, 1024, 384},
        {"a small viewport", 400, 400, 30, 20, 30, 20},
        {"a tiny viewport still has one pixel", 400, 400, 0.2, 0.2, 1, 1},
    };
    for (const Case& c : cases) {
        FieldQuery q({opaque_red}, box_d(0, 0, 100, 100), c.field_width, c.field_height, {1.0f});
        q.window(box_d(0, 0, 100, 100), c.viewport_width, c.viewport_height);
        const Image image = q.image();
        ASSERT_TRUE(image.made) << c.what;
        EXPECT_EQ(image.width, c.width) << c.what;
        EXPECT_EQ(image.height, c.height) << c.what;
        EXPECT_EQ(image.one, 1u) << c.what;
        EXPECT_EQ(image.row_bytes, 4 * c.width) << c.what;
        EXPECT_EQ(image.pixel(0, 0), (std::array<uint8_t, 4>{255, 0, 0, 255})) << c.what;
    }
}

// The limit is 4,194,304 bytes, so 4,190,256 used bytes leave 4048, or 4000 after the 48-byte
// head. The 5000 wanted pixels shrink by √(1000/5000) ≈ 0.447 per side to 44 × 22, rounded down.
// One pixel needs 52 bytes, which is why 4,194,252 still fits and 4,194,253 does not. UINT64_MAX
// checks that the remaining room is not computed by a subtraction that wraps.
TEST(ViewportDirectFieldImage, RoomInThePacket) {
    struct Case {
        uint64_t packet_bytes;
        bool made;
        uint32_t width, height;
    };
    // 100 × 50 pixels wanted; 4,190,256 bytes leave room for exactly 1000 pixels.
    const Case cases[] = {
        {header_bytes, true, 100, 50},
        {4190256, true, 44, 22},
        {4194252, true, 1, 1},
        {4194253, false, 0, 0},
        {4194304, false, 0, 0},
        {UINT64_MAX, false, 0, 0},
    };
    for (const Case& c : cases) {
        FieldQuery q({opaque_red}, box_d(0, 0, 100, 50), 100, 50, {1.0f});
        q.window(box_d(0, 0, 100, 50), 100, 50);
        const Image image = q.image(c.packet_bytes);
        EXPECT_EQ(image.made, c.made) << c.packet_bytes;
        EXPECT_EQ(image.width, c.width) << c.packet_bytes;
        EXPECT_EQ(image.height, c.height) << c.packet_bytes;
    }
}

TEST(ViewportDirectFieldImage, NoImageWithoutOverlapViewportOrField) {
    FieldQuery q({opaque_red}, box_d(0, 0, 10, 10), 10, 10, {1.0f});
    q.window(box_d(20, 20, 30, 30), 100, 100);
    EXPECT_FALSE(q.image().made);
    q.window(box_d(10, 0, 30, 30), 100, 100);  // touching is no overlap here
    EXPECT_FALSE(q.image().made);
    // A viewport side of 0 gives no image, unlike the 0.2 of the size test, which is raised to one
    // pixel.
    q.window(box_d(0, 0, 10, 10), 0, 100);
    EXPECT_FALSE(q.image().made);
    // Back to a setup that works, so the refusals below can come only from the change made to the
    // field.
    q.window(box_d(0, 0, 10, 10), 100, 100);
    ASSERT_TRUE(q.image().made);
    // A field whose samples fall short of its grid is not drawn.
    q.scene->direct_field->samples.pop_back();
    // 99 samples are left for 100 cells.
    EXPECT_FALSE(q.image().made);
    q.state.direct_field = nullptr;
    EXPECT_FALSE(q.image().made);
}

TEST(ViewportDirectFieldImage, PlanesCompositeWithTheirLayerColours) {
    struct Case {
        const char* what;
        std::vector<Colour> layers;
        std::vector<float> samples;  // one per plane
        std::vector<Layer> hidden;
        std::array<uint8_t, 4> pixel;
    };
    // An alpha of 128 lets 127/255 of what lies below through. With blue above red, blue keeps
    // 128, red keeps 128 · 127/255 = 63.75, stored as 64, and alpha is 255 - 127²/255 = 191.75,
    // stored as 192.
    const Colour half_red{1, 0, {255, 0, 0, 128}};
    const Colour half_blue{2, 0, {0, 0, 255, 128}};
    const Colour clear_green{3, 0, {0, 255, 0, 0}};
    const Case cases[] = {
        {"opaque wherever the sample is positive", {opaque_red}, {0.3f}, {}, {255, 0, 0, 255}},
        {"a sample of 0 adds nothing", {opaque_red}, {0.0f}, {}, {0, 0, 0, 0}},
        {"a negative sample adds nothing", {opaque_red}, {-2.0f}, {}, {0, 0, 0, 0}},
        {"an alpha of 0 adds nothing", {clear_green}, {5.0f}, {}, {0, 0, 0, 0}},
        // 1 - (127/255)^2 of alpha; red under blue keeps (128/255)(127/255) of its weight.
        {"two half-transparent planes", {half_red, half_blue}, {1.0f, 1.0f}, {}, {64, 0, 128, 192}},
        {"the hidden plane is left out", {half_red, half_blue}, {1.0f, 1.0f}, {Layer{2, 0}}, {128, 0, 0, 128}},
        {"every plane hidden", {half_red, half_blue}, {1.0f, 1.0f}, {Layer{1, 0}, Layer{2, 0}}, {0, 0, 0, 0}},
        // A sample of 2 weighs 1 - (127/255)^2.
        {"a sample counts as that many layers", {half_red}, {2.0f}, {}, {192, 0, 0, 192}},
    };
    for (const Case& c : cases) {
        std::vector<float> samples;
        for (const float s : c.samples) samples.insert(samples.end(), 4, s);  // 2 × 2 per plane
        FieldQuery q(c.layers, box_d(0, 0, 2, 2), 2, 2, samples);
        // Must come before window(), which copies the hidden layers into the request.
        q.hidden = c.hidden;
        // Window, viewport and grid are all 2 × 2, so each pixel shows one raster cell and no
        // averaging blurs the expected colour.
        q.window(box_d(0, 0, 2, 2), 2, 2);
        const Image image = q.image();
        // Planes that are hidden or add nothing still give an image, a fully transparent one.
        ASSERT_TRUE(image.made) << c.what;
        ASSERT_EQ(image.width, 2u) << c.what;
        for (uint32_t y = 0; y < 2; ++y) {
            for (uint32_t x = 0; x < 2; ++x) EXPECT_EQ(image.pixel(x, y), c.pixel) << c.what;
        }
    }
}

TEST(ViewportDirectFieldImage, PixelsAverageTheRasterCellsTheyCover) {
    // Four columns 1, 0, 0, 1 into two pixels: half covered each; rows follow the field's y.
    FieldQuery q({opaque_red}, box_d(0, 0, 4, 2), 4, 2, {1, 0, 0, 1, 0, 0, 0, 0});
    q.window(box_d(0, 0, 4, 2), 2, 2);
    const Image image = q.image();
    ASSERT_TRUE(image.made);
    ASSERT_EQ(image.width, 2u);
    ASSERT_EQ(image.height, 2u);
    // A cell's sample becomes coverage before cells are averaged: (1 + 0) / 2 · 255 = 127.5,
    // stored as 128. Averaging the samples first would give 0.5, which on an opaque layer counts
    // as full cover.
    EXPECT_EQ(image.pixel(0, 0), (std::array<uint8_t, 4>{128, 0, 0, 128}));
    EXPECT_EQ(image.pixel(1, 0), (std::array<uint8_t, 4>{128, 0, 0, 128}));
    EXPECT_EQ(image.pixel(0, 1), (std::array<uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(image.pixel(1, 1), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

TEST(ViewportDirectFieldImage, TheWindowClipsTheFieldInRasterCells) {
    // Columns 0..9 over x 0..10; the window starts inside column 2 and ends past the field.
    std::vector<float> samples(10 * 1, 0.0f);
    samples[2] = 1.0f;
    FieldQuery q({opaque_red}, box_d(0, 0, 10, 1), 10, 1, samples);
    q.window(box_d(2.5, -5, 20, 5), 175, 100);
    const Image image = q.image();
    ASSERT_TRUE(image.made);
    // The rectangle is the overlap of window and field, and it is not snapped outwards to whole
    // raster cells: x0 stays 2.5 although column 2 starts at 2.
    EXPECT_EQ(image.x0, 2.5);
    EXPECT_EQ(image.y0, 0.0);
    EXPECT_EQ(image.x1, 10.0);
    EXPECT_EQ(image.y1, 1.0);
    // 7.5 of 17.5 µm of 175 pixels is 75, but the span touches only 8 raster columns; 1 row.
    EXPECT_EQ(image.width, 8u);
    // One of the window's 10 µm in y would take 10 of its 100 pixels, but the field has a single
    // row.
    EXPECT_EQ(image.height, 1u);
    // Pixel 0 spans 0.9375 raster columns from x = 2.5, of which column 2's remaining half is red.
    const uint8_t share = uint8_t(std::lround(0.5 / 0.9375 * 255));
    // The share is 0.5 / 0.9375 · 255 = 136.
    EXPECT_EQ(image.pixel(0, 0), (std::array<uint8_t, 4>{share, 0, 0, share}));
    // Pixel 1 starts at x = 3.4375, past the end of column 2, so no red may reach it.
    for (uint32_t x = 1; x < 8; ++x) EXPECT_EQ(image.pixel(x, 0), (std::array<uint8_t, 4>{0, 0, 0, 0})) << x;
}

TEST(ViewportDirectFieldImage, MappedSamplesReadTheSameAsRetainedOnes) {
    FieldQuery q({opaque_red}, box_d(0, 0, 4, 2), 4, 2, {1, 0, 0.5f, 1, 0, 0.25f, 0, 3});
    q.window(box_d(0, 0, 4, 2), 4, 2);
    const Image retained = q.image();
    ASSERT_TRUE(retained.made);

    test_support::TempDirectory directory;
    const std::string path = directory.file("field.vevl");
    // With the samples starting at byte 3, the floats are not aligned for direct access, so the
    // reader has to cope with any address.
    std::vector<uint8_t> bytes(3 + 4 * 8);  // the samples start at an odd offset
    for (uint64_t i = 0; i < 8; ++i) store_le_f32(bytes.data() + 3 + 4 * i, q.scene->direct_field->samples[i]);
    test_support::write_file(path, bytes);
    ViewportDirectField& field = *q.scene->direct_field;
    field.mapping = map_viewport_sidecar(path);
    ASSERT_TRUE(field.mapping);
    // This points into the bytes held by field.mapping, so the mapping has to stay in place for as
    // long as the pointer is used.
    field.mapped_samples = field.mapping->data() + 3;
    // The vector keeps its full size but holds zeros, so reading it by mistake would give a
    // transparent image and fail the comparison below.
    field.samples.assign(8, 0.0f);  // mapped samples win over the vector
    const Image mapped = q.image();
    ASSERT_TRUE(mapped.made);
    EXPECT_EQ(mapped.pixels, retained.pixels);

    // A mapping too short for the grid is not read.
    field.mapped_samples = field.mapping->data() + 7;
    // From byte 7 there are 28 bytes left, seven samples for eight cells. The vector is still long
    // enough, so the refusal also shows that it is not used as a fallback.
    EXPECT_FALSE(q.image().made);
}

}  // namespace
}  // namespace tessel::test_direct_field_image
