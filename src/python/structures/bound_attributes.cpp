// Reading and setting the bounding-box attributes shared by planar structures and references.
#include "python/structures/bound_attributes.hpp"

#include <string_view>

#include "python/frame/convert.hpp"
#include "python/structures/vector_attributes.hpp"

namespace veltrix {

namespace {

// Only the first letter counts: 'x' gives index 0 and any other letter index 1.
int axis_of(std::string_view name) { return name[0] == 'x' ? 0 : 1; }

}  // namespace

PyObject* bound_attribute_value(const tessel::Box2i& box, const char* name) {
    std::string_view which(name);
    const int axis = axis_of(which);
    double units;
    // A name with neither suffix is taken as the middle. Its sum is formed in 128 bits because two
    // large bounds can overflow when added. Bounds 1 and 4 give 2.5 grid units.
    if (which.ends_with("_min"))
        units = double(box.min[axis]);
    else if (which.ends_with("_max"))
        units = double(box.max[axis]);
    else
        units = double(__int128(box.min[axis]) + box.max[axis]) * 0.5;
    return PyFloat_FromDouble(to_user_length(units));
}

bool parse_bound_target(PyObject* value, const char* name, int64_t& target) {
    // Python passes a null value when the attribute is deleted, so null is tested before
    // PyNumber_Check.
    if (!value || !PyNumber_Check(value)) {
        PyErr_Format(PyExc_TypeError, "'%s' must be a number.", name);
        return false;
    }
    return parse_length(value, target);
}

bool bound_attribute_offset(const tessel::Box2i& box, const char* name, int64_t target, tessel::Vector2i& offset) {
    std::string_view which(name);
    const int axis = axis_of(which);
    __int128 current;
    // With bounds 1 and 4 the middle is 2 here, not 2.5, so a target of 10 gives a move of 8.
    if (which.ends_with("_min"))
        current = box.min[axis];
    else if (which.ends_with("_max"))
        current = box.max[axis];
    else
        current = (__int128(box.min[axis]) + box.max[axis]) / 2;  // truncated toward zero
    // The other axis keeps a zero offset, so the box moves along the named axis only.
    offset = tessel::Vector2i{{0, 0}};
    return narrow_length(__int128(target) - current, offset[axis]);
}

PyObject* box_center_array(const tessel::Box2i& box) {
    // The exact middle, halved toward zero, always fits.
    return grid_vector_array({{int64_t((__int128(box.min[0]) + box.max[0]) / 2),
                               int64_t((__int128(box.min[1]) + box.max[1]) / 2)}});
}

PyObject* box_size_array(const tessel::Box2i& box) {
    tessel::Vector2i size;
    // The difference of two bounds of opposite sign can exceed their own type, so it is widened
    // first and then narrowed with a check.
    if (!narrow_length(__int128(box.max[0]) - box.min[0], size[0]) ||
        !narrow_length(__int128(box.max[1]) - box.min[1], size[1]))
        return nullptr;
    return grid_vector_array(size);
}

}  // namespace veltrix
