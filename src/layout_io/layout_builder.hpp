// The layout builder: the receiver of reader events that makes components for a layout load, and
// recovers repeated geometry and placements into arrayed references when asked to compact.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/error_handler.hpp"
#include "core/grid.hpp"
#include "core/layer.hpp"
#include "core/uninitialised_vector.hpp"
#include "core/vector.hpp"
#include "layout_io/block_store.hpp"
#include "layout_io/compact_spill.hpp"
#include "layout_io/lattice_detection.hpp"
#include "layout_io/plain_key_index.hpp"
#include "layout_io/rational.hpp"
#include "layout_io/reader_events.hpp"

namespace tessel {
class Component;
class Structure;
class Technology;
}  // namespace tessel

namespace tessel::layout {

// ---- builder data (cells, groups, keys) ----

using LayerFilter = std::unordered_set<Layer, LayerHash>;
using ComponentMap = std::unordered_map<std::string, std::shared_ptr<Component>>;

// The identity of one piece of area geometry. For a polygon or box `shape` holds its vertices in
// grid units (relative to the group origin when compacting, absolute otherwise); for a circle it
// holds exactly one point (radius, min_evals) in grid units. `properties` is shared with the event.
struct GeometryKey {
    bool rectangle = false;
    bool circle = false;
    Layer layer{0, 0};
    std::vector<Vector2i> shape;
    std::shared_ptr<Properties> properties;
};

// The identity of one single placement: everything but its origin.
struct PlacementKey {
    std::string cell_name;
    double rotation = 0.0;
    double magnification = 1.0;
    bool x_reflection = false;
    std::shared_ptr<Properties> properties;
};

// Equal geometry or equal placements of one cell, gathered while compacting. Geometry origins are
// in grid units, placement origins in file units. `origins` holds only what stayed in memory; once
// the builder spills, every further origin goes to the spill file.
struct CompactGroup {
    std::variant<GeometryKey, PlacementKey> key;
    std::vector<Vector2i> origins;
};

// One cell of the file.
struct BuilderCell {
    // The name as read (after name resolution the resolved name), and the name that is unique among
    // all cells: `name`, or `name` + "_DUPLICATE_" + a number.
    std::string name;
    std::string unique_name;
    std::shared_ptr<Component> component;
    // Grouping-key text -> index into the builder's `groups`, for this cell's groups only; geometry
    // without properties is found through `plain_groups` instead, by its key's hash.
    std::map<std::string, std::size_t> group_keys;
    PlainKeyIndex plain_groups;
    // This cell's groups in creation order.
    std::vector<std::size_t> group_list;
    // Indices into the builder's `placements` of this cell's stored reference events.
    std::vector<std::size_t> placement_list;
    // The group of the cell's last compacted event; tested before use, any value is allowed.
    std::size_t last_group = SIZE_MAX;
};

class CompactTesselBuilder : public detail::EventSink {
public:
    // ---- builder state and events ----

    // `layers` and `cell_names` are kept by reference and must outlive the builder; an empty layer
    // set loads every layer, an empty name list selects every cell. Geometry snaps to `settings`
    // only, never to the configuration, so a load may run while another thread changes the grid.
    // Errors go to `errors`.
    CompactTesselBuilder(std::shared_ptr<Technology> technology, const LayerFilter& layers,
                         const std::vector<std::string>& cell_names, bool compact, std::string temp_dir,
                         GridSettings settings, ErrorHandler& errors);
    ~CompactTesselBuilder() override;
    CompactTesselBuilder(const CompactTesselBuilder&) = delete;
    CompactTesselBuilder& operator=(const CompactTesselBuilder&) = delete;

