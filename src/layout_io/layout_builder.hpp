// The layout builder: the receiver of reader events that makes components for a layout load, and
// recovers repeated geometry and placements into arrayed references when asked to compact.
#pragma once

#include "layout_io/reader_events.hpp"

namespace tessel::layout {

// ---- builder data (cells, groups, keys) ----
// (to be filled)

class CompactTesselBuilder : public detail::EventSink {
public:
    // ---- builder state and events ----
    // (to be filled)

    // ---- compaction ----
    // (to be filled)
};

}  // namespace tessel::layout
