// `extension._ViewportScene`: the type object, its method table, text form and life cycle.
#include "python/viewport/viewport_scene_type.hpp"

#include <exception>
#include <new>
#include <utility>

#include "core/error_handler.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/wrapper.hpp"
#include "python/frame/wrapper_type.hpp"
#include "viewport/viewport_scene.hpp"

namespace veltrix {

namespace {

// Defines the Python type around a shared native scene: how an instance is allocated, printed and
// destroyed, and which functions answer its methods. Creation constructs the shared pointer inside
// memory from the type's allocator, and deallocation destroys it by hand before freeing that
// memory, so the two must stay matched. The last two functions are shared error helpers that turn
// a failed scene check or a caught C++ exception into a pending Python error.
PyObject* viewport_scene_repr(PyObject* self) {
    const tessel::ViewportScene& scene = scene_of(self);
    // An instance's scene always has its top cell.
    return PyUnicode_FromFormat("_ViewportScene(name='%s', cells=%zu)", scene.cells[scene.top_cell].name.c_str(),
                                scene.cells.size());
}

void viewport_scene_dealloc(PyObject* self) {
    // `tp_free` returns raw memory and runs no C++ destructor, so without this call the instance's
    // share of the scene would never be given up. It must come first, while the memory is still
    // owned.
    as<ViewportSceneObject>(self)->scene.~shared_ptr();
    Py_TYPE(self)->tp_free(self);
}

// The interpreter reads rows until the null name, so new rows go before the last one. Rows with
// METH_CLASS receive the type object as first argument; the others receive an instance, which
// `scene_of` relies on. Where a text starts with a signature and the `--` line, Python exposes
// that part as the method's text signature.
PyMethodDef methods[] = {
    method_row<&viewport_scene_open, METH_CLASS>("open",
        "open(path, technology=None, top_cell=None, cache_dir=None)\n--\n\n"
        "Open a GDSII or OASIS layout as an immutable native viewport snapshot.\n\n"
        "The default cache directory follows XDG_CACHE_HOME or HOME. Pass an empty\n"
        "cache_dir to disable caching. An explicit Technology also disables caching."),
    method_row<&viewport_scene_from_component, METH_CLASS>("from_component",
        "from_component(component, technology=None)\n--\n\n"
        "Build an immutable native viewport snapshot from a Component."),
    method_row<&viewport_scene_assets>("assets", "Return the versioned resident-cell asset packet."),
    method_row<&viewport_scene_query>("query", "Return a versioned hierarchical viewport packet."),
    method_row<&viewport_scene_raster>("raster", "Return a versioned viewport raster packet."),
    method_row<&viewport_scene_pick>("pick", "Pick indexed geometry at a world position."),
    method_row<&viewport_scene_tree>("tree", "Return immutable hierarchy records, optionally cut at max_depth."),
    method_row<&viewport_scene_cell_bboxes>("cell_bboxes",
        "Return composed world-space occurrence bounds for one cell."),
    method_row<&viewport_scene_metadata>("metadata", "metadata(self)\n--\n\nReturn scene bounds and record counts."),
    method_row<&viewport_scene_cells>("cells", "Return cell records."),
    method_row<&viewport_scene_layers>("layers", "Return layer records."),
    method_row<&viewport_scene_geometry>("geometry", "Return indexed geometry buffers and records."),
    method_row<&viewport_scene_placements>("placements", "Return compact placement records."),
    method_row<&viewport_scene_labels>("labels", "Return label records."),
    method_row<&viewport_scene_ports>("ports", "Return cell-local port records."),
    method_row<&viewport_scene_connections>("connections", "Return resolved virtual connection records."),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyTypeObject* viewport_scene_type() {
    // Built on the first call and kept for the life of the process, so every call returns the same
    // address.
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
    // On failure the by-value `scene` parameter is destroyed on return, which drops the share
    // passed in.
    if (!self) return nullptr;
    // The new memory holds no shared pointer yet, so one is constructed in place; assignment would
    // act on an object that was never created.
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
    // A Python error already pending is the earlier cause and would be overwritten below.
    if (PyErr_Occurred()) return;
    try {
        // Rethrows the exception the caller is handling, so that its type can be sorted here once
        // for all callers. With no exception being handled, this statement would end the process.
        throw;
    } catch (const std::exception&) {
        set_error_from_exception();
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, unknown_message);
    }
}

}  // namespace veltrix
