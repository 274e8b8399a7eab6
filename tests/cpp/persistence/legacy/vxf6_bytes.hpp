// Builds streams of the vxf versions 1 to 6 byte by byte, for the legacy reader's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessel::test {

// The fields of one record (or of any stretch of a legacy stream), in the legacy encodings.
class Vxf6Bytes {
public:
    Vxf6Bytes& byte(uint8_t value) {
        bytes_.push_back(static_cast<char>(value));
        return *this;
    }
    // Base-128 groups of the value itself, least significant first.
    Vxf6Bytes& raw_varint(uint64_t value) {
        do {
            uint8_t group = value & 0x7F;
            value >>= 7;
            if (value) group |= 0x80;
            byte(group);
        } while (value);
        return *this;
    }
    // An unsigned legacy integer n is stored as 2n.
    Vxf6Bytes& unsigned_int(uint64_t value) { return raw_varint(value << 1); }
    // A signed legacy integer s as 2|s|, plus 1 when negative.
    Vxf6Bytes& signed_int(int64_t value) {
        const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
        return raw_varint(magnitude << 1 | (value < 0 ? 1 : 0));
    }
    // A location padded to five groups, so that it can be written before its target's place is
    // final (records that refer to each other).
    Vxf6Bytes& fixed_location(uint64_t location) {
        uint64_t value = location << 1;
        for (int i = 0; i < 5; ++i) {
            uint8_t group = value & 0x7F;
            value >>= 7;
            if (i < 4) group |= 0x80;
            byte(group);
        }
        return *this;
    }
    Vxf6Bytes& location(uint64_t value) { return unsigned_int(value); }
    Vxf6Bytes& text(std::string_view value) {
        unsigned_int(value.size());
        bytes_.append(value);
        return *this;
    }
    Vxf6Bytes& real(double value) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        for (int i = 0; i < 8; ++i) byte(static_cast<uint8_t>(bits >> (8 * i)));
        return *this;
    }
    Vxf6Bytes& pair(double x, double y) { return real(x).real(y); }
    // Count, then deltas from the previous point.
    Vxf6Bytes& points(const std::vector<std::pair<int64_t, int64_t>>& values) {
        unsigned_int(values.size());
        int64_t x = 0;
        int64_t y = 0;
        for (const auto& [px, py] : values) {
            signed_int(px - x).signed_int(py - y);
            x = px;
            y = py;
        }
        return *this;
    }
    Vxf6Bytes& layer(uint32_t layer, uint32_t datatype) { return unsigned_int(layer).unsigned_int(datatype); }
    // A base part without properties: one text in version 1, two from version 2 on, and an empty
    // property block in version 6.
    Vxf6Bytes& base(uint16_t version) {
        text("");
        if (version >= 2) text("");
        if (version == 6) unsigned_int(0);
        return *this;
    }
    Vxf6Bytes& append(const Vxf6Bytes& other) {
        bytes_ += other.bytes_;
        return *this;
    }
    Vxf6Bytes& raw(std::string_view value) {
        bytes_.append(value);
        return *this;
    }

    const std::string& str() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }

private:
    std::string bytes_;
};

// A whole legacy stream: header, grid and tolerance, records, the two tables and the stream's own
// base part. Records are appended in order; `add` returns each one's location.
class Vxf6File {
public:
    explicit Vxf6File(uint16_t version, uint64_t grid = 100, uint64_t tolerance = 500) : version_(version) {
        body_.unsigned_int(grid).unsigned_int(tolerance);
    }

    uint16_t version() const { return version_; }
    // Where the next record will start.
    uint64_t next_location() const { return header_size + body_.size(); }
    uint64_t add(const Vxf6Bytes& record) {
        const uint64_t at = next_location();
        body_.append(record);
        return at;
    }
    void component(uint64_t location, bool explicit_flag, std::string_view name) {
        components_.location(location).byte(explicit_flag ? 1 : 0).text(name);
        ++component_count_;
    }
    void technology(uint64_t location, bool explicit_flag, std::string_view name, std::string_view version) {
        technologies_.location(location).byte(explicit_flag ? 1 : 0).text(name).text(version);
        ++technology_count_;
    }
    // The stream's own base part; the default has no properties.
    void stream_base(const Vxf6Bytes& base) {
        stream_base_ = base;
        has_stream_base_ = true;
    }

    std::string bytes() const {
        Vxf6Bytes tail;
        tail.unsigned_int(component_count_).append(components_);
        tail.unsigned_int(technology_count_).append(technologies_);
        if (has_stream_base_) tail.append(stream_base_);
        else tail.base(version_);
        const uint64_t table_offset = next_location();
        const uint64_t total = table_offset + tail.size();
        std::string out("QUORVXF\0", 8);
        out.push_back(static_cast<char>(version_ & 0xFF));
        out.push_back(static_cast<char>(version_ >> 8));
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(total >> (8 * i)));
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(table_offset >> (8 * i)));
        return out + body_.str() + tail.str();
    }

    static constexpr uint64_t header_size = 26;

private:
    uint16_t version_;
    Vxf6Bytes body_;
    Vxf6Bytes components_;
    Vxf6Bytes technologies_;
    Vxf6Bytes stream_base_;
    uint64_t component_count_ = 0;
    uint64_t technology_count_ = 0;
    bool has_stream_base_ = false;
};

}  // namespace tessel::test
