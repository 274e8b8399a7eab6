// `basic_technology`: argument checks, layers and media resolved, the core builder called, and the
// result made parametric (its function name, keyword arguments and random variables).
#include "python/layout/basic_technology_function.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "layout/basic_technology.hpp"
#include "layout/technology.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/py_fields.hpp"
#include "python/layout/layer_args.hpp"
#include "python/layout/media_args.hpp"
#include "python/frame/py_parametric_data.hpp"
#include "python/frame/py_ref.hpp"
#include "python/circuit/connection/random_variable_type.hpp"
#include "python/solver/solvane_model.hpp"
#include "python/solver/solver_media.hpp"
#include "python/solver/solver_table.hpp"
#include "python/layout/technology_type.hpp"

namespace veltrix {

namespace {

using tessel::BasicTechnologyRegion;

// Turns the keyword arguments of `basic_technology` into core parameters, builds the technology
// from them and attaches what is needed to build it again with changed arguments. Values pass
// through sign checks, then finiteness and range checks with conversion to grid units, and then
// layers and media are resolved; the first failure returns null with a Python exception set. The
// resolved arguments are also recorded in a dict, which supplies both the stored keyword arguments
// and the mean values of the random variables. Tables shared by these steps fix the order of the
// arguments, so names, format string and value arrays must agree position by position.
PyObject* solver_object_of(const SolvaneModuleTable& table, PyObject* SolvaneModuleTable::*entry) {
    PyObject* object = table.*entry;
    if (!object) {
        PyErr_SetString(PyExc_RuntimeError, "The solver package is not loaded.");
        return nullptr;
    }
    return Py_NewRef(object);
}

// The default media of a region: silicon for core and substrate, silica for the cladding, copper
// for the metal, the solver's default medium for trench and top; electrically constant media of
// the materials' permittivities, and the perfect conductor for the metal. Both members are set.
tessel::Media default_media(BasicTechnologyRegion region) {
    const SolvaneModuleTable& table = solvane_modules();
    PyRef optical, electrical;
    switch (region) {
        case BasicTechnologyRegion::core:
        case BasicTechnologyRegion::substrate:
            optical = PyRef(material_library_item("cSi", "Measured293K"));
            // The electrical medium is made only once the optical one exists. After a failed
            // lookup a Python exception is pending, and no further Python call should run on top
            // of it. The other cases follow the same pattern.
            if (optical) electrical = PyRef(make_permittivity_medium(12.3));
            break;
        case BasicTechnologyRegion::clad:
            optical = PyRef(material_library_item("SiO2", "LowLoss"));
            if (optical) electrical = PyRef(make_permittivity_medium(4.2));
            break;
        case BasicTechnologyRegion::metal:
            optical = PyRef(material_library_item("Cu", "Bulk"));
            if (optical) electrical = PyRef(solver_object_of(table, &SolvaneModuleTable::pec));
            break;
        case BasicTechnologyRegion::trench:
        case BasicTechnologyRegion::top:
            optical = PyRef(solver_object_of(table, &SolvaneModuleTable::default_medium));
            // Both handles name one object here. `borrowed()` is used because `optical` keeps its
            // own reference, while the plain constructor takes over a new one.
            if (optical) electrical = PyRef::borrowed(optical.borrow());
            break;
    }
    tessel::Media media;
    // On failure the result is a default-constructed `Media` with the exception still pending, so
    // the caller has to ask `PyErr_Occurred()` instead of judging by the value.
    if (!optical || !electrical) return media;
    media.optical = make_solvane_base_model(optical.borrow());
    media.electrical = make_solvane_base_model(electrical.borrow());
    return media;
}

// A length argument in grid units; NaN, infinities and values beyond the unit range are refused
// with the argument's name. The checked non-negative lengths add a half and truncate (a half goes
// up); the mask dilation, which may be negative, rounds to the nearest unit, halves away from zero.
bool length_argument(double value, const char* name, int64_t& out,
                     LengthRounding rounding = LengthRounding::add_half_truncate) {
    // The messages are held in named strings because only their `c_str()` pointers are passed on,
    // and these must stay valid until the conversion returns. For `core_thickness` the first one
    // reads "'core_thickness' must be a finite number."
    const std::string quoted = std::string("'").append(name).append("'");
    const std::string not_finite = quoted + " must be a finite number.";
    const std::string out_of_range = quoted + " is out of range.";
    return to_integer_length(value, out, rounding, {not_finite.c_str(), out_of_range.c_str()});
}

// Accepts the result of a failed constructor: a null `value` stops the expression before the dict
// is touched, and the exception already set is the one reported. The dict takes its own reference,
// and the one in `value` is dropped on return, so callers can pass a new object straight in.
bool set_item(PyObject* dict, const char* key, PyRef value) {
    return value && PyDict_SetItemString(dict, key, value.borrow()) == 0;
}

bool set_float(PyObject* dict, const char* key, double value) {
    return set_item(dict, key, PyRef(PyFloat_FromDouble(value)));
}

// A new random variable of the parameter, without parent; normal with (value, stdev) unless stdev
// is 0.
PyObject* parameter_variable(const char* name, double value, double stdev) {
    auto variable = std::make_shared<PyRandomVariable>();
    PyObject* text = PyUnicode_FromString(name);
    if (!text) return nullptr;
    // The new string's reference passes to the field, so it is not released here.
    replace_field(variable->name, text);
    if (variable->set_value_and_stdev(value, stdev) < 0) return nullptr;
    return get_random_variable_object(variable);
}

// The parameters that vary from chip to chip, each with the keyword of its standard deviation and
// that deviation's default (µm, degrees for the angle).
struct Tolerance {
    // Must also be the name of a length or of the sidewall angle, because the mean value is looked
    // up under it in the recorded arguments and read there as a float.
    const char* parameter;
    const char* keyword;
    double stdev;
};

// The position in this table is also the index into the parsed deviations and into the list of
// random variables, and the keywords are appended in this order. Reordering the rows therefore
// needs the signature text changed to match.
constexpr Tolerance tolerances[] = {
    {"core_thickness", "core_thickness_stdev", 0.002}, {"slab_thickness", "slab_thickness_stdev", 0.005},
    {"clad_thickness", "clad_thickness_stdev", 0.05},  {"box_thickness", "box_thickness_stdev", 0.05},
    {"mask_dilation", "mask_dilation_stdev", 0.005},   {"sidewall_angle", "sidewall_angle_stdev", 2},
};

// References to the core's tables, not copies. Each entry pairs an argument name with a pointer to
// the member of `BasicTechnologyParameters` that it fills, so the loops below can check, convert,
// store and record an argument without naming it.
constexpr auto& media_table = tessel::basic_technology_media;
constexpr auto& thickness_table = tessel::basic_technology_thicknesses;
constexpr auto& layer_table = tessel::basic_technology_layers;
constexpr auto& width_table = tessel::basic_technology_widths;
// The argument list below is written out for these sizes.
static_assert(std::size(media_table) == 6 && std::size(thickness_table) == 7 && std::size(layer_table) == 5 &&
              std::size(width_table) == 8 && std::size(tolerances) == 6);

// The keywords in the order of the signature: media, thicknesses, layers, widths, the sidewall
// angle, core fill, the deviations and the cache flag; null-terminated.
const std::vector<const char*>& keywords() {
    // Built once, on the first call, and kept, so the array handed to the parser stays valid. It
    // holds 6 + 7 + 5 + 8 names from the tables, 2 for angle and fill, 6 deviations and the cache
    // flag: 35 in all, followed by the null that ends the list.
    static const std::vector<const char*> names = [] {
        std::vector<const char*> all;
        for (const auto& entry : media_table) all.push_back(entry.name);
        for (const auto& entry : thickness_table) all.push_back(entry.name);
        for (const auto& entry : layer_table) all.push_back(entry.name);
        for (const auto& entry : width_table) all.push_back(entry.name);
        all.push_back("sidewall_angle");
        all.push_back("core_fill");
        for (const auto& entry : tolerances) all.push_back(entry.keyword);
        all.push_back("use_parametric_cache");
        all.push_back(nullptr);
        return all;
    }();
    return names;
}

// The values of a table of lengths in user units, the defaults until the arguments replace them.
template <std::size_t N>
std::array<double, N> default_lengths(const tessel::BasicTechnologyLength (&table)[N]) {
    const tessel::BasicTechnologyParameters defaults;
    std::array<double, N> values{};
    // The member pointer of entry i is applied to `defaults`, and its grid units are turned back
    // into user units. An omitted argument thus takes the same path through checks and rounding as
    // one the user gave.
    for (std::size_t i = 0; i < N; ++i) values[i] = to_user_length(double(defaults.*table[i].member));
    return values;
}

// ValueError for a length of the wrong sign, naming the argument. A NaN passes.
bool sign_refused(const tessel::BasicTechnologyLength& entry, double value) {
    using tessel::LengthSign;
    // Zero is what separates the two rules: it is refused for a `positive` length but passes the
    // `non_negative` test below, while -0.1 fails both. An entry marked `any` matches neither test
    // and may have either sign.
    if (entry.sign == LengthSign::positive && value <= 0) {
        PyErr_Format(PyExc_ValueError, "'%s' must be positive.", entry.name);
        return true;
    }
    if (entry.sign == LengthSign::non_negative && value < 0) {
        PyErr_Format(PyExc_ValueError, "'%s' may not be negative.", entry.name);
        return true;
    }
    return false;
}

}  // namespace

// The header declares this pointer `extern`, which gives it external linkage; a const object at
// namespace scope would otherwise be visible in this source file only. The numbers in the
// signature are plain text, whereas the parser takes its defaults from `BasicTechnologyParameters`
// and the tolerance table, so a changed default must be entered here too.
const char* const basic_technology_doc =
    "basic_technology(*, core_medium=None, clad_medium=None, trench_medium=None, metal_medium=None, "
    "top_medium=None, substrate_medium=None, core_thickness=0.22, slab_thickness=0.07, metal_thickness=0.5, "
    "metal_separation=1.5, clad_thickness=1.5, box_thickness=2.0, port_z_gap=1.0, core_layer=(2, 0), "
    "slab_layer=(3, 0), clad_layer=(1, 0), trench_layer=(4, 0), metal_layer=(5, 0), strip_width=0.5, "
    "rib_width=0.4, clad_width=1.0, cpw_width=3.6, cpw_gap=1.0, min_metal_width=2.0, min_metal_spacing=1.0, "
    "mask_dilation=0, sidewall_angle=0, core_fill=False, core_thickness_stdev=0.002, "
    "slab_thickness_stdev=0.005, clad_thickness_stdev=0.05, box_thickness_stdev=0.05, "
    "mask_dilation_stdev=0.005, sidewall_angle_stdev=2)\n--\n\n"
    "Example silicon-photonics technology: a silicon core layer with a partially etched slab, silica\n"
    "cladding, a deep trench for chip facets and one metal layer, with strip, rib and coplanar-waveguide\n"
    "port specifications.\n\n"
    "Args:\n"
    "   core_medium: Medium of the core layer.\n"
    "   clad_medium: Medium of the cladding.\n"
    "   trench_medium: Medium of the trenches.\n"
    "   metal_medium: Medium of the metal layer.\n"
    "   top_medium: Medium above the cladding, also the background medium.\n"
    "   substrate_medium: Medium of the substrate.\n"
    "   core_thickness (float): Thickness of the core layer.\n"
    "   slab_thickness (float): Thickness of the slab region (partially etched core).\n"
    "   metal_thickness (float): Thickness of the metal layer.\n"
    "   metal_separation (float): Distance from the top of the core layer to the bottom of the metal.\n"
    "   clad_thickness (float): Top cladding thickness.\n"
    "   box_thickness (float): Bottom cladding thickness.\n"
    "   port_z_gap (float): Space added above and below the core for optical ports.\n"
    "   core_layer (tuple[int, int] | str): Layer of the core region.\n"
    "   slab_layer (tuple[int, int] | str): Layer of the slab region.\n"
    "   clad_layer (tuple[int, int] | str): Layer of the cladding region.\n"
    "   trench_layer (tuple[int, int] | str): Layer of the trench region.\n"
    "   metal_layer (tuple[int, int] | str): Layer of the metal region.\n"
    "   strip_width (float): Core width of the strip waveguide.\n"
    "   rib_width (float): Core width of the rib waveguide.\n"
    "   clad_width (float): Cladding width beside waveguides.\n"
    "   cpw_width (float): Width of the coplanar-waveguide centre conductor.\n"
    "   cpw_gap (float): Gap between that conductor and the ground pads.\n"
    "   min_metal_width (float): Minimum trace width on the metal layer.\n"
    "   min_metal_spacing (float): Minimum clearance on the metal layer.\n"
    "   mask_dilation (float): Dilation of the core extrusion masks.\n"
    "   sidewall_angle (float): Etching angle of the core, in degrees.\n"
    "   core_fill (bool): Fill device bounds with the core layer and etch only cladding and slab\n"
    "     regions.\n"
    "   core_thickness_stdev, slab_thickness_stdev, clad_thickness_stdev, box_thickness_stdev,\n"
    "   mask_dilation_stdev, sidewall_angle_stdev (float): Standard deviations of the toleranced\n"
    "     parameters, for the technology's random variables.\n\n"
    "Media given as None are the solver package's defaults: crystalline silicon (293 K) for core and\n"
    "substrate, low-loss silica for the cladding and copper for the metal, with constant media of\n"
    "permittivity 12.3 (silicon) and 4.2 (silica) and the perfect electric conductor (metal) for\n"
    "electrical simulations; trench and top use the solver's default constant medium.\n\n"
    "Returns:\n"
    "   Technology: The technology, which can be updated with changed arguments.\n";

PyObject* basic_technology_function(PyObject*, PyObject* args, PyObject* kwargs) {
    const tessel::BasicTechnologyParameters defaults;
    // The parser leaves the variable of an omitted argument untouched, so null here means "not
    // given". The pointers it does store are borrowed from the call's arguments and are not
    // released here.
    PyObject* media_objects[6] = {};
    std::array<double, 7> thicknesses = default_lengths(thickness_table);
    PyObject* layer_objects[5] = {};
    std::array<double, 8> widths = default_lengths(width_table);
    double sidewall_angle = defaults.sidewall_angle;
    // Both flags are `int` and not `bool` because the parser's `p` format writes an `int` through
    // the pointer.
    int core_fill = defaults.core_fill, use_parametric_cache = 0;
    double deviations[6];
    for (std::size_t i = 0; i < 6; ++i) deviations[i] = tolerances[i].stdev;
    // `|` makes the arguments optional and `$` makes them keyword-only, so a positional one raises
    // TypeError. The format has 35 units, one for each keyword: 6 objects, 7 doubles, 5 objects, 9
    // doubles (8 widths and the angle), a flag, 6 doubles and a flag. The parser writes through
    // untyped pointers, so a unit out of step with its address would corrupt memory without any
    // compile error.
    if (!PyArg_ParseTupleAndKeywords(
            args, kwargs, "|$OOOOOOdddddddOOOOOdddddddddpddddddp:basic_technology",
            const_cast<char**>(keywords().data()), &media_objects[0], &media_objects[1], &media_objects[2],
            &media_objects[3], &media_objects[4], &media_objects[5], &thicknesses[0], &thicknesses[1],
            &thicknesses[2], &thicknesses[3], &thicknesses[4], &thicknesses[5], &thicknesses[6], &layer_objects[0],
            &layer_objects[1], &layer_objects[2], &layer_objects[3], &layer_objects[4], &widths[0], &widths[1],
            &widths[2], &widths[3], &widths[4], &widths[5], &widths[6], &widths[7], &sidewall_angle, &core_fill,
            &deviations[0], &deviations[1], &deviations[2], &deviations[3], &deviations[4], &deviations[5],
            &use_parametric_cache))
        return nullptr;
    // The flag has no effect beyond this warning and is left out of the recorded arguments. When
    // the user's filters turn warnings into errors, `PyErr_WarnEx` returns -1 and the call ends
    // here with that exception.
    if (use_parametric_cache &&
        PyErr_WarnEx(PyExc_RuntimeWarning, "Basic technology never uses parametric cache.", 1) < 0)
        return nullptr;

    // Refusing comparisons, in the order of the arguments' documentation.
    for (std::size_t i = 0; i < thicknesses.size(); ++i)
        if (sign_refused(thickness_table[i], thicknesses[i])) return nullptr;
    for (std::size_t i = 0; i < widths.size(); ++i)
        if (sign_refused(width_table[i], widths[i])) return nullptr;
    // A NaN passes the comparisons: numbers that are not finite, or lengths beyond the unit range,
    // are refused here, before anything is made from them.
    tessel::BasicTechnologyParameters p;
    for (std::size_t i = 0; i < thicknesses.size(); ++i)
        if (!length_argument(thicknesses[i], thickness_table[i].name, p.*thickness_table[i].member)) return nullptr;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const tessel::BasicTechnologyLength& entry = width_table[i];
        // Adding a half and truncating is wrong below zero: -2.7 units would become -2.2 and then
        // -2, while the nearest unit is -3. Entries that allow any sign therefore use the other
        // rounding.
        const LengthRounding rounding =
            entry.sign == tessel::LengthSign::any ? LengthRounding::nearest : LengthRounding::add_half_truncate;
        if (!length_argument(widths[i], entry.name, p.*entry.member, rounding)) return nullptr;
    }
    // The angle is not a length, so it skips the conversion to grid units and needs its own
    // finiteness check. It is stored in degrees as given.
    if (!std::isfinite(sidewall_angle)) {
        PyErr_SetString(PyExc_ValueError, "'sidewall_angle' must be a finite number.");
        return nullptr;
    }
    p.sidewall_angle = sidewall_angle;
    p.core_fill = core_fill != 0;

