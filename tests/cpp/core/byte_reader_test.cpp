// The bounded byte reader over every kind of source: reads across blocks, peeks, truncation and
// its messages, the failed state, seeking, the no-over-allocation rule, the tap and fetch sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../support/layout_files.hpp"
#include "core/byte_reader.hpp"

namespace tessel::test_byte_reader {
namespace {

// Bytes of a recognisable pattern, long enough to cross several look-ahead blocks.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

uint8_t at(const std::string& bytes, std::size_t i) { return static_cast<uint8_t>(bytes[i]); }

// Hands out at most `chunk` bytes a fetch, records each fetch's size, cannot seek, does not know its
// size, and fails (reporting "test source at byte <n>: broken") once `fail_at` bytes are out.
class SpySource : public ByteSource {
public:
    SpySource(std::string bytes, std::size_t chunk, std::size_t fail_at = SIZE_MAX)
        : bytes_(std::move(bytes)), chunk_(chunk), fail_at_(fail_at) {}
    bool fetch(uint8_t* buffer, std::size_t size, std::size_t& count, ErrorHandler& error) override {
        fetches.push_back(size);
        count = 0;
        if (next_ >= fail_at_) {
            report_stream_error(error, next_, "test source", "broken");
            return false;
        }
        count = std::min({size, chunk_, bytes_.size() - next_, fail_at_ - next_});
        std::copy_n(bytes_.data() + next_, count, buffer);
        next_ += count;
        return true;
    }

