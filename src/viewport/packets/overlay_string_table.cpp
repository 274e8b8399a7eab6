// Deduplicates the overlay texts and keeps their totals within what the section's u32 fields hold.
#include "viewport/packets/overlay_string_table.hpp"

#include "core/error_handler.hpp"
#include "core/text_utils.hpp"

namespace tessel {

// Gives each distinct text a fixed index in order of first insertion: the map owns the string and
// the vector points at its key, so a position in the vector equals the stored index.
bool OverlayStringTable::intern(std::string_view text, ErrorHandler& errors) {
    if (indices_.contains(text)) return true;
    if (!text.empty() && !is_valid_utf8(text)) {
        errors.error("Viewport overlay string is not valid UTF-8.");
        return false;
    }
    // The subtraction cannot wrap, because `bytes_` never passes the limit.
    if (texts_.size() >= overlay_string_limit || text.size() > overlay_string_limit - bytes_) {
        errors.error("Viewport overlay string table exceeds the packet limit.");
        return false;
    }
    const auto inserted = indices_.emplace(std::string(text), uint32_t(texts_.size())).first;
    texts_.push_back(&inserted->first);
    bytes_ += text.size();
    return true;
}

uint32_t OverlayStringTable::index(std::string_view text) const {
    const auto found = indices_.find(text);
    // 0 is also the index of the first text.
    return found == indices_.end() ? 0 : found->second;
}

}  // namespace tessel
