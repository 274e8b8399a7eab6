/*
 * Puts layer pairs, net members and nets into one fixed order, and recognises rectangles so that
 * contact tests can settle them by box alone. Nets are ordered through their members: only the
 * first member of each is compared. The order of members inside a net therefore decides where that
 * net goes.
 */
#include "circuit/netlist/connectivity.hpp"

#include <string_view>

namespace tessel {

std::optional<LayerPair> make_layer_pair(const Layer& a, const Layer& b) {
    if (a == b) return std::nullopt;
    return a < b ? LayerPair{a, b} : LayerPair{b, a};
}

bool NetMember::operator<(const NetMember& other) const {
    // -1 (the component's own terminals) wraps to 0 and so precedes every reference.
    const auto own = static_cast<uint64_t>(reference_index) + 1;
    const auto theirs = static_cast<uint64_t>(other.reference_index) + 1;
    if (own != theirs) return own < theirs;
    if (repetition != other.repetition) return repetition < other.repetition;
    // std::string compares as unsigned bytes through char_traits<char>::compare.
    if (const int c = std::string_view(terminal).compare(other.terminal); c != 0) return c < 0;
    return std::string_view(port).compare(other.port) < 0;
}

bool net_precedes(const Net& a, const Net& b) {
    // Nets are never empty; an empty one would sort first.
    if (a.empty() || b.empty()) return a.empty() && !b.empty();
    return a.front() < b.front();
}

bool polygon_is_rectangle(const Polygon& polygon, const Box2i& bounds) {
    if (!polygon.holes.empty() || polygon.vertices.size() != 4) return false;
    if (bounds.min[0] == bounds.max[0] || bounds.min[1] == bounds.max[1]) return false;
    unsigned corners = 0;
    for (const Vector2i& v : polygon.vertices) {
        const bool low_x = v[0] == bounds.min[0];
        const bool low_y = v[1] == bounds.min[1];
        if (!low_x && v[0] != bounds.max[0]) return false;
        if (!low_y && v[1] != bounds.max[1]) return false;
        // One bit per corner: bit 0 for low x and low y, 1 for high x, 2 for high y, 3 for both
        // high. A repeated corner leaves a bit unset: (0,0), (4,0), (4,0), (0,4) gives 0b0111, not
        // 0xF.
        corners |= 1u << ((low_x ? 0 : 1) | (low_y ? 0 : 2));
    }
    return corners == 0xF;
}

}  // namespace tessel
