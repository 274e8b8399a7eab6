// The hierarchy methods of `_ViewportScene`: the paged occurrence tree and the world boxes of one
// cell's occurrences.
#include <cstdio>
#include <string>

#include "python/frame/convert.hpp"
#include "python/frame/list_from.hpp"
#include "python/frame/py_ref.hpp"
#include "python/viewport/viewport_scene_type.hpp"
#include "viewport/scene/scene_tree.hpp"
#include "viewport/viewport_scene.hpp"

namespace veltrix {

namespace {

using tessel::ViewportScene;
using tessel::ViewportTreeNode;
using tessel::ViewportTreeStatus;

// Turns a scene's cell hierarchy into Python dicts and lists, and one cell's occurrences into a
// list of box tuples. A tree request checks the scene, validates its arguments, walks a cursor
// from the root along an optional path of placement IDs, builds a native node tree there, and only
// then converts that tree recursively into Python objects. Both requests send a failed walk
// through one function that picks the Python error. The two entry points at the end wrap the work
// so that a C++ exception becomes a Python error.
constexpr const char* tree_failed = "Unable to build viewport tree.";
// Both texts serve twice: as the RuntimeError of a walk that failed with no more precise cause,
// and as the fallback when something other than a standard exception is caught.
constexpr const char* bboxes_failed = "Unable to build cell bounding boxes.";

// The error of a failed walk; null always.
PyObject* raise_walk_failure(const ViewportScene& scene, ViewportTreeStatus status, const char* damaged_message) {
    // For a sidecar failure the check is asked again because it leaves its own, more precise error
    // pending. If it passes this time, nothing is pending yet, so control falls out of the switch
    // to the general message; returning null without an error set would make the interpreter raise
    // SystemError.
    switch (status) {
        case ViewportTreeStatus::sidecar_failed:
            if (!check_viewport_scene(scene)) return nullptr;
            break;
        case ViewportTreeStatus::foreign_placement:
            PyErr_SetString(PyExc_ValueError, "Tree path does not belong to the current cell.");
            return nullptr;
        default:
            break;
    }
    PyErr_SetString(PyExc_RuntimeError, damaged_message);
    return nullptr;
}

PyObject* box_object(const tessel::OccurrenceBox& box) {
    return tuple_of([&] { return PyFloat_FromDouble(box.min_x); }, [&] { return PyFloat_FromDouble(box.min_y); },
                    [&] { return PyFloat_FromDouble(box.max_x); }, [&] { return PyFloat_FromDouble(box.max_y); });
}

// Used for a node's boxes and for `cell_bboxes`, so both give tuples in the order min_x, min_y,
// max_x, max_y.
PyObject* boxes_object(const std::vector<tessel::OccurrenceBox>& boxes) { return list_from(boxes, box_object); }

PyObject* uint_object(uint64_t value) { return PyLong_FromUnsignedLongLong(value); }

// Stands in the references list for the references a node leaves out. Its child has no `cell_id`,
// and the entry has no `placement_id`, `reference_index`, `columns` or `rows`, so a consumer must
// test `placeholder` before reading those keys.
PyObject* placeholder_object(const ViewportTreeNode& node, bool by_reference) {
    // The longest text fits: 5 characters before the number, at most 20 digits for a 64-bit count
    // and 28 after it make 53, plus the terminating null.
    char name[64];
    std::snprintf(name, sizeof(name), "... +%llu more references (not shown)",
                  static_cast<unsigned long long>(node.hidden_references));
    PyRef child(dict_of(DictItem{"name", [&] { return PyUnicode_FromString(name); }},
                        DictItem{"shared", [] { return Py_NewRef(Py_False); }},
                        DictItem{"geometry_count", [] { return PyLong_FromLong(0); }},
                        DictItem{"effective_geometry_count", [] { return PyLong_FromLong(0); }},
                        DictItem{"placeholder", [] { return Py_NewRef(Py_True); }},
                        DictItem{"offset", [&] { return uint_object(node.next_offset); }},
                        DictItem{"truncated", [] { return Py_NewRef(Py_True); }},
                        DictItem{"references", [] { return PyList_New(0); }}));
    if (!child) return nullptr;
    // The key `bboxes` appears under the same condition as on real nodes, here always empty;
    // `bboxes_truncated` is not added.
    if (by_reference) {
        PyRef boxes(PyList_New(0));
        if (!boxes || PyDict_SetItemString(child.borrow(), "bboxes", boxes.borrow()) < 0) return nullptr;
    }
    return dict_of(DictItem{"child", [&] { return child.new_reference(); }});
}

// Converts one built node and, through its references, everything below it. Returns a new
// reference, or null with an error pending; the owning wrappers drop whatever was finished before
// a failure.
PyObject* node_object(const ViewportScene& scene, const ViewportTreeNode& node, bool by_reference) {
    const tessel::ViewportCellRecord& cell = scene.cells[node.cell];
    PyRef dict(
        dict_of(DictItem{"cell_id", [&] { return uint_object(node.cell); }},
                DictItem{"name", [&] { return text_object(cell.name); }},
                DictItem{"shared", [&] { return PyBool_FromLong(node.shared); }},
                DictItem{"geometry_count", [&] { return uint_object(cell.geometry_range.count); }},
                DictItem{"effective_geometry_count", [&] { return uint_object(cell.effective_geometry_count); }}));
    if (!dict) return nullptr;
    // Takes over `value`, which may be null from a failed constructor and then gives false with
    // that error still pending. The wrapper is needed because PyDict_SetItemString adds its own
    // reference instead of stealing the caller's.
    auto put = [&](const char* key, PyObject* value) {
        PyRef owned(value);
        return owned && PyDict_SetItemString(dict.borrow(), key, owned.borrow()) == 0;
    };
    if (by_reference &&
        !(put("bboxes", boxes_object(node.boxes)) && put("bboxes_truncated", PyBool_FromLong(node.boxes_truncated))))
        return nullptr;
    // One flag decides the list length, the extra last entry and `truncated`, so they agree. It
    // speaks for this node only; a cut further down shows on the node where it happens.
    const bool placeholder = node.hidden_references > 0;
    // The list is created at its final length and its slots are filled in order: 3 references with
    // some hidden give 4 slots, the placeholder in slot 3. On an early return the unfilled slots
    // are still null, which list deallocation accepts.
    PyRef references(PyList_New(Py_ssize_t(node.references.size() + (placeholder ? 1 : 0))));
    if (!references) return nullptr;
    Py_ssize_t index = 0;
    for (const tessel::ViewportTreeReference& reference : node.references) {
        PyObject* entry = dict_of(DictItem{"child", [&] { return node_object(scene, reference.child, by_reference); }},
                                  DictItem{"placement_id", [&] { return uint_object(reference.placement_id); }},
                                  DictItem{"reference_index", [&] { return uint_object(reference.reference_index); }},
                                  DictItem{"columns", [&] { return uint_object(reference.columns); }},
                                  DictItem{"rows", [&] { return uint_object(reference.rows); }});
        if (!entry) return nullptr;
        PyList_SET_ITEM(references.borrow(), index++, entry);  // steals entry
    }
    if (placeholder) {
        PyObject* entry = placeholder_object(node, by_reference);
        if (!entry) return nullptr;
        PyList_SET_ITEM(references.borrow(), index++, entry);  // steals entry
    }
    if (!put("references", references.release()) || !put("truncated", PyBool_FromLong(placeholder))) return nullptr;
    return dict.release();
}

// The items of a path argument, iterated once.
PyObject* path_items(PyObject* path) {
    // Lists and tuples are used as they are; any other iterable, such as a generator, is drained
    // into a new list. The result is thus always a list or tuple, as the PySequence_Fast macros in
    // `tree` require.
    if (PyList_Check(path) || PyTuple_Check(path)) return Py_NewRef(path);
    PyRef iterator(PyObject_GetIter(path));
    if (!iterator) {
        // Only the TypeError of a non-iterable is reworded; an error of another kind raised by the
        // object's own `__iter__` passes through unchanged.
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) return nullptr;
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "'path' must be a sequence of placement IDs.");
        return nullptr;
    }
    return PySequence_List(iterator.borrow());
}

