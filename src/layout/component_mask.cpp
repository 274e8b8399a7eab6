// Evaluation of a mask specification on a component into polygons, sub-mask by sub-mask through one
// memo.
#include <cstddef>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "layout/component.hpp"
#include "layout/mask_spec.hpp"
#include "layout/polygon.hpp"
#include "layout/polygon_sets.hpp"
#include "layout/rectangle.hpp"

namespace tessel {

namespace {

bool is_zero(const Vector2i& v) { return v[0] == 0 && v[1] == 0; }

// The bounds that the full-bounds mask stands for: the component's box, ports included and labels
// not, as one rectangle. A component with nothing to bound has the all-zero box, which stands for
// no area at all, so it gives no polygon rather than a degenerate one.
std::vector<Polygon> full_bounds(const Component& component, ErrorHandler& errors) {
    BoundsMemo bounds_memo;
    HullMemo hull_memo;
    const Box2i box = component.bounds(true, false, nullptr, bounds_memo, hull_memo, errors);
    std::vector<Polygon> result;
    if (is_zero(box.min) && is_zero(box.max)) return result;
    result.push_back(Rectangle(box).to_polygon(errors));
    return result;
}

// The structures of one layer at every depth, grown and healed.
std::vector<Polygon> layer_leaf(const Component& component, const MaskSpec& mask, int64_t heal, ErrorHandler& errors) {
    std::vector<Polygon> result = component.layer_polygons(true, mask.layer, -1, NameSet{}, errors);
    if (result.empty()) return result;
    if (mask.dilation != 0) {
        result = offset_polygons(result, mask.dilation, false, grid_settings());
        if (result.empty()) return result;
    }
    if (heal != 0) return heal_polygons(result, heal, grid_settings());
    // An offset merges already; a single polygon needs no merge.
    if (result.size() > 1 && mask.dilation == 0) return boolean_polygons(result, {}, boolean_union, grid_settings());
    return result;
}

// The polygons of the two operand unions combined. A side with one polygon facing nothing passes
// through without a boolean operation.
std::vector<Polygon> combine(std::vector<Polygon> a, std::vector<Polygon> b, BooleanOperation operation) {
    if (operation == boolean_intersection) {
        if (a.empty() || b.empty()) return {};
        return boolean_polygons(a, b, operation, grid_settings());
    }
    if (a.empty()) {
        if (b.empty() || operation == boolean_difference) return {};
        if (b.size() == 1) return b;
        return boolean_polygons(a, b, operation, grid_settings());
    }
    if (a.size() == 1 && b.empty()) return a;
    return boolean_polygons(a, b, operation, grid_settings());
}

}  // namespace

std::size_t Component::MaskSpecHash::operator()(const MaskSpec& mask) const {
    return static_cast<std::size_t>(mask.hash());
}

std::vector<Polygon> Component::build_mask(const MaskSpec& mask, int64_t heal, MaskMemo& memo,
                                           ErrorHandler& errors) const {
    if (const auto found = memo.find(mask); found != memo.end()) return found->second;

    std::vector<Polygon> result;
    if (mask.mask_type == mask_type_layer) {
        result = layer_leaf(*this, mask, heal, errors);
    } else if (mask.mask_type == mask_type_boolean && !mask.has_operands()) {
        result = full_bounds(*this, errors);
    } else if (mask.mask_type == mask_type_boolean) {
        // Masks are nested at most `mask_nesting_limit` levels (their builders and readers hold to
        // it), so this recursion stays shallow.
        std::vector<Polygon> operands[2];
        const std::vector<MaskSpec>* lists[2] = {&mask.operand1, &mask.operand2};
        for (int side = 0; side < 2; ++side) {
            for (const MaskSpec& operand : *lists[side]) {
                std::vector<Polygon> polygons = build_mask(operand, heal, memo, errors);
                for (Polygon& polygon : polygons) operands[side].push_back(std::move(polygon));
            }
        }
        result = combine(std::move(operands[0]), std::move(operands[1]), mask.operation);
        if (!result.empty() && mask.dilation != 0)
            result = offset_polygons(result, mask.dilation, false, grid_settings());
        if (!result.empty() && heal != 0) result = heal_polygons(result, heal, grid_settings());
    }

    if (!is_zero(mask.translation))
        for (Polygon& polygon : result) polygon.translate(mask.translation, errors);
    memo.emplace(mask, result);
    return result;
}

}  // namespace tessel
