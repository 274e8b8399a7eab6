// `_route`: Manhattan routes built from the caller's Python section factories, one cached factory
// call per distinct section, committed to the component only when the whole route succeeds.
#include <cmath>
#include <compare>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/units.hpp"
#include "layout/component.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/py_ref.hpp"
#include "python/layout/component_type.hpp"
#include "python/routing/route_functions.hpp"
#include "python/routing/section_factory_call.hpp"
#include "routing/manhattan_route.hpp"

namespace veltrix {

namespace {

// Angles are keyed by their bit pattern: only bit-for-bit equal angles share a section.
struct RouteSectionKey {
    uint8_t kind = 0;  // 0 straight, 1 bend, 2 S-bend
    int64_t a = 0;
    int64_t b = 0;
    int64_t c = 0;
    friend auto operator<=>(const RouteSectionKey&, const RouteSectionKey&) = default;
};

// One per call; owns one reference to each factory result, so equal sections share a component.
using RouteSectionCache = SectionFactoryCache<RouteSectionKey, PyRef>;

// The caller's three factories behind the core's section source. Callables and dictionaries are
// borrowed from the call's argument tuple, which outlives this object; the cache owns one
// reference to each factory result until the call ends.
class PythonRouteSections : public tessel::RouteSectionSource {
public:
    PythonRouteSections(PyObject* straight_fn, PyObject* straight_kwargs, PyObject* bend_fn, PyObject* bend_kwargs,
                        PyObject* s_bend_fn, PyObject* s_bend_kwargs)
        : straight_fn_(straight_fn),
          straight_kwargs_(straight_kwargs),
          bend_fn_(bend_fn),
          bend_kwargs_(bend_kwargs),
          s_bend_fn_(s_bend_fn),
          s_bend_kwargs_(s_bend_kwargs) {}

    std::shared_ptr<tessel::Component> straight(int64_t length) override {
        return fetch({0, length, 0, 0}, straight_fn_, straight_kwargs_,
                     "Expected Component instance from 'straight_fn' call.",
                     {{"length", double(length) / tessel::units_per_user_length}});
    }
    std::shared_ptr<tessel::Component> bend(double angle) override {
        int64_t pattern = 0;
        std::memcpy(&pattern, &angle, sizeof pattern);
        return fetch({1, 0, 0, pattern}, bend_fn_, bend_kwargs_, "Expected Component instance from 'bend_fn' call.",
                     {{"angle", angle}});
    }
    std::shared_ptr<tessel::Component> s_bend(int64_t length, int64_t offset) override {
        return fetch({2, length, offset, 0}, s_bend_fn_, s_bend_kwargs_,
                     "Expected Component instance from 's_bend_fn' call.",
                     {{"length", double(length) / tessel::units_per_user_length},
                      {"offset", double(offset) / tessel::units_per_user_length}});
    }

private:
    struct Item {
        const char* key;
        double value;
    };

    // Null with a Python exception pending on failure. The parameters are written into the caller's
    // own dictionary, where they stay after the call.
    std::shared_ptr<tessel::Component> fetch(const RouteSectionKey& key, PyObject* function, PyObject* kwargs,
                                             const char* type_message, std::initializer_list<Item> items) {
        const PyRef* section = cache_.fetch(key, [&]() -> PyRef {
            for (const Item& item : items) {
                PyRef value(PyFloat_FromDouble(item.value));
                if (!value || PyDict_SetItemString(kwargs, item.key, value.borrow()) < 0) return PyRef();
            }
            return call_section_factory(function, kwargs, type_message);
        });
        return section ? component_from_object(section->borrow()) : nullptr;
    }

