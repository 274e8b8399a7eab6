// Symbol ids of SVG drawings and the definitions of the groups they name.
#include "layout/svg_symbol_map.hpp"

#include <cstdint>
#include <utility>

#include "core/error_handler.hpp"
#include "core/hash_combine.hpp"
#include "layout/component.hpp"
#include "layout/hierarchy_walk.hpp"

namespace tessel {

std::size_t SvgSymbolKeyHash::operator()(const SvgSymbolKey& key) const noexcept {
    uint64_t seed = reinterpret_cast<uintptr_t>(key.component);
    hash_combine(seed, static_cast<uint64_t>(key.depth));
    return static_cast<std::size_t>(seed);
}

std::optional<std::string> SvgSymbolMap::find(const SvgSymbolKey& key) const {
    const auto it = positions_.find(key);
    if (it == positions_.end()) return std::nullopt;
    return entries_[it->second].id;
}

std::optional<std::size_t> SvgSymbolMap::position(const SvgSymbolKey& key) const {
    const auto it = positions_.find(key);
    if (it == positions_.end()) return std::nullopt;
    return it->second;
}

std::string SvgSymbolMap::insert(const SvgSymbolKey& key, std::string id) {
    const auto [it, added] = positions_.try_emplace(key, entries_.size());
    if (added) entries_.push_back(Entry{key, std::move(id)});
    return entries_[it->second].id;
}

std::string SvgSymbolMap::insert_generated(const SvgSymbolKey& key) {
    if (const auto it = positions_.find(key); it != positions_.end()) return entries_[it->second].id;
    std::string id = "C";
    id += std::to_string(entries_.size());
    return insert(key, std::move(id));
}

void write_svg_symbol_definitions(std::string& defs, SvgSymbolMap& symbols, std::optional<std::size_t> skip,
                                  int64_t top_depth, bool draw_labels, bool light_page, ErrorHandler& errors) {
    // Entries keep their positions and new ones go to the end, so one pass in insertion order
    // reaches every entry, those added by the definitions drawn on the way included.
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const SvgSymbolKey key = symbols[i].key;
        if (i == skip || !key.component) continue;
        // A limited depth counts down by one per level, so the levels below the top are the depth
        // spent. Only a cycle makes that exceed the hierarchy's height, and it would define a new
        // group per level for as many levels as the depth allows.
        if (top_depth >= 0 && key.depth >= 0 && key.depth < top_depth &&
            uint64_t(top_depth - key.depth) > reference_nesting_limit) {
            errors.error(nesting_too_deep_message());
            return;
        }
        defs += key.component->to_svg(symbols, false, true, false, draw_labels, key.depth, light_page, errors);
    }
}

}  // namespace tessel
