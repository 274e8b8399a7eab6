// Geometry derived from a component from Python: masks, extruded solids, and the in-place
// flattening and clipping.
#include <algorithm>
#include <string_view>
#include <memory>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "layout/component.hpp"
#include "layout/extrusion_spec.hpp"
#include "layout/mask_spec.hpp"
#include "layout/structure3d.hpp"
#include "python/layout/component_methods.hpp"
#include "python/layout/component_type.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/layout/extrusion_spec_type.hpp"
#include "python/geometry/geometry_functions.hpp"
#include "python/layout/layer_args.hpp"
#include "python/layout/mask_spec_type.hpp"
#include "python/frame/py_ref.hpp"
#include "python/structures/structure3d_binding.hpp"

namespace veltrix {

namespace {

using tessel::Component;

Component* core(PyObject* self) { return core_of<ComponentObject>(self); }

// A length argument in grid units; the interpreter's float conversion error, or the length
// converter's range error.
bool length_units(PyObject* object, int64_t& out) {
    const double value = PyFloat_AsDouble(object);
    if (value == -1.0 && PyErr_Occurred()) return false;
    return to_integer_length(value, out);
}

}  // namespace

PyObject* component_build_mask(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"mask_spec", "heal", nullptr};
    PyObject *mask_object = nullptr, *heal_object = Py_False;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:build_mask", const_cast<char**>(keywords), &mask_object,
                                     &heal_object))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    tessel::MaskSpec mask;
    if (PyObject_TypeCheck(mask_object, mask_spec_type())) {
        auto* given = core_of<MaskSpecObject>(mask_object);
        if (!given) return nullptr;
        mask = *given;
    } else {
        const tessel::Layer layer = parse_layer(mask_object, *c->technology, "", true);
        if (PyErr_Occurred()) {
            PyErr_SetString(PyExc_TypeError, "Argument 'mask_spec' must be an instance of MaskSpec or layer.");
            return nullptr;
        }
        mask = tessel::MaskSpec::layer_mask(layer);
    }
    int64_t heal = 0;
    if (heal_object == Py_True)
        heal = tessel::global_config.tolerance;
    else if (heal_object != Py_False && !length_units(heal_object, heal))
        return nullptr;
    Component::MaskMemo memo;
    tessel::ErrorHandler errors;
    std::vector<tessel::Polygon> polygons = c->build_mask(mask, heal, memo, errors);
    if (propagate_errors(errors)) return nullptr;
    return polygons_to_list(std::move(polygons));
}

PyObject* component_extrude(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"port_extension", "heal", "extrusion_tolerance", "classification",
                                     "used_extrusions", nullptr};
    double port_extension = 0.0, extrusion_tolerance = 0.0;
    PyObject *heal_object = nullptr, *used_object = Py_None;
    const char* classification = "optical";
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|dOdsO:extrude", const_cast<char**>(keywords), &port_extension,
                                     &heal_object, &extrusion_tolerance, &classification, &used_object))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    int64_t heal = 0;
    if (heal_object && PyFloat_Check(heal_object)) {
        if (!length_units(heal_object, heal)) return nullptr;
    } else if (heal_object) {
        const int truth = PyObject_IsTrue(heal_object);
        if (truth < 0) {
            PyErr_SetString(PyExc_RuntimeError, "Unable to get truth value from 'heal'.");
            return nullptr;
        }
        heal = truth ? tessel::global_config.tolerance : 0;
    }
    int64_t extension = 0, tolerance = 0;
    if (!to_integer_length(port_extension, extension) || !to_integer_length(extrusion_tolerance, tolerance))
        return nullptr;
    if (tolerance < 1) tolerance = tessel::global_config.tolerance;
    const std::string_view range(classification);
    if (range != "electrical" && range != "optical") {
        PyErr_SetString(PyExc_ValueError, "Argument 'classification' must be one of 'electrical' or 'optical'.");
        return nullptr;
    }
    std::vector<std::shared_ptr<tessel::ExtrusionSpec>> used;
    tessel::ErrorHandler errors;
    auto solids = c->extrude(extension, heal, tolerance, range == "electrical", used, errors);
    if (propagate_errors(errors)) return nullptr;
    if (PyList_Check(used_object)) {
        for (const auto& spec : used) {
            PyRef object(get_extrusion_spec_object(spec));
            if (!object || PyList_Append(used_object, object.borrow()) < 0) return nullptr;
        }
    }
    PyRef list(PyList_New(Py_ssize_t(solids.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < solids.size(); ++i) {
        PyObject* object = get_structure3d_object(solids[i]);
        if (!object) return nullptr;
        PyList_SET_ITEM(list.borrow(), Py_ssize_t(i), object);
    }
    return list.release();
}

PyObject* component_flatten(PyObject* self) {
    auto* c = core(self);
    if (!c) return nullptr;
    tessel::ErrorHandler errors;
    c->flatten(errors);
    if (propagate_errors(errors)) return nullptr;
    return Py_NewRef(self);
}

PyObject* component_set_bounds(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"bounds", nullptr};
    PyObject* bounds_object = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:set_bounds", const_cast<char**>(keywords), &bounds_object))
        return nullptr;
    auto* c = core(self);
    if (!c) return nullptr;
    std::vector<tessel::Vector2i> corners;
    if (!parse_grid_points(bounds_object, "bounds", true, corners)) return nullptr;
    if (corners.size() != 2) {
        PyErr_Format(PyExc_TypeError, "'bounds' must be a sequence of exactly 2 points, %zu found.", corners.size());
        return nullptr;
    }
    tessel::Box2i box;
    for (int axis = 0; axis < 2; ++axis) {
        box.min[axis] = std::min(corners[0][axis], corners[1][axis]);
        box.max[axis] = std::max(corners[0][axis], corners[1][axis]);
    }
    tessel::ErrorHandler errors;
    c->set_bounds(box, errors);
    if (propagate_errors(errors)) return nullptr;
    return Py_NewRef(self);
}

}  // namespace veltrix
