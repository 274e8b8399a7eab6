// Construction, obstacles, targets, obstacle bucket grid and quadtree refinement of the routing mesh.
#include "electrical/electrical_mesh.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <sstream>
#include <string>

#include "core/error_handler.hpp"
#include "core/units.hpp"
#include "geometry/geometry_utils.hpp"

namespace tessel {

namespace {

constexpr uint32_t max_rules = 32;
constexpr uint32_t max_depth = 24;
// Coordinates of the squared bounds stay within +-2^62 so that sums of two of them, the doubled
// pitch and the box growth below cannot overflow int64.
constexpr int64_t max_extent = int64_t{1} << 61;
constexpr __int128 max_coordinate = __int128{1} << 62;
// Each cell becomes a dict in Python and a set of tracks in the router: two million cells is far
// beyond any useful mesh, and well within memory.
constexpr std::size_t max_cells = std::size_t{1} << 21;

// Clamps to the int64 range instead of wrapping, so a huge value stays at the correct end of the
// number line.
int64_t saturate(__int128 value) {
    constexpr __int128 low = std::numeric_limits<int64_t>::min();
    constexpr __int128 high = std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(std::clamp(value, low, high));
}

// Rounds the positive value up to a multiple of 2^level.
int64_t round_up_to_level(int64_t value, uint32_t level) {
    // With level 3 the step is 8, so 1000 stays and 1001 becomes 1008. The callers' limits on
    // extent and level keep the sum inside int64.
    const int64_t step = int64_t{1} << level;
    return (value + step - 1) / step * step;
}

// The comparison is inclusive: boxes that share only an edge or a corner touch.
bool boxes_touch(const Box2i& a, const Box2i& b) {
    return !(a.max[0] < b.min[0] || b.max[0] < a.min[0] || a.max[1] < b.min[1] || b.max[1] < a.min[1]);
}

std::string units_text(int64_t value) {
    std::ostringstream text;
    text << static_cast<double>(value) / units_per_user_length;
    return text.str();
}

// Candidate obstacle boxes (per rule) and targets of one cell, in one flat list each so that the
// whole refinement reuses one buffer per depth instead of allocating per cell.
struct Candidates {
    // Holds positions in the mesh's obstacle boxes of the same rule, not the boxes themselves.
    std::vector<int32_t> boxes;
    std::vector<std::size_t> rule_end;  // boxes of rule i end at rule_end[i], start where rule i - 1 ends
    std::vector<uint32_t> targets;
};

// Splits cells depth first. A cell of depth d reads level d and writes level d + 1, which its four
// children then read in turn. Children write only to deeper levels, so the parent's lists stay
// valid until the last child is done.
struct Refinement {
    ElectricalMesh& mesh;
    ErrorHandler& errors;
    // levels[d] holds the candidates that cells of depth d test. A side of at most 2^62 halves to
    // one unit in at most 63 splits, so the buffers are made once and never move.
    std::vector<Candidates> levels = std::vector<Candidates>(66);

