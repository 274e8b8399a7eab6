// `veltrix.FiberPort`: the 3D port whose mode is solved on an extruded cross-section; construction,
// the mode's attributes and the cross-section of (structure, medium) pairs.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/units.hpp"
#include "layout/port_mode.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/wrapper_type.hpp"
#include "python/layout/port3d_binding.hpp"
#include "python/solver/port3d_solver_export.hpp"
#include "python/frame/py_ref.hpp"
#include "python/solver/solvane_model.hpp"
#include "python/structures/structure3d_binding.hpp"
#include "python/structures/structure_binding.hpp"

namespace veltrix {

namespace {

using tessel::FiberMode;
using tessel::Polarization;

// Largest count that fits the mode's uint32_t count fields. It is held as int64_t so that
// parse_mode_count compares it with a signed value, without an unsigned conversion that would turn
// a negative count into a huge one.
constexpr int64_t upper_bound_u32 = 4294967295;

// None (a null text), "", "None", "TE", "te", "TM" or "tm"; ValueError for any other text.
bool polarization_from_text(const char* text, std::size_t size, Polarization& out) {
    // A null pointer is how both Python None and an omitted constructor argument arrive here, so
    // it is mapped to the text "None" before any comparison. The size is then ignored.
    const std::string_view value = text ? std::string_view(text, size) : std::string_view("None");
    // Matching is exact: "te" and "TE" pass, while "Te" or "none" fall through to the ValueError.
    // The out parameter is written on success and left alone on failure.
    if (value.empty() || value == "None") {
        out = Polarization::none;
    } else if (value == "TE" || value == "te") {
        out = Polarization::te;
    } else if (value == "TM" || value == "tm") {
        out = Polarization::tm;
    } else {
        PyErr_SetString(PyExc_ValueError, "Argument 'polarization' must be '', 'TE', 'TM', or None.");
        return false;
    }
    return true;
}

// The width and height of the mode plane: a 2-vector of lengths, signs dropped.
bool parse_size(PyObject* object, tessel::Vector2i& out) {
    // The vector is parsed straight into the result, so on failure the contents of out are not to
    // be used; fiber_port_init returns at once in that case.
    if (!parse_grid_vector(object, "size", true, out)) return false;
    for (int64_t& value : out.c) {
        if (value == INT64_MIN) {  // the one length whose magnitude has no 64-bit value
            PyErr_SetString(PyExc_OverflowError, length_messages.out_of_range);
            return false;
        }
        // A size of (-5, 3) grid units becomes (5, 3). The check above has to come first, because
        // negating INT64_MIN overflows a signed integer, which is undefined behaviour.
        if (value < 0) value = -value;
    }
    return true;
}

// Reads the lower and upper extrusion distances and requires the port plane, at 0, to lie strictly
// between them. The tests run on whole grid units after parsing, so the nearest accepted pair is
// (-1, 1); (0, 2) fails the first test and (-3, 0) the second.
bool parse_extrusion_limits(PyObject* object, tessel::Vector2i& out) {
    if (!parse_grid_vector(object, "extrusion_limits", true, out)) return false;
    if (out[0] >= 0) {
        PyErr_SetString(PyExc_ValueError,
                        "The lower 'extrusion_limit' must be negative to guarantee that the cross-section structures "
                        "are present in the port plane.");
        return false;
    }
    if (out[1] < 1) {
        PyErr_SetString(PyExc_ValueError,
                        "The upper 'extrusion_limit' must be positive to guarantee that the cross-section structures "
                        "are present in the port plane.");
        return false;
    }
    return true;
}

// Appends the (structure, medium) pairs of a sequence to `out`, in order; on failure the pairs
// read before the failing item stay. Structures are shared, media held as solver objects.
bool parse_cross_section(PyObject* object, std::vector<FiberMode::Entry>& out) {
    // Strings also pass this test, since they are sequences; they are turned away further down,
    // where a one-character item fails the length check.
    if (!PySequence_Check(object)) {
        PyErr_SetString(PyExc_TypeError, "Argument 'cross_section' must be a sequence of '(structure, medium)' tuples.");
        return false;
    }
    // Asking for the size can run Python code and fail. The result is then -1 with an exception
    // already set, which is passed on as it is.
    const Py_ssize_t count = PySequence_Size(object);
    if (count < 0) return false;
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyRef item(PySequence_GetItem(object, i));
        if (!item) return false;
        // Two cases share this message: the item is no sequence, or its length is not 2. The
        // length is not asked for unless the first test passes.
        if (!PySequence_Check(item.borrow()) || PySequence_Size(item.borrow()) != 2) {
            // PySequence_Size may have returned -1 and set its own exception. It is dropped here
            // so that the caller sees one TypeError naming the index of the bad item.
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "Argument 'cross_section[%zd]' must be a sequence with '(structure, medium)'.",
                         i);
            return false;
        }
        // Both elements are fetched as new references held by PyRef, so they stay alive during the
        // conversions and are released on every return path.
        PyRef first(PySequence_GetItem(item.borrow(), 0));
        if (!first) return false;
        PyRef second(PySequence_GetItem(item.borrow(), 1));
        if (!second) return false;
        std::shared_ptr<tessel::Structure> structure = structure_from_object(first.borrow());
        if (!structure) {
            PyErr_Format(PyExc_TypeError, "Argument 'cross_section[%zd][0]' must be a 2D structure.", i);
            return false;
        }
        // The pair is appended after the structure has been accepted, so an entry never holds a
        // null structure. The shared pointer is moved, which avoids an extra reference count
        // change.
        out.push_back({std::move(structure), make_solvane_base_model(second.borrow())});
    }
    return true;
}

