// The symbol ids of one SVG drawing: each (component, depth) pair is defined once as a group and
// every placement of it is a use element pointing at that group.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessel {

class Component;
struct ErrorHandler;

// A component (by identity) drawn with `depth` levels of references left to draw as placed groups;
// −1 for no limit.
struct SvgSymbolKey {
    const Component* component = nullptr;
    int64_t depth = -1;
    friend bool operator==(const SvgSymbolKey&, const SvgSymbolKey&) = default;
};

struct SvgSymbolKeyHash {
    std::size_t operator()(const SvgSymbolKey& key) const noexcept;
};

// From (component, depth) to the id of its group, in insertion order. One map serves one drawing:
// the caller makes it empty and keeps the drawn hierarchy alive while it is used, since the map
// refers to components without owning them. Generated ids are "C" and the number of entries held
// before the new one; partial drawings store given ids (TRQ ids) instead.
class SvgSymbolMap {
public:
    // Draws the declared connectivity of a component at the end of its group. The connectivity
    // code provides it (layout cannot call that code), so a drawing without one has no overlay.
    using Overlay = std::function<void(std::ostream& group, const Component& component, ErrorHandler& errors)>;

    SvgSymbolMap() = default;
    explicit SvgSymbolMap(Overlay overlay) : overlay_(std::move(overlay)) {}

    // The overlay every group of this drawing ends with; empty when none was given.
    const Overlay& overlay() const { return overlay_; }

    struct Entry {
        SvgSymbolKey key;
        std::string id;
    };

    // The id stored under the key; none when absent.
    std::optional<std::string> find(const SvgSymbolKey& key) const;
    // The position of the key in insertion order; none when absent.
    std::optional<std::size_t> position(const SvgSymbolKey& key) const;
    // The id stored under the key, after storing `id` there when the key is absent.
    std::string insert(const SvgSymbolKey& key, std::string id);
    // The id stored under the key, after storing a generated id there when the key is absent.
    std::string insert_generated(const SvgSymbolKey& key);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // Entries by position; a position is valid below `size()`, and an entry's position never changes.
    const Entry& operator[](std::size_t position) const { return entries_[position]; }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }

private:
    Overlay overlay_;
    std::vector<Entry> entries_;
    std::unordered_map<SvgSymbolKey, std::size_t, SvgSymbolKeyHash> positions_;
};

// Appends to `defs` the group definition of every entry of `symbols`, in insertion order, except the
// entry at position `skip` (the drawing's own group, when it has one): each drawn by
// `Component::to_svg` as a nested group of a referenced component (not partial, not top level) with
// `draw_labels` and `light_page`. Drawing a definition may add entries; those are drawn in turn, so
// every entry is defined when this returns. `top_depth` is the depth the drawing started from: a
// limited drawing whose definitions would nest more than `reference_nesting_limit` levels below
// it (a reference cycle drawn with a very large depth) is reported and the deeper entries stay
// undefined.
void write_svg_symbol_definitions(std::string& defs, SvgSymbolMap& symbols, std::optional<std::size_t> skip,
                                  int64_t top_depth,
                                  bool draw_labels, bool light_page, ErrorHandler& errors);

}  // namespace tessel
