// The two byte sources of the OASIS reader: the file itself, which keeps the running validation
// checksums, and the inflated bytes of one compressed block.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/byte_reader.hpp"

namespace tessel::layout::oas {

// A running validation value: scheme 1 CRC-32, scheme 2 byte sum modulo 2^32.
struct OasChecksum {
    int32_t scheme = 1;
    uint32_t value = 0;

    void update(const uint8_t* bytes, std::size_t length);
};

// Both checksums of the file, fed by the file's reader with every byte it consumes, once, in file
// order. They are taken from what the reader consumed, not from what it fetched ahead.
struct OasChecksums : ByteTap {
    void take(const uint8_t* bytes, std::size_t count) override {
        crc.update(bytes, count);
        byte_sum.update(bytes, count);
    }

    OasChecksum crc{1, 0};
    OasChecksum byte_sum{2, 0};
};

// The inflated bytes of one CBLOCK (raw DEFLATE); the compressed payload is taken from `source` in
// 16 KiB pieces. After the first failure every fetch fails; after the declared count has been
// delivered fetches give 0 bytes. Read it with `ByteReader::Lookahead::as_asked`: how far a damaged
// stream gets depends on how much it is asked to inflate, so it inflates only what the records ask.
class OasCblockInput : public ByteSource {
public:
    static constexpr std::size_t input_buffer_size = 16384;

    // Initialises the inflater; on failure `fail` has reported "unable to initialize raw DEFLATE stream".
    OasCblockInput(ByteReader& source, uint64_t compressed_count, uint64_t uncompressed_count, std::string path,
                   uint64_t cblock_offset, ErrorHandler& error);
    ~OasCblockInput() override;
    OasCblockInput(const OasCblockInput&) = delete;
    OasCblockInput& operator=(const OasCblockInput&) = delete;

    bool fetch(uint8_t* buffer, std::size_t size, std::size_t& count, ErrorHandler& error) override;
    // Inflates the whole block at once when its compressed bytes are all there (the source knows
    // its size) and true when the stream is sound: the records are then read in place from
    // `whole_block`, and fetching gives nothing more. Otherwise false, reporting nothing: a sound
    // stream fails nowhere, but a damaged one must fail where the records' reads reach the damage,
    // so it is fetched as before, its compressed bytes taken from the copy made here, if any. The
    // one report is of a source that fails to deliver the bytes its size promised; the block is
    // then failed.
    bool inflate_whole(ErrorHandler& error);
    std::span<const uint8_t> whole_block() const { return inflated_; }
    // Marks the block failed and reports "<path>: CBLOCK record 34 at byte <offset>: <detail>".
    bool fail(ErrorHandler& error, const std::string& detail);

    ByteReader* source;  // not owned
    struct Inflater;
    std::unique_ptr<Inflater> inflater;
    uint64_t compressed_remaining;
    uint64_t uncompressed_declared;
    uint64_t uncompressed_total = 0;
    std::string path;
    uint64_t cblock_offset;
    bool initialized = false;
    bool finished = false;
    bool failed = false;

private:
    // Takes the next compressed piece (at most `input_buffer_size` bytes) from the copy or the source.
    bool next_piece(std::size_t piece, ErrorHandler& error);

    std::vector<uint8_t> compressed_;  // the compressed bytes, once `inflate_whole` has taken them
    std::size_t compressed_taken_ = 0;
    std::vector<uint8_t> inflated_;
};

}  // namespace tessel::layout::oas
