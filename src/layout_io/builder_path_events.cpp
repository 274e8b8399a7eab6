// The layout builder's path and label events: wires become paths of straight sections, texts
// become labels; neither is ever compacted.
#include <algorithm>
#include <limits>

#include "layout/component.hpp"
#include "layout/label.hpp"
#include "layout/path.hpp"
#include "layout_io/layout_builder.hpp"

namespace tessel::layout {

namespace {

using int128 = __int128;

// Bounds for the 128-bit checks in axis_fits; the comparisons widen them to int128 themselves.
constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();
constexpr int64_t int64_min = std::numeric_limits<int64_t>::min();

// A repetition of `point_count` points per instance stays within 2^24 expanded points.
bool expanded_points_fit(const LayoutRepetition& repetition, std::size_t point_count) {
    // A repeated event without points is refused here, which also keeps the division below from
    // dividing by zero.
    if (point_count == 0) return false;
    // Dividing the bound avoids a product of instances and points that could overflow. With 5
    // points, 2^24 / 5 rounds down to 3355443 instances at most.
    return CompactTesselBuilder::instance_count(repetition) <=
           CompactTesselBuilder::expansion_bound / point_count;
}

// The span of the coordinates along one axis, widened by the margin, stays in the int64 range.
bool axis_fits(const std::vector<Vector2i>& points, int axis, int128 margin) {
    // Reads the first point unconditionally, so the list must not be empty; add_path returns
    // before this for an empty one.
    int64_t low = points[0][axis];
    int64_t high = low;
    for (const Vector2i& p : points) {
        low = std::min(low, p[axis]);
        high = std::max(high, p[axis]);
    }
    // The subtraction runs in 128 bits because the span of two int64 values can need 65 bits. With
    // low -5, high 10 and margin 3, the ends tested are -8 and 13.
    return int128(high) - low <= int64_max && int128(low) - margin >= int64_min && int128(high) + margin <= int64_max;
}

}  // namespace

// A repeated path runs through here twice: the first pass hands each offset to add_path_instance,
// which calls back with no repetition, and that second pass builds one path. Each path is checked
// in full before it joins the cell, but instances already added stay there when a later one fails.
bool CompactTesselBuilder::add_path(std::size_t cell, Layer layer, const PointList& points, int64_t width,
                                    bool width_scales, uint32_t path_type, int64_t begin_extension,
                                    int64_t end_extension, const LayoutRepetition& repetition,
                                    const PropertiesPtr& properties, uint64_t /*source_offset*/) {
    if (repetition.kind != LayoutRepetition::none) {
        if (!expanded_points_fit(repetition, points.size())) {
            errors->error("layout expanded point count exceeds the configured bound");
            return false;
        }
        return expand_repetition(repetition, [&](const Vector2i& offset) {
            return add_path_instance(cell, layer, points, width, width_scales, path_type, begin_extension,
                                     end_extension, properties, offset);
        });
    }
    // A path on an unselected layer counts as success, and its cell index is not looked at.
    if (!layer_selected(layer)) return true;
    if (!valid_cell(cell)) return false;
    if (points.empty()) {
        // There is no first point to start the path at.
        errors->error("layout expanded point count exceeds the configured bound");
        return false;
    }
    int64_t w = 0;
    if (!scale_coordinate(width, coordinate_labels.path_width, w)) return false;
    std::vector<Vector2i> scaled;
    scaled.reserve(points.size());
    for (const Vector2i& p : points) {
        int64_t x = 0;
        int64_t y = 0;
        if (!scale_coordinate(p[0], coordinate_labels.path, x) || !scale_coordinate(p[1], coordinate_labels.path, y))
            return false;
        scaled.push_back(Vector2i{x, y});
    }
    // Caps are fractions of the width, not lengths: a begin extension of 50 on a width of 200
    // becomes 0.25. Path types other than 1, 2 and 4 keep these flat, unextended ends.
    std::array<double, 2> caps{0.0, 0.0};
    std::array<bool, 2> round{false, false};
    int64_t b = 0;
    int64_t e = 0;
    // The whole width as margin covers the half width to either side and the half-width caps of
    // type 2.
    int128 margin = w;
    if (path_type == 4) {
        if (!scale_coordinate(begin_extension, coordinate_labels.path_begin, b) ||
            !scale_coordinate(end_extension, coordinate_labels.path_end, e))
            return false;
        // A width of zero would make the quotient meaningless, so the caps then stay 0.
        if (w != 0) caps = {double(b) / double(w), double(e) / double(w)};
        // Widened before negating, since the magnitude of the least int64 does not fit in int64.
        // With width 100 and extensions 30 and -40 the margin becomes 140.
        const int128 abs_b = b < 0 ? -int128(b) : int128(b);
        const int128 abs_e = e < 0 ? -int128(e) : int128(e);
        margin += std::max(abs_b, abs_e);
    } else if (path_type == 1) {
        round = {true, true};
    } else if (path_type == 2) {
        caps = {0.5, 0.5};
    }
    if (!axis_fits(scaled, 0, margin) || !axis_fits(scaled, 1, margin)) {
        errors->error(coordinate_labels.format + " path geometry exceeds the coordinate range");
        return false;
    }
    const int64_t grid = settings.grid;
    // Widths must be multiples of `full`, coordinates and extensions only of `half`. With grid 10
    // these are 10 and 5: width 30 passes and 35 fails, coordinate 15 passes and 12 fails. A grid
    // of zero or less makes both 1, so every value passes.
    const int64_t full = grid > 0 ? grid : 1;
    const int64_t half = grid >= 4 ? grid / 2 : 1;
    if (w % full != 0 || (path_type == 4 && (b % half != 0 || e % half != 0))) {
        errors->error(coordinate_labels.format + " path width or extension is not representable on the configured Path grid");
        return false;
    }
    for (const Vector2i& p : scaled) {
        if (p[0] % half != 0 || p[1] % half != 0) {
            errors->error(coordinate_labels.format + " path coordinate is not representable on the configured Path grid");
            return false;
        }
    }
    // The first point becomes the start of the path and is erased only after the constructor has
    // read it; the points left over are the ends of the sections.
    auto path = std::make_shared<Path>(settings, scaled.front(), w, 0, caps, round, width_scales);
    scaled.erase(scaled.begin());
    path->segment(std::move(scaled), false, false, path_record_join_limit, 0, 10000, nullptr, nullptr, *errors);
    // Failure of the sections is read from the error handler; the path is then dropped before the
    // cell refers to it.
    if (errors->has_error()) return false;
    // The pointer is passed on as it is, so all instances of a repeated path refer to the same
    // properties object.
    path->properties = properties;
    cells[cell].component->structures[layer].push_back(std::move(path));
    return true;
}

// The offset is applied in file units, before add_path scales anything. The default repetition
// passed back ends the recursion after one level.
bool CompactTesselBuilder::add_path_instance(std::size_t cell, Layer layer, const PointList& points, int64_t width,
                                             bool width_scales, uint32_t path_type, int64_t begin_extension,
                                             int64_t end_extension, const PropertiesPtr& properties,
                                             const Vector2i& offset) {
    PointList moved;
    if (!translate_points(points, offset, moved)) return false;
    return add_path(cell, layer, moved, width, width_scales, path_type, begin_extension, end_extension,
                    LayoutRepetition{}, properties, 0);
}

// add_label passes the same `out` for each offset, so this relies on translate_points appending to
// the list rather than replacing it.
bool CompactTesselBuilder::append_label_instances(const PointList& positions, const Vector2i& offset,
                                                  PointList& out) {
    return translate_points(positions, offset, out);
}

// Positions are expanded in file units first and scaled afterwards: 3 positions repeated 4 times
// give 12 labels. Labels are added as they are scaled, so those before a coordinate that fails to
// scale remain in the cell.
bool CompactTesselBuilder::add_label(std::size_t cell, Layer layer, const PointList& positions,
                                     const std::string& text, int32_t anchor, double rotation, double magnification,
                                     bool x_reflection, const LayoutRepetition& repetition,
                                     const PropertiesPtr& properties, uint64_t /*source_offset*/) {
    if (!layer_selected(layer)) return true;
    PointList expanded;
    if (repetition.kind == LayoutRepetition::none) {
        expanded = positions;
    } else {
        if (!expanded_points_fit(repetition, positions.size())) {
            errors->error("layout expanded point count exceeds the configured bound");
            return false;
        }
        const bool expanded_all = expand_repetition(
            repetition, [&](const Vector2i& offset) { return append_label_instances(positions, offset, expanded); });
        if (!expanded_all) return false;
    }
    // Returning here keeps the lookup below from creating an empty label list for the layer.
    if (expanded.empty()) return true;
    if (!valid_cell(cell)) return false;
    auto& labels = cells[cell].component->labels[layer];
    for (const Vector2i& p : expanded) {
        int64_t x = 0;
        int64_t y = 0;
        if (!scale_coordinate(p[0], coordinate_labels.label, x) || !scale_coordinate(p[1], coordinate_labels.label, y))
            return false;
        auto label = std::make_shared<Label>(text, Vector2i{x, y}, rotation, magnification,
                                             static_cast<LabelAnchor>(anchor), x_reflection);
        label->properties = properties;
        labels.push_back(std::move(label));
    }
    return true;
}

}  // namespace tessel::layout
