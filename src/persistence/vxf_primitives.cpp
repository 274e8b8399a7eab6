// vxf varints, texts and doubles, bit for bit.
#include "persistence/vxf_primitives.hpp"

#include <array>
#include <bit>
#include <limits>

#include "core/byte_order.hpp"
#include "core/byte_reader.hpp"

namespace tessel {

namespace {
// bias[k] = sum of 2^(7j) for j = 1..k
constexpr std::array<uint64_t, 9> bias = {
    0ull,
    128ull,
    16512ull,
    2113664ull,
    270549120ull,
    34630287488ull,
    4432676798592ull,
    567382630219904ull,
    72624976668147840ull,
};
}  // namespace

// The number of leading one bits in the first byte is the number k of bytes that follow. Each
// length starts where the shorter one ends: 300 lies past bias[1], so k is 1 and a is 172; its low
// 6 bits (44) join the prefix as 0xAC and the rest (2) follows, giving AC 02.
void write_varint(std::ostream& out, uint64_t u) {
    char buffer[9];
    if (u < 128) {
        buffer[0] = static_cast<char>(u);
        out.write(buffer, 1);
        return;
    }
    // The longest form holds the value itself, without a bias. Taking it out here also keeps k at
    // 7 or below in the search that follows, within the table.
    if (u >= bias[8]) {
        buffer[0] = static_cast<char>(0xFF);
        store_le(buffer + 1, u);
        out.write(buffer, 9);
        return;
    }
    int k = 1;
    while (u >= bias[k + 1]) ++k;
    uint64_t a = u - bias[k];
    // The prefix is k ones and a zero. At k = 7 it is 0xFE, which leaves no room for value bits.
    auto first = static_cast<uint8_t>((0xFFu << (8 - k)) & 0xFFu);
    first |= static_cast<uint8_t>(a & ((1u << (7 - k)) - 1));
    buffer[0] = static_cast<char>(first);
    uint64_t rest = a >> (7 - k);
    for (int i = 0; i < k; ++i) buffer[1 + i] = static_cast<char>(rest >> (8 * i));
    out.write(buffer, 1 + k);
}

void write_varint32(std::ostream& out, uint32_t value) { write_varint(out, value); }

uint64_t signed_to_unsigned(int64_t v) {
    // Negating this value would overflow. The code 1 is free for it because zero is encoded as 0.
    if (v == std::numeric_limits<int64_t>::min()) return 1;
    if (v >= 0) return static_cast<uint64_t>(v) << 1;
    return (static_cast<uint64_t>(-v) << 1) | 1;
}

int64_t unsigned_to_signed(uint64_t u) {
    if (u == 1) return std::numeric_limits<int64_t>::min();
    auto m = static_cast<int64_t>(u >> 1);
    return (u & 1) ? -m : m;
}

void write_signed_varint(std::ostream& out, int64_t value) { write_varint(out, signed_to_unsigned(value)); }

bool write_vxf_string(std::ostream& out, std::string_view text) {
    if (text.size() > 0xFFFFFFFFull) return false;
    write_varint32(out, static_cast<uint32_t>(text.size()));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return true;
}

void write_cut_vxf_string(std::ostream& out, std::string_view text) {
    write_vxf_string(out, text.substr(0, 0xFFFFFFFFull));
}

bool write_vxf_bytes(std::ostream& out, const std::vector<uint8_t>& bytes) {
    return write_vxf_string(out, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void write_double(std::ostream& out, double value) {
    char buffer[8];
    store_le_f64(buffer, value);
    out.write(buffer, 8);
}

// A value of 0 is also what a failed read returns, so only the reader's state tells the two apart.
uint64_t read_varint(ByteReader& in) {
    const int f = in.get();
    if (f < 0) return 0;
    const auto first = static_cast<uint8_t>(f);
    if (first < 0x80) return first;
    uint8_t buffer[8];
    if (first == 0xFF) {
        if (!in.read(buffer, 8)) return 0;
        return load_le<uint64_t>(buffer);
    }
    // The forms handled above leave first bytes from 0x80 to 0xFE, so k runs from 1 to 7 and the
    // buffer suffices.
    const int k = std::countl_one(first);
    if (!in.read(buffer, static_cast<std::size_t>(k))) return 0;
    uint64_t rest = 0;
    for (int i = 0; i < k; ++i) rest |= uint64_t(buffer[i]) << (8 * i);
    const uint64_t a = (first & ((1u << (7 - k)) - 1)) + (rest << (7 - k));
    return a + bias[k];
}

int64_t read_signed_varint(ByteReader& in) { return unsigned_to_signed(read_varint(in)); }

double read_double(ByteReader& in) {
    uint8_t buffer[8];
    if (!in.read(buffer, 8)) return 0.0;
    return load_le_f64(buffer);
}

// The length is not compared with the bytes left here, unlike in VxfStream::read_text.
bool read_vxf_string(ByteReader& in, std::string& out) {
    const uint64_t length = read_varint(in);
    if (!in) return false;
    return in.read_bytes(out, length);
}

}  // namespace tessel
