// The little-endian writer of the viewer's sidecar and direct-field files, hashing what it writes, and the cursor that cuts a section into chunks.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "core/fnv1a.hpp"
#include "core/vector.hpp"
#include "viewport/sidecar/sidecar_format.hpp"

namespace tessel {

// Writes to a stream its caller opened and owns. Two running FNV-1a 64 hashes, the file's content
// hash and the current chunk's hash, take the bytes of every successful write while their flags
// are set; the owner seeds them and switches them. Every write returns false once the stream has
// failed; the bytes of a failed write are folded into no hash, the parts of a composite write that
// succeeded before it are. `position` counts the bytes written since the stream's start (or the
// last `seek`), so a caller can check a file's size against the size it planned.
class SidecarWriter {
public:
    explicit SidecarWriter(std::FILE* out) : out_(out) {}

    uint64_t file_hash = fnv1a64_offset_basis;
    uint64_t chunk_hash = fnv1a64_offset_basis;
    bool file_hash_enabled = false;
    bool chunk_hash_enabled = false;

    bool write_magic(const std::array<uint8_t, 4>& magic) { return write_bytes(magic.data(), magic.size()); }
    bool write_bytes(const uint8_t* data, uint64_t count);
    bool write_u32(uint32_t value);
    bool write_u64(uint64_t value);
    bool write_f64(double value);
    // The byte length as a uint64, then the bytes; stops after the length when that failed.
    bool write_string(std::string_view text);
    // x then y; stops after x when that failed.
    bool write_point(int64_t x, int64_t y);
    bool write_pair(uint64_t a, uint64_t b);
    // min x, min y, max x, max y.
    bool write_box(const Box2i& box);

    // Moves the stream to byte `offset`; later writes overwrite. No hash notices.
    bool seek(uint64_t offset);
    uint64_t position() const { return position_; }
    bool failed() const { return failed_; }

private:
    std::FILE* out_;
    uint64_t position_ = 0;
    bool failed_ = false;
};

// Cuts the elements of one section (and element type) into chunks of at most 4 MiB as they are
// written, and appends one descriptor per chunk, carrying the chunk's hash and the running
// counters at its first element and after its last. Element indices count within the section
// (spatial entries after the bucket heads); `first_element` and `section_offset` say where this
// element type starts in its section. The cursor owns the writer's chunk hash while a chunk is open.
class SidecarChunkCursor {
public:
    using Counters = std::array<uint64_t, 6>;

    SidecarChunkCursor(SidecarWriter& writer, std::vector<SidecarChunk>& chunks, uint32_t section,
                       uint32_t element_type, uint64_t first_element = 0, uint64_t section_offset = 0);

    // Before element `index` is written, with the counters before it: closes a full chunk, opens a
    // new one when none is open.
    void begin_element(uint64_t index, const Counters& counters = {});
    // After `count` elements were written since `begin_element`.
    void end_elements(uint64_t count = 1) { open_.count += count; }
    // After the section's last element, with the counters after it.
    void finish(const Counters& counters = {});

private:
    void close(const Counters& counters);

    SidecarWriter& writer_;
    std::vector<SidecarChunk>& chunks_;
    uint64_t element_size_;
    uint64_t capacity_;
    uint64_t first_element_;
    uint64_t section_offset_;
    SidecarChunk open_;
    bool is_open_ = false;
};

}  // namespace tessel
