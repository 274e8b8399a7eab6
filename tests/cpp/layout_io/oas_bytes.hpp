// Builds OASIS bytes for the reader tests: variable-length integers, strings, reals, deltas,
// records, whole files with a START and a 256-byte END, and compressed blocks (raw DEFLATE).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::test_support {

class OasBytes {
public:
    std::vector<uint8_t> bytes;

    OasBytes& raw(std::initializer_list<uint8_t> values) {
        bytes.insert(bytes.end(), values);
        return *this;
    }
    OasBytes& raw(const std::vector<uint8_t>& values) {
        bytes.insert(bytes.end(), values.begin(), values.end());
        return *this;
    }
    OasBytes& text(std::string_view value) {
        bytes.insert(bytes.end(), value.begin(), value.end());
        return *this;
    }
    OasBytes& append(const OasBytes& other) { return raw(other.bytes); }

    // Unsigned integer whose first byte holds `info` in its low `k` bits; minimal encoding.
    OasBytes& uint_bits(uint64_t value, unsigned k, uint64_t info) {
        uint8_t first = static_cast<uint8_t>(info | ((value & ((uint64_t(1) << (7 - k)) - 1)) << k));
        value >>= (7 - k);
        if (value != 0) first |= 0x80;
        bytes.push_back(first);
        while (value != 0) {
            uint8_t next = value & 0x7F;
            value >>= 7;
            if (value != 0) next |= 0x80;
            bytes.push_back(next);
        }
        return *this;
    }
    OasBytes& u(uint64_t value) { return uint_bits(value, 0, 0); }
    OasBytes& s(int64_t value) {
        const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
        return uint_bits(magnitude, 1, value < 0 ? 1 : 0);
    }
    // A length-prefixed string.
    OasBytes& str(std::string_view value) {
        u(value.size());
        return text(value);
    }
    // Reals: type 0 / 1 integer, 4 / 5 ratio, 7 IEEE double.
    OasBytes& real_int(int64_t value) { return value < 0 ? u(1).u(uint64_t(-value)) : u(0).u(uint64_t(value)); }
    OasBytes& real_ratio(uint64_t numerator, uint64_t denominator, bool negative = false) {
        return u(negative ? 5 : 4).u(numerator).u(denominator);
    }
    OasBytes& real_double(double value) {
        u(7);
        uint64_t bits = 0;
        std::memcpy(&bits, &value, 8);
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        return *this;
    }
    OasBytes& le32(uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return *this;
    }
    // g-delta, form 1 (direction 0..7 and magnitude) and form 2 (any vector).
    OasBytes& g_delta_direction(uint64_t direction, uint64_t magnitude) {
        return uint_bits(magnitude, 4, direction << 1);
    }
    OasBytes& g_delta(int64_t dx, int64_t dy) {
        const uint64_t mx = dx < 0 ? uint64_t(0) - uint64_t(dx) : uint64_t(dx);
        const uint64_t my = dy < 0 ? uint64_t(0) - uint64_t(dy) : uint64_t(dy);
        uint_bits(mx, 2, dx < 0 ? 3 : 1);
        return uint_bits(my, 1, dy < 0 ? 1 : 0);
    }
    std::size_t size() const { return bytes.size(); }
};

inline const char* oas_magic() { return "%SEMI-OASIS\r\n"; }

// Magic and START: version "1.0", the given unit (an integer real), offset flag 0 and six zero
// table pairs (or offset flag 1 and no pairs).
inline OasBytes oas_start(uint64_t unit = 1000, bool tables_in_end = false) {
    OasBytes out;
    out.text(oas_magic()).u(1).str("1.0").real_int(static_cast<int64_t>(unit)).u(tables_in_end ? 1 : 0);
    if (!tables_in_end) {
        for (int i = 0; i < 12; ++i) out.u(0);
    }
    return out;
}

// An END record of exactly `total` bytes; for schemes 1 and 2 the signature is computed over
// `before` (every byte of the file that precedes the END record) and the END record itself.
inline OasBytes oas_end(const OasBytes& before, uint64_t scheme = 0, std::size_t total = 256,
                        const std::vector<uint8_t>& tables = {}) {
    const std::size_t signature = scheme == 0 ? 0 : 4;
    for (std::size_t padding = 0; padding < total; ++padding) {
        OasBytes end;
        end.u(2).raw(tables).u(padding);
        end.bytes.resize(end.size() + padding, 0);
        end.u(scheme);
        if (end.size() + signature != total) continue;
        if (scheme != 0) {
            std::vector<uint8_t> all = before.bytes;
            all.insert(all.end(), end.bytes.begin(), end.bytes.end());
            uint32_t value = 0;
            if (scheme == 1) {
                value = static_cast<uint32_t>(crc32(0, all.data(), static_cast<uInt>(all.size())));
            } else {
                for (uint8_t b : all) value += b;
            }
            end.le32(value);
        }
        return end;
    }
    return OasBytes{};
}

// A whole file: START, the body, and a valid END.
inline std::vector<uint8_t> oas_file(const OasBytes& body, uint64_t scheme = 0, uint64_t unit = 1000) {
    OasBytes file = oas_start(unit);
    file.append(body);
    file.append(oas_end(file, scheme));
    return file.bytes;
}

inline std::vector<uint8_t> raw_deflate(const std::vector<uint8_t>& input) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&stream, static_cast<uLong>(input.size())) + 16);
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A CBLOCK record holding `body` compressed; the declared counts may be overridden.
inline OasBytes oas_cblock(const OasBytes& body, int64_t uncompressed_adjust = 0,
                           const std::vector<uint8_t>& extra_payload = {}) {
    std::vector<uint8_t> payload = raw_deflate(body.bytes);
    payload.insert(payload.end(), extra_payload.begin(), extra_payload.end());
    OasBytes out;
    out.u(34).u(0).u(static_cast<uint64_t>(static_cast<int64_t>(body.size()) + uncompressed_adjust)).u(payload.size());
    return out.raw(payload);
}

}  // namespace tessel::test_support
