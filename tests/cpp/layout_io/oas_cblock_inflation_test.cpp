// Compressed blocks inflated whole (their bytes all at hand) and inflated as the records ask (a
// source of unknown size) give the same events and the same failure, for sound and damaged blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <span>

#include "layout_io/oas_inputs.hpp"
#include "oas_read_fixture.hpp"

namespace tessel::layout::test_oas_cblock_inflation {
namespace {

using test_support::OasBytes;
using test_support::oas_cblock;
using test_support::oas_cell;
using test_support::oas_file;
using test_support::oas_property;
using test_support::oas_rectangle;
using test_support::points_text;
using test_support::properties_text;
using test_support::OasRead;

struct Outcome {
    bool ok = false;
    std::string message;
    std::vector<std::string> calls;
    std::vector<std::string> polygons;
};

// Reads the file from memory (size known: blocks are inflated whole) or in 7-byte pieces from a
// source of unknown size (blocks are inflated as the records ask).
Outcome read(const std::vector<uint8_t>& bytes, bool sized) {
    OasRead run;
    Outcome outcome;
    outcome.ok = sized ? run.run_sized(bytes) : run.run(bytes, 7);
    outcome.message = run.error.message;
    outcome.calls = run.sink.calls;
    for (const auto& polygon : run.sink.polygons)
        outcome.polygons.push_back(points_text(polygon.points) + " @" + std::to_string(polygon.source_offset) + " " +
                                   properties_text(polygon.properties));
    return outcome;
}

void expect_same_routes(const std::vector<uint8_t>& bytes, const std::string& name) {
    const Outcome whole = read(bytes, true);
    const Outcome asked = read(bytes, false);
    EXPECT_EQ(whole.ok, asked.ok) << name;
    EXPECT_EQ(whole.message, asked.message) << name;
    EXPECT_EQ(whole.calls, asked.calls) << name;
    EXPECT_EQ(whole.polygons, asked.polygons) << name;
}

// Rectangles at scattered positions with a property now and then: enough records that damage
// anywhere in the compressed bytes lands between, inside and after them.
OasBytes block_records(std::mt19937& random, int count) {
    std::uniform_int_distribution<int64_t> coordinate(-100000, 100000);
    OasBytes records;
    for (int i = 0; i < count; ++i) {
        records.append(oas_rectangle(coordinate(random), coordinate(random)));
        if (i % 5 == 2) records.append(oas_property("P", uint64_t(i)));
    }
    return records;
}

TEST(OasCblockInflation, SoundBlocksAreInflatedWholeAndReadAlike) {
    std::mt19937 random(7);
    for (int count : {1, 3, 40, 400}) {
        OasBytes body = oas_cell("TOP");
        body.append(oas_cblock(block_records(random, count)));
        body.append(oas_cblock(block_records(random, count)));
        const std::vector<uint8_t> bytes = oas_file(body);
        const Outcome whole = read(bytes, true);
        ASSERT_TRUE(whole.ok) << whole.message;
        EXPECT_GE(whole.polygons.size(), std::size_t(2 * count));
        expect_same_routes(bytes, "count " + std::to_string(count));
    }
}

TEST(OasCblockInflation, OnlySoundStreamsWithTheirBytesAtHandAreInflatedWhole) {
    std::mt19937 random(11);
    const OasBytes records = block_records(random, 30);
    const std::vector<uint8_t> payload = test_support::raw_deflate(records.bytes);
    const uint64_t plain = records.size();
    struct Case {
        const char* name;
        std::vector<uint8_t> compressed;
        uint64_t declared;
        uint64_t compressed_count;
        bool whole;
    };
    std::vector<uint8_t> extra = payload;
    extra.push_back(0);
    std::vector<uint8_t> damaged = payload;
    damaged[0] |= 0x06;  // the reserved block type
    const std::vector<Case> cases = {
        {"sound", payload, plain, payload.size(), true},
        {"declares one byte less", payload, plain - 1, payload.size(), false},
        {"declares one byte more", payload, plain + 1, payload.size(), false},
        {"runs on past the stream", extra, plain, extra.size(), false},
        {"reserved block type", damaged, plain, damaged.size(), false},
        {"cut short", payload, plain, payload.size() + 1, false},
        {"declares more than DEFLATE can give", payload, 1033 * payload.size() + 1, payload.size(), false},
    };
    for (const Case& c : cases) {
        ByteReader source{std::span<const uint8_t>(c.compressed)};
        ErrorHandler error;
        oas::OasCblockInput block(source, c.compressed_count, c.declared, "f.oas", 0, error);
        EXPECT_EQ(block.inflate_whole(error), c.whole) << c.name;
        EXPECT_FALSE(error.has_error()) << c.name << ": " << error.message;
        if (c.whole) {
            EXPECT_EQ(std::vector<uint8_t>(block.whole_block().begin(), block.whole_block().end()), records.bytes);
            uint8_t byte = 0;
            std::size_t count = 1;
            EXPECT_TRUE(block.fetch(&byte, 1, count, error));
            EXPECT_EQ(count, 0u) << "nothing more to fetch";
        }
    }
}

TEST(OasCblockInflation, DamagedBlocksFailWhereTheRecordsReachTheDamage) {
    std::mt19937 random(3);
    const OasBytes records = block_records(random, 25);
    OasBytes head = oas_cell("TOP");
    head.append(oas_rectangle(1, 2));
    const std::size_t block_start = head.size();
    OasBytes body = head;
    body.append(oas_cblock(records));
    body.append(oas_rectangle(5, 6));
    const std::vector<uint8_t> file = oas_file(body);
    const std::size_t first = test_support::oas_body_offset() + block_start;
    const std::size_t last = first + oas_cblock(records).size();
    // Every byte of the block, flipped three ways: bad codes, bad distances, lengths that run out.
    for (std::size_t at = first; at < last; ++at) {
        for (const uint8_t mask : {0x01, 0x40, 0xFF}) {
            std::vector<uint8_t> bytes = file;
            bytes[at] ^= mask;
            expect_same_routes(bytes, "byte " + std::to_string(at) + " ^ " + std::to_string(mask));
        }
    }
    // Declared counts off by one, bytes after the stream, and a file cut inside the block.
    for (const int64_t adjust : {-1, 1}) {
        OasBytes off = head;
        off.append(oas_cblock(records, adjust));
        expect_same_routes(oas_file(off), "declared " + std::to_string(adjust));
    }
    OasBytes extra = head;
    extra.append(oas_cblock(records, 0, {0, 1, 2}));
    expect_same_routes(oas_file(extra), "extra payload");
    for (const std::size_t cut : {first + 6, (first + last) / 2, last - 1}) {
        const std::vector<uint8_t> bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
        expect_same_routes(bytes, "cut at " + std::to_string(cut));
    }
}

// A file of known size whose reads fail once `good` bytes have been delivered, as a disk might.
class FailingFile : public ByteSource {
public:
    FailingFile(std::vector<uint8_t> bytes, std::size_t good) : bytes_(std::move(bytes)), good_(good) {}
    bool fetch(uint8_t* buffer, std::size_t size, std::size_t& count, ErrorHandler& error) override {
        count = 0;
        if (next_ >= good_) {
            error.error("Unable to read f.oas: input/output error");
            return false;
        }
        count = std::min(size, good_ - next_);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(next_), count, buffer);
        next_ += count;
        return true;
    }
    std::optional<uint64_t> size() const override { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
    std::size_t good_;
    std::size_t next_ = 0;
};

// A read failing inside a block's compressed bytes is reported as the source said it, at the
// CBLOCK, not lost behind a generic message from the records inside the block.
TEST(OasCblockInflation, ReadFailureInsideTheCompressedBytesKeepsItsMessage) {
    std::mt19937 random(5);
    OasBytes head = oas_cell("TOP");
    const std::size_t block_start = test_support::oas_body_offset() + head.size();
    OasBytes body = head;
    body.append(oas_cblock(block_records(random, 40)));
    const std::size_t block_end = test_support::oas_body_offset() + body.size();
    const std::vector<uint8_t> bytes = oas_file(body);
    OasRead run;
    ByteReader input(std::make_unique<FailingFile>(bytes, block_end - 3));
    ASSERT_TRUE(input.size().has_value());
    EXPECT_FALSE(read_oasis(input, "f.oas", run.sink, run.library, run.error));
    EXPECT_EQ(run.error.message, "f.oas: CBLOCK record 34" + test_support::at(block_start) +
                                 ": Unable to read f.oas: input/output error");
}

}  // namespace
}  // namespace tessel::layout::test_oas_cblock_inflation
