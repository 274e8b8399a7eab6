// A receiver of layout reader events for tests: keeps every event with its arguments, in order, and
// can be told to refuse one kind of event or to answer the cycle test with true.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/properties.hpp"
#include "layout_io/rational.hpp"
#include "layout_io/reader_events.hpp"

namespace tessel::test_support {

// Filled by brace initialization in add_polygon, so the members must stay in the order used there.
// This holds for the other recorded structs too.
struct RecordedPolygon {
    // Index returned by begin_cell, which is also the position of the name in `cells`.
    std::size_t cell = 0;
    bool rectangle = false;
    Layer layer;
    layout::PointList points;
    layout::LayoutRepetition repetition;
    layout::PropertiesPtr properties;
    uint64_t source_offset = 0;
};

struct RecordedCircle {
    std::size_t cell = 0;
    Layer layer;
    // The three share a type, so a mix-up of their order in add_circle would compile without a
    // word.
    int64_t x = 0, y = 0, radius = 0;
    layout::LayoutRepetition repetition;
    layout::PropertiesPtr properties;
    uint64_t source_offset = 0;
};

struct RecordedPath {
    std::size_t cell = 0;
    Layer layer;
    // Copied from the event, so a test can compare the points after the reader has gone.
    layout::PointList points;
    int64_t width = 0;
    bool width_scales = false;
    uint32_t path_type = 0;
    int64_t begin_extension = 0, end_extension = 0;
    layout::LayoutRepetition repetition;
    layout::PropertiesPtr properties;
    uint64_t source_offset = 0;
};

struct RecordedLabel {
    std::size_t cell = 0;
    Layer layer;
    layout::PointList positions;
    std::string text;
    int32_t anchor = 0;
    double rotation = 0.0, magnification = 1.0;
    bool x_reflection = false;
    layout::LayoutRepetition repetition;
    layout::PropertiesPtr properties;
    uint64_t source_offset = 0;
};

class RecordingSink : public layout::detail::EventSink {
public:
    using Polygon = RecordedPolygon;
    using Circle = RecordedCircle;
    using Path = RecordedPath;
    using Label = RecordedLabel;

    // With a collector, `refuse` names an event kind ("polygon", "circle", "path", "label",
    // "reference", "units") that stores `refusal` and returns false.
    explicit RecordingSink(ErrorHandler* error = nullptr) : error_(error) {}

    // The pattern of each event that can fail: log the call, store the arguments, then let
    // accept() decide. A refused event is therefore recorded as well, and tests can see what was
    // refused.
    bool set_units(const layout::Rational& ratio) override {
        calls.push_back("units");
        units.push_back(ratio);
        return accept("units");
    }
    // The index returned is what later events pass as `cell`. A repeated name gets a new entry and
    // index. Starting a cell does not go through accept(), so it cannot be refused and is not
    // counted by refuse_event.
    std::size_t begin_cell(const std::string& name) override {
        calls.push_back("cell " + name);
        cells.push_back(name);
        return cells.size() - 1;
    }
    bool add_polygon(std::size_t cell, bool rectangle, Layer layer, const layout::PointList& points,
                     const layout::LayoutRepetition& repetition, const layout::PropertiesPtr& properties,
                     uint64_t source_offset) override {
        calls.push_back("polygon");
        polygons.push_back({cell, rectangle, layer, points, repetition, properties, source_offset});
        return accept("polygon");
    }
    bool add_circle(std::size_t cell, Layer layer, int64_t x, int64_t y, int64_t radius,
                    const layout::LayoutRepetition& repetition, const layout::PropertiesPtr& properties,
                    uint64_t source_offset) override {
        calls.push_back("circle");
        circles.push_back({cell, layer, x, y, radius, repetition, properties, source_offset});
        return accept("circle");
    }
    bool add_path(std::size_t cell, Layer layer, const layout::PointList& points, int64_t width, bool width_scales,
                  uint32_t path_type, int64_t begin_extension, int64_t end_extension,
                  const layout::LayoutRepetition& repetition, const layout::PropertiesPtr& properties,
                  uint64_t source_offset) override {
        calls.push_back("path");
        paths.push_back({cell, layer, points, width, width_scales, path_type, begin_extension, end_extension,
                         repetition, properties, source_offset});
        return accept("path");
    }
    bool add_label(std::size_t cell, Layer layer, const layout::PointList& positions, const std::string& text,
                   int32_t anchor, double rotation, double magnification, bool x_reflection,
                   const layout::LayoutRepetition& repetition, const layout::PropertiesPtr& properties,
                   uint64_t source_offset) override {
        calls.push_back("label");
        labels.push_back({cell, layer, positions, text, anchor, rotation, magnification, x_reflection, repetition,
                          properties, source_offset});
        return accept("label");
    }
    // The event is stored whole, without a recorded struct of its own.
    bool add_reference(const layout::ReferenceEvent& reference) override {
        calls.push_back("reference");
        references.push_back(reference);
        return accept("reference");
    }
    void set_cell_properties(std::size_t cell, layout::PropertiesPtr&& properties) override {
        calls.push_back("cell properties " + std::to_string(cell));
        // Kept as a list of pairs, so a second call for the same cell shows up as another entry
        // instead of replacing the first.
        cell_properties.emplace_back(cell, std::move(properties));
    }
    void resolve_cell_names(const std::unordered_map<std::string, std::string>& names) override {
        calls.push_back("resolve names");
        // Replaces the whole map; names from an earlier call do not remain.
        renames = names;
    }
    bool has_dependency_cycle() const override {
        // Logged although the method is const, so tests can check when the cycle test was made
        // relative to the other events.
        calls.push_back("cycle test");
        return report_cycle;
    }

