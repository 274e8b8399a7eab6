// Fixed-size coordinate vectors and axis-aligned boxes, over an element type and a dimension.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tessel {

// Plain value types whose components start at zero; sums, differences and equality go component by
// component. Indexes and integer overflow are unchecked, so callers keep both in range.
template <typename T, std::size_t N>
struct Vector {
    std::array<T, N> c{};

    constexpr T& operator[](std::size_t i) { return c[i]; }
    constexpr const T& operator[](std::size_t i) const { return c[i]; }

    constexpr Vector& operator+=(const Vector& o) {
        for (std::size_t i = 0; i < N; ++i) c[i] += o.c[i];
        return *this;
    }
    constexpr Vector& operator-=(const Vector& o) {
        for (std::size_t i = 0; i < N; ++i) c[i] -= o.c[i];
        return *this;
    }
    // The left operand arrives by value, so the sum builds in that copy.
    friend constexpr Vector operator+(Vector a, const Vector& b) { return a += b; }
    friend constexpr Vector operator-(Vector a, const Vector& b) { return a -= b; }
    // Exact even for doubles: a NaN component makes a vector unequal to itself.
    friend constexpr bool operator==(const Vector&, const Vector&) = default;
};

// Nothing orders the corners, so whoever fills a box keeps min at or below max.
template <typename T, std::size_t N>
struct Box {
    Vector<T, N> min{};
    Vector<T, N> max{};
    friend constexpr bool operator==(const Box&, const Box&) = default;
};

using Vector2d = Vector<double, 2>;
using Vector3d = Vector<double, 3>;
using Vector2i = Vector<int64_t, 2>;
using Box2i = Box<int64_t, 2>;
using Box2d = Box<double, 2>;
using Vector3i = Vector<int64_t, 3>;
using Box3i = Box<int64_t, 3>;

}  // namespace tessel
