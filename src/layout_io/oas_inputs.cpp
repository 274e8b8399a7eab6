// The two byte sources of the OASIS reader: the checksummed file and the inflated compressed blocks.
#include "layout_io/oas_inputs.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace tessel::layout::oas {

// Supplies the reader's bytes and keeps its running checksums. The checksum code folds each run of
// bytes into the value left by the previous run, so splitting the data differently does not change
// the result. A compressed block can be inflated in one go by `inflate_whole`, which must run
// before the first `fetch` because it starts a new stream at the current source position. If that
// attempt is refused or the stream proves unsound, `fetch` inflates piece by piece. Both paths
// share `compressed_remaining`, `finished` and `failed`, and `failed` stays set once raised.
void OasChecksum::update(const uint8_t* bytes, std::size_t length) {
    if (scheme == 1) {
        constexpr std::size_t piece_limit = std::numeric_limits<uInt>::max();
        uLong crc = value;
        while (length > 0) {
            const std::size_t piece = std::min(length, piece_limit);
            crc = crc32(crc, bytes, static_cast<uInt>(piece));
            bytes += piece;
            length -= piece;
        }
        value = static_cast<uint32_t>(crc);
        return;
    }
    uint32_t sum = value;
    for (std::size_t i = 0; i < length; ++i) sum += bytes[i];
    value = sum;
}

struct OasCblockInput::Inflater {
    // Zero-filled allocator fields make zlib use its own allocator, and a zero `avail_in` makes
    // the first `fetch` load input. zlib's state points back at this struct, so it must keep its
    // address after initialisation.
    z_stream stream{};
    uint8_t input[input_buffer_size];
};

OasCblockInput::OasCblockInput(ByteReader& source_, uint64_t compressed_count, uint64_t uncompressed_count,
                               std::string path_, uint64_t cblock_offset_, ErrorHandler& error)
    : source(&source_),
      inflater(std::make_unique<Inflater>()),
      compressed_remaining(compressed_count),
      uncompressed_declared(uncompressed_count),
      path(std::move(path_)),
      cblock_offset(cblock_offset_) {
    // Negative window bits select raw DEFLATE, with no zlib header or trailer, and 15 allows the
    // full 32 KiB window. On failure `initialized` stays false, which makes `fetch` fail and the
    // destructor skip `inflateEnd`.
    if (inflateInit2(&inflater->stream, -15) != Z_OK) {
        fail(error, "unable to initialize raw DEFLATE stream");
        return;
    }
    initialized = true;
}

OasCblockInput::~OasCblockInput() {
    if (initialized) inflateEnd(&inflater->stream);
}

// Returns false on every path, so callers can return its result directly. An error already held by
// the handler is kept, which leaves the first cause as the one reported.
bool OasCblockInput::fail(ErrorHandler& error, const std::string& detail) {
    failed = true;
    if (!error.has_error()) {
        error.error(path + ": CBLOCK record 34 at byte " + std::to_string(cblock_offset) + ": " + detail);
    }
    return false;
}

bool OasCblockInput::next_piece(std::size_t piece, ErrorHandler& error) {
    // The copy is non-empty only after an unsuccessful `inflate_whole`, which has already moved
    // the source past the payload. `fetch` caps each piece at `compressed_remaining`, so the copy
    // is not overrun.
    if (compressed_.empty()) return source->read_exact(inflater->input, piece, error, "OASIS CBLOCK compressed payload");
    std::memcpy(inflater->input, compressed_.data() + compressed_taken_, piece);
    compressed_taken_ += piece;
    return true;
}

