// The streaming scene builder: the receiver of layout reader events that collects a viewport scene's cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/error_handler.hpp"
#include "core/grid.hpp"
#include "core/layer.hpp"
#include "core/vector.hpp"
#include "layout_io/rational.hpp"
#include "layout_io/reader_events.hpp"
#include "viewport/scene/viewport_records.hpp"

namespace tessel {

class Technology;
class ViewportGeometryStaging;
class ViewportScene;
class ViewportSceneBuilder;

// Where the builder hands area, circle and path events on. Turning them into scene geometry
// (scaling, snapping, triangulating, staging on disk) is a job of its own that plugs in here; the
// builder only checks the cell index first. Each returns true when the element was recorded or
// skipped by rule, false after an error in `builder.errors`, as the reader events do. Coordinates
// are in file units; scale them with `builder.units`.
class ViewportGeometryEvents {
public:
    virtual ~ViewportGeometryEvents() = default;
    virtual bool add_polygon(ViewportSceneBuilder& builder, std::size_t cell, bool rectangle, Layer layer,
                             const layout::PointList& points, const layout::LayoutRepetition& repetition,
                             uint64_t source_offset) = 0;
    virtual bool add_circle(ViewportSceneBuilder& builder, std::size_t cell, Layer layer, int64_t center_x,
                            int64_t center_y, int64_t radius, const layout::LayoutRepetition& repetition,
                            uint64_t source_offset) = 0;
    virtual bool add_path(ViewportSceneBuilder& builder, std::size_t cell, Layer layer,
                          const layout::PointList& points, int64_t width, bool width_scales, uint32_t path_type,
                          int64_t begin_extension, int64_t end_extension, const layout::LayoutRepetition& repetition,
                          uint64_t source_offset) = 0;
    // The staging files the scene build reads geometry and per-cell totals from; null when the
    // events stage nothing (the cells then have no geometry).
    virtual const ViewportGeometryStaging* staged_geometry() const { return nullptr; }
};

// Collects one layout file's cells while the reader streams it: every cell gets a name no other
// cell has, labels and placements are kept per cell in scene units, and geometry goes on to
// `geometry_events`. It never builds the scene itself and holds no geometry in memory. Used by
// one thread from construction to destruction.
//
// Scene units are int64 counts of 1e-5 µm. Origins and explicit repetition points are scaled
// exactly from file units and rounded once; lattice steps stay doubles.
class ViewportSceneBuilder : public layout::detail::EventSink {
public:
    // A placement of one cell in another, waiting for its target to be resolved. `placement`
    // holds the converted transform and repetition; its cell indices are set by the scene build.
    struct PlacementRecord {
        std::string target_name;  // empty for the builder's own repetition cells
        // The target once known (the repetition cells are placed by index); any value not below the
        // cell count means "look `target_name` up".
        uint64_t child_cell = unresolved;
        ViewportPlacementRecord placement;
        // Point lists only: each element's scaled position minus `placement.origin`.
        std::vector<Vector2i> offsets;
    };

    struct LabelRecord {
        Layer layer;  // `label.layer` is set to its scene index by the scene build
        ViewportLabelRecord label;
    };

    struct CellRecord {
        // The name as the file gave it (after OASIS name resolution, the resolved one), and the
        // unique name the scene shows.
        std::string source_name;
        std::string name;
        // Made by the builder to hold a repeated element; never the top cell, never renamed.
        bool synthetic = false;
        std::vector<LabelRecord> labels;
        std::vector<PlacementRecord> placements;  // in event order
    };

    static constexpr uint64_t unresolved = UINT64_MAX;
    static constexpr std::string_view synthetic_geometry_prefix = "_VELTRIX_VIEWPORT_";
    static constexpr std::string_view synthetic_label_prefix = "_VELTRIX_VIEWPORT_LABEL_";
    // The structure in which KLayout's writers keep a library's metadata: no geometry, never a
    // default top cell (a request may still name it).
    static constexpr std::string_view klayout_context_cell_name = "$$$CONTEXT_INFO$$$";

    // `errors` must outlive the builder; geometry events fail until `geometry_events` is set.
    ViewportSceneBuilder(std::shared_ptr<Technology> technology, std::optional<std::string> top_cell,
                         GridSettings settings, ErrorHandler& errors);
    ~ViewportSceneBuilder() override;
    ViewportSceneBuilder(const ViewportSceneBuilder&) = delete;
    ViewportSceneBuilder& operator=(const ViewportSceneBuilder&) = delete;

    // Reader events (file units).
    // Keeps the ratio exactly and its double image; false, without a message, unless that image is
    // finite and positive (scene_builder_units.cpp).
    bool set_units(const layout::Rational& ratio) override;
    std::size_t begin_cell(const std::string& name) override;
    bool add_polygon(std::size_t cell, bool rectangle, Layer layer, const layout::PointList& points,
                     const layout::LayoutRepetition& repetition, const layout::PropertiesPtr& properties,
                     uint64_t source_offset) override;
    bool add_circle(std::size_t cell, Layer layer, int64_t center_x, int64_t center_y, int64_t radius,
                    const layout::LayoutRepetition& repetition, const layout::PropertiesPtr& properties,
                    uint64_t source_offset) override;
    bool add_path(std::size_t cell, Layer layer, const layout::PointList& points, int64_t width, bool width_scales,
                  uint32_t path_type, int64_t begin_extension, int64_t end_extension,
                  const layout::LayoutRepetition& repetition, const layout::PropertiesPtr& properties,
                  uint64_t source_offset) override;
    // One label per position; a repeated label goes into a repetition cell placed once per position.
    bool add_label(std::size_t cell, Layer layer, const layout::PointList& positions, const std::string& text,
                   int32_t anchor, double rotation, double magnification, bool x_reflection,
                   const layout::LayoutRepetition& repetition, const layout::PropertiesPtr& properties,
                   uint64_t source_offset) override;
    bool add_reference(const layout::ReferenceEvent& reference) override;  // builder_placements.cpp
    // Properties never reach the scene.
    void set_cell_properties(std::size_t cell, layout::PropertiesPtr&& properties) override;
    // The OASIS reader's final names for the texts it gave by reference number: cell names, label
    // texts and placement targets are looked up once, then every cell is named anew in index order.
    void resolve_cell_names(const std::unordered_map<std::string, std::string>& names) override;
    // True when the placements of all cells form a cycle (builder_placements.cpp).
    bool has_dependency_cycle() const override;