    for (std::size_t i = 0; i < std::size(layer_table); ++i) {
        // An omitted layer keeps the default that `p` was constructed with. An explicit None is
        // not null and goes on to the parser.
        if (!layer_objects[i]) continue;
        p.*layer_table[i].member = parse_layer_default_technology(layer_objects[i], nullptr, layer_table[i].name, true);
        // The layer comes back by value and leaves no room for a failure code, so the pending
        // exception is the only sign that parsing failed. The media loop below relies on the same
        // test.
        if (PyErr_Occurred()) return nullptr;
    }
    for (std::size_t i = 0; i < std::size(media_table); ++i) {
        const tessel::BasicTechnologyMedium& entry = media_table[i];
        // An omitted medium arrives as the null pointer set above, an explicit None as `Py_None`.
        // Defaults are looked up only for the regions that need them, so a medium supplied by the
        // user costs no lookup in the material library.
        p.*entry.member = is_none(media_objects[i]) ? default_media(entry.region)
                                                    : parse_media(media_objects[i], entry.name, false);
        if (PyErr_Occurred()) return nullptr;
    }

    // The keyword arguments in the order of the signature, with the values resolved above.
    PyRef recorded(PyDict_New());
    if (!recorded) return nullptr;
    PyObject* d = recorded.borrow();
    for (const auto& entry : media_table)
        if (!set_item(d, entry.name, PyRef(media_to_python(p.*entry.member)))) return nullptr;
    for (std::size_t i = 0; i < thicknesses.size(); ++i)
        if (!set_float(d, thickness_table[i].name, thicknesses[i])) return nullptr;
    // Layers are read back from `p`, so one given by name is recorded as its number pair, and an
    // omitted one as the default pair.
    for (const auto& entry : layer_table)
        if (!set_item(d, entry.name, PyRef(layer_to_tuple(p.*entry.member)))) return nullptr;
    for (std::size_t i = 0; i < widths.size(); ++i)
        if (!set_float(d, width_table[i].name, widths[i])) return nullptr;
    if (!set_float(d, "sidewall_angle", sidewall_angle)) return nullptr;
    // `Py_True` and `Py_False` are borrowed here and the dict adds its own reference, so
    // `set_item`, which consumes a reference, would not fit.
    if (PyDict_SetItemString(d, "core_fill", core_fill ? Py_True : Py_False) < 0) return nullptr;
    for (std::size_t i = 0; i < std::size(tolerances); ++i)
        if (!set_float(d, tolerances[i].keyword, deviations[i])) return nullptr;

