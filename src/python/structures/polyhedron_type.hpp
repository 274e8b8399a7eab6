// `veltrix.Polyhedron`: the Python face of a closed triangle-mesh solid.
#pragma once

#include <Python.h>

#include <memory>
#include <vector>

#include "layout/polyhedron.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

using PolyhedronObject = Wrapper<tessel::Polyhedron>;

PyTypeObject* polyhedron_type();

// The one live wrapper of a core polyhedron (new reference), made on first need.
PyObject* get_polyhedron_object(const std::shared_ptr<tessel::Polyhedron>& polyhedron);

// New C-ordered arrays of a mesh: vertices as float64 (N, 3) in user units (grid units × 1e-5),
// triangles as uint64 (M, 3). MemoryError "Unable to create return array." on failure.
PyObject* new_vertices_array(const std::vector<tessel::Vector3i>& vertices);
PyObject* new_triangles_array(const std::vector<tessel::TriangleIndices>& triangles);

}  // namespace veltrix
