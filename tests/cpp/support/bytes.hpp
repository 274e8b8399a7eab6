// Byte helpers of the tests: in-memory binary streams and readers, vxf field encodings,
// little-endian fields and hexadecimal text of bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>

#include "core/byte_reader.hpp"
#include "persistence/vxf_primitives.hpp"

namespace tessel::test_support {

// A binary stream for reading and writing, holding `bytes` at first.
inline std::shared_ptr<std::stringstream> memory(const std::string& bytes = {}) {
    auto stream = std::make_shared<std::stringstream>(std::ios::in | std::ios::out | std::ios::binary);
    stream->str(bytes);
    return stream;
}

// A reader over its own copy of `bytes`.
class BytesReader : public ByteReader {
public:
    explicit BytesReader(std::string bytes) : ByteReader(std::make_unique<MemorySource>(std::move(bytes))) {}
};

// The reader's position, or -1 once it has failed (as a stream's `tellg` tells it).
inline int64_t tell(const ByteReader& in) { return in.failed() ? -1 : static_cast<int64_t>(in.position()); }

inline std::string varint(uint64_t value) {
    std::ostringstream out;
    write_varint(out, value);
    return out.str();
}

inline std::string signed_varint(int64_t value) {
    std::ostringstream out;
    write_signed_varint(out, value);
    return out.str();
}

inline std::string doubles(std::initializer_list<double> values) {
    std::ostringstream out;
    for (double value : values) write_double(out, value);
    return out.str();
}

inline std::string byte(uint8_t value) { return std::string(1, static_cast<char>(value)); }

// The little-endian 64-bit field at `at`.
inline uint64_t le64(const std::string& bytes, std::size_t at) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= uint64_t(uint8_t(bytes[at + i])) << (8 * i);
    return value;
}

// Bytes from hexadecimal digits; blanks are ignored.
inline std::string from_hex(const std::string& digits) {
    std::string bytes;
    std::string pair;
    for (char c : digits) {
        if (c == ' ') continue;
        pair += c;
        if (pair.size() == 2) {
            bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
            pair.clear();
        }
    }
    return bytes;
}

// Upper-case hexadecimal digits of the bytes, a blank between two bytes ("0A FF").
inline std::string to_hex(const std::string& bytes) {
    std::string digits;
    char buffer[4];
    for (unsigned char c : bytes) {
        std::snprintf(buffer, sizeof buffer, "%s%02X", digits.empty() ? "" : " ", c);
        digits += buffer;
    }
    return digits;
}

}  // namespace tessel::test_support