bool OasCblockInput::inflate_whole(ErrorHandler& error) {
    if (!initialized || failed || compressed_remaining == 0 || uncompressed_declared == 0) return false;
    // Only bytes known to be there are taken: a short file must fail where the records reach it.
    if (!source->size() || source->remaining() < compressed_remaining) return false;
    // DEFLATE expands at most 1032-fold: a declared count beyond that cannot be met, and is not
    // trusted with memory before the stream has shown it.
    constexpr uint64_t deflate_ratio = 1032;
    // Dividing avoids the overflow that multiplying the compressed count could cause. With 10
    // compressed bytes, a declared 11351 gives 10 and goes on, while 11352 gives 11 and is
    // refused.
    if (uncompressed_declared / deflate_ratio > compressed_remaining) return false;
    std::vector<uint8_t> compressed(static_cast<std::size_t>(compressed_remaining));
    if (!source->read_exact(compressed.data(), compressed.size(), error, "OASIS CBLOCK compressed payload")) {
        // The size promised the bytes: a source failing now failed to read, and says why.
        failed = true;
        return false;
    }
    // One byte more than declared shows a stream that runs on.
    std::vector<uint8_t> plain(static_cast<std::size_t>(uncompressed_declared) + 1);
    // A separate stream leaves the member stream at its start, so `fetch` can inflate the same
    // bytes again from the beginning.
    z_stream z{};
    bool sound = inflateInit2(&z, -15) == Z_OK;
    if (sound) {
        int result = Z_OK;
        std::size_t in_done = 0;
        std::size_t out_done = 0;
        // zlib counts in `uInt`, so larger buffers are offered in several rounds. A stream that
        // fills the spare byte and still continues gets no output space, and zlib's resulting
        // `Z_BUF_ERROR` ends the loop.
        while (result == Z_OK) {
            const std::size_t in_piece = std::min<std::size_t>(compressed.size() - in_done, std::numeric_limits<uInt>::max());
            const std::size_t out_piece = std::min<std::size_t>(plain.size() - out_done, std::numeric_limits<uInt>::max());
            z.next_in = compressed.data() + in_done;
            z.avail_in = static_cast<uInt>(in_piece);
            z.next_out = plain.data() + out_done;
            z.avail_out = static_cast<uInt>(out_piece);
            result = inflate(&z, Z_NO_FLUSH);
            const std::size_t consumed = in_piece - z.avail_in;
            const std::size_t produced = out_piece - z.avail_out;
            in_done += consumed;
            out_done += produced;
            if (result == Z_OK && consumed == 0 && produced == 0) break;
        }
        // The stream must end by itself, use up all input and give exactly the declared count. For
        // 100 declared bytes the buffer holds 101, and an `out_done` of 101 is refused.
        sound = result == Z_STREAM_END && in_done == compressed.size() && out_done == plain.size() - 1;
        inflateEnd(&z);
    }
    if (!sound) {
        // `compressed_remaining` is left unchanged, so it still equals the size of this copy when
        // `fetch` starts drawing on it.
        compressed_ = std::move(compressed);
        return false;
    }
    plain.pop_back();
    inflated_ = std::move(plain);
    // Leaves the same state as a block fetched to its end, so a later `fetch` succeeds with a
    // count of 0.
    compressed_remaining = 0;
    uncompressed_total = uncompressed_declared;
    finished = true;
    return true;
}

bool OasCblockInput::fetch(uint8_t* buffer, std::size_t size, std::size_t& count, ErrorHandler& error) {
    count = 0;
    if (!initialized || failed) return false;
    if (finished || size == 0) return true;
    z_stream& z = inflater->stream;
    do {
        // Input is reloaded only once the buffer is drained, because a new piece overwrites it
        // from the start.
        if (z.avail_in == 0 && compressed_remaining != 0) {
            const std::size_t piece =
                static_cast<std::size_t>(std::min<uint64_t>(compressed_remaining, input_buffer_size));
            if (!next_piece(piece, error)) {
                failed = true;
                return false;
            }
            compressed_remaining -= piece;
            z.next_in = inflater->input;
            z.avail_in = static_cast<uInt>(piece);
        }
        const std::size_t offered = std::min<std::size_t>(size - count, std::numeric_limits<uInt>::max());
        z.next_out = buffer + count;
        z.avail_out = static_cast<uInt>(offered);
        const int result = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = offered - z.avail_out;
        count += produced;
        uncompressed_total += produced;
        if (uncompressed_total > uncompressed_declared) {
            return fail(error, "decompressed byte count exceeds the declared count");
        }
        // The end marker must coincide with the end of the payload and with the declared total. A
        // stream ending after 90 of 100 declared bytes fails here.
        if (result == Z_STREAM_END) {
            if (z.avail_in != 0 || compressed_remaining != 0) {
                return fail(error, "raw DEFLATE stream has extra compressed payload");
            }
            if (uncompressed_total != uncompressed_declared) {
                return fail(error, "decompressed byte count does not match the declared count");
            }
            finished = true;
        } else if (produced == 0 && z.avail_in == 0 && compressed_remaining == 0 &&
                   (result == Z_OK || result == Z_BUF_ERROR)) {
            // zlib answers a stream cut short with "no progress possible" once its input is gone.
            return fail(error, "truncated raw DEFLATE stream");
        } else if (result != Z_OK) {
            return fail(error, "invalid raw DEFLATE stream");
        }
    } while (count < size && !finished);
    // A count below a nonzero `size` means the block has ended. When `size` is filled exactly, the
    // end marker may still be unread, and the next nonzero fetch then checks it.
    return true;
}

}  // namespace tessel::layout::oas