// Works in three stages: unpack the Python arguments, convert and check them one by one, then
// build the mode and the port around it. The wrapper is filled by the last step, so a rejected
// argument returns -1 before anything is installed in self. The object pointers from the parse are
// borrowed and must not be released here.
int fiber_port_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"center",       "input_vector", "size",        "extrusion_limits",
                                     "cross_section", "num_modes",    "polarization", "target_neff",
                                     "added_solver_modes", nullptr};
    PyObject* center_arg = nullptr;
    PyObject* vector_arg = nullptr;
    PyObject* size_arg = nullptr;
    PyObject* limits_arg = nullptr;
    PyObject* cross_section_arg = nullptr;
    int num_modes = 1;
    const char* polarization_arg = nullptr;
    double target_neff = 1;
    int added_solver_modes = 0;
    // Four objects are required; the rest are optional and keep the initial values above when
    // omitted. The "z" code accepts a string or None, giving null for None. The "i" codes raise
    // OverflowError for an integer beyond a C int, before the range checks below are reached. The
    // keyword array must stay in the order of the format codes and end with a null.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOO|Oizdi:FiberPort", const_cast<char**>(keywords), &center_arg,
                                     &vector_arg, &size_arg, &limits_arg, &cross_section_arg, &num_modes,
                                     &polarization_arg, &target_neff, &added_solver_modes))
        return -1;
    tessel::Vector3i center;
    if (!parse_port_center(center_arg, center)) return -1;
    tessel::Vector3d input_vector;
    if (!parse_input_vector(vector_arg, input_vector)) return -1;
    tessel::Vector2i size;
    if (!parse_size(size_arg, size)) return -1;
    tessel::Vector2i limits;
    if (!parse_extrusion_limits(limits_arg, limits)) return -1;
    // This test and the next must precede the casts to uint32_t below: -1 would otherwise turn
    // into 4294967295 modes.
    if (num_modes < 1) {
        PyErr_SetString(PyExc_ValueError, "Argument 'num_modes' must be positive.");
        return -1;
    }
    if (added_solver_modes < 0) {
        PyErr_SetString(PyExc_ValueError, "Argument 'added_solver_modes' cannot be negative.");
        return -1;
    }
    Polarization polarization = Polarization::none;
    // The length is taken for a non-null pointer, since measuring a null text is undefined.
    // Counting up to the terminator is enough, because the "z" code refuses strings with embedded
    // null characters.
    if (!polarization_from_text(polarization_arg, polarization_arg ? std::char_traits<char>::length(polarization_arg) : 0,
                                polarization))
        return -1;
    std::vector<FiberMode::Entry> cross_section;
    // An omitted argument leaves the pointer null and the cross-section empty. An explicit None is
    // not null and is no sequence, so it raises TypeError.
    if (cross_section_arg && !parse_cross_section(cross_section_arg, cross_section)) return -1;
    // The entries are moved into the mode, so cross_section must not be used after this statement.
    // Size and limits are already in grid units at this point.
    auto mode = std::make_shared<FiberMode>(std::move(cross_section), size, limits, target_neff, uint32_t(num_modes),
                                            uint32_t(added_solver_modes), polarization);
    // Ownership of the mode passes to the port, and the wrapper receives the port through a shared
    // pointer.
    wrapper_install<FiberPortObject>(self, std::make_shared<tessel::Port3D>(center, input_vector, std::move(mode)));
    return 0;
}

