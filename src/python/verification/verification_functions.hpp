// The module functions of verification: DRC and LVS checks, loads of earlier results, and the
// engine look-ups the package uses itself.
#pragma once

#include <Python.h>

#include "python/frame/positional_arguments.hpp"

namespace veltrix {

// Declares the Python entry points for running checks, loading stored results and looking up
// engines, and pairs each with the docstring a method table can hand to Python. The checks and
// loads use the tuple-and-dictionary calling form because their options are keyword arguments; the
// look-ups need just the module, and the version query takes positional arguments. Each docstring
// opens with a signature closed by a "--" line, which CPython splits off as __text_signature__, so
// inspect.signature can work on these functions.
PyObject* drc_check_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* lvs_check_function(PyObject* module, PyObject* args, PyObject* kwargs);
// In this calling form kwargs may be null rather than an empty dictionary when the caller passes
// no keywords.
PyObject* load_drc_results_function(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* load_lvs_results_function(PyObject* module, PyObject* args, PyObject* kwargs);
// With the module as its one parameter this lacks the two-parameter shape of a PyCFunction, so it
// needs an adapter before it can stand in a method table.
PyObject* find_klayout_function(PyObject* module);
PyObject* find_calibre_function(PyObject* module);
PyObject* klayout_version_function(PyObject* module, PositionalArguments args);

// CPython recognises the signature only when the text starts with the registered method name and a
// parenthesis, and no blank line comes before the closing "--" marker. Nothing at build time
// compares this text with the argument parser, so a renamed option or changed default must be
// edited here too.
inline constexpr const char* drc_check_doc =
    "drc_check(source, rules, *, engine=None, args=None, variable_names=None, results_file=None, "
    "max_results=None, timeout=None, pre_export_function=None, top_level=None, show_progress=True)\n--\n\n"
    "Run a design-rule check with KLayout or Calibre.\n\n"
    "Args:\n"
    "   source (Component | str | bytes | os.PathLike): Component to check (exported as GDSII) or a GDSII or "
    "OASIS file.\n"
    "   rules (str | bytes | os.PathLike): KLayout DRC runset ('.drc', '.lydrc') or Calibre rule deck.\n"
    "   engine (str): 'klayout' or 'calibre'; the setting 'default_drc_lvs_engine' or the engine found "
    "when None.\n"
    "   args: KLayout: dict of extra runset variables (-rd name=value). Calibre: sequence of extra "
    "command-line arguments.\n"
    "   variable_names (dict): KLayout: the names the runset uses for 'gdsfile' and 'resultsfile'.\n"
    "   results_file (str | bytes | os.PathLike): Where to keep a copy of the engine's results database.\n"
    "   max_results (int): Most markers to read back; all when None.\n"
    "   timeout (float): Seconds allowed for each engine run; no limit when None.\n"
    "   pre_export_function (callable): Called with each component before it is written.\n"
    "   top_level (str): Calibre: the top cell to check (LAYOUT PRIMARY).\n"
    "   show_progress (bool): Print a progress line while the engine runs.\n\n"
    "Returns:\n"
    "   veltrix.verification.DRCResults";

// select_verification_engine raises ValueError for engine='calibre' on an LVS check, but passes
// over a 'default_drc_lvs_engine' setting of 'calibre' and looks for KLayout instead.
inline constexpr const char* lvs_check_doc =
    "lvs_check(source, rules, *, schematic=None, engine=None, args=None, variable_names=None, "
    "results_file=None, load_shapes=True, timeout=None, pre_export_function=None, show_progress=True)\n--\n\n"
    "Compare a layout with its schematic (layout versus schematic) with KLayout.\n\n"
    "Args:\n"
    "   source (Component | str | bytes | os.PathLike): Component to check (exported as GDSII) or a GDSII or "
    "OASIS file.\n"
    "   rules (str | bytes | os.PathLike): KLayout LVS runset ('.lvs', '.lylvs').\n"
    "   schematic (Component | str | bytes | os.PathLike): Component written as a SPICE schematic, or a "
    "netlist file; the source component when None (required for a file source).\n"
    "   engine (str): 'klayout'; the search when None.\n"
    "   args (dict): Extra runset variables (-rd name=value).\n"
    "   variable_names (dict): The names the runset uses for 'gdsfile', 'resultsfile' and 'schematicfile'.\n"
    "   results_file (str | bytes | os.PathLike): Where to keep a copy of KLayout's LVS database.\n"
    "   load_shapes (bool): Read the shapes of the extracted nets back.\n"
    "   timeout (float): Seconds allowed for each engine run; no limit when None.\n"
    "   pre_export_function (callable): Called with each component before it is written.\n"
    "   show_progress (bool): Print a progress line while the engine runs.\n\n"
    "Returns:\n"
    "   veltrix.verification.LVSResults";

// For a load, select_verification_engine also settles on Calibre without a search when engine is
// None and the setting 'default_drc_lvs_engine' names it.
inline constexpr const char* load_drc_results_doc =
    "load_drc_results(path, *, engine=None, max_results=None, timeout=None, show_progress=True)\n--\n\n"
    "Load the results database of an earlier design-rule check: a KLayout report database (read by KLayout) "
    "or, with engine='calibre', a Calibre ASCII results database (no Calibre needed).\n\n"
    "Returns:\n"
    "   veltrix.verification.DRCResults";

// The default of True for load_shapes agrees with add_result_limit_variable, which writes "1" when
// it is given no value.
inline constexpr const char* load_lvs_results_doc =
    "load_lvs_results(path, *, engine=None, load_shapes=True, timeout=None, show_progress=True)\n--\n\n"
    "Load a KLayout LVS database of an earlier check (read by KLayout).\n\n"
    "Returns:\n"
    "   veltrix.verification.LVSResults";

inline constexpr const char* find_klayout_doc =
    "_find_klayout()\n--\n\nThe KLayout executable: the 'klayout_executable' setting, else the one found.";
inline constexpr const char* find_calibre_doc =
    "_find_calibre()\n--\n\nThe Calibre executable: the 'calibre_executable' setting, else the one found.";
// The leading underscore belongs to the name CPython compares with the method's, so both must
// carry it.
inline constexpr const char* klayout_version_doc =
    "_klayout_version(executable)\n--\n\nThe version of a KLayout executable; RuntimeError when it cannot be "
    "read or is too old.";

}  // namespace veltrix
