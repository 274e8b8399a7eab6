// Grid refinement objects of the solver package made from extrusion specifications.
#include "python/solver/solver_grid.hpp"

#include "core/media.hpp"
#include "core/units.hpp"
#include "layout/extrusion_spec.hpp"
#include "python/frame/py_ref.hpp"
#include "python/solver/solvane_model.hpp"
#include "python/solver/solver_geometry.hpp"
#include "python/solver/solver_table.hpp"

namespace veltrix {

// Builds the keyword arguments for one layer refinement and hands them to the solver. Control runs
// in one line: the medium of the classification becomes a solver object, that object decides
// between metal and dielectric, and the decision picks the corner finder and one of two argument
// sets. Each intermediate object is held by a PyRef, so an early null return releases what was
// made and leaves the Python error pending.
PyObject* make_layer_refinement_spec(const tessel::ExtrusionSpec& spec, int64_t min_steps, uint32_t classification) {
    const SolvaneModuleTable& table = solvane_modules();
    std::shared_ptr<tessel::Medium> medium = spec.media.get(classification);
    if (!medium) {
        PyErr_SetString(PyExc_RuntimeError, "Invalid medium type for extrusion specification.");
        return nullptr;
    }
    PyRef solver_medium(base_model_object(*medium, true));
    if (!solver_medium) return nullptr;
    PyRef is_pec(PyObject_GetAttrString(solver_medium.borrow(), "is_pec"));
    if (!is_pec) return nullptr;
    // PyObject_IsTrue gives 1, 0 or -1, so the result stays an int and -1 must be tested before it
    // is used as a truth value.
    int metal = PyObject_IsTrue(is_pec.borrow());
    if (metal < 0) return nullptr;
    // A medium that is not PEC still counts as metal when it is an instance of the lossy metal
    // class; a null table entry skips this test.
    if (!metal && table.lossy_metal_medium) {
        metal = PyObject_IsInstance(solver_medium.borrow(), table.lossy_metal_medium);
        if (metal < 0) return nullptr;
    }
    // The temporary PyRef around the dictionary lives until the end of the full expression, so the
    // keywords outlast the call.
    PyRef corner_finder(call_solvane(table.corner_finder, PyRef(Py_BuildValue("{s:s}", "medium",
                                                                              metal ? "metal" : "dielectric")).borrow()));
    if (!corner_finder) return nullptr;
    const double lower = double(spec.limits[0]) / tessel::units_per_user_length;
    const double upper = double(spec.limits[1]) / tessel::units_per_user_length;
    // The test for min_steps above 0 also keeps the division below from dividing by zero. For a
    // layer from 0 to 0.5 with min_steps 5, dl is 2 × 0.5 / 5 = 0.2 and min_steps_along_axis is
    // 4.9.
    if (metal && min_steps > 0) {
        // Thin metal layers are resolved by a fixed number of steps across their thickness.
        PyRef corner_refinement(call_solvane(
            table.grid_refinement,
            PyRef(Py_BuildValue("{s:i,s:d}", "num_cells", 2, "dl", 2.0 * (upper - lower) / double(min_steps))).borrow()));
        if (!corner_refinement) return nullptr;
        return call_solvane(table.layer_refinement_from_bounds,
                            PyRef(Py_BuildValue("{s:i,s:(dd),s:s,s:d,s:O,s:O,s:O}", "axis", 2, "bounds", lower, upper,
                                                "bounds_snapping", "bounds", "min_steps_along_axis",
                                                double(min_steps) - 0.1, "corner_finder", corner_finder.borrow(),
                                                "corner_refinement", corner_refinement.borrow(),
                                                "refinement_inside_sim_only", Py_False))
                                .borrow());
    }
    // Dielectrics come here, and so do metals with min_steps of 0 or less; those keep the metal
    // corner finder but are snapped at the lower bound only, with no dl and no
    // min_steps_along_axis.
    PyRef corner_refinement(call_solvane(table.grid_refinement, PyRef(Py_BuildValue("{s:i}", "num_cells", 2)).borrow()));
    if (!corner_refinement) return nullptr;
    return call_solvane(table.layer_refinement_from_bounds,
                        PyRef(Py_BuildValue("{s:i,s:(dd),s:s,s:O,s:O,s:O}", "axis", 2, "bounds", lower, upper,
                                            "bounds_snapping", "lower", "corner_finder", corner_finder.borrow(),
                                            "corner_refinement", corner_refinement.borrow(),
                                            "refinement_inside_sim_only", Py_False))
                            .borrow());
}

}  // namespace veltrix