    std::vector<std::size_t> fetches;

private:
    std::string bytes_;
    std::size_t chunk_;
    std::size_t fail_at_;
    std::size_t next_ = 0;
};

struct CollectingTap : ByteTap {
    void take(const uint8_t* bytes, std::size_t count) override { seen.append(bytes, bytes + count); }
    std::string seen;
};

// One way of reading the bytes: the reader and whatever it reads from.
struct SourceCase {
    std::string name;
    bool seekable;
    std::function<std::unique_ptr<ByteReader>(const std::string& bytes, test_support::TempDirectory& dir)> open;
};

std::vector<SourceCase> source_cases() {
    return {
        {"memory in place", true,
         [](const std::string& bytes, test_support::TempDirectory&) {
             // The bytes stay with the test for the reader's whole life.
             return std::make_unique<ByteReader>(
                 std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
         }},
        {"memory source", true,
         [](const std::string& bytes, test_support::TempDirectory&) { return memory_reader(bytes); }},
        {"file", true,
         [](const std::string& bytes, test_support::TempDirectory& dir) {
             const std::string path = dir.file("data.bin");
             test_support::write_file(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
             auto file = std::make_unique<FileSource>(path, "file " + path);
             EXPECT_TRUE(file->is_open()) << file->open_failure();
             return std::make_unique<ByteReader>(std::move(file));
         }},
        {"pieces of 3 bytes", false,
         [](const std::string& bytes, test_support::TempDirectory&) {
             return std::make_unique<ByteReader>(std::make_unique<SpySource>(bytes, 3));
         }},
        {"as asked", false,
         [](const std::string& bytes, test_support::TempDirectory&) {
             return std::make_unique<ByteReader>(std::make_unique<SpySource>(bytes, SIZE_MAX),
                                                 ByteReader::Lookahead::as_asked);
         }},
    };
}

TEST(ByteReader, ReadsPeeksAndPositionsAcrossBlocks) {
    const std::string data = pattern(300000);
    for (const SourceCase& setup : source_cases()) {
        SCOPED_TRACE(setup.name);
        test_support::TempDirectory dir;
        auto reader = setup.open(data, dir);
        ByteReader& in = *reader;
        ErrorHandler error;
        EXPECT_EQ(in.peek(), at(data, 0));
        EXPECT_EQ(in.position(), 0u);
        EXPECT_EQ(in.get(), at(data, 0));
        uint8_t small[13] = {};
        ASSERT_TRUE(in.read(small, 5));
        EXPECT_TRUE(std::equal(small, small + 5, data.begin() + 1, [](uint8_t a, char b) { return a == uint8_t(b); }));
        std::size_t count = 0;
        ASSERT_TRUE(in.peek(small, 13, count, error));
        EXPECT_EQ(count, 13u);
        EXPECT_EQ(small[12], at(data, 18));
        EXPECT_EQ(in.position(), 6u);
        // A read larger than a block, then single bytes over the next block boundaries.
        std::vector<uint8_t> large(ByteReader::block_size + 1000);
        ASSERT_TRUE(in.read_exact(large.data(), large.size(), error, "large"));
        EXPECT_EQ(large.back(), at(data, 6 + large.size() - 1));
        uint64_t position = in.position();
        for (; position < 290000; ++position) {
            const int byte = in.get();
            if (byte != at(data, position)) FAIL() << "byte " << position;
        }
        EXPECT_EQ(in.position(), position);
        std::string rest;
        ASSERT_TRUE(in.read_bytes(rest, data.size() - position));
        EXPECT_EQ(rest, data.substr(position));
        // At the end: a peek finds nothing without failing, a read_some gets nothing, a get fails.
        EXPECT_EQ(in.peek(), -1);
        EXPECT_FALSE(in.failed());
        ASSERT_TRUE(in.read_some(small, 4, count, error));
        EXPECT_EQ(count, 0u);
        EXPECT_FALSE(in.failed());
        EXPECT_EQ(in.get(), -1);
        EXPECT_TRUE(in.failed());
        EXPECT_EQ(error.level, ErrorHandler::none) << error.message;
    }
}

TEST(ByteReader, ShortReadsFailWithTheirLabelAndStart) {
    const std::string data = pattern(20000);
    struct Case {
        std::string name;
        std::function<bool(ByteReader&, ErrorHandler&)> read;
        const char* message;  // null: the state fails and nothing is reported
    };
    const Case cases[] = {
        {"read_exact", [](ByteReader& in, ErrorHandler& e) { uint8_t b[8]; return in.read_exact(b, 8, e, "GDSII record header"); },
         "GDSII record header at byte 19997: truncated input"},
        {"read", [](ByteReader& in, ErrorHandler&) { uint8_t b[8]; return in.read(b, 8); }, nullptr},
        {"read_bytes", [](ByteReader& in, ErrorHandler&) { std::string s; return in.read_bytes(s, 4); }, nullptr},
    };
    for (const SourceCase& setup : source_cases()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(setup.name + ", " + c.name);
            test_support::TempDirectory dir;
            auto reader = setup.open(data, dir);
            std::string head;
            ASSERT_TRUE(reader->read_bytes(head, data.size() - 3));
            ErrorHandler error;
            EXPECT_FALSE(c.read(*reader, error));
            EXPECT_TRUE(reader->failed());
            EXPECT_EQ(error.message, c.message ? c.message : "");
            // Failed, every read delivers nothing and nothing more is reported.
            uint8_t byte = 0;
            std::size_t count = 0;
            EXPECT_FALSE(reader->read_exact(&byte, 1, error, "later"));
            EXPECT_FALSE(reader->read_some(&byte, 1, count, error));
            EXPECT_EQ(reader->get(), -1);
            EXPECT_EQ(reader->peek(), -1);
            EXPECT_EQ(reader->remaining(), 0u);
            EXPECT_EQ(error.message, c.message ? c.message : "");
            // Cleared and moved back, it reads again where the source can seek.
            reader->clear();
            if (setup.seekable) {
                ASSERT_TRUE(reader->seek(19990));
                EXPECT_EQ(reader->get(), at(data, 19990));
            }
        }
    }
}

TEST(ByteReader, SeeksWhereTheSourceAllows) {
    const std::string data = pattern(200000);
    for (const SourceCase& setup : source_cases()) {
        SCOPED_TRACE(setup.name);
        test_support::TempDirectory dir;
        auto reader = setup.open(data, dir);
        ByteReader& in = *reader;
        ASSERT_EQ(in.get(), at(data, 0));
        // Back inside what was read: every source allows it.
        ASSERT_TRUE(in.seek(0));
        EXPECT_EQ(in.get(), at(data, 0));
        if (!setup.seekable) {
            EXPECT_FALSE(in.seek(150000));
            EXPECT_TRUE(in.failed());
            continue;
        }
        EXPECT_EQ(in.size(), data.size());
        for (const uint64_t offset : {150000u, 10u, 65536u, 65535u, 199999u, 3u}) {
            ASSERT_TRUE(in.seek(offset)) << offset;
            EXPECT_EQ(in.position(), offset);
            EXPECT_EQ(in.remaining(), data.size() - offset);
            EXPECT_EQ(in.get(), at(data, offset)) << offset;
        }
        ASSERT_TRUE(in.seek(data.size()));
        EXPECT_EQ(in.get(), -1);
        in.clear();
        EXPECT_FALSE(in.seek(data.size() + 1));
        EXPECT_TRUE(in.failed());
        // A failed reader does not move until cleared.
        EXPECT_FALSE(in.seek(5));
        in.clear();
        ASSERT_TRUE(in.seek(5));
        EXPECT_EQ(in.get(), at(data, 5));
    }
}

TEST(ByteReader, DeclaredLengthsReserveNoMemoryTheDataDoesNotHold) {
    constexpr uint64_t huge = uint64_t(1) << 40;
    // Size known: refused before anything is read or reserved.
    const std::string few = "abc";
    auto known = memory_reader(few);
    std::string text;
    EXPECT_FALSE(known->read_bytes(text, huge));
    EXPECT_TRUE(text.empty());
    EXPECT_LT(text.capacity(), 64u);
    // Size unknown: the text grows only with the bytes that arrive, fetched a block at a time.
    const std::string data = pattern(300000);
    auto spy = std::make_unique<SpySource>(data, SIZE_MAX);
    SpySource& source = *spy;
    ByteReader unknown(std::move(spy));
    EXPECT_FALSE(unknown.read_bytes(text, huge));
    EXPECT_TRUE(unknown.failed());
    EXPECT_TRUE(text.empty());
    EXPECT_LE(text.capacity(), 2 * data.size());
    EXPECT_LE(*std::max_element(source.fetches.begin(), source.fetches.end()), ByteReader::block_size);
}

TEST(ByteReader, TapSeesEveryConsumedByteOnce) {
    const std::string data = pattern(400000);
    for (const SourceCase& setup : source_cases()) {
        SCOPED_TRACE(setup.name);
        test_support::TempDirectory dir;
        auto reader = setup.open(data, dir);
        ByteReader& in = *reader;
        CollectingTap tap;
        in.set_tap(&tap);
        ErrorHandler error;
        uint8_t bytes[16];
        std::size_t count = 0;
        ASSERT_TRUE(in.peek(bytes, 10, count, error));
        in.flush_tap();
        EXPECT_TRUE(tap.seen.empty());  // peeked, not consumed
        ASSERT_TRUE(in.read(bytes, 5));
        for (int i = 0; i < 3; ++i) in.get();
        std::vector<uint8_t> large(300000);
        ASSERT_TRUE(in.read_exact(large.data(), large.size(), error, "large"));
        for (int i = 0; i < 1000; ++i) in.get();
        in.flush_tap();
        EXPECT_EQ(tap.seen, data.substr(0, in.position()));
        in.set_tap(nullptr);
        in.get();
        EXPECT_EQ(tap.seen.size(), in.position() - 1);
    }
}

TEST(ByteReader, AsAskedFetchesWhatTheReadsLack) {
    auto spy = std::make_unique<SpySource>(pattern(100), SIZE_MAX);
    SpySource& source = *spy;
    ByteReader in(std::move(spy), ByteReader::Lookahead::as_asked);
    ErrorHandler error;
    uint8_t bytes[16];
    std::size_t count = 0;
    ASSERT_EQ(in.peek(), at(pattern(100), 0));       // 1
    ASSERT_TRUE(in.read_exact(bytes, 4, error, "x"));  // the peeked byte and 3
    ASSERT_GE(in.get(), 0);                            // 1
    ASSERT_TRUE(in.peek(bytes, 6, count, error));      // 6
    ASSERT_TRUE(in.read_some(bytes, 10, count, error));  // the peeked 6 and 4
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(source.fetches, (std::vector<std::size_t>{1, 3, 1, 6, 4}));
    EXPECT_EQ(in.position(), 15u);
}

TEST(ByteReader, SourceFailuresKeepTheSourcesMessage) {
    const std::string data = pattern(50);
    for (const bool reporting : {true, false}) {
        SCOPED_TRACE(reporting);
        ByteReader in(std::make_unique<SpySource>(data, 4, 20));
        ErrorHandler error;
        std::vector<uint8_t> bytes(30);
        // The bytes before the failure arrive; the read that needs more fails.
        ASSERT_TRUE(in.read(bytes.data(), 20));
        EXPECT_EQ(bytes[19], at(data, 19));
        const bool read = reporting ? in.read_exact(bytes.data(), 1, error, "value") : in.read(bytes.data(), 1);
        EXPECT_FALSE(read);
        EXPECT_TRUE(in.failed());
        EXPECT_EQ(error.message, reporting ? "test source at byte 20: broken" : "");
    }
}

TEST(ByteReader, LookAheadWidensWithOneFetchAndLeavesFailuresToTheReads) {
    const std::string data = pattern(1000);
    test_support::TempDirectory dir;
    for (const SourceCase& c : source_cases()) {
        SCOPED_TRACE(c.name);
        auto in = c.open(data, dir);
        ASSERT_EQ(in->get(), at(data, 0));
        const std::span<const uint8_t> ahead = in->look_ahead(600);
        // Sources that deliver all they are asked for fill it; the one in pieces adds one piece;
        // as asked, nothing more is fetched.
        if (c.name == "pieces of 3 bytes" || c.name == "as asked") EXPECT_LT(ahead.size(), 600u);
        else EXPECT_GE(ahead.size(), 600u);
        for (std::size_t i = 0; i < ahead.size(); ++i) ASSERT_EQ(ahead[i], at(data, 1 + i)) << i;
        EXPECT_EQ(in->position(), 1u);
        // Never past the data, and every byte still read in order.
        EXPECT_LE(in->look_ahead(5000).size(), data.size() - 1);
        std::vector<uint8_t> rest(data.size() - 1);
        ASSERT_TRUE(in->read(rest.data(), rest.size()));
        EXPECT_EQ(rest.back(), at(data, data.size() - 1));
        EXPECT_TRUE(in->look_ahead(100).empty());
    }
    // A failing source: the look-ahead keeps what arrived and reports nothing; the read that needs
    // the missing bytes meets the failure with its own label.
    ByteReader in(std::make_unique<SpySource>(data, SIZE_MAX, 20));
    EXPECT_EQ(in.look_ahead(100).size(), 20u);
    EXPECT_EQ(in.look_ahead(100).size(), 20u);
    EXPECT_FALSE(in.failed());
    ErrorHandler error;
    std::vector<uint8_t> bytes(30);
    EXPECT_FALSE(in.read_exact(bytes.data(), 30, error, "value"));
    EXPECT_EQ(error.message, "test source at byte 20: broken");
}

}  // namespace
}  // namespace tessel::test_byte_reader