    // Reader events (coordinates in file units).
    bool set_units(const Rational& ratio) override;
    std::size_t begin_cell(const std::string& name) override;
    bool add_polygon(std::size_t cell, bool rectangle, Layer layer, const PointList& points,
                     const LayoutRepetition& repetition, const PropertiesPtr& properties,
                     uint64_t source_offset) override;
    bool add_circle(std::size_t cell, Layer layer, int64_t center_x, int64_t center_y, int64_t radius,
                    const LayoutRepetition& repetition, const PropertiesPtr& properties,
                    uint64_t source_offset) override;
    bool add_path(std::size_t cell, Layer layer, const PointList& points, int64_t width, bool width_scales,
                  uint32_t path_type, int64_t begin_extension, int64_t end_extension,
                  const LayoutRepetition& repetition, const PropertiesPtr& properties,
                  uint64_t source_offset) override;
    bool add_label(std::size_t cell, Layer layer, const PointList& positions, const std::string& text,
                   int32_t anchor, double rotation, double magnification, bool x_reflection,
                   const LayoutRepetition& repetition, const PropertiesPtr& properties,
                   uint64_t source_offset) override;
    bool add_reference(const ReferenceEvent& reference) override;
    // Without compaction, a long run's shapes are made on the kernel's threads and added in file
    // order; an item whose shape would be reported (a message, a warning) is added one by one in
    // its place, so the result and the messages are those of the items taken one by one.
    std::size_t add_polygon_run(const PolygonRun& run) override;
    // When compacting, the keys of a run and the origins held in memory add to the reader's
    // look-ahead: a narrower one keeps the three within the budget of a compacted load.
    std::size_t run_look_ahead(std::optional<uint64_t> size) const override;
    // Lattices of whole steps and explicit offsets whose instances all fit the coordinate range.
    bool repetition_expands_plainly(bool rectangle, const PointList& points,
                                    const LayoutRepetition& repetition) const override;
    void set_cell_properties(std::size_t cell, PropertiesPtr&& properties) override;
    void resolve_cell_names(const std::unordered_map<std::string, std::string>& names) override;
    void note_failed_cell(const std::string& shown, bool named) noexcept override;
    bool has_dependency_cycle() const override;

    // After a successful read: the selected cells (those named in `cell_names` with everything they
    // place, or all) by unique name, plus the compact components. Empty after an error.
    ComponentMap collect_components();

    // Names the format being read ("GDSII" or "OASIS") in the coordinate messages of later events;
    // "GDSII" until it is called.
    void set_source_format(std::string_view format);

    // Unit conversion and coordinate routines. Each returns false after storing an error.
    // File units to grid units. Every coordinate of a load passes here: the fast multiplication is
    // inline, the rest (its overflow message included) is not.
    bool scale_coordinate(int64_t value, const std::string& label, int64_t& out) const {
        int64_t product = 0;
        if (fast_factor != 0 && value >= -fast_limit && value <= fast_limit &&
            !__builtin_mul_overflow(value, fast_factor, &product)) {
            out = product;
            return true;
        }
        return scale_coordinate_slowly(value, label, out);
    }
    bool scale_coordinate_slowly(int64_t value, const std::string& label, int64_t& out) const;
    // n × scale / d, rounded half away from zero.
    bool scale_fraction(const cpp_int& n, const cpp_int& d, const std::string& label, int64_t& out) const;
    // The exact offset of lattice instance (i, j) in file units; it must be integral.
    bool repetition_offset(const LayoutRepetition& repetition, uint32_t i, uint32_t j, Vector2i& out) const;
    // The grid-unit origin of instance (i, j) or explicit instance k of a stored placement, rounded
    // once after the exact sum; explicit k out of range fails without a message.
    bool placement_origin(const ReferenceEvent& event, uint32_t i, uint32_t j, std::size_t k, Vector2i& out) const;
    // The circle's bounding box fits the int64 range; the message only when `errors` is given.
    static bool check_circle_bounds(int64_t x, int64_t y, int64_t radius, ErrorHandler* errors);

