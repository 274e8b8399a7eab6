// The state of one electrical routing run: the mesh it routes over, the via table, the tracks with
// their crossings and all per-track and per-net counters that the search, the negotiated passes and
// the bundle router share.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/vector.hpp"
#include "electrical/electrical_mesh.hpp"
#include "electrical/electrical_records.hpp"
#include "electrical/electrical_tracks.hpp"
#include "geometry/box_index.hpp"
#include "electrical/own_metal.hpp"
#include "layout/polygon.hpp"

namespace tessel {

struct ErrorHandler;
struct ClearanceConflict;  // clearance_conflicts.hpp

// The error of a run that the caller's `interrupted` stopped.
inline constexpr const char* electrical_interrupted_message = "Electrical routing was interrupted.";

// A gap between two obstacles of one rule that holds exactly one wire. axis is the direction a wire
// in it runs (0 x, 1 y); centre is the grid-aligned centre line on the other axis; the box spans the
// gap across and the stretch where both sides face each other, widened by three pitches, along.
struct NarrowChannel {
    int64_t rule = 0;
    int64_t axis = 0;
    int64_t centre = 0;
    Box2i box{};
    friend bool operator==(const NarrowChannel&, const NarrowChannel&) = default;
};

// A plain record owned by one thread for one run. It refers to the mesh, which must outlive it and
// must not change while it lives. Core code reads no global setting: `grid` (grid units, > 0) is
// set by the caller. Per-track lists are indexed by track, per-rule lists by rule index.
struct ElectricalRouter {
    const ElectricalMesh& mesh;
    std::vector<ElectricalVia> vias;
    bool diagonal = false;
    int64_t grid = 100;
    // Bounds of one track build, so that a rule far finer than the routing area is an error rather
    // than an endless build: candidate track lines over all cells, and track pairs tested for a
    // crossing.
    int64_t track_line_limit = int64_t{1} << 22;
    int64_t crossing_pair_limit = int64_t{1} << 27;

    // --- Track graph (build_tracks) -------------------------------------------------------------
    std::vector<ElectricalTrack> tracks;
    std::vector<std::vector<uint64_t>> crossing_tracks;   // the other track of each crossing
    std::vector<std::vector<int64_t>> crossing_vias;      // via index, -1 for none
    std::vector<std::vector<Vector2i>> crossing_points;
    std::vector<std::vector<uint64_t>> neighbours;  // same-rule tracks crossing inside the cell
    // Spatial index over the track boxes, made by index_tracks (build_tracks ends with it). It
    // serves tracks_meeting while it covers exactly the tracks there are; tracks laid by hand are
    // scanned instead.
    std::unique_ptr<BoxIndex> track_index;
    size_t indexed_tracks = 0;

    // --- Negotiation counters -------------------------------------------------------------------
    std::vector<int32_t> present_use;
    std::vector<int32_t> use_history;
    std::vector<int32_t> neighbour_present_use;
    std::vector<int32_t> neighbour_history;
    int32_t penalty_factor = 8;

    // --- Bundles, own metal and blocking --------------------------------------------------------
    std::vector<bool> bundle_mask;  // empty: every track allowed
    std::vector<std::vector<int32_t>> track_reservations;
    std::vector<OwnMetalKeepout> keepouts;
    std::vector<std::vector<Polygon>> own_metal_polygons;
    std::vector<std::vector<Box2i>> own_metal_boxes;
    std::vector<std::vector<int64_t>> own_metal_groups;
    std::vector<std::vector<int32_t>> crossing_reservations;  // -1 free, -2 several groups
    std::vector<std::vector<int32_t>> blocking;
    std::vector<int64_t> group_of_net;
    int64_t current_group = -1;

    std::vector<NarrowChannel> narrow_channels;

    // --- Work counters, for measurement only: nothing reads them back --------------------------
    int64_t passes_run = 0;            // negotiated passes of the last route_electrical_nets
    mutable int64_t searches_run = 0;  // find_route calls since the tracks were built
    mutable int64_t labels_made = 0;   // labels those searches made

    // --- Stopping a run ---------------------------------------------------------------------------
    // The caller's way to stop a long run (Ctrl-C), asked on the routing thread every 256 search
    // steps, before each net of a pass, after each net's metal and every 64 pairs of the clearance
    // check, and before each net left out. Once it has answered true, searches and runs fail with
    // `electrical_interrupted_message` and leave no routes. Empty: never asked.
    std::function<bool()> interrupted;
    mutable bool stopped = false;  // `interrupted` has answered true

