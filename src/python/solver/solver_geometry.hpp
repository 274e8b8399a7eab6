// Solids as geometry and structure objects of the solver package: triangle meshes for polyhedra,
// groups for sets of solids, clip operations for constructive solids, and the structure that pairs
// a geometry with a medium. Extruded solids have their own conversion (extruded_solver_geometry).
//
// Every function returns a new reference, or null with the Python error set; geometries are in user
// units (micrometres). They need the interpreter lock.
#pragma once

#include <Python.h>

#include <memory>
#include <vector>

#include "layout/polyhedron.hpp"
#include "python/structures/structure3d_binding.hpp"

namespace tessel {
class ConstructiveSolid;
class Medium;
}  // namespace tessel

namespace veltrix {

// The solver's triangle mesh of a mesh given in grid units, through a trimesh mesh; when the solver
// refuses the triangles, faces thinner than `config.tolerance` are removed and the mesh is offered
// once more.
PyObject* mesh_to_solvane(const std::vector<tessel::Vector3i>& vertices,
                          const std::vector<tessel::TriangleIndices>& triangles);
PyObject* polyhedron_to_solvane(const tessel::Polyhedron& polyhedron);

// The geometry of one solid, by its kind.
PyObject* structure3d_to_solvane(const Structure3DPointer& structure);
// One geometry for the union of a set: the member's own geometry for one member, otherwise a
// geometry group of all of them (in `ordered_members` order; an empty list for an empty set).
PyObject* structure3d_set_to_solvane(const Structure3DSet& members);
// The solver's geometry group over a list of geometries (borrowed).
PyObject* make_solvane_group(PyObject* geometries);
// The solver's clip operation ("intersection", "difference" or "symmetric_difference") of two
// geometries (borrowed).
PyObject* make_solvane_clip(const char* operation, PyObject* a, PyObject* b);
// A solver class or constructor called with keywords only (`keywords` borrowed; null gives null,
// leaving the error of its making).
PyObject* call_solvane(PyObject* callable, PyObject* keywords);
// The geometry of a constructive solid: a group for unions, the solver's clip operation otherwise.
PyObject* constructive_solid_to_solvane(const tessel::ConstructiveSolid& solid);

// The solver's structure of a geometry (borrowed; null gives null at once, leaving the error of
// the step that failed to make it) filled with the medium's solver object.
PyObject* make_solvane_structure(PyObject* geometry, const std::shared_ptr<tessel::Medium>& medium);

}  // namespace veltrix