    // One structure for a geometry key placed at (dx, dy) grid units: a circle, a rectangle (a box
    // of even width and height) or a polygon snapped to `grid`. The structure shares the key's
    // properties, or holds a deep copy of them with `copy_properties`.
    static bool structure_from_key(const GeometryKey& key, int64_t dx, int64_t dy, bool copy_properties, int64_t grid,
                                   ErrorHandler& errors, std::shared_ptr<Structure>& out);
    // The same for a key without properties placed once: a polygon takes the key's own outline
    // (moved by (dx, dy)), which the key no longer holds on success; on failure the key is as it was.
    static bool structure_from_spent_key(GeometryKey& key, int64_t dx, int64_t dy, int64_t grid, ErrorHandler& errors,
                                         std::shared_ptr<Structure>& out);
    // Moves every vertex by (dx, dy), or none of them after the message that one leaves the range.
    static bool translate_outline(std::vector<Vector2i>& points, int64_t dx, int64_t dy, ErrorHandler& errors);
    // The rectangle or polygon of a key's vertices in place (no circle, no properties); a polygon
    // takes `*take` (which holds `points`) when it is given, a copy of `points` otherwise.
    static bool structure_from_outline(const std::vector<Vector2i>& points, std::vector<Vector2i>* take, int64_t grid,
                                       ErrorHandler& errors, std::shared_ptr<Structure>& made);
    // The centre and size of the rectangle that `structure_from_key` makes of these vertices (not a
    // circle's): `yes` for an axis-aligned box of even width and height, `too_large` for one whose
    // span leaves the coordinate range (an error there), `no` for any other outline.
    enum class EvenBox { no, yes, too_large };
    static EvenBox even_box(const std::vector<Vector2i>& points, Vector2i& center, Vector2i& size);

    // The component of the first cell read under `name` when that cell is selected; otherwise null
    // after the warning "cell '<name>' missing in layout: <n> placements of it were dropped", which
    // counts the `placements` of every such call for the name.
    std::shared_ptr<Component> referenced_component(const std::string& name,
                                                    const std::unordered_set<std::size_t>& selected,
                                                    uint64_t placements);
    // Counts `count` polygons of `cell` on `layer` skipped for having fewer than three vertices, in
    // one warning per cell and layer: "2 layout polygons with fewer than three vertices were skipped
    // in cell 'A' on layer (1, 0)".
    void count_skipped_polygon(std::size_t cell, Layer layer, uint64_t count = 1);
    // References of a stored event or of a placement group, appended to the holding cell.
    void add_reference_from_event(const ReferenceEvent& event, const std::shared_ptr<Component>& target,
                                  int64_t x, int64_t y, uint32_t columns, uint32_t rows, int64_t spacing_x,
                                  int64_t spacing_y);
    void add_reference_from_group(std::size_t cell, const PlacementKey& key, const std::shared_ptr<Component>& target,
                                  int64_t x, int64_t y, uint32_t columns, uint32_t rows, int64_t spacing_x,
                                  int64_t spacing_y);
    // One origin of group `group` placed singly in `cell` (grid units).
    bool emit_group_origin(std::size_t cell, std::size_t group, const std::shared_ptr<Component>& target, int64_t x,
                           int64_t y);
    // The one origin of a geometry group that holds no other, waiting to be placed with those of
    // the groups that follow it (grid units).
    struct SingleOrigin {
        std::size_t group = 0;
        int64_t x = 0;
        int64_t y = 0;
    };
    // Places `singles` of `cell` in order, as `emit_group_origin` does, their shapes made on the
    // kernel's threads; each group's outline is let go of once its shape is made, and `singles` is
    // emptied.
    bool emit_single_origins(std::size_t cell, std::vector<SingleOrigin>& singles);
    // Every one of `origins` so, in order; the shapes of many are made on the kernel's threads.
    bool emit_group_origins(std::size_t cell, std::size_t group, const std::shared_ptr<Component>& target,
                            std::span<const OriginRecord> origins);

    // Instances one event or placement may expand into (times its points for paths, labels and
    // polygons).
    static constexpr uint64_t expansion_bound = uint64_t(1) << 24;
    // Lattice columns × rows, or the number of explicit offsets.
    static uint64_t instance_count(const LayoutRepetition& repetition);

