// The check record of a scene whose bulk tables live in a mapped sidecar.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "viewport/sidecar/sidecar_format.hpp"

namespace tessel {

inline constexpr uint8_t sidecar_chunk_unchecked = 0;
inline constexpr uint8_t sidecar_chunk_checking = 1;
inline constexpr uint8_t sidecar_chunk_valid = 2;
inline constexpr uint8_t sidecar_chunk_invalid = 3;

// One chunk with where its bytes lie in the mapping (checked against the mapping when the record
// was made) and its check state, 0 -> 1 -> 2 or 3 once.
struct SidecarCheckedChunk {
    SidecarChunk descriptor;
    const uint8_t* bytes = nullptr;
    std::atomic<uint8_t> state{sidecar_chunk_unchecked};
};

// Exists once per mapped scene and is shared by all its accessors; an in-memory scene has none.
// `failed` goes from 0 to 1 once, set by whichever reader first meets a bad index, an undecodable
// record or a damaged chunk, and is never cleared: a scene that failed once is unusable, so readers
// on other threads need no more than an atomic byte to agree on it. Chunk states are the only other
// shared mutable state; the chunk lists never change after `make_sidecar_validation`.
struct ViewportSceneValidation {
    std::atomic<uint8_t> failed{0};
    // The first failure that named itself (sidecar_failure.hpp), 0 while none has; set, once,
    // before `failed`, so a reader that sees the flag finds it.
    std::atomic<uint64_t> first_failure{0};
    // Chunk checks started, one per chunk at most: what a scene's first touches cost, for
    // diagnostics and for the tests that hold it to one check per chunk.
    std::atomic<uint64_t> chunk_checks{0};
    std::unique_ptr<SidecarCheckedChunk[]> chunks;
    uint64_t chunk_count = 0;
    // Per section id (1..16; entry 0 unused): indices into `chunks`, by first element.
    std::array<std::vector<uint64_t>, sidecar_section_count + 1> section_chunks;
};

}  // namespace tessel