    void refine(const Box2i& cell, int32_t d) {
        // After an error the remaining calls return at once, which unwinds the recursion without
        // adding cells.
        if (errors.has_error()) return;
        const std::size_t rule_count = mesh.rules.size();
        const Candidates& input = levels[static_cast<std::size_t>(d)];
        Candidates& out = levels[static_cast<std::size_t>(d) + 1];
        out.boxes.clear();
        out.rule_end.assign(rule_count, 0);
        out.targets.clear();
        bool crossed = false;
        std::size_t begin = 0;
        for (std::size_t i = 0; i < rule_count; ++i) {
            const std::vector<Box2i>& boxes = mesh.obstacle_boxes[i];
            // The flat list is walked rule by rule: each rule's part starts where the part before
            // it ended.
            for (std::size_t n = begin; n < input.rule_end[i]; ++n) {
                const int32_t k = input.boxes[n];
                const Box2i& box = boxes[static_cast<std::size_t>(k)];
                // A box dropped here is not tested again anywhere below this cell, so the lists
                // get shorter with depth.
                if (!boxes_touch(cell, box)) continue;
                out.boxes.push_back(k);
                // A box that contains the whole cell is no reason to split, since every part would
                // be covered in the same way. Only a box that covers part of the cell, or just
                // touches it, marks the cell as crossed.
                if (!box_contains(box, cell)) crossed = true;
            }
            begin = input.rule_end[i];
            out.rule_end[i] = out.boxes.size();
        }
        for (uint32_t t : input.targets) {
            const Vector2i& p = mesh.targets[t];
            // The edges are included, so a target on the line between two cells belongs to both
            // and refines both.
            if (cell.min[0] <= p[0] && p[0] <= cell.max[0] && cell.min[1] <= p[1] && p[1] <= cell.max[1])
                out.targets.push_back(t);
        }
        const bool has_target = !out.targets.empty();
        const int64_t side = cell.max[0] - cell.min[0];
        // With every width 0 the pitch never stops a target cell from splitting; depth 24 and a
        // cell of one unit do.
        const bool may_split = side >= 2 && static_cast<std::size_t>(d) + 2 < levels.size() &&
                               (mesh.max_pitch > 0 || static_cast<uint32_t>(d) < max_depth);
        // Obstacles split cells only down to the mesh depth, while a target goes on splitting
        // beyond it. Both stop when the halves would be narrower than the pitch: with pitch 500 a
        // side of 1600 splits into 800, and 800 stays whole because it is below 1000.
        const bool split = (static_cast<uint32_t>(d) < mesh.depth || has_target) &&
                           __int128{side} >= 2 * __int128{mesh.max_pitch} && (crossed || has_target) && may_split;
        if (!split) {
            // Tested before the cell is added, so the list never grows past the limit; the build
            // then discards the cells made so far.
            if (mesh.cells.size() >= max_cells) {
                errors.error("The electrical routing mesh needs more than " + std::to_string(max_cells) +
                             " cells; lower the mesh depth.");
                return;
            }
            mesh.cells.push_back(MeshCell{cell, d, has_target});
            return;
        }
        // Neighbours share the middle line exactly, with no gap between them. An odd side gives
        // unequal halves: 0 to 5 becomes 0 to 2 and 2 to 5.
        const int64_t xc = (cell.min[0] + cell.max[0]) / 2;
        const int64_t yc = (cell.min[1] + cell.max[1]) / 2;
        // The order is low x and low y first, then high x, then the same for high y; it fixes the
        // order of the finished cells.
        refine(Box2i{{cell.min[0], cell.min[1]}, {xc, yc}}, d + 1);
        refine(Box2i{{xc, cell.min[1]}, {cell.max[0], yc}}, d + 1);
        refine(Box2i{{cell.min[0], yc}, {xc, cell.max[1]}}, d + 1);
        refine(Box2i{{xc, yc}, {cell.max[0], cell.max[1]}}, d + 1);
    }
};

}  // namespace

ElectricalMesh::ElectricalMesh(std::vector<ElectricalRule> rules_, const Box<int64_t, 2>& bounds_, uint32_t depth_,
                               ErrorHandler& errors)
    : rules(std::move(rules_)), bounds(bounds_), depth(depth_) {
    // Each failed check below returns before the obstacle lists are sized, and the later calls
    // recognise a failed construction by that.
    if (rules.empty()) {
        errors.error("Electrical routing requires at least one routing layer.");
        return;
    }
    if (rules.size() > max_rules) {
        errors.error("Electrical routing supports at most " + std::to_string(max_rules) + " routing layers.");
        return;
    }
    if (depth > max_depth) {
        errors.error("Mesh depth must be between 0 and " + std::to_string(max_depth) + ".");
        return;
    }
    if (!(bounds.min[0] < bounds.max[0] && bounds.min[1] < bounds.max[1])) {
        errors.error("Electrical routing bounds must have positive area.");
        return;
    }
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const ElectricalRule& rule = rules[i];
        if (rule.width < 0) {
            errors.error("Routing width may not be negative.");
            return;
        }
        if (rule.spacing < 0) {
            errors.error("Routing spacing may not be negative.");
            return;
        }
        // Obstacles find their rule by layer, so a layer with two rules would leave the second
        // without obstacles. With at most 32 rules, comparing all pairs is cheap.
        for (std::size_t j = 0; j < i; ++j) {
            if (rules[j].layer == rule.layer) {
                errors.error("Each routing layer may carry only one rule.");
                return;
            }
        }
    }
    // Rules of width 0 do not count towards the pitch, just as their obstacles do not split cells.
    // If every width is 0 the pitch stays 0.
    for (const ElectricalRule& rule : rules)
        if (rule.width != 0) max_pitch = std::max(max_pitch, saturate(__int128{rule.width} + rule.spacing));

