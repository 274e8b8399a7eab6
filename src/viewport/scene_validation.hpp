// The check record of a scene whose bulk tables live in a mapped cache file.
#pragma once

#include <atomic>
#include <cstdint>

namespace tessel {

// Exists once per mapped scene and is shared by all its accessors; an in-memory scene has none.
// `failed` goes from 0 to 1 once, set by whichever reader first meets a bad index, an undecodable
// record or a damaged chunk, and is never cleared: a scene that failed once is unusable, so readers
// on other threads need no more than an atomic byte to agree on it. The chunk descriptors and the
// per-section chunk lists of the lazy chunk checks join this record beside the flag.
struct ViewportSceneValidation {
    std::atomic<uint8_t> failed{0};
};

}  // namespace tessel
