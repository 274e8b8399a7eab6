// `veltrix.Polyhedron`: mesh arguments, the closed-mesh rule, attributes, PLY output and the solver
// structure.
#include "python/polyhedron_type.hpp"

#include "core/error_handler.hpp"
#include "core/units.hpp"
#include "python/convert.hpp"
#include "python/errors.hpp"
#include "python/numpy_api.hpp"
#include "python/py_ref.hpp"
#include "python/solvane_model.hpp"
#include "python/solver_geometry.hpp"
#include "python/structure3d_binding.hpp"

namespace veltrix {

namespace {

// Backs the Python type veltrix.Polyhedron by turning Python sequences into an integer-grid mesh
// held by a shared core object, and turning that mesh back into NumPy arrays. Construction and
// both mesh setters take the same path: parse into local vectors, check the triangle indices
// against the vertex count, hand the vectors to the core, then test that the mesh is closed. A
// function that returns null, -1 or false leaves a Python error pending, so callers just return.
// The type object at the end ties these functions to the method and attribute tables and to the
// slots shared with other 3D structures.
constexpr const char* invalid_created =
    "Created polyhedron is invalid. Make sure the mesh is closed and non-overlapping.";
// Used by both setters through check_closed, while the constructor has its own wording.
constexpr const char* invalid_assigned = "Polyhedron is invalid. Make sure the mesh is closed and non-overlapping.";

// Gives a raw pointer that does not own the polyhedron. On null the callers return their failure
// value without setting an error of their own.
tessel::Polyhedron* core(PyObject* self) { return core_of<PolyhedronObject>(self); }

// The vertices argument in grid units; false with a Python error pending.
bool parse_vertices(PyObject* object, std::vector<tessel::Vector3i>& out) {
    // The parser's result alone does not tell failure from an empty sequence, so the pending
    // Python error is tested before the points are converted. Coordinates become integers here, so
    // a value that lies between grid points reads back from the vertices attribute as a grid
    // value.
    auto points = parse_vector3_sequence(object, "vertices", true);
    return !PyErr_Occurred() && to_integer_points3(points, tessel::units_per_user_length, out);
}

bool parse_triangles(PyObject* object, std::vector<tessel::TriangleIndices>& out) {
    // The output is overwritten even when parsing fails, which is why callers pass a local vector
    // and never the mesh of a live polyhedron.
    out = parse_index3_sequence(object, "triangles", true);
    return !PyErr_Occurred();
}

// Every triangle must index an existing vertex; ValueError naming the first index that does not.
bool check_indices(const std::vector<tessel::TriangleIndices>& triangles, std::size_t vertex_count) {
    // A null pointer means that all indices are in range. With 4 vertices the valid indices are 0
    // to 3, so a triangle (0, 1, 4) is refused with 4 as the bad index.
    const uint64_t* bad = tessel::Polyhedron::first_bad_index(triangles, vertex_count);
    if (!bad) return true;
    std::string message = tessel::Polyhedron::bad_index_message(*bad, vertex_count);
    PyErr_SetString(PyExc_ValueError, message.c_str());
    return false;
}

int polyhedron_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"medium", "vertices", "triangles", nullptr};
    PyObject* medium = nullptr;
    PyObject* vertex_list = nullptr;
    PyObject* triangle_list = nullptr;
    // All three arguments are required, and the pointers received are borrowed from the call's
    // arguments, so nothing has to be released on the error paths.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO:Polyhedron", const_cast<char**>(keywords), &medium,
                                     &vertex_list, &triangle_list))
        return -1;
    std::vector<tessel::Vector3i> vertices;
    std::vector<tessel::TriangleIndices> triangles;
    if (!parse_vertices(vertex_list, vertices) || !parse_triangles(triangle_list, triangles)) return -1;
    // Must come before the vectors are moved into the polyhedron below, since the vertex count is
    // read from the local vector.
    if (!check_indices(triangles, vertices.size())) return -1;
    auto polyhedron =
        std::make_shared<tessel::Polyhedron>(make_solvane_base_model(medium), std::move(vertices), std::move(triangles));
    wrapper_install<PolyhedronObject>(self, polyhedron);
    // The closed-mesh test works on the finished polyhedron, after the index check has made sure
    // that each triangle refers to existing vertices.
    if (!tessel::is_closed_mesh(*polyhedron)) {
        PyErr_SetString(PyExc_RuntimeError, invalid_created);
        return -1;
    }
    return 0;
}

