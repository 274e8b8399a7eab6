// write_layout, load_layout and solvane_structures_from_layout: argument checks around the layout
// file entries of the core.
#include "python/io/layout_functions.hpp"

#include <sys/stat.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/layer.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "layout/structure3d.hpp"
#include "layout/technology.hpp"
#include "layout_io/gds_writer.hpp"
#include "layout_io/layout_files.hpp"
#include "layout_io/oas_export.hpp"
#include "python/layout/component_callbacks.hpp"
#include "python/layout/component_type.hpp"
#include "python/frame/config_type.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/layout/layer_args.hpp"
#include "python/frame/properties_type.hpp"
#include "python/frame/py_ref.hpp"
#include "python/solver/solver_geometry.hpp"
#include "python/layout/technology_type.hpp"

namespace veltrix {

namespace {

using tessel::Component;
using tessel::ErrorHandler;
using ComponentMap = std::map<std::string, std::shared_ptr<Component>>;

// Files of this size or more are compacted under compact="auto".
constexpr long long auto_compact_size = 268435456;

// The technology argument, or the default technology when absent or None. Null with an error.
PyRef technology_argument(PyObject* object) {
    // Callers start from either a null pointer or None, so both mean the default. In each case the
    // returned `PyRef` holds a reference of its own, which callers keep while they use the core
    // technology.
    if (!object || object == Py_None) return PyRef(default_technology_object());
    if (!PyObject_TypeCheck(object, technology_type())) {
        PyErr_SetString(PyExc_TypeError, "Argument 'technology' must be a Technology instance.");
        return PyRef();
    }
    return PyRef::borrowed(object);
}

// The layout load with the interpreter lock released. The grid is read here, while the lock is
// still held, so that a thread changing `config.grid` during the load cannot give one layout two
// grids.
ComponentMap load_without_lock(const std::string& path, std::shared_ptr<tessel::Properties>& library_properties,
                               std::shared_ptr<tessel::Technology> technology, const tessel::LayerSet& layers,
                               const std::vector<std::string>& cell_names, bool compact, const std::string& temp_dir,
                               ErrorHandler& errors) {
    const tessel::GridSettings settings = tessel::grid_settings();
    ComponentMap result;
    // Nothing in this block may touch a Python object. The technology comes in as a shared pointer
    // of its own, so the load does not depend on the Python object that wraps it. Problems go into
    // `errors`, which the caller raises once the lock is held again.
    without_interpreter_lock([&] {
        result = tessel::layout::load_layout_file(path, library_properties, std::move(technology), layers,
                                                  cell_names, compact, temp_dir, settings, errors);
    });
    return result;
}

}  // namespace

// The arguments are a filename followed by any number of components, with all options given by
// keyword. `PyArg_ParseTupleAndKeywords` cannot collect a variable number of positional arguments,
// so those are read by hand from `args`.
PyObject* write_layout_function(PyObject*, PyObject* args, PyObject* kwargs) {
    const Py_ssize_t count = PyTuple_GET_SIZE(args);
    if (count < 1) {
        PyErr_SetString(PyExc_TypeError, "write_layout() missing required argument 'filename' (pos 1)");
        return nullptr;
    }
    std::optional<std::string> path;
    if (!file_path_argument(PyTuple_GET_ITEM(args, 0), &path)) return nullptr;

    static const char* keywords[] = {"paths_to_polygons", "compression_level", "fracture_limit", "library_name",
                                     "library_properties", "pre_export_function", nullptr};
    int paths_to_polygons = 1;
    unsigned char compression_level = 9;
    long long fracture_limit = 0;
    const char* library_name = "LIBRARY";
    PyObject *properties_object = Py_None, *pre_export = Py_None;
    // The options are parsed against an empty tuple because the positional arguments are already
    // spoken for. This makes the options keyword-only, and an unknown keyword still raises
    // TypeError.
    PyRef empty(PyTuple_New(0));
    if (!empty) return nullptr;
    if (!PyArg_ParseTupleAndKeywords(empty.borrow(), kwargs, "|pbLsOO:write_gds", const_cast<char**>(keywords),
                                     &paths_to_polygons, &compression_level, &fracture_limit, &library_name,
                                     &properties_object, &pre_export))
        return nullptr;

    std::vector<Component*> components;
    // Index 0 is the filename. The message counts from 1 and includes the filename, so a wrong
    // first component is reported as position 2. With no components the vector stays empty and is
    // passed on as such.
    for (Py_ssize_t i = 1; i < count; ++i) {
        PyObject* item = PyTuple_GET_ITEM(args, i);
        if (!PyObject_TypeCheck(item, component_type())) {
            PyErr_Format(PyExc_TypeError, "Argument in positin %zd is not an instance of 'Component'.", i + 1);
            return nullptr;
        }
        auto* component = core_of<ComponentObject>(item);
        if (!component) return nullptr;
        // Plain pointers are enough: `args` keeps the Python objects, and with them their
        // components, alive until this function returns.
        components.push_back(component);
    }
    if (pre_export != Py_None && !PyCallable_Check(pre_export)) {
        PyErr_SetString(PyExc_TypeError, "'pre_export_function' must be callable.");
        return nullptr;
    }
    std::shared_ptr<tessel::Properties> library_properties;
    if (!library_properties_argument(properties_object, library_properties)) return nullptr;
    const Component::PreExportFunction callback = pre_export_callback(pre_export);

    ErrorHandler errors;
    // The path decides the format. `compression_level` and `library_properties` reach only the
    // OASIS writer, `fracture_limit` and `library_name` only the GDSII writer; an option of the
    // other format is accepted and has no effect. Unlike the load, the write keeps the interpreter
    // lock, since the callback may run Python code.
    const bool oasis = tessel::layout::is_oasis_file(*path);
    const bool written =
        oasis ? tessel::layout::write_oas(*path, components, paths_to_polygons > 0, compression_level,
                                          library_properties, callback, errors)
              : tessel::layout::write_gds(*path, components, paths_to_polygons != 0, fracture_limit, library_name,
                                          callback, errors);
    // The order of these checks matters. A Python exception already pending, for instance from the
    // callback, is passed on as it stands. Next, a writer that failed without recording an error
    // gets a general one, so a failed write cannot return None as if it had worked. Only then are
    // the recorded errors raised.
    if (PyErr_Occurred()) return nullptr;
    if (!written && !errors.has_error())
        errors.error(oasis ? "Unable to prepare components for OASIS export."
                           : "Unable to prepare components for GDSII export.");
    if (propagate_errors(errors)) return nullptr;
    Py_RETURN_NONE;
}

PyObject* load_layout_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"filename",           "technology", "layers",   "cell_names", "library_properties",
                                     "post_load_function", "compact",    "temp_dir", nullptr};
    std::optional<std::string> path;
    PyObject *technology_object = nullptr, *layers_object = nullptr, *cell_names_object = nullptr;
    int want_properties = 0;
    PyObject *post_load = Py_None, *compact_object = nullptr, *temp_dir_object = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O&|OOOpOOO:load_layout", const_cast<char**>(keywords),
                                     file_path_argument, &path, &technology_object, &layers_object,
                                     &cell_names_object, &want_properties, &post_load, &compact_object,
                                     &temp_dir_object))
        return nullptr;

    bool compact = false;
    // An omitted argument means the same as "auto". None and plain integers such as 1 match
    // neither this branch nor the bool one and raise ValueError.
    if (!compact_object || (PyUnicode_Check(compact_object) && PyUnicode_CompareWithASCIIString(compact_object, "auto") == 0)) {
        struct stat status;
        // When the file cannot be examined, `compact` is simply false and the load goes on to deal
        // with the path. A file of exactly 268435456 bytes (256 MiB) is compacted; one byte less
        // is not.
        compact = ::stat(path->c_str(), &status) == 0 && status.st_size >= auto_compact_size;
    } else if (PyBool_Check(compact_object)) {
        compact = compact_object == Py_True;
    } else {
        PyErr_SetString(PyExc_ValueError, "'compact' must be True, False, or 'auto'.");
        return nullptr;
    }
    std::string temp_dir;
    // None leaves `temp_dir` empty, and the loader receives the empty string.
    if (temp_dir_object != Py_None) {
        std::optional<std::string> converted;
        if (!file_path_argument(temp_dir_object, &converted)) return nullptr;
        temp_dir = *converted;
    }
    // The callback is needed only after the load, but it is checked now so that a wrong argument
    // does not cost a long load first.
    if (post_load != Py_None && !PyCallable_Check(post_load)) {
        PyErr_SetString(PyExc_TypeError, "'post_load_function' must be callable.");
        return nullptr;
    }
    PyRef technology = technology_argument(technology_object);
    if (!technology) return nullptr;
    // This pointer belongs to the object held by `technology`, so it may be used only until that
    // reference is reset below. The layer parser needs it.
    auto* technology_core = core_of<TechnologyObject>(technology.borrow());
    if (!technology_core) return nullptr;

    // Omitted, None and an empty iterable all leave this set empty, so the loader cannot tell them
    // apart.
    tessel::LayerSet layers;
    if (layers_object && layers_object != Py_None) {
        PyRef iterator(PyObject_GetIter(layers_object));
        if (!iterator) {
            PyErr_SetString(PyExc_TypeError, "Unable to get iterator from argument 'layers'.");
            return nullptr;
        }
        while (PyObject* raw = PyIter_Next(iterator.borrow())) {
            // Each item is wrapped at once, so every early return in the loop body releases it.
            PyRef item(raw);
            tessel::Layer layer;
            if (!try_parse_layer(item.borrow(), technology_core, layer)) {
                // A number that is not a layer number (negative, past 32 bits) fails its conversion
                // with OverflowError: as unrecognised as a wrong kind of item.
                if (!PyErr_Occurred() || PyErr_ExceptionMatches(PyExc_TypeError) ||
                    PyErr_ExceptionMatches(PyExc_ValueError) || PyErr_ExceptionMatches(PyExc_OverflowError)) {
                    // Only the kinds tested above, or a failure with nothing pending, become this
                    // RuntimeError. Any other exception, such as MemoryError or KeyboardInterrupt,
                    // reaches the caller unchanged.
                    PyErr_Clear();
                    PyErr_SetString(PyExc_RuntimeError, "Unable to get layer from 'layers'.");
                }
                return nullptr;
            }
            layers.insert(layer);
        }
        // The loop also ends when the iterator raises; without this check a partly read set of
        // layers would be used.
        if (PyErr_Occurred()) return nullptr;
    }
    std::vector<std::string> cell_names;
    if (cell_names_object && cell_names_object != Py_None) {
        PyRef iterator(PyObject_GetIter(cell_names_object));
        if (!iterator) {
            PyErr_SetString(PyExc_TypeError, "Unable to get iterator from argument 'cell_names'.");
            return nullptr;
        }
        while (PyObject* raw = PyIter_Next(iterator.borrow())) {
            PyRef item(raw);
            if (!PyUnicode_Check(item.borrow())) {
                PyErr_SetString(PyExc_TypeError, "Items in 'cell_names' must be strings.");
                return nullptr;
            }
            Py_ssize_t size = 0;
            // The size is taken along with the text so that a name containing a null character is
            // kept whole. The buffer belongs to the Python string, so the name is copied into
            // `cell_names` before `item` is released.
            const char* text = PyUnicode_AsUTF8AndSize(item.borrow(), &size);
            if (!text) return nullptr;
            cell_names.emplace_back(text, std::size_t(size));
        }
        if (PyErr_Occurred()) return nullptr;
    }

    ErrorHandler errors;
    std::shared_ptr<tessel::Properties> library_properties;
    ComponentMap components = load_without_lock(*path, library_properties, as<TechnologyObject>(technology.borrow())->core,
                                                layers, cell_names, compact, temp_dir, errors);
    // The Python technology is no longer needed once the load has returned, and `technology_core`
    // must not be used past this point.
    technology.reset();
    if (propagate_errors(errors)) return nullptr;

    // The callback sees the components in name order, since they come from a sorted map. The first
    // call that raises ends the function, and no result is returned even though earlier calls have
    // already run. The calls come before the dictionary is built from the same shared components,
    // so changes made to them show in the result.
    if (post_load != Py_None)
        for (const auto& [name, component] : components)
            if (!call_component_callback(post_load, component)) return nullptr;
    PyRef dict(component_map_to_dict(components));
    if (!dict) return nullptr;
    if (!want_properties) return dict.release();
    // A file that gave no properties yields an empty object, so callers who ask for them can
    // always unpack two values.
    if (!library_properties) library_properties = std::make_shared<tessel::Properties>();
    PyRef properties(get_properties_object(library_properties));
    if (!properties) return nullptr;
    // `PyTuple_Pack` takes references of its own, so both `PyRef`s still release theirs here.
    return PyTuple_Pack(2, dict.borrow(), properties.borrow());
}

