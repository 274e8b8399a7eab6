// Reading a GDSII stream library into layout reader events.
#pragma once

#include <string>

#include "core/error_handler.hpp"
#include "layout_io/reader_events.hpp"

namespace tessel {
class ByteReader;
}

namespace tessel::layout {

// Reads the first library of the stream (positioned at its first record) and reports the units,
// every structure as a cell and every element, in file order, to `sink`. `path` prefixes every
// message. `library_properties` receives a new, empty Properties object once the units are read
// (GDSII libraries carry none). The first error ends the read with false; warnings go to the
// sink and, for irregular elements, are collected and sent once the library was read to its end.
// `grid` is the grid the sink snaps to, in length units: a database unit that is no multiple of it
// gets a warning.
bool read_gds_library(ByteReader& input, const std::string& path, PropertiesPtr& library_properties,
                      detail::EventSink& sink, int64_t grid, ErrorHandler& error);

}  // namespace tessel::layout
