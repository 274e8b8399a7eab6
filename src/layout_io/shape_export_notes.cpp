// The writers' notes on single shapes: left-out counts per layer and the place of a refused shape.
#include "layout_io/shape_export_notes.hpp"

#include "layout/polygon.hpp"
#include "layout/structure.hpp"

namespace tessel::layout {

namespace {

std::string layer_text(const Layer& layer) { return "layer " + layer_pair_text(layer); }

std::string shape_text(const Structure& structure) {
    switch (structure.structure_kind()) {
    case StructureKind::Rectangle:
        return "a Rectangle";
    case StructureKind::Circle:
        return "a Circle";
    case StructureKind::Path:
        return "a Path";
    case StructureKind::Polygon: {
        const auto& polygon = static_cast<const Polygon&>(structure);
        std::string text = "a Polygon of " + std::to_string(polygon.vertices.size()) + " vertices";
        if (!polygon.holes.empty()) text += " and " + std::to_string(polygon.holes.size()) + " holes";
        return text;
    }
    }
    return "a shape";
}

}  // namespace

void LeftOutShapes::report(std::string_view format, const std::string& cell, ErrorHandler& error) {
    for (const auto& [layer, count] : by_layer_) {
        error.warning(std::string(format) + " export left out " + std::to_string(count) +
                      (count == 1 ? " shape" : " shapes") + " with no area on the grid in cell '" + cell + "' on " +
                      layer_text(layer));
    }
    by_layer_.clear();
}

void name_refused_shape(ErrorHandler& error, const std::string& cell, const Layer& layer, std::size_t index,
                        const Structure& structure) {
    if (!error.has_error()) return;
    error.message += " (cell '" + cell + "', " + layer_text(layer) + ", shape " + std::to_string(index + 1) +
                     " of the layer: " + shape_text(structure) + ")";
}

}  // namespace tessel::layout
