// Meshing viewport polygons: the triangles and outline edges the viewer draws for each geometry.
#pragma once

#include <vector>

#include "core/grid.hpp"
#include "core/vector.hpp"
#include "geometry/rings.hpp"
#include "viewport/scene/viewport_records.hpp"

namespace tessel {

struct ErrorHandler;

// Both meshers append to the three mesh tables of a scene and never clear them: mesh vertices
// (doubles, length units), triangles and edges (absolute indices into the mesh vertices, counted
// from the table's size on entry). Every index they append lies in the vertices they append. On
// failure the tables may hold part of the mesh; callers drop the whole geometry. Neither reads the
// configuration or calls Python, so both run without the interpreter lock.

// The mesher of rectangles, polygons and path outlines (integer rings, holes in any orientation).
// Triangles run counter-clockwise. Edges are the outline as closed loops with the region on their
// left, loop by loop (an outer ring's loop comes before its holes').
//
// A polygon the constrained triangulation accepts as it stands (simple rings, rings touching at
// vertices, holes inside, some crossings) is meshed once: the region is what an odd number of rings
// encloses, a vertex where the outline touches itself is one mesh vertex with all its edges, and
// the points the triangulation adds (where it resolves a crossing) are rounded to whole units.
// Anything else (overlapping or protruding holes, rings running over themselves) goes through a
// repair: the polygon is magnified by grid² about the centre of its box, so that the union and hole
// cutting of `remove_polygon_holes` snap to a grid `grid` times finer than the input's; the pieces'
// rings are split at repeated vertices, each loop is meshed with the hole loops inside it, and the
// vertices are mapped back by one multiply and add in doubles, so the points the repair adds need
// not lie on whole units. The repaired region is the union's: a point is inside where the rings
// wind positively, outer rings counting +1 and holes -1. Each piece and loop is meshed on its own,
// so the cuts that opened the holes show as edges, once from each side.
//
// True with nothing appended when the polygon encloses no area (no three distinct points, all
// collinear, holes that cancel it). False after reporting "Unable to triangulate viewport polygon."
// when a magnified coordinate would pass 2^61 - 1 (the boolean engine's limit), when a hole loop of
// a repaired piece lies in no loop of its outline or in more than one, or when a piece does not
// triangulate. `settings.grid` below 1 counts as 1.
bool triangulate_viewport_polygon(const PolygonRings& polygon, GridSettings settings,
                                  std::vector<Vector2d>& mesh_vertices, std::vector<ViewportTriangle>& triangles,
                                  std::vector<ViewportEdge>& edges, ErrorHandler& errors);

// The mesher of sampled curves (circles, ellipses, rings and sectors turned into polygons). First
// every ring's vertices as they stand (outer ring, then holes), each ring closed by its edges (a
// one-vertex ring by one edge from the vertex to itself, an empty ring by none); then each triangle
// of `triangulate_rings` as three mesh vertices of its own, shared with no other triangle or edge,
// so a triangle's corners are exactly the doubles the triangulation gave.
//
// A polygon whose outer ring has at most two vertices (a curve too small for the grid) gets its
// vertices and edges, no triangles and no error. Any other triangulation failure returns false
// with the message of `triangulate_rings` reported into `errors` (an earlier error stays).
bool mesh_viewport_rings(const PolygonRings& polygon, std::vector<Vector2d>& mesh_vertices,
                         std::vector<ViewportTriangle>& triangles, std::vector<ViewportEdge>& edges,
                         ErrorHandler& errors);

}  // namespace tessel
