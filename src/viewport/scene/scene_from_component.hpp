// The viewport scene of a component hierarchy built in memory, for the notebook viewer's
// `_ViewportScene.from_component`.
#pragma once

#include <memory>

#include "core/grid.hpp"

namespace tessel {

class Component;
struct ErrorHandler;
class Technology;
class ViewportScene;

// One cell per distinct component reached from `component` (by address, so a shared library
// component is meshed once however often it is placed; the top component is cell 0), one geometry
// record per structure (circles by the ring mesher, everything else by the polygon triangulator),
// one placement per reference with its repetition counted but never expanded, and the labels,
// ports (planar ones first, then 3D, each in name order), and virtual connections whose two ends
// resolve to a port of the named repetition element. Layers are the (layer, datatype) pairs that
// hold a structure or label, ascending, with their records from `technology` (may be null). Then
// the finishing steps, bounds validity through placements that have instances, effective counts
// and the hierarchy depth. Nothing is file-backed.
//
// `settings` is the grid of the polygon triangulator; the structures' own polygons come from their
// `to_polygon`, which samples curves with the configuration in force, so the caller holds the
// interpreter lock. Null after reporting into `errors` (level 2; an earlier error stays, warnings
// are passed on): a null component, a null reference, structure, label or terminal, a reference
// without a component, a planar port without a specification, a 3D port without a mode, a cycle,
// more than 2^64 - 1 instances in all, or an error of a polygon conversion, the bounds or a
// mesher. std::bad_alloc propagates.
std::shared_ptr<ViewportScene> build_viewport_scene_from_component(const std::shared_ptr<Component>& component,
                                                                   const std::shared_ptr<const Technology>& technology,
                                                                   GridSettings settings, ErrorHandler& errors);

}  // namespace tessel