// After a change of the mesh: the closed-mesh rule (the change stays either way).
int check_closed(const tessel::Polyhedron& polyhedron) {
    if (tessel::is_closed_mesh(polyhedron)) return 0;
    PyErr_SetString(PyExc_RuntimeError, invalid_assigned);
    return -1;
}

// Builds a new array on each read, so editing the returned array does not change the polyhedron;
// the edited array has to be assigned back to the attribute.
PyObject* polyhedron_get_vertices(PyObject* self, void*) {
    auto* p = core(self);
    if (!p) return nullptr;
    const auto& vertices = p->vertices();
    Py_ssize_t shape[2] = {Py_ssize_t(vertices.size()), 3};
    PyObject* array = make_array(2, shape, NPY_DOUBLE);
    if (!array) return nullptr;
    auto* data = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)));
    // The array is filled as one flat block, row after row: the third coordinate of vertex 2 goes
    // to data[3 * 2 + 2], which is data[8]. Grid units are scaled back to user lengths on the way.
    for (std::size_t i = 0; i < vertices.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k) data[3 * i + k] = double(vertices[i][k]) * tessel::user_length_per_unit;
    return array;
}

PyObject* polyhedron_get_triangles(PyObject* self, void*) {
    auto* p = core(self);
    if (!p) return nullptr;
    const auto& triangles = p->triangles();
    Py_ssize_t shape[2] = {Py_ssize_t(triangles.size()), 3};
    // The element type has to agree with the uint64_t pointer used to fill the array below.
    PyObject* array = make_array(2, shape, NPY_UINT64);
    if (!array) return nullptr;
    auto* data = static_cast<uint64_t*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)));
    for (std::size_t i = 0; i < triangles.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k) data[3 * i + k] = triangles[i][k];
    return array;
}

// A failed parse leaves the polyhedron as it was.
int polyhedron_set_vertices(PyObject* self, PyObject* value, void*) {
    auto* p = core(self);
    if (!p) return -1;
    std::vector<tessel::Vector3i> vertices;
    if (!parse_vertices(value, vertices)) return -1;
    // The triangles already stored are checked against the new vertex count. Going from 8 vertices
    // to 4 while a triangle still uses index 7 raises ValueError and changes nothing, so to shrink
    // a mesh the triangles have to be assigned first.
    if (!check_indices(p->triangles(), vertices.size())) return -1;
    tessel::ErrorHandler errors;
    p->set_vertices(std::move(vertices), errors);
    // Errors collected by the core are raised in Python before the closed-mesh test, so that test
    // cannot replace them with its more general message.
    if (propagate_errors(errors)) return -1;
    return check_closed(*p);
}

// Mirror of the vertices setter: here the new triangles are checked against the stored vertices,
// so triangles that use added vertices can only be assigned after those vertices.
int polyhedron_set_triangles(PyObject* self, PyObject* value, void*) {
    auto* p = core(self);
    if (!p) return -1;
    std::vector<tessel::TriangleIndices> triangles;
    if (!parse_triangles(value, triangles)) return -1;
    if (!check_indices(triangles, p->vertices().size())) return -1;
    tessel::ErrorHandler errors;
    p->set_triangles(std::move(triangles), errors);
    if (propagate_errors(errors)) return -1;
    return check_closed(*p);
}

PyObject* polyhedron_write_ply(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"filename", nullptr};
    PyObject* path_bytes = nullptr;
    // PyUnicode_FSConverter accepts str, bytes and path objects and stores a new bytes object in
    // path_bytes, which the PyRef below takes over and releases on every return.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O&:write_ply", const_cast<char**>(keywords),
                                     PyUnicode_FSConverter, &path_bytes))
        return nullptr;
    PyRef path(path_bytes);
    auto* p = core(self);
    if (!p) return nullptr;
    std::string filename(PyBytes_AS_STRING(path.borrow()), std::size_t(PyBytes_GET_SIZE(path.borrow())));
    if (!p->write_ply(filename)) {
        PyErr_Format(PyExc_RuntimeError, "Error writing '%s'.", filename.c_str());
        return nullptr;
    }
    // Returns the polyhedron itself as a new reference, so calls can be chained.
    return Py_NewRef(self);
}

