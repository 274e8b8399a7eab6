// Small module functions of the circuit and solver front: frequency classification, the length of
// an S bend, one step of the PRBS generators and the solver settings derived from a mesh
// refinement.
#pragma once

#include <Python.h>

#include "python/frame/positional_arguments.hpp"

namespace veltrix {

// Returns a new str. Takes a single positional argument, which may be one number or a sequence.
PyObject* frequency_classification_function(PyObject* module, PositionalArguments args);
// The only function here that takes keywords, hence its plain args and kwargs signature. Raises
// ValueError for a radius that is not positive and OverflowError for a length out of range.
PyObject* s_bend_length_function(PyObject* module, PyObject* args, PyObject* kwargs);
// The three generators differ only in register width, 7, 15 or 31 bits, and in the bits fed back.
// The caller carries the state from call to call; nothing is kept between them.
PyObject* prbs7_function(PyObject* module, PositionalArguments args);
PyObject* prbs15_function(PyObject* module, PositionalArguments args);
PyObject* prbs31_function(PyObject* module, PositionalArguments args);
// Never returns less than 1.2.
PyObject* auto_scale_from_refinement_function(PyObject* module, PositionalArguments args);
// Returns None when the refinement is NaN, infinite or too large for a step count.
PyObject* layer_steps_from_refinement_function(PyObject* module, PositionalArguments args);
// Checks its three arguments in order, so the first wrong one decides which error is raised.
PyObject* make_layer_refinement_spec_function(PyObject* module, PositionalArguments args);

// The part up to the "--" line is what CPython reads as the text signature; the rest is the
// visible help. The strings below follow the same layout.
inline constexpr const char* frequency_classification_doc =
    "frequency_classification(frequencies)\n--\n\n"
    "Classify frequencies as electrical or optical.\n\n"
    "Args:\n   frequencies (float | Sequence[float]): Frequency values.\n\n"
    "Returns:\n   str: 'electrical' when any frequency is below 6 THz, 'optical' otherwise.";

inline constexpr const char* s_bend_length_doc =
    "s_bend_length(offset, radius=None, meander=True)\n--\n\n"
    "Length of an S bend of two equal circular arcs with a lateral offset.\n\n"
    "Args:\n"
    "   offset (float): Lateral offset between the bend ends.\n"
    "   radius (float | None): Arc radius. None uses 'config.default_kwargs[\"radius\"]'.\n"
    "   meander (bool): Allow arcs of more than 90 degrees for offsets between 2 and 4 radii.\n\n"
    "Returns:\n   float: Extent of the bend along its axis, raised to a multiple of the grid.";

// State 0 is a fixed point of the step, so a sequence has to start from another value.
inline constexpr const char* prbs_doc =
    "_prbs(*args)\n--\n\n"
    "Next state of a pseudo-random binary sequence generator; its least significant bit is the generated "
    "bit.\n\nArgs:\n   state (int): Current generator state.\n\nReturns:\n   int: Next state.";

inline constexpr const char* auto_scale_from_refinement_doc =
    "_auto_scale_from_refinement(*args)\n--\n\n"
    "Automatic grid scaling for a mesh refinement value.\n\n"
    "Args:\n   mesh_refinement (float): Mesh refinement.\n\nReturns:\n   float";

// The step count is even and at least 2 when there is one.
inline constexpr const char* layer_steps_from_refinement_doc =
    "_layer_steps_from_refinement(*args)\n--\n\n"
    "Minimal number of grid steps across a layer for a mesh refinement value.\n\n"
    "Args:\n   mesh_refinement (float): Mesh refinement.\n\nReturns:\n   int | None";

inline constexpr const char* make_layer_refinement_spec_doc =
    "_make_layer_refinement_spec(*args)\n--\n\n"
    "Solver layer refinement specification of an extrusion specification.\n\n"
    "Args:\n"
    "   extrusion_spec (ExtrusionSpec): Extrusion specification.\n"
    "   min_steps (int): Minimal number of steps across the layer.\n"
    "   classification (str): 'optical' or 'electrical'.\n\n"
    "Returns:\n   Layer refinement specification of the solver.";

}  // namespace veltrix
