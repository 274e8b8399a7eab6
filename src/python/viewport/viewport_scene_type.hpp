// `extension._ViewportScene`: the Python face of one immutable viewport scene for the notebook
// viewer, and the entry points its method files share.
#pragma once

#include <Python.h>

#include <memory>

namespace tessel {
class ViewportScene;
}

namespace veltrix {

// Made only by `open` and `from_component`: the type has no constructor, cannot be subclassed, and
// an instance never changes its scene, which is never null.
struct ViewportSceneObject {
    PyObject_HEAD
    std::shared_ptr<tessel::ViewportScene> scene;
};

PyTypeObject* viewport_scene_type();

// A new instance of `type` taking over `scene` (not null); null with the allocation error pending.
PyObject* make_viewport_scene_object(PyTypeObject* type, std::shared_ptr<tessel::ViewportScene> scene);

// The scene of an instance.
inline const tessel::ViewportScene& scene_of(PyObject* self) {
    return *reinterpret_cast<ViewportSceneObject*>(self)->scene;
}

// The scene's sidecar check, its file's state included, with a fresh collector: false with
// RuntimeError "Viewport scene sidecar validation failed: <check> (section, record)." pending once
// any read of its mapped tables has failed or its file changed in place. Table methods ask before
// and after they read.
bool check_viewport_scene(const tessel::ViewportScene& scene);

// Inside a catch block: MemoryError for std::bad_alloc, RuntimeError with the text of any other
// standard exception, and RuntimeError `unknown_message` for anything else; an error already
// pending stays.
void set_viewport_error(const char* unknown_message) noexcept;

// Creation (viewport_scene_open.cpp); called with the type object.
PyObject* viewport_scene_open(PyObject* type, PyObject* args, PyObject* kwargs);
PyObject* viewport_scene_from_component(PyObject* type, PyObject* args, PyObject* kwargs);

// Requests answered by packets (viewport_scene_packets.cpp).
PyObject* viewport_scene_assets(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* viewport_scene_query(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* viewport_scene_raster(PyObject* self, PyObject* args, PyObject* kwargs);
// The geometry under a position (viewport_scene_pick.cpp).
PyObject* viewport_scene_pick(PyObject* self, PyObject* args, PyObject* kwargs);

// Tables (viewport_scene_tables.cpp).
PyObject* viewport_scene_metadata(PyObject* self);
PyObject* viewport_scene_cells(PyObject* self);
PyObject* viewport_scene_layers(PyObject* self);
PyObject* viewport_scene_geometry(PyObject* self);
PyObject* viewport_scene_placements(PyObject* self);
PyObject* viewport_scene_labels(PyObject* self);
PyObject* viewport_scene_ports(PyObject* self);
PyObject* viewport_scene_connections(PyObject* self);

// Hierarchy (viewport_scene_tree.cpp).
PyObject* viewport_scene_tree(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* viewport_scene_cell_bboxes(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace veltrix
