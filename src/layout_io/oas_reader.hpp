// Reading a whole OASIS file into a receiver of layout reader events.
#pragma once

#include <string>

#include "core/error_handler.hpp"
#include "layout_io/reader_events.hpp"

namespace tessel {
class ByteReader;
}

namespace tessel::layout {

// Reads the OASIS file on `input` (opened, format already detected, nothing consumed) into `sink`:
// units, cells and their elements, then after the END record the cell properties, the final names
// of cells known first by reference number, and the cycle test. `library_properties` receives the
// properties of the START record (null when there are none). `path` prefixes every message.
// False after an error naming the file; the sink's warnings are left for the caller to emit.
// Consecutive plain polygons reach the sink as polygon runs; without `polygon_runs` each goes on
// its own. The commonest records are decoded in place from the buffered bytes; without
// `in_place_records` every record goes through the general decoders. Either way the load is the
// same.
bool read_oasis(ByteReader& input, const std::string& path, detail::EventSink& sink,
                PropertiesPtr& library_properties, ErrorHandler& error, bool polygon_runs = true,
                bool in_place_records = true);

}  // namespace tessel::layout
