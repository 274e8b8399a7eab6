// GDSII stream records: reading and checking one record, the 8-byte real in both directions, and
// the buffered record writer of the GDSII export.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error_handler.hpp"
#include "core/grid.hpp"
#include "core/vector.hpp"
#include "layout_io/rational.hpp"
#include "layout_io/shape_export_notes.hpp"

namespace tessel {
class ByteReader;
class Component;
}

namespace tessel::layout {

class OutputStream;

// Record type codes used by the reader and the writer.
namespace gds {
inline constexpr uint8_t header = 0x00;
inline constexpr uint8_t bgnlib = 0x01;
inline constexpr uint8_t libname = 0x02;
inline constexpr uint8_t units = 0x03;
inline constexpr uint8_t endlib = 0x04;
inline constexpr uint8_t bgnstr = 0x05;
inline constexpr uint8_t strname = 0x06;
inline constexpr uint8_t endstr = 0x07;
inline constexpr uint8_t boundary = 0x08;
inline constexpr uint8_t path = 0x09;
inline constexpr uint8_t sref = 0x0A;
inline constexpr uint8_t aref = 0x0B;
inline constexpr uint8_t text = 0x0C;
inline constexpr uint8_t layer = 0x0D;
inline constexpr uint8_t datatype = 0x0E;
inline constexpr uint8_t width = 0x0F;
inline constexpr uint8_t xy = 0x10;
inline constexpr uint8_t endel = 0x11;
inline constexpr uint8_t sname = 0x12;
inline constexpr uint8_t colrow = 0x13;
inline constexpr uint8_t textnode = 0x14;
inline constexpr uint8_t node = 0x15;
inline constexpr uint8_t texttype = 0x16;
inline constexpr uint8_t presentation = 0x17;
inline constexpr uint8_t string = 0x19;
inline constexpr uint8_t strans = 0x1A;
inline constexpr uint8_t mag = 0x1B;
inline constexpr uint8_t angle = 0x1C;
inline constexpr uint8_t pathtype = 0x21;
inline constexpr uint8_t nodetype = 0x2A;
inline constexpr uint8_t propattr = 0x2B;
inline constexpr uint8_t propvalue = 0x2C;
inline constexpr uint8_t box = 0x2D;
inline constexpr uint8_t boxtype = 0x2E;
inline constexpr uint8_t bgnextn = 0x30;
inline constexpr uint8_t endextn = 0x31;

// Data types.
inline constexpr uint8_t no_data = 0;
inline constexpr uint8_t bit_array = 1;
inline constexpr uint8_t int16_data = 2;
inline constexpr uint8_t int32_data = 3;
inline constexpr uint8_t real4_data = 4;
inline constexpr uint8_t real8_data = 5;
inline constexpr uint8_t ascii_data = 6;

// Most points one XY record carries (a 16-bit record length over 8-byte pairs).
inline constexpr std::size_t max_xy_points = 8191;
}  // namespace gds

// One record as read. `payload` keeps its storage from record to record.
struct GdsRecord {
    uint16_t length = 0;
    uint8_t record_type = 0;
    uint8_t data_type = 0;
    uint64_t offset = 0;  // stream position of the header's first byte
    std::vector<uint8_t> payload;
};

// Reads the 4-byte header at the stream's position and checks its length and data type.
bool read_gds_record_header(ByteReader& input, GdsRecord& record, ErrorHandler& error);
// The header, then its payload. A payload cut short is reported as "GDSII record 0x<type> payload"
// at the payload's first byte.
bool read_gds_record(ByteReader& input, GdsRecord& record, ErrorHandler& error);

// Takes out the error stored since the collector was at `previous_level` (below the error level)
// and returns its text; level and message are as they were before.
std::string take_stored_error(ErrorHandler& error, int32_t previous_level);

// The exact value of a GDSII 8-byte real. Refuses a non-canonical zero and an unnormalised mantissa.
bool gds_real_to_rational(uint64_t bits, Rational& out, ErrorHandler& error);
// The same value rounded once to the nearest double; for bits that `gds_real_to_rational` accepts.
double gds_real_to_double(uint64_t bits);
// The GDSII 8-byte real nearest to the rational (56-bit mantissa, ties away from zero).
bool rational_to_gds_real(const Rational& value, uint64_t& bits, ErrorHandler& error);

// Whether a rotation in degrees is a whole number of quarter turns (within 1e-16), with the count
// of quarter turns rounded half away from zero. Works on doubles, so no rotation overflows.
bool is_quarter_turn(double rotation, double& turns);

// v / grid rounded half away from zero into a GDSII coordinate; "GDSII export requires a positive
// grid" or "GDSII coordinate exceeds the 32-bit coordinate range" (no position) otherwise.
bool to_gds_coordinate(const cpp_int& value, int32_t& out, ErrorHandler& error);
bool to_gds_coordinate(int64_t value, int32_t& out, ErrorHandler& error);

// The state of one GDSII export: the open stream, the prepared components, the options and the
// record buffer. Every record writer appends to the 64 KiB buffer and hands it to the stream
// whenever the next item does not fit, so the bytes in the file do not depend on where that
// happens. Each returns false after a reported failure; the caller stops.
class GdsWriter {
public:
    using ExportList = std::vector<std::shared_ptr<Component>>;
    using ExportMap = std::unordered_map<Component*, std::shared_ptr<Component>>;

