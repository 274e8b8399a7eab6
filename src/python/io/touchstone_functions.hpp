// The module function `load_snp`: a Touchstone file read into arrays.
#pragma once

#include <Python.h>

#include "python/frame/positional_arguments.hpp"

namespace veltrix {

// load_snp(filename) -> (complex array (F, N, N) indexed [frequency, output, input], float array (F,) in Hz)
PyObject* load_snp_function(PyObject* module, PositionalArguments args);

inline constexpr const char* load_snp_doc =
    "load_snp(filename)\n--\n\n"
    "Read S parameters from a Touchstone file (version 1 or 2).\n\n"
    "Args:\n"
    "   filename (str | bytes | os.PathLike): File to read.\n\n"
    "Returns:\n"
    "   tuple[numpy.ndarray, numpy.ndarray]: The S parameters, complex, of shape (frequencies, ports, "
    "ports) with the output port in the row and the input port in the column, and the frequencies in Hz.";

}  // namespace veltrix
