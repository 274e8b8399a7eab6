// Byte-level encodings of the vxf format: prefix varints, signed varints, texts, doubles.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tessel {

// The 8 bytes that open a vxf stream of every version, before the 16-bit version field.
inline constexpr char vxf_identifier[8] = {'Q', 'U', 'O', 'R', 'V', 'X', 'F', '\0'};

// The little-endian unsigned 64-bit number at `in` (the header's size and offset fields).
inline uint64_t get_u64(const unsigned char* in) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(in[i]) << (8 * i);
    return v;
}

// Unsigned prefix varint of 1 to 9 bytes with cumulative biases.
void write_varint(std::ostream& out, uint64_t value);
void write_varint32(std::ostream& out, uint32_t value);
// Sign in bit 0, magnitude above it. The most negative value, whose magnitude does not fit, is
// written as "negative zero" (the unsigned value 1) so that it reads back unchanged.
void write_signed_varint(std::ostream& out, int64_t value);
uint64_t signed_to_unsigned(int64_t value);
int64_t unsigned_to_signed(uint64_t value);
// Length (at most 0xFFFFFFFF; false and nothing written beyond that) followed by the bytes.
bool write_vxf_string(std::ostream& out, std::string_view text);
// `write_vxf_string` for names and descriptions: a longer text is cut to 0xFFFFFFFF bytes, so that
// the record stays complete.
void write_cut_vxf_string(std::ostream& out, std::string_view text);
bool write_vxf_bytes(std::ostream& out, const std::vector<uint8_t>& bytes);
void write_double(std::ostream& out, double value);

// Readers leave the stream failed at the end of the input and then return 0; callers test the
// stream before using a value.
uint64_t read_varint(std::istream& in);
int64_t read_signed_varint(std::istream& in);
double read_double(std::istream& in);
// Reads exactly `length` bytes, allocating only as bytes actually arrive, so that a corrupted
// length cannot reserve memory the input does not hold. False when the input ends first.
bool read_exact(std::istream& in, uint64_t length, std::string& out);
// Length varint followed by that many bytes.
bool read_vxf_string(std::istream& in, std::string& out);

}  // namespace tessel
