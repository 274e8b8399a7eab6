// The abstract solid behind polyhedra, extruded structures and constructive solids: its kind, its
// medium, and the copy and bounds operations every solid provides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>

#include "core/base_type.hpp"
#include "core/error_handler.hpp"
#include "core/vector.hpp"

namespace tessel {

class CopyMemo;
class Medium;

// Switched on by equality, the stored forms and the Python wrapping. Each kind goes with one store
// type: Polyhedron 16, Extruded 17, ConstructiveSolid 18.
enum class Structure3DKind : int32_t { Polyhedron = 0, Extruded = 1, ConstructiveSolid = 2 };

// Lengths are int64 grid units (1e-5 user units). Solids are held through shared pointers and may
// be shared by several owners (constructive solids share their operands), so a solid is treated as
// a value: the core never changes one after building it, only the scripting layer's setters do.
class Structure3D : public BaseType {
public:
    ~Structure3D() override;

    Structure3DKind kind() const { return kind_; }

    // The copy of this solid within one copy operation: the copy already recorded in the memo, or
    // a new one (same medium object, deep-copied properties, no identity) that is recorded there.
    // `deep` also copies the structures the solid refers to, through the same memo.
    virtual std::shared_ptr<Structure3D> copy(bool deep, CopyMemo& memo) const = 0;
    // The smallest integer box around the solid, computed on each call. Problems of referred
    // structures are reported into `errors`; a box is returned anyway.
    virtual Box3i bounds(ErrorHandler& errors) const = 0;

    // The material. Set for every solid a user or a store holds; only transient meshes made for the
    // solver conversion carry none.
    std::shared_ptr<Medium> medium;

protected:
    Structure3D(StoreType store_type, Structure3DKind kind, std::shared_ptr<Medium> solid_medium);
    Structure3D(const Structure3D&) = default;
    Structure3D& operator=(const Structure3D&) = default;

    // Steps 1 and 3 of every `copy`: the recorded copy of this solid, if any, and the recording of
    // a new one with this solid's properties deep-copied into it.
    std::shared_ptr<Structure3D> recorded_copy(CopyMemo& memo) const;
    void record_copy(CopyMemo& memo, const std::shared_ptr<Structure3D>& copy) const;

private:
    Structure3DKind kind_;
};

// The box that grows from nothing: min at the top of the range, max at the bottom.
inline constexpr Box3i empty_box3() {
    constexpr int64_t lo = INT64_MIN;
    constexpr int64_t hi = INT64_MAX;
    return Box3i{Vector3i{{hi, hi, hi}}, Vector3i{{lo, lo, lo}}};
}

// Grows `box` to cover `other` (min of the mins, max of the maxes, axis by axis).
inline void include_box(Box3i& box, const Box3i& other) {
    for (std::size_t i = 0; i < 3; ++i) {
        if (other.min[i] < box.min[i]) box.min[i] = other.min[i];
        if (other.max[i] > box.max[i]) box.max[i] = other.max[i];
    }
}

}  // namespace tessel
