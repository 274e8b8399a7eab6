// The events by which the layout readers hand a file's contents to a receiver (the layout builder
// or the viewer's scene builder). Coordinates are in the file's database units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/error_handler.hpp"
#include "core/layer.hpp"
#include "core/vector.hpp"

namespace tessel {
class Properties;
}

namespace tessel::layout {

struct Rational;

// The repetition of one element: kind 0 one instance, 1 a lattice, 2 explicit offsets. Instance
// (i, j) of a lattice lies at the element's position + i × column_step / column_divisor +
// j × row_step / row_divisor (the divisors differ from 1 only for GDSII array references).
struct LayoutRepetition {
    static constexpr uint32_t none = 0;
    static constexpr uint32_t lattice = 1;
    static constexpr uint32_t explicit_offsets = 2;

    uint32_t kind = none;
    uint32_t columns = 1;
    uint32_t rows = 1;
    Vector2i column_step{0, 0};
    Vector2i row_step{0, 0};
    uint32_t column_divisor = 1;
    uint32_t row_divisor = 1;
    bool quarter_turn = true;
    std::vector<Vector2i> offsets;
};

// A placement of one cell in another.
struct ReferenceEvent {
    static constexpr uint32_t gds_single = 0;
    static constexpr uint32_t gds_array = 1;
    static constexpr uint32_t oasis_placement = 2;

    std::size_t cell_index = 0;
    std::string target;
    Vector2i origin{0, 0};
    LayoutRepetition repetition;
    double rotation = 0.0;
    double magnification = 1.0;
    bool x_reflection = false;
    uint32_t origin_kind = gds_single;
    std::shared_ptr<Properties> properties;
    uint64_t source_offset = 0;
};

using PointList = std::vector<Vector2i>;
using PropertiesPtr = std::shared_ptr<Properties>;

// Consecutive polygons of one cell, in file order, each placed once and without properties: what
// a receiver may turn into shapes on the kernel's threads. `outline` fills `points` with the
// vertices of item i (file units, the closing vertex not repeated; a rectangle's four corners) and
// may be called from any thread, for any item, any number of times while the run lives.
struct PolygonRun {
    struct Item {
        Layer layer{0, 0};
        uint64_t source_offset = 0;
        // Taken as `add_polygon` takes a rectangle: its corners kept as they are.
        bool rectangle = false;
    };
    std::size_t cell = 0;
    std::vector<Item> items;
    // How many more items like these the rest of the source could hold, judged from its size (0
    // when unknown). Only a hint for the receiver's storage: a list that will grow that far is
    // reserved once instead of being moved at each doubling. It never changes what is made.
    std::size_t items_to_come = 0;
    std::function<void(std::size_t, PointList&)> outline;
    // May be empty. When item i's outline is four vertices that the reader can give without
    // decoding a list, fills `vertices` with what `outline` would give and returns true; false sends
    // the caller to `outline`. Callable as `outline` is.
    std::function<bool(std::size_t, Vector2i (&vertices)[4])> four_vertices;
    // The reader's collector: the run stops after an item that leaves an error here, as a reader
    // handing the items one by one would stop. May be null.
    const ErrorHandler* watched = nullptr;
};

namespace detail {

// Receiver of reader events. An element operation returns false after storing an error in the
// collector the receiver was made with; the reader then stops.
class EventSink {
public:
    virtual ~EventSink() = default;

    virtual bool set_units(const Rational& ratio) = 0;
    virtual std::size_t begin_cell(const std::string& name) = 0;
    virtual bool add_polygon(std::size_t cell, bool rectangle, Layer layer, const PointList& points,
                             const LayoutRepetition& repetition, const PropertiesPtr& properties,
                             uint64_t source_offset) = 0;
    virtual bool add_circle(std::size_t cell, Layer layer, int64_t center_x, int64_t center_y, int64_t radius,
                            const LayoutRepetition& repetition, const PropertiesPtr& properties,
                            uint64_t source_offset) = 0;
    virtual bool add_path(std::size_t cell, Layer layer, const PointList& points, int64_t width, bool width_scales,
                          uint32_t path_type, int64_t begin_extension, int64_t end_extension,
                          const LayoutRepetition& repetition, const PropertiesPtr& properties,
                          uint64_t source_offset) = 0;
    virtual bool add_label(std::size_t cell, Layer layer, const PointList& positions, const std::string& text,
                           int32_t anchor, double rotation, double magnification, bool x_reflection,
                           const LayoutRepetition& repetition, const PropertiesPtr& properties,
                           uint64_t source_offset) = 0;
    virtual bool add_reference(const ReferenceEvent& reference) = 0;
    // The items of the run, as `add_polygon` (one instance, no properties) would take them one by
    // one. Returns the number taken: all of them, or the index of the item refused (its error
    // stored) or after which the watched collector holds an error. By default one call each.
    virtual std::size_t add_polygon_run(const PolygonRun& run);
    // Whether `add_polygon` of this repeated polygon without properties does exactly what
    // `add_polygon` of each of its instances as a plain polygon would do, one after the other: the
    // outline moved by the instance's offset (i × column_step + j × row_step for a lattice, columns
    // outer and rows inner, or each explicit offset in order), every offset and moved vertex within
    // the int64 range. A reader may then send the instances in polygon runs. By default no.
    virtual bool repetition_expands_plainly(bool /*rectangle*/, const PointList& /*points*/,
                                            const LayoutRepetition& /*repetition*/) const {
        return false;
    }
    // The most bytes of a file of `size` bytes (unknown: none) a reader may hold ahead of its
    // position to gather one run. A receiver that keeps state per item of a whole run lowers it,
    // so that the bytes, the run and that state stay small together; the reader's own bound
    // applies as well.
    virtual std::size_t run_look_ahead(std::optional<uint64_t> /*size*/) const { return SIZE_MAX; }
    virtual void set_cell_properties(std::size_t cell, PropertiesPtr&& properties) = 0;
    virtual void resolve_cell_names(const std::unordered_map<std::string, std::string>& names) = 0;
    // Told by a reader that stops on an allocation failure: the last cell begun, as the file names
    // it (`named`), or as its reference number where its name was still to come. For a message only.
    virtual void note_failed_cell(const std::string& /*shown*/, bool /*named*/) noexcept {}
    virtual bool has_dependency_cycle() const = 0;

    // Keeps each distinct text once, in first-added order.
    void add_warning(std::string text);
    // One warning of all texts joined with "; ", unless the collector holds an error.
    void emit_warnings(ErrorHandler& error) const;

    std::vector<std::string> warnings;
    std::unordered_set<std::string> seen_warnings;
};

}  // namespace detail

}  // namespace tessel::layout
