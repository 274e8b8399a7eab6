// The two ways to a `_ViewportScene`: a layout file through the scene opener, with the interpreter
// lock released, and a Component built in memory under the lock.
#include <memory>
#include <optional>
#include <string>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "layout/component.hpp"
#include "python/frame/config_type.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/py_ref.hpp"
#include "python/layout/component_type.hpp"
#include "python/layout/technology_type.hpp"
#include "python/viewport/viewport_scene_type.hpp"
#include "viewport/scene/scene_from_component.hpp"
#include "viewport/sidecar/scene_opening.hpp"
#include "viewport/viewport_scene.hpp"

namespace veltrix {

namespace {

constexpr const char* technology_error = "Argument 'technology' must be a Technology instance or None.";

// None or a Technology; the core object stays null for None. False with TypeError otherwise.
bool parse_technology(PyObject* value, std::shared_ptr<tessel::Technology>& out) {
    if (value == Py_None) return true;
    if (!PyObject_TypeCheck(value, technology_type())) {
        PyErr_SetString(PyExc_TypeError, technology_error);
        return false;
    }
    if (!core_of<TechnologyObject>(value)) return false;
    out = as<TechnologyObject>(value)->core;
    return true;
}

// The configured default technology, made (with its warning) when there is none yet.
bool default_technology(std::shared_ptr<tessel::Technology>& out) {
    PyRef technology(default_technology_object());
    if (!technology) return false;
    if (!core_of<TechnologyObject>(technology.borrow())) return false;
    out = as<TechnologyObject>(technology.borrow())->core;
    return true;
}

// A new instance of `type` for a core result: the collector's error or warning-turned-error first,
// then `null_message` for a null scene without one.
PyObject* finish(PyObject* type, const tessel::ErrorHandler& errors, std::shared_ptr<tessel::ViewportScene> scene,
                 const char* null_message) {
    if (propagate_errors(errors)) return nullptr;
    if (!scene) {
        PyErr_SetString(PyExc_RuntimeError, null_message);
        return nullptr;
    }
    return make_viewport_scene_object(reinterpret_cast<PyTypeObject*>(type), std::move(scene));
}

constexpr const char* open_failed = "Unable to open viewport scene.";
constexpr const char* build_failed = "Unable to build viewport scene.";

}  // namespace

PyObject* viewport_scene_open(PyObject* type, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"path", "technology", "top_cell", "cache_dir", nullptr};
    std::optional<std::string> path;
    PyObject* technology_object = Py_None;
    PyObject* top_cell_object = Py_None;
    PyObject* cache_dir_object = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O&|OOO:open", const_cast<char**>(keywords), file_path_argument,
                                     &path, &technology_object, &top_cell_object, &cache_dir_object))
        return nullptr;
    std::shared_ptr<tessel::Technology> technology;
    if (!parse_technology(technology_object, technology)) return nullptr;
    std::optional<std::string> top_cell;
    if (top_cell_object != Py_None) {
        if (!PyUnicode_Check(top_cell_object)) {
            PyErr_SetString(PyExc_TypeError, "Argument 'top_cell' must be a string or None.");
            return nullptr;
        }
        // A cell name ends at a NUL in either format, so none can hold one.
        if (!utf8_text_without_nul(top_cell_object, top_cell.emplace())) return nullptr;
    }
    std::optional<std::string> cache_dir;
    if (cache_dir_object != Py_None && !file_path(cache_dir_object, cache_dir.emplace())) return nullptr;
    if (technology) {
        // A technology given here may differ from the one a cached scene was keyed on.
        cache_dir.emplace();
    } else if (!default_technology(technology)) {
        return nullptr;
    }

    const tessel::GridSettings settings = tessel::grid_settings();
    tessel::ErrorHandler errors;
    std::shared_ptr<tessel::ViewportScene> scene;
    try {
        without_interpreter_lock(
            [&] { scene = tessel::open_viewport_scene(*path, technology, top_cell, cache_dir, settings, errors); });
    } catch (...) {
        set_viewport_error(open_failed);
        return nullptr;
    }
    return finish(type, errors, std::move(scene), open_failed);
}

PyObject* viewport_scene_from_component(PyObject* type, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"component", "technology", nullptr};
    PyObject* component_object = nullptr;
    PyObject* technology_object = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:from_component", const_cast<char**>(keywords),
                                     &component_object, &technology_object))
        return nullptr;
    if (!PyObject_TypeCheck(component_object, component_type())) {
        PyErr_SetString(PyExc_TypeError, "Argument 'component' must be a Component instance.");
        return nullptr;
    }
    if (!core_of<ComponentObject>(component_object)) return nullptr;
    const std::shared_ptr<tessel::Component> component = as<ComponentObject>(component_object)->core;
    std::shared_ptr<tessel::Technology> technology;
    if (!parse_technology(technology_object, technology)) return nullptr;
    if (!technology) technology = component->technology;

    // Under the lock: the structures' polygons sample curves with the configuration in force.
    tessel::ErrorHandler errors;
    std::shared_ptr<tessel::ViewportScene> scene;
    try {
        scene = tessel::build_viewport_scene_from_component(component, technology, tessel::grid_settings(), errors);
    } catch (...) {
        set_viewport_error(build_failed);
        return nullptr;
    }
    return finish(type, errors, std::move(scene), build_failed);
}

}  // namespace veltrix
