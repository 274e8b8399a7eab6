// The section builders of `veltrix.Path`: each appends sections to the path and returns it.
#pragma once

#include <Python.h>

namespace veltrix {

PyObject* path_segment(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* path_arc(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* path_turn(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* path_s_bend(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* path_bezier(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* path_parametric(PyObject* self, PyObject* args, PyObject* kwargs);

inline constexpr const char* path_segment_doc =
    "segment(self, endpoint, width=None, offset=None, join_limit=-1.0, relative=False, min_evals=0, "
    "max_evals=10000)\n--\n\n"
    "Add straight segments to the path.\n\n"
    "Args:\n"
    "   endpoint (Sequence): End point of the segment, or a sequence of points.\n"
    "   width (number | tuple | Expression | None): Width specification (see the class documentation).\n"
    "   offset (number | tuple | Expression | None): Offset specification.\n"
    "   join_limit (float | 'round'): Joins whose corner lies farther than this multiple of the width\n"
    "     are beveled; a negative value disables beveling and 'round' rounds every join.\n"
    "   relative (bool): Points are relative to the path end.\n"
    "   min_evals (int): Minimal number of evaluations per section.\n"
    "   max_evals (int): Maximal number of evaluations per section (at least 100).\n\n"
    "Returns:\n"
    "   Path";

inline constexpr const char* path_arc_doc =
    "arc(self, initial_angle, final_angle, radius=None, rotation=0, euler_fraction=None, endpoint=None, "
    "width=None, offset=None, min_evals=0, max_evals=10000)\n--\n\n"
    "Add a circular, elliptical or Euler arc to the path.\n\n"
    "Args:\n"
    "   initial_angle (float): Angle of the arc start around its center (degrees).\n"
    "   final_angle (float): Angle of the arc end around its center (degrees).\n"
    "   radius (float | Sequence[float] | None): Radius, or the two semi-axes of an elliptical arc.\n"
    "     None uses 'config.default_kwargs'.\n"
    "   rotation (float): Rotation of an elliptical arc (degrees).\n"
    "   euler_fraction (float | None): Fraction of the bend made of Euler spirals (0 to 1). None uses\n"
    "     'config.default_kwargs' for circular arcs.\n"
    "   endpoint (Sequence | None): Exact end point of the arc.\n"
    "   width (number | tuple | Expression | None): Width specification (see the class documentation).\n"
    "   offset (number | tuple | Expression | None): Offset specification.\n"
    "   min_evals (int): Minimal number of evaluations.\n"
    "   max_evals (int): Maximal number of evaluations (at least 100).\n\n"
    "Returns:\n"
    "   Path";

inline constexpr const char* path_turn_doc =
    "turn(self, angle, radius=None, euler_fraction=None, endpoint=None, width=None, offset=None, min_evals=0, "
    "max_evals=10000)\n--\n\n"
    "Add a circular or Euler turn starting in the current direction of the path.\n\n"
    "Args:\n"
    "   angle (float): Turning angle (degrees, positive counter-clockwise).\n"
    "   radius (float | None): Turning radius. None uses 'config.default_kwargs'.\n"
    "   euler_fraction (float | None): Fraction of the turn made of Euler spirals (0 to 1). None uses\n"
    "     'config.default_kwargs'.\n"
    "   endpoint (Sequence | None): Exact end point of the turn.\n"
    "   width (number | tuple | Expression | None): Width specification (see the class documentation).\n"
    "   offset (number | tuple | Expression | None): Offset specification.\n"
    "   min_evals (int): Minimal number of evaluations.\n"
    "   max_evals (int): Maximal number of evaluations (at least 100).\n\n"
    "Returns:\n"
    "   Path";

inline constexpr const char* path_s_bend_doc =
    "s_bend(self, endpoint, euler_fraction=None, direction=None, width=None, offset=None, relative=False, "
    "min_evals=0, max_evals=10000)\n--\n\n"
    "Add an S bend to the path.\n\n"
    "Args:\n"
    "   endpoint (Sequence): End point of the bend.\n"
    "   euler_fraction (float | None): Fraction of each bend made of Euler spirals (0 to 1). None uses\n"
    "     'config.default_kwargs'.\n"
    "   direction (Sequence | None): Direction of the bend; None uses the current path direction.\n"
    "   width (number | tuple | Expression | None): Width specification (see the class documentation).\n"
    "   offset (number | tuple | Expression | None): Offset specification.\n"
    "   relative (bool): The end point is relative to the path end.\n"
    "   min_evals (int): Minimal number of evaluations.\n"
    "   max_evals (int): Maximal number of evaluations (at least 100).\n\n"
    "Returns:\n"
    "   Path";

inline constexpr const char* path_bezier_doc =
    "bezier(self, controls, width=None, offset=None, relative=False, min_evals=0, max_evals=10000)\n--\n\n"
    "Add a Bézier curve from the path end through the given control points.\n\n"
    "Args:\n"
    "   controls (Sequence): Control points; the last one is the curve end.\n"
    "   width (number | tuple | Expression | None): Width specification (see the class documentation).\n"
    "   offset (number | tuple | Expression | None): Offset specification.\n"
    "   relative (bool): Control points are relative to the path end.\n"
    "   min_evals (int): Minimal number of evaluations.\n"
    "   max_evals (int): Maximal number of evaluations (at least 100).\n\n"
    "Returns:\n"
    "   Path";

inline constexpr const char* path_parametric_doc =
    "parametric(self, position, gradient=None, width=None, offset=None, relative=True, min_evals=0, "
    "max_evals=10000)\n--\n\n"
    "Add a parametric curve over the parameter u from 0 to 1.\n\n"
    "Args:\n"
    "   position (tuple[str | float, str | float] | Expression): x and y of the curve as expressions in\n"
    "     'u', or an Expression of one parameter whose last four entries are x, y, dx/du and dy/du.\n"
    "   gradient (tuple[str | float, str | float] | None): dx/du and dy/du, required unless 'position'\n"
    "     is an Expression.\n"
    "   width (number | tuple | Expression | None): Width specification (see the class documentation).\n"
    "   offset (number | tuple | Expression | None): Offset specification.\n"
    "   relative (bool): Positions are relative to the path end.\n"
    "   min_evals (int): Minimal number of evaluations.\n"
    "   max_evals (int): Maximal number of evaluations (at least 100).\n\n"
    "Returns:\n"
    "   Path";

}  // namespace veltrix
