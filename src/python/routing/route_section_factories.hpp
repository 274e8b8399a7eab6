// The section factories of `_route_auto`: the caller's Python straight and S-bend functions behind
// the core's factory and S-bend provider types, with a per-call cache of their results.
#pragma once

#include <Python.h>

#include <compare>
#include <cstdint>
#include <memory>

#include "python/routing/section_factory_call.hpp"
#include "routing/optical_router.hpp"
#include "routing/section_factories.hpp"

namespace tessel {
class Component;
class PortSpec;
}  // namespace tessel

namespace veltrix {

// Compared field by field in this order; the specification is compared by identity, so an equal
// specification held in another object is another key.
struct RouteFactoryKey {
    int64_t length = 0;
    int64_t offset = 0;
    int64_t end_x = 0;
    int64_t end_y = 0;
    uint8_t kind = 0;  // 1: S bend of a length and an offset; 2: straight section to an end point
    const tessel::PortSpec* spec = nullptr;
    friend auto operator<=>(const RouteFactoryKey&, const RouteFactoryKey&) = default;
};

// Keeps the core components only, so that adapters held by core objects own no Python reference.
using RouteFactoryCache = SectionFactoryCache<RouteFactoryKey, std::shared_ptr<tessel::Component>>;

// The adapters borrow `function` and `kwargs` (a dictionary) from the call's arguments, which
// outlive them, and are called with the interpreter lock held. Each returns null with the Python
// error pending when the factory fails; while an earlier Python error is pending they call no
// Python at all and return null (cached results are still returned). The caller's dictionary is
// never modified: every call works on a copy. The error handler argument is not used.
tessel::StraightFactory make_straight_factory(PyObject* function, PyObject* kwargs,
                                              std::shared_ptr<RouteFactoryCache> cache);
tessel::SBendFactory make_s_bend_factory(PyObject* function, PyObject* kwargs,
                                         std::shared_ptr<RouteFactoryCache> cache);
// The router's S bend for a lateral offset: `tessel::make_s_bend_provider` for `radius` and `grid`
// (database units; the grid is read by the caller under the lock) over the S-bend factory call on
// `route_spec`.
tessel::SBendProvider make_s_bend_provider(PyObject* function, PyObject* kwargs,
                                           std::shared_ptr<RouteFactoryCache> cache,
                                           std::shared_ptr<tessel::PortSpec> route_spec, int64_t radius,
                                           int64_t grid);

}  // namespace veltrix
