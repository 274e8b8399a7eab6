// Attribute helpers of the types that keep 2-vectors in grid units (Rectangle, Circle, Label): the
// vector attributes as NumPy arrays, checked numbers, the checked `rotation` of the shapes, and the
// `x_mid`/`y_mid` pair of the types whose middle is their own center field rather than the middle
// of their bounds.
#pragma once

#include <Python.h>

#include <cstdint>
#include <functional>
#include <type_traits>

#include "core/error_handler.hpp"
#include "core/units.hpp"
#include "core/vector.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

// A new 1-D float64 array of the two components in user units; MemoryError "Unable to create
// return array." when it cannot be made.
inline PyObject* grid_vector_array(const tessel::Vector2i& v) {
    return make_real_array({double(v[0]) * tessel::user_length_per_unit, double(v[1]) * tessel::user_length_per_unit});
}

// A value that must pass the number check (a deletion, null, fails it too): TypeError "'<name>'
// must be a number.", else the float conversion's own error. False with the error pending.
inline bool checked_number(PyObject* value, const char* name, double& out) {
    if (!value || !PyNumber_Check(value)) {
        PyErr_Format(PyExc_TypeError, "'%s' must be a number.", name);
        return false;
    }
    out = PyFloat_AsDouble(value);
    return !(out == -1.0 && PyErr_Occurred());
}

// A 2-vector attribute in grid units. `Field` reads it: an accessor (`center()`) or a data member
// (`origin`); `Store` writes it: a setter (`set_center`) or the data member. The setter's closure
// is the attribute's name; None and deletion raise "'<name>' cannot be 'None'.".
template <typename Object, auto Field>
PyObject* grid_vector_get(PyObject* self, void*) {
    auto* core = core_of<Object>(self);
    return core ? grid_vector_array(std::invoke(Field, *core)) : nullptr;
}

template <typename Object, auto Store>
int grid_vector_set(PyObject* self, PyObject* value, void* closure) {
    tessel::Vector2i vector;
    if (!parse_grid_vector(value, static_cast<const char*>(closure), true, vector)) return -1;
    auto* core = core_of<Object>(self);
    if (!core) return -1;
    if constexpr (std::is_member_object_pointer_v<decltype(Store)>)
        core->*Store = vector;
    else
        (core->*Store)(vector);
    return 0;
}

// `rotation` of the shapes: a checked number, refused by the core setter when not finite.
template <typename Object>
PyObject* rotation_get(PyObject* self, void*) {
    auto* core = core_of<Object>(self);
    return core ? PyFloat_FromDouble(core->rotation()) : nullptr;
}

template <typename Object>
int rotation_set(PyObject* self, PyObject* value, void*) {
    double rotation = 0;
    if (!checked_number(value, "rotation", rotation)) return -1;
    auto* core = core_of<Object>(self);
    if (!core) return -1;
    tessel::ErrorHandler errors;
    core->set_rotation(rotation, errors);
    return propagate_errors(errors) ? -1 : 0;
}

// `x_mid` and `y_mid` over `center()` / `set_center()` of the core object; the closure is the
// attribute's name.
template <typename Object>
PyObject* center_get_mid(PyObject* self, void* closure) {
    auto* core = core_of<Object>(self);
    if (!core) return nullptr;
    const int axis = static_cast<const char*>(closure)[0] == 'x' ? 0 : 1;
    return length_object(core->center()[axis]);
}

template <typename Object>
int center_set_mid(PyObject* self, PyObject* value, void* closure) {
    const char* name = static_cast<const char*>(closure);
    double number = 0;
    if (!checked_number(value, name, number)) return -1;
    int64_t coordinate = 0;
    if (!to_integer_length(number, coordinate)) return -1;
    auto* core = core_of<Object>(self);
    if (!core) return -1;
    tessel::Vector2i center = core->center();
    center[name[0] == 'x' ? 0 : 1] = coordinate;
    core->set_center(center);
    return 0;
}


}  // namespace veltrix