    // Taken in 128 bits because the difference of two int64 values may not fit into one.
    const __int128 width = __int128{bounds.max[0]} - bounds.min[0];
    const __int128 height = __int128{bounds.max[1]} - bounds.min[1];
    const __int128 extent = std::max(width, height);
    if (extent > max_extent) {
        errors.error("Electrical routing bounds are too large.");
        return;
    }
    // Picks a side that halves evenly down to cells below two pitches. Extent 10001, depth 2 and
    // pitch 500 give 10004 with cells of 2501, then 10008 with 1251, then 10016 with 626, where it
    // stops. With pitch 0 it runs up to the greatest depth.
    uint32_t level = depth;
    int64_t side = round_up_to_level(static_cast<int64_t>(extent), level);
    while (level < max_depth && __int128{side >> level} >= 2 * __int128{max_pitch}) {
        ++level;
        side = round_up_to_level(side, level);
    }
    // The square is laid around the centre of the given bounds and replaces them, so obstacles and
    // targets are later compared with the square.
    const __int128 cx = (__int128{bounds.min[0]} + bounds.max[0]) / 2;
    const __int128 cy = (__int128{bounds.min[1]} + bounds.max[1]) / 2;
    const __int128 x0 = cx - side / 2;
    const __int128 y0 = cy - side / 2;
    // Checked again here because rounding up enlarges the side and a square far from the origin
    // can pass the coordinate limit even when its extent is allowed.
    if (x0 < -max_coordinate || y0 < -max_coordinate || x0 + side > max_coordinate || y0 + side > max_coordinate) {
        errors.error("Electrical routing bounds are too large.");
        return;
    }
    bounds = Box2i{{static_cast<int64_t>(x0), static_cast<int64_t>(y0)},
                   {static_cast<int64_t>(x0 + side), static_cast<int64_t>(y0 + side)}};
    // Sizing these lists is the last step and marks the construction as successful.
    obstacles.assign(rules.size(), {});
    obstacle_boxes.assign(rules.size(), {});
}

void ElectricalMesh::add_obstacles(const Layer& layer, const std::vector<Polygon>& polygons, ErrorHandler& errors) {
    // The bucket grid and the cells are made once from the obstacles, so one added later would be
    // missing from both.
    if (built) {
        errors.error("Obstacles may not be added to a mesh that is already built.");
        return;
    }
    std::size_t rule = 0;
    while (rule < rules.size() && rules[rule].layer != layer) ++rule;
    if (rule == rules.size()) {
        errors.error("Layer (" + std::to_string(layer.layer) + ", " + std::to_string(layer.datatype) +
                     ") is not a routing layer.");
        return;
    }
    if (obstacles.size() != rules.size()) return;  // construction failed
    // Held in 128 bits so that the growth below cannot overflow before it is clamped.
    const __int128 s = rules[rule].spacing;
    for (const Polygon& polygon : polygons) {
        const Box2i b = polygon.bounds(errors);
        // Polygons already taken from this call stay in the mesh; the caller learns of the failure
        // only through the error.
        if (errors.has_error()) return;
        // The box is stored grown by the spacing: 0 to 300 with spacing 200 becomes -200 to 500.
        const Box2i grown{{saturate(b.min[0] - s), saturate(b.min[1] - s)},
                          {saturate(b.max[0] + s), saturate(b.max[1] + s)}};
        // An obstacle outside the square is kept if its spacing reaches the edge, and dropped
        // otherwise.
        if (!boxes_touch(bounds, grown)) continue;
        // Box indices are int32 in the bucket grid and the refinement lists.
        if (obstacle_boxes[rule].size() >= static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
            errors.error("Too many obstacles on one routing layer.");
            return;
        }
        // The polygon and its grown box must be added together, because one index is used for both
        // lists.
        obstacles[rule].push_back(polygon);
        obstacle_boxes[rule].push_back(grown);
    }
}

