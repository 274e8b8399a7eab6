// The grid router of one auto-routing call: its settings, its occupancy grid and the operations
// over them, grouped below by job; each group's definitions live in the .cpp named beside it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/grid.hpp"
#include "core/layer.hpp"
#include "core/vector.hpp"
#include "routing/component_stamp.hpp"
#include "routing/occupancy_grid.hpp"
#include "routing/routing_grid.hpp"
#include "routing/section_factories.hpp"

namespace tessel {

struct ErrorHandler;
struct OpticalRouterResult;
class Component;
class Polygon;
class Port;
class PortSpec;
class Reference;
enum class PathEventKind : uint8_t;
class MoveCandidates;
struct MoveContext;
struct OpticalRouterResult;

// One passage straight through the crossing, relative to the entry port cell.
struct CrossingTraversal {
    Cell exit{};       // exit port cell minus entry port cell
    CellBox bounds{};  // bounds of `cells`
    // The crossing stamp's inflated cells minus the entry port cell, in stamp order.
    std::vector<Cell> cells;
    CellPattern line;     // cells passed from entry to exit
    Cell center_offset{};  // the crossing centre relative to the entry cell
    // Occupancy slot of the crossing's other arm and its mask bit: vertical (2, mask 4) for travel
    // at 0 or 180 degrees, horizontal (0, mask 1) for 90 or 270.
    uint8_t crossed_slot = 0;
    uint8_t crossed_mask = 0;
    // Per cell: `crossed_mask`, respectively 1, on the other arm's centre line, else 0.
    std::vector<uint8_t> cell_masks;
    std::vector<uint8_t> center_line;
};

// Cells passed along an axis or diagonal vector d, d itself last; none for (0, 0).
CellPattern line_cells(const Cell& d);

// Makes the S-bend component for a lateral offset in database units; null when it cannot.
using SBendProvider = std::function<std::shared_ptr<Component>(int64_t offset)>;

// Most cells that one rasterisation may cover. Its bitmap, and the 64 × 64-cell tiles an obstacle
// enters, grow with the box; past this a polygon is far larger than the grid it is drawn on is
// meant for, and it is refused rather than allowed to fill the memory.
inline constexpr int64_t max_raster_cells = int64_t(1) << 24;
// Largest clearance half-width in cells. A wider band could not fit any inflated stamp into
// `max_raster_cells`, and the straight-step patterns would grow with it unbounded.
inline constexpr int32_t max_clearance_cells = 2047;

// The failure message of a search that the caller's `interrupted` stopped.
inline constexpr const char* interrupted_message = "Routing was interrupted.";

// Used by one thread at a time; a search adds to the router's caches.
class OpticalRouter {
public:
    // --- data model (fields are read and written by the router's jobs and the batch router) ----
    // After construction only `grid`, `history_weight`, the S-bend caches and the S-bend port
    // names change.
    OccupancyGrid grid;
    int64_t grid_size = 1;        // cell size in database units, > 0
    int64_t max_iterations = 0;   // iteration cap of one search
    // Margin in database units around the search area; negative: the search derives it.
    int64_t search_margin = -1;
    bool diagonal = false;        // 45-degree moves allowed: exactly when a 45-degree bend was given
    double history_weight = 0.0;  // weight of the history counters, raised by the batch router
    double step_cost = 1.0;       // cost of one cell of straight travel
    double crossing_proximity_weight = 0.0;
    double proximity_weight = 0.0;
    int32_t proximity_radius = 0;  // in cells
    // Layers whose polygons count for collisions; empty means every layer.
    std::vector<Layer> collision_layers;
    int64_t collision_offset = 0;  // clearance in database units, never negative
    // Larger of |dx| and |dy| between the port centres of the placed right-angle bend.
    int64_t bend_extent = 0;
    bool s_bends = false;          // S-bend moves allowed
    SBendProvider s_bend_provider;  // may be empty
    // [0], [1] right-angle bend; [2], [3] 45-degree bend; [4], [5] S bend (written when an S-bend
    // stamp is built); [6] to [9] crossing left, right, bottom, top.
    std::array<std::string, 10> port_names;
    ComponentStamp<2> bend90_stamp;
    ComponentStamp<2> bend45_stamp;    // untouched default without a 45-degree bend
    ComponentStamp<4> crossing_stamp;  // untouched default without a crossing
    std::array<CellPattern, 8> step_patterns;   // index orientation / 45
    std::array<CellPattern, 8> front_patterns;  // index orientation / 45
    std::array<CrossingTraversal, 4> crossing_traversals;  // index travel direction / 90
    // S-bend stamps made so far, keyed by the absolute lateral offset, and the offsets for which
    // the provider gave no usable S bend.
    std::unordered_map<uint64_t, ComponentStamp<2>> s_bend_stamps;
    std::unordered_set<uint64_t> failed_s_bend_offsets;
    // Grid and tolerance of the polygon operations, taken by value when the router is made so that
    // no job reads the global configuration while it runs.
    GridSettings geometry_settings{};
    // The caller's way to stop a long run (Ctrl-C), asked on the routing thread every 256 search
    // steps and before each net of the batch router. Once it has answered true, every search fails
    // at once with `interrupted_message` and the batch router routes no further net; the caller then
    // discards the run. Empty: never asked.
    std::function<bool()> interrupted;
    bool stopped = false;  // `interrupted` has answered true

