// Small OASIS decoding helpers for the writer tests: varints, strings, reals, g-deltas, point
// lists, raw inflation of CBLOCKs and a record splitter for the records the writer emits.
#pragma once

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/vector.hpp"

namespace tessel::test_support::oas {

// Reads values from a byte vector; running past the end records a test failure and yields zeros.
struct Cursor {
    // Held by reference, not copied, so the vector must outlive the cursor. A temporary vector
    // would leave it dangling.
    const std::vector<uint8_t>& bytes;
    // Index of the next unread byte. Each read moves it past what it consumed, so calls must
    // follow the order of the fields in the record.
    std::size_t pos = 0;

    bool at_end() const { return pos >= bytes.size(); }
    uint8_t byte() {
        // ADD_FAILURE does not stop the test, so decoding goes on. The zero returned here has its
        // continuation bit clear, which also ends a varint that is being read.
        if (pos >= bytes.size()) {
            ADD_FAILURE() << "read past the end at " << pos;
            return 0;
        }
        return bytes[pos++];
    }
    // Varint whose first byte gives its low k bits to `info` and its next 7 - k bits to the value.
    // Later bytes add 7 bits each, least significant group first. With k = 1, the bytes 0x83 0x01
    // give info 1 and value 1 + (1 << 6) = 65.
    uint64_t uint_bits(unsigned k, unsigned& info) {
        uint8_t b = byte();
        info = b & ((1u << k) - 1);
        uint64_t value = (b & 0x7F) >> k;
        unsigned shift = 7 - k;
        // Bit 7 says that another byte follows. The at_end() test stops the loop when the data
        // ends there, and the bits gathered so far are returned.
        while ((b & 0x80) != 0 && !at_end()) {
            b = byte();
            value |= uint64_t(b & 0x7F) << shift;
            shift += 7;
        }
        return value;
    }
    // With k = 0 the mask is empty and all 7 low bits of the first byte are value bits: 0xAC 0x02
    // gives 44 + (2 << 7) = 300.
    uint64_t uint() {
        unsigned info = 0;
        return uint_bits(0, info);
    }
    // Sign and magnitude, not two's complement: bit 0 is the sign and the rest the magnitude, so
    // 0x07 is -3.
    int64_t sint() {
        unsigned sign = 0;
        const uint64_t magnitude = uint_bits(1, sign);
        // Negating as unsigned keeps a magnitude of 2^63 defined; negating it as int64_t would
        // overflow.
        return sign != 0 ? static_cast<int64_t>(uint64_t(0) - magnitude) : static_cast<int64_t>(magnitude);
    }
    std::string string() {
        const uint64_t length = uint();
        // Compared with the bytes left rather than as pos + length, which could wrap for a huge
        // length. On failure the cursor jumps to the end, so loops that test at_end() stop.
        if (length > bytes.size() - pos) {
            ADD_FAILURE() << "string past the end at " << pos;
            pos = bytes.size();
            return {};
        }
        std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                         bytes.begin() + static_cast<std::ptrdiff_t>(pos + length));
        pos += length;
        return text;
    }
    // `size` must not exceed 8, since a 64-bit value cannot be shifted by 64 or more.
    uint64_t little_endian(unsigned size) {
        uint64_t value = 0;
        for (unsigned i = 0; i < size; ++i) value |= uint64_t(byte()) << (8 * i);
        return value;
    }
    // A real of any type as a double; `type` receives its type.
    double real(unsigned& type) {
        // Stored before the switch, so the caller learns the type even when it is invalid. Types 0
        // to 3 are an integer or its reciprocal with a sign: the bytes 3 4 give -0.25.
        type = static_cast<unsigned>(uint());
        switch (type) {
            case 0: return static_cast<double>(uint());
            case 1: return -static_cast<double>(uint());
            case 2: return 1.0 / static_cast<double>(uint());
            case 3: return -1.0 / static_cast<double>(uint());
            case 4:
            case 5: {
                // Numerator and denominator are read in separate statements because the operands
                // of one division have no fixed evaluation order. The bytes 5 3 4 give -0.75.
                const double n = static_cast<double>(uint());
                const double d = static_cast<double>(uint());
                return type == 4 ? n / d : -n / d;
            }
            case 6: {
                const uint32_t bits = static_cast<uint32_t>(little_endian(4));
                float value;
                // Copies the bit pattern; a cast from the integer would convert its numeric value
                // instead.
                std::memcpy(&value, &bits, 4);
                return value;
            }
            case 7: {
                const uint64_t bits = little_endian(8);
                double value;
                std::memcpy(&value, &bits, 8);
                return value;
            }
            default: ADD_FAILURE() << "invalid real type " << type; return 0;
        }
    }
    Vector2i g_delta() {
        unsigned info = 0;
        // Bit 0 of the first byte selects the form, so it is peeked at and left for uint_bits to
        // consume. At the end of the data the second form is taken, and its reads record the
        // failure.
        if (pos < bytes.size() && (bytes[pos] & 1) == 0) {
            // Single-integer form: bits 1 to 3 are the direction and the rest is the distance. The
            // byte 0x58 has info 8, so d = 4 and m = 5, which gives (5, 5).
            const auto m = static_cast<int64_t>(uint_bits(4, info));
            static constexpr int64_t dirs[8][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
            const unsigned d = info >> 1;
            return Vector2i{{dirs[d][0] * m, dirs[d][1] * m}};
        }
        // Two-integer form: the first has the form bit, the sign of x and then |x|; the second has
        // the sign of y and then |y|. The bytes 0x17 0x05 give (-5, -2).
        const auto x = static_cast<int64_t>(uint_bits(2, info));
        const bool negative_x = (info & 2) != 0;
        unsigned sign = 0;
        const auto y = static_cast<int64_t>(uint_bits(1, sign));
        return Vector2i{{negative_x ? -x : x, sign != 0 ? -y : y}};
    }
    // A type-4 point list: the origin (0, 0) followed by the accumulated steps.
    std::vector<Vector2i> point_list() {
        const uint64_t type = uint();
        // A different type is reported but does not stop decoding; the rest is still read as
        // g-deltas.
        EXPECT_EQ(type, 4u);
        const uint64_t count = uint();
        std::vector<Vector2i> points{Vector2i{{0, 0}}};
        // `count` steps give count + 1 points: (5, 0) and (0, 3) yield (0, 0), (5, 0), (5, 3). The
        // at_end() test keeps a wrong count from looping far past the data.
        for (uint64_t i = 0; i < count && !at_end(); ++i) points.push_back(points.back() + g_delta());
        return points;
    }
};

// `expected` must be the exact uncompressed size, since it fixes the output buffer and is checked
// against what zlib wrote.
inline std::vector<uint8_t> inflate_raw(const std::vector<uint8_t>& data, std::size_t expected) {
    std::vector<uint8_t> out(expected);
    // Zeroing the struct leaves the allocator hooks null, which makes zlib use its default ones.
    z_stream zs{};
    // Negative window bits select raw deflate data, without a zlib header or checksum, with a 32
    // KiB window.
    EXPECT_EQ(inflateInit2(&zs, -15), Z_OK);
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    // One call is enough because the input is complete and the buffer has the full size.
    // Z_STREAM_END is returned only if the whole stream fitted.
    const int result = inflate(&zs, Z_FINISH);
    EXPECT_EQ(result, Z_STREAM_END);
    EXPECT_EQ(zs.total_out, expected);
    // Input left over would mean that the compressed count covers more than the deflate stream.
    EXPECT_EQ(zs.avail_in, 0u);
    inflateEnd(&zs);
    return out;
}

// One record as the writer emits it. Integer fields go to `fields` in file order; the real
// values and their types to `reals` and `real_types`; strings to `text`; a point list to
// `points`; a repetition (type then its fields, g-deltas as two numbers) to `repetition`.
struct Record {
    uint64_t id = 0;
    uint64_t offset = 0;  // in the file, or in the inflated bytes of its CBLOCK
    bool in_cblock = false;
    // Bytes from the record ID through the last field; for a CBLOCK this includes the compressed
    // data.
    uint64_t size = 0;
    uint8_t info = 0;
    // Fields that the info byte marks absent leave no gap, so an index has a meaning only together
    // with `info`. A record 20 with info 0x63 has four entries; with info 0x20 it has just one.
    std::vector<int64_t> fields;
    std::vector<double> reals;
    std::vector<unsigned> real_types;
    std::string text;
    std::vector<Vector2i> points;
    std::vector<int64_t> repetition;
    // CBLOCK: compressed and uncompressed counts.
    uint64_t uncompressed = 0;
    uint64_t compressed = 0;
};

inline void read_repetition(Cursor& c, Record& r) {
    const uint64_t type = c.uint();
    r.repetition.push_back(static_cast<int64_t>(type));
    // The x step goes in before the y step, so a type 8 repetition takes 1 + 2 + 4 = 7 entries and
    // a type 9 takes 1 + 1 + 2 = 4.
    auto g = [&] {
        const Vector2i d = c.g_delta();
        r.repetition.push_back(d[0]);
        r.repetition.push_back(d[1]);
    };
    switch (type) {
        case 1:
            for (int i = 0; i < 4; ++i) r.repetition.push_back(static_cast<int64_t>(c.uint()));
            break;
        case 2:
        case 3:
            for (int i = 0; i < 2; ++i) r.repetition.push_back(static_cast<int64_t>(c.uint()));
            break;
        case 8:
            r.repetition.push_back(static_cast<int64_t>(c.uint()));
            r.repetition.push_back(static_cast<int64_t>(c.uint()));
            g();
            g();
            break;
        case 9:
            r.repetition.push_back(static_cast<int64_t>(c.uint()));
            g();
            break;
        default: ADD_FAILURE() << "unexpected repetition type " << type;
    }
}

inline void read_real(Cursor& c, Record& r) {
    unsigned type = 0;
    // The real is decoded in its own statement because that call sets `type`. Both vectors grow
    // together, so index i refers to the same real in each.
    r.reals.push_back(c.real(type));
    r.real_types.push_back(type);
}

// Splits the bytes (after the magic, or the inflated bytes of a CBLOCK) into records; CBLOCKs are
// inflated and their records follow in place, marked `in_cblock`.
inline void split_records(const std::vector<uint8_t>& bytes, std::size_t start, bool in_cblock,
                          std::vector<Record>& out) {
    Cursor c{bytes, start};
    auto u = [&] { return static_cast<int64_t>(c.uint()); };
    // Records carry no length, so each case has to consume exactly its own fields. One field too
    // few or too many would make the next ID come from the wrong byte.
    while (!c.at_end()) {
        Record r;
        r.offset = c.pos;
        r.in_cblock = in_cblock;
        r.id = c.uint();
        switch (r.id) {
            case 1:
                r.text = c.string();
                read_real(c, r);
                r.fields.push_back(u());
                break;
            case 2: {
                // The table offsets are expected here and not in record 1, whose case reads none
                // after its flag. They fill fields[0] to fields[11]; the padding length is
                // fields[12].
                for (int i = 0; i < 12; ++i) r.fields.push_back(u());
                const std::string padding = c.string();
                EXPECT_EQ(padding, std::string(padding.size(), '\0'));
                r.fields.push_back(static_cast<int64_t>(padding.size()));
                r.fields.push_back(u());  // validation scheme
                break;
            }
            case 4:
            case 6:
            case 8:
            case 10:
                r.text = c.string();
                r.fields.push_back(u());
                break;
            case 13: r.fields.push_back(u()); break;
            case 17:
            case 18:
                r.info = c.byte();
                if ((r.info & 0x80) != 0) r.fields.push_back(u());
                // Reals are stored in the order magnification, angle. When only one bit is set,
                // reals[0] may be either, so `info` has to be checked.
                if (r.id == 18 && (r.info & 0x04) != 0) read_real(c, r);
                if (r.id == 18 && (r.info & 0x02) != 0) read_real(c, r);
                if ((r.info & 0x20) != 0) r.fields.push_back(c.sint());
                if ((r.info & 0x10) != 0) r.fields.push_back(c.sint());
                if ((r.info & 0x08) != 0) read_repetition(c, r);
                break;
            case 19:
                // Bit meanings change between records: 0x08 announces y here but a repetition in
                // records 17 and 18, and here the repetition bit is 0x04.
                r.info = c.byte();
                if ((r.info & 0x40) != 0) r.fields.push_back(u());
                if ((r.info & 0x01) != 0) r.fields.push_back(u());
                if ((r.info & 0x02) != 0) r.fields.push_back(u());
                if ((r.info & 0x10) != 0) r.fields.push_back(c.sint());
                if ((r.info & 0x08) != 0) r.fields.push_back(c.sint());
                if ((r.info & 0x04) != 0) read_repetition(c, r);
                break;
            case 20:
                r.info = c.byte();
                // The order of these tests is the order of the fields in the file, not of the bits
                // in the info byte: layer and datatype come before width and height.
                if ((r.info & 0x01) != 0) r.fields.push_back(u());
                if ((r.info & 0x02) != 0) r.fields.push_back(u());
                if ((r.info & 0x40) != 0) r.fields.push_back(u());
                if ((r.info & 0x20) != 0) r.fields.push_back(u());
                if ((r.info & 0x10) != 0) r.fields.push_back(c.sint());
                if ((r.info & 0x08) != 0) r.fields.push_back(c.sint());
                break;
            case 21:
            case 22:
                r.info = c.byte();
                if ((r.info & 0x01) != 0) r.fields.push_back(u());
                if ((r.info & 0x02) != 0) r.fields.push_back(u());
                if (r.id == 22 && (r.info & 0x40) != 0) r.fields.push_back(u());
                if (r.id == 22 && (r.info & 0x80) != 0) {
                    const uint64_t scheme = c.uint();
                    r.fields.push_back(static_cast<int64_t>(scheme));
                    // Bits 2 and 3 describe the start of the path and bits 0 and 1 its end; the
                    // value 3 means that an explicit extension follows. Scheme 13 (binary 1101)
                    // has one for the start only.
                    if (((scheme >> 2) & 3) == 3) r.fields.push_back(c.sint());
                    if ((scheme & 3) == 3) r.fields.push_back(c.sint());
                }
                // The points stay relative to (0, 0); the position read next goes to `fields` and
                // is not added to them.
                if ((r.info & 0x20) != 0) r.points = c.point_list();
                if ((r.info & 0x10) != 0) r.fields.push_back(c.sint());
                if ((r.info & 0x08) != 0) r.fields.push_back(c.sint());
                break;
            case 27:
                r.info = c.byte();
                if ((r.info & 0x01) != 0) r.fields.push_back(u());
                if ((r.info & 0x02) != 0) r.fields.push_back(u());
                if ((r.info & 0x20) != 0) r.fields.push_back(u());
                if ((r.info & 0x10) != 0) r.fields.push_back(c.sint());
                if ((r.info & 0x08) != 0) r.fields.push_back(c.sint());
                break;
            case 28: {
                r.info = c.byte();
                if ((r.info & 0x06) == 0x06) r.fields.push_back(u());
                uint64_t count = r.info >> 4;
                // The count sits in the high four bits, and 15 means that the real count follows
                // as an integer. Info 0x26 has two values, while 0xF6 reads the count.
                if (count == 15) count = c.uint();
                r.fields.push_back(static_cast<int64_t>(count));
                for (uint64_t i = 0; i < count && !c.at_end(); ++i) {
                    const uint64_t type = c.uint();
                    // The type goes into `fields` before its value. A type 7 value goes to `reals`
                    // instead, so it takes one entry here where the other types take two.
                    r.fields.push_back(static_cast<int64_t>(type));
                    if (type == 8 || type == 14) {
                        r.fields.push_back(u());
                    } else if (type == 9) {
                        r.fields.push_back(c.sint());
                    } else if (type == 7) {
                        const uint64_t bits = c.little_endian(8);
                        double value;
                        std::memcpy(&value, &bits, 8);
                        r.reals.push_back(value);
                        r.real_types.push_back(7);
                    } else {
                        ADD_FAILURE() << "unexpected property value type " << type;
                    }
                }
                break;
            }
            case 34: {
                EXPECT_EQ(c.uint(), 0u);
                r.uncompressed = c.uint();
                r.compressed = c.uint();
                const std::vector<uint8_t> data(bytes.begin() + static_cast<std::ptrdiff_t>(c.pos),
                                                bytes.begin() + static_cast<std::ptrdiff_t>(c.pos + r.compressed));
                // The compressed bytes are skipped before the size is taken, so the size covers
                // them.
                c.pos += r.compressed;
                r.size = c.pos - r.offset;
                // Added before the recursive call so that the CBLOCK precedes the records it
                // holds. Their offsets start again at 0.
                out.push_back(r);
                split_records(inflate_raw(data, r.uncompressed), 0, true, out);
                // Starts the next pass of the while loop, so the common code below does not add
                // the CBLOCK a second time.
                continue;
            }
            default:
                ADD_FAILURE() << "unexpected record " << r.id << " at " << r.offset;
                // Without the layout of a record its end is unknown, so splitting stops; the
                // records before it stay in `out`.
                return;
        }
        r.size = c.pos - r.offset;
        out.push_back(std::move(r));
    }
}

// The records of a whole file; checks the magic first.
inline std::vector<Record> file_records(const std::vector<uint8_t>& bytes) {
    static const std::string magic = "%SEMI-OASIS\r\n";
    std::vector<Record> records;
    // The length is tested first, since forming begin() + 13 on a shorter vector would be
    // undefined.
    if (bytes.size() < magic.size() || std::string(bytes.begin(), bytes.begin() + 13) != magic) {
        ADD_FAILURE() << "missing OASIS magic";
        return records;
    }
    // Starting behind the magic in the full vector, rather than on a cut copy, keeps the offsets
    // of top-level records relative to the file.
    split_records(bytes, magic.size(), false, records);
    return records;
}

// The records with the given ID, in order.
inline std::vector<Record> records_with_id(const std::vector<Record>& records, uint64_t id) {
    std::vector<Record> found;
    // Records from inside CBLOCKs match as well; `in_cblock` tells them apart. The results are
    // copies.
    for (const Record& r : records)
        if (r.id == id) found.push_back(r);
    return found;
}

}  // namespace tessel::test_support::oas
