// The raster request's walk of the cell hierarchy from the top cell, drawing into the coverage.
#pragma once

namespace tessel {

struct RasterContext;
struct RasterFrame;

// Walks every visible occurrence that can touch the request's stroke box and draws its geometry,
// with an explicit stack. Stops at the first flag set in the context (a limit or bad data) or
// at a failed read of a mapped scene, which the caller detects by checking the scene; what was
// drawn before stays in the coverage.
void raster_traverse(RasterContext& context);

// Draws the own geometry of the occurrence on top of the stack (its cell, transform and local
// stroke box), through the cell's spatial grid when it has one. False when the walk must stop.
bool raster_draw_cell_geometry(RasterContext& context, const RasterFrame& frame);

}  // namespace tessel