    // Grid units per file database unit, and its 64-bit fast form (factor 0: no fast path).
    Rational scale;
    int64_t fast_factor = 0;
    int64_t fast_limit = 0;
    std::shared_ptr<Technology> technology;
    const LayerFilter* layer_filter;
    const std::vector<std::string>* cell_names;
    bool compact;
    bool check_cycles = true;
    // The grid and tolerance of the whole load, taken once by the caller.
    GridSettings settings;
    ErrorHandler* errors;
    // Labels of the coordinates that both formats deliver, each starting with the format's name.
    struct CoordinateLabels {
        std::string format;
        std::string area;
        std::string path_width;
        std::string path;
        std::string path_begin;
        std::string path_end;
        std::string label;
        std::string placement;  // of a compacted placement group
    };
    CoordinateLabels coordinate_labels;
    std::string temp_dir;
    // The reader's account of the last cell begun when it stopped on an allocation failure (see
    // `note_failed_cell`); `failed_cell_noted` false: none, the cell's own name serves.
    std::string failed_cell_shown;
    bool failed_cell_named = true;
    bool failed_cell_noted = false;

    std::vector<BuilderCell> cells;
    // In blocks that never move; the spilled walk lets go of those it has passed.
    BlockStore<CompactGroup> groups;
    // Origins ever added per group (in memory or spilled).
    std::vector<uint64_t> group_origin_counts;
    // Reference events kept whole: all of them without compaction, the repeated ones with it.
    std::vector<ReferenceEvent> placements;
    // Name as read -> the first cell that bore it; the targets of placements resolve through it.
    std::unordered_map<std::string, std::size_t> cell_by_name;
    // Unique name -> cell; name as read -> last "_DUPLICATE_" number tried; every unique name given
    // out (cells and compact components).
    std::unordered_map<std::string, std::size_t> cell_by_unique_name;
    std::unordered_map<std::string, uint64_t> duplicate_counters;
    std::unordered_set<std::string> used_names;
    // Components made by compaction, by their content (see the compaction section).
    std::unordered_map<std::string, std::shared_ptr<Component>> compact_components;
    // Bytes of origins held in memory (16 per origin), the spill file and its record count.
    uint64_t memory_origin_bytes = 0;
    std::FILE* spill_file = nullptr;
    uint64_t spilled_count = 0;
    // Warnings that count what they report, each rewritten in its place among the warnings as its
    // count grows (and, for a cell known by a placeholder, once names are resolved).
    struct CountedWarning {
        std::size_t at = 0;  // index into `warnings`
        uint64_t count = 0;
    };
    std::map<std::pair<std::size_t, Layer>, CountedWarning> skipped_polygons;
    std::map<std::string, CountedWarning> dropped_placements;
    std::string skipped_polygon_text(std::size_t cell, Layer layer, uint64_t count) const;
    // Empty until names are resolved; then per group the group it was merged into (itself if none).
    std::vector<uint64_t> group_redirect;

private:
    // The key of the polygon being added, and its outline relative to its canonical vertex, their
    // storage kept from shape to shape.
    GeometryKey scratch_key_;
    std::vector<Vector2i> canonical_scratch_;
    // The polygons of a run as the threads left them: each a made structure, or null (it goes one
    // by one).
    std::vector<std::shared_ptr<Structure>> run_shapes_;
    // One polygon of a compacted run's block as the threads left it: its outline relative to its
    // canonical vertex (or a circle's one point), at `first` in its task's vertex list, and its
    // origin; or nothing (it goes one by one).
    // `repeat`: the same key as the item before, in the same task.
    struct CompactRunKey {
        static constexpr uint8_t unmade = 0;
        static constexpr uint8_t polygon = 1;
        static constexpr uint8_t circle = 2;
        Vector2i origin{0, 0};
        std::size_t first = 0;
        uint32_t size = 0;
        uint8_t kind = unmade;
        bool repeat = false;
        uint64_t hash = 0;  // `plain_key_hash` of the key
    };
    std::vector<CompactRunKey> compact_run_keys_;
    std::vector<std::vector<Vector2i>> compact_run_vertices_;
    // `add_polygon_run` when compacting: boxes keyed at once, other keys found on the threads,
    // groups joined in file order.
    std::size_t add_compact_polygon_run(const PolygonRun& run);
    // Items [block, block_end) of a run, keyed on the threads and joined in order; returns
    // `block_end`, or the index of the item refused or followed by an error.
    std::size_t add_compact_run_block(const PolygonRun& run, std::size_t block, std::size_t block_end,
                                      bool fast_on_grid);
    // Items [from, to) of a run through `add_polygon`, one by one; returns as the block does.
    std::size_t add_run_items_singly(const PolygonRun& run, std::size_t from, std::size_t to, PointList& points);
    // Items of a run from `from` on that are plain boxes (or on layers not loaded), each joined to its
    // group; returns the index of the first other item, or the item count. `failed` when the returned
    // item was refused or followed by an error. Only while every fast-scaled value lands on the grid.
    std::size_t add_run_boxes(const PolygonRun& run, std::size_t from, PointList& points, bool& failed);
    // For an outline of four distinct corners (`points`, four of them) of an axis-parallel box whose
    // coordinates take the fast scaling onto the grid: the grid-unit lower left corner and the width
    // and height, which are `area_key`'s and `canonical_outline`'s origin and far corner for it.
    // False for anything else.
    bool box_key(const Vector2i* points, Vector2i& corner, Vector2i& size) const;
    // `geometry_group` for the canonical outline of a box of `size` without properties.
    std::size_t box_group(std::size_t cell, bool rectangle, Layer layer, const Vector2i& size);
    // Whether the fast factor is a multiple of the grid, for the factor and grid it was found for
    // (a division per polygon otherwise).
    int64_t on_grid_factor_ = 0;
    int64_t on_grid_grid_ = 0;
    bool fast_on_grid_ = false;
    // The structure list that the last structure went to, and its cell and layer.
    std::vector<std::shared_ptr<Structure>>* last_list_ = nullptr;
    std::size_t last_list_cell_ = 0;
    Layer last_list_layer_{0, 0};

