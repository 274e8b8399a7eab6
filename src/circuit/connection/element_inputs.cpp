// Numbering the input entries of a connection: names by their text, port-modes by instance and name,
// entries by their two port-modes.
#include "circuit/connection/element_inputs.hpp"

#include <charconv>

#include "core/fnv1a.hpp"

namespace tessel {

namespace {

// Packing keeps both numbers whole and in order, so different pairs never share a key: (1, 2)
// gives 0x100000002, (2, 1) gives 0x200000001.
uint64_t pair_key(uint32_t high, uint32_t low) { return (uint64_t(high) << 32) | low; }

// The mode of a name as a connection spells it: the digits after the last '@', without a leading
// zero, within 64 bits; `at` receives where the port ends. False for any other name.
bool split_mode(std::string_view name, std::size_t& at, uint64_t& mode) {
    at = name.rfind('@');
    // An '@' at the very end is refused here, which also makes the read of `*first` below valid.
    if (at == std::string_view::npos || at + 1 == name.size()) return false;
    const char* first = name.data() + at + 1;
    const char* last = name.data() + name.size();
    // One spelling per mode: "a@0" passes, "a@01" does not.
    if (*first < '0' || *first > '9' || (*first == '0' && last - first > 1)) return false;
    auto [end, error] = std::from_chars(first, last, mode, 10);
    // Digits followed by anything else, as in "a@1x", stop before `last`; a number beyond 64 bits
    // sets `error`.
    return error == std::errc() && end == last;
}

}  // namespace

uint64_t ElementInputs::TextNumbers::hash(std::string_view text) {
    return fnv1a64(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

uint32_t ElementInputs::TextNumbers::find(std::string_view text) const {
    // Different texts can share a hash, so the chain is walked and the text itself decides.
    for (uint32_t n = first_of_hash_.find(hash(text)); n != absent; n = next_of_hash_[n])
        if (texts_[n] == text) return n;
    return absent;
}

uint32_t ElementInputs::TextNumbers::add(std::string_view text) {
    const uint64_t h = hash(text);
    const auto number = static_cast<uint32_t>(texts_.size());
    auto [first, inserted] = first_of_hash_.try_emplace(h, number);
    if (!inserted) {
        for (uint32_t n = first; n != absent; n = next_of_hash_[n])
            if (texts_[n] == text) return n;
    }
    // The new text becomes the head of its hash's chain: if text 3 shares a hash with text 0, its
    // next is 0 and the head becomes 3. This list must grow in step with `texts_`, as both are
    // indexed by number.
    next_of_hash_.push_back(inserted ? absent : first);
    first = number;
    texts_.emplace_back(text);
    return number;
}

void ElementInputs::reserve(std::size_t count) {
    entry_numbers_.reserve(count);
    entries_.reserve(count);
}

uint32_t ElementInputs::name(std::string_view text) {
    const uint32_t number = names_.add(text);
    // Numbers are handed out consecutively, so one equal to the size belongs to a new name; a
    // known name keeps its parts.
    if (number == name_parts_.size()) {
        NameParts parts;
        std::size_t at = 0;
        if (split_mode(text, at, parts.mode)) parts.port = ports_.add(text.substr(0, at));
        name_parts_.push_back(parts);
    }
    return number;
}

uint32_t ElementInputs::instance_of(uint64_t instance) {
    auto [number, inserted] = instance_numbers_.try_emplace(instance, static_cast<uint32_t>(instances_.size()));
    if (inserted) instances_.push_back(instance);
    return number;
}

uint32_t ElementInputs::port_mode_of(uint32_t instance, uint32_t name) {
    auto [number, inserted] =
        port_mode_numbers_.try_emplace(pair_key(instance, name), static_cast<uint32_t>(port_modes_.size()));
    if (inserted) port_modes_.push_back({instance, name});
    return number;
}

bool ElementInputs::add(uint64_t first_instance, uint32_t first_name, uint64_t second_instance,
                        uint32_t second_name, const std::complex<double>* values) {
    const uint32_t first = port_mode_of(instance_of(first_instance), first_name);
    const uint32_t second = port_mode_of(instance_of(second_instance), second_name);
    // The pair is ordered, so (first, second) and (second, first) are separate entries. A repeated
    // pair returns false and leaves the earlier entry's values in place.
    if (!entry_numbers_.try_emplace(pair_key(first, second), static_cast<uint32_t>(entries_.size())).second)
        return false;
    // Only the pointer is stored, so the values must outlive their use through this entry.
    entries_.push_back({first, second, values});
    return true;
}

}  // namespace tessel
