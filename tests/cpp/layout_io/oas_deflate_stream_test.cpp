// CBLOCK bodies deflated chunk by chunk on a worker thread give the same bytes as one deflate of
// the whole body, however the body arrives.
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "layout_io/oas_deflate_stream.hpp"
#include "oas_export_fixtures.hpp"
#include "../support/threads_guard.hpp"

namespace tessel::layout::test_oas_deflate_stream {
namespace {

using namespace test_support::oas;
using test_support::oas::Record;

// Repetitive bytes with noise, like encoded shapes: long matches for deflate to search.
std::vector<uint8_t> body_bytes(std::size_t size, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<uint8_t> body(size);
    for (std::size_t i = 0; i < size; ++i)
        body[i] = (random() % 8 == 0) ? static_cast<uint8_t>(random()) : static_cast<uint8_t>((i * 7919) >> 5);
    return body;
}

TEST(OasDeflateStream, ChunkedBytesEqualOneDeflateOfTheWholeBody) {
    struct Case {
        std::size_t body;
        std::size_t chunk;
        uint8_t level;
    };
    const std::vector<Case> cases = {
        {0, 16, 9},           {5, 1, 9},           {100000, 1, 6},     {300000, 4093, 9},
        {300000, 65536, 1},   {300000, 299999, 9}, {300000, 300000, 3}, {1 << 20, 100000, 9},
        {300000, 1 << 20, 9},  // never fills a chunk: deflated on the caller's thread
    };
    std::mt19937_64 random(20240611);
    for (const Case& c : cases) {
        const std::vector<uint8_t> body = body_bytes(c.body, c.body + c.chunk);
        ErrorHandler error;
        std::vector<uint8_t> whole;
        ASSERT_TRUE(deflate_oas_body(body, c.level, whole, error)) << error.message;
        OasDeflateStream stream(c.level, c.chunk);
        std::size_t at = 0;
        while (at < body.size()) {
            const std::size_t size = std::min<std::size_t>(body.size() - at, 1 + random() % 40);
            ASSERT_TRUE(stream.write_item(body.data() + at, size, error, "body"));
            at += size;
        }
        EXPECT_EQ(stream.written, body.size());
        std::vector<uint8_t> chunked;
        ASSERT_TRUE(stream.finish(chunked, error)) << error.message;
        EXPECT_EQ(chunked, whole) << c.body << " " << c.chunk << " " << int(c.level);
        if (!body.empty()) {
            EXPECT_EQ(inflate_raw(chunked, body.size()), body);
        }
    }
}

std::ptrdiff_t running_threads() {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator());
}

// With one kernel thread every full chunk is deflated on the calling thread: no thread is started
// while the body is written, and the bytes are those of one deflate of the whole body.
TEST(OasDeflateStream, OneKernelThreadDeflatesOnTheCallingThread) {
    test_support::KernelThreadsGuard threads(1);
    for (const std::size_t chunk : {std::size_t(1), std::size_t(4093), std::size_t(100000)}) {
        const std::vector<uint8_t> body = body_bytes(300000, chunk);
        ErrorHandler error;
        std::vector<uint8_t> whole;
        ASSERT_TRUE(deflate_oas_body(body, 9, whole, error)) << error.message;
        const std::ptrdiff_t before = running_threads();
        OasDeflateStream stream(9, chunk);
        for (std::size_t at = 0; at < body.size(); at += 777)
            ASSERT_TRUE(stream.write_item(body.data() + at, std::min<std::size_t>(777, body.size() - at), error, "body"));
        EXPECT_EQ(running_threads(), before) << chunk;
        std::vector<uint8_t> chunked;
        ASSERT_TRUE(stream.finish(chunked, error)) << error.message;
        EXPECT_EQ(chunked, whole) << chunk;
    }
}

TEST(OasDeflateStream, AbandonedStreamStopsItsWorker) {
    const std::vector<uint8_t> body = body_bytes(50000, 7);
    ErrorHandler error;
    OasDeflateStream stream(9, 1000);
    ASSERT_TRUE(stream.write_item(body.data(), body.size(), error, "body"));
    // Destroyed without finish, as when a later record fails: the worker is joined, nothing leaks.
}

// A random flat layout large enough for its cell body to go through the worker: the CBLOCK holds
// exactly one deflate of the raw body the uncompressed export writes.
TEST(OasDeflateStream, LargeCellCblockEqualsDeflateOfItsRawBody) {
    std::mt19937_64 random(9001);
    auto top = cell("TOP");
    for (int i = 0; i < 150000; ++i) {
        const int64_t x = static_cast<int64_t>(random() % 2000000) * 100;
        const int64_t y = static_cast<int64_t>(random() % 2000000) * 100;
        const Layer layer{static_cast<uint32_t>(random() % 3), static_cast<uint32_t>(random() % 2)};
        if (i % 5 == 0) {
            top->structures[layer].push_back(std::make_shared<Polygon>(
                Ring{v(x, y), v(x + 300, y + 100), v(x + 200, y + 700), v(x - 100, y + 400)}));
        } else {
            top->structures[layer].push_back(square_polygon(x, y, 100 * static_cast<int64_t>(1 + random() % 50)));
        }
    }
    ExportRun raw;
    ASSERT_TRUE(raw.write({top.get()}, 0)) << raw.error.message;
    ExportRun packed;
    ASSERT_TRUE(packed.write({top.get()}, 9)) << packed.error.message;
    std::vector<Record> blocks;
    for (const Record& r : packed.records)
        if (r.id == 34 && !r.in_cblock) blocks.push_back(r);
    ASSERT_EQ(blocks.size(), 1u);
    const Record& block = blocks[0];
    ASSERT_GT(block.uncompressed, std::size_t(1) << 20);  // past one chunk: the worker ran
    ASSERT_LE(block.offset + block.uncompressed, raw.bytes.size());
    // Same START and CELL records before the body.
    EXPECT_TRUE(std::equal(packed.bytes.begin(), packed.bytes.begin() + static_cast<std::ptrdiff_t>(block.offset),
                           raw.bytes.begin()));
    const auto body_start = raw.bytes.begin() + static_cast<std::ptrdiff_t>(block.offset);
    const std::vector<uint8_t> body(body_start, body_start + static_cast<std::ptrdiff_t>(block.uncompressed));
    std::vector<uint8_t> expected;
    ErrorHandler error;
    ASSERT_TRUE(deflate_oas_body(body, 9, expected, error)) << error.message;
    const auto data_end = packed.bytes.begin() + static_cast<std::ptrdiff_t>(block.offset + block.size);
    const std::vector<uint8_t> data(data_end - static_cast<std::ptrdiff_t>(block.compressed), data_end);
    EXPECT_EQ(data, expected);
}

}  // namespace
}  // namespace tessel::layout::test_oas_deflate_stream