    // The unique name for `name` among `used_names` ("_DUPLICATE_" + the next free number), entered
    // into the name tables for cell `index`.
    std::string register_cell_name(const std::string& name, std::size_t index);
    bool layer_selected(Layer layer) const;
    // False after "layout element outside a cell" when no cell has the index.
    bool valid_cell(std::size_t cell);
    // Calls `instance` with the file-unit offset of every instance of a lattice or explicit
    // repetition, in order (columns outer, rows inner); stops at the first failure.
    bool expand_repetition(const LayoutRepetition& repetition, const std::function<bool(const Vector2i&)>& instance);
    bool translate_points(const PointList& points, const Vector2i& offset, PointList& out);
    bool add_one_polygon(std::size_t cell, bool rectangle, Layer layer, const PointList& points,
                         const PropertiesPtr& properties);
    bool emit_translated_copy(std::size_t cell, bool rectangle, Layer layer, const PointList& points,
                              const PropertiesPtr& properties, const Vector2i& offset);
    // The structure of a key at (x, y) in grid units, sharing the key's properties, in the cell.
    bool add_structure(std::size_t cell, const GeometryKey& key, int64_t x, int64_t y);
    // Appends a made structure to the cell's list of its layer.
    void append_structure(std::size_t cell, Layer layer, std::shared_ptr<Structure>&& structure);
    // The cell's list of the layer's structures, made when missing.
    std::vector<std::shared_ptr<Structure>>& structure_list(std::size_t cell, Layer layer);
    // Whether every fast-scaled value lands on the grid (cached for the factor and grid).
    bool grid_takes_fast_values();
    // The polygon's vertices scaled and snapped to the grid into `key.shape`, repeated vertices
    // dropped (not for rectangles), a circle recognised (its centre in `origin`). `refused` after
    // an error stored in `errors`; `quiet` stores nothing and refuses whatever needs more than the
    // fast scaling, so that it may run on any thread. `too_few`: fewer than three vertices left.
    enum class AreaKey { made, refused, too_few };
    AreaKey area_key(bool rectangle, const PointList& points, bool fast_on_grid, bool quiet, GeometryKey& key,
                     Vector2i& origin) const;
    // `area_key` of polygon `i` of a run, quietly, for a worker thread (`outline` and `key` are the
    // thread's own scratch).
    AreaKey run_polygon_key(const PolygonRun& run, std::size_t i, bool fast_on_grid, PointList& outline,
                            GeometryKey& key, Vector2i& origin) const;
    bool add_circle_instance(std::size_t cell, Layer layer, int64_t center_x, int64_t center_y, int64_t radius,
                             const PropertiesPtr& properties);
    bool add_path_instance(std::size_t cell, Layer layer, const PointList& points, int64_t width, bool width_scales,
                           uint32_t path_type, int64_t begin_extension, int64_t end_extension,
                           const PropertiesPtr& properties, const Vector2i& offset);
    bool append_label_instances(const PointList& positions, const Vector2i& offset, PointList& out);
    // Compact mode: the origin of a key or a single placement joins the group of its cell.
    bool add_compact_geometry(std::size_t cell, GeometryKey&& key, Vector2i origin);
    bool add_compact_placement(const ReferenceEvent& event);
    // The group of `key` in the cell, made when missing; `hash` is the key's `plain_key_hash` when the
    // caller has it (a key without properties), computed here otherwise.
    std::size_t geometry_group(std::size_t cell, GeometryKey&& key, const uint64_t* hash = nullptr);
    std::size_t new_group(std::size_t cell, std::string key_text, std::variant<GeometryKey, PlacementKey>&& key);
    void mark_reachable(std::size_t cell, std::unordered_set<std::size_t>& selected) const;
    bool has_selected_cycle(const std::vector<std::size_t>& order,
                            const std::unordered_set<std::size_t>& selected) const;
    bool collect_placement(const ReferenceEvent& event, const std::shared_ptr<Component>& target);
    // Makes one reference with columns and rows when the placement's lattice is exactly one.
    bool keep_lattice(const ReferenceEvent& event, const std::shared_ptr<Component>& target, bool& kept);

public:
    // ---- compaction ----
    // Counts one origin of `group` (grid units for geometry, file units for placements) and keeps
    // it in the group while the origins held in memory stay within `origin_memory_budget`; past
    // it every origin held so far, and every later one, goes to the spill file. False after an
    // error.
    bool add_compact_origin(std::size_t group, int64_t x, int64_t y);
    // Turns the groups of the selected cells into references with repetitions (through compact
    // components for geometry) and single structures or references; from files once the builder
    // has spilled. Cells are taken by ascending index. False after an error.
    bool finish_compaction(const std::unordered_set<std::size_t>& selected);
    bool finish_spilled_compaction(const std::unordered_set<std::size_t>& selected);
    // Writes the spill records still held back to the spill file; false after an error.
    bool flush_spill();