    // The unique name for a cell whose file name is `source_name`, entered into `used_names`.
    std::string unique_cell_name(const std::string& source_name);
    // Appends a repetition cell named `prefix` + the next free number of the one shared counter.
    uint64_t add_synthetic_cell(std::string_view prefix);

    // Fills `out`'s origin, base, repetition kind, columns, rows, steps and spacing (and
    // `offsets` for a point list) from a file origin and the reader's repetition; the caller has
    // set the rest. False after an error in `errors` ("layout placement coordinate",
    // "layout repeated placement coordinate" scaling messages, or "layout repetition endpoint
    // exceeds the coordinate range" when a lattice corner leaves the int64 range).
    bool convert_placement(int64_t x, int64_t y, const layout::LayoutRepetition& repetition,
                           PlacementRecord& out);
    // The cell a placement targets: `child_cell` when it is a cell index, else the first cell of
    // that file name; `cells.size()` when there is none.
    uint64_t resolve_child(const PlacementRecord& placement) const;
    // The cycle test over the cells a scene build selected (`new_index` maps each selected builder
    // cell to its scene index), visiting them in `selection` order; placements of unselected cells
    // are not followed. A cycle reports "Viewport scene component hierarchy contains a cycle."
    // (unless `errors` holds an error) and returns true.
    bool selected_cycle(const std::vector<uint64_t>& selection,
                        const std::unordered_map<uint64_t, uint64_t>& new_index) const;

    // The scene build (scene_build.cpp), once, after the reader's events; it consumes the cells'
    // labels and placements and rewrites `selected_cells` and `layer_indices`.
    // The requested top cell when it exists and is a file's cell (else "Viewport top cell '...' was
    // not found in the layout." and the cell count); without a request the smallest unique name
    // among the file's cells that nothing places, or among all of the file's cells when each is
    // placed, KLayout's context cell left out of both; the cell count when there is no such cell
    // (with "Viewport layout contains no cells." when the builder has cells all the same).
    uint64_t find_top_cell();
    // The top cell's hierarchy as a scene: null, with no error, when there are no cells; null after
    // an error for a missing top cell, a cycle or an overflow; null when staged geometry cannot be
    // read back (with the staging reader's error, or none for a record that cannot be expanded).
    // `in_memory` reads every staged record into the scene and
    // runs every finishing step; otherwise geometry stays staged for a sidecar writer, the scene
    // carries ranges and resident slots from the staging totals, and no spatial index or cell layer
    // lists are built. Targets missing from the file warn once per name.
    std::shared_ptr<ViewportScene> build_scene(bool in_memory);

    // Scene units per file database unit, exactly as the reader gave it (0/1 before `set_units`),
    // and its double image (1.0 before).
    layout::Rational units;
    double unit_scale = 1.0;
    layout::FastFactor unit_factor;  // of `units`; zero when it has none

    // `value` (file units) in scene units, rounded as `layout::scale_by_rational` rounds; false
    // after its error, labelled `what`.
    bool scale_to_scene(int64_t value, const std::string& what, int64_t& out) {
        return layout::scale_to_int64(value, units, unit_factor, out, *errors, what);
    }
    std::shared_ptr<Technology> technology;
    std::optional<std::string> top_cell;
    // The grid and tolerance of the whole build, taken by the caller under the interpreter lock.
    GridSettings settings;
    ErrorHandler* errors;
    std::unique_ptr<ViewportGeometryEvents> geometry_events;

    std::vector<CellRecord> cells;
    // Every (layer, datatype) of a geometry or label event, ascending.
    std::set<Layer> used_layers;
    // File name -> first cell that bore it (placement targets resolve through it); unique name ->
    // cell; file name -> last duplicate number given out; every unique name given out.
    std::unordered_map<std::string, uint64_t> first_cell_by_source_name;
    std::unordered_map<std::string, uint64_t> cell_by_name;
    std::unordered_map<std::string, uint64_t> duplicate_counters;
    std::unordered_set<std::string> used_names;
    uint64_t synthetic_counter = 0;
    // Written by the scene build: the builder cells in scene order, and each layer's scene index.
    std::vector<uint64_t> selected_cells;
    std::unordered_map<Layer, uint64_t, LayerHash> layer_indices;

private:
    // False after "layout element outside a cell" when no cell has the index.
    bool valid_cell(std::size_t cell);
    bool cycle_from(uint64_t start, std::vector<uint8_t>& state,
                    const std::unordered_map<uint64_t, uint64_t>* selected) const;
};

}  // namespace tessel