    // --- cell conversions (optical_router_cells.cpp) -------------------------------------------
    // Database coordinate of a cell index: index × grid_size, exact.
    int64_t to_coordinate(int32_t index) const { return int64_t(index) * grid_size; }
    Vector<int64_t, 2> to_coordinates(const Cell& cell) const;
    // Nearest cell, exact halves to the higher cell. Results beyond the int32 range saturate at
    // its ends; callers that need a routable cell check the range first (`checked_cell_box`).
    int32_t to_cell(int64_t value) const;
    Cell to_cells(const Vector<int64_t, 2>& point) const;
    CellBox to_cell_box(const Box<int64_t, 2>& box) const;
    // to_cell_box after checking that both corners fall on cells a routing state can hold (the
    // packed-key range); otherwise reports "Layout coordinates lie beyond the routing grid range."
    // and returns false, leaving `out` alone.
    bool checked_cell_box(const Box<int64_t, 2>& box, CellBox& out, ErrorHandler& errors) const;

    // --- rasterisation (optical_router_raster.cpp) ---------------------------------------------
    // Polygons of the referenced component on the collision layers (all layers when the list is
    // empty), placed by the reference, one copy per repetition element.
    std::vector<Polygon> reference_collision_polygons(const Reference& reference, ErrorHandler& errors) const;
    // Bitmap over the box, bit (y - min.y) × W + (x - min.x): a cell is set when it lies in the
    // cell span of the polygons within both its row strip and its column strip. An empty or
    // inverted box gives no bits; a box of more than `max_raster_cells` cells is an error.
    std::vector<bool> rasterize(const std::vector<Polygon>& polygons, const CellBox& box, ErrorHandler& errors) const;
    // Cells covered by the reference's collision polygons, then the cell of every port of every
    // repetition element; `cells` is overwritten. Answers 0 cells on any error (kept to itself).
    int64_t reference_cells(const Reference& reference, std::vector<Cell>& cells) const;

    // --- component stamps (optical_router_stamps.cpp) ------------------------------------------
    // Checks the bend of `stamp.reference` (two ports, 45-degree aligned, orthogonal for the
    // right-angle bend, 135 degrees apart otherwise) and places it with its corner at the origin,
    // port 0 entered along +x; writes the two port names in that order. False after an error.
    bool validate_bend(ComponentStamp<2>& stamp, std::string* names, bool right_angle, ErrorHandler& errors) const;
    // Checks the crossing of `stamp.reference` (two horizontal and two vertical ports placed
    // symmetrically) and centres it at the origin; writes left, right, bottom, top.
    bool validate_crossing(ComponentStamp<4>& stamp, std::string* names, ErrorHandler& errors) const;
    // Fills every field but `reference` from the placed reference and adds the port-walk
    // correction to `cost`; `kind` selects the port walks and the cell filter. False when an
    // error was reported.
    template <std::size_t N>
    bool create_stamp(ComponentStamp<N>& stamp, const std::string* names, PathEventKind kind,
                      ErrorHandler& errors) const;

    // --- section placement and direct connections (optical_router_sections.cpp) ----------------
    // A pose is a point in database units with the direction of travel there (a multiple of 45
    // degrees): the first pose's on entering the section, the second's on leaving it. Each call
    // places a new (not deep) copy of the stamp's reference, which keeps sharing the component;
    // an unexpected direction leaves the copy where the stamp had it.
    //
    // A bend between two poses: its corner where the entry line meets the exit line (moved back
    // along the entry by the diagonal run for a 45-degree bend), mirrored when the route turns
    // clockwise. A bend entered diagonally is a 45-degree bend run backwards and is placed from
    // the second pose.
    std::shared_ptr<Reference> make_bend_reference(const Reference& stamp_reference, int32_t first_direction,
                                                   int32_t second_direction, const Vector2i& first_point,
                                                   const Vector2i& second_point, bool right_angle) const;
    // make_bend_reference with `bend90_stamp`.
    std::shared_ptr<Reference> make_bend90_reference(int32_t first_direction, int32_t second_direction,
                                                     const Vector2i& first_point, const Vector2i& second_point) const;
    // A section whose entry port sits on `point` travelling along the axis `direction`, mirrored
    // when `other_point` (its exit) lies to the right of the travel.
    std::shared_ptr<Reference> make_section_reference(const Reference& stamp_reference, int32_t direction,
                                                      const Vector2i& point, const Vector2i& other_point) const;
    // The cells of the direct connection from `from` to `to`, which must face each other: a line
    // of cells when they are aligned, else the cells of an S bend from `s_bend_factory` that joins
    // them exactly. `cells` is overwritten; the count written, 0 when no direct connection exists
    // (nothing is reported). Lines longer than `max_raster_cells` cells, or reaching cells that no
    // routing state can hold, count as none.
    int64_t connection_cells(const Port& from, const Port& to, const SBendFactory& s_bend_factory,
                             std::vector<Cell>& cells) const;

