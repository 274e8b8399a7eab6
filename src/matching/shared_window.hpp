// One common window for the one-loop trombones of routes that run side by side: the loops share a
// centre and a side and nest inside each other instead of colliding with their neighbours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "matching/insert_formulas.hpp"
#include "matching/insert_planning.hpp"

namespace tessel {

struct RouteMeasure;

struct SharedWindow {
    bool ok = false;
    std::string note;  // why not, when not ok
    // When ok: one plan per route in input order, each with the window's centre, its nested span
    // and its own height signed for the side.
    std::vector<InsertPlan> plans;
};

// Plans the window for `measures` and their `targets` (same order, um). `spacing` is the group's
// spacing in um; `side` +1 puts the loops towards increasing across coordinates, -1 the other way;
// `grid` is the layout grid in database units. Only plans: no route changes.
SharedWindow plan_shared_window(const std::vector<RouteMeasure>& measures, const std::vector<double>& targets,
                                const InsertGeometry& geometry, double spacing, double side, int64_t grid);

}  // namespace tessel