// --- attributes ----------------------------------------------------------------------------------

PyObject* grid_pair_array(const tessel::Vector2i& v) {
    // Converts whole grid units back to user lengths for Python, the reverse of what
    // parse_grid_vector does on input. The product is taken in double, so integer overflow cannot
    // occur.
    return make_real_array({double(v[0]) * tessel::user_length_per_unit, double(v[1]) * tessel::user_length_per_unit});
}

// One getter serves both length pairs: the member pointer is a template argument, so the table
// below instantiates it for size and for extrusion_limits. A null mode becomes a null result,
// which Python takes as a raised exception.
template <tessel::Vector2i FiberMode::*Field>
PyObject* get_grid_pair(PyObject* self, void*) {
    auto* mode = fiber_mode_of(self);
    return mode ? grid_pair_array(mode->*Field) : nullptr;
}

// Assignments store the lengths as given: no signs dropped and no limits checked.
template <tessel::Vector2i FiberMode::*Field>
int set_grid_pair(PyObject* self, PyObject* value, void* closure) {
    tessel::Vector2i pair;
    // The closure carries the attribute name set in the getset table, so it must be a C string
    // there. Parsing goes to a local pair, which leaves the stored field unchanged when the value
    // is refused.
    if (!parse_grid_vector(value, static_cast<const char*>(closure), true, pair)) return -1;
    auto* mode = fiber_mode_of(self);
    if (!mode) return -1;
    mode->*Field = pair;
    return 0;
}

