// `veltrix.Polyhedron`: mesh arguments, the closed-mesh rule, attributes, PLY output and the solver
// structure.
#include "python/structures/polyhedron_type.hpp"

#include <array>
#include <optional>
#include <string>

#include "core/error_handler.hpp"
#include "core/units.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/frame/py_ref.hpp"
#include "python/solver/solvane_model.hpp"
#include "python/structures/structure3d_binding.hpp"

namespace veltrix {

namespace {

// Builds and edits triangle meshes from Python while keeping two rules: triangle indices refer to
// existing vertices, and the triangles form a closed mesh. The constructor and the setters parse
// into local vectors, test these rules and only then hand the data to the core polyhedron. Getters
// copy the mesh out into new NumPy arrays. The tables here hold only the mesh-specific entries;
// `polyhedron_type` joins them with the entries shared by 3D structures.
constexpr const char* invalid_created =
    "Created polyhedron is invalid. Make sure the mesh is closed and non-overlapping.";
constexpr const char* invalid_assigned = "Polyhedron is invalid. Make sure the mesh is closed and non-overlapping.";

// A null result makes callers fail at once without setting an exception, so `core_of` is relied on
// for the error.
tessel::Polyhedron* core(PyObject* self) { return core_of<PolyhedronObject>(self); }

// The vertices argument in grid units; false with a Python error pending.
bool parse_vertices(PyObject* object, std::vector<tessel::Vector3i>& out) {
    // The parser returns a plain vector, so failure shows only in the pending exception; it is
    // tested before any conversion to grid units.
    auto points = parse_vector3_sequence(object, "vertices", true);
    return !PyErr_Occurred() && to_integer_points3(points, out);
}

// Indices are counts, not lengths, so no grid conversion follows. `out` is overwritten even when
// parsing fails, which is why callers pass a local vector and not the stored mesh.
bool parse_triangles(PyObject* object, std::vector<tessel::TriangleIndices>& out) {
    out = parse_index3_sequence(object, "triangles", true);
    return !PyErr_Occurred();
}

// Every triangle must index an existing vertex; ValueError naming the first index that does not.
bool check_indices(const std::vector<tessel::TriangleIndices>& triangles, std::size_t vertex_count) {
    // `bad` points into `triangles`, or is null when all indices fit. Valid indices run from 0 to
    // `vertex_count` - 1: with 4 vertices, index 3 passes and index 4 is reported.
    const uint64_t* bad = tessel::Polyhedron::first_bad_index(triangles, vertex_count);
    if (!bad) return true;
    std::string message = tessel::Polyhedron::bad_index_message(*bad, vertex_count);
    PyErr_SetString(PyExc_ValueError, message.c_str());
    return false;
}

// All three arguments are required. The checks run from parsing through indices to closedness, and
// the wrapper receives its polyhedron only after all of them pass.
int polyhedron_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"medium", "vertices", "triangles", nullptr};
    PyObject* medium = nullptr;
    PyObject* vertex_list = nullptr;
    PyObject* triangle_list = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO:Polyhedron", const_cast<char**>(keywords), &medium,
                                     &vertex_list, &triangle_list))
        return -1;
    std::vector<tessel::Vector3i> vertices;
    std::vector<tessel::TriangleIndices> triangles;
    if (!parse_vertices(vertex_list, vertices) || !parse_triangles(triangle_list, triangles)) return -1;
    // The closed-mesh test sees only the triangles and cannot notice an index past the last
    // vertex, so this check is needed as well. It also has to precede the move of `vertices`
    // below, since it reads their count.
    if (!check_indices(triangles, vertices.size())) return -1;
    // An open mesh is refused before anything is installed: no object is left holding one.
    if (!tessel::is_closed_mesh(triangles)) {
        PyErr_SetString(PyExc_RuntimeError, invalid_created);
        return -1;
    }
    auto polyhedron =
        std::make_shared<tessel::Polyhedron>(make_solvane_base_model(medium), std::move(vertices), std::move(triangles));
    wrapper_install<PolyhedronObject>(self, polyhedron);
    return 0;
}


