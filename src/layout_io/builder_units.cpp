// The layout builder's lifecycle, its unit conversion and the coordinate routines of its events.
#include <deque>
#include <limits>

#include "core/properties.hpp"
#include "layout/component.hpp"
#include "layout_io/compact_spill.hpp"
#include "layout_io/layout_builder.hpp"

namespace tessel::layout {

namespace {

constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();
constexpr int64_t int64_min = std::numeric_limits<int64_t>::min();

bool fits_int64(const cpp_int& value) { return value >= int64_min && value <= int64_max; }

}  // namespace

CompactTesselBuilder::CompactTesselBuilder(std::shared_ptr<Technology> technology_, const LayerFilter& layers,
                                           const std::vector<std::string>& cell_names_, bool compact_,
                                           std::string temp_dir_, GridSettings settings_, ErrorHandler& errors_)
    : technology(std::move(technology_)),
      layer_filter(&layers),
      cell_names(&cell_names_),
      compact(compact_),
      settings(settings_),
      errors(&errors_),
      temp_dir(std::move(temp_dir_)) {
    set_source_format("GDSII");
}

void CompactTesselBuilder::set_source_format(std::string_view format) {
    const std::string name(format);
    coordinate_labels = CoordinateLabels{name,
                                         name + " area coordinate",
                                         name + " path width",
                                         name + " path coordinate",
                                         name + " path begin extension",
                                         name + " path end extension",
                                         name + " label coordinate",
                                         name == "GDSII" ? "GDSII SREF coordinate" : name + " placement coordinate"};
}

CompactTesselBuilder::~CompactTesselBuilder() {
    release_temporary_file(spill_file);
}

bool CompactTesselBuilder::set_units(const Rational& ratio) {
    scale = ratio;
    FastFactor fast;
    if (layout::fast_factor(scale, fast)) {
        fast_factor = fast.factor;
        fast_limit = fast.limit;
    }
    return true;
}

bool CompactTesselBuilder::scale_coordinate_slowly(int64_t value, const std::string& label, int64_t& out) const {
    const int64_t f = fast_factor;
    if (f != 0 && value >= -fast_limit && value <= fast_limit) {
        // The overflow test of the multiplication replaces two divisions by f (it fails exactly
        // outside [-floor(2^63 / f), floor((2^63 - 1) / f)]).
        int64_t product = 0;
        if (__builtin_mul_overflow(value, f, &product)) {
            errors->error(label + ": scaled value is outside the coordinate range");
            return false;
        }
        out = product;
        return true;
    }
    return scale_by_rational(value, scale, int64_min, int64_max, out, *errors, label);
}

bool CompactTesselBuilder::scale_fraction(const cpp_int& n, const cpp_int& d, const std::string& label,
                                          int64_t& out) const {
    if (d <= 0 || scale.denominator <= 0) {
        errors->error(label + ": invalid denominator");
        return false;
    }
    const cpp_int numerator = n * scale.numerator;
    const cpp_int denominator = d * scale.denominator;
    cpp_int rounded = round_divide(abs(numerator), denominator);
    if (numerator < 0) rounded = -rounded;
    if (!fits_int64(rounded)) {
        errors->error(label + ": scaled value is outside the coordinate range");
        return false;
    }
    out = static_cast<int64_t>(rounded);
    return true;
}

bool CompactTesselBuilder::repetition_offset(const LayoutRepetition& repetition, uint32_t i, uint32_t j,
                                             Vector2i& out) const {
    const cpp_int column_divisor = repetition.column_divisor;
    const cpp_int row_divisor = repetition.row_divisor;
    const cpp_int d = column_divisor * row_divisor;
    const cpp_int nx = cpp_int(i) * repetition.column_step[0] * row_divisor +
                       cpp_int(j) * repetition.row_step[0] * column_divisor;
    const cpp_int ny = cpp_int(i) * repetition.column_step[1] * row_divisor +
                       cpp_int(j) * repetition.row_step[1] * column_divisor;
    if (d != 0 && nx % d == 0 && ny % d == 0) {
        const cpp_int x = nx / d;
        const cpp_int y = ny / d;
        if (fits_int64(x) && fits_int64(y)) {
            out = Vector2i{static_cast<int64_t>(x), static_cast<int64_t>(y)};
            return true;
        }
    }
    errors->error("layout repetition offset exceeds the supported coordinate range");
    return false;
}

bool CompactTesselBuilder::check_circle_bounds(int64_t x, int64_t y, int64_t radius, ErrorHandler* errors_) {
    const __int128 r = radius;
    const bool fits = __int128(x) - r >= int64_min && __int128(x) + r <= int64_max && __int128(y) - r >= int64_min &&
                      __int128(y) + r <= int64_max;
    if (!fits && errors_) errors_->error("layout circle bounds exceed the coordinate range");
    return fits;
}

bool CompactTesselBuilder::placement_origin(const ReferenceEvent& event, uint32_t i, uint32_t j, std::size_t k,
                                            Vector2i& out) const {
    static const std::string single_label = "GDSII SREF coordinate";
    static const std::string array_label = "GDSII AREF origin";
    static const std::string oasis_label = "OASIS placement coordinate";
    static const std::string endpoint_label = "OASIS repetition endpoint exceeds the coordinate range";
    const std::string* label = &single_label;
    if (event.origin_kind == ReferenceEvent::gds_array) {
        label = &array_label;
    } else if (event.origin_kind == ReferenceEvent::oasis_placement) {
        label = (i == 0 && j == 0 && k == 0) ? &oasis_label : &endpoint_label;
    }
    const LayoutRepetition& repetition = event.repetition;
    int64_t x = 0;
    int64_t y = 0;
    if (repetition.kind == LayoutRepetition::explicit_offsets) {
        if (k >= repetition.offsets.size()) return false;
        const Vector2i& offset = repetition.offsets[k];
        if (!scale_fraction(cpp_int(event.origin[0]) + offset[0], 1, *label, x)) return false;
        out[0] = x;
        if (!scale_fraction(cpp_int(event.origin[1]) + offset[1], 1, *label, y)) return false;
        out[1] = y;
        return true;
    }
    const cpp_int column_divisor = repetition.column_divisor;
    const cpp_int row_divisor = repetition.row_divisor;
    const cpp_int d = column_divisor * row_divisor;
    if (d == 0) return false;
    const cpp_int nx = cpp_int(event.origin[0]) * d + cpp_int(i) * repetition.column_step[0] * row_divisor +
                       cpp_int(j) * repetition.row_step[0] * column_divisor;
    const cpp_int ny = cpp_int(event.origin[1]) * d + cpp_int(i) * repetition.column_step[1] * row_divisor +
                       cpp_int(j) * repetition.row_step[1] * column_divisor;
    if (!scale_fraction(nx, d, *label, x)) return false;
    out[0] = x;
    if (!scale_fraction(ny, d, *label, y)) return false;
    out[1] = y;
    return true;
}

bool CompactTesselBuilder::translate_points(const PointList& points, const Vector2i& offset, PointList& out) {
    out.reserve(out.size() + points.size());
    for (const Vector2i& p : points) {
        int64_t x = 0;
        int64_t y = 0;
        if (!to_int64_coordinate(*errors, cpp_int(p[0]) + offset[0], x, "layout translated x coordinate") ||
            !to_int64_coordinate(*errors, cpp_int(p[1]) + offset[1], y, "layout translated y coordinate"))
            return false;
        out.push_back(Vector2i{x, y});
    }
    return true;
}

void CompactTesselBuilder::set_cell_properties(std::size_t cell, PropertiesPtr&& properties) {
    if (cell >= cells.size()) return;
    cells[cell].component->properties = std::move(properties);
}

bool CompactTesselBuilder::has_dependency_cycle() const {
    const std::size_t n = cells.size();
    if (n == 0) return false;
    std::vector<std::vector<std::size_t>> edges(n);
    std::vector<uint64_t> in_degree(n, 0);
    auto add_edge = [&](std::size_t from, const std::string& target) {
        const auto found = cell_by_name.find(target);
        if (found == cell_by_name.end()) return;
        edges[from].push_back(found->second);
        ++in_degree[found->second];
    };
    for (std::size_t c = 0; c < n; ++c) {
        for (const std::size_t p : cells[c].placement_list) add_edge(c, placements[p].target);
        for (const std::size_t g : cells[c].group_list) {
            if (const auto* key = std::get_if<PlacementKey>(&groups[g].key)) add_edge(c, key->cell_name);
        }
    }
    std::deque<std::size_t> queue;
    for (std::size_t c = 0; c < n; ++c) {
        if (in_degree[c] == 0) queue.push_back(c);
    }
    if (queue.empty()) return true;
    std::size_t taken = 0;
    while (!queue.empty()) {
        const std::size_t c = queue.front();
        queue.pop_front();
        ++taken;
        for (const std::size_t target : edges[c]) {
            if (--in_degree[target] == 0) queue.push_back(target);
        }
    }
    return taken < n;
}

uint64_t CompactTesselBuilder::instance_count(const LayoutRepetition& repetition) {
    if (repetition.kind == LayoutRepetition::explicit_offsets) return repetition.offsets.size();
    return uint64_t(repetition.columns) * repetition.rows;
}

bool CompactTesselBuilder::layer_selected(Layer layer) const {
    return layer_filter->empty() || layer_filter->count(layer) > 0;
}

}  // namespace tessel::layout
