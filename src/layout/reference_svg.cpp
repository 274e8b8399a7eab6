// The SVG drawing of a reference: use elements pointing at the group of its component, or boxes
// where the drawing depth runs out, alone or in a document of their own.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/text_utils.hpp"
#include "core/units.hpp"
#include "geometry/geometry_utils.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "layout/svg_document.hpp"
#include "layout/svg_symbol_map.hpp"
#include "layout/technology_svg.hpp"

namespace tessel {

namespace {

// The lattice elements drawn one by one: all of them, or only the corner elements of a lattice
// too large to expand, which is drawn symbolically (see `write_lattice_outline`).
std::vector<uint64_t> drawn_elements(const Repetition& repetition) {
    std::vector<uint64_t> indices;
    const uint64_t count = repetition.size();
    if (count <= expanded_element_limit) {
        indices.reserve(count);
        for (uint64_t index = 0; index < count; ++index) indices.push_back(index);
        return indices;
    }
    const uint64_t last_row = uint64_t(repetition.rows - 1) * repetition.columns;
    indices = {0, repetition.columns - 1, last_row, count - 1};
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    return indices;
}

// The box of a whole lattice too large to draw element by element, dashed, with its counts, so
// that the picture shows the array without one element per copy.
void write_lattice_outline(std::ostream& out, const Reference& reference, BoundsMemo& bounds_memo,
                           HullMemo& hull_memo, ErrorHandler& errors) {
    if (reference.repetition.size() <= expanded_element_limit) return;
    const Box2i box = reference.bounds(true, nullptr, -1, bounds_memo, hull_memo, errors);
    out << "<rect class=\"reference\" stroke-dasharray=\"4\" x=\""
        << svg_number(double(box.min[0]) * user_length_per_unit) << "\" y=\""
        << svg_number(double(box.min[1]) * user_length_per_unit) << "\" width=\""
        << svg_number(double(__int128(box.max[0]) - box.min[0]) * user_length_per_unit) << "\" height=\""
        << svg_number(double(__int128(box.max[1]) - box.min[1]) * user_length_per_unit) << "\"><title>"
        << reference.repetition.to_string(false) << "</title></rect>";
}

// A box of class "reference" over each lattice element and, when the configuration asks for it,
// the component's name at the box's centre.
void write_element_boxes(std::ostream& out, const Reference& reference, BoundsMemo& bounds_memo, HullMemo& hull_memo,
                         ErrorHandler& errors) {
    const double label_scaling = std::fabs(global_config.svg_label_scaling);
    for (const uint64_t index : drawn_elements(reference.repetition)) {
        const Box2i box = reference.bounds(true, nullptr, int64_t(index), bounds_memo, hull_memo, errors);
        out << "<rect class=\"reference\" x=\"" << svg_number(double(box.min[0]) * user_length_per_unit) << "\" y=\""
            << svg_number(double(box.min[1]) * user_length_per_unit) << "\" width=\""
            << svg_number(double(__int128(box.max[0]) - box.min[0]) * user_length_per_unit) << "\" height=\""
            << svg_number(double(__int128(box.max[1]) - box.min[1]) * user_length_per_unit) << "\" />";
        if (!global_config.svg_reference_names) continue;
        // The label's position is written in document units inside the scaling group, so the group
        // moves it along with its size.
        const bool scaled = label_scaling != 1.0;
        if (scaled) out << "<g transform=\"scale(" << svg_number(label_scaling) << ")\">";
        const Vector2i center = box_center(box);
        out << "<text class=\"label\" text-anchor=\"middle\" dominant-baseline=\"central\" x=\""
            << svg_number(double(center[0]) * user_length_per_unit) << "\" y=\""
            << svg_number(-(double(center[1]) * user_length_per_unit)) << "\">";
        write_xml_escaped(reference.component->name, out);
        out << "</text>";
        if (scaled) out << "</g>";
    }
}

// A use element per lattice element, columns fastest, pointing at `id`.
void write_element_uses(std::ostream& out, const Reference& reference, const std::string& id) {
    // SVG applies the terms right to left: scaling, reflection, rotation, then the translation.
    std::string tail;
    if (reference.rotation != 0.0) tail += " rotate(" + svg_number(reference.rotation) + ")";
    if (reference.x_reflection) tail += " scale(1 -1)";
    if (reference.scaling != 1.0) tail += " scale(" + svg_number(reference.scaling) + ")";
    ErrorHandler unused;  // every drawn index names an element
    for (const uint64_t index : drawn_elements(reference.repetition)) {
        const Vector2i at = reference.placed_origin(reference.repetition.offset(index, unused));
        out << "<use transform=\"translate(" << svg_number(double(at[0]) / units_per_user_length) << ' '
            << svg_number(double(at[1]) / units_per_user_length) << ')' << tail << "\" href=\"#";
        // Ids can be identifiers read from stored data; escaped, they cannot add markup.
        write_xml_escaped(id, out);
        out << "\" />";
    }
}

}  // namespace

std::string Reference::to_svg(SvgSymbolMap& symbols, bool fragment, int64_t depth, ErrorHandler& errors) const {
    if (!component || repetition.size() == 0) return {};
    BoundsMemo bounds_memo;
    HullMemo hull_memo;
    std::ostringstream body;
    if (depth == 0) {
        write_element_boxes(body, *this, bounds_memo, hull_memo, errors);
    } else {
        const SvgSymbolKey key{component.get(), std::max<int64_t>(depth, 0) - 1};
        write_element_uses(body, *this, symbols.insert_generated(key));
    }
    write_lattice_outline(body, *this, bounds_memo, hull_memo, errors);
    if (fragment) return body.str();

    std::string defs;
    write_svg_symbol_definitions(defs, symbols, std::nullopt, depth, global_config.svg_reference_labels, false,
                                 errors);
    const Box2d area = svg_area(bounds(true, nullptr, -1, bounds_memo, hull_memo, errors));
    std::string style;
    if (component->technology) {
        style = svg_layer_styles(*component->technology, false);
        defs += svg_layer_patterns(*component->technology, area, false, 1.0);
    }
    return svg_document(body.str(), area, style, defs, 1.0);
}

}  // namespace tessel
