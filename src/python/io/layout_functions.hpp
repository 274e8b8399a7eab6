// Module functions that write components into, and load components from, GDSII and OASIS files.
#pragma once

#include <Python.h>

namespace veltrix {

// write_layout(filename, *components, paths_to_polygons=True, compression_level=9, fracture_limit=0,
//              library_name="LIBRARY", library_properties=None, pre_export_function=None)
PyObject* write_layout_function(PyObject* module, PyObject* args, PyObject* kwargs);
// load_layout(filename, technology=None, layers=None, cell_names=None, library_properties=False,
//             post_load_function=None, compact="auto", temp_dir=None)
PyObject* load_layout_function(PyObject* module, PyObject* args, PyObject* kwargs);
// solvane_structures_from_layout(filename, technology=None, cell_name=None, classification="optical")
PyObject* solvane_structures_from_layout_function(PyObject* module, PyObject* args, PyObject* kwargs);

// CPython cuts the signature out of a docstring that opens with the function's own name and a
// closing parenthesis followed by "\n--\n\n"; the rest becomes `__doc__`. If the name or that
// marker is changed, `help()` shows the raw text and `inspect.signature()` finds no signature.
// Adjacent literals are joined with nothing between them, so a piece that breaks off inside a
// sentence must end with its own space.
inline constexpr const char* write_layout_doc =
    "write_layout(filename, *components, paths_to_polygons=True, compression_level=9, fracture_limit=0, "
    "library_name='LIBRARY', library_properties=None, pre_export_function=None)\n--\n\n"
    "Write components, with everything they reference, into one GDSII or OASIS file.\n\n"
    "The format follows the file name: names ending in '.oas' or '.oasis' (all lower or all upper case) "
    "are written as OASIS, every other name as GDSII.\n\n"
    "Args:\n"
    "   filename (str | bytes | os.PathLike): File to write.\n"
    "   *components: Top-level components of the layout.\n"
    "   paths_to_polygons (bool): Write paths as polygons.\n"
    "   compression_level (int): OASIS compression level, 0 (none) to 9.\n"
    "   fracture_limit (int): GDSII: polygons with more vertices are split (when above 4).\n"
    "   library_name (str): GDSII library name.\n"
    "   library_properties (Properties): OASIS file properties.\n"
    "   pre_export_function (callable): Called with each component before it is written.";

// The defaults stand here as plain text, so a change to one must be repeated in the signature
// comment above the declaration and in the argument parsing. The documented result changes shape
// with `library_properties`: a plain dict when it is False, a tuple of dict and Properties when it
// is True. An empty `layers` or `cell_names` means no filter, just as None does, so neither can
// ask for nothing.
inline constexpr const char* load_layout_doc =
    "load_layout(filename, technology=None, layers=None, cell_names=None, library_properties=False, "
    "post_load_function=None, compact='auto', temp_dir=None)\n--\n\n"
    "Load the cells of a GDSII or OASIS file as components.\n\n"
    "Args:\n"
    "   filename (str | bytes | os.PathLike): File to read; the format is found from its contents.\n"
    "   technology (Technology): Technology of the loaded components (default technology if None).\n"
    "   layers (Iterable): Layers to load (layer names or (layer, datatype) pairs); all when None or empty.\n"
    "   cell_names (Iterable[str]): Cells to load with their dependencies; all when None or empty.\n"
    "   library_properties (bool): Also return the library properties of the file.\n"
    "   post_load_function (callable): Called with each loaded component.\n"
    "   compact (bool | str): Recover repeated geometry into arrays: True, False or 'auto' (files of "
    "256 MiB or more).\n"
    "   temp_dir (str | bytes | os.PathLike): Directory of temporary files of the compaction.\n\n"
    "Returns:\n"
    "   dict[str, Component], or a tuple of it and the library Properties.";

// The signature marker starts a literal of its own here, yet it still follows the closing
// parenthesis directly once the pieces are joined, as CPython requires. `inline constexpr` lets
// several source files include this header and share one definition of the text.
inline constexpr const char* solvane_structures_from_layout_doc =
    "solvane_structures_from_layout(filename, technology=None, cell_name=None, classification='optical')"
    "\n--\n\n"
    "Extrude one cell of a layout file into solver structures.\n\n"
    "Args:\n"
    "   filename (str | bytes | os.PathLike): Layout file.\n"
    "   technology (Technology): Technology used for the extrusion (default technology if None).\n"
    "   cell_name (str): Cell to extrude; the top-level cell when None.\n"
    "   classification (str): 'optical' or 'electrical' media.\n\n"
    "Returns:\n"
    "   list: Solver structures.";

}  // namespace veltrix
