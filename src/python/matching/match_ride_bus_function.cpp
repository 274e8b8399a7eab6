// `_match_ride_bus`: the fan of (source, goal) pairs and the bus-ride plan through it.
#include <cstddef>
#include <vector>

#include "core/global_config.hpp"
#include "matching/ride_bus.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/list_from.hpp"
#include "python/frame/py_ref.hpp"
#include "python/matching/match_functions.hpp"

namespace veltrix {

namespace {

// One (source, goal) pair of points in database units.
bool parse_net(PyObject* item, std::size_t position, tessel::RideBusNet& net) {
    // The tuple parser refuses other sequences only with a SystemError; name the argument instead.
    if (!PyTuple_Check(item)) {
        PyErr_Format(PyExc_TypeError, "'nets[%zu]' must be a tuple (source, goal).", position);
        return false;
    }
    PyObject* source = nullptr;
    PyObject* goal = nullptr;
    if (!PyArg_ParseTuple(item, "OO", &source, &goal)) return false;
    return parse_grid_vector(source, "source", true, net.source) && parse_grid_vector(goal, "goal", true, net.goal);
}

PyObject* floats(const std::vector<double>& values) {
    return tuple_from(values, [](double v) { return PyFloat_FromDouble(v); });
}

}  // namespace

PyObject* match_ride_bus_function(PyObject*, PositionalArguments args) {
    PyObject* nets_arg = nullptr;
    double target = 0.0, spacing = 0.0, bend_length = 0.0, radius = 0.0, index = 1.0;
    if (!PyArg_ParseTuple(args, "Odddd|d", &nets_arg, &target, &spacing, &bend_length, &radius, &index))
        return nullptr;
    if (!PySequence_Check(nets_arg)) {
        PyErr_SetString(PyExc_TypeError, "'nets' must be a sequence.");
        return nullptr;
    }
    const Py_ssize_t size = PySequence_Size(nets_arg);
    if (size < 0) return nullptr;
    // Grown item by item: a sequence may claim any length, but each net must be there to be read.
    std::vector<tessel::RideBusNet> nets;
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyRef item(PySequence_GetItem(nets_arg, i));
        tessel::RideBusNet net;
        if (!item || !parse_net(item.borrow(), static_cast<std::size_t>(i), net)) return nullptr;
        nets.push_back(net);
    }
    // The ride levels are aligned to the layout grid, read here under the interpreter lock.
    const int64_t grid = tessel::global_config.grid;

    tessel::RideBusFan fan;
    if (!tessel::describe_fan(nets, fan)) Py_RETURN_NONE;
    const tessel::RideBusPlan plan =
        tessel::plan_ride_bus(fan, nets, planner_geometry(bend_length, radius, index), {}, target, spacing, grid);
    return dict_of(
        DictItem{"handled", [&] { return PyBool_FromLong(plan.handled); }},
        DictItem{"notes", [&] { return text_object(plan.notes); }},
        DictItem{"target", [&] { return PyFloat_FromDouble(plan.target); }},
        DictItem{"axis", [&] { return PyLong_FromLong(fan.axis); }},
        DictItem{"source", [&] { return PyFloat_FromDouble(fan.source); }},
        DictItem{"goal", [&] { return PyFloat_FromDouble(fan.goal); }},
        DictItem{"source_levels", [&] { return floats(fan.source_levels); }},
        DictItem{"goal_levels", [&] { return floats(fan.goal_levels); }},
        DictItem{"rides", [&] { return floats(plan.rides); }},
        DictItem{"source_risers", [&] { return floats(plan.source_risers); }},
        DictItem{"goal_risers", [&] { return floats(plan.goal_risers); }});
}

}  // namespace veltrix