    // The columns, rows and spacing that geometry lattices of one cell share, ordered by columns,
    // rows, then spacing; and one lattice of a geometry group, by its origin.
    struct LatticeShape {
        uint32_t columns = 1;
        uint32_t rows = 1;
        int64_t spacing_x = 0;
        int64_t spacing_y = 0;
        friend auto operator<=>(const LatticeShape&, const LatticeShape&) = default;
    };
    struct LatticeEntry {
        std::size_t group = 0;
        int64_t x = 0;
        int64_t y = 0;
    };
    // The geometry lattices of one cell waiting to become compact components; emptied every 4096
    // entries and when the cell is done.
    struct LatticeBatch {
        std::map<LatticeShape, std::vector<LatticeEntry>> shapes;
        uint64_t pending = 0;
        // The least group of `shapes` (SIZE_MAX: none), whose key the flush reads.
        std::size_t least_group = SIZE_MAX;
    };
    bool add_lattice_to_batch(std::size_t cell, std::size_t group, const Lattice& lattice, LatticeBatch& batch);
    bool flush_lattice_batch(std::size_t cell, LatticeBatch& batch);
    // Places one copy of every entry's shape, at its offset from the entries' smallest corner, in a
    // compact component shared by every list of equal content in the load ("_VELTRIX_COMPACT_" and
    // a content hash), and places that component in the cell with the shape's repetition.
    bool make_compact_composite(std::size_t cell, const LatticeShape& shape, std::vector<LatticeEntry> entries);

