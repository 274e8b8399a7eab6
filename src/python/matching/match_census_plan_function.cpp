// `_match_census_plan`: the common bend count and target of an "equal"-contract group.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "matching/bend_census.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/list_from.hpp"
#include "python/matching/match_functions.hpp"

namespace veltrix {

PyObject* match_census_plan_function(PyObject*, PositionalArguments args) {
    PyObject* lengths_arg = nullptr;
    PyObject* counts_arg = nullptr;
    double bend_length = 0.0, radius = 0.0, index = 0.0, tolerance = 0.0;
    // The function takes positional arguments only: two sequences, then four numbers in this fixed
    // order. The two object pointers are borrowed from the argument tuple.
    if (!PyArg_ParseTuple(args, "OOdddd", &lengths_arg, &counts_arg, &bend_length, &radius, &index, &tolerance))
        return nullptr;
    const std::vector<double> lengths = parse_real_vector(lengths_arg, "lengths", true);
    // An empty vector is a legitimate result, so failure shows only in the pending error, which is
    // checked before the next conversion starts.
    if (PyErr_Occurred()) return nullptr;
    const std::vector<int64_t> counts = parse_integer_vector(counts_arg, "bend_counts", true);
    if (PyErr_Occurred()) return nullptr;
    // The loop below reads both vectors with one index, so unequal sizes have to be refused first.
    // Lengths {10, 12} with counts {2, 4} become the nets {10, 2} and {12, 4}.
    if (lengths.size() != counts.size()) {
        PyErr_SetString(PyExc_ValueError, "'lengths' and 'bend_counts' must have the same size.");
        return nullptr;
    }
    std::vector<tessel::CensusNet> nets(lengths.size());
    for (std::size_t i = 0; i < nets.size(); ++i) nets[i] = {lengths[i], counts[i]};

    const tessel::CensusPlan plan =
        tessel::bend_count(nets, planner_geometry(bend_length, radius, index), tolerance);
    // Each entry pairs a key with a function that makes its value from `plan`, which outlives the
    // call.
    return dict_of(DictItem{"handled", [&] { return PyBool_FromLong(plan.handled); }},
                   DictItem{"notes", [&] { return text_object(plan.notes); }},
                   DictItem{"bend_count", [&] { return PyLong_FromLong(plan.bend_count); }},
                   DictItem{"target", [&] { return PyFloat_FromDouble(plan.target); }},
                   DictItem{"added_bends", [&] {
                                return tuple_from(plan.added_bends, [](int32_t n) { return PyLong_FromLong(n); });
                            }});
}

}  // namespace veltrix
