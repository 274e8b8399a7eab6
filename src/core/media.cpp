// Comparison, copy and text form of a media pair.
#include "core/media.hpp"

namespace tessel {

namespace {

// Compares, deep-copies and prints a pair of media slot by slot, leaving the material itself to
// each medium's own operations. Either pointer may be null, and the virtual comparison runs only
// when both are set.
bool same_slot(const std::shared_ptr<Medium>& a, const std::shared_ptr<Medium>& b) {
    if (!b) return !a;
    return a && b->equals(a);
}

}  // namespace

bool operator==(const Media& a, const Media& b) {
    return same_slot(a.optical, b.optical) && same_slot(a.electrical, b.electrical);
}

Media Media::copy() const {
    Media result;
    if (optical) result.optical = optical->copy(true);
    if (electrical) result.electrical = electrical->copy(true);
    return result;
}

std::string Media::to_string(bool repr) const {
    // A lone electrical medium still gets the braces and its key, so the bare form means optical.
    if (optical && !electrical) return optical->to_string(repr);
    std::string text = "{";
    if (optical) text += "\"optical\": " + optical->to_string(repr);
    if (electrical) {
        if (optical) text += ", ";
        text += "\"electrical\": " + electrical->to_string(repr);
    }
    return text + "}";
}

}  // namespace tessel
