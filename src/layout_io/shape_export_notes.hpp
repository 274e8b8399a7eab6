// What the layout writers tell about single shapes: those left out of a file, and where a shape
// sits whose outline a format cannot hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/error_handler.hpp"
#include "core/layer.hpp"

namespace tessel {
class Component;
class Reference;
class Structure;
}

namespace tessel::layout {

// The shapes of one cell that a writer leaves out (outlines with no area on the grid), counted per
// layer. A writer bumps `dropped` wherever it writes nothing for an outline; the cell loop compares
// it around each structure, so that a shape counts once however many of its pieces were left out.
class LeftOutShapes {
public:
    uint64_t dropped = 0;

    void count(const Layer& layer) { ++by_layer_[layer]; }
    // One warning per layer, in layer order, then forgets the cell: "<format> export left out 2
    // shapes with no area on the grid in cell 'TOP' on layer (2, 0)".
    void report(std::string_view format, const std::string& cell, ErrorHandler& error);

private:
    std::map<Layer, uint64_t> by_layer_;
};

// Appends to the error just reported while writing `structure` where it sits: " (cell 'TOP',
// layer (1, 0), shape 3 of the layer: a Polygon of 4 vertices)". `index` counts from 0 within the
// layer's list. Nothing without an error.
void name_refused_shape(ErrorHandler& error, const std::string& cell, const Layer& layer, std::size_t index,
                        const Structure& structure);

// Appends to the error just reported while writing `reference` where it sits: " (cell 'TOP',
// placement 2 of the cell: a Reference to 'SUB')", with " of 3 columns and 2 rows" after an
// array's target. The target is named as the file names it, through `targets` (the export's map
// from a referenced component to the one written), or by its own name where the map has none.
// `index` counts from 0 within the cell's references. Nothing without an error.
void name_refused_placement(ErrorHandler& error, const std::string& cell, std::size_t index,
                            const Reference& reference,
                            const std::unordered_map<Component*, std::shared_ptr<Component>>& targets);

// Appends to the error just reported for a label's text where the label sits: " (cell 'TOP', layer
// (1, 0), label 2 of the layer: "A\nB")", the text quoted with its control and non-ASCII bytes
// escaped. `index` counts from 0 within the layer's list. Nothing without an error.
void name_refused_label(ErrorHandler& error, const std::string& cell, const Layer& layer, std::size_t index,
                        std::string_view text);

// Appends to the error just reported for a cell's name the name itself, quoted and escaped as a
// label's text is: " (cell 'A\tB')". Nothing without an error.
void name_refused_cell_name(ErrorHandler& error, std::string_view name);

}  // namespace tessel::layout
