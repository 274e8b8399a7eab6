// Packet frame: header and entry bytes, payload placement, size limits and the budgeted raster frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/byte_order.hpp"
#include "core/error_handler.hpp"
#include "viewport/packets/packet_frame.hpp"
#include "viewport/packets/request_budget.hpp"

namespace tessel::test_packet_frame {
namespace {

using Bytes = std::vector<uint8_t>;

// The three readers decode little-endian at a byte offset and check no bounds, so offset plus
// field width must lie inside the buffer.
uint16_t u16_at(const Bytes& bytes, size_t offset) { return load_le<uint16_t>(bytes.data() + offset); }
uint32_t u32_at(const Bytes& bytes, size_t offset) { return load_le<uint32_t>(bytes.data() + offset); }
uint64_t u64_at(const Bytes& bytes, size_t offset) { return load_le<uint64_t>(bytes.data() + offset); }

// A decoded 24-byte table entry, without the zero word it holds after the ID. The offset counts
// from the start of the packet, not from the end of the table.
struct Entry {
    uint32_t id;
    uint64_t offset;
    uint64_t size;
};

// Reads the section table back and checks the fields every packet shares.
std::vector<Entry> read_entries(const Bytes& packet) {
    EXPECT_GE(packet.size(), 32u);
    EXPECT_EQ(std::string(packet.begin(), packet.begin() + 4), "VELV");
    EXPECT_EQ(u32_at(packet, 4), 1u);
    // The recorded size is that of the whole packet, header and table included.
    EXPECT_EQ(u64_at(packet, 24), packet.size());
    std::vector<Entry> entries;
    const uint32_t count = u32_at(packet, 12);
    for (uint32_t i = 0; i < count; ++i) {
        // The header takes 32 bytes and each entry 24, so entry 2 starts at 32 + 48 = 80.
        const size_t at = 32 + 24 * size_t(i);
        EXPECT_EQ(u32_at(packet, at + 4), 0u);
        entries.push_back({u32_at(packet, at), u64_at(packet, at + 8), u64_at(packet, at + 16)});
    }
    return entries;
}

// Compares against literal bytes instead of going through the readers, so a field that moves or
// changes width shows up here even if `read_entries` were changed to match.
TEST(ViewportPacketFrame, HeaderAndEntryBytesExactly) {
    const Bytes first = {0xA1, 0xA2, 0xA3};
    const Bytes second = {0xB1};
    // A section is an ID and a view of bytes it does not own; `first` and `second` must outlive
    // the call.
    const std::vector<PacketSection> sections = {{7, first}, {9, second}};
    ErrorHandler errors;
    // The generation has eight different bytes, so any swap in byte order shows: 0x08 has to come
    // first.
    const Bytes packet = write_packet(PacketKind::query, 0x1F, 0x0102030405060708ull, sections, errors);
    EXPECT_EQ(errors.level, ErrorHandler::none);
    // 32 + 2 * 24 + 3 + 1 = 84 bytes.
    const Bytes expected = {
        'V',  'E',  'L',  'V',  1,    0,    0,    0,    2,    0,    0x1F, 0, 2, 0, 0, 0,
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 84,   0,    0,    0, 0, 0, 0, 0,
        7,    0,    0,    0,    0,    0,    0,    0,    80,   0,    0,    0, 0, 0, 0, 0,
        3,    0,    0,    0,    0,    0,    0,    0,    9,    0,    0,    0, 0, 0, 0, 0,
        83,   0,    0,    0,    0,    0,    0,    0,    1,    0,    0,    0, 0, 0, 0, 0,
        0xA1, 0xA2, 0xA3, 0xB1};
    // The first payload starts at 32 + 48 = 80 and the second at 80 + 3 = 83, with no rounding up
    // to an aligned offset.
    EXPECT_EQ(packet, expected);
}

TEST(ViewportPacketFrame, KindsFlagsAndGenerationAsWritten) {
    struct Case {
        const char* what;
        PacketKind kind;
        uint8_t flags;
        uint64_t generation;
    };
    const Case cases[] = {
        {"assets", PacketKind::assets, 0, 0},
        {"query with every flag", PacketKind::query, 0x1F, 17},
        {"raster", PacketKind::raster, 0, 1},
        {"high flag bit stays in the low byte", PacketKind::query, 0x80, 2},
        {"largest generation", PacketKind::assets, 0, std::numeric_limits<uint64_t>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ErrorHandler errors;
        const Bytes packet = write_packet(c.kind, c.flags, c.generation, {}, errors);
        // With no sections the packet is the header alone. This has to be an ASSERT, since the
        // reads below use fixed offsets into it.
        ASSERT_EQ(packet.size(), 32u);
        EXPECT_EQ(u16_at(packet, 8), static_cast<uint16_t>(c.kind));
        EXPECT_EQ(packet[10], c.flags);
        // Flags are passed as one byte but stored in a 16-bit field. For 0x80 a sign-extended
        // store would put 0xFF here.
        EXPECT_EQ(packet[11], 0u);
        EXPECT_EQ(u64_at(packet, 16), c.generation);
        EXPECT_EQ(u32_at(packet, 12), 0u);
        // Called for its checks of magic, version and total size; the returned list is empty.
        read_entries(packet);
    }
}

TEST(ViewportPacketFrame, PayloadsFollowTheTableInListedOrderWithoutPadding) {
    struct Case {
        const char* what;
        PacketKind kind;
        // `ids` and `sizes` run in parallel: section i has ids[i] and a payload of sizes[i] bytes.
        std::vector<uint32_t> ids;
        std::vector<size_t> sizes;
    };
    const Case cases[] = {
        {"query sections in their order, uneven sizes", PacketKind::query,
         {packet_section_query_result, packet_section_inline_geometry, packet_section_overlay_query_result,
          packet_section_atlas_proxies, packet_section_density_image, packet_section_direct_field_image},
         {5, 0, 17, 3, 0, 1}},
        {"assets sections, largest first", PacketKind::assets,
         {packet_section_resident_assets, packet_section_overlay_definitions, packet_section_atlas_recipes,
          packet_section_nonresident_edges},
         {100, 2, 1, 0}},
        {"one empty section", PacketKind::raster, {packet_section_raster}, {0}},
        {"duplicate ids kept as given", PacketKind::query, {3, 3, 2}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Bytes> payloads;
        // Each payload is filled with its own value (0x10, 0x20 and so on), so bytes taken from a
        // neighbour fail the comparison.
        for (size_t i = 0; i < c.sizes.size(); ++i) payloads.emplace_back(c.sizes[i], uint8_t(0x10 * (i + 1)));
        std::vector<PacketSection> sections;
        for (size_t i = 0; i < c.ids.size(); ++i) sections.push_back({c.ids[i], payloads[i]});
        ErrorHandler errors;
        const Bytes packet = write_packet(c.kind, 0, 5, sections, errors);
        const std::vector<Entry> entries = read_entries(packet);
        ASSERT_EQ(entries.size(), c.ids.size());
        // The first case has six sections, so payloads start at 32 + 144 = 176. Sizes 5, 0, 17, 3,
        // 0, 1 then give offsets 176, 181, 181, 198, 201, 201 and an end of 202. An empty section
        // shares its offset with the next one.
        uint64_t expected_offset = 32 + 24 * c.ids.size();
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].id, c.ids[i]);
            EXPECT_EQ(entries[i].offset, expected_offset);
            EXPECT_EQ(entries[i].size, c.sizes[i]);
            EXPECT_EQ(Bytes(packet.begin() + entries[i].offset, packet.begin() + entries[i].offset + entries[i].size),
                      payloads[i]);
            expected_offset += c.sizes[i];
        }
        // The running offset has passed the last payload, so equality rules out trailing bytes.
        EXPECT_EQ(expected_offset, packet.size());

        // The head alone is the packet up to its first payload, and records the whole size.
        std::vector<PacketSectionSize> sizes;
        // The head is made from IDs and sizes alone, so it can be written before any payload is at
        // hand.
        for (size_t i = 0; i < c.ids.size(); ++i) sizes.push_back({c.ids[i], c.sizes[i]});
        const Bytes head = write_packet_head(c.kind, 0, 5, sizes, errors);
        EXPECT_EQ(head, Bytes(packet.begin(), packet.begin() + 32 + 24 * c.ids.size()));
        // In the first case the head is 176 bytes long but reports 202.
        EXPECT_EQ(packet_head_total_size(head), packet.size());
    }
}

TEST(ViewportPacketFrame, SizePastTwoToTheSixtyFourFailsBeforeAnythingIsRead) {
    // The payloads are never touched: the sizes alone overflow.
    const uint8_t byte = 0;
    // Either size fits in 64 bits, but 2^63 + 2^63 wraps to 0: an unchecked sum would pass for a
    // packet of 80 bytes.
    const size_t half = size_t(1) << 63;
    const std::vector<PacketSection> sections = {{2, {&byte, half}}, {3, {&byte, half}}};
    ErrorHandler errors;
    // A warning recorded beforehand must not hold back the error: both level and message are
    // replaced.
    errors.warning("an earlier warning");
    EXPECT_TRUE(write_packet(PacketKind::query, 0, 0, sections, errors).empty());
    EXPECT_EQ(errors.level, ErrorHandler::error_level);
    EXPECT_EQ(errors.message, "Viewport packet size exceeds the packet limit.");
    ErrorHandler head_errors;
    const std::vector<PacketSectionSize> sizes = {{2, half}, {3, half}};
    const Bytes head = write_packet_head(PacketKind::query, 0, 0, sizes, head_errors);
    EXPECT_TRUE(head.empty());
    // An empty head gives a total of 0, which no written packet can have, as the header alone is
    // 32 bytes.
    EXPECT_EQ(packet_head_total_size(head), 0u);
    EXPECT_EQ(head_errors.message, "Viewport packet size exceeds the packet limit.");

    // The first error stays.
    ErrorHandler earlier;
    earlier.error("Viewport query bounds must be finite.");
    // The call still returns nothing, but its own message does not displace the one recorded
    // first.
    EXPECT_TRUE(write_packet(PacketKind::query, 0, 0, sections, earlier).empty());
    EXPECT_EQ(earlier.message, "Viewport query bounds must be finite.");
}

TEST(ViewportPacketFrame, MoreSectionsThanAU32CountsFailBeforeAnyIsRead) {
    // The list is never read: its length alone is past the limit.
    const PacketSection section{2, {}};
    // The header counts sections in 32 bits, where 2^32 + 1 would be cut down to 1. The span
    // claims far more than the single object behind it, which holds only as long as the length is
    // checked before any element is read.
    const std::span<const PacketSection> sections(&section, (size_t(1) << 32) + 1);
    ErrorHandler errors;
    EXPECT_TRUE(write_packet(PacketKind::query, 0, 0, sections, errors).empty());
    EXPECT_EQ(errors.level, ErrorHandler::error_level);
    EXPECT_EQ(errors.message, "Viewport packet section count exceeds the packet limit.");
}

TEST(ViewportRasterPacketFrame, FramesOneSectionAtOffsetFiftySix) {
    // 80 is the largest section that costs nothing, as 56 + 80 = 136; 1000 is the one size here
    // that is charged.
    for (const size_t size : {size_t(0), size_t(1), size_t(80), size_t(1000)}) {
        SCOPED_TRACE(size);
        Bytes section(size);
        // The step of 7 repeats only after 256 bytes, so a payload shifted by a few bytes does not
        // match.
        for (size_t i = 0; i < size; ++i) section[i] = uint8_t(i * 7);
        ViewportBudget budget;
        Bytes out;
        ASSERT_TRUE(write_raster_packet_frame(budget, section, 99, out));
        ASSERT_EQ(out.size(), 56 + size);
        // The budget is charged by capacity, so spare room in the vector would be paid for as
        // well.
        EXPECT_EQ(out.capacity(), 56 + size);
        // The kind here and the section ID below are plain numbers, not the named constants, so
        // renumbering a constant fails the test.
        EXPECT_EQ(u16_at(out, 8), 3u);
        EXPECT_EQ(u16_at(out, 10), 0u);
        EXPECT_EQ(u32_at(out, 12), 1u);
        EXPECT_EQ(u64_at(out, 16), 99u);
        const std::vector<Entry> entries = read_entries(out);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].id, 11u);
        EXPECT_EQ(entries[0].offset, 56u);
        EXPECT_EQ(entries[0].size, size);
        EXPECT_EQ(Bytes(out.begin() + 56, out.end()), section);
        // Frame and section header come free; the rest of the capacity is charged.
        EXPECT_EQ(budget.bytes_used, 56 + size > 136 ? 56 + size - 136 : 0);
        EXPECT_EQ(budget.flags, 0u);
    }
}

