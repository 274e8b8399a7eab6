// `basic_technology`: argument checks, layers and media resolved, the core builder called, and the
// result made parametric (its function name, keyword arguments and random variables).
#include "python/layout/basic_technology_function.hpp"

#include <cmath>
#include <memory>
#include <string>

#include "layout/basic_technology.hpp"
#include "layout/technology.hpp"
#include "python/frame/convert.hpp"
#include "python/layout/layer_args.hpp"
#include "python/layout/media_args.hpp"
#include "python/frame/parametric_data.hpp"
#include "python/frame/py_ref.hpp"
#include "python/circuit/random_variable_type.hpp"
#include "python/solver/solvane_model.hpp"
#include "python/solver/solver_media.hpp"
#include "python/solver/solver_table.hpp"
#include "python/layout/technology_type.hpp"

namespace veltrix {

namespace {

// The regions whose media the function takes, in the order of its arguments.
enum class Region { core, clad, trench, metal, top, substrate };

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
tessel::Media default_media(Region region) {
    const SolvaneModuleTable& table = solvane_modules();
    PyRef optical, electrical;
    switch (region) {
        case Region::core:
        case Region::substrate:
            optical = PyRef(material_library_item("cSi", "Measured293K"));
            if (optical) electrical = PyRef(make_permittivity_medium(12.3));
            break;
        case Region::clad:
            optical = PyRef(material_library_item("SiO2", "LowLoss"));
            if (optical) electrical = PyRef(make_permittivity_medium(4.2));
            break;
        case Region::metal:
            optical = PyRef(material_library_item("Cu", "Bulk"));
            if (optical) electrical = PyRef(solver_object_of(table, &SolvaneModuleTable::pec));
            break;
        case Region::trench:
        case Region::top:
            optical = PyRef(solver_object_of(table, &SolvaneModuleTable::default_medium));
            if (optical) electrical = PyRef::borrowed(optical.borrow());
            break;
    }
    tessel::Media media;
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
    const std::string quoted = std::string("'").append(name).append("'");
    const std::string not_finite = quoted + " must be a finite number.";
    const std::string out_of_range = quoted + " is out of range.";
    return to_integer_length(value, out, rounding, {not_finite.c_str(), out_of_range.c_str()});
}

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
    PyRandomVariable::assign(variable->name, text);
    if (variable->set_value_and_stdev(value, stdev) < 0) return nullptr;
    return get_random_variable_object(variable);
}

}  // namespace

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
    static const char* keywords[] = {
        "core_medium", "clad_medium", "trench_medium", "metal_medium", "top_medium", "substrate_medium",
        "core_thickness", "slab_thickness", "metal_thickness", "metal_separation", "clad_thickness",
        "box_thickness", "port_z_gap", "core_layer", "slab_layer", "clad_layer", "trench_layer", "metal_layer",
        "strip_width", "rib_width", "clad_width", "cpw_width", "cpw_gap", "min_metal_width", "min_metal_spacing",
        "mask_dilation", "sidewall_angle", "core_fill", "core_thickness_stdev", "slab_thickness_stdev",
        "clad_thickness_stdev", "box_thickness_stdev", "mask_dilation_stdev", "sidewall_angle_stdev",
        "use_parametric_cache", nullptr};
    PyObject* media_objects[6] = {};
    double core_thickness = 0.22, slab_thickness = 0.07, metal_thickness = 0.5, metal_separation = 1.5,
           clad_thickness = 1.5, box_thickness = 2.0, port_z_gap = 1.0;
    PyObject* layer_objects[5] = {};
    double strip_width = 0.5, rib_width = 0.4, clad_width = 1.0, cpw_width = 3.6, cpw_gap = 1.0,
           min_metal_width = 2.0, min_metal_spacing = 1.0, mask_dilation = 0, sidewall_angle = 0;
    int core_fill = 0, use_parametric_cache = 0;
    double core_thickness_stdev = 0.002, slab_thickness_stdev = 0.005, clad_thickness_stdev = 0.05,
           box_thickness_stdev = 0.05, mask_dilation_stdev = 0.005, sidewall_angle_stdev = 2;
    if (!PyArg_ParseTupleAndKeywords(
            args, kwargs, "|$OOOOOOdddddddOOOOOdddddddddpddddddp:basic_technology", const_cast<char**>(keywords),
            &media_objects[0], &media_objects[1], &media_objects[2], &media_objects[3], &media_objects[4],
            &media_objects[5], &core_thickness, &slab_thickness, &metal_thickness, &metal_separation,
            &clad_thickness, &box_thickness, &port_z_gap, &layer_objects[0], &layer_objects[1], &layer_objects[2],
            &layer_objects[3], &layer_objects[4], &strip_width, &rib_width, &clad_width, &cpw_width, &cpw_gap,
            &min_metal_width, &min_metal_spacing, &mask_dilation, &sidewall_angle, &core_fill,
            &core_thickness_stdev, &slab_thickness_stdev, &clad_thickness_stdev, &box_thickness_stdev,
            &mask_dilation_stdev, &sidewall_angle_stdev, &use_parametric_cache))
        return nullptr;
    if (use_parametric_cache &&
        PyErr_WarnEx(PyExc_RuntimeWarning, "Basic technology never uses parametric cache.", 1) < 0)
        return nullptr;

    // Refusing comparisons, in the order of the arguments' documentation.
    const struct {
        bool refused;
        const char* message;
    } checks[] = {
        {core_thickness <= 0, "'core_thickness' must be positive."},
        {slab_thickness <= 0, "'slab_thickness' must be positive."},
        {metal_thickness < 0, "'metal_thickness' may not be negative."},
        {metal_separation < 0, "'metal_separation' may not be negative."},
        {clad_thickness <= 0, "'clad_thickness' must be positive."},
        {box_thickness <= 0, "'box_thickness' must be positive."},
        {port_z_gap <= 0, "'port_z_gap' must be positive."},
        {strip_width <= 0, "'strip_width' must be positive."},
        {rib_width <= 0, "'rib_width' must be positive."},
        {clad_width <= 0, "'clad_width' must be positive."},
        {cpw_width <= 0, "'cpw_width' must be positive."},
        {cpw_gap <= 0, "'cpw_gap' must be positive."},
        {min_metal_width < 0, "'min_metal_width' may not be negative."},
        {min_metal_spacing < 0, "'min_metal_spacing' may not be negative."},
    };
    for (const auto& check : checks) {
        if (check.refused) {
            PyErr_SetString(PyExc_ValueError, check.message);
            return nullptr;
        }
    }
    // A NaN passes the comparisons: numbers that are not finite, or lengths beyond the unit range,
    // are refused here, before anything is made from them.
    tessel::BasicTechnologyParameters p;
    const bool lengths_converted =
        length_argument(core_thickness, "core_thickness", p.core_thickness) &&
        length_argument(slab_thickness, "slab_thickness", p.slab_thickness) &&
        length_argument(metal_thickness, "metal_thickness", p.metal_thickness) &&
        length_argument(metal_separation, "metal_separation", p.metal_separation) &&
        length_argument(clad_thickness, "clad_thickness", p.clad_thickness) &&
        length_argument(box_thickness, "box_thickness", p.box_thickness) &&
        length_argument(port_z_gap, "port_z_gap", p.port_z_gap) &&
        length_argument(strip_width, "strip_width", p.strip_width) &&
        length_argument(rib_width, "rib_width", p.rib_width) &&
        length_argument(clad_width, "clad_width", p.clad_width) &&
        length_argument(cpw_width, "cpw_width", p.cpw_width) && length_argument(cpw_gap, "cpw_gap", p.cpw_gap) &&
        length_argument(min_metal_width, "min_metal_width", p.min_metal_width) &&
        length_argument(min_metal_spacing, "min_metal_spacing", p.min_metal_spacing) &&
        length_argument(mask_dilation, "mask_dilation", p.mask_dilation, LengthRounding::nearest);
    if (!lengths_converted) return nullptr;
    if (!std::isfinite(sidewall_angle)) {
        PyErr_SetString(PyExc_ValueError, "'sidewall_angle' must be a finite number.");
        return nullptr;
    }
    p.sidewall_angle = sidewall_angle;
    p.core_fill = core_fill != 0;

    tessel::Layer* layers[] = {&p.core_layer, &p.slab_layer, &p.clad_layer, &p.trench_layer, &p.metal_layer};
    for (int i = 0; i < 5; ++i) {
        if (!layer_objects[i]) continue;
        *layers[i] = parse_layer_default_technology(layer_objects[i], nullptr, keywords[13 + i], true);
        if (PyErr_Occurred()) return nullptr;
    }
    tessel::Media* media[] = {&p.core_medium,  &p.clad_medium, &p.trench_medium,
                              &p.metal_medium, &p.top_medium,  &p.substrate_medium};
    for (int i = 0; i < 6; ++i) {
        *media[i] = is_none(media_objects[i]) ? default_media(Region(i))
                                              : parse_media(media_objects[i], keywords[i], false);
        if (PyErr_Occurred()) return nullptr;
    }

    // The keyword arguments in the order of the signature, with the values resolved above.
    PyRef recorded(PyDict_New());
    if (!recorded) return nullptr;
    PyObject* d = recorded.borrow();
    for (int i = 0; i < 6; ++i)
        if (!set_item(d, keywords[i], PyRef(media_to_python(*media[i])))) return nullptr;
    const double thicknesses[] = {core_thickness, slab_thickness, metal_thickness, metal_separation,
                                  clad_thickness, box_thickness,  port_z_gap};
    for (int i = 0; i < 7; ++i)
        if (!set_float(d, keywords[6 + i], thicknesses[i])) return nullptr;
    for (int i = 0; i < 5; ++i)
        if (!set_item(d, keywords[13 + i], PyRef(layer_to_tuple(*layers[i])))) return nullptr;
    const double widths[] = {strip_width,     rib_width,         clad_width,    cpw_width,     cpw_gap,
                             min_metal_width, min_metal_spacing, mask_dilation, sidewall_angle};
    for (int i = 0; i < 9; ++i)
        if (!set_float(d, keywords[18 + i], widths[i])) return nullptr;
    if (PyDict_SetItemString(d, "core_fill", core_fill ? Py_True : Py_False) < 0) return nullptr;
    const double deviations[] = {core_thickness_stdev, slab_thickness_stdev, clad_thickness_stdev,
                                 box_thickness_stdev,  mask_dilation_stdev,  sidewall_angle_stdev};
    for (int i = 0; i < 6; ++i)
        if (!set_float(d, keywords[28 + i], deviations[i])) return nullptr;

    std::shared_ptr<tessel::Technology> technology = tessel::make_basic_technology(p);
    PyRef result(get_technology_object(technology));
    if (!result) return nullptr;

    auto data = std::make_shared<PyParametricData>();
    PyParametricData::assign(data->function, PyUnicode_FromString("veltrix.basic_technology"));
    if (!data->function) return nullptr;
    PyParametricData::assign(data->kwargs, recorded.release());
    const struct {
        const char* name;
        double value;
        double stdev;
    } parameters[] = {
        {"core_thickness", core_thickness, core_thickness_stdev},
        {"slab_thickness", slab_thickness, slab_thickness_stdev},
        {"clad_thickness", clad_thickness, clad_thickness_stdev},
        {"box_thickness", box_thickness, box_thickness_stdev},
        {"mask_dilation", mask_dilation, mask_dilation_stdev},
        {"sidewall_angle", sidewall_angle, sidewall_angle_stdev},
    };
    PyRef variables(PyList_New(std::size(parameters)));
    if (!variables) return nullptr;
    for (std::size_t i = 0; i < std::size(parameters); ++i) {
        PyObject* variable = parameter_variable(parameters[i].name, parameters[i].value, parameters[i].stdev);
        if (!variable) return nullptr;
        PyList_SET_ITEM(variables.borrow(), Py_ssize_t(i), variable);
    }
    PyParametricData::assign(data->random_variables, variables.release());
    technology->parametric_data = std::move(data);
    return result.release();
}

}  // namespace veltrix