    // By now every argument has been checked and converted, so a bad argument never gets as far as
    // building a technology.
    std::shared_ptr<tessel::Technology> technology = tessel::make_basic_technology(p);
    PyRef result(get_technology_object(technology));
    if (!result) return nullptr;

    auto data = std::make_shared<PyParametricData>();
    replace_field(data->function, PyUnicode_FromString("veltrix.basic_technology"));
    // The string is stored first and checked afterwards: a failed creation leaves the field null
    // with the exception pending.
    if (!data->function) return nullptr;
    // The toleranced parameters' values as recorded (floats, every one set above).
    PyRef variables(PyList_New(std::size(tolerances)));
    if (!variables) return nullptr;
    for (std::size_t i = 0; i < std::size(tolerances); ++i) {
        // Neither the lookup nor the unchecked float macro tests for a missing key or another
        // type. This holds because the four thicknesses, `mask_dilation` and `sidewall_angle` were
        // all stored by `set_float`. With default arguments the first pass makes `core_thickness`
        // with mean 0.22 and deviation 0.002.
        const double value = PyFloat_AS_DOUBLE(PyDict_GetItemString(d, tolerances[i].parameter));
        PyObject* variable = parameter_variable(tolerances[i].parameter, value, deviations[i]);
        // Returning midway is fine for the list: its unfilled slots are null, and list
        // deallocation skips them.
        if (!variable) return nullptr;
        // The macro takes over the reference to `variable`, so it must not be released here as
        // well.
        PyList_SET_ITEM(variables.borrow(), Py_ssize_t(i), variable);
    }
    // `release()` hands the references over to `data`. This comes after the loop, which still
    // reads the dict through `d`.
    replace_field(data->kwargs, recorded.release());
    replace_field(data->random_variables, variables.release());
    // Attached last, so an early return above never leaves a technology with half-filled
    // parametric data.
    technology->parametric_data = std::move(data);
    return result.release();
}

}  // namespace veltrix