    // --- Bundle search state --------------------------------------------------------------------
    int32_t row_axis = -1;
    bool bundle_mode = false;
    int64_t route_axis = 0;
    int64_t corridor_low = 0;
    int64_t corridor_high = 0;

    // Copies the vias and validates them; builds the narrow channels when they are valid. An
    // invalid via is reported into `errors` (unless it holds an error already) and leaves the
    // router without channels; it must not route then.
    ElectricalRouter(const ElectricalMesh& mesh, std::vector<ElectricalVia> vias, bool diagonal,
                     int64_t grid, ErrorHandler& errors);
    ElectricalRouter(const ElectricalRouter&) = delete;
    ElectricalRouter& operator=(const ElectricalRouter&) = delete;

    // Rebuilds `narrow_channels` from the mesh's obstacles: sorted by rule, axis, centre line and
    // sides, stretches that touch or overlap merged.
    void find_narrow_channels();

    // Lays the tracks over the mesh cells and links crossings and continuations; xs and ys (equal
    // lengths) are the net endpoints, whose tracks are always kept. Replaces the track graph and
    // empties the crossing reservations. Past either limit above it reports an error and leaves
    // the graph empty.
    void build_tracks(const std::vector<int64_t>& xs, const std::vector<int64_t>& ys, ErrorHandler& errors);
    // Rebuilds track_index from the tracks.
    void index_tracks();
    // Indices of the tracks whose boxes meet `box` (touching counts), ascending.
    std::vector<uint64_t> tracks_meeting(const Box2i& box) const;

    // --- Clearance --------------------------------------------------------------------------------
    // Whether the rectangle overlaps (with positive area) no spacing-grown obstacle box of `rule`.
    // What it accepts box_clear accepts too, so it serves as box_clear's fast first test.
    bool rect_clear(const Box2i& rect, int64_t rule) const;

    // --- Own metal and clearance queries ---------------------------------------------------------
    // The groups whose metal lies on each track (mark_segment_occupancy), each once, in the order
    // they were marked.
    std::vector<std::vector<int64_t>> occupants;

    // `stopped`, after asking `interrupted` while it is not.
    bool stop_requested() const;

    // The group of net n: group_of_net[n], or n itself while the groups are not known.
    int64_t group_of(uint64_t net) const;

    // Rebuilds the own-metal index (own_metal_polygons, own_metal_boxes, own_metal_groups, one
    // entry per rule) from the nets' own metal, net by net in entry order. Entries whose rule
    // index is not below the number of rules are ignored.
    void index_own_metal(std::span<const ElectricalNet> nets);
    // Rebuilds the keep-outs and the track reservations and, when there are keep-outs, the
    // crossing reservations (-1 free, a group id, -2 for two or more groups). Needs the tracks and
    // crossings of build_tracks and reads group_of_net. Always 0.
    int64_t reserve_own_metal(std::span<const ElectricalNet> nets);

    // Whether a wire footprint occupying `box` keeps the rule's spacing from every obstacle polygon
    // of `rule`, or else lies clear of them outside the nets' own metal (clear_outside_own_metal).
    // A box too small to be proper after growth by spacing - 1 is blocked by any candidate.
    bool box_clear(const Box2i& box, int64_t rule) const;
    // The own-metal exception: the part of `box` off the own metal of `rule` (any group) that the
    // box overlaps, grown by spacing - 1, meets no obstacle polygon. False without such own metal
    // or when a polygon operation gives nothing usable; true when own metal covers the whole box.
    bool clear_outside_own_metal(const Box2i& box, int64_t rule) const;
    // Whether the via's footprint at (x, y) passes box_clear on every rule it has metal on (rules
    // ascending, at most 32).
    bool via_fits(int64_t x, int64_t y, const ElectricalVia& via) const;
    // Whether the track build may lay wire over `box` on `rule`: rect_clear, or, when the box
    // overlaps the own metal of `rule` (any group), box_clear. Own metal is cut out of the
    // obstacles around it and excuses what it covers, so near it the grown boxes refuse wire that
    // the obstacle polygons leave room for.
    bool wire_box_clear(const Box2i& box, int64_t rule) const;
    // Adds the group of `net` to the occupants of every track of `rule` whose footprint quad
    // (track_quads, one per track, indexed by track) overlaps `segment_quad` strictly on the x,
    // y, x - y and x + y projections. Tracks beyond track_quads are not marked.
    void mark_segment_occupancy(std::span<const Ring> track_quads, uint64_t net, int64_t rule,
                                std::span<const Vector2i> segment_quad);
    // Names the shape nearest (Chebyshev distance to its own box) to (x, y) among the obstacles of
    // `rule` and the keep-outs of `rule` of groups other than current_group, looking no farther
    // than width + 2 x spacing: "the obstacle" or "net G's metal" with its box in user units.
    // Obstacles are offered first; at equal distance the first offered wins. Empty when nothing
    // is in reach.
    std::string describe_blocker(int64_t x, int64_t y, int64_t rule) const;