// Returns a copy in user units. Editing the array in Python leaves the mesh alone until it is
// assigned back.
PyObject* polyhedron_get_vertices(PyObject* self, void*) {
    auto* p = core(self);
    return p ? new_vertices_array(p->vertices()) : nullptr;
}

// Also a copy, with indices exactly as stored, so it can be passed back to the constructor
// together with the vertices array.
PyObject* polyhedron_get_triangles(PyObject* self, void*) {
    auto* p = core(self);
    return p ? new_triangles_array(p->triangles()) : nullptr;
}

// A failed parse leaves the polyhedron as it was.
int polyhedron_set_vertices(PyObject* self, PyObject* value, void*) {
    auto* p = core(self);
    if (!p) return -1;
    std::vector<tessel::Vector3i> vertices;
    if (!parse_vertices(value, vertices)) return -1;
    // The stored triangles stay, so the new list must still cover their indices. A tetrahedron
    // using indices 0 to 3 refuses a list of 3 vertices, while 5 vertices pass this test.
    if (!check_indices(p->triangles(), vertices.size())) return -1;
    tessel::ErrorHandler errors;
    // The core can still object to the new vertices; its complaint lands in `errors` and becomes
    // the Python exception on the next line.
    p->set_vertices(std::move(vertices), errors);
    return propagate_errors(errors) ? -1 : 0;
}

// Replaces the faces while the vertices stay, which fixes the order when both change. Growing from
// 4 to 8 vertices, assign the vertices first, or the new indices are refused here. Shrinking from
// 8 to 4, assign the triangles first, or the vertices setter refuses the old indices.
int polyhedron_set_triangles(PyObject* self, PyObject* value, void*) {
    auto* p = core(self);
    if (!p) return -1;
    std::vector<tessel::TriangleIndices> triangles;
    if (!parse_triangles(value, triangles)) return -1;
    if (!check_indices(triangles, p->vertices().size())) return -1;
    // Triangles that leave the mesh open are refused and the mesh stays as it was (new vertices
    // cannot open it: closedness depends on the triangles alone).
    if (!tessel::is_closed_mesh(triangles)) {
        PyErr_SetString(PyExc_RuntimeError, invalid_assigned);
        return -1;
    }
    tessel::ErrorHandler errors;
    p->set_triangles(std::move(triangles), errors);
    return propagate_errors(errors) ? -1 : 0;
}

// Writes the file and returns the same polyhedron, so the call can be chained.
PyObject* polyhedron_write_ply(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"filename", nullptr};
    // Filled by the `file_path_argument` converter during parsing. It may be dereferenced below
    // only because a failed parse has already returned.
    std::optional<std::string> filename;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O&:write_ply", const_cast<char**>(keywords), file_path_argument,
                                     &filename))
        return nullptr;
    // An empty name would leave a file of a made-up name in the working directory.
    if (filename->empty()) {
        PyErr_SetString(PyExc_ValueError, "Argument 'filename' must not be empty.");
        return nullptr;
    }
    auto* p = core(self);
    if (!p) return nullptr;
    // The core reports failure as a bare false, so the exception is made here and carries the file
    // name.
    if (!p->write_ply(*filename)) {
        PyErr_Format(PyExc_RuntimeError, "Error writing '%s'.", filename->c_str());
        return nullptr;
    }
    return Py_NewRef(self);
}

// These rows have no null terminator because `joined_entries` adds the shared rows to them. The
// array size is part of the type and has to change with each added attribute.
const std::array<PyGetSetDef, 2> own_getset = {{
    {"vertices", guarded<&polyhedron_get_vertices>, guarded<&polyhedron_set_vertices>,
     "ndarray: Polyhedron vertices, an array of shape (N, 3).", nullptr},
    {"triangles", guarded<&polyhedron_get_triangles>, guarded<&polyhedron_set_triangles>,
     "ndarray: Vertex indices of the triangular faces, an array of shape (M, 3).", nullptr},
}};

