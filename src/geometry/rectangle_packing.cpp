// Maximal-free-rectangles packing with five placement rules and a bin that grows until all fit.
#include "geometry/rectangle_packing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

#include "core/saturating.hpp"
#include "geometry/packing_rounds.hpp"

namespace tessel {

namespace {

constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();

bool inside(const PackingRect& a, const PackingRect& b) {
    return a.x >= b.x && a.y >= b.y && a.x + a.width <= b.x + b.width && a.y + a.height <= b.y + b.height;
}

// Bin sizes come from doubles that may be huge, infinite or (from 0/0 style aspects) not a
// number: truncated, saturated at the ends of the int64 range, NaN as 0.
int64_t truncate_saturating(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775808.0) return int64_max;
    if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

// Removes the rectangles that `remove` picks, each by moving the last one into its place; the moved
// one is tested next. Survivors keep this order, which decides later ties.
template <typename Remove>
void swap_remove_if(std::vector<PackingRect>& list, Remove remove) {
    std::size_t i = 0;
    while (i < list.size()) {
        if (remove(list[i])) {
            list[i] = list.back();
            list.pop_back();
        } else {
            ++i;
        }
    }
}

// Adds overlap(u) for every used rectangle u listed under `line`, except those `counted` says were
// added already. The overlaps are never negative, so the saturated sum does not depend on their
// order.
template <typename Overlap, typename Counted>
int64_t add_touching(int64_t length, const std::unordered_map<int64_t, std::vector<std::size_t>>& sides, int64_t line,
                     const std::vector<PackingRect>& used, Overlap overlap, Counted counted) {
    const auto found = sides.find(line);
    if (found == sides.end()) return length;
    for (std::size_t i : found->second)
        if (!counted(used[i])) length = saturating_add(length, overlap(used[i]));
    return length;
}

using uint128 = unsigned __int128;

// Σ width·height, saturating at the 128-bit maximum (2^126 per term leaves room for only a few).
double total_area(const std::vector<Vector2i>& sizes) {
    uint128 sum = 0;
    const uint128 limit = ~uint128(0);
    for (const Vector2i& size : sizes) {
        uint128 term = uint128(size[0]) * uint128(size[1]);
        sum = term > limit - sum ? limit : sum + term;
    }
    return static_cast<double>(sum);
}

}  // namespace

int64_t interval_overlap(int64_t a1, int64_t a2, int64_t b1, int64_t b2) {
    if (a2 < b1 || b2 < a1) return 0;
    return std::min(a2, b2) - std::max(a1, b1);
}

RectanglePacker::RectanglePacker(int64_t bin_width, int64_t bin_height, bool allow_rotation)
    : bin_width_(bin_width), bin_height_(bin_height), allow_rotation_(allow_rotation) {
    free_.push_back({0, 0, bin_width, bin_height});
}

int64_t RectanglePacker::contact_length(const PackingRect& c) const { return contact(c, true, true); }

int64_t RectanglePacker::contact(const PackingRect& c, bool beyond_right, bool beyond_top) const {
    int64_t length = 0;
    if (c.x == 0 || c.x + c.width == bin_width_) length = saturating_add(length, c.height);
    if (c.y == 0 || c.y + c.height == bin_height_) length = saturating_add(length, c.width);
    const int64_t right = c.x + c.width;
    const int64_t top = c.y + c.height;
    auto along_y = [&](const PackingRect& u) { return interval_overlap(u.y, u.y + u.height, c.y, top); };
    auto along_x = [&](const PackingRect& u) { return interval_overlap(u.x, u.x + u.width, c.x, right); };
    // A used rectangle on both lines of one direction (possible only without width or height)
    // counts once.
    auto none = [](const PackingRect&) { return false; };
    auto on_right = [&](const PackingRect& u) { return u.x == right; };
    auto on_top = [&](const PackingRect& u) { return u.y == top; };
    if (beyond_right) length = add_touching(length, left_sides_, right, used_, along_y, none);
    length = add_touching(length, right_sides_, c.x, used_, along_y, on_right);
    if (beyond_top) length = add_touching(length, bottom_sides_, top, used_, along_x, none);
    length = add_touching(length, top_sides_, c.y, used_, along_x, on_top);
    return length;
}

PlacementKey RectanglePacker::unranked(int method) {
    switch (static_cast<PackingMethod>(method)) {
        case PackingMethod::best_area_fit:
            return {std::numeric_limits<__int128>::max(), int64_max};
        case PackingMethod::contact_point:
            // Any contact, even none, beats the start of -1.
            return {1, int64_max};
        default:
            return {int64_max, int64_max};
    }
}

RectanglePacker::Scored RectanglePacker::scored(const PackingRect& node, const PlacementKey& key) {
    return {node, saturate_to_int64(key.primary), key.secondary};
}

RectanglePacker::Scored RectanglePacker::search(int64_t w, int64_t h, int method) const {
    PlacementKey best = unranked(method);
    PackingRect node{};
    bool found = false;
    auto consider = [&](const PackingRect& f, int64_t cw, int64_t ch) {
        const PackingRect candidate{f.x, f.y, cw, ch};
        const PlacementKey key = rank(candidate, f, method);
        if (key < best) {
            best = key;
            node = candidate;
            found = true;
        }
    };
    for (const PackingRect& f : free_) {
        if (f.width >= w && f.height >= h) consider(f, w, h);
        if (allow_rotation_ && f.width >= h && f.height >= w) consider(f, h, w);
    }
    if (!found) return {{}, int64_max, int64_max};
    return scored(node, best);
}

RectanglePacker::Scored RectanglePacker::score_placement(int64_t w, int64_t h, int method) const {
    if (method < 0 || method > 4) return {{}, int64_max, int64_max};
    Scored result = search(w, h, method);
    if (result.node.height == 0) return {{}, int64_max, int64_max};
    return result;
}

PackingRect RectanglePacker::place_one(int64_t w, int64_t h, int method) {
    if (method < 0 || method > 4) return {};
    const PackingRect node = search(w, h, method).node;
    if (node.height != 0) commit(node);
    return node;
}

std::vector<PackingRect> RectanglePacker::place_all(std::vector<Vector2i> sizes, int method) {
    if (method < 0 || method > 4) return {};
    return place_best_first(*this, std::move(sizes), method);
}

void RectanglePacker::commit(const PackingRect& used) {
    // The cuts add to new_free_ only, so the free rectangle under test stays put.
    swap_remove_if(free_, [&](const PackingRect& f) { return cut_free_rectangle(f, used); });
    merge_new_free_rectangles();
    const std::size_t index = used_.size();
    used_.push_back(used);
    left_sides_[used.x].push_back(index);
    right_sides_[used.x + used.width].push_back(index);
    bottom_sides_[used.y].push_back(index);
    top_sides_[used.y + used.height].push_back(index);
}

bool RectanglePacker::cut_free_rectangle(const PackingRect& f, const PackingRect& u) {
    if (!overlaps(f, u)) return false;
    new_free_marker_ = new_free_.size();
    if (u.y > f.y) add_new_free_rectangle({f.x, f.y, f.width, u.y - f.y});
    if (u.y + u.height < f.y + f.height)
        add_new_free_rectangle({f.x, u.y + u.height, f.width, f.y + f.height - (u.y + u.height)});
    if (u.x > f.x) add_new_free_rectangle({f.x, f.y, u.x - f.x, f.height});
    if (u.x + u.width < f.x + f.width)
        add_new_free_rectangle({u.x + u.width, f.y, f.x + f.width - (u.x + u.width), f.height});
    return true;
}

void RectanglePacker::add_new_free_rectangle(const PackingRect& rect) {
    std::size_t j = 0;
    while (j < new_free_marker_) {
        if (inside(rect, new_free_[j])) return;
        if (inside(new_free_[j], rect)) {
            --new_free_marker_;
            new_free_[j] = new_free_[new_free_marker_];
            new_free_[new_free_marker_] = new_free_.back();
            new_free_.pop_back();
        } else {
            ++j;
        }
    }
    new_free_.push_back(rect);
}

void RectanglePacker::merge_new_free_rectangles() {
    for (const PackingRect& f : free_) {
        if (new_free_.empty()) break;
        swap_remove_if(new_free_, [&](const PackingRect& r) { return inside(r, f); });
    }
    free_.insert(free_.end(), new_free_.begin(), new_free_.end());
    new_free_.clear();
    new_free_marker_ = 0;
}

std::vector<PackedRectangle> pack_rectangles(const std::vector<Vector2i>& sizes, int method, int64_t max_width,
                                             int64_t max_height, bool in_order, double aspect_ratio,
                                             double growth_factor, bool allow_rotation, ErrorHandler& errors) {
    const int64_t w_max = max_width > 0 ? max_width : int64_max;
    const int64_t h_max = max_height > 0 ? max_height : int64_max;
    const double aspect = aspect_ratio > 0 ? aspect_ratio : double(w_max) / double(h_max);
    const double growth = growth_factor > 1 ? growth_factor : 1.1;
    const bool unbounded = max_width <= 0 || max_height <= 0;

    for (const Vector2i& size : sizes) {
        if (size[0] <= 0 || size[1] <= 0) {
            errors.error("Sizes must all be positive for packing.");
            return {};
        }
    }
    if (sizes.empty()) return {};

    const double area = total_area(sizes);
    double wf = std::sqrt(aspect * area);
    double hf = std::sqrt(area / aspect);
    if (wf < 1) {
        hf = hf / wf;
        wf = 1;
    } else if (hf < 1) {
        wf = wf / hf;
        hf = 1;
    }

    // The bin of one attempt: the rounded dimensions, limited.
    auto bin = [&](double w_float, double h_float) {
        return std::pair{std::min(w_max, truncate_saturating(w_float + 0.5)),
                         std::min(h_max, truncate_saturating(h_float + 0.5))};
    };
    auto attempt = [&](std::pair<int64_t, int64_t> size) {
        std::vector<PackedRectangle> placed;
        RectanglePacker packer(size.first, size.second, allow_rotation);
        if (in_order) {
            for (std::size_t k = 0; k < sizes.size(); ++k) {
                const int64_t sw = sizes[k][0], sh = sizes[k][1];
                const PackingRect node = packer.place_one(sw, sh, method);
                if (node.width == sw && node.height == sh)
                    placed.push_back({k, node.x, node.y, false});
                else if (allow_rotation && node.width == sh && node.height == sw)
                    placed.push_back({k, node.x, node.y, true});
            }
        } else {
            const std::vector<PackingRect> nodes = packer.place_all(sizes, method);
            std::vector<Vector2i> unmatched = sizes;
            for (const PackingRect& node : nodes) {
                for (std::size_t k = 0; k < unmatched.size(); ++k) {
                    const bool straight = unmatched[k][0] == node.width && unmatched[k][1] == node.height;
                    const bool turned =
                        !straight && allow_rotation && unmatched[k][0] == node.height && unmatched[k][1] == node.width;
                    if (straight || turned) {
                        placed.push_back({k, node.x, node.y, turned});
                        unmatched[k] = {{0, 0}};
                        break;
                    }
                }
            }
        }
        return placed;
    };

    // The bin grows while one of its dimensions stays within its limit.
    auto within = [&](double w_float, double h_float) {
        return w_float <= double(w_max) || h_float <= double(h_max);
    };
    // The last dimensions that growth from (w_float, h_float) reaches within the limits, for growth
    // too slow to walk step by step. The logarithms may put the estimate a step or two off; the
    // limit test itself settles it.
    auto last_growth = [&](double w_float, double h_float) {
        auto steps_within = [&](double value, double limit) {
            return value <= limit ? std::floor(std::log(limit / value) / std::log(growth)) : 0.0;
        };
        const double k = std::max(steps_within(w_float, double(w_max)), steps_within(h_float, double(h_max)));
        double scale = k > 0 ? std::pow(growth, k) : 1.0;
        while (scale > 1 && !within(w_float * scale, h_float * scale)) scale /= growth;
        while (within(w_float * scale * growth, h_float * scale * growth)) scale *= growth;
        return std::pair{w_float * scale, h_float * scale};
    };

    // A size beyond the limits in every allowed orientation never fits, so of all attempts only the
    // last one, whose result is returned, needs packing.
    const bool hopeless = std::any_of(sizes.begin(), sizes.end(), [&](const Vector2i& size) {
        const bool straight = size[0] <= w_max && size[1] <= h_max;
        const bool turned = allow_rotation && size[1] <= w_max && size[0] <= h_max;
        return !straight && !turned;
    });

    std::vector<PackedRectangle> result;
    std::pair<int64_t, int64_t> packed_bin{-1, -1};
    int attempts = 0;
    for (int64_t step = 0;; ++step) {
        // A bin of the same integer size packs exactly as before.
        if (!hopeless && bin(wf, hf) != packed_bin) {
            packed_bin = bin(wf, hf);
            ++attempts;
            result = attempt(packed_bin);
            if (result.size() >= sizes.size()) return result;
        }
        if (attempts >= max_packing_attempts || step >= max_packing_growth_steps) {
            std::tie(wf, hf) = last_growth(wf, hf);
            break;
        }
        if (!within(wf * growth, hf * growth)) {
            // An unbounded side ends only where integers end: the bin at that end is the last one
            // the growth reaches, so a step that jumps past it packs that bin rather than stopping
            // short of room that was allowed.
            if (unbounded) {
                wf *= growth;
                hf *= growth;
            }
            break;
        }
        wf *= growth;
        hf *= growth;
    }
    return bin(wf, hf) == packed_bin ? result : attempt(bin(wf, hf));
}

}  // namespace tessel
