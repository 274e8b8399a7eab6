// The SVG drawing of a component: its group, and the document around it with the definitions of
// the groups its references place.
#include <sstream>
#include <string>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/text_utils.hpp"
#include "layout/component.hpp"
#include "layout/label.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout/svg_document.hpp"
#include "layout/svg_symbol_map.hpp"
#include "layout/technology_svg.hpp"
#include "layout/terminal.hpp"

namespace tessel {

namespace {

// The CSS class of a layer's shapes: "layer_L_D".
std::string layer_class(const Layer& layer) {
    return "layer_" + std::to_string(layer.layer) + "_" + std::to_string(layer.datatype);
}

// The group id of a partial drawing: the component's TRQ id, and those of the components its
// references place, so that the use elements name groups defined elsewhere. Empty, with an error,
// when the component has no TRQ id.
std::string register_partial_groups(const Component& component, SvgSymbolMap& symbols, ErrorHandler& errors) {
    if (component.trq_id.empty()) {
        errors.error("Missing TRQ id for partial SVG in " + component.name);
        return {};
    }
    std::string id = symbols.insert(SvgSymbolKey{&component, -1}, component.trq_id);
    for (const auto& reference : component.references) {
        if (!reference || !reference->component || reference->component->trq_id.empty()) continue;
        symbols.insert(SvgSymbolKey{reference->component.get(), -1}, reference->component->trq_id);
    }
    return id;
}

}  // namespace

std::string Component::to_svg(SvgSymbolMap& symbols, bool partial, bool nested, bool top_level, bool draw_labels,
                              int64_t depth, bool light_page, ErrorHandler& errors) const {
    if (depth < 0 || partial) depth = -1;
    const SvgSymbolKey own_key{this, depth};
    std::string id;
    if (partial) {
        id = register_partial_groups(*this, symbols, errors);
        if (id.empty()) return {};
    } else {
        id = symbols.insert_generated(own_key);
    }

    std::ostringstream group;
    group << "<g id=\"";
    write_xml_escaped(id, group);  // TRQ ids come from stored data
    group << '"';
    if (!name.empty()) {
        group << " data-name=\"";
        write_xml_escaped(name, group);
        group << '"';
    }
    group << '>';
    for (const auto& reference : references)
        if (reference) group << reference->to_svg(symbols, true, depth, errors);
    for (const auto& [layer, list] : structures) {
        const std::string css_class = layer_class(layer);
        for (const auto& structure : list)
            if (structure) group << structure->to_svg(css_class, true, errors);
    }
    for (const auto& [port_name, port] : ports)
        if (port) group << port->to_svg(true, port_name, top_level);
    for (const auto& [port_name, port] : ports3d)
        if (port) group << port->to_svg(true, port_name, top_level);
    for (const auto& [terminal_name, terminal] : terminals)
        if (terminal) group << terminal->to_svg(true, terminal_name, top_level, errors);
    if (draw_labels && (partial || global_config.svg_labels)) {
        for (const auto& [layer, list] : labels)
            for (const auto& label : list)
                if (label) group << label->to_svg(layer, true);
    }
    if ((partial || global_config.svg_virtual_connections) && symbols.overlay())
        symbols.overlay()(group, *this, errors);
    group << "</g>";
    if (nested) return group.str();

    BoundsMemo bounds_memo;
    HullMemo hull_memo;
    const Box2d area = svg_area(bounds(top_level, true, nullptr, bounds_memo, hull_memo, errors));
    std::string style;
    std::string defs;
    if (technology) {
        style = svg_layer_styles(*technology, light_page);
        defs = svg_layer_patterns(*technology, area, light_page, 2.0);
    }
    if (!partial) {
        write_svg_symbol_definitions(defs, symbols, symbols.position(own_key), depth,
                                     global_config.svg_reference_labels, light_page, errors);
    }
    return svg_document(group.str(), area, style, defs, 2.0);
}

}  // namespace tessel