// Mesh-only methods, also without a terminator; the methods common to 3D structures come from
// `shared_structure3d_methods`.
const std::array<PyMethodDef, 1> own_methods = {{
    method_row<&polyhedron_write_ply>("write_ply",
        "write_ply(self, filename)\n--\n\nWrite this polyhedron to an ASCII PLY file.\n\nArgs:\n"
        "   filename (str | bytes | PathLike): Output file.\n\nReturns:\n   Polyhedron"),
}};

// Texts for the shared methods whose wording names the type. The initialisers are positional, so
// their order must match the fields of `Structure3DMethodDocs`.
constexpr Structure3DMethodDocs method_docs = {
    false,
    "copy(self)\n--\n\nCreate a copy of this polyhedron.\n\nReturns:\n   Polyhedron",
    "to_solvane(self)\n--\n\nCreate a Solvane structure from this polyhedron.\n\nReturns:\n   solvane.Structure",
};

constexpr const char* documentation =
    "Polyhedron(medium, vertices, triangles)\n--\n\n"
    "Closed triangle-mesh solid.\n\n"
    "Args:\n"
    "   medium: Solvane medium of the solid.\n"
    "   vertices (Sequence): Vertex coordinates: a sequence of points, each a sequence of three\n"
    "     numbers, or an array of shape (N, 3).\n"
    "   triangles (Sequence): Triangular faces: a sequence of three vertex indices each, ordered\n"
    "     counter-clockwise when seen from outside, or an array of shape (M, 3).\n\n"
    "The triangles must form a closed mesh: every edge is shared by exactly two triangles that run\n"
    "along it in opposite directions.\n\n"
    "Solids combine with '+' (union), '-' (difference), '*' (intersection) and '^' (symmetric\n"
    "difference) into constructive solids.\n";

}  // namespace

// The joined tables are static because the type object stores raw pointers from `data()`; as
// locals they would be gone after the first call. They are declared before `type`, since its
// initialiser reads them.
PyTypeObject* polyhedron_type() {
    static auto methods = joined_entries(own_methods, shared_structure3d_methods(method_docs));
    static auto getset = joined_entries(own_getset, shared_structure3d_getset("MediumType: Polyhedron medium."));
    static PyTypeObject type = structure3d_type_object<PolyhedronObject>(
        "veltrix.Polyhedron", documentation, guarded<&polyhedron_init>, methods.data(), getset.data());
    return &type;
}

// Rows are stored one after another, so component k of vertex i lands at 3i + k: the z of vertex 2
// is element 8. Coordinates are scaled to user units on the way out, so a grid value of 150000
// becomes 1.5. No vertices give shape (0, 3).
PyObject* new_vertices_array(const std::vector<tessel::Vector3i>& vertices) {
    Py_ssize_t shape[2] = {Py_ssize_t(vertices.size()), 3};
    PyObject* array = make_array(2, shape, NPY_DOUBLE);
    if (!array) return nullptr;
    auto* data = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)));
    for (std::size_t i = 0; i < vertices.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k) data[3 * i + k] = double(vertices[i][k]) * tessel::user_length_per_unit;
    return array;
}

// Uses the same row layout but copies without scaling. The element type must stay `NPY_UINT64`,
// because the loop writes through a `uint64_t` pointer and a narrower type would be overrun.
PyObject* new_triangles_array(const std::vector<tessel::TriangleIndices>& triangles) {
    Py_ssize_t shape[2] = {Py_ssize_t(triangles.size()), 3};
    PyObject* array = make_array(2, shape, NPY_UINT64);
    if (!array) return nullptr;
    auto* data = static_cast<uint64_t*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)));
    for (std::size_t i = 0; i < triangles.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k) data[3 * i + k] = triangles[i][k];
    return array;
}

PyObject* get_polyhedron_object(const std::shared_ptr<tessel::Polyhedron>& polyhedron) {
    return get_or_create_wrapper<PolyhedronObject>(polyhedron_type(), polyhedron);
}

}  // namespace veltrix
