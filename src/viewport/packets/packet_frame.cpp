// The frame every viewport packet shares: header, section table and payloads, written byte by byte.
#include "viewport/packets/packet_frame.hpp"

#include <limits>

#include "core/byte_appender.hpp"
#include "core/byte_order.hpp"
#include "core/error_handler.hpp"
#include "viewport/packets/request_budget.hpp"

namespace tessel {
namespace {

// The raster payload's own section header, reserved by its writer with the same allowance idea.
constexpr uint64_t raster_section_header_size = 80;

// Writes exactly `packet_header_size` bytes. The total must be known beforehand, as nothing goes
// back to patch it, and it lands at byte 24, where `packet_head_total_size` reads it.
void append_header(std::vector<uint8_t>& out, PacketKind kind, uint8_t flags, uint32_t section_count,
                   uint64_t generation, uint64_t total_size) {
    ByteAppender w(out);
    for (const char c : {'V', 'E', 'L', 'V'}) w.u8(uint8_t(c));
    w.u32(packet_version);
    w.u16(static_cast<uint8_t>(kind));
    w.u16(flags);
    w.u32(section_count);
    w.u64(generation);
    w.u64(total_size);
}

void append_entry(std::vector<uint8_t>& out, uint32_t id, uint64_t offset, uint64_t size) {
    ByteAppender w(out);
    w.u32(id);
    w.u32(0);
    w.u64(offset);
    w.u64(size);
}

}  // namespace

namespace {

// Must pass before the count is narrowed to the header's u32, which would otherwise drop the high
// bits.
bool section_count_fits(size_t count, ErrorHandler& errors) {
    if (count <= std::numeric_limits<uint32_t>::max()) return true;
    errors.error("Viewport packet section count exceeds the packet limit.");
    return false;
}

}  // namespace

std::vector<uint8_t> write_packet_head(PacketKind kind, uint8_t flags, uint64_t generation,
                                       std::span<const PacketSectionSize> sections, ErrorHandler& errors) {
    if (!section_count_fits(sections.size(), errors)) return {};
    // Cannot overflow once the count fits a u32. Two sections give 32 + 48 = 80.
    const uint64_t table_end = packet_header_size + packet_entry_size * sections.size();
    uint64_t total_size = table_end;
    for (const PacketSectionSize& section : sections) {
        // Compared by subtraction, because the sum itself could wrap. The check also covers the
        // offsets below, which never pass the total.
        if (section.size > std::numeric_limits<uint64_t>::max() - total_size) {
            errors.error("Viewport packet size exceeds the packet limit.");
            return {};
        }
        total_size += section.size;
    }

    std::vector<uint8_t> out;
    // Room for the head alone; payload bytes are added by the caller.
    out.reserve(table_end);
    append_header(out, kind, flags, static_cast<uint32_t>(sections.size()), generation, total_size);
    // Sizes 10, 0 and 5 give a table end of 104, offsets 104, 114 and 114, and a total of 119.
    uint64_t offset = table_end;
    for (const PacketSectionSize& section : sections) {
        append_entry(out, section.id, offset, section.size);
        offset += section.size;
    }
    return out;
}

uint64_t packet_head_total_size(std::span<const uint8_t> head) {
    // Shorter input has no complete total field to load, so the length is tested first.
    return head.size() < packet_header_size ? 0 : load_le<uint64_t>(head.data() + 24);
}

std::vector<uint8_t> write_packet(PacketKind kind, uint8_t flags, uint64_t generation,
                                  std::span<const PacketSection> sections, ErrorHandler& errors) {
    // Checked before the size list is made: a count past the limit is refused, not allocated.
    if (!section_count_fits(sections.size(), errors)) return {};
    std::vector<PacketSectionSize> sizes;
    sizes.reserve(sections.size());
    for (const PacketSection& section : sections) sizes.push_back({section.id, section.payload.size()});
    std::vector<uint8_t> out = write_packet_head(kind, flags, generation, sizes, errors);
    // Empty can only mean failure: even a packet without sections has a 32-byte head.
    if (out.empty()) return out;
    // Grows the buffer once to the full packet, so that the inserts below do not reallocate.
    out.reserve(packet_head_total_size(out));
    for (const PacketSection& section : sections) out.insert(out.end(), section.payload.begin(), section.payload.end());
    return out;
}

// The budget is asked before the first byte is written, so a refusal leaves no partial frame. A
// section of 1000 bytes asks for 1056.
bool write_raster_packet_frame(ViewportBudget& budget, std::span<const uint8_t> section, uint64_t generation,
                               std::vector<uint8_t>& out) {
    out.clear();
    const uint64_t total_size = raster_packet_frame_size + section.size();
    if (!packet_reserve(budget, out, total_size, raster_packet_frame_size + raster_section_header_size)) return false;
    append_header(out, PacketKind::raster, 0, 1, generation, total_size);
    // With a single entry the table ends at 32 + 24 = 56, which is therefore the payload's offset.
    append_entry(out, packet_section_raster, raster_packet_frame_size, section.size());
    out.insert(out.end(), section.begin(), section.end());
    return true;
}

}  // namespace tessel
