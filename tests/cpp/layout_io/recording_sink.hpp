// A receiver of layout reader events that records every event in plain structs, for reader tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "layout_io/rational.hpp"
#include "layout_io/reader_events.hpp"

namespace tessel::test_support {

class RecordingSink : public layout::detail::EventSink {
public:
    struct Polygon {
        std::size_t cell = 0;
        bool rectangle = false;
        Layer layer;
        layout::PointList points;
        layout::LayoutRepetition repetition;
        layout::PropertiesPtr properties;
        uint64_t source_offset = 0;
    };
    struct Circle {
        std::size_t cell = 0;
        Layer layer;
        int64_t center_x = 0;
        int64_t center_y = 0;
        int64_t radius = 0;
        layout::LayoutRepetition repetition;
        layout::PropertiesPtr properties;
        uint64_t source_offset = 0;
    };
    struct Path {
        std::size_t cell = 0;
        Layer layer;
        layout::PointList points;
        int64_t width = 0;
        bool width_scales = true;
        uint32_t path_type = 0;
        int64_t begin_extension = 0;
        int64_t end_extension = 0;
        layout::LayoutRepetition repetition;
        layout::PropertiesPtr properties;
        uint64_t source_offset = 0;
    };
    struct Label {
        std::size_t cell = 0;
        Layer layer;
        layout::PointList positions;
        std::string text;
        int32_t anchor = 0;
        double rotation = 0;
        double magnification = 1;
        bool x_reflection = false;
        layout::LayoutRepetition repetition;
        layout::PropertiesPtr properties;
        uint64_t source_offset = 0;
    };

    // `error` is the collector into which a refused event stores its message (the receiver's own
    // collector, as the layout builder has); may be null when nothing is refused.
    explicit RecordingSink(ErrorHandler* error = nullptr) : error_(error) {}

    bool set_units(const layout::Rational& ratio) override {
        events.push_back("units");
        units.push_back(ratio);
        return accept();
    }
    std::size_t begin_cell(const std::string& name) override {
        events.push_back("cell " + name);
        cells.push_back(name);
        return cells.size() - 1;
    }
    bool add_polygon(std::size_t cell, bool rectangle, Layer layer, const layout::PointList& points,
                     const layout::LayoutRepetition& repetition, const layout::PropertiesPtr& properties,
                     uint64_t source_offset) override {
        events.push_back("polygon");
        polygons.push_back({cell, rectangle, layer, points, repetition, properties, source_offset});
        return accept();
    }
    bool add_circle(std::size_t cell, Layer layer, int64_t center_x, int64_t center_y, int64_t radius,
                    const layout::LayoutRepetition& repetition, const layout::PropertiesPtr& properties,
                    uint64_t source_offset) override {
        events.push_back("circle");
        circles.push_back({cell, layer, center_x, center_y, radius, repetition, properties, source_offset});
        return accept();
    }
    bool add_path(std::size_t cell, Layer layer, const layout::PointList& points, int64_t width, bool width_scales,
                  uint32_t path_type, int64_t begin_extension, int64_t end_extension,
                  const layout::LayoutRepetition& repetition, const layout::PropertiesPtr& properties,
                  uint64_t source_offset) override {
        events.push_back("path");
        paths.push_back({cell, layer, points, width, width_scales, path_type, begin_extension, end_extension,
                         repetition, properties, source_offset});
        return accept();
    }
    bool add_label(std::size_t cell, Layer layer, const layout::PointList& positions, const std::string& text,
                   int32_t anchor, double rotation, double magnification, bool x_reflection,
                   const layout::LayoutRepetition& repetition, const layout::PropertiesPtr& properties,
                   uint64_t source_offset) override {
        events.push_back("label");
        labels.push_back({cell, layer, positions, text, anchor, rotation, magnification, x_reflection, repetition,
                          properties, source_offset});
        return accept();
    }
    bool add_reference(const layout::ReferenceEvent& reference) override {
        events.push_back("reference");
        references.push_back(reference);
        return accept();
    }
    void set_cell_properties(std::size_t cell, layout::PropertiesPtr&& properties) override {
        events.push_back("cell properties");
        cell_properties.emplace_back(cell, std::move(properties));
    }
    void resolve_cell_names(const std::unordered_map<std::string, std::string>& names) override {
        events.push_back("resolve names");
        resolved_names.emplace_back(names.begin(), names.end());
    }
    bool has_dependency_cycle() const override {
        ++cycle_queries;
        return report_cycle;
    }

    // Makes the event with this index (counting every event that can fail, from 0) store
    // `refusal` in the collector and return false.
    void refuse_event(std::size_t index, std::string refusal) {
        refused_index_ = index;
        refusal_ = std::move(refusal);
    }

    std::vector<std::string> events;  // one entry per event, in order ("cell <name>" for cells)
    std::vector<layout::Rational> units;
    std::vector<std::string> cells;
    std::vector<Polygon> polygons;
    std::vector<Circle> circles;
    std::vector<Path> paths;
    std::vector<Label> labels;
    std::vector<layout::ReferenceEvent> references;
    std::vector<std::pair<std::size_t, layout::PropertiesPtr>> cell_properties;
    std::vector<std::map<std::string, std::string>> resolved_names;
    bool report_cycle = false;
    mutable std::size_t cycle_queries = 0;

private:
    bool accept() {
        if (fallible_events_++ != refused_index_) return true;
        if (error_ && !error_->has_error()) error_->error(refusal_);
        return false;
    }

    ErrorHandler* error_ = nullptr;
    std::size_t fallible_events_ = 0;
    std::size_t refused_index_ = SIZE_MAX;
    std::string refusal_;
};

}  // namespace tessel::test_support
