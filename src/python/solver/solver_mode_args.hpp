// Pieces that the mode exports of ports hand to the solver: the sort specification that selects a
// polarization, and the pulse source time of a frequency list.
#pragma once

#include <Python.h>

#include <vector>

#include "layout/polarization.hpp"

namespace veltrix {

// The solver's mode-sort specification: TE and TM filter on the field fraction of that name over
// 0.5; no polarization gives the class's defaults. A new reference, or null with the Python error.
PyObject* make_mode_sort_spec(tessel::Polarization polarization);

// The solver's Gaussian pulse covering the frequencies (at least one, every one positive, else
// ValueError "Frequencies must be positive."), and in `count` the number of frequencies a source
// should sample: 1 to 3 for electrical lists, 1 to 5 for optical ones. A band narrower than 2 % of
// its centre is widened to that. A new reference, or null with the Python error.
PyObject* make_solvane_source_time(const std::vector<double>& frequencies, int& count);

}  // namespace veltrix
