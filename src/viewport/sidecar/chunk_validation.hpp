// Lazy checks of a mapped scene's chunks: the chunk table built from a sidecar's manifest, and the
// lookup through which every mapped read reaches its bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "viewport/sidecar/sidecar_format.hpp"

namespace tessel {

class ViewportScene;
struct ViewportPlacementRecord;
struct ViewportSceneValidation;

// The check record of a scene mapped from `file` (the whole mapped file, whose layout was read with
// `read_sidecar_layout`), from the manifest's chunk descriptors in file order. Null when the
// descriptors do not describe the file exactly: a chunk of a section or element type that has no
// chunks, descriptors out of order, a chunk that is empty, not a whole number of elements, not full
// though another of its kind follows, or whose first element does not match its offset, and
// chunked sections not covered by their chunks byte for byte. `bucket_head_count` is where the
// spatial entries start in section 15. What passes here can be read without leaving the mapping;
// whether the bytes are right is checked per chunk on first use.
std::shared_ptr<ViewportSceneValidation> make_sidecar_validation(std::span<const SidecarChunk> descriptors,
                                                                 const uint8_t* file, const SidecarLayout& layout,
                                                                 uint64_t bucket_head_count);

struct SidecarCheckedChunk;

// The chunk holding element `index` of a section and element type (spatial entries counted from 0),
// once it is valid; null, with the scene marked failed, otherwise (and for a scene without a check
// record). For readers that keep a chunk's range to spare themselves a lookup per element.
const SidecarCheckedChunk* valid_sidecar_chunk(const ViewportScene& scene, uint32_t section, uint32_t element_type,
                                               uint64_t index);

// The bytes of element `index` of a section and element type (spatial entries counted from 0),
// once its chunk is valid; null, with the scene marked failed, when the scene has no check record,
// the index lies in no chunk, or the chunk fails its hash or its checks. `size` bytes remain there.
const uint8_t* sidecar_element_bytes(const ViewportScene& scene, uint32_t section, uint32_t element_type,
                                     uint64_t index, uint64_t& size);

// Whether placement record `index`, decoded from a mapped scene, is one its chunk check accepts
// (but for the running count of repetition points): its parent is the cell whose range holds the
// index, its child lies a level deeper, its scaling is positive, its repetition is usable and it
// has no more instances than the whole scene. The scene's walks rest on it (no cycle, no walk
// longer than the scene's instances); it holds for every read, also of bytes that changed under
// the mapping after their chunk was checked.
bool mapped_placement_fits(const ViewportScene& scene, uint64_t index, const ViewportPlacementRecord& record);

// Geometry record `index` of a mapped scene with its flags word (bit 0 quad-coded, bits 1..31 the
// quad-coded geometries before it), after its chunk is valid; false, the scene marked failed, when
// the chunk fails or the record does not decode.
bool read_mapped_geometry(const ViewportScene& scene, uint64_t index, ViewportGeometryRecord& out, uint32_t& flags);

}  // namespace tessel
