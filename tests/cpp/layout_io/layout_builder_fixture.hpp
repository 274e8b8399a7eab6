// A layout builder fed directly with reader events, and lookups into the components it makes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/global_config.hpp"
#include "core/properties.hpp"
#include "layout/circle.hpp"
#include "layout/component.hpp"
#include "layout/label.hpp"
#include "layout/path.hpp"
#include "layout/polygon.hpp"
#include "layout/rectangle.hpp"
#include "layout/reference.hpp"
#include "layout_io/layout_builder.hpp"

namespace tessel::layout::builder_fixture {

// Sets the configured grid for one test and restores it.
class GridGuard {
public:
    // Tests declare the guard before their BuilderRun, because the run calls grid_settings() while
    // it is being constructed.
    explicit GridGuard(int64_t grid) : saved_(global_config.grid) { global_config.grid = grid; }
    // Runs on each way out of the scope, including the early return of a failed ASSERT, so a
    // changed grid does not leak into later tests.
    ~GridGuard() { global_config.grid = saved_; }
    // A copy would restore the grid when it died, while the first guard was still in use.
    GridGuard(const GridGuard&) = delete;
    GridGuard& operator=(const GridGuard&) = delete;

private:
    int64_t saved_;
};

// One builder with its options; `units` grid units per file unit (numerator / denominator).
struct BuilderRun {
    // The defaults give a plain builder at one grid unit per file unit, so coordinates pass
    // through unchanged. With a numerator of 100, file coordinate 3 becomes 300.
    explicit BuilderRun(bool compact = false, int64_t numerator = 1, int64_t denominator = 1,
                        LayerFilter layer_set = {}, std::vector<std::string> names = {})
        : layers(std::move(layer_set)),
          cell_names(std::move(names)),
          builder(nullptr, layers, cell_names, compact, "", grid_settings(), errors) {
        Rational ratio;
        // EXPECT, because the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(make_rational(numerator, denominator, ratio, errors, "units"));
        builder.set_units(ratio);
    }

    // Cells are numbered in the order of begin_cell; an index past the last one throws
    // std::out_of_range.
    Component& component(std::size_t cell) { return *builder.cells.at(cell).component; }

    // Members are constructed in declaration order, so the builder must stay last: its constructor
    // receives the three above it.
    LayerFilter layers;
    std::vector<std::string> cell_names;
    ErrorHandler errors;
    CompactTesselBuilder builder;
};

// Steps are in file units and scaled by the builder. Divisors keep their defaults; a test that
// needs a fractional step sets them afterwards.
inline LayoutRepetition lattice(uint32_t columns, uint32_t rows, Vector2i column_step, Vector2i row_step) {
    LayoutRepetition repetition;
    repetition.kind = LayoutRepetition::lattice;
    repetition.columns = columns;
    repetition.rows = rows;
    repetition.column_step = column_step;
    repetition.row_step = row_step;
    return repetition;
}

inline LayoutRepetition explicit_offsets(std::vector<Vector2i> offsets) {
    LayoutRepetition repetition;
    repetition.kind = LayoutRepetition::explicit_offsets;
    repetition.offsets = std::move(offsets);
    return repetition;
}

// Rotation, properties and origin kind keep their defaults, and tests change them on the returned
// event. The target is a name and need not belong to a cell.
inline ReferenceEvent placement(std::size_t cell, std::string target, Vector2i origin,
                                LayoutRepetition repetition = {}) {
    ReferenceEvent event;
    event.cell_index = cell;
    event.target = std::move(target);
    event.origin = origin;
    event.repetition = std::move(repetition);
    return event;
}

// Makes a new object on each call, so two calls with equal arguments still give different
// pointers.
inline std::shared_ptr<Properties> properties_with(const std::string& key, int64_t value) {
    auto properties = std::make_shared<Properties>();
    properties->entries.insert(key, PropertyValues{PropertyValue(value)});
    return properties;
}

// Gives 0 for a layer the component has no entry for, where at() would throw.
inline std::size_t structure_count(const Component& component, Layer layer) {
    const auto found = component.structures.find(layer);
    return found == component.structures.end() ? 0 : found->second.size();
}

}  // namespace tessel::layout::builder_fixture