    // Bytes of origins the builder holds in memory before it spills (16 per origin). Fixed at
    // 1 MiB for loads; tests lower it to reach the spilled path with few origins.
    uint64_t origin_memory_budget = uint64_t(1) << 20;
    // Whether a spilled group held whole in memory is searched where it lies rather than through
    // files (the same result either way); tests turn it off to compare the two.
    bool search_held_groups = true;
    // Bytes of spilled origins (counted as the 16-byte records the search widens them into) kept in
    // memory instead of the spill file while they arrive group after group: up to all of it for one group, half for several, so that a group
    // searched through files from there holds no more beside its sort than a group read back from
    // the file would. Past it, or once a group comes back, they go to the file as they came. Whether
    // and when a load spills does not depend on it. Tests lower it to reach the spill file; more
    // than 1 GiB counts as 1 GiB.
    uint64_t spill_memory_budget = sort_chunk_bytes;
    // Origins of one spilled group gathered in memory at once: a group out of order up to this many
    // is sorted and searched where it lies, a larger one is sorted in chunks of this many as it is
    // read. Tests lower it to reach the chunked sort with few origins.
    uint64_t group_sort_chunk = origin_sort_chunk;
    // Bytes the search of a spilled group held in memory may take for the origins held and the
    // runs of a pass together; runs of up to an eighth of the group's origins are always allowed.
    // A pass with more runs goes through files. Tests lower it to reach the files with few origins.
    uint64_t search_memory_budget = sort_chunk_bytes;

    // Bytes of the spilled walk's arrays (each group's cell and origin count, the held origins) read
    // past before their pages are given back. Tests lower it to reach the release with few groups.
    uint64_t walk_release_slice = uint64_t(1) << 20;

