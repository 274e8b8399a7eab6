// Byte-level encodings of the vxf format: prefix varints, signed varints, texts, doubles.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tessel {

class ByteReader;

// The 8 bytes that open a vxf stream of every version, before the 16-bit version field.
inline constexpr char vxf_identifier[8] = {'Q', 'U', 'O', 'R', 'V', 'X', 'F', '\0'};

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

// Readers leave the reader failed at the end of the input and then return 0; callers test the
// reader before using a value.
uint64_t read_varint(ByteReader& in);
int64_t read_signed_varint(ByteReader& in);
double read_double(ByteReader& in);
// Length varint followed by that many bytes (`ByteReader::read_bytes`: memory grows only with the
// bytes that arrive).
bool read_vxf_string(ByteReader& in, std::string& out);

}  // namespace tessel