    GdsWriter(OutputStream& output, ErrorHandler& errors) : stream(output), error(errors) {}
    GdsWriter(const GdsWriter&) = delete;
    GdsWriter& operator=(const GdsWriter&) = delete;

    bool write_gds_header(uint8_t record_type, uint8_t data_type, std::size_t payload_length);
    bool write_gds_empty_record(uint8_t record_type);
    bool write_gds_int16_record(uint8_t record_type, int16_t value, uint8_t data_type);
    bool write_gds_int32_record(uint8_t record_type, int32_t value);
    // LAYER, DATATYPE and TEXTTYPE: 2-byte integers up to 65535, 4-byte integers above.
    bool write_gds_tag_record(uint8_t record_type, uint32_t value);
    bool write_gds_u32(uint32_t value, std::string_view label);
    bool write_gds_raw16(const uint8_t bytes[2], std::string_view label);
    bool write_gds_string_record(uint8_t record_type, std::string_view text);
    // Points in grid units, written in database units (one grid step), in XY records of at most
    // 8191 points; `closed` repeats the first point at the end. Nothing for an empty list.
    bool write_gds_xy(std::span<const Vector2i> points, bool closed);
    // XY records of points already converted to database units.
    bool write_gds_xy_units(std::span<const std::array<int32_t, 2>> points);
    bool write_gds_real(const Rational& value);
    bool write_gds_real_record(uint8_t record_type, std::string_view label, double value);
    // STRANS, MAG and ANGLE of a reference or label; nothing for the identity.
    bool write_gds_transform(bool x_reflection, double rotation, double magnification);
    // Hands the buffer to the stream under `label`.
    bool flush_buffer(std::string_view label);
    // The division of coordinates by the configured grid, read once per element; null, with
    // "GDSII export requires a positive grid" reported, when the grid is not positive.
    const NearestDivider* coordinate_divider();
    // The snapping of structure outlines on this thread (`active_grid_settings`), read once per
    // element.
    const GridRounder& snap_rounder();
    // Appends bytes that form whole records or parts of one, as the record writers do.
    bool write_gds_bytes(const uint8_t* data, std::size_t size, std::string_view label) {
        return append(data, size, label);
    }

    OutputStream& stream;
    std::string path;  // the file written, named in messages of values it cannot hold; may be empty
    const ExportList* export_list = nullptr;
    const ExportMap* target_map = nullptr;
    bool paths_to_polygons = false;
    uint64_t fracture_limit = 0;
    // Rectangles at quarter turns written from their corners and coordinates divided through one
    // reciprocal. False takes every structure through its polygon and every coordinate through
    // `to_gds_coordinate`: the plain forms that the direct ones match byte for byte, kept so that
    // tests can compare the two.
    bool direct_shapes = true;
    ErrorHandler& error;
    std::tm time_stamp{};
    // Shapes of the cell being written that the file does not get.
    LeftOutShapes left_out;

private:
    bool append(const uint8_t* data, std::size_t size, std::string_view label);
    // `write_gds_xy` without `direct_shapes`.
    bool write_gds_xy_plain(std::span<const Vector2i> points, bool closed);

    std::unique_ptr<std::array<uint8_t, 65536>> buffer_ = std::make_unique<std::array<uint8_t, 65536>>();
    std::size_t fill_ = 0;
    std::optional<NearestDivider> divider_;
    std::optional<GridRounder> rounder_;
};

}  // namespace tessel::layout
