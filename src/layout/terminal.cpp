// Terminal: cache key, text and SVG forms, transformed and memo copies, equality.
#include "layout/terminal.hpp"

#include <sstream>
#include <utility>

#include "core/cache_key_bytes.hpp"
#include "core/copy_memo.hpp"
#include "core/global_config.hpp"
#include "core/units.hpp"
#include "geometry/geometry_utils.hpp"
#include "layout/label.hpp"
#include "layout/structure.hpp"
#include "layout/structure_equality.hpp"
#include "layout/svg_document.hpp"
#include "core/vector_text.hpp"

namespace tessel {

// Implements a terminal as a routing layer plus a shared structure that may be null, a case the
// methods handle before touching the shape. Key, text, SVG and equality each handle the layer here
// and hand the geometry to the structure. The two ways of duplicating differ: `transformed` gives
// every result its own structure and drops the properties, while `copy` goes through the memo and
// keeps them.
Terminal::Terminal(const Layer& layer, std::shared_ptr<Structure> shape)
    : BaseType(StoreType::Terminal), structure(std::move(shape)), routing_layer(layer) {}

Terminal::~Terminal() = default;

bool Terminal::append_cache_key(std::string& key, CacheKeyOrdinals& ordinals) const {
    append_key_bytes(key, static_cast<uint8_t>(StoreType::Terminal));
    // The datatype is widened before the shift because shifting a 32-bit value by 32 is undefined;
    // layer 3 with datatype 1 gives 0x100000003.
    append_key_bytes(key, uint64_t(routing_layer.layer) | (uint64_t(routing_layer.datatype) << 32));
    append_key_bytes(key, static_cast<uint8_t>(structure ? 1 : 0));
    return structure ? structure->append_cache_key(key, ordinals) : true;
}

std::string Terminal::to_string(bool repr) const {
    std::ostringstream out;
    if (repr) {
        out << "Terminal(routing_layer=(" << routing_layer.layer << ", " << routing_layer.datatype
            << "), structure=" << (structure ? structure->to_string(true) : std::string("None")) << ')';
        return out.str();
    }
    if (!structure) return "Terminal without structure";
    // There is no handler parameter here, so a bounds failure is caught locally and turned into
    // the returned text.
    ErrorHandler local;
    const Box2i box = structure->bounds(local);
    if (local.has_error()) return "Terminal with invalid structure:" + local.message;
    out << "Terminal at " << user_units(box_center(box));
    return out.str();
}

Terminal Terminal::transformed(const Vector2i& translation, double rotation, double scaling, bool x_reflection,
                               ErrorHandler& errors) const {
    Terminal result(routing_layer);
    if (structure) {
        // The structure may have other holders, so it is copied before the transform, which works
        // in place and would otherwise move the shape for all of them.
        result.structure = structure->copy();
        result.structure->transform(translation, rotation, scaling, x_reflection, errors);
    }
    return result;
}

std::string Terminal::to_svg(bool fragment_only, const std::string& name, bool own, ErrorHandler& errors) const {
    if (!structure) return {};
    const Box2i box = structure->bounds(errors);
    std::string body;
    const bool show_name = own ? global_config.svg_port_names : global_config.svg_reference_port_names;
    if (!name.empty() && show_name) {
        // Placed ahead of the structure in the body, so SVG paints the shape over the name.
        const Label label(name, box_center(box), 0.0, 1.0, LabelAnchor::O, false);
        body += label.to_svg(routing_layer, true);
    }
    body += structure->to_svg(own ? "terminal" : "terminal dashed", true, errors);
    if (fragment_only) return body;
    // The bounds are in integer internal units while the document takes user units, so each corner
    // is scaled.
    const Box2d area{{{box.min[0] * user_length_per_unit, box.min[1] * user_length_per_unit}},
                     {{box.max[0] * user_length_per_unit, box.max[1] * user_length_per_unit}}};
    return svg_document(body, area, "", "", 1.0);
}

std::shared_ptr<Terminal> Terminal::copy(const std::shared_ptr<Terminal>& source, CopyMemo& memo) {
    // A second request for the same source within one deep copy returns the first result, which
    // the insert below makes possible.
    if (auto existing = memo.find(source.get())) return existing;
    auto result = std::make_shared<Terminal>(source->routing_layer);
    if (source->structure) result->structure = copy_structure(source->structure.get(), memo);
    result->copy_properties_from(*source);
    memo.insert(source.get(), result);
    return result;
}

bool operator==(const Terminal& a, const Terminal& b) {
    if (&a == &b) return true;
    if (a.routing_layer != b.routing_layer) return false;
    // Reached with at least one structure null, this is true only when both are, and it keeps the
    // dereferences below valid.
    if (!a.structure || !b.structure) return !a.structure && !b.structure;
    return structures_equal(*a.structure, *b.structure);
}

}  // namespace tessel
