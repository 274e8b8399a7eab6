// Warning list shared by every receiver of layout reader events, and the one-by-one form of a
// polygon run.
#include "layout_io/reader_events.hpp"

namespace tessel::layout::detail {

void EventSink::add_warning(std::string text) {
    // The set takes a copy, which leaves `text` intact to be moved into the list.
    if (seen_warnings.insert(text).second) warnings.push_back(std::move(text));
}

std::size_t EventSink::add_polygon_run(const PolygonRun& run) {
    const LayoutRepetition single;
    const PropertiesPtr none;
    // One buffer serves the whole run; `outline` refills it for each item.
    PointList points;
    for (std::size_t i = 0; i < run.items.size(); ++i) {
        const PolygonRun::Item& item = run.items[i];
        run.outline(i, points);
        if (!add_polygon(run.cell, item.rectangle, item.layer, points, single, none, item.source_offset)) return i;
        // Item i was accepted here, yet the result is i, just as for a refused item.
        if (run.watched && run.watched->has_error()) return i;
    }
    return run.items.size();
}

void EventSink::emit_warnings(ErrorHandler& error) const {
    // With an error stored the texts are not reported, but they stay in the list.
    if (warnings.empty() || error.has_error()) return;
    std::string joined;
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        if (i > 0) joined += "; ";
        joined += warnings[i];
    }
    error.warning(joined);
}

}  // namespace tessel::layout::detail
