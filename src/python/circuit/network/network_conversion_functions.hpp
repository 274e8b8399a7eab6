// Module functions converting between S, Y and Z matrices: y_to_z_matrix, z_to_y_matrix,
// s_to_y_matrix, y_to_s_matrix, s_to_z_matrix and z_to_s_matrix.
#pragma once

#include <Python.h>

#include "network/terminal_matrix.hpp"

namespace veltrix {

// The inversions, shared with the `to_z_matrix` and `to_y_matrix` methods: a new object of the
// other kind, or null with the core's error raised.
PyObject* inverted_y_matrix(const tessel::YMatrix& y);
PyObject* inverted_z_matrix(const tessel::ZMatrix& z);

// The two inversions need only the matrix. The four conversions to or from S also take
// `impedances`, where leaving it out and passing None both mean 50 ohms for every name.
PyObject* y_to_z_matrix_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* z_to_y_matrix_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* s_to_y_matrix_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* y_to_s_matrix_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* s_to_z_matrix_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* z_to_s_matrix_function(PyObject* module, PyObject* args, PyObject* kwargs);

// A macro, because adjacent string literals can be joined only while they are literals. It ends in
// a single newline, and the "\nReturns:" that follows it supplies the blank line. A dict gets no
// default filled in: {"a": 75} for terminals a and b leaves b missing, not at 50.
#define VELTRIX_IMPEDANCES_ARGUMENT                                                                        \
    "   impedances (complex | float | dict[str, complex | float]): Reference impedances: one number for "  \
    "every terminal, or a dict from terminal names to numbers. Defaults to 50.0.\n"

// Ends in a blank line so that "Args:" can follow directly. The Y and Z inversions leave it out,
// since no reference impedance enters them.
#define VELTRIX_PHASE_NOTE                                                                                 \
    "The |v_0|/v_0 phase-correction factor of the full travelling-wave definition is omitted: the "        \
    "conversion is exact for lossless reference media and a close approximation for low-loss ports.\n\n"

// With a single terminal, Y = 0.02 S gives Z = 50 ohms. A singular Y has no inverse and so no Z
// matrix.
inline constexpr const char* y_to_z_matrix_doc =
    "y_to_z_matrix(y_matrix)\n--\n\n"
    "Convert a Y-matrix (admittance matrix) to a Z-matrix (impedance matrix).\n\n"
    "Uses the formula: Z = Y^(-1)\n\n"
    "Args:\n   y_matrix (YMatrix): Admittance matrix.\n\n"
    "Returns:\n   ZMatrix: Impedance matrix with the same terminals and frequencies.";

inline constexpr const char* z_to_y_matrix_doc =
    "z_to_y_matrix(z_matrix)\n--\n\n"
    "Convert a Z-matrix (impedance matrix) to a Y-matrix (admittance matrix).\n\n"
    "Uses the formula: Y = Z^(-1)\n\n"
    "Args:\n   z_matrix (ZMatrix): Impedance matrix.\n\n"
    "Returns:\n   YMatrix: Admittance matrix with the same terminals and frequencies.";

// With one terminal at 50 ohms, Y = 0.01 S gives Zr Y = 0.5 and S = 0.5 / 1.5 = 1/3. F cancels
// when all references have the same real part; with references of 50 and 200 ohms it scales S_12
// by sqrt(200/50) = 2. A reference with zero real part leaves F without an inverse.
inline constexpr const char* y_to_s_matrix_doc =
    "y_to_s_matrix(y_matrix, impedances=50.0)\n--\n\n"
    "Convert a Y-matrix (admittance matrix) to an S-matrix (scattering matrix).\n\n"
    "Uses the travelling-wave S-parameter convention: S = F^(-1) (I - Zr Y) (I + Zr Y)^(-1) F, with "
    "Zr = diag(z_i) the reference impedances and F = diag(sqrt(Re(z_i))). This direct conversion is more "
    "efficient than going through a Z matrix.\n\n" VELTRIX_PHASE_NOTE
    "Args:\n   y_matrix (YMatrix): Admittance matrix.\n" VELTRIX_IMPEDANCES_ARGUMENT
    "\nReturns:\n   SMatrix: Scattering matrix with one single-mode port per terminal.";

// Going back from S = 1/3 at 50 ohms: (2/3) / (4/3) = 0.5, and 0.5 / 50 = 0.01 S. An ideal short,
// S = -1, makes I + S singular, so it has no finite Y.
inline constexpr const char* s_to_y_matrix_doc =
    "s_to_y_matrix(s_matrix, impedances=50.0)\n--\n\n"
    "Convert an S-matrix (scattering matrix) to a Y-matrix (admittance matrix).\n\n"
    "Uses the travelling-wave S-parameter convention, as the inverse of y_to_s_matrix: "
    "Y = Zr^(-1) F (I - S) (I + S)^(-1) F^(-1), with Zr = diag(z_i) the reference impedances and "
    "F = diag(sqrt(Re(z_i))). This direct conversion is more efficient than going through a Z matrix. Every "
    "port must have a single mode.\n\n" VELTRIX_PHASE_NOTE
    "Args:\n   s_matrix (SMatrix): Scattering matrix.\n" VELTRIX_IMPEDANCES_ARGUMENT
    "\nReturns:\n   YMatrix: Admittance matrix with one terminal per port.";

// Z = 100 ohms at a 50 ohm reference gives 50 / 150 = 1/3, the same S as Y = 0.01 S above. A
// short, Z = 0, is fine here and gives S = -1, although it has no Y matrix.
inline constexpr const char* z_to_s_matrix_doc =
    "z_to_s_matrix(z_matrix, impedances=50.0)\n--\n\n"
    "Convert a Z-matrix (impedance matrix) to an S-matrix (scattering matrix).\n\n"
    "Uses the travelling-wave S-parameter convention: S = F^(-1) (Z - Zr) (Z + Zr)^(-1) F, with "
    "Zr = diag(z_i) the reference impedances and F = diag(sqrt(Re(z_i))).\n\n" VELTRIX_PHASE_NOTE
    "Args:\n   z_matrix (ZMatrix): Impedance matrix.\n" VELTRIX_IMPEDANCES_ARGUMENT
    "\nReturns:\n   SMatrix: Scattering matrix with one single-mode port per terminal.";

// S = 1/3 at 50 ohms gives (4/3) / (2/3) * 50 = 100 ohms. An ideal open, S = 1, makes I - S
// singular and has no finite Z. Impedances are looked up by port name, not by mode.
inline constexpr const char* s_to_z_matrix_doc =
    "s_to_z_matrix(s_matrix, impedances=50.0)\n--\n\n"
    "Convert an S-matrix (scattering matrix) to a Z-matrix (impedance matrix).\n\n"
    "Uses the travelling-wave S-parameter convention, as the inverse of z_to_s_matrix: "
    "Z = F (I - S)^(-1) (I + S) F^(-1) Zr, with Zr = diag(z_i) the reference impedances and "
    "F = diag(sqrt(Re(z_i))). Every port must have a single mode.\n\n" VELTRIX_PHASE_NOTE
    "Args:\n   s_matrix (SMatrix): Scattering matrix.\n" VELTRIX_IMPEDANCES_ARGUMENT
    "\nReturns:\n   ZMatrix: Impedance matrix with one terminal per port.";

#undef VELTRIX_PHASE_NOTE
#undef VELTRIX_IMPEDANCES_ARGUMENT

}  // namespace veltrix