PyObject* tree(PyObject* self, PyObject* args, PyObject* kwargs) {
    const ViewportScene& scene = scene_of(self);
    if (!check_viewport_scene(scene)) return nullptr;
    static const char* keywords[] = {"by_reference", "path", "max_nodes", "offset", "max_depth", nullptr};
    int by_reference = 0;
    PyObject* path = Py_None;
    Py_ssize_t max_nodes = Py_ssize_t(tessel::viewport_tree_node_limit);
    Py_ssize_t offset = 0;
    PyObject* max_depth_object = Py_None;
    // Arguments left out keep the defaults set above. The objects received for `path` and
    // `max_depth` are borrowed, so they are not released here.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|pOnnO:tree", const_cast<char**>(keywords), &by_reference, &path,
                                     &max_nodes, &offset, &max_depth_object))
        return nullptr;
    if (max_nodes <= 0) {
        PyErr_SetString(PyExc_ValueError, "'max_nodes' must be greater than zero.");
        return nullptr;
    }
    if (offset < 0) {
        PyErr_SetString(PyExc_ValueError, "'offset' must not be negative.");
        return nullptr;
    }
    tessel::ViewportTreeRequest request;
    request.by_reference = by_reference != 0;
    // The two tests above rule out negative values, which these casts would turn into huge
    // unsigned ones.
    request.max_nodes = uint64_t(max_nodes);
    request.offset = uint64_t(offset);
    if (max_depth_object != Py_None) {
        const std::size_t depth = PyLong_AsSize_t(max_depth_object);
        // The all-ones value is also the conversion's error return, so only a pending error tells
        // a failure, such as a negative or non-integer depth, from a real number.
        if (depth == std::size_t(-1) && PyErr_Occurred()) return nullptr;
        if (depth > tessel::viewport_tree_depth_limit) {
            PyErr_SetString(PyExc_ValueError, "'max_depth' exceeds the tree depth limit.");
            return nullptr;
        }
        request.max_depth = depth;
    }

    tessel::ViewportTreeCursor cursor;
    ViewportTreeStatus status = tessel::viewport_tree_root(scene, cursor);
    if (status != ViewportTreeStatus::ok) return raise_walk_failure(scene, status, tree_failed);
    if (path != Py_None) {
        PyRef items(path_items(path));
        if (!items) return nullptr;
        const Py_ssize_t count = PySequence_Fast_GET_SIZE(items.borrow());
        // Each ID is looked up from where the previous one led: the path [4, 9] follows placement
        // 4 from the root, then 9 from there. An empty path stays at the root, like None.
        for (Py_ssize_t k = 0; k < count; ++k) {
            const unsigned long long id = PyLong_AsUnsignedLongLong(PySequence_Fast_GET_ITEM(items.borrow(), k));
            if (id == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return nullptr;
            status = tessel::descend_viewport_tree(scene, id, cursor);
            if (status != ViewportTreeStatus::ok) return raise_walk_failure(scene, status, tree_failed);
        }
    }
    // Can be tested only after the descent, since the limit belongs to the cell the path ends in.
    // An offset equal to the count is accepted: with 5 placements, 5 passes and 6 is refused.
    if (request.offset > scene.cells[cursor.cell].placement_range.count) {
        PyErr_SetString(PyExc_ValueError, "'offset' exceeds the cell's placement count.");
        return nullptr;
    }

    ViewportTreeNode root;
    status = tessel::build_viewport_tree(scene, cursor, request, root);
    if (status != ViewportTreeStatus::ok) return raise_walk_failure(scene, status, tree_failed);
    return node_object(scene, root, request.by_reference);
}