    // --- S-bend stamps (optical_router_s_bends.cpp) --------------------------------------------
    // The provider's S bend must be drawn for a positive offset: the input port on the left entered
    // along +x, the output port on the right entered along -x (input direction 180), higher than the
    // input by exactly the offset. Stamps are made on first use and cached under |offset|; offsets
    // that fail are remembered and never retried. Nothing is reported.
    //
    // The stamp for a lateral offset of either sign (negative offsets use the mirrored patterns);
    // null for offset 0, without a provider, or when no usable S bend can be made. Pointers stay
    // valid while the router lives.
    const ComponentStamp<2>* s_bend_stamp(int64_t offset);
    // Copies the stamp of `offset` into `out` (the reference keeps sharing the component) and
    // gives its cost; empty, with `out` untouched, when there is none.
    std::optional<double> copy_s_bend_stamp(int64_t offset, ComponentStamp<2>& out);
    // The provider's component for |offset| as it comes, bypassing the cache and the failure set;
    // null without a provider.
    std::shared_ptr<Component> s_bend_component(int64_t offset) const;
    // The S bend of `offset` placed with make_section_reference; null when there is no stamp.
    std::shared_ptr<Reference> make_s_bend_reference(int32_t orientation, int64_t offset, const Vector2i& from,
                                                     const Vector2i& to);

    // --- move patterns (optical_router_patterns.cpp) -------------------------------------------
    // Unit steps and the clearance band across them, from grid_size and collision_offset; the
    // caller keeps the band within `max_clearance_cells` (the constructor refuses larger ones).
    void build_step_patterns();
    // Passages through the crossing from `crossing_stamp`, whose port cells are left, right,
    // bottom, top.
    void build_crossing_traversals();

    // --- construction and obstacles (optical_router.cpp) ---------------------------------------
    // A router with the fields' defaults, for callers that set the fields themselves.
    OpticalRouter() = default;
    // The router of one auto-routing call; usable only when `errors` holds no error afterwards.
    // Lengths are database units; a negative collision_offset counts as 0. `geometry_settings` is
    // the grid and tolerance snapshot taken by the caller for the polygon operations.
    OpticalRouter(std::shared_ptr<Component> bend, std::shared_ptr<Component> bend45,
                  std::shared_ptr<Component> crossing, SBendProvider s_bend_provider, int32_t proximity_radius,
                  double step_cost, double bend90_cost, double bend45_cost, double crossing_cost,
                  double proximity_weight, double crossing_proximity_weight, int64_t grid_size,
                  int64_t max_iterations, std::vector<Layer> collision_layers, int64_t collision_offset,
                  int64_t search_margin, bool s_bends, ErrorHandler& errors, GridSettings geometry_settings);

    // Enters one obstacle count on every cell the polygon covers; nothing after an error (a box
    // beyond the cell range, a raster past `max_raster_cells`).
    void add_obstacle(const Polygon& polygon, ErrorHandler& errors);
    // Larger side of the right-angle bend's stamp, respectively the crossing's (0 without one), in
    // database units.
    int64_t bend_reach() const;
    int64_t crossing_reach() const;