PyObject* polyhedron_to_solvane_method(PyObject* self, PyObject*) {
    auto* p = core(self);
    if (!p) return nullptr;
    PyRef geometry(polyhedron_to_solvane(*p));
    return make_solvane_structure(geometry.borrow(), p->medium);
}

// Each accessor is wrapped by guarded, and the row of nulls ends the table for CPython. The medium
// accessors are those shared by the 3D structures.
PyGetSetDef getset[] = {
    {"medium", guarded<&structure3d_get_medium>, guarded<&structure3d_set_medium>,
     "MediumType: Polyhedron medium.", nullptr},
    {"vertices", guarded<&polyhedron_get_vertices>, guarded<&polyhedron_set_vertices>,
     "ndarray: Polyhedron vertices, an array of shape (N, 3).", nullptr},
    {"triangles", guarded<&polyhedron_get_triangles>, guarded<&polyhedron_set_triangles>,
     "ndarray: Vertex indices of the triangular faces, an array of shape (M, 3).", nullptr},
    {"properties", guarded<&wrapper_get_properties<PolyhedronObject>>,
     guarded<&wrapper_set_properties<PolyhedronObject>>, "Properties: Object properties.", nullptr},
    {"_id", guarded<&wrapper_get_id<PolyhedronObject>>, guarded<&wrapper_set_id<PolyhedronObject>>,
     "Internal object ID.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The cast lets functions with a keyword argument share the table with two-argument ones. CPython
// picks the call signature from the flags alone, so the flags must match the function's real
// parameters.
#define METHOD(name, function, flags, doc) \
    {name, reinterpret_cast<PyCFunction>(guarded<&function>), flags, doc}

PyMethodDef methods[] = {
    METHOD("copy", structure3d_shallow_copy, METH_NOARGS,
           "copy(self)\n--\n\nCreate a copy of this polyhedron.\n\nReturns:\n   Polyhedron"),
    METHOD("__copy__", structure3d_shallow_copy, METH_NOARGS, nullptr),
    METHOD("__deepcopy__", structure3d_deepcopy, METH_VARARGS | METH_KEYWORDS, nullptr),
    METHOD("write_ply", polyhedron_write_ply, METH_VARARGS | METH_KEYWORDS,
           "write_ply(self, filename)\n--\n\nWrite this polyhedron to an ASCII PLY file.\n\nArgs:\n"
           "   filename (str | bytes | PathLike): Output file.\n\nReturns:\n   Polyhedron"),
    METHOD("to_solvane", polyhedron_to_solvane_method, METH_NOARGS,
           "to_solvane(self)\n--\n\nCreate a Solvane structure from this polyhedron.\n\nReturns:\n"
           "   solvane.Structure"),
    {nullptr, nullptr, 0, nullptr},
};

#undef METHOD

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

PyTypeObject* polyhedron_type() {
    // Built once, on the first call, and kept for the life of the process, so each caller gets the
    // same type address, which type checks depend on.
    static PyTypeObject type = [] {
        PyTypeObject t = {PyVarObject_HEAD_INIT(nullptr, 0)};
        t.tp_name = "veltrix.Polyhedron";
        t.tp_basicsize = sizeof(PolyhedronObject);
        // Without the base-type flag, Python code cannot subclass Polyhedron.
        t.tp_flags = Py_TPFLAGS_DEFAULT;
        t.tp_doc = documentation;
        t.tp_new = guarded<&wrapper_new<PolyhedronObject>>;
        t.tp_init = guarded<&polyhedron_init>;
        t.tp_dealloc = guarded<&wrapper_dealloc<PolyhedronObject>>;
        t.tp_repr = guarded<&structure3d_repr>;
        t.tp_str = guarded<&structure3d_str>;
        t.tp_richcompare = guarded<&structure3d_richcompare>;
        // Instances compare through the shared comparison slot and can be modified, so hashing is
        // turned off and they cannot serve as dict keys or set members.
        t.tp_hash = PyObject_HashNotImplemented;
        t.tp_as_number = structure3d_number_methods();
        t.tp_methods = methods;
        t.tp_getset = getset;
        return t;
    }();
    return &type;
}

PyObject* get_polyhedron_object(const std::shared_ptr<tessel::Polyhedron>& polyhedron) {
    return get_or_create_wrapper<PolyhedronObject>(polyhedron_type(), polyhedron);
}

}  // namespace veltrix
