// Telling layout formats apart: GDSII or OASIS by content when reading, by file name when writing.
#pragma once

#include <string>

#include "core/error_handler.hpp"

namespace tessel {
class ByteReader;
}

namespace tessel::layout {

constexpr int layout_format_unknown = 0;
constexpr int layout_format_gds = 1;
constexpr int layout_format_oasis = 2;

// Peeks at the first 13 bytes (consuming nothing) and sets `kind`; false after a stream message
// with label "layout format".
bool detect_layout_format(ByteReader& input, int& kind, ErrorHandler& error);

// ".oas", ".OAS", ".oasis" or ".OASIS" ending a longer name.
bool is_oasis_file(const std::string& path);

}  // namespace tessel::layout
