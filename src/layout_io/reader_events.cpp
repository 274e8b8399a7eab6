// Warning list shared by every receiver of layout reader events.
#include "layout_io/reader_events.hpp"

namespace tessel::layout::detail {

void EventSink::add_warning(std::string text) {
    if (seen_warnings.insert(text).second) warnings.push_back(std::move(text));
}

void EventSink::emit_warnings(ErrorHandler& error) const {
    if (warnings.empty() || error.has_error()) return;
    std::string joined;
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        if (i > 0) joined += "; ";
        joined += warnings[i];
    }
    error.warning(joined);
}

}  // namespace tessel::layout::detail
