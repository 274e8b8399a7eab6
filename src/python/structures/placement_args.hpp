// The arguments of the placement methods `transform`, `translate`, `rotate`, `scale` and
// `mirror`, which planar structures and labels take in the same form. Vectors arrive in grid units
// (converted by `parse_grid_vector`); a false result leaves the parser's or converter's error pending.
#pragma once

#include <Python.h>

#include "core/vector.hpp"

namespace veltrix {

struct TransformArgs {
    tessel::Vector2i translation{};
    double rotation = 0.0;  // degrees
    double scaling = 1.0;
    bool x_reflection = false;
};

// "|Oddp:transform": translation (None or absent: (0, 0)), rotation, scaling, x_reflection.
bool parse_transform_args(PyObject* args, PyObject* kwargs, TransformArgs& out);
// "O:translate": the translation, None refused.
bool parse_translate_args(PyObject* args, PyObject* kwargs, tessel::Vector2i& translation);
// "d|O:rotate" and "d|O:scale": the angle (degrees) or factor, and the center (None or absent:
// (0, 0)).
bool parse_rotate_args(PyObject* args, PyObject* kwargs, double& rotation, tessel::Vector2i& center);
bool parse_scale_args(PyObject* args, PyObject* kwargs, double& scaling, tessel::Vector2i& center);

struct MirrorArgs {
    // Without an endpoint the axis runs to the grid point (1, 0): mirroring across the x axis.
    tessel::Vector2i endpoint{{1, 0}};
    tessel::Vector2i origin{{0, 0}};
};

// "|OO:mirror". An endpoint given as None is refused; an origin given as None is refused too
// unless `none_origin_is_zero` (labels take it as (0, 0)).
bool parse_mirror_args(PyObject* args, PyObject* kwargs, bool none_origin_is_zero, MirrorArgs& out);

}  // namespace veltrix
