// Planning one length insert on one measured route: the host leg, the kind and the height. Plans
// are only computed here; applying them to a route is insert application's job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "matching/insert_formulas.hpp"

namespace tessel {

class OpticalRouter;
struct GroupMatchContext;
struct MeasureContext;
struct RouteMeasure;

// The plan of one insert. Coordinates in um; "along" and "across" refer to the host leg's axis.
struct InsertPlan {
    bool planned = false;
    std::string note;  // why not, when not planned
    std::size_t leg = 0;  // host leg in the measure's `legs`
    InsertKind kind = InsertKind::trombone;
    int32_t loops = 1;
    // Trombone and staircase: how far the insert stands out (signed once a side is chosen);
    // shallow: the lateral offset of the two S bends.
    double height = 0.0;
    double center = 0.0;     // along-axis middle of the insert
    double leg_min = 0.0;    // smaller along-axis coordinate of the host leg's ports
    double leg_max = 0.0;    // larger one
    double margin = 0.0;     // R + 2: kept free at each end of the host leg
    double transverse = 0.0;  // across-axis coordinate of the host leg (its first port)
    double span = 0.0;       // along-axis extent of the whole insert
    // Trombone and staircase: 2R + spacing, a loop's width and the gap between loops; shallow:
    // spacing, the straight bottom of the dip.
    double pitch = 0.0;
    int32_t axis = 0;  // host leg along x (0) or y (1)
};

// `grid` below is the layout grid in database units; heights are quantized to it.

// Chooses the host leg and, for trombones and staircases, the height adding `deficit`.
void plan_insert(InsertPlan& plan, const RouteMeasure& measure, InsertKind kind, int32_t loops,
                 const InsertGeometry& geometry, double deficit, double span, double spacing, int64_t grid);
// A one-loop trombone bringing the route to `target`.
void plan_trombone(InsertPlan& plan, const RouteMeasure& measure, const InsertGeometry& geometry, double target,
                   double spacing, int64_t grid);
// The insert that adds exactly `added_bends` bends and brings the route to `target`.
void plan_bend_insert(InsertPlan& plan, const RouteMeasure& measure, int32_t added_bends,
                      const InsertGeometry& geometry, double target, double spacing, int64_t grid);
// A shallow dip of two of the router's S bends; reads the context's router, measure, geometry,
// spacing and grid.
void plan_shallow_insert(InsertPlan& plan, const RouteMeasure& measure, GroupMatchContext& context, double target);

struct ShallowDip {
    bool ok = false;
    double added = 0.0;  // objective the two S bends add over the straights they replace
    double run = 0.0;    // run length of one S bend, um
};
// The dip of lateral offset `offset` (database units) on a host leg along `axis`.
ShallowDip measure_shallow_dip(const OpticalRouter& router, MeasureContext& context, int64_t offset,
                               const InsertGeometry& geometry, int32_t axis);

}  // namespace tessel