    // --- route occupancy (optical_router_occupancy.cpp) ----------------------------------------
    // A found route enters the occupancy grid under its net's key, step by step with the cells the
    // search's patterns give each step; withdrawing it with the same key undoes that exactly.
    //
    // The cells a step from `a` to `b` covers and the slot they are marked in: a straight run the
    // cells after `a` up to `b` in the axis class of its orientation; an S bend (same axis
    // orientation, sideways) the S-bend stamp's cells; a turn the bend stamp's cells, the 90-degree
    // bend for a quarter turn and the 45-degree bend otherwise; S bends and turns in `general`.
    // `cells` is overwritten; none for a step the stamps cannot give, for states that no routing
    // state can be (off the key range or off the eight orientations), and for a straight run of
    // more than `max_raster_cells` cells.
    void step_cells(const RoutingState& a, const RoutingState& b, std::vector<Cell>& cells, OccupancySlot& slot);
    // Occupies (`add`) or releases the cells of every step of `states` in `grid` (the router's own)
    // for owner `net`; the number of cells processed, 0 for fewer than two states.
    int64_t mark_route(OccupancyGrid& grid, const std::vector<RoutingState>& states, bool add, uint64_t net);
    // Raises the history counters of the route's step cells by `amount`: straight runs and S bends
    // under their orientation, bends under the orientation the route leaves them with. Never undone.
    void add_route_history(const OpticalRouterResult& result, uint16_t amount);
    // Occupies and reserves (`add`) or releases and unreserves, for `owner`, the cells of the
    // direct connection from `from` to `to` (`connection_cells`), in the axis slot of the facing
    // ports when they are aligned, else in `general`. The number of cells.
    int64_t mark_connection(const Port& from, const Port& to, bool add, uint64_t owner, const SBendFactory& factory);
    // mark_connection from the result's source port to the grid pose of its first endpoint event
    // and from the pose of its last endpoint event to its target port, under the result's net key:
    // the endpoint access connections that enter and leave the grid with the route. 0 unless the
    // result has both ports and at least two events, the first and last being endpoint events that
    // hold a reference. The poses become ports snapped to the grid as every port is.
    int64_t mark_port_extensions(const OpticalRouterResult& result, bool add, const SBendFactory& factory);

    // --- search moves (search_moves.cpp) -------------------------------------------------------
    // Each generator places its move's pattern at `from`, checks it against the inclusive search
    // box lo..hi, the key range, the route so far and the grid (strict: other nets' routes block),
    // prices it and appends one candidate to `out`; a rejected move appends nothing. Nets whose
    // cells reject a move go into `blocking`.
    void straight_move(MoveCandidates& out, const RoutingState& from, const Cell& lo, const Cell& hi, bool strict,
                       OwnerSet& blocking, const MoveContext& context);
    // `turn` is +90, -90, +45 or -45 degrees (positive: counter-clockwise); other values give no move.
    void bend_move(MoveCandidates& out, const RoutingState& from, int turn, const Cell& lo, const Cell& hi,
                   bool strict, OwnerSet& blocking, const MoveContext& context);
    // Over another single net's straight route, from an axis-aligned state.
    void crossing_move(MoveCandidates& out, const RoutingState& from, const Cell& lo, const Cell& hi, bool strict,
                       OwnerSet& blocking, const MoveContext& context);
    // Sideways toward `target`, from a state that already runs the target's way behind it.
    void s_bend_move(MoveCandidates& out, const RoutingState& from, const RoutingState& target, const Cell& lo,
                     const Cell& hi, bool strict, OwnerSet& blocking, const MoveContext& context);
    // Whether the pattern placed at `anchor` meets the route built so far: an endpoint's access
    // cells (except at that endpoint) or any earlier move but the one being continued.
    bool overlaps_route(const MoveContext& context, const CellPattern& pattern, const Cell& anchor,
                        uint64_t new_key) const;
    // Congestion and history terms of a move reaching (cell, orientation).
    double proximity_cost(const Cell& cell, int32_t orientation) const;
    double crossing_proximity_cost(const Cell& cell, int32_t orientation) const;
    double history_cost(const Cell& cell, int32_t orientation) const;

    // `stopped`, after asking `interrupted` while it is not.
    bool stop_requested();

    // --- route search (route_search.cpp) -------------------------------------------------------
    // A* route of one net from the state leaving `source_route_port` to the state entering
    // `target_route_port`; `source_port` and `target_port` are the net's own ports, whose
    // connection cells to those states are checked. `crossing_limit`: 0 none, negative unlimited.
    // `strict`: other nets' routes are obstacles. `progress` (may be null) hears every 256th
    // iteration. Failures come back in the result; nothing is reported or thrown. Reads the grid,
    // adds to the S-bend stamp cache.
    OpticalRouterResult find_route(const Port& source_route_port, const Port& target_route_port,
                                   const Port& source_port, const Port& target_port, const SBendFactory& factory,
                                   int64_t crossing_limit, bool strict, const std::function<void(int)>* progress);
    // Endpoint connection check: a net whose route (not just its reserved access) uses one of the
    // cells goes into `violating`, and in strict mode into `blocking`. Strict: true when `blocking`
    // is empty; soft: always true.
    bool access_conflicts(const std::vector<Cell>& cells, bool strict, OwnerSet& blocking, OwnerSet& violating) const;
    // Whether an obstacle meets the front pattern one step behind the endpoint state, or at the
    // state itself (source) or two steps behind it (target).
    bool endpoint_obstructed(const std::array<CellPattern, 8>& front, const RoutingState& state, bool source) const;
};

}  // namespace tessel
