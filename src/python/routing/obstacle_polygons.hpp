// The obstacles of the routing and matching bindings: any Python obstacle value as polygons, and
// the technology whose layer names a component's arguments use.
#pragma once

#include <Python.h>

#include <memory>
#include <vector>

#include "core/layer.hpp"
#include "layout/polygon.hpp"

namespace tessel {
class Component;
class Technology;
struct ErrorHandler;
}  // namespace tessel

namespace veltrix {

// Appends the polygons of `value` to `polygons`: a planar structure gives its outline whatever the
// layers; a Component or Reference (subtypes included) its polygons on `layers` (every layer when
// empty), a reference's placed once per repetition element; a sequence (not a str) each element
// in turn, nested ones included. False with a Python error pending (TypeError "Obstacles must be 2D
// structures, components, references, or sequences of those." for anything else), or with an
// error in `errors`; the first failing element ends the walk.
bool collect_obstacle_polygons(PyObject* value, const std::vector<tessel::Layer>& layers,
                               std::vector<tessel::Polygon>& polygons, tessel::ErrorHandler& errors);

// The component's technology; without a component or a technology, one empty technology shared by
// the whole process (so layer names are then never found).
const tessel::Technology& component_technology(const std::shared_ptr<tessel::Component>& component);

}  // namespace veltrix