    // The content of a compact component is the sequence of its members' geometry key texts, each
    // followed by the member's offset. Each distinct key text is held once and numbered, and
    // `compact_components` is keyed by the numbers and offsets, so a large shape that recurs in
    // many lattices is not copied once per member.
    std::unordered_map<std::string, uint64_t> compact_key_ids;
    std::vector<const std::string*> compact_key_texts;
    std::vector<uint64_t> group_compact_key;  // per group, its key number (all bits set: none yet)

private:
    bool compact_group_in_memory(std::size_t cell, std::size_t group, const std::unordered_set<std::size_t>& selected,
                                 LatticeBatch& batch);
    bool compact_spilled_group(std::size_t cell, std::size_t group, RecordReader<SpillRecord>& sorted, uint64_t count,
                               const std::shared_ptr<Component>& target, LatticeBatch& batch);
    // The same for `count` origins of the spill held in memory from `first` on, searched where they
    // lie.
    bool compact_held_spilled_group(std::size_t cell, std::size_t group, std::size_t first, uint64_t count,
                                    const std::shared_ptr<Component>& target, LatticeBatch& batch);
    // Both passes over a group's `origins` (grid units, at least four), sorted or not, where they
    // lie, `held_bytes` of origins being held in memory meanwhile (theirs and any others); a pass
    // that finds too many runs (see `search_memory_budget`) goes on through files with them, once
    // they are written there after `release` (which may let go of their storage). The leftovers
    // are placed singly.
    bool search_group_in_memory(std::size_t cell, std::size_t group, const std::shared_ptr<Component>& target,
                                std::span<OriginRecord> origins, uint64_t held_bytes,
                                const std::function<void()>& release, LatticeBatch& batch);
    // The file passes over the `count` origins of `input` (rows, then columns over the rows'
    // leftovers; columns alone with `columns_only`), the last leftovers placed singly. With no
    // bounds, `input` is a plain file of them, in the first pass's order when `presorted`; with
    // bounds, its sorted runs for the first pass.
    bool file_passes(std::size_t cell, std::size_t group, const std::shared_ptr<Component>& target,
                     const LatticeSink& sink, SortedOriginRuns input, uint64_t count, bool columns_only,
                     bool presorted);
    // Where a group's lattices go: the cell's batch for geometry, references for placements.
    LatticeSink group_lattice_sink(std::size_t cell, std::size_t group, const std::shared_ptr<Component>& target,
                                   LatticeBatch& batch);
    // The `count` origins of a file from its current position, each placed singly; `message` when
    // one cannot be read.
    bool place_file_origins_singly(std::size_t cell, std::size_t group, const std::shared_ptr<Component>& target,
                                   std::FILE* file, uint64_t count, const char* message);
    bool start_spill();
    // Records bound for the spill: held in memory while they may be, otherwise written to the file
    // a block at a time.
    bool spill_origin(uint64_t group, int64_t x, int64_t y);
    bool buffer_spill_record(uint64_t group, int64_t x, int64_t y);
    std::vector<SpillRecord> spill_buffer_;
    // The spilled origins held in memory (see `spill_memory_budget`): `spill_held_` of them in
    // arrival order, and per entry of `spill_groups_` how many of them are its. Each takes 8 bytes,
    // its offsets from the first as 32-bit integers (one that needs more sends them all to the
    // file), until the search widens them into records where they lie. Their storage is set aside
    // whole (a record's 16 bytes each) when the spill starts, so that it never moves; its pages are
    // made resident a slice ahead of the writes (`spill_resident_` bytes so far).
    bool spill_in_memory_ = false;
    std::vector<OriginRecord, DefaultInitAllocator<OriginRecord>> spill_origins_;
    std::size_t spill_held_ = 0;
    Vector2i spill_base_{0, 0};
    std::vector<uint64_t> spill_group_sizes_;
    std::size_t spill_resident_ = 0;
    // Held origin k, from its offsets.
    OriginRecord held_spill_origin(std::size_t k) const;
    // Widens the held origins into records, from the last to the first: each record covers only
    // offsets already read.
    void widen_held_spill();
    // Writes the held records to the spill file as they came and holds no more; false after an
    // error.
    bool spill_held_to_file();
    // While the records arrive group after group, each group's records together: the groups in the
    // order they came. A spill that stays so needs no sort by group.
    bool spill_in_group_order_ = true;
    std::vector<uint64_t> spill_groups_;
    // Whether the spill file holds each canonical group's records together, groups ascending.
    bool spill_grouped() const;
    uint64_t compact_key_id(std::size_t group);
};

// The key text of a geometry group: its element grouping key.
std::string geometry_key_text(const GeometryKey& key);

// Collapses runs of equal consecutive vertices; then drops a last vertex equal to the first.
void remove_repeated_vertices(std::vector<Vector2i>& points);

// Snaps v to a multiple of grid g (> 0): the nearest, halves toward +infinity for an even grid.
bool snap_coordinate(int64_t v, int64_t grid, int64_t& out);

// The vertices relative to the canonical minimum vertex, and that vertex; false when a difference
// leaves the int64 range.
bool canonical_outline(const std::vector<Vector2i>& points, std::vector<Vector2i>& relative, Vector2i& origin);

}  // namespace tessel::layout
