// What route-group matching knows of an auto-routing job besides its routes, and the report of one
// matched group.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "matching/insert_formulas.hpp"
#include "matching/route_measure.hpp"
#include "routing/route_builder.hpp"
#include "routing/section_factories.hpp"

namespace tessel {

class OpticalRouter;
struct OpticalRouterResult;

// One per group, built by the auto-routing binding and read-only for the driver (its measure
// cache aside). Used by one thread holding the interpreter lock: the measure may call Python.
struct GroupMatchContext {
    // Not owned. Not const: applying a shallow insert makes (and caches) the router's S bends.
    OpticalRouter* router = nullptr;
    const RouteBuilder* builder = nullptr;  // not owned
    // Present only when the group's `min_gap` is above 0: the job's builder with half the gap as
    // its spacing, for the spacing-floor test.
    std::unique_ptr<RouteBuilder> spacing_floor;
    const SectionPortNames* port_names = nullptr;  // the router's, not owned
    MeasureContext measure;
    SBendFactory s_bend;
    InsertGeometry bend;  // the measured bend of the router, axis -1
    double spacing = 5.0;  // um: `min_gap` when above 0, else 5
    int64_t grid = 100;    // layout grid in database units, read once by the binding
};

// The outcome of one group, per group position.
struct GroupMatchReport {
    bool handled = false;
    std::string notes;
    std::vector<double> targets;
    std::vector<double> lengths;
    std::vector<double> residuals;
    std::vector<int32_t> added_bends;
    std::vector<std::map<std::string, int32_t>> bend_census;  // component name -> count
};

// The radius of the router's right-angle bend in um: how far its entry port (the first of
// `port_names`) lies from the corner. 0 when the bend cannot be placed or has no such port.
double bend90_size(const OpticalRouter& router, const SectionPortNames& port_names);

// How many times each section component (by name) is placed along the route; endpoints do not count.
std::map<std::string, int32_t> route_cell_census(const OpticalRouterResult& route);

}  // namespace tessel
