// The 33 positional arguments of `_route_auto`, checked and converted into one request record.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/layer.hpp"
#include "layout/component.hpp"
#include "layout/polygon.hpp"
#include "python/frame/py_ref.hpp"
#include "routing/straight_index.hpp"

namespace tessel {
class Model;
class PortSpec;
class Technology;
}  // namespace tessel

namespace veltrix {

inline constexpr Py_ssize_t route_auto_argument_count = 33;

// One net: the source end, then the target end.
using RouteNetRequest = std::array<tessel::ReferencePort, 2>;

// One path-length matching group as the caller gave it.
struct RouteMatchingGroup {
    uint64_t group = 0;
    PyRef spec;  // the group's PathLengthMatching object
    tessel::StraightIndex straight_index;
    PyRef measure;  // callable: Component -> float
};

// Lengths are database units (llround of the user length × 100000, range-checked). The four Python
// objects below are borrowed from the argument tuple, which outlives the request.
struct RouteAutoRequest {
    std::shared_ptr<tessel::Component> component;  // the routes are built into it
    std::vector<RouteNetRequest> nets;             // in the caller's order: net key = position
    std::shared_ptr<tessel::Component> bend;
    std::shared_ptr<tessel::Component> bend45;    // null: no 45-degree moves
    std::shared_ptr<tessel::Component> crossing;  // null: no crossings
    PyObject* straight_fn = nullptr;
    PyObject* straight_kwargs = nullptr;  // a dict
    PyObject* s_bend_fn = nullptr;
    PyObject* s_bend_kwargs = nullptr;  // a dict
    std::shared_ptr<tessel::PortSpec> route_spec;
    std::vector<tessel::Polygon> obstacles;
    int64_t batch_option = 0;  // crossing limit: 0 none, negative unlimited
    bool net_reorder = false;
    int64_t radius = 0;     // > 0
    int64_t grid_size = 0;  // > 0
    int64_t max_iterations = 0;
    // The costs are finite and >= 0.
    double step_cost = 0.0;
    double bend90_cost = 0.0;
    double bend45_cost = 0.0;
    double crossing_cost = 0.0;
    double occupancy_cost = 0.0;  // the router's proximity_weight
    int32_t occupancy_level = 0;  // the router's proximity_radius, >= 0
    double axis_occupancy_cost = 0.0;  // the router's crossing_proximity_weight
    std::vector<tessel::Layer> collision_layers;  // empty: every layer
    int64_t collision_offset = 0;                 // >= 0
    std::shared_ptr<tessel::Model> inner_model;   // may be null
    int64_t search_margin = 0;                    // negative: derived by the search
    int32_t max_reroute_rounds = 0;               // >= 0
    double reroute_history_cost = 0.0;            // finite, >= 0
    bool s_bends = false;
    bool refine = false;
    bool show_progress = false;
    std::vector<RouteMatchingGroup> matching;
};

// Checks and converts the argument tuple in the fixed order of `_route_auto`, stopping at the first
// failure with its Python exception pending (false). Warnings collected while the obstacles are
// converted are issued once each as RuntimeWarning; a warning made an exception by the warnings
// filter fails the call. Nothing is changed in any argument.
bool parse_route_auto_arguments(PyObject* args, RouteAutoRequest& out);

// `nets`: a sequence of 2-tuples of reference ports. Empty with the Python error pending on failure.
std::vector<RouteNetRequest> parse_route_nets(PyObject* nets);
// A reference port (Reference, port name, repetition index) under the argument name `name`.
bool parse_reference_port(PyObject* object, const char* name, tessel::ReferencePort& out);
// `collision_layers`: a sequence of layers, names looked up in `technology`.
bool parse_collision_layers(PyObject* object, const tessel::Technology& technology,
                            std::vector<tessel::Layer>& out);
// `obstacles`: planar structures (as polygons), and components and references (their polygons on
// `layers`, every layer when it is empty). One collector serves all items; each of its warnings is
// issued once, after the item that raised it.
bool parse_route_obstacles(PyObject* object, const std::vector<tessel::Layer>& layers,
                           std::vector<tessel::Polygon>& out);
// `matching`: None, or a sequence of (group, spec, straight index, measure) tuples whose specs are
// instances of `spec_type` (null: no object is).
bool parse_matching_groups(PyObject* object, PyTypeObject* spec_type, std::vector<RouteMatchingGroup>& out);

}  // namespace veltrix
