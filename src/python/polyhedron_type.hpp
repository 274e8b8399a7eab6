// `veltrix.Polyhedron`: the Python face of a closed triangle-mesh solid.
#pragma once

#include <Python.h>

#include <memory>

#include "geometry/polyhedron.hpp"
#include "python/wrapper.hpp"

namespace veltrix {

using PolyhedronObject = Wrapper<tessel::Polyhedron>;

PyTypeObject* polyhedron_type();

// The one live wrapper of a core polyhedron (new reference), made on first need.
PyObject* get_polyhedron_object(const std::shared_ptr<tessel::Polyhedron>& polyhedron);

}  // namespace veltrix
