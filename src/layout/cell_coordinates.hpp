// Narrowing of the coordinates that cell generators derive from their inputs: 128-bit integer sums
// and rounded doubles that must land in the int64 range before they become geometry; and the bound
// on the number of elements of one cell.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "core/error_handler.hpp"
#include "core/exact_arithmetic.hpp"
#include "core/units.hpp"

namespace tessel {

// Collects whether every value it narrowed fitted. Values that do not fit (and doubles that are
// not finite) become 0 and clear `ok`; the generator checks `report` before it builds anything
// from them, so no such value ever reaches a structure.
class CellCoordinates {
public:
    int64_t operator()(int128 value) {
        if (value < std::numeric_limits<int64_t>::min() || value > std::numeric_limits<int64_t>::max()) {
            ok_ = false;
            return 0;
        }
        return static_cast<int64_t>(value);
    }
    // llround of a double, refused when it is not finite or beyond the int64 range.
    int64_t round(double value) {
        int64_t out = 0;
        if (round_to_int64(value, out) != Rounding::ok) ok_ = false;
        return out;
    }
    // User lengths (µm) to grid units.
    int64_t units(double user_length) { return round(user_length * units_per_user_length); }

    // Marks a value derived without narrowing (a non-finite intermediate) as not fitting.
    void refuse() { ok_ = false; }

    bool ok() const { return ok_; }
    // Reports "Cell geometry lies beyond the integer coordinate range." once something did not
    // fit; true while everything fitted.
    bool report(ErrorHandler& errors) const {
        if (ok_) return true;
        errors.error("Cell geometry lies beyond the integer coordinate range.");
        return false;
    }

private:
    bool ok_ = true;
};

// Most elements (periods, ports, markers, teeth) of one generated cell. Each becomes an object of a
// few hundred bytes with its Python wrapper, and a million periods of even a sub-micrometre grating
// span tens of centimetres, beyond any chip; a larger count would only fill the memory, so it is
// refused before anything is made.
inline constexpr uint64_t max_cell_elements = uint64_t(1) << 20;

// Reports "Cell would have more than 1048576 elements." when `count` exceeds `max_cell_elements`;
// true while it does not.
inline bool check_cell_elements(int128 count, ErrorHandler& errors) {
    if (count <= int128(max_cell_elements)) return true;
    errors.error("Cell would have more than " + std::to_string(max_cell_elements) + " elements.");
    return false;
}

}  // namespace tessel
