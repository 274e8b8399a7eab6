// A whole viewport sidecar (or direct-field file) mapped read-only into memory, kept mapped while anything refers to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tessel {

class ViewportSidecarMapping;
std::shared_ptr<ViewportSidecarMapping> map_viewport_sidecar(const std::string& path);

// What tells a mapped file's state apart: its identity, size, and the times of its last write and
// last change (a write whose modification time was set back still moves the change time).
struct MappedFileState {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modified_seconds = 0;
    int64_t modified_nanoseconds = 0;
    int64_t changed_seconds = 0;
    int64_t changed_nanoseconds = 0;
    friend bool operator==(const MappedFileState&, const MappedFileState&) = default;
};

// Made only by `map_viewport_sidecar`, shared by `shared_ptr` between the scene, its direct field
// and the loaders that read it. Nothing writes through the mapping, and this program replaces the
// file only by a rename, which leaves the mapped bytes alone. Someone else may still rewrite or
// truncate it in place (`cp` over it, `truncate`, a cache cleaner): a page past a shortened end
// faults on access, and rewritten bytes are no longer those that were checked. Readers therefore
// ask `unchanged` before they touch bytes not yet checked and at the start and end of every
// request, and give the scene up when it says no; the mapping keeps its file open for that.
class ViewportSidecarMapping {
public:
    // Only the mapping function can name one, so every object owns a real mapping to unmap.
    class Key {
        friend std::shared_ptr<ViewportSidecarMapping> map_viewport_sidecar(const std::string& path);
        Key() = default;
    };
    ViewportSidecarMapping(Key, const uint8_t* base, uint64_t length, int descriptor, const MappedFileState& state)
        : base_(base), length_(length), descriptor_(descriptor), state_(state) {}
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

    // Whether the file is as it was when it was mapped: same size, same modification time and,
    // while a name still leads to it, the same change time (unlinking the file, as a rename of
    // another file over its name does, changes that time but none of its bytes). One `fstat`; a
    // file that cannot be asked counts as changed.
    bool unchanged() const;

    // Takes the name `path` away from the mapped file, so that no later open maps it again, when
    // that name still leads to this file (same device and inode); a file put under the name since,
    // a newer sidecar say, keeps it. True when the name was removed. The mapping itself stays
    // valid, and an unlinked file still counts as unchanged. Between the check and the removal
    // another file may be renamed over the name and lose it in turn: that costs the next open a
    // rebuild, and scenes mapping that file keep it, as they do when a rebuild replaces it.
    bool unlink_if_named(const std::string& path) const noexcept;

private:
    const uint8_t* base_;
    uint64_t length_;
    int descriptor_;
    MappedFileState state_;
};

// Maps the regular file at `path` whole and keeps it open. Empty for every failure, silently: a
// missing or unreadable file, one that is not a regular file, an empty one, one that changed while
// it was being mapped, or a failed mapping call; the caller treats that as a cache miss.
std::shared_ptr<ViewportSidecarMapping> map_viewport_sidecar(const std::string& path);

}  // namespace tessel
