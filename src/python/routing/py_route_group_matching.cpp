// `_route_auto`'s route-group matching: a context per group around its Python measure, the group
// matcher, and the group's report as a dict.
#include "python/routing/py_route_group_matching.hpp"

#include <cmath>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/error_handler.hpp"
#include "core/units.hpp"
#include "layout/component.hpp"
#include "layout/path_length_matching.hpp"
#include "matching/group_match_context.hpp"
#include "matching/route_group_matching.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/list_from.hpp"
#include "python/frame/py_ref.hpp"
#include "python/layout/component_type.hpp"
#include "python/matching/path_length_matching_type.hpp"
#include "python/routing/route_auto_result.hpp"
#include "routing/optical_router.hpp"

namespace veltrix {
namespace {

// What a group's measure answered, by component. The component is kept alive so that its address
// is never reused as a key while the group runs.
using MeasureCache = std::map<const tessel::Component*, std::pair<std::shared_ptr<tessel::Component>, double>>;

// The group's measure seen from the core: each component is measured once per group. Once a call
// raised (or answered a non-number, which raises TypeError), no Python code runs until the caller
// sees the pending exception: the core is answered 0.
std::function<double(const std::shared_ptr<tessel::Component>&)> cached_measure(PyObject* callable,
                                                                                 std::shared_ptr<MeasureCache> cache) {
    // Copies of the returned function share one cache through the shared pointer. The callable is
    // captured as a plain borrowed pointer, so its owner must outlive the function.
    return [callable, cache](const std::shared_ptr<tessel::Component>& component) -> double {
        if (!component || PyErr_Occurred()) return 0.0;
        const auto found = cache->find(component.get());
        if (found != cache->end()) return found->second.second;
        PyRef object(get_component_object(component));
        if (!object) return 0.0;
        PyRef answer(PyObject_CallOneArg(callable, object.borrow()));
        if (!answer) return 0.0;
        const double value = PyFloat_AsDouble(answer.borrow());
        // -1.0 may be a real measure, so it counts as a failure only with an error pending. Failed
        // answers leave before the cache is filled, so the cache holds only values that the
        // callable really gave.
        if (value == -1.0 && PyErr_Occurred()) return 0.0;
        cache->emplace(component.get(), std::make_pair(component, value));
        return value;
    };
}

// Gives one dict per entry of the census, in the same order, mapping each name to its count. A
// failure inside an entry returns null with the partly filled dict released.
PyObject* census_list(const std::vector<std::map<std::string, int32_t>>& census) {
    return list_from(census, [](const std::map<std::string, int32_t>& counts) -> PyObject* {
        PyRef dict(PyDict_New());
        if (!dict) return nullptr;
        for (const auto& [name, count] : counts)
            if (!set_item_stealing(dict.borrow(), name.c_str(), PyLong_FromLong(count))) return nullptr;
        return dict.release();
    });
}

// Each value is made by its own small function. These capture the report and the group number by
// reference, so they must run before this call returns.
PyObject* report_dict(uint64_t group, const tessel::GroupMatchReport& report) {
    return dict_of(
        DictItem{"engine", [] { return PyUnicode_FromString("router"); }},
        DictItem{"bend_census", [&] { return census_list(report.bend_census); }},
        DictItem{"group", [&] { return PyLong_FromUnsignedLongLong(group); }},
        DictItem{"handled", [&] { return PyBool_FromLong(report.handled); }},
        DictItem{"notes", [&] { return PyUnicode_FromStringAndSize(report.notes.data(), Py_ssize_t(report.notes.size())); }},
        DictItem{"targets", [&] { return float_list(report.targets); }},
        DictItem{"lengths", [&] { return float_list(report.lengths); }},
        DictItem{"residuals", [&] { return float_list(report.residuals); }},
        DictItem{"added_bends", [&] {
                     return list_from(report.added_bends, [](int32_t n) { return PyLong_FromLong(n); });
                 }});
}

}  // namespace

// Runs the groups one after another in request order over the same results vector, so a later
// group works on whatever earlier groups left there. Members are kept as positions in that vector,
// so its order must not change while groups run. A failure in one group drops the reports gathered
// so far and returns null, but does not undo changes already made to the results.
PyObject* match_route_groups(std::vector<tessel::OpticalRouterResult>& results, const RouteAutoRequest& request,
                             RouteAutoSetup& setup) {
    const tessel::OpticalRouter& router = *setup.router;
    const double bend_size = tessel::bend90_size(router, router.port_names);
    std::unordered_map<uint64_t, std::size_t> net_positions;
    // emplace keeps the first entry for a repeated key: with net keys 7, 9, 7 the map holds 7 at
    // position 0 and 9 at position 1.
    for (std::size_t i = 0; i < results.size(); ++i) net_positions.emplace(results[i].net_key, i);

    PyRef reports(PyList_New(0));
    if (!reports) return nullptr;
    for (const RouteMatchingGroup& group : request.matching) {
        // Checks that the spec object has a core before the line below copies its shared pointer.
        if (!core_of<PathLengthMatchingObject>(group.spec.borrow())) return nullptr;
        // Held for the group: the measure is Python code and may re-initialise the spec object.
        const std::shared_ptr<tessel::PathLengthMatching> spec = as<PathLengthMatchingObject>(group.spec.borrow())->core;
        std::vector<std::size_t> members;
        // A spec that names no nets stands for all routed results.
        if (spec->nets.empty()) {
            for (std::size_t i = 0; i < results.size(); ++i) members.push_back(i);
        } else {
            for (int64_t net : spec->nets) {
                // Negative numbers are sorted out before the cast, because -1 would turn into
                // 18446744073709551615 and be looked up as if it were a real key.
                const auto found = net < 0 ? net_positions.end() : net_positions.find(uint64_t(net));
                if (found == net_positions.end()) {
                    PyErr_Format(PyExc_ValueError, "Net %lld in a matching group was not routed successfully.",
                                 static_cast<long long>(net));
                    return nullptr;
                }
                members.push_back(found->second);
            }
        }

        tessel::GroupMatchContext context;
        context.router = setup.router.get();
        context.builder = &setup.builder;
        context.port_names = &router.port_names;
        // Each group gets a new cache, since groups may bring different measures and a value from
        // one must not answer for another.
        context.measure.measure = cached_measure(group.measure.borrow(), std::make_shared<MeasureCache>());
        context.measure.straight_index = group.straight_index;
        context.s_bend = setup.s_bend_factory;
        context.grid = setup.builder.geometry_settings.grid;
        // This already calls the Python measure. If it raises, the length is 0 and the exception
        // stays pending, to be seen before matching starts.
        const double bend_length = context.measure.measure(request.bend);
        context.bend = {bend_length, bend_size, group.straight_index.x, group.straight_index.y, -1};
        if (spec->min_gap > 0) {
            context.spacing = spec->min_gap;
            // Works on a copy, so clearing the obstacles and changing the offset leave the shared
            // builder as it was for other groups.
            auto floor = std::make_unique<tessel::RouteBuilder>(setup.builder);
            floor->obstacles.clear();
            // Half of the gap, converted to grid units and rounded to the nearest integer: a
            // min_gap of 5 gives the grid equivalent of 2.5 user units.
            floor->collision_offset = std::llround(spec->min_gap * tessel::units_per_user_length * 0.5);
            context.spacing_floor = std::move(floor);
        }

        tessel::GroupMatchReport report;
        // Matching is skipped when measuring the bend has failed; the test after it then returns
        // for that case as well as for a measure that raised during matching.
        if (!PyErr_Occurred())
            tessel::match_route_group(report, results, members, *spec, context, setup.errors);
        if (PyErr_Occurred()) return nullptr;
        // Looked at only after the Python exception. A measure that raised has been answering 0,
        // so the core may report errors that merely follow from it, and the original exception is
        // the one to show.
        if (setup.errors.has_error()) {
            setup.report();
            return nullptr;
        }
        // Only strict groups fail here. Without strict, an unmatched group still gets its report,
        // with handled set to False. For group 3 with no notes the message reads "Matching group 3
        // is strict and was not matched: a route missed its target."
        if (spec->strict && !report.handled) {
            const std::string message = "Matching group " + std::to_string(group.group) +
                                        " is strict and was not matched: " +
                                        (report.notes.empty() ? std::string("a route missed its target") : report.notes) +
                                        ".";
            PyErr_SetString(PyExc_RuntimeError, message.c_str());
            return nullptr;
        }
        PyRef dict(report_dict(group.group, report));
        // PyList_Append takes its own reference, so the local one can be released at the end of
        // each pass.
        if (!dict || PyList_Append(reports.borrow(), dict.borrow()) < 0) return nullptr;
    }
    return reports.release();
}

}  // namespace veltrix
