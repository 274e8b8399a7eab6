// The routes of `_electrical_route` as Python values in user units.
#include "python/electrical/electrical_route_args.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

// Coordinates go from integer units to user lengths here, for path points only; route_object
// converts via positions itself inside its own format string.
PyObject* point_object(int64_t x, int64_t y) {
    return Py_BuildValue("(dd)", to_user_length(static_cast<double>(x)), to_user_length(static_cast<double>(y)));
}

// Builds (rule, [(x, y), ...]). The result is a new reference, or null with a Python error
// pending.
PyObject* path_object(int64_t rule, const std::vector<tessel::Vector2i>& points) {
    // The list starts with empty slots. If a point fails midway, PyRef drops the half-filled list,
    // which Python can free with slots still null.
    PyRef list(PyList_New(static_cast<Py_ssize_t>(points.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < points.size(); ++i) {
        PyObject* point = point_object(points[i][0], points[i][1]);
        if (!point) return nullptr;
        PyList_SET_ITEM(list.borrow(), static_cast<Py_ssize_t>(i), point);  // steals the point
    }
    return Py_BuildValue("(LN)", static_cast<long long>(rule), list.release());
}

PyObject* route_object(const tessel::ElectricalRoute& route, int64_t group) {
    PyRef paths(PyList_New(static_cast<Py_ssize_t>(route.paths.size())));
    if (!paths) return nullptr;
    for (std::size_t i = 0; i < route.paths.size(); ++i) {
        // A path without an entry of its own reports rule 0: with three paths and path_rules {2,
        // 1}, the rules are 2, 1 and 0.
        const int64_t rule = i < route.path_rules.size() ? route.path_rules[i] : 0;
        PyObject* path = path_object(rule, route.paths[i]);
        if (!path) return nullptr;
        PyList_SET_ITEM(paths.borrow(), static_cast<Py_ssize_t>(i), path);  // steals the path
    }
    PyRef vias(PyList_New(static_cast<Py_ssize_t>(route.vias.size())));
    if (!vias) return nullptr;
    for (std::size_t i = 0; i < route.vias.size(); ++i) {
        const tessel::ElectricalRouteVia& via = route.vias[i];
        // Only the position is converted; via.via is passed on as the plain integer it is.
        PyObject* item = Py_BuildValue("((dd)L)", to_user_length(static_cast<double>(via.x)),
                                       to_user_length(static_cast<double>(via.y)), static_cast<long long>(via.via));
        if (!item) return nullptr;
        PyList_SET_ITEM(vias.borrow(), static_cast<Py_ssize_t>(i), item);  // steals the item
    }
    // "N" steals both lists, also when building the tuple fails.
    return Py_BuildValue("(LNN)", static_cast<long long>(group), paths.release(), vias.release());
}

}  // namespace

PyObject* electrical_routes_object(const std::vector<tessel::ElectricalRoute>& routes,
                                   const std::vector<int64_t>& group_of_net) {
    PyRef list(PyList_New(static_cast<Py_ssize_t>(routes.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < routes.size(); ++i) {
        PyObject* item = nullptr;
        // A route without paths becomes None, even if it lists vias. The slot is still filled, so
        // item i stays the answer for net i.
        if (routes[i].paths.empty()) {
            // The list takes over a reference, so None needs a new one of its own.
            item = Py_NewRef(Py_None);
        } else {
            // A net beyond the end of group_of_net reports its own index as its group.
            item = route_object(routes[i], i < group_of_net.size() ? group_of_net[i] : static_cast<int64_t>(i));
            if (!item) return nullptr;
        }
        PyList_SET_ITEM(list.borrow(), static_cast<Py_ssize_t>(i), item);  // steals the item
    }
    return list.release();
}

}  // namespace veltrix
