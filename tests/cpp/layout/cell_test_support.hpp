// Shared helpers of the cell generator tests: typed views of generated structures and the messages
// of coordinates beyond the int64 range and of too many elements.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "../support/points.hpp"
#include "layout/circle.hpp"
#include "layout/polygon.hpp"
#include "layout/rectangle.hpp"

namespace tessel::cell_testing {

constexpr const char* range_message = "Cell geometry lies beyond the integer coordinate range.";
constexpr const char* count_message = "Cell would have more than 1048576 elements.";

// The structure as its expected kind; a kind mismatch fails the test before the cast is trusted.
template <typename Kind>
const Kind& as_kind(const std::shared_ptr<Structure>& s, StructureKind kind) {
    EXPECT_EQ(s->structure_kind(), kind);
    return static_cast<const Kind&>(*s);
}

inline const Rectangle& as_rectangle(const std::shared_ptr<Structure>& s) {
    return as_kind<Rectangle>(s, StructureKind::Rectangle);
}
inline const Polygon& as_polygon(const std::shared_ptr<Structure>& s) {
    return as_kind<Polygon>(s, StructureKind::Polygon);
}
inline const Circle& as_circle(const std::shared_ptr<Structure>& s) {
    return as_kind<Circle>(s, StructureKind::Circle);
}

}  // namespace tessel::cell_testing
