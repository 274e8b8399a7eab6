// The texts of the electrical router's messages: net prefixes, lengths in user units and the
// description of the nearest blocker around a point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/vector.hpp"
#include "electrical/electrical_records.hpp"

namespace tessel {

// The message unchanged when the run has exactly one net, else "Net " + index + ": " + message.
std::string net_message(std::span<const ElectricalNet> nets, std::size_t index, std::string_view message);

// A grid length in user units (divided by 1e5) in the default stream form (`format_number`:
// six significant digits, general form).
std::string user_units_text(int64_t value);
// "(x, y)" in user units.
std::string user_units_point_text(const Vector2i& point);
// name + " at (x0, y0) to (x1, y1)" in user units.
std::string blocker_text(std::string_view name, const Box2i& box);
// "net " + group + "'s metal": the name of another group's wire or keep-out.
std::string group_metal_name(uint64_t group);
inline constexpr std::string_view obstacle_name = "the obstacle";

// The nearest of the blockers offered around one point, looking no farther than `reach`.
// Offer obstacles before wires: at equal gaps the first offer stays.
class NearestBlocker {
public:
    NearestBlocker(const Vector2i& point, int64_t reach);
    // `box` is the blocker's own box (its grown box taken back by the spacing). The gap is the
    // Chebyshev distance from the point to the box, 0 inside.
    void consider(std::string_view name, const Box2i& box);
    // Empty when nothing was offered within reach.
    const std::string& text() const { return text_; }

private:
    Vector2i point_;
    __int128 best_gap_;
    std::string text_;
};

}  // namespace tessel
