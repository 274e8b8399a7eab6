// The shared string table of the overlay definitions: every distinct text once, in order of first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tessel {

struct ErrorHandler;

inline constexpr uint64_t overlay_string_limit = 0xFFFFFFFF;  // texts, and bytes of all texts

class OverlayStringTable {
public:
    // True when `text` is in the table afterwards. A new text must be strict UTF-8 (the empty text
    // always is) and must keep the text count and the byte total within a u32; otherwise false after
    // "Viewport overlay string is not valid UTF-8." or "Viewport overlay string table exceeds the
    // packet limit." (first error wins). A text already present is not checked again.
    bool intern(std::string_view text, ErrorHandler& errors);
    // The index of an interned text; callers look up only what they interned.
    uint32_t index(std::string_view text) const;

    uint64_t count() const { return texts_.size(); }
    uint64_t byte_count() const { return bytes_; }
    // In index order.
    const std::vector<const std::string*>& texts() const { return texts_; }

private:
    // Looks texts up by view, so that a text already in the table costs no copy.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> indices_;
    std::vector<const std::string*> texts_;  // keys of `indices_`, whose nodes never move
    uint64_t bytes_ = 0;
};

}  // namespace tessel