TEST(ViewportRasterPacketFrame, RefusedBudgetLeavesOutEmptyAndSaysNothing) {
    // The frame would need 556 bytes and a charge of 556 - 136 = 420, far more than the 10 bytes
    // left in the second case.
    const Bytes section(500, 0xEE);
    struct Case {
        const char* what;
        uint64_t used_before;
    };
    const Case cases[] = {
        {"budget already over", viewport_byte_limit + 1},
        {"charge would pass the limit", viewport_byte_limit - 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewportBudget budget;
        budget.bytes_used = c.used_before;
        Bytes out;
        EXPECT_FALSE(write_raster_packet_frame(budget, section, 1, out));
        EXPECT_TRUE(out.empty());
        // No error handler is passed in, so a refusal shows only in the return value and this
        // flag.
        EXPECT_NE(budget.flags & viewport_flag_invalid, 0u);
        // A refused charge is not added, not even in part.
        EXPECT_EQ(budget.bytes_used, c.used_before);
    }
    // A section small enough for the free allowance needs no budget at all.
    ViewportBudget full;
    // Exactly at the limit is not yet over it. The 80-byte section makes a frame of 136 bytes, all
    // of it free, so nothing has to be charged.
    full.bytes_used = viewport_byte_limit;
    Bytes out;
    EXPECT_TRUE(write_raster_packet_frame(full, Bytes(80), 1, out));
    EXPECT_EQ(out.size(), 136u);
}

}  // namespace
}  // namespace tessel::test_packet_frame
