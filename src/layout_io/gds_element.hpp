// The GDSII element being read: what its records have set so far, and the conversions of its
// names and properties.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "layout_io/reader_events.hpp"

namespace tessel::layout {

// The plain fields of one element; a reset assigns them all at once from a fresh value.
struct GdsElementFields {
    static constexpr int none = 0;
    static constexpr int boundary = 1;
    static constexpr int path = 2;
    static constexpr int sref = 3;
    static constexpr int aref = 4;
    static constexpr int text = 5;
    static constexpr int node = 6;
    static constexpr int textnode = 7;
    static constexpr int box = 8;

    int kind = none;
    uint8_t start_type = 0;      // element-start record; events and element-level messages use it
    uint64_t start_offset = 0;
    uint32_t layer = 0;
    bool layer_seen = false;
    uint32_t type = 0;           // DATATYPE, TEXTTYPE, NODETYPE or BOXTYPE
    bool type_seen = false;
    bool xy_seen = false;
    bool xy_closed = false;      // a record other than XY came after the coordinates
    int64_t width = 0;           // magnitude
    bool width_scales = true;    // the WIDTH value was not negative
    bool width_seen = false;
    int path_type = 0;
    bool path_type_seen = false;
    int64_t begin_extension = 0;
    int64_t end_extension = 0;
    bool begin_extension_seen = false;
    bool end_extension_seen = false;
    bool target_seen = false;
    uint32_t columns = 0;
    uint32_t rows = 0;
    bool colrow_seen = false;
    bool text_seen = false;
    int32_t anchor = 0;          // horizontal + 4 × vertical
    bool presentation_seen = false;
    bool x_reflection = false;
    bool strans_seen = false;
    double magnification = 1.0;
    bool mag_seen = false;
    double rotation = 0.0;       // degrees
    bool angle_seen = false;
    uint16_t pending_attribute = 0;
    bool attribute_pending = false;
};

// One element between its element-start record and ENDEL; reset after each element.
struct GdsElement : GdsElementFields {
    PointList points;            // database units
    std::string target;
    std::string text_value;
    std::vector<std::pair<int64_t, std::string>> properties;  // (attribute, value) in file order

    // Back to the defaults, keeping the storage of the point list, the texts and the properties
    // (every element of a file passes here).
    void reset();
};

// The payload as text without its final byte when that byte is 0 (one byte at most).
std::string gds_string(std::span<const uint8_t> payload);

// The element's properties under "S_GDS_PROPERTY", one [attribute, value] array per attribute: the
// last pair of each attribute wins and the list runs from the last pair to the first. Null when
// the element has none.
PropertiesPtr make_gds_properties(const GdsElement& element);

}  // namespace tessel::layout
