// The hashing little-endian writer of the viewer's sidecar and direct-field files and the chunk cursor.
#include "viewport/sidecar/sidecar_writer.hpp"

#include <bit>

#include "core/byte_order.hpp"

namespace tessel {

// Turns values into little-endian bytes and sends them all through one function, which writes them
// to the stream, moves the position on and folds them into whichever running hashes are enabled.
// The first failed write or seek sets a lasting flag that makes later writes and seeks return
// false. The chunk cursor works beside the writer: begin_element before an element is written,
// end_elements after it, finish once at the end of the section.
bool SidecarWriter::write_bytes(const uint8_t* data, uint64_t count) {
    if (failed_) return false;
    if (count == 0) return true;
    if (std::fwrite(data, 1, count, out_) != count || std::ferror(out_)) {
        failed_ = true;
        return false;
    }
    position_ += count;
    if (file_hash_enabled) file_hash = fnv1a64(data, count, file_hash);
    if (chunk_hash_enabled) chunk_hash = fnv1a64(data, count, chunk_hash);
    return true;
}

bool SidecarWriter::write_u32(uint32_t value) {
    uint8_t bytes[4];
    store_le(bytes, value);
    return write_bytes(bytes, 4);
}

bool SidecarWriter::write_u64(uint64_t value) {
    uint8_t bytes[8];
    store_le(bytes, value);
    return write_bytes(bytes, 8);
}

bool SidecarWriter::write_f64(double value) { return write_u64(std::bit_cast<uint64_t>(value)); }

bool SidecarWriter::write_string(std::string_view text) {
    return write_u64(text.size()) && write_bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool SidecarWriter::write_point(int64_t x, int64_t y) { return write_u64(uint64_t(x)) && write_u64(uint64_t(y)); }

bool SidecarWriter::write_pair(uint64_t a, uint64_t b) { return write_u64(a) && write_u64(b); }

bool SidecarWriter::write_box(const Box2i& box) {
    return write_point(box.min[0], box.min[1]) && write_point(box.max[0], box.max[1]);
}

bool SidecarWriter::seek(uint64_t offset) {
    if (failed_) return false;
    // The stream offset is signed, so a value above INT64_MAX is refused before the cast.
    if (offset > uint64_t(INT64_MAX) || std::fflush(out_) != 0 || fseeko(out_, off_t(offset), SEEK_SET) != 0) {
        failed_ = true;
        return false;
    }
    position_ = offset;
    return true;
}

SidecarChunkCursor::SidecarChunkCursor(SidecarWriter& writer, std::vector<SidecarChunk>& chunks, uint32_t section,
                                       uint32_t element_type, uint64_t first_element, uint64_t section_offset)
    : writer_(writer),
      chunks_(chunks),
      element_size_(sidecar_element_size(section, element_type)),
      capacity_(sidecar_chunk_capacity(section, element_type)),
      first_element_(first_element),
      section_offset_(section_offset) {
    open_.section = section;
    open_.element_type = element_type;
}

void SidecarChunkCursor::begin_element(uint64_t index, const Counters& counters) {
    // A full chunk is closed only when another element arrives. With a capacity of 3, elements 0
    // to 2 fill one chunk and element 3 opens the next, the same counters serving as the ends of
    // one and the starts of the other.
    if (is_open_ && open_.count >= capacity_) close(counters);
    if (is_open_) return;
    is_open_ = true;
    open_.first = index;
    // With first_element 10, element size 16 and section offset 160, index 12 lands at 160 + 2 *
    // 16 = 192.
    open_.offset = section_offset_ + (index - first_element_) * element_size_;
    open_.count = 0;
    open_.starts = counters;
    writer_.chunk_hash = fnv1a64_offset_basis;
    writer_.chunk_hash_enabled = true;
}

void SidecarChunkCursor::finish(const Counters& counters) {
    if (is_open_) close(counters);
}

void SidecarChunkCursor::close(const Counters& counters) {
    writer_.chunk_hash_enabled = false;
    is_open_ = false;
    // A chunk that was opened but had no element counted leaves no descriptor.
    if (open_.count == 0) return;
    open_.size = open_.count * element_size_;
    open_.ends = counters;
    open_.hash = writer_.chunk_hash;
    chunks_.push_back(open_);
}

}  // namespace tessel
