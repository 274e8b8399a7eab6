// Component.write_gds and Component.write_oas: one component and everything it references as a
// GDSII or OASIS file.
#include <memory>
#include <optional>
#include <string>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout_io/layout_files.hpp"
#include "python/layout/component_callbacks.hpp"
#include "python/layout/component_methods.hpp"
#include "python/layout/component_type.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"

namespace veltrix {

namespace {

bool check_pre_export(PyObject* function) {
    // None stands for no callback and is accepted, so callers can use it as the default. On false
    // a TypeError is pending.
    if (function == Py_None || PyCallable_Check(function)) return true;
    PyErr_SetString(PyExc_TypeError, "'pre_export_function' must be callable.");
    return false;
}

}  // namespace

PyObject* component_write_gds(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"filename", "paths_to_polygons", "fracture_limit", "pre_export_function",
                                     nullptr};
    std::optional<std::string> path;
    int paths_to_polygons = 1;
    long long fracture_limit = 0;
    PyObject* pre_export = Py_None;
    // All arguments are optional. `O&` consumes two entries of the list, the converter and the
    // address it fills, so `&path` must directly follow `file_path_argument`.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O&pLO:write_gds", const_cast<char**>(keywords),
                                     file_path_argument, &path, &paths_to_polygons, &fracture_limit, &pre_export))
        return nullptr;
    auto* component = core_of<ComponentObject>(self);
    if (!component || !check_pre_export(pre_export)) return nullptr;
    tessel::ErrorHandler errors;
    // Without a filename `path` has no value, and the writer is handed an empty string instead.
    tessel::layout::write_component_gds(*component, path.value_or(std::string()), paths_to_polygons != 0,
                                        fracture_limit, pre_export_callback(pre_export), errors);
    // The export callback can leave a Python exception pending. It is tested first, and the short
    // circuit then skips `propagate_errors`, so the user sees the callback's own exception.
    if (PyErr_Occurred() || propagate_errors(errors)) return nullptr;
    // Returns the component itself as a new reference, which lets calls be chained.
    return Py_NewRef(self);
}

PyObject* component_write_oas(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"filename", "paths_to_polygons", "compression_level", "library_properties",
                                     "pre_export_function", nullptr};
    std::optional<std::string> path;
    int paths_to_polygons = 1;
    // The `b` format needs an unsigned char and raises OverflowError outside 0 to 255, so 256 is
    // refused during parsing rather than wrapped to 0.
    unsigned char compression_level = 9;
    PyObject *properties_object = Py_None, *pre_export = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O&pbOO:write_oas", const_cast<char**>(keywords),
                                     file_path_argument, &path, &paths_to_polygons, &compression_level,
                                     &properties_object, &pre_export))
        return nullptr;
    auto* component = core_of<ComponentObject>(self);
    if (!component) return nullptr;
    std::shared_ptr<tessel::Properties> library_properties;
    // Properties and callback are both checked before the writer is called, so a wrong argument
    // fails before any export work starts.
    if (!library_properties_argument(properties_object, library_properties)) return nullptr;
    if (!check_pre_export(pre_export)) return nullptr;
    tessel::ErrorHandler errors;
    tessel::layout::write_component_oas(*component, path.value_or(std::string()), paths_to_polygons != 0,
                                        compression_level, library_properties, pre_export_callback(pre_export),
                                        errors);
    if (PyErr_Occurred() || propagate_errors(errors)) return nullptr;
    return Py_NewRef(self);
}

}  // namespace veltrix