    // --- Search costs ---------------------------------------------------------------------------
    // The cost of entering track t: its rule's width times (4 per blocking group other than the
    // current one, penalty_factor per present use of it and its neighbours, 2 per unit of history).
    // Counters missing for t count 0; a cost past the int64 range saturates at its maximum.
    int64_t track_cost(uint64_t t) const;

    // --- Route metal and conflicts (route_metal.cpp, clearance_conflicts.cpp) ----------------------
    // Whether a replacement path of `points` on `rule` for net `net` is clear: no collision with the
    // obstacles (`planned_route_collisions`), and its spacing-grown metal meets no polygon of that
    // rule in `metal` (per net, per rule, as `net_metal` gives it) of a net whose group (`groups`,
    // per net) differs from the net's. False after an error or for an out-of-range rule or net.
    bool path_is_clear(const std::vector<Vector2i>& points, int64_t rule, uint64_t net,
                       const std::vector<int64_t>& groups, const std::vector<std::vector<std::vector<Polygon>>>& metal,
                       ErrorHandler& errors) const;
    // Checks that the routes (one per net, in net order) of nets of different groups (group_of_net)
    // keep their rules' spacing from each other's metal. Fills `metal` with every net's metal
    // (`net_metal`) and replaces `conflicts` with one record per offending direction of a pair,
    // (a, b) before (b, a), pairs in ascending order. False, with the error in `errors`, when the
    // metal of a route cannot be made; true otherwise, conflicts or not.
    bool clearance_conflicts(const std::vector<ElectricalNet>& nets, ErrorHandler& errors,
                             const std::vector<ElectricalRoute>& routes,
                             std::vector<std::vector<std::vector<Polygon>>>& metal,
                             std::vector<ClearanceConflict>& conflicts) const;

    // --- Bundles (bundle_mask.cpp; the bundle router is in bundle_routing.hpp) ------------------
    // Allows the search only the tracks along which a band reaching k pitches (width + spacing of
    // the track's rule) to each side of the wire is clear of obstacles, so that a path found for a
    // bundle's middle member can be moved sideways by up to k pitches. k <= 0 empties the mask:
    // every track is allowed again.
    void mask_tracks_for_bundle(int64_t k);

    // --- Route search: endpoint tracks and the single-route search ------------------------------
    // Whether the current group may use track t: the bundle mask, when not empty, has t's bit set,
    // and t's reservation list (when reservations were built) names no other group.
    bool track_open(uint64_t t) const;
    // The open tracks of `rule`, ascending, that a wire can leave `point` by: an axis-parallel track
    // whose extent holds the point's coordinate along it, whose line lies within width + spacing
    // across, with the stub from the point to the line clear (box_clear) and off other groups'
    // keep-outs (only tracks across row_axis through the point while a bundle row is searched); a
    // diagonal track whose line and box hold the point (never while a row is searched).
    std::vector<uint64_t> tracks_through(const Vector2i& point, int64_t rule) const;
    // Routes one net over the tracks: the cheapest chain from a start track to an end track,
    // changing track only at crossings, drawn as centre lines per rule with the vias between them.
    // `route` and `tracks_used` (the tracks from start to end) are replaced; on failure both are
    // empty and the reason is in `errors` (an earlier error is kept).
    void find_route(ElectricalRoute& route, const ElectricalNet& net, std::vector<uint64_t>& tracks_used,
                    ErrorHandler& errors) const;
};

}  // namespace tessel
