// Packing of axis-parallel rectangles into one growing bin with maximal free rectangles.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "core/error_handler.hpp"
#include "core/vector.hpp"

namespace tessel {

// Lengths are int64 grid units; (x, y) is the corner with the smallest coordinates.
struct PackingRect {
    int64_t x = 0;
    int64_t y = 0;
    int64_t width = 0;
    int64_t height = 0;
    friend constexpr bool operator==(const PackingRect&, const PackingRect&) = default;
};

// Where the input rectangle `index` went; `rotated`: placed with width and height exchanged.
struct PackedRectangle {
    uint64_t index = 0;
    int64_t x = 0;
    int64_t y = 0;
    bool rotated = false;
    friend constexpr bool operator==(const PackedRectangle&, const PackedRectangle&) = default;
};

// Placement rules; lower scores win.
enum class PackingMethod : int {
    best_short_side_fit = 0,
    best_long_side_fit = 1,
    best_area_fit = 2,
    bottom_left = 3,
    contact_point = 4,
};

// [a1, a2] ∩ [b1, b2] as a length; 0 when they are apart.
int64_t interval_overlap(int64_t a1, int64_t a2, int64_t b1, int64_t b2);

// Whether the interiors of `free` and `used` meet: exactly the free rectangles that a placement
// overlaps are cut by it.
constexpr bool overlaps(const PackingRect& f, const PackingRect& u) {
    return !(u.x >= f.x + f.width || u.x + u.width <= f.x || u.y >= f.y + f.height || u.y + u.height <= f.y);
}

// The rank of a candidate placement under one rule: lower is better, compared as (primary,
// secondary). The area of best area fit needs the 128 bits.
struct PlacementKey {
    __int128 primary = 0;
    int64_t secondary = 0;
    friend constexpr bool operator==(const PlacementKey&, const PlacementKey&) = default;
    friend constexpr bool operator<(const PlacementKey& a, const PlacementKey& b) {
        return a.primary < b.primary || (a.primary == b.primary && a.secondary < b.secondary);
    }
};

// The state of one bin: used rectangles in placement order and the maximal free rectangles (they
// may overlap one another; their order decides ties). Sizes and rectangles are non-negative
// (`pack_rectangles` passes positive sizes only).
class RectanglePacker {
public:
    struct Scored {
        PackingRect node;
        int64_t primary = 0;
        int64_t secondary = 0;
    };

    RectanglePacker(int64_t bin_width, int64_t bin_height, bool allow_rotation);

    // The rectangle placed by `method` (codes of `PackingMethod`), or all zeros when it fits nowhere.
    PackingRect place_one(int64_t width, int64_t height, int method);
    // Places the best-scoring remaining size each round until none fits, the earliest remaining size
    // winning a tie; the chosen size's place in the list is taken by the last one.
    std::vector<PackingRect> place_all(std::vector<Vector2i> sizes, int method);
    // The best position of one size and its scores; (maximum, maximum) when it fits nowhere or the
    // method is unknown. The first free rectangle (straight before turned) wins a tie of ranks.
    Scored score_placement(int64_t width, int64_t height, int method) const;
    // Records a placement and cuts the free rectangles it overlaps. The others stay at the front of
    // the free list, in an order of their own; the new parts follow them.
    void commit(const PackingRect& used);
    // Sum of the lengths along which a candidate touches the bin border and the used rectangles.
    int64_t contact_length(const PackingRect& candidate) const;

    // The rank by `method` (0 to 4) of `candidate`, a size placed at the corner of `free`, one of
    // the free rectangles. A candidate competes only when it ranks below `unranked(method)`.
    PlacementKey rank(const PackingRect& candidate, const PackingRect& free, int method) const;
    static PlacementKey unranked(int method);
    // The scores of a placement from its rank.
    static Scored scored(const PackingRect& node, const PlacementKey& key);