    // The name of a cell after `resolve_cell_names`.
    std::string final_name(std::size_t cell) const {
        // `cell` must be an index from begin_cell, as the lookup is unchecked. A name that is not
        // in the map is unchanged: with only A renamed to B, a cell C stays C.
        const auto found = renames.find(cells[cell]);
        return found == renames.end() ? cells[cell] : found->second;
    }

    // Makes the event with this index (counting every event that can fail, from 0) store `text`
    // in the collector and return false.
    void refuse_event(std::size_t index, std::string text) {
        // Works independently of `refuse`: an event is refused if either one matches. Index 2 lets
        // the first two events through and refuses the third.
        refused_index_ = index;
        refusal = std::move(text);
    }

    // Compared with the kind that each method passes to accept(). It refuses each event of that
    // kind, whereas refuse_event picks a single one.
    std::string refuse;
    // The message for both ways of refusing; refuse_event overwrites it.
    std::string refusal = "refused by the receiver";
    bool report_cycle = false;

    // Names of the calls in one common order, which the separate vectors below cannot show.
    // Mutable because has_dependency_cycle() is const and logs here too.
    mutable std::vector<std::string> calls;
    std::vector<layout::Rational> units;
    std::vector<std::string> cells;
    std::vector<RecordedPolygon> polygons;
    std::vector<RecordedCircle> circles;
    std::vector<RecordedPath> paths;
    std::vector<RecordedLabel> labels;
    std::vector<layout::ReferenceEvent> references;
    std::vector<std::pair<std::size_t, layout::PropertiesPtr>> cell_properties;
    std::unordered_map<std::string, std::string> renames;

private:
    bool accept(const char* kind) {
        // Counted before the kind is looked at, so events refused by kind also use up an index.
        // The post-increment gives the first event index 0.
        const bool refused_by_index = fallible_events_++ == refused_index_;
        if (refuse != kind && !refused_by_index) return true;
        // Without a collector the event still fails, just with no message stored.
        if (error_) error_->error(refusal);
        return false;
    }

    // Not owned and may be null; a collector that is given must outlive the sink.
    ErrorHandler* error_;
    std::size_t fallible_events_ = 0;
    // The default is an index that no test can reach, so no event is refused by index until
    // refuse_event is called.
    std::size_t refused_index_ = SIZE_MAX;
};

// "name=value" entries in insertion order, "; " between them, values as the properties text form
// writes them; "(none)" for a null pointer.
inline std::string properties_text(const layout::PropertiesPtr& properties) {
    // Keeps a missing property set distinct from one that exists but has no entries, which gives
    // an empty text.
    if (!properties) return "(none)";
    std::ostringstream out;
    bool first = true;
    for (const auto& [name, values] : properties->entries) {
        // A name with several values is repeated for each, as in "a=1; a=2", and a name without
        // values leaves no trace. `first` spans both loops, so the separator also appears between
        // names.
        for (const PropertyValue& value : values) {
            if (!first) out << "; ";
            first = false;
            out << name << "=";
            write_property_value(out, value);
        }
    }
    return out.str();
}

// Points as "(x,y)(x,y)...", the form the reader tests compare.
inline std::string points_text(const layout::PointList& points) {
    std::string text;
    // No separator between points: (3, -4) and (0, 7) give "(3,-4)(0,7)", and an empty list gives
    // an empty text.
    for (const Vector2i& p : points) text += "(" + std::to_string(p[0]) + "," + std::to_string(p[1]) + ")";
    return text;
}

}  // namespace tessel::test_support
