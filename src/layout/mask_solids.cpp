// The solid-tree way of extruding a component: solids made straight from the mask tree, boolean
// nodes kept as constructive solids.
#include "layout/mask_solids.hpp"

#include <cstddef>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/saturating.hpp"
#include "layout/constructive_solid.hpp"
#include "layout/extruded.hpp"
#include "layout/extrusion_spec.hpp"
#include "layout/mask_spec.hpp"
#include "layout/polygon.hpp"
#include "layout/polygon_sets.hpp"
#include "layout/rectangle.hpp"
#include "layout/structure.hpp"

namespace tessel {

namespace {

using Solids = std::vector<std::shared_ptr<Structure3D>>;

constexpr int32_t z_axis = 2;
// Constructive solids over this many leaf solids or more, other than unions, are evaluated as
// polygons instead, which bounds the size of the solid trees handed on.
constexpr uint64_t constructive_leaf_limit = 100;

bool is_zero(const Vector2i& v) { return v[0] == 0 && v[1] == 0; }

Vector2i moved(const Vector2i& offset, const Vector2i& translation) {
    return Vector2i{{saturating_add(translation[0], offset[0]), saturating_add(translation[1], offset[1])}};
}

const StructureList& layer_structures(MaskSolidContext& context, const Layer& layer, ErrorHandler& errors) {
    auto [it, added] = context.layer_cache.try_emplace(layer);
    if (added) context.component.get_structures_on_layer(it->second, layer, -1, NameSet{}, errors);
    return it->second;
}

void append_extruded(MaskSolidContext& context, std::shared_ptr<Structure> face, const Vector2i& translation,
                     int64_t dilation, Solids& out, ErrorHandler& errors) {
    if (!is_zero(translation)) face->translate(translation, errors);
    out.push_back(std::make_shared<Extruded>(context.medium, std::move(face),
                                             Vector2i{{context.spec.limits[0], context.spec.limits[1]}},
                                             Vector2i{{dilation, dilation}}, z_axis));
}

bool layer_solids(const MaskSpec& mask, const Vector2i& translation, MaskSolidContext& context, Solids& out,
                  ErrorHandler& errors) {
    const StructureList& structures = layer_structures(context, mask.layer, errors);
    if (mask.dilation < 0) {
        // An eroded face is not the face dilated inward at both limits (parts may vanish or split),
        // so the erosion is done here, on all structures together.
        std::vector<Polygon> polygons;
        for (const auto& structure : structures)
            if (structure && !structure->is_empty(errors)) polygons.push_back(structure->to_polygon(errors));
        std::vector<Polygon> eroded = offset_polygons(polygons, mask.dilation, false, grid_settings());
        for (Polygon& polygon : eroded)
            append_extruded(context, std::make_shared<Polygon>(std::move(polygon)), translation, 0, out, errors);
        return !eroded.empty();
    }
    bool appended = false;
    for (const auto& structure : structures) {
        if (!structure || structure->is_empty(errors)) continue;
        append_extruded(context, structure->copy(), translation, mask.dilation, out, errors);
        appended = true;
    }
    return appended;
}

bool solids_of(const MaskSpec& mask, const Vector2i& offset, MaskSolidContext& context, Solids& out,
               ErrorHandler& errors);

bool operation_solids(const MaskSpec& mask, const Vector2i& translation, MaskSolidContext& context, Solids& out,
                      ErrorHandler& errors) {
    const std::size_t count = mask.operand1.size() + mask.operand2.size();
    if (count == 0) {
        // The full bounds move like any other leaf, so that this way and the polygon way give the
        // same solid for a moved bounds mask.
        append_extruded(context, std::make_shared<Rectangle>(context.bounds), translation, 0, out, errors);
        return true;
    }
    if (count == 1) {
        const MaskSpec& operand = mask.operand1.empty() ? mask.operand2.front() : mask.operand1.front();
        return solids_of(operand, translation, context, out, errors);
    }

    // A union, or an operation with one operand list empty, is the union of everything.
    const bool split = mask.operation != boolean_union && !mask.operand1.empty() && !mask.operand2.empty();
    OperandSet sets[2];
    const std::vector<MaskSpec>* lists[2] = {&mask.operand1, &mask.operand2};
    for (int side = 0; side < 2; ++side) {
        OperandSet& target = sets[split ? side : 0];
        for (const MaskSpec& operand : *lists[side]) {
            Solids made;
            solids_of(operand, translation, context, made, errors);
            target.insert(made.begin(), made.end());
        }
    }
    auto solid = std::make_shared<ConstructiveSolid>(std::move(sets[0]), std::move(sets[1]), mask.operation,
                                                     context.medium);
    if (is_empty_constructive_solid(*solid, errors)) return false;
    if (mask.operation == boolean_union || solid->operand_count(true) < constructive_leaf_limit) {
        out.push_back(std::move(solid));
        return true;
    }

    MaskSpec placed = mask;
    placed.translation = translation;
    const std::vector<Polygon> polygons = context.component.build_mask(placed, 0, context.mask_cache, errors);
    // A node that evaluates to nothing contributes nothing, as in the polygon way.
    if (polygons.empty()) return false;
    Solids made = context.spec.extrude(polygons, context.extrusion_tolerance, context.classification, errors);
    out.insert(out.end(), made.begin(), made.end());
    return !made.empty();
}

// `offset` is the translation accumulated from the root down to `mask`'s parent. Masks are nested
// at most `mask_nesting_limit` levels, so this recursion stays shallow.
bool solids_of(const MaskSpec& mask, const Vector2i& offset, MaskSolidContext& context, Solids& out,
               ErrorHandler& errors) {
    const Vector2i translation = moved(offset, mask.translation);
    if (mask.mask_type == mask_type_layer) return layer_solids(mask, translation, context, out, errors);
    if (mask.mask_type == mask_type_boolean) return operation_solids(mask, translation, context, out, errors);
    return false;
}

Box3i union_of_bounds(const OperandSet& solids, ErrorHandler& errors) {
    Box3i box = empty_box3();
    for (const auto& solid : solids) include_box(box, solid->bounds(errors));
    return box;
}

bool boxes_meet(const Box3i& a, const Box3i& b) {
    for (std::size_t i = 0; i < 3; ++i)
        if (a.min[i] > b.max[i] || b.min[i] > a.max[i]) return false;
    return true;
}

}  // namespace

bool build_mask_solids(const MaskSpec& mask, MaskSolidContext& context, Solids& out, ErrorHandler& errors) {
    return solids_of(mask, Vector2i{}, context, out, errors);
}

bool has_operation_dilation(const MaskSpec& mask) {
    std::vector<const MaskSpec*> pending{&mask};
    while (!pending.empty()) {
        const MaskSpec* node = pending.back();
        pending.pop_back();
        if (node->mask_type != mask_type_boolean) continue;
        if (node->dilation != 0) return true;
        for (const auto* list : {&node->operand1, &node->operand2})
            for (const MaskSpec& operand : *list) pending.push_back(&operand);
    }
    return false;
}

bool is_empty_constructive_solid(const ConstructiveSolid& solid, ErrorHandler& errors) {
    const bool first = !solid.operand1().empty();
    const bool second = !solid.operand2().empty();
    const BooleanOperation operation = solid.operation();
    if (!first && !second) return true;
    if (operation == boolean_intersection) {
        if (!first || !second) return true;
        return !boxes_meet(union_of_bounds(solid.operand1(), errors), union_of_bounds(solid.operand2(), errors));
    }
    return !first && operation == boolean_difference;
}

}  // namespace tessel
