// Reads OASIS bytes into a recording receiver, for the reader tests.
#pragma once

#include <string>
#include <vector>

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
    bool run_body(const OasBytes& body) { return run(oas_file(body)); }
};

// Offset of the first record after START in files made by `oas_file`.
inline std::size_t oas_body_offset() { return oas_start().size(); }

inline std::string at(std::size_t offset) { return " at byte " + std::to_string(offset); }

}  // namespace tessel::test_support