PyObject* cell_bboxes(PyObject* self, PyObject* args, PyObject* kwargs) {
    const ViewportScene& scene = scene_of(self);
    if (!check_viewport_scene(scene)) return nullptr;
    static const char* keywords[] = {"cell_id", nullptr};
    unsigned long long cell_id = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "K:cell_bboxes", const_cast<char**>(keywords), &cell_id))
        return nullptr;
    // Keeps the ID a valid index before the walk uses it: with 3 cells, 0 to 2 pass.
    if (cell_id >= scene.cells.size()) {
        PyErr_SetString(PyExc_ValueError, "'cell_id' is out of range.");
        return nullptr;
    }
    std::vector<tessel::OccurrenceBox> boxes;
    const ViewportTreeStatus status = tessel::viewport_cell_occurrence_boxes(scene, cell_id, boxes);
    if (status != ViewportTreeStatus::ok) return raise_walk_failure(scene, status, bboxes_failed);
    return boxes_object(boxes);
}

}  // namespace

// An exception must not unwind into the interpreter's C frames, so all of them stop here. The
// error is set inside the handler because `set_viewport_error` rethrows the exception in flight.
PyObject* viewport_scene_tree(PyObject* self, PyObject* args, PyObject* kwargs) {
    try {
        return tree(self, args, kwargs);
    } catch (...) {
        set_viewport_error(tree_failed);
        return nullptr;
    }
}

PyObject* viewport_scene_cell_bboxes(PyObject* self, PyObject* args, PyObject* kwargs) {
    try {
        return cell_bboxes(self, args, kwargs);
    } catch (...) {
        set_viewport_error(bboxes_failed);
        return nullptr;
    }
}

}  // namespace veltrix
