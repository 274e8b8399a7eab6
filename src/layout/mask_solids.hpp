// Solids built straight from a mask tree for the extrusion of a component: an extruded solid per
// layer structure and a constructive solid per boolean node, with no polygon booleans computed.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/layer.hpp"
#include "layout/component.hpp"

namespace tessel {

class ConstructiveSolid;
class ExtrusionSpec;
class MaskSpec;
class Medium;
class Rectangle;
class Structure3D;

// What the solid-tree way reads while one component is extruded by one specification. The caches
// serve the whole extrusion call; the rest changes with the specification.
struct MaskSolidContext {
    const Component& component;
    // The component bounds grown by the port extension: the face of the full-bounds mask.
    const Rectangle& bounds;
    const ExtrusionSpec& spec;
    // The specification's medium for the classification; never null here.
    std::shared_ptr<Medium> medium;
    uint32_t classification = 0;  // 0 optical, 1 electrical
    int64_t extrusion_tolerance = 0;
    // The structures of a layer through the whole hierarchy, placed, gathered on first use.
    std::unordered_map<Layer, StructureList, LayerHash>& layer_cache;
    // The mask memo of the polygon fallback, shared with the polygon way of the same call.
    Component::MaskMemo& mask_cache;
};

// Appends the solids of `mask` to `out`: layer leaves give one extruded solid per non-empty
// structure (dilated at both limits, or, for a negative dilation, one per polygon of the eroded
// structures), the full bounds give one extruded solid of the bounds, a node with one operand
// gives that operand's solids, and a node with more gives one constructive solid of its operands'
// solids. Translations add up from the root to the leaves (the full bounds included), where they
// move the faces. A constructive solid that is empty by its bounds is dropped, and one that is not
// a union and has 100 or more leaf solids is replaced by the specification's extrusion of the
// node's polygons. True when something was appended.
bool build_mask_solids(const MaskSpec& mask, MaskSolidContext& context, std::vector<std::shared_ptr<Structure3D>>& out,
                       ErrorHandler& errors);

// Whether an operation node that the walk from `mask` through operation nodes reaches (`mask`
// itself included) has a non-zero dilation; layer leaves are not looked at. The solid-tree way
// cannot dilate a boolean node.
bool has_operation_dilation(const MaskSpec& mask);

// Whether the solid stands for nothing by the look of its operand sets: both empty; an intersection
// with an empty set, or whose two sets' boxes do not meet (closed intervals, on every axis); a
// difference with an empty first set. Errors of the members' bounds go to `errors`.
bool is_empty_constructive_solid(const ConstructiveSolid& solid, ErrorHandler& errors);

}  // namespace tessel
