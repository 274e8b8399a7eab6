// Builds GDSII stream bytes record by record for reader tests, and splits bytes back into records
// for writer tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessel::test_support {

// The bits of the GDSII reals nearest to 1e-3 and 1e-9: a database unit of 1 nm in micrometres
// and in metres.
inline constexpr uint64_t gds_real_1e_3 = 0x3E4189374BC6A7F0ull;
inline constexpr uint64_t gds_real_1e_9 = 0x3944B82FA09B5A53ull;

class GdsBytes {
public:
    std::size_t size() const { return bytes.size(); }

    GdsBytes& record(uint8_t type, uint8_t data_type, const std::vector<uint8_t>& payload) {
        const std::size_t length = payload.size() + 4;
        bytes.push_back(uint8_t(length >> 8));
        bytes.push_back(uint8_t(length));
        bytes.push_back(type);
        bytes.push_back(data_type);
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return *this;
    }
    GdsBytes& empty(uint8_t type) { return record(type, 0, {}); }
    GdsBytes& int16(uint8_t type, std::initializer_list<int> values, uint8_t data_type = 2) {
        std::vector<uint8_t> payload;
        for (int v : values) {
            payload.push_back(uint8_t(uint16_t(v) >> 8));
            payload.push_back(uint8_t(v));
        }
        return record(type, data_type, payload);
    }
    GdsBytes& int32(uint8_t type, std::initializer_list<int64_t> values, uint8_t data_type = 3) {
        std::vector<uint8_t> payload;
        for (int64_t v : values) append_u32(payload, uint32_t(v));
        return record(type, data_type, payload);
    }
    // The text with a zero byte appended when its length is odd.
    GdsBytes& ascii(uint8_t type, std::string_view text, uint8_t data_type = 6) {
        std::vector<uint8_t> payload(text.begin(), text.end());
        if (payload.size() % 2) payload.push_back(0);
        return record(type, data_type, payload);
    }
    GdsBytes& real8(uint8_t type, std::initializer_list<uint64_t> values, uint8_t data_type = 5) {
        std::vector<uint8_t> payload;
        for (uint64_t v : values) {
            append_u32(payload, uint32_t(v >> 32));
            append_u32(payload, uint32_t(v));
        }
        return record(type, data_type, payload);
    }
    GdsBytes& xy(const std::vector<std::pair<int64_t, int64_t>>& points) {
        std::vector<uint8_t> payload;
        for (const auto& [x, y] : points) {
            append_u32(payload, uint32_t(x));
            append_u32(payload, uint32_t(y));
        }
        return record(0x10, 3, payload);
    }

    // HEADER 600, BGNLIB, LIBNAME "LIB" and UNITS (1 nm by default).
    GdsBytes& library(uint64_t user_unit = gds_real_1e_3, uint64_t metre_unit = gds_real_1e_9) {
        int16(0x00, {600});
        int16(0x01, {124, 1, 2, 3, 4, 5, 124, 1, 2, 3, 4, 5});
        ascii(0x02, "LIB");
        return real8(0x03, {user_unit, metre_unit});
    }
    // BGNSTR and STRNAME.
    GdsBytes& structure(std::string_view name) {
        int16(0x05, {124, 1, 2, 3, 4, 5, 124, 1, 2, 3, 4, 5});
        return ascii(0x06, name);
    }
    GdsBytes& end_structure() { return empty(0x07); }
    GdsBytes& end_library() { return empty(0x04); }

    std::vector<uint8_t> bytes;

private:
    static void append_u32(std::vector<uint8_t>& out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
    }
};

// One record of a GDSII byte sequence.
struct GdsRecordView {
    uint8_t type = 0;
    uint8_t data_type = 0;
    std::size_t offset = 0;
    std::vector<uint8_t> payload;

    int16_t int16_at(std::size_t index) const {
        return int16_t(uint16_t((payload[2 * index] << 8) | payload[2 * index + 1]));
    }
    int32_t int32_at(std::size_t index) const {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v = (v << 8) | payload[4 * index + k];
        return int32_t(v);
    }
    uint64_t real_at(std::size_t index) const {
        uint64_t v = 0;
        for (int k = 0; k < 8; ++k) v = (v << 8) | payload[8 * index + k];
        return v;
    }
    std::string text() const { return std::string(payload.begin(), payload.end()); }
};

// The records of well-formed bytes, up to the end or a record that does not fit.
inline std::vector<GdsRecordView> split_gds_records(const std::vector<uint8_t>& bytes) {
    std::vector<GdsRecordView> records;
    std::size_t at = 0;
    while (at + 4 <= bytes.size()) {
        const std::size_t length = (std::size_t(bytes[at]) << 8) | bytes[at + 1];
        if (length < 4 || at + length > bytes.size()) break;
        GdsRecordView record;
        record.type = bytes[at + 2];
        record.data_type = bytes[at + 3];
        record.offset = at;
        record.payload.assign(bytes.begin() + std::ptrdiff_t(at + 4), bytes.begin() + std::ptrdiff_t(at + length));
        records.push_back(std::move(record));
        at += length;
    }
    return records;
}

}  // namespace tessel::test_support
