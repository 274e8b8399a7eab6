// Rows that the attribute and method tables of the planar structure types repeat: the same binding
// functions under the same names, with documentation naming the type.
#pragma once

#include <Python.h>

#include "python/frame/errors.hpp"
#include "python/frame/method_table.hpp"
#include "python/structures/structure_binding.hpp"
#include "python/structures/vector_attributes.hpp"
#include "python/frame/wrapper.hpp"

// The closure is the attribute's name; the getters and setters only read it.
#define VELTRIX_BOUND_GETSET(name, get, set, doc)                                                                     \
    {name, veltrix::guarded<&veltrix::get>, veltrix::guarded<&veltrix::set>, doc, const_cast<char*>(name)}

// `properties`, `_id`, the four bounds, and `x_mid`/`y_mid` over the type's own center field
// (Rectangle, Circle).
#define VELTRIX_CENTERED_STRUCTURE_GETSETS(Object)                                                                    \
    {"properties", veltrix::guarded<&veltrix::wrapper_get_properties<Object>>,                                       \
     veltrix::guarded<&veltrix::wrapper_set_properties<Object>>, "Properties: Object properties.", nullptr},          \
        {"_id", veltrix::guarded<&veltrix::wrapper_get_id<Object>>, veltrix::guarded<&veltrix::wrapper_set_id<Object>>, \
         "Internal object ID.", nullptr},                                                                             \
        VELTRIX_BOUND_GETSET("x_min", structure_get_bound, structure_set_bound, "float: Minimal x coordinate."),        \
        VELTRIX_BOUND_GETSET("y_min", structure_get_bound, structure_set_bound, "float: Minimal y coordinate."),        \
        VELTRIX_BOUND_GETSET("x_max", structure_get_bound, structure_set_bound, "float: Maximal x coordinate."),        \
        VELTRIX_BOUND_GETSET("y_max", structure_get_bound, structure_set_bound, "float: Maximal y coordinate."),        \
        VELTRIX_BOUND_GETSET("x_mid", center_get_mid<Object>, center_set_mid<Object>,                                 \
                             "float: x coordinate of the center."),                                                  \
        VELTRIX_BOUND_GETSET("y_mid", center_get_mid<Object>, center_set_mid<Object>, "float: y coordinate of the center.")

// The shared planar methods in table order, from `add_gds_property` to `mirror`; `noun` is the
// type in lower case and `Type` its Python name, both string literals. `_repr_svg_` follows the
// type's own methods (`VELTRIX_PLANAR_SVG_METHOD`).
#define VELTRIX_PLANAR_METHODS(noun, Type, to_polygon_text)                                                           \
    veltrix::method_row<&veltrix::structure_add_gds_property>("add_gds_property",                                     \
        "add_gds_property(self, attribute, value)\n--\n\nAdd a GDSII property to this " noun "."),                    \
        veltrix::method_row<&veltrix::structure_copy>("copy",                                                         \
            "copy(self)\n--\n\nCreate a copy of this " noun ".\n\nReturns:\n   " Type),                               \
        veltrix::method_row<&veltrix::structure_copy>("__copy__", nullptr),                                           \
        veltrix::method_row<&veltrix::structure_deepcopy>("__deepcopy__", nullptr),                                   \
        veltrix::method_row<&veltrix::structure_area>("area",                                                         \
            "area(self)\n--\n\n" Type " area.\n\nReturns:\n   float"),                                                \
        veltrix::method_row<&veltrix::structure_perimeter>("perimeter",                                               \
            "perimeter(self)\n--\n\n" Type " perimeter.\n\nReturns:\n   float"),                                      \
        veltrix::method_row<&veltrix::structure_bounds>("bounds",                                                     \
            "bounds(self)\n--\n\nBounding box of the " noun ".\n\nReturns:\n   tuple[ndarray, ndarray]"),             \
        veltrix::method_row<&veltrix::structure_to_polygon>("to_polygon",                                             \
            "to_polygon(self)\n--\n\n" to_polygon_text "\n\nReturns:\n   Polygon"),                                   \
        veltrix::method_row<&veltrix::structure_transform>("transform",                                               \
            "transform(self, translation=(0, 0), rotation=0, scaling=1, x_reflection=False)\n--\n\n"                  \
            "Scale, reflect across the x axis, rotate and translate this " noun ".\n\nReturns:\n   " Type),           \
        veltrix::method_row<&veltrix::structure_translate>("translate",                                               \
            "translate(self, translation)\n--\n\nTranslate this " noun ".\n\nReturns:\n   " Type),                    \
        veltrix::method_row<&veltrix::structure_rotate>("rotate",                                                     \
            "rotate(self, rotation,  center=(0, 0))\n--\n\nRotate this " noun " (degrees).\n\nReturns:\n   " Type),   \
        veltrix::method_row<&veltrix::structure_scale>("scale",                                                       \
            "scale(self, scaling, center=(0, 0))\n--\n\nScale this " noun ".\n\nReturns:\n   " Type),                 \
        veltrix::method_row<&veltrix::structure_mirror>("mirror",                                                     \
            "mirror(self, axis_endpoint=(1, 0), axis_origin=(0, 0))\n--\n\nMirror this " noun                         \
            " across an axis.\n\nReturns:\n   " Type)

// Expands to a single table row with no trailing comma and no terminator, so the table that uses
// it writes the comma and closes with its own all-null row. It is separate from
// `VELTRIX_PLANAR_METHODS` so that a type can put its own rows between the two: shared rows, own
// rows, this row, null row. IPython and Jupyter look up the name `_repr_svg_` to draw an object,
// so the string cannot change without losing that display. The qualified `veltrix::` names let the
// macro be used outside the namespace. The text before `--` is the signature CPython splits off as
// `__text_signature__`.
#define VELTRIX_PLANAR_SVG_METHOD                                                                                     \
    veltrix::method_row<&veltrix::structure_repr_svg>("_repr_svg_",                                                   \
                                                      "_repr_svg_(self)\n--\n\nSVG representation.")
