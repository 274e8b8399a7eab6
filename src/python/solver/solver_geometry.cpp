// Solver geometry of polyhedra and constructive solids, geometry groups and solver structures.
#include "python/solver/solver_geometry.hpp"

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/units.hpp"
#include "layout/constructive_solid.hpp"
#include "layout/extruded.hpp"
#include "python/frame/errors.hpp"
#include "python/solver/extruded_solver_geometry.hpp"
#include "python/structures/polyhedron_type.hpp"
#include "python/frame/py_ref.hpp"
#include "python/solver/solver_table.hpp"

namespace veltrix {

namespace {

constexpr const char* empty_solid_message = "Empty ConstructiveSolid cannot be converted to a Solvane geometry.";

// Releases a result that came with a pending error, keeping that error.
void release_keeping_error(PyRef& object) {
    // The error is set aside first because dropping the last reference can run Python code, which
    // must not start with an error pending and could replace it.
    PyObject* raised = PyErr_GetRaisedException();
    object.reset();
    PyErr_SetRaisedException(raised);
}

// The solver's triangle mesh made from the per-triangle vertex coordinates of a trimesh mesh.
PyRef triangle_mesh_of(PyObject* mesh) {
    PyRef corners(PyObject_GetAttrString(mesh, "triangles"));
    if (!corners) return {};
    return PyRef(PyObject_CallMethod(solvane_modules().triangle_mesh, "from_triangles", "O", corners.borrow()));
}

// Drops the faces of a trimesh mesh that are thinner than the configured tolerance. Releases of
// trimesh before 4 call this `remove_degenerate_faces(height)`; later ones spell it
// `update_faces(nondegenerate_faces(height))`.
bool remove_thin_faces(PyObject* mesh) {
    // The tolerance is held in layout units and trimesh works in user lengths, hence the factor.
    double height = double(tessel::global_config.tolerance) * tessel::user_length_per_unit;
    PyRef method(PyObject_GetAttrString(mesh, "remove_degenerate_faces"));
    // Only a null result means failure; a returned None counts as success, and the temporary
    // reference is dropped at the end of the statement.
    if (method) return PyRef(PyObject_CallFunction(method.borrow(), "d", height)).borrow() != nullptr;
    // Only a missing method leads to the other spelling. Any other error stays pending for the
    // caller.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
    PyErr_Clear();
    PyRef keep(PyObject_CallMethod(mesh, "nondegenerate_faces", "d", height));
    if (!keep) return false;
    // The mesh is changed in place, so the caller goes on with the same object.
    return PyRef(PyObject_CallMethod(mesh, "update_faces", "O", keep.borrow())).borrow() != nullptr;
}

// The smallest box holding every member's bounds; the box that grows from nothing for no members.
tessel::Box3i union_box(const tessel::OperandSet& members, tessel::ErrorHandler& errors) {
    tessel::Box3i box = tessel::empty_box3();
    for (const auto& member : members) tessel::include_box(box, member->bounds(errors));
    return box;
}

// Touching boxes overlap.
bool boxes_meet(const tessel::Box3i& a, const tessel::Box3i& b) {
    // The comparisons are strict: on one axis [0, 10] and [10, 20] meet, [0, 10] and [11, 20] do
    // not. One separated axis is enough to keep the boxes apart.
    for (std::size_t i = 0; i < 3; ++i)
        if (a.min[i] > b.max[i] || b.min[i] > a.max[i]) return false;
    return true;
}

const char* clip_operation_name(tessel::BooleanOperation operation) {
    switch (operation) {
        case tessel::boolean_intersection: return "intersection";
        case tessel::boolean_difference: return "difference";
        case tessel::boolean_symmetric_difference: return "symmetric_difference";
        case tessel::boolean_union: break;
    }
    return "union";
}

// Returns null so that callers can raise and return in one expression.
PyObject* raise_empty() {
    PyErr_SetString(PyExc_RuntimeError, empty_solid_message);
    return nullptr;
}

PyObject* convert_constructive(const tessel::ConstructiveSolid& solid) {
    const tessel::OperandSet& first = solid.operand1();
    const tessel::OperandSet& second = solid.operand2();
    const tessel::BooleanOperation operation = solid.operation();
    // With nothing in the first operand, union and symmetric difference leave the second one,
    // while intersection and difference leave nothing.
    if (first.empty()) {
        bool keeps_second = operation == tessel::boolean_union || operation == tessel::boolean_symmetric_difference;
        return keeps_second && !second.empty() ? structure3d_set_to_solvane(second) : raise_empty();
    }
    // An empty second operand removes or adds nothing, so the first stays as it is except under
    // intersection.
    if (second.empty())
        return operation == tessel::boolean_intersection ? raise_empty() : structure3d_set_to_solvane(first);
    // Solids whose boxes are apart cannot intersect, so this is reported as empty before any
    // solver object is built. Boxes that meet prove nothing about the solids themselves, and the
    // clip is then made as usual.
    if (operation == tessel::boolean_intersection) {
        tessel::ErrorHandler errors;
        tessel::Box3i a = union_box(first, errors);
        tessel::Box3i b = union_box(second, errors);
        if (propagate_errors(errors)) return nullptr;
        if (!boxes_meet(a, b)) return raise_empty();
    }
    // A union becomes one flat group instead of a clip. The operands are merged in a copied set,
    // so {p, q} and {q, r} give p, q and r, with q converted once.
    if (operation == tessel::boolean_union) {
        tessel::OperandSet all = first;
        all.insert(second.begin(), second.end());
        return structure3d_set_to_solvane(all);
    }
    // Operand order must be kept, because a difference takes the second geometry away from the
    // first.
    PyRef a(structure3d_set_to_solvane(first));
    if (!a) return nullptr;
    PyRef b(structure3d_set_to_solvane(second));
    if (!b) return nullptr;
    return make_solvane_clip(clip_operation_name(operation), a.borrow(), b.borrow());
}

}  // namespace

PyObject* mesh_to_solvane(const std::vector<tessel::Vector3i>& vertices,
                          const std::vector<tessel::TriangleIndices>& triangles) {
    PyRef vertex_array(new_vertices_array(vertices));
    if (!vertex_array) {
        PyErr_Clear();
        PyErr_SetString(PyExc_RuntimeError, "Unable to get polyhedron vertices.");
        return nullptr;
    }
    PyRef triangle_array(new_triangles_array(triangles));
    if (!triangle_array) {
        PyErr_Clear();
        PyErr_SetString(PyExc_RuntimeError, "Unable to get polyhedron triangles.");
        return nullptr;
    }
    PyRef mesh_class(PyObject_GetAttrString(solvane_modules().trimesh, "Trimesh"));
    if (!mesh_class) return nullptr;
    PyRef mesh(PyObject_CallFunctionObjArgs(mesh_class.borrow(), vertex_array.borrow(), triangle_array.borrow(),
                                            nullptr));
    vertex_array.reset();
    triangle_array.reset();
    if (!mesh) return nullptr;
    // A non-null result with an error pending is treated as a failure, since returning an object
    // along with a raised error breaks the interpreter's calling rules.
    if (PyErr_Occurred()) {
        release_keeping_error(mesh);
        return nullptr;
    }
    // The mesh is tried unchanged first. Only if that fails is its error dropped, the thin faces
    // removed and the conversion tried once more; an error from the second attempt is the one the
    // caller sees.
    PyRef geometry = triangle_mesh_of(mesh.borrow());
    if (geometry && !PyErr_Occurred()) return geometry.release();
    PyErr_Clear();
    geometry.reset();
    if (!remove_thin_faces(mesh.borrow())) return nullptr;
    geometry = triangle_mesh_of(mesh.borrow());
    if (geometry && PyErr_Occurred()) {
        release_keeping_error(geometry);
        return nullptr;
    }
    // When the second attempt failed this releases null, with its error still pending.
    return geometry.release();
}

PyObject* polyhedron_to_solvane(const tessel::Polyhedron& polyhedron) {
    return mesh_to_solvane(polyhedron.vertices(), polyhedron.triangles());
}

PyObject* structure3d_to_solvane(const Structure3DPointer& structure) {
    const Structure3DPointer keep = structure;  // one more owner while the solver runs
    if (keep) {
        // The kind alone selects the static_cast, so each class must report its own kind. A null
        // structure skips the switch and ends in the error below.
        switch (keep->kind()) {
            case tessel::Structure3DKind::Polyhedron:
                return polyhedron_to_solvane(static_cast<const tessel::Polyhedron&>(*keep));
            case tessel::Structure3DKind::Extruded:
                return extruded_to_solvane(static_cast<const tessel::Extruded&>(*keep));
            case tessel::Structure3DKind::ConstructiveSolid:
                return constructive_solid_to_solvane(static_cast<const tessel::ConstructiveSolid&>(*keep));
        }
    }
    PyErr_SetString(PyExc_RuntimeError, "Unrecognized 3D structure type.");
    return nullptr;
}

// A single member is returned bare, without a group around it. Nested constructive solids come
// back through here, so the conversion is recursive.
PyObject* structure3d_set_to_solvane(const Structure3DSet& members) {
    if (members.size() == 1) return structure3d_to_solvane(*members.begin());
    PyRef list(member_list(members, structure3d_to_solvane));
    return list ? make_solvane_group(list.borrow()) : nullptr;
}

PyObject* make_solvane_group(PyObject* geometries) {
    // The dictionary takes its own reference to the list and the caller keeps its own. If building
    // it fails, call_solvane receives null and passes the error on.
    PyRef keywords(Py_BuildValue("{s:O}", "geometries", geometries));
    return call_solvane(solvane_modules().geometry_group, keywords.borrow());
}

PyObject* make_solvane_clip(const char* operation, PyObject* a, PyObject* b) {
    PyRef keywords(Py_BuildValue("{s:s,s:O,s:O}", "operation", operation, "geometry_a", a, "geometry_b", b));
    return call_solvane(solvane_modules().clip_operation, keywords.borrow());
}

PyObject* call_solvane(PyObject* callable, PyObject* keywords) {
    if (!keywords) return nullptr;
    // PyObject_Call requires a tuple of positional arguments even when there are none, so the
    // shared empty one is used.
    return PyObject_Call(callable, solvane_modules().empty_tuple, keywords);
}

PyObject* constructive_solid_to_solvane(const tessel::ConstructiveSolid& solid) {
    // Solids built with the operators may nest deeply; the interpreter's limit turns a runaway
    // depth into RecursionError instead of exhausting the stack.
    if (Py_EnterRecursiveCall(" while converting a constructive solid")) return nullptr;
    // The work sits in a separate function so that its many early returns all pass through the
    // matching leave call; a return placed between the two would unbalance the recursion count.
    PyObject* result = convert_constructive(solid);
    Py_LeaveRecursiveCall();
    return result;
}

PyObject* make_solvane_structure(PyObject* geometry, const std::shared_ptr<tessel::Medium>& medium) {
    // A null geometry is accepted so that the result of a failed conversion can be passed straight
    // in; its error stays pending.
    if (!geometry) return nullptr;
    PyObject* model = medium_model_object(medium.get(), false);
    if (!model) return nullptr;
    PyRef keywords(Py_BuildValue("{s:O,s:O}", "geometry", geometry, "medium", model));
    return call_solvane(solvane_modules().structure, keywords.borrow());
}

}  // namespace veltrix