void ElectricalMesh::add_target(int64_t x, int64_t y, ErrorHandler& errors) {
    if (built) {
        errors.error("Targets may not be added to a mesh that is already built.");
        return;
    }
    // A target exactly on the edge of the square is accepted.
    if (x < bounds.min[0] || x > bounds.max[0] || y < bounds.min[1] || y > bounds.max[1]) {
        errors.error("Routing target (" + units_text(x) + ", " + units_text(y) + ") lies outside the routing bounds.");
        return;
    }
    targets.push_back(Vector2i{x, y});
}

void ElectricalMesh::index_obstacles() {
    std::size_t total = 0;
    for (const std::vector<Box2i>& boxes : obstacle_boxes) total += boxes.size();
    // For up to four obstacles a grid would not pay off; a bucket count of 1 goes with an empty
    // bucket list.
    if (total <= 4) {
        bucket_count = 1;
        return;
    }
    // At least total / 4 buckets per side squared, at most 64 x 64.
    int32_t n = 2;
    // Each doubling of n covers four times as many obstacles: 16 need 2 per side, 17 need 4 and
    // 100 need 8.
    for (std::size_t limit = 16; n < 64 && total > limit; limit *= 4) n *= 2;
    bucket_count = n;
    const int64_t side = bounds.max[0] - bounds.min[0];
    // Rounded up so that n buckets cover the whole side: 1001 over 8 buckets gives 126. It is at
    // least 1, so the division below is defined.
    bucket_size = (side + n - 1) / n;
    const std::size_t per_rule = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    buckets.assign(per_rule * rules.size(), {});
    const auto coordinate = [&](int64_t v, int64_t origin) -> std::size_t {
        // Grown boxes may stick out of the square, so positions are clamped to the outer buckets.
        // The far edge itself can come out as n and is brought back to n - 1.
        const __int128 offset = __int128{v} - origin;
        if (offset < 0) return 0;
        return static_cast<std::size_t>(std::min<__int128>(offset / bucket_size, n - 1));
    };
    for (std::size_t i = 0; i < obstacle_boxes.size(); ++i) {
        const std::vector<Box2i>& boxes = obstacle_boxes[i];
        for (std::size_t j = 0; j < boxes.size(); ++j) {
            const Box2i& box = boxes[j];
            const std::size_t c0 = coordinate(box.min[0], bounds.min[0]);
            const std::size_t c1 = coordinate(box.max[0], bounds.min[0]);
            const std::size_t r0 = coordinate(box.min[1], bounds.min[1]);
            const std::size_t r1 = coordinate(box.max[1], bounds.min[1]);
            // A box is entered in every bucket it reaches, so one index can appear in several.
            // Buckets are ordered by rule, then row, then column: with n = 8, rule 1, row 2,
            // column 3 is 64 + 16 + 3 = 83.
            for (std::size_t r = r0; r <= r1; ++r)
                for (std::size_t c = c0; c <= c1; ++c)
                    buckets[i * per_rule + r * static_cast<std::size_t>(n) + c].push_back(static_cast<int32_t>(j));
        }
    }
}

void ElectricalMesh::build(ErrorHandler& errors) {
    if (built) {
        errors.error("Mesh is already built.");
        return;
    }
    // Set before any work, so a build that fails cannot be repeated and nothing can be added after
    // it.
    built = true;
    // The test for no rules is needed as well, since without rules both lists are empty and their
    // sizes agree.
    if (obstacles.size() != rules.size() || rules.empty()) return;  // construction failed
    index_obstacles();

    Refinement refinement{*this, errors};
    Candidates& root = refinement.levels[0];
    root.rule_end.assign(rules.size(), 0);
    for (std::size_t i = 0; i < rules.size(); ++i) {
        // Obstacles of a rule with width 0 are left out of the refinement only; they are still in
        // the bucket grid.
        if (rules[i].width != 0)
            for (std::size_t k = 0; k < obstacle_boxes[i].size(); ++k) root.boxes.push_back(static_cast<int32_t>(k));
        // Set for skipped rules too, because the next rule's part starts at this value.
        root.rule_end[i] = root.boxes.size();
    }
    root.targets.resize(targets.size());
    for (std::size_t t = 0; t < targets.size(); ++t) root.targets[t] = static_cast<uint32_t>(t);
    refinement.refine(bounds, 0);
    // A partly refined mesh would leave holes in the square, so none of its cells are kept.
    if (errors.has_error()) cells.clear();
}

}  // namespace tessel
