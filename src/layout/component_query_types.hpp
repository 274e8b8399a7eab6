// Value types taken and returned by the layer edits, hierarchy gathers and measurements of
// components and references.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/hash_combine.hpp"
#include "core/layer.hpp"
#include "core/vector.hpp"

namespace tessel {

class Label;
class Polygon;
class Structure;
struct ErrorHandler;

using LayerSet = std::unordered_set<Layer, LayerHash>;
// Source layer to target layer.
using LayerMap = std::unordered_map<Layer, Layer, LayerHash>;
// Names of components whose own content a gather leaves out.
using NameSet = std::unordered_set<std::string>;

// Gathered content: new objects owned by the caller, in the coordinates of the object asked.
using StructureList = std::vector<std::shared_ptr<Structure>>;
using StructuresByLayer = std::map<Layer, StructureList>;
using LabelList = std::vector<std::shared_ptr<Label>>;
using LabelsByLayer = std::map<Layer, LabelList>;

// Where the structures of one layer cross a slicing segment: the width of the crossing and the
// offset of its middle from the segment's centre (grid units).
struct SliceProfileEntry {
    int64_t width = 0;
    int64_t offset = 0;
    Layer layer;
    friend bool operator==(const SliceProfileEntry&, const SliceProfileEntry&) = default;
};

// A measured object and repetition element: (component, −1), or (reference, element index) with
// −1 for all elements. The object is only compared, never dereferenced.
struct MeasureKey {
    const void* object = nullptr;
    int64_t index = -1;
    friend bool operator==(const MeasureKey&, const MeasureKey&) = default;
};

struct MeasureKeyHash {
    std::size_t operator()(const MeasureKey& key) const {
        uint64_t seed = reinterpret_cast<uintptr_t>(key.object);
        hash_combine(seed, static_cast<uint64_t>(key.index));
        return static_cast<std::size_t>(seed);
    }
};

// Memos of one bounds or hull request: the caller makes them empty, makes one request and drops
// them. Keys hold neither the flags nor the layer filter of the request, so a pair of memos must
// never serve two requests that differ in those. Boxes are kept as the measurement works on them:
// a box with min above max holds nothing to bound.
using BoundsMemo = std::unordered_map<MeasureKey, Box2i, MeasureKeyHash>;
using HullMemo = std::unordered_map<MeasureKey, std::vector<Vector2i>, MeasureKeyHash>;

}  // namespace tessel
