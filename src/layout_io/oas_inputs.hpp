// The two byte sources of the OASIS reader: the file itself, which keeps the running validation
// checksums, and the inflated bytes of one compressed block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "layout_io/layout_streams.hpp"

namespace tessel::layout::oas {

// A running validation value: scheme 1 CRC-32, scheme 2 byte sum modulo 2^32.
struct OasChecksum {
    int32_t scheme = 1;
    uint32_t value = 0;

    void update(const uint8_t* bytes, std::size_t length);
};

// The file as the record stream: every byte delivered feeds both checksums, once, in file order.
class OasPhysicalInput : public InputStream {
public:
    explicit OasPhysicalInput(InputStream& source_) : source(&source_) {}
    bool read(uint8_t* buffer, std::size_t size, std::size_t& count, ErrorHandler& error) override;

    InputStream* source;  // not owned
    OasChecksum crc{1, 0};
    OasChecksum byte_sum{2, 0};
};

// The inflated bytes of one CBLOCK (raw DEFLATE), fetched from `source` in 16 KiB pieces. After the
// first failure every read fails; after the declared count has been delivered reads give 0 bytes.
class OasCblockInput : public InputStream {
public:
    static constexpr std::size_t input_buffer_size = 16384;

    // Initialises the inflater; on failure `fail` has reported "unable to initialize raw DEFLATE stream".
    OasCblockInput(InputStream& source, uint64_t compressed_count, uint64_t uncompressed_count, std::string path,
                   uint64_t cblock_offset, ErrorHandler& error);
    ~OasCblockInput() override;
    OasCblockInput(const OasCblockInput&) = delete;
    OasCblockInput& operator=(const OasCblockInput&) = delete;

    bool read(uint8_t* buffer, std::size_t size, std::size_t& count, ErrorHandler& error) override;
    // Marks the block failed and reports "<path>: CBLOCK record 34 at byte <offset>: <detail>".
    bool fail(ErrorHandler& error, const std::string& detail);

    InputStream* source;  // not owned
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
};

}  // namespace tessel::layout::oas
