// `extension._ViewportScene`: the type object, its method table, text form and life cycle.
#include "python/viewport/viewport_scene_type.hpp"

#include <exception>
#include <new>
#include <utility>

#include "core/error_handler.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/wrapper.hpp"
#include "python/frame/wrapper_type.hpp"
#include "viewport/viewport_scene.hpp"

namespace veltrix {

namespace {

PyObject* viewport_scene_repr(PyObject* self) {
    const tessel::ViewportScene& scene = scene_of(self);
    // An instance's scene always has its top cell.
    return PyUnicode_FromFormat("_ViewportScene(name='%s', cells=%zu)", scene.cells[scene.top_cell].name.c_str(),
                                scene.cells.size());
}

void viewport_scene_dealloc(PyObject* self) {
    as<ViewportSceneObject>(self)->scene.~shared_ptr();
    Py_TYPE(self)->tp_free(self);
}

template <auto Method>
PyCFunction entry() {
    return reinterpret_cast<PyCFunction>(guarded<Method>);
}

constexpr int with_keywords = METH_VARARGS | METH_KEYWORDS;

PyMethodDef methods[] = {
    {"open", entry<&viewport_scene_open>(), with_keywords | METH_CLASS,
     "open(path, technology=None, top_cell=None, cache_dir=None)\n--\n\n"
     "Open a GDSII or OASIS layout as an immutable native viewport snapshot.\n\n"
     "The default cache directory follows XDG_CACHE_HOME or HOME. Pass an empty\n"
     "cache_dir to disable caching. An explicit Technology also disables caching."},
    {"from_component", entry<&viewport_scene_from_component>(), with_keywords | METH_CLASS,
     "from_component(component, technology=None)\n--\n\n"
     "Build an immutable native viewport snapshot from a Component."},
    {"assets", entry<&viewport_scene_assets>(), with_keywords, "Return the versioned resident-cell asset packet."},
    {"query", entry<&viewport_scene_query>(), with_keywords, "Return a versioned hierarchical viewport packet."},
    {"raster", entry<&viewport_scene_raster>(), with_keywords, "Return a versioned viewport raster packet."},
    {"pick", entry<&viewport_scene_pick>(), with_keywords, "Pick indexed geometry at a world position."},
    {"tree", entry<&viewport_scene_tree>(), with_keywords,
     "Return immutable hierarchy records, optionally cut at max_depth."},
    {"cell_bboxes", entry<&viewport_scene_cell_bboxes>(), with_keywords,
     "Return composed world-space occurrence bounds for one cell."},
    {"metadata", entry<&viewport_scene_metadata>(), METH_NOARGS,
     "metadata(self)\n--\n\nReturn scene bounds and record counts."},
    {"cells", entry<&viewport_scene_cells>(), METH_NOARGS, "Return cell records."},
    {"layers", entry<&viewport_scene_layers>(), METH_NOARGS, "Return layer records."},
    {"geometry", entry<&viewport_scene_geometry>(), METH_NOARGS, "Return indexed geometry buffers and records."},
    {"placements", entry<&viewport_scene_placements>(), METH_NOARGS, "Return compact placement records."},
    {"labels", entry<&viewport_scene_labels>(), METH_NOARGS, "Return label records."},
    {"ports", entry<&viewport_scene_ports>(), METH_NOARGS, "Return cell-local port records."},
    {"connections", entry<&viewport_scene_connections>(), METH_NOARGS, "Return resolved virtual connection records."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyTypeObject* viewport_scene_type() {
    static PyTypeObject type = make_type({
        .name = "extension._ViewportScene",
        .doc = "Immutable native viewport scene.",
        .basic_size = sizeof(ViewportSceneObject),
        .dealloc = guarded<&viewport_scene_dealloc>,
        .repr = guarded<&viewport_scene_repr>,
        .str = guarded<&viewport_scene_repr>,
        .methods = methods,
    });
    return &type;
}

PyObject* make_viewport_scene_object(PyTypeObject* type, std::shared_ptr<tessel::ViewportScene> scene) {
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    new (&as<ViewportSceneObject>(self)->scene) std::shared_ptr<tessel::ViewportScene>(std::move(scene));
    return self;
}

bool check_viewport_scene(const tessel::ViewportScene& scene) {
    tessel::ErrorHandler errors;
    if (scene.check_sidecar_file(errors)) return true;
    propagate_errors(errors);
    return false;
}

void set_viewport_error(const char* unknown_message) noexcept {
    if (PyErr_Occurred()) return;
    try {
        throw;
    } catch (const std::exception&) {
        set_error_from_exception();
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, unknown_message);
    }
}

}  // namespace veltrix
