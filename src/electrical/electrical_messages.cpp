// The texts of the electrical router's messages.
#include "electrical/electrical_messages.hpp"

#include <algorithm>

#include "core/text_utils.hpp"
#include "core/units.hpp"

namespace tessel {

// The index is the net's position in `nets`, so the prefix matches the caller's numbering; a lone
// net needs none.
std::string net_message(std::span<const ElectricalNet> nets, std::size_t index, std::string_view message) {
    if (nets.size() == 1) return std::string(message);
    std::string text = "Net " + std::to_string(index) + ": ";
    text += message;
    return text;
}

std::string user_units_text(int64_t value) { return format_number(double(value) / units_per_user_length); }

std::string user_units_point_text(const Vector2i& point) {
    std::string text = "(";
    text += user_units_text(point[0]);
    text += ", ";
    text += user_units_text(point[1]);
    text += ')';
    return text;
}

std::string blocker_text(std::string_view name, const Box2i& box) {
    std::string text(name);
    text += " at " + user_units_point_text(box.min) + " to " + user_units_point_text(box.max);
    return text;
}

std::string group_metal_name(uint64_t group) { return "net " + std::to_string(group) + "'s metal"; }

// The best gap starts one above `reach`, so the strict test in `consider` still takes a blocker at
// exactly `reach`; 128 bits keep the added one from overflowing.
NearestBlocker::NearestBlocker(const Vector2i& point, int64_t reach)
    : point_(point), best_gap_(__int128(reach) + 1) {}

void NearestBlocker::consider(std::string_view name, const Box2i& box) {
    const __int128 x = point_[0], y = point_[1];
    // At most one term per axis is positive, and inside the box none is, so 0 wins. Point (0, 0)
    // against (3, -1) to (5, 7) gives 3, -5, -1, -7, hence gap 3.
    const __int128 gap = std::max({__int128(0), box.min[0] - x, x - box.max[0], box.min[1] - y, y - box.max[1]});
    if (gap >= best_gap_) return;
    best_gap_ = gap;
    text_ = blocker_text(name, box);
}

}  // namespace tessel
