// The writers' notes on single shapes: left-out counts per layer and the place of a refused shape.
#include "layout_io/shape_export_notes.hpp"

#include "layout/component.hpp"
#include "layout/polygon.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"

namespace tessel::layout {

namespace {

// Shared by the warning and by the shape and label notes, so that a layer reads alike in all of
// them.
std::string layer_text(const Layer& layer) { return "layer " + layer_pair_text(layer); }

// Only a polygon is described by its size; the other kinds are named by their kind alone.
std::string shape_text(const Structure& structure) {
    switch (structure.structure_kind()) {
    case StructureKind::Rectangle:
        return "a Rectangle";
    case StructureKind::Circle:
        return "a Circle";
    case StructureKind::Path:
        return "a Path";
    case StructureKind::Polygon: {
        // The unchecked cast rests on the case label: `structure_kind()` has just answered
        // Polygon.
        const auto& polygon = static_cast<const Polygon&>(structure);
        std::string text = "a Polygon of " + std::to_string(polygon.vertices.size()) + " vertices";
        if (!polygon.holes.empty()) text += " and " + std::to_string(polygon.holes.size()) + " holes";
        return text;
    }
    }
    // Reached by a kind that has no case above, so the note still reads as a sentence.
    return "a shape";
}

// Printable ASCII as it is (backslash doubled), common controls by their C escapes, every other
// byte as \xNN: the text a message can show on one line.
std::string escaped_text(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Where char is signed, a byte such as 0xC3 is negative and would index `digits` out of
        // bounds below.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Both quote characters pass through unchanged; 0x7F (DEL) is outside the range and
            // becomes \x7F.
            if (byte >= 0x20 && byte < 0x7F) {
                out += c;
            } else {
                out += "\\x";
                // High half first: byte 0xC3 gives digits[12] and digits[3], so \xC3.
                out += digits[byte >> 4];
                out += digits[byte & 0xF];
            }
        }
    }
    return out;
}

}  // namespace

// The map holds only layers that `count` has touched, so no warning speaks of 0 shapes, and a cell
// with nothing left out gives none.
void LeftOutShapes::report(std::string_view format, const std::string& cell, ErrorHandler& error) {
    for (const auto& [layer, count] : by_layer_) {
        error.warning(std::string(format) + " export left out " + std::to_string(count) +
                      (count == 1 ? " shape" : " shapes") + " with no area on the grid in cell '" + cell + "' on " +
                      layer_text(layer));
    }
    // Without this the next cell's report would repeat these counts under its own name. `dropped`
    // is left running, since callers compare it before and after a shape.
    by_layer_.clear();
}

void name_refused_shape(ErrorHandler& error, const std::string& cell, const Layer& layer, std::size_t index,
                        const Structure& structure) {
    // Callers may call this after every write: without an error the message stays untouched.
    if (!error.has_error()) return;
    error.message += " (cell '" + cell + "', " + layer_text(layer) + ", shape " + std::to_string(index + 1) +
                     " of the layer: " + shape_text(structure) + ")";
}

// The note is built in `text` first and appended once, because the target and the array size are
// optional parts of it.
void name_refused_placement(ErrorHandler& error, const std::string& cell, std::size_t index,
                            const Reference& reference,
                            const std::unordered_map<Component*, std::shared_ptr<Component>>& targets) {
    if (!error.has_error()) return;
    std::string text = " (cell '" + cell + "', placement " + std::to_string(index + 1) + " of the cell: a Reference";
    const auto found = targets.find(reference.component.get());
    // An entry holding a null pointer counts as no entry. If the reference has no component
    // either, the name is left out.
    const Component* target = found != targets.end() && found->second ? found->second.get() : reference.component.get();
    if (target != nullptr) text += " to '" + target->name + "'";
    const uint32_t columns = reference.repetition.columns;
    const uint32_t rows = reference.repetition.rows;
    // One count other than 1 brings in both, so a single column of 4 reads " of 1 column and 4
    // rows".
    if (columns != 1 || rows != 1) {
        text += " of " + std::to_string(columns) + (columns == 1 ? " column" : " columns") + " and " +
                std::to_string(rows) + (rows == 1 ? " row" : " rows");
    }
    error.message += text + ")";
}

// The label text may hold line breaks, so it goes through `escaped_text`; the cell name is
// inserted as it is.
void name_refused_label(ErrorHandler& error, const std::string& cell, const Layer& layer, std::size_t index,
                        std::string_view text) {
    if (!error.has_error()) return;
    error.message += " (cell '" + cell + "', " + layer_text(layer) + ", label " + std::to_string(index + 1) +
                     " of the layer: \"" + escaped_text(text) + "\")";
}

// Here the name is itself what was refused, so unlike the cell names in the other notes it is
// escaped.
void name_refused_cell_name(ErrorHandler& error, std::string_view name) {
    if (!error.has_error()) return;
    error.message += " (cell '" + escaped_text(name) + "')";
}

}  // namespace tessel::layout
