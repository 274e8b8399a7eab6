// `veltrix.TimeSeries`: the Python face of named complex sample sequences on one time grid.
#pragma once

#include <Python.h>

#include <memory>

#include "network/time_series.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

using TimeSeriesObject = Wrapper<tessel::TimeSeries>;

PyTypeObject* time_series_type();

// The one live wrapper of a core series (new reference), made on first need without running the
// type's constructor. Null with a Python error when allocation fails.
PyObject* get_time_series_object(const std::shared_ptr<tessel::TimeSeries>& series);

}  // namespace veltrix
