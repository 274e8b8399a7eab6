// Where the squared magnitude re*re + im*im of a complex double can stand in for its absolute value.
#pragma once

namespace tessel {

// A square in [2^-960, 2^960] came from parts none of whose squares overflowed, and a part whose
// square underflowed is worth less than 2^-1073 there: the square is |z|^2 within three roundings
// (2^-52 + 2^-106 relative), and its root |z| within 2^-52 + 2^-104, as glibc's std::abs (hypot) is
// within 2^-52. Outside the range, and for infinities and NaN, only std::abs can be trusted.
inline constexpr double largest_trusted_square = 0x1p960;
inline constexpr double smallest_trusted_square = 0x1p-960;

}  // namespace tessel
