// Reads OASIS bytes into a recording receiver, for the reader tests.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/byte_reader.hpp"
#include "layout_io/layout_streams.hpp"
#include "layout_io/oas_reader.hpp"
#include "../support/layout_files.hpp"
#include "oas_bytes.hpp"
#include "recording_sink.hpp"

namespace tessel::test_support {

struct OasRead {
    ErrorHandler error;
    RecordingSink sink{&error};
    layout::PropertiesPtr library;
    bool ok = false;

    // Delivers the bytes in small pieces, so every value may straddle a read.
    bool run(const std::vector<uint8_t>& bytes, std::size_t chunk = 7) {
        BytesInput input(bytes, chunk);
        ok = layout::read_oasis(input, "f.oas", sink, library, error);
        return ok;
    }
    // Reads the bytes from memory, a source whose size is known.
    bool run_sized(const std::vector<uint8_t>& bytes) {
        ByteReader input{std::span<const uint8_t>(bytes)};
        ok = layout::read_oasis(input, "f.oas", sink, library, error);
        return ok;
    }
    bool run_body(const OasBytes& body) { return run(oas_file(body)); }
};

// Offset of the first record after START in files made by `oas_file`.
inline std::size_t oas_body_offset() { return oas_start().size(); }

inline std::string at(std::size_t offset) { return " at byte " + std::to_string(offset); }

// ---- records ----

inline OasBytes oas_cell(const std::string& name) {
    OasBytes bytes;
    bytes.u(14).str(name);
    return bytes;
}

inline OasBytes oas_cell_ref(uint64_t reference) {
    OasBytes bytes;
    bytes.u(13).u(reference);
    return bytes;
}

// RECTANGLE on layer 1/0, 10 × 20 at (x, y), every field given.
inline OasBytes oas_rectangle(int64_t x = 0, int64_t y = 0) {
    OasBytes bytes;
    bytes.u(20).raw({0x7B}).u(1).u(0).u(10).u(20).s(x).s(y);
    return bytes;
}

// PROPERTY with a literal name and one unsigned value.
inline OasBytes oas_property(const std::string& name, uint64_t value) {
    OasBytes bytes;
    bytes.u(28).raw({0x14}).str(name).u(8).u(value);
    return bytes;
}

inline OasBytes oas_pads(std::size_t count) {
    OasBytes bytes;
    bytes.bytes.assign(count, 0);
    return bytes;
}

// Reads a cell "TOP" holding `records`; `failure` gives the message of a failure at the record that
// starts `offset` bytes into `records`.
struct CellRead {
    OasRead read;
    bool ok = false;
    std::size_t base = 0;
    explicit CellRead(const OasBytes& records) {
        OasBytes body = oas_cell("TOP");
        base = oas_body_offset() + body.size();
        body.append(records);
        ok = read.run_body(body);
    }
    std::string failure(const std::string& record, std::size_t offset, const std::string& detail) const {
        return "f.oas: " + record + at(base + offset) + ": " + detail;
    }
    std::string failure(const std::string& record, const std::string& detail) const {
        return failure(record, 0, detail);
    }
};

}  // namespace tessel::test_support