// Builds a new list on each read. Appending to the returned list therefore does not alter the
// port; a changed list has to be assigned back to the attribute.
PyObject* get_cross_section(PyObject* self, void*) {
    auto* mode = fiber_mode_of(self);
    if (!mode) return nullptr;
    // The list starts with null slots that the loop fills by index. If a conversion fails midway,
    // PyRef drops the partly filled list, which Python can free with slots still null.
    PyRef list(PyList_New(Py_ssize_t(mode->cross_section.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < mode->cross_section.size(); ++i) {
        const FiberMode::Entry& entry = mode->cross_section[i];
        PyRef structure(get_structure_object(entry.structure));
        if (!structure) return nullptr;
        PyRef medium(medium_model_object(entry.medium.get(), true));
        if (!medium) return nullptr;
        // PyTuple_Pack takes its own references to both items, so the PyRef holders can release
        // theirs at the end of the iteration.
        PyObject* pair = PyTuple_Pack(2, structure.borrow(), medium.borrow());
        if (!pair) return nullptr;
        // PyList_SET_ITEM takes over the reference to the pair, so it must not be released here.
        // It does no checking, which is fine for a fresh list whose length equals the loop bound.
        PyList_SET_ITEM(list.borrow(), Py_ssize_t(i), pair);
    }
    return list.release();
}

int set_cross_section(PyObject* self, PyObject* value, void*) {
    // Python signals "del port.cross_section" by calling the setter with a null value, so this
    // comes before any use of value.
    if (refuse_deletion(value, "cross_section")) return -1;
    auto* mode = fiber_mode_of(self);
    if (!mode) return -1;
    // parse_cross_section appends, so without this step the new pairs would be added after the old
    // ones instead of replacing them.
    mode->cross_section.clear();
    return parse_cross_section(value, mode->cross_section) ? 0 : -1;
}

// A mode count from a Python integer; ValueError "Value out of range." outside [minimum, 2^32 - 1].
bool parse_mode_count(PyObject* value, const char* name, int64_t minimum, uint32_t& out) {
    // Deletion reaches a setter as a null value, which must be stopped before the integer
    // conversion touches it.
    if (refuse_deletion(value, name)) return false;
    int overflow = 0;
    const long long count = PyLong_AsLongLongAndOverflow(value, &overflow);
    // A result of -1 is ambiguous: a real -1, a failed conversion or an overflow. A pending
    // exception marks the failed conversion; the other two go on to the range test.
    if (count == -1 && PyErr_Occurred()) return false;
    // An integer such as 2**70 gives overflow 1 and count -1 without an exception, so it is
    // reported here as a ValueError. With a minimum of 1, the values 1 and 4294967295 pass, while
    // 0 and 4294967296 do not.
    if (overflow != 0 || count < minimum || count > upper_bound_u32) {
        PyErr_SetString(PyExc_ValueError, "Value out of range.");
        return false;
    }
    out = uint32_t(count);
    return true;
}

// The count is a uint32_t, and unsigned long has at least 32 bits on any platform, so the
// conversion loses nothing.
PyObject* get_num_modes(PyObject* self, void*) {
    auto* mode = fiber_mode_of(self);
    return mode ? PyLong_FromUnsignedLong(mode->mode_count) : nullptr;
}

// Applies the constructor's lower bound of 1. The count is parsed into a local first, so a refused
// value leaves the mode as it was.
int set_num_modes(PyObject* self, PyObject* value, void*) {
    uint32_t count = 0;
    if (!parse_mode_count(value, "num_modes", 1, count)) return -1;
    auto* mode = fiber_mode_of(self);
    if (!mode) return -1;
    mode->mode_count = count;
    return 0;
}

PyObject* get_added_solver_modes(PyObject* self, void*) {
    auto* mode = fiber_mode_of(self);
    return mode ? PyLong_FromUnsignedLong(mode->added_mode_count) : nullptr;
}

// Differs from set_num_modes in its minimum: 0 is valid here and means that no extra modes are
// requested.
int set_added_solver_modes(PyObject* self, PyObject* value, void*) {
    uint32_t count = 0;
    if (!parse_mode_count(value, "added_solver_modes", 0, count)) return -1;
    auto* mode = fiber_mode_of(self);
    if (!mode) return -1;
    mode->added_mode_count = count;
    return 0;
}

// The text comes as a view, which need not end in a null character, so its length is passed along
// explicitly.
PyObject* get_polarization(PyObject* self, void*) {
    auto* mode = fiber_mode_of(self);
    if (!mode) return nullptr;
    const std::string_view text = tessel::polarization_text(mode->polarization);
    return PyUnicode_FromStringAndSize(text.data(), Py_ssize_t(text.size()));
}

// Shares polarization_from_text with the constructor, so both accept the same spellings. What is
// stored is the enumeration value, not the text: after assigning "te" or "TE" the attribute reads
// back the same.
int set_polarization(PyObject* self, PyObject* value, void*) {
    if (refuse_deletion(value, "polarization")) return -1;
    Polarization polarization = Polarization::none;
    // None is no string and cannot go through utf8_view, so it takes the null-text path, which
    // selects Polarization::none.
    if (value == Py_None) {
        if (!polarization_from_text(nullptr, 0, polarization)) return -1;
    } else {
        std::string_view text;
        // The order matters: the view is filled by utf8_view and is valid for the parser once that
        // call has succeeded. The view's bytes are used while the caller still holds value.
        if (!utf8_view(value, text) || !polarization_from_text(text.data(), text.size(), polarization)) return -1;
    }
    auto* mode = fiber_mode_of(self);
    if (!mode) return -1;
    mode->polarization = polarization;
    return 0;
}

PyObject* get_target_neff(PyObject* self, void*) {
    auto* mode = fiber_mode_of(self);
    return mode ? PyFloat_FromDouble(mode->target_neff) : nullptr;
}

// Accepts whatever Python can convert to a float, integers included. The value is stored without a
// range check, as in the constructor.
int set_target_neff(PyObject* self, PyObject* value, void*) {
    if (refuse_deletion(value, "target_neff")) return -1;
    const double target = PyFloat_AsDouble(value);
    // PyFloat_AsDouble returns -1.0 on failure, but -1.0 is also a possible input, so the pending
    // exception decides between the two.
    if (target == -1.0 && PyErr_Occurred()) return -1;
    auto* mode = fiber_mode_of(self);
    if (!mode) return -1;
    mode->target_neff = target;
    return 0;
}

// Asks the port rather than its mode, because the result combines the port's position and
// direction with the cross-section.
PyObject* fiber_port_axis_aligned_properties(PyObject* self) {
    auto* port = port3d_of(self);
    return port ? axis_aligned_tuple(port->axis_aligned_properties({}, {}), true) : nullptr;
}

// The closure slot of PyGetSetDef is a plain void pointer, to which a string literal does not
// convert, hence the writable arrays. They have static storage because the setters read them for
// as long as the type exists.
char size_name[] = "size", limits_name[] = "extrusion_limits";

// Rows hold name, getter, setter, doc and closure. A null setter makes an attribute read-only, as
// for classification. The size and extrusion_limits rows need their name as closure, since
// set_grid_pair reads it. The row of nulls ends the table and must stay last.
PyGetSetDef getset[] = {
    {"properties", guarded<&wrapper_get_properties<FiberPortObject>>, guarded<&wrapper_set_properties<FiberPortObject>>,
     "Properties: Object properties.", nullptr},
    {"_id", guarded<&wrapper_get_id<FiberPortObject>>, guarded<&wrapper_set_id<FiberPortObject>>,
     "Internal object ID.", nullptr},
    {"classification", guarded<&port3d_get_classification>, nullptr,
     "Literal[\"optical\", \"electrical\"]: Port classification: optical or electrical (read only).", nullptr},
    {"center", guarded<&port3d_get_center>, guarded<&port3d_set_center>, "ndarray: Fiber port center.", nullptr},
    {"input_vector", guarded<&port3d_get_input_vector>, guarded<&port3d_set_input_vector>,
     "ndarray: Fiber port input direction.", nullptr},
    {"size", guarded<&get_grid_pair<&FiberMode::size>>, guarded<&set_grid_pair<&FiberMode::size>>,
     "ndarray: Fiber port cross-section size.", size_name},
    {"extrusion_limits", guarded<&get_grid_pair<&FiberMode::extrusion_limits>>,
     guarded<&set_grid_pair<&FiberMode::extrusion_limits>>, "ndarray: Fiber port extrusion limits.", limits_name},
    {"cross_section", guarded<&get_cross_section>, guarded<&set_cross_section>,
     "list[tuple[Rectangle | Circle | Polygon | Path, MediumType]]: Fiber port cross-section structures and media.",
     nullptr},
    {"num_modes", guarded<&get_num_modes>, guarded<&set_num_modes>, "int: Number of modes supported by this port.",
     nullptr},
    {"added_solver_modes", guarded<&get_added_solver_modes>, guarded<&set_added_solver_modes>,
     "int: Additinal modes to include in mode solver runs for this port.", nullptr},
    {"polarization", guarded<&get_polarization>, guarded<&set_polarization>,
     "Literal[\"\", \"TE\", \"TM\"]: Mode polarization selection.", nullptr},
    {"target_neff", guarded<&get_target_neff>, guarded<&set_target_neff>,
     "float: Target effective index for port modes.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Rows named port3d_ bind functions declared outside this namespace block, while the fiber_port_
// ones are specific to this type. Python takes the part of a doc text before the "--" line as the
// signature shown by help and inspect, so that part must follow the arguments the function
// accepts. The null row ends the table.
PyMethodDef methods[] = {
    method_row<&port3d_copy>("copy",
        "copy(self, deep=False)\n--\n\nCreate a copy of this port.\n\n"
        "Args:\n   deep (bool): Copy the cross-section structures too, instead of sharing them.\n\n"
        "Returns:\n   FiberPort"),
    method_row<&port3d_shallow_copy>("__copy__", nullptr),
    method_row<&port3d_deep_copy>("__deepcopy__", nullptr),
    method_row<&port3d_matches>("matches",
        "matches(self, port)\n--\n\nCheck if this port matches another one.\n\n"
        "Extrusion limits are not compared.\n\nArgs:\n   port: Port to compare against.\n\nReturns:\n   bool"),
    method_row<&port3d_is_connected_to>("is_connected_to",
        "is_connected_to(self, port)\n--\n\nCheck if this port is connected to another one.\n\n"
        "Args:\n   port: Port to test.\n\nReturns:\n   bool"),
    method_row<&port3d_reflected>("reflected",
        "reflected(self)\n--\n\nCreate a reflected version of this port.\n\nReturns:\n   FiberPort"),
    method_row<&fiber_port_axis_aligned_properties>("_axis_aligned_properties",
        "_axis_aligned_properties(self)\n--\n\nCompute port properties as a Solvane axis-aligned source or "
        "monitor.\n\nReturns:\n   tuple[ndarray, ndarray, str, float, float, float]: center, size, direction "
        "('+' or '-'), theta and phi (degrees), and the minimal extrusion length of the cross-section "
        "structures on each side of the port plane."),
    method_row<&fiber_port_to_solvane_monitor>("to_solvane_monitor",
        "to_solvane_monitor(self, frequencies, name, use_angle_rotation=False)\n--\n\n"
        "Create a Solvane mode monitor for this port.\n\n"
        "Args:\n   frequencies (Sequence[float]): Monitor frequencies.\n   name (str): Monitor name.\n"
        "   use_angle_rotation (bool): Enable the angle-rotation option of the mode specification.\n\n"
        "Returns:\n   solvane.ModeMonitor"),
    method_row<&fiber_port_to_solvane_source>("to_solvane_source",
        "to_solvane_source(self, frequencies, mode_index=0, name=None, use_angle_rotation=False)\n--\n\n"
        "Create a Solvane mode source for this port.\n\n"
        "Args:\n   frequencies (Sequence[float]): Source frequencies.\n"
        "   mode_index (int): Index of the launched mode, below the number of modes.\n"
        "   name (str | None): Source name.\n"
        "   use_angle_rotation (bool): Enable the angle-rotation option of the mode specification.\n\n"
        "Returns:\n   solvane.ModeSource"),
    method_row<&fiber_port_to_solvane_structures>("to_solvane_structures",
        "to_solvane_structures(self)\n--\n\nCreate Solvane structures by extruding this port.\n\n"
        "Returns:\n   list[solvane.Structure]"),
    method_row<&fiber_port_to_solvane_mode_solver>("to_solvane_mode_solver",
        "to_solvane_mode_solver(self, frequencies, mesh_refinement=None, group_index=False, technology=None, "
        "use_angle_rotation=False)\n--\n\n"
        "Create a Solvane mode solver for this port.\n\n"
        "Args:\n   frequencies (Sequence[float]): Positive frequencies of the mode solution.\n"
        "   mesh_refinement (float | None): Minimal number of mesh elements per wavelength (positive); "
        "'config.default_mesh_refinement' when None.\n"
        "   group_index (bool): Include the group index in the solution.\n"
        "   technology (Technology | None): Technology of the background medium; the default technology when "
        "None.\n"
        "   use_angle_rotation (bool): Enable the angle-rotation option of the mode specification.\n\n"
        "Returns:\n   ModeSolver"),
    {nullptr, nullptr, 0, nullptr},
};

// The first line, up to "--", is what Python exposes as the constructor's signature. It is plain
// text that nothing checks, so a change to the keywords or defaults in fiber_port_init has to be
// repeated here.
constexpr const char* documentation =
    "FiberPort(center, input_vector, size, extrusion_limits, cross_section=(), num_modes=1, polarization=None, "
    "target_neff=1, added_solver_modes=0)\n--\n\n"
    "Fiber beam port.\n\n"
    "Models an optical fiber or any waveguide extruded from a planar cross-section.\n\n"
    "Args:\n"
    "   center (Sequence[float]): Port position in 3D.\n"
    "   input_vector (Sequence[float]): Beam propagation direction.\n"
    "   size (Sequence[float]): Size of the 2D cross-section for the mode solver.\n"
    "   extrusion_limits (Sequence[float]): How far behind (lower, negative) and ahead of (upper, positive) the "
    "port plane, along the input vector, the cross-section structures are extruded.\n"
    "   cross_section (Sequence[tuple[Rectangle | Circle | Polygon | Path, MediumType]]): Structures and media of "
    "the fiber cross-section, centered around (0, 0) and translated to the port center after extrusion.\n"
    "   num_modes (int): Number of modes supported by the port.\n"
    "   polarization (str | None): Mode polarization selection: 'TE', 'TM' or None.\n"
    "   target_neff (float): Target effective index for mode solving.\n"
    "   added_solver_modes (int): Extra modes solved for in mode-solver runs but not part of the port's S "
    "parameters.\n";

}  // namespace

// The type object is a function-local static: it is built on the first call and later calls return
// the same address, which type checks in Python rely on. The pointer refers to static storage and
// must not be freed. The method and getset tables are static too, because the type keeps pointers
// to them.
PyTypeObject* fiber_port_type() {
    static PyTypeObject type = wrapper_type<FiberPortObject>({
        .name = "veltrix.FiberPort",
        .doc = documentation,
        // Python subclasses are allowed; the system makes plain FiberPort objects for the ports it
        // hands out.
        .flags = Py_TPFLAGS_BASETYPE,
        .init = guarded<&fiber_port_init>,
        .richcompare = guarded<&port3d_richcompare>,
        .methods = methods,
        .getset = getset,
    });
    return &type;
}

}  // namespace veltrix
