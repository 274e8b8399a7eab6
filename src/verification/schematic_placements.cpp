// Attaches recorded schematic placements to the schematic side of an LVS results document.
#include "verification/schematic_placements.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "verification/verification_text.hpp"

namespace tessel {
namespace {

// The instance index an instance line's name stands for: decimal digits only, within 64 bits.
std::optional<uint64_t> instance_index(std::string_view name) {
    if (name.empty()) return std::nullopt;
    uint64_t value = 0;
    constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
    for (char c : name) {
        // A sign, a space or a leading 'X' ends the match here, so "3" is an index while "X3",
        // "-3" and "R1" leave their subcircuit untouched.
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently. With value
        // 1844674407370955161, digit 5 passes and gives exactly the 64-bit maximum, while digit 6
        // lowers the bound to 1844674407370955160 and is refused.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

void place_subcircuits(nlohmann::json& subcircuits, const nlohmann::json& placements) {
    if (!subcircuits.is_array() || !placements.is_array()) return;
    for (nlohmann::json& subcircuit : subcircuits) {
        if (!subcircuit.is_object()) continue;
        const auto name = subcircuit.find("name");
        if (name == subcircuit.end() || !name->is_string()) continue;
        const std::optional<uint64_t> index = instance_index(name->get_ref<const std::string&>());
        // The bound must hold before the subscript below, because a const json array is not
        // range-checked by operator[]. It also makes the cast to std::size_t lossless.
        if (!index || *index >= placements.size()) continue;
        const nlohmann::json& recorded = placements[static_cast<std::size_t>(*index)];
        // Null marks an instance for which the writer emitted no line, so no "placement" key is
        // added for it.
        if (!recorded.is_null()) subcircuit["placement"] = recorded;
    }
}

}  // namespace

void schematic_to_json(nlohmann::json& document, const nlohmann::json& schematic_data) {
    if (schematic_data.is_null() || !schematic_data.is_object() || schematic_data.empty()) return;
    if (!document.is_object()) return;
    const auto schematic = document.find("schematic");
    if (schematic == document.end() || !schematic->is_object()) return;
    const auto circuits = schematic->find("circuits");
    if (circuits == schematic->end() || !circuits->is_array()) return;

    // Subcircuit names are case-blind in SPICE, and the reader may give them in either case.
    std::unordered_map<std::string, const nlohmann::json*> by_name;
    // Holds pointers into `schematic_data`, which stays unmodified while the map lives. If two
    // names agree once upper-cased, the first one iterated is kept.
    for (const auto& [name, placements] : schematic_data.items()) by_name.try_emplace(to_upper(name), &placements);

    for (nlohmann::json& circuit : *circuits) {
        if (!circuit.is_object()) continue;
        const auto name = circuit.find("name");
        if (name == circuit.end() || !name->is_string()) continue;
        const auto entry = by_name.find(to_upper(name->get_ref<const std::string&>()));
        // A circuit with no recorded subcircuit is passed over and the remaining circuits are
        // still handled.
        if (entry == by_name.end()) continue;
        const auto subcircuits = circuit.find("subcircuits");
        if (subcircuits != circuit.end()) place_subcircuits(*subcircuits, *entry->second);
    }
}

}  // namespace tessel