    bool allow_rotation() const { return allow_rotation_; }
    const std::vector<PackingRect>& used_rectangles() const { return used_; }
    const std::vector<PackingRect>& free_rectangles() const { return free_; }

private:
    Scored search(int64_t width, int64_t height, int method) const;
    // contact_length, leaving out the used rectangles beyond the candidate's right or top side
    // when told that none of them touches it.
    int64_t contact(const PackingRect& candidate, bool beyond_right, bool beyond_top) const;
    bool cut_free_rectangle(const PackingRect& free, const PackingRect& used);
    void add_new_free_rectangle(const PackingRect& rect);
    void merge_new_free_rectangles();

    int64_t bin_width_;
    int64_t bin_height_;
    bool allow_rotation_;
    std::vector<PackingRect> used_;
    // Indices into used_ by the coordinate of each side: a candidate touches a used rectangle only
    // along a line where one of its sides meets the opposite side of the other.
    using SideIndex = std::unordered_map<int64_t, std::vector<std::size_t>>;
    SideIndex left_sides_;
    SideIndex right_sides_;
    SideIndex bottom_sides_;
    SideIndex top_sides_;
    std::vector<PackingRect> free_;
    std::vector<PackingRect> new_free_;
    std::size_t new_free_marker_ = 0;  // new_free_[0, marker) came from earlier cuts of this placement
};

// Defined here so that the packing rounds, which rank far more candidates than they place, inline it.
inline PlacementKey RectanglePacker::rank(const PackingRect& candidate, const PackingRect& f, int method) const {
    const int64_t leftover_w = f.width - candidate.width;
    const int64_t leftover_h = f.height - candidate.height;
    const int64_t short_side = std::min(leftover_w, leftover_h);
    const int64_t long_side = std::max(leftover_w, leftover_h);
    switch (static_cast<PackingMethod>(method)) {
        case PackingMethod::best_short_side_fit:
            return {short_side, long_side};
        case PackingMethod::best_long_side_fit:
            return {long_side, short_side};
        case PackingMethod::best_area_fit:
            return {__int128(f.width) * f.height - __int128(candidate.width) * candidate.height, short_side};
        case PackingMethod::bottom_left:
            return {f.y + candidate.height, f.x};
        case PackingMethod::contact_point: {
            // No used rectangle overlaps a free one, so one whose side lies on a line inside the
            // free rectangle touches the candidate nowhere.
            const bool beyond_right = !(candidate.width > 0 && candidate.width < f.width);
            const bool beyond_top = !(candidate.height > 0 && candidate.height < f.height);
            return {-__int128(contact(candidate, beyond_right, beyond_top)), std::numeric_limits<int64_t>::max()};
        }
    }
    return unranked(method);
}

// Packing attempts of one call are bounded. A growth factor close to 1 would otherwise take
// unboundedly many steps before both dimensions pass their maxima: bins whose integer size repeats
// are not packed again, a size that exceeds the limits in every allowed orientation packs only the
// last bin of the growth, and after this many packings (or growth steps) the growth jumps to its
// last bin, which is packed and returned.
inline constexpr int max_packing_attempts = 1000;
inline constexpr int64_t max_packing_growth_steps = 1000000;

// Packs `sizes` (width, height > 0) into one bin that starts at their total area with
// `aspect_ratio` (≤ 0: max_width ÷ max_height) and grows by `growth_factor` (≤ 1: 1.1) until all fit
// or both dimensions exceed their maxima (≤ 0: unbounded; with an unbounded side, a step past the
// end of the integer range packs the bin at that end last). Placements in the order made; rectangles
// that did not fit in the last attempt are missing. A non-positive size reports "Sizes must all be
// positive for packing." and gives nothing.
std::vector<PackedRectangle> pack_rectangles(const std::vector<Vector2i>& sizes, int method, int64_t max_width,
                                             int64_t max_height, bool in_order, double aspect_ratio,
                                             double growth_factor, bool allow_rotation, ErrorHandler& errors);

}  // namespace tessel