PyObject* solvane_structures_from_layout_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"filename", "technology", "cell_name", "classification", nullptr};
    std::optional<std::string> path;
    PyObject* technology_object = Py_None;
    // The `z` format turns None into a null pointer, so None and an omitted `cell_name` both mean
    // that the cell is chosen below.
    const char* cell_name = nullptr;
    const char* classification = "optical";
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O&|Ozs:solvane_structures_from_layout",
                                     const_cast<char**>(keywords), file_path_argument, &path, &technology_object,
                                     &cell_name, &classification))
        return nullptr;
    // The view makes the comparisons act on the text rather than on the pointer. It refers to
    // memory of the argument's string, which lives as long as this call.
    const std::string_view range(classification);
    if (range != "electrical" && range != "optical") {
        PyErr_SetString(PyExc_ValueError, "Argument 'classification' must be one of 'electrical' or 'optical'.");
        return nullptr;
    }
    PyRef technology = technology_argument(technology_object);
    if (!technology) return nullptr;
    // Only the check matters here: the load below reads `core` from the object without testing it
    // again.
    if (!core_of<TechnologyObject>(technology.borrow())) return nullptr;
    std::vector<std::string> cell_names;
    // A requested name is the only one passed to the loader. Without one the list stays empty, and
    // the choice is made among all the components that come back.
    if (cell_name) cell_names.emplace_back(cell_name);

    ErrorHandler errors;
    std::shared_ptr<tessel::Properties> library_properties;
    ComponentMap components = load_without_lock(*path, library_properties, as<TechnologyObject>(technology.borrow())->core,
                                                {}, cell_names, true, std::string(), errors);
    technology.reset();
    if (propagate_errors(errors)) return nullptr;

    std::string chosen;
    if (cell_name) {
        chosen = cell_name;
    } else {
        // Top-level names in map (name) order; the first that does not look auxiliary wins.
        std::vector<std::string> top;
        // Gathers the names of the components that some component references directly; those in
        // the map but not in this set are top-level. If A references C and `$B` stands alone, the
        // set is {C} and `top` becomes `$B`, A, because '$' sorts before letters.
        std::unordered_set<std::string> referenced;
        for (const auto& [name, component] : components)
            for (const auto& reference : component->references)
                if (reference) referenced.insert(reference->component_name());
        for (const auto& [name, component] : components)
            if (!referenced.count(name)) top.push_back(name);
        // Nothing is top-level when the map is empty or when each component is referenced by some
        // component, as in a cycle. This gives an empty list, not an error, and it must come
        // before `back()`, which needs an element.
        if (top.empty()) return PyList_New(0);
        // The last name is the fallback for when every name looks auxiliary: `$X` and `_Y` give
        // `_Y`. With `$B` and A, the loop skips `$B` and picks A.
        chosen = top.back();
        for (const std::string& name : top)
            if (!name.empty() && name[0] != '$' && name[0] != '.' && name[0] != '_') {
                chosen = name;
                break;
            }
        // A warning filter may turn the warning into an exception. The call then returns a
        // negative number, and the function has to stop with that exception pending.
        if (top.size() > 1 &&
            PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                             "Multiple top-level cells found. Loading '%s'. Specify 'cell_name' to select a "
                             "specific cell.",
                             chosen.c_str()) < 0)
            return nullptr;
    }
    const auto found = components.find(chosen);
    // A `cell_name` that is not among the loaded components ends here as an empty list, not an
    // exception.
    if (found == components.end()) return PyList_New(0);

    std::vector<std::shared_ptr<tessel::ExtrusionSpec>> used;
    // The classification reaches the extrusion as a flag: true for "electrical", false for
    // "optical", the only other value let through above.
    auto solids = found->second->extrude(0, 0, tessel::global_config.tolerance, range == "electrical", used, errors);
    if (propagate_errors(errors)) return nullptr;
    PyRef list(PyList_New(0));
    if (!list) return nullptr;
    for (const auto& solid : solids) {
        PyRef geometry(structure3d_to_solvane(solid));
        if (!geometry) return nullptr;
        PyRef structure(make_solvane_structure(geometry.borrow(), solid->medium));
        // `PyList_Append` adds a reference of its own, so `structure` releases its own at the end
        // of each pass. If any solid fails, the partly built list is dropped with `list` and only
        // the exception is returned.
        if (!structure || PyList_Append(list.borrow(), structure.borrow()) < 0) return nullptr;
    }
    return list.release();
}

}  // namespace veltrix