    PyObject* straight_fn_;
    PyObject* straight_kwargs_;
    PyObject* bend_fn_;
    PyObject* bend_kwargs_;
    PyObject* s_bend_fn_;
    PyObject* s_bend_kwargs_;
    RouteSectionCache cache_;
};

bool check_callable(PyObject* object, const char* message) {
    if (PyCallable_Check(object)) return true;
    PyErr_SetString(PyExc_ValueError, message);
    return false;
}

bool check_dictionary(PyObject* object, const char* message) {
    if (PyDict_Check(object)) return true;
    PyErr_SetString(PyExc_ValueError, message);
    return false;
}

}  // namespace

PyObject* route_function(PyObject*, PositionalArguments args) {
    if (!PyTuple_Check(args) || PyTuple_GET_SIZE(args) != 9) {
        PyErr_SetString(PyExc_RuntimeError, "Expected 9 arguments.");
        return nullptr;
    }
    PyObject* component_object = PyTuple_GET_ITEM(args, 0);
    if (!PyObject_TypeCheck(component_object, component_type())) {
        PyErr_SetString(PyExc_TypeError, "Argument 'component' must be a Component instance.");
        return nullptr;
    }
    std::shared_ptr<tessel::Component> component = component_from_object(component_object);
    if (!component) return nullptr;
    if (component->ports.size() != 2) {
        PyErr_SetString(PyExc_TypeError, "Component expected to have 2 ports.");
        return nullptr;
    }

    double radius_value = PyFloat_AsDouble(PyTuple_GET_ITEM(args, 1));
    if (radius_value == -1.0 && PyErr_Occurred()) {
        PyErr_SetString(PyExc_TypeError, "Argument 'radius' must be a float.");
        return nullptr;
    }
    // Range-checked: a radius that is not finite or beyond 64 bits is refused, not rounded blindly.
    int64_t radius = 0;
    if (!to_integer_length(radius_value, radius)) return nullptr;
    if (radius < 0) {
        PyErr_SetString(PyExc_ValueError, "Argument 'radius' cannot be negative.");
        return nullptr;
    }

    std::vector<tessel::Vector3d> given = parse_vector3_sequence(PyTuple_GET_ITEM(args, 2), "waypoints", true);
    if (PyErr_Occurred()) return nullptr;
    std::vector<tessel::RouteWaypoint> waypoints;
    waypoints.reserve(given.size());
    for (const tessel::Vector3d& point : given) {
        tessel::RouteWaypoint waypoint;
        if (!to_integer_point(tessel::Vector2d{{point[0], point[1]}}, waypoint.center)) return nullptr;
        waypoint.direction = point[2];
        waypoints.push_back(waypoint);
    }

    PyObject* straight_fn = PyTuple_GET_ITEM(args, 3);
    PyObject* straight_kwargs = PyTuple_GET_ITEM(args, 4);
    PyObject* bend_fn = PyTuple_GET_ITEM(args, 5);
    PyObject* bend_kwargs = PyTuple_GET_ITEM(args, 6);
    PyObject* s_bend_fn = PyTuple_GET_ITEM(args, 7);
    PyObject* s_bend_kwargs = PyTuple_GET_ITEM(args, 8);
    if (!check_callable(straight_fn, "Argument 'straight_fn' must be callable.") ||
        !check_dictionary(straight_kwargs, "Argument 'straight_kwargs' must be a dictionary.") ||
        !check_callable(bend_fn, "Argument 'bend_fn' must be callable.") ||
        !check_dictionary(bend_kwargs, "Argument 'bend_kwargs' must be a dictionary.") ||
        !check_callable(s_bend_fn, "Argument 's_bend_fn' must be callable.") ||
        !check_dictionary(s_bend_kwargs, "Argument 's_bend_kwargs' must be a dictionary."))
        return nullptr;

    PythonRouteSections sections(straight_fn, straight_kwargs, bend_fn, bend_kwargs, s_bend_fn, s_bend_kwargs);
    tessel::RouteStage stage;
    tessel::ErrorHandler errors;
    // Each leg's gap is a warning of its own, issued before the next leg is built.
    auto warn = [](const std::string& text) { return PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 3) >= 0; };
    bool built = tessel::build_manhattan_route(*component, radius, waypoints, tessel::global_config.grid, sections,
                                               stage, warn, errors);
    if (!built) {
        // A failed factory or a warning made an error has left its exception pending; otherwise the
        // core said why.
        if (!PyErr_Occurred()) {
            PyObject* type =
                errors.message == tessel::non_manhattan_direction_message ? PyExc_ValueError : PyExc_RuntimeError;
            PyErr_SetString(type, errors.message.c_str());
        }
        return nullptr;
    }
    tessel::commit_route_stage(*component, std::move(stage));
    return Py_NewRef(component_object);
}

}  // namespace veltrix
