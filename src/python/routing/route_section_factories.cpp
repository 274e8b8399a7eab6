// The Python straight and S-bend factories of `_route_auto` and their per-call cache.
#include "python/routing/route_section_factories.hpp"

#include <utility>

#include "core/error_handler.hpp"
#include "core/units.hpp"
#include "layout/component.hpp"
#include "layout/port_spec.hpp"
#include "python/frame/py_ref.hpp"
#include "python/layout/component_type.hpp"
#include "python/layout/port_spec_type.hpp"
#include "routing/s_bend_provider.hpp"

namespace veltrix {

namespace {

constexpr const char* factory_type_message = "Route section factory must return a Component instance.";

// Takes over the value's reference and accepts a null one, so callers can pass the result of a
// conversion without checking it first. The dictionary adds its own reference, and the one held
// here is released on return.
bool store_item(PyObject* dictionary, const char* key, PyRef value) {
    return value && PyDict_SetItemString(dictionary, key, value.borrow()) == 0;
}

// Null with the Python error pending on failure.
std::shared_ptr<tessel::Component> factory_call(PyObject* function, PyObject* kwargs,
                                                const std::shared_ptr<tessel::PortSpec>& spec,
                                                const RouteFactoryKey& key, RouteFactoryCache& cache) {
    // The lambda makes the Python call for a key the cache does not hold yet. Failure comes back
    // as a null pointer, which the last line turns into a null component.
    const std::shared_ptr<tessel::Component>* section =
        cache.fetch(key, [&]() -> std::shared_ptr<tessel::Component> {
            // The core may ask again after a failed request; the first Python error is the one kept.
            if (PyErr_Occurred()) return nullptr;
            // Arguments go into a copy, so the caller's dictionary stays unchanged and a value
            // from one section cannot reach the next call. Entries written below replace entries
            // of the same name in the copy.
            PyRef arguments(PyDict_Copy(kwargs));
            if (!arguments) return nullptr;
            // The kind decides which keywords the function receives. Kind 2 gets "endpoint" as an
            // (x, y) pair of floats, and kind 1 gets "length" and "offset". Lengths in the key are
            // integers in core units and are divided into user units only here, so keys compare
            // exactly.
            if (key.kind == 2) {
                if (!store_item(arguments.borrow(), "endpoint",
                                PyRef(Py_BuildValue("(dd)", double(key.end_x) / tessel::units_per_user_length,
                                                    double(key.end_y) / tessel::units_per_user_length))))
                    return nullptr;
            } else {
                PyRef length(PyFloat_FromDouble(double(key.length) / tessel::units_per_user_length));
                if (!store_item(arguments.borrow(), "length", std::move(length))) return nullptr;
            }
            if (key.kind == 1 &&
                !store_item(arguments.borrow(), "offset",
                            PyRef(PyFloat_FromDouble(double(key.offset) / tessel::units_per_user_length))))
                return nullptr;
            // Both branches yield a new reference, which `PyRef` then owns. Without a
            // specification the function still receives "port_spec", set to None.
            PyRef spec_object(spec ? get_port_spec_object(spec) : Py_NewRef(Py_None));
            if (!store_item(arguments.borrow(), "port_spec", std::move(spec_object))) return nullptr;
            PyRef result = call_section_factory(function, arguments.borrow(), factory_type_message);
            arguments.reset();
            if (!result) return nullptr;
            // The cache keeps the core component, not the Python object, whose reference is
            // released when the lambda returns.
            return component_from_object(result.borrow());
        });
    return section ? *section : nullptr;
}

}  // namespace

// The function and dictionary are captured as bare pointers without a reference, so the returned
// factory must not be called after their owner has released them. The cache is captured by shared
// ownership.
tessel::StraightFactory make_straight_factory(PyObject* function, PyObject* kwargs,
                                              std::shared_ptr<RouteFactoryCache> cache) {
    return [function, kwargs, cache = std::move(cache)](
               tessel::Vector2i end, const std::shared_ptr<tessel::PortSpec>& spec, tessel::ErrorHandler&) {
        // An end of (3000, 0) gives the key {0, 0, 3000, 0, 2, spec}, with length and offset left
        // at zero. The specification counts by address, so two equal specifications held in
        // different objects get separate entries.
        RouteFactoryKey key{0, 0, end[0], end[1], 2, spec.get()};
        return factory_call(function, kwargs, spec, key, *cache);
    };
}

tessel::SBendFactory make_s_bend_factory(PyObject* function, PyObject* kwargs,
                                         std::shared_ptr<RouteFactoryCache> cache) {
    return [function, kwargs, cache = std::move(cache)](int64_t length, int64_t offset,
                                                        const std::shared_ptr<tessel::PortSpec>& spec,
                                                        tessel::ErrorHandler&) {
        // A length of 5000 and an offset of 200 give {5000, 200, 0, 0, 1, spec}. The provider
        // below builds its keys the same way, and the two must stay alike for the shared cache to
        // match them.
        RouteFactoryKey key{length, offset, 0, 0, 1, spec.get()};
        return factory_call(function, kwargs, spec, key, *cache);
    };
}

tessel::SBendProvider make_s_bend_provider(PyObject* function, PyObject* kwargs,
                                           std::shared_ptr<RouteFactoryCache> cache,
                                           std::shared_ptr<tessel::PortSpec> route_spec, int64_t radius,
                                           int64_t grid) {
    // The core's callback passes only a length and an offset, so the specification is fixed when
    // the provider is made. Holding it by shared pointer also keeps the address used in the keys
    // valid while the provider lives.
    return tessel::make_s_bend_provider(
        radius, grid,
        [function, kwargs, cache = std::move(cache), route_spec = std::move(route_spec)](int64_t length,
                                                                                          int64_t offset) {
            RouteFactoryKey key{length, offset, 0, 0, 1, route_spec.get()};
            return factory_call(function, kwargs, route_spec, key, *cache);
        });
}

}  // namespace veltrix
