// A whole viewport cache file mapped read-only into memory, kept mapped while anything refers to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tessel {

class ViewportSidecarMapping;
std::shared_ptr<ViewportSidecarMapping> map_viewport_sidecar(const std::string& path);

// Made only by `map_viewport_sidecar`, shared by `shared_ptr` between the scene, its direct field
// and the loaders that read it. Nothing writes through the mapping. The file is replaced only by a
// rename, never rewritten, so the mapped bytes stay those that were checked; a file truncated
// behind the program's back would fault on access, which no reader can guard against.
class ViewportSidecarMapping {
public:
    // Only the mapping function can name one, so every object owns a real mapping to unmap.
    class Key {
        friend std::shared_ptr<ViewportSidecarMapping> map_viewport_sidecar(const std::string& path);
        Key() = default;
    };
    ViewportSidecarMapping(Key, const uint8_t* base, uint64_t length) : base_(base), length_(length) {}
    ~ViewportSidecarMapping();
    ViewportSidecarMapping(const ViewportSidecarMapping&) = delete;
    ViewportSidecarMapping& operator=(const ViewportSidecarMapping&) = delete;

    const uint8_t* data() const { return base_; }
    uint64_t length() const { return length_; }  // at least 1

    // Tells the system that the mapped pages are not needed for now, after the owner has read and
    // checked what it needs; later reads fault them in again from the file.
    void release_pages() const;
    // The same for the whole pages inside [begin, end) (pointers into the mapping), so that a pass
    // over a large table holds only the pages it is reading.
    void release_pages(const uint8_t* begin, const uint8_t* end) const;

private:
    const uint8_t* base_;
    uint64_t length_;
};

// Maps the regular file at `path` whole. Empty for every failure, silently: a missing or
// unreadable file, one that is not a regular file, an empty one, one whose size changed while it
// was being mapped, or a failed mapping call; the caller treats that as a cache miss.
std::shared_ptr<ViewportSidecarMapping> map_viewport_sidecar(const std::string& path);

}  // namespace tessel
