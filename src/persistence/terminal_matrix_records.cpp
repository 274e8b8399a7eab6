// Stored forms of the Y, Z and MNA matrices: the vxf record (kinds 34, 33, 35), whose terminals are
// records of their own, and the JSON object, which holds its terminals inline.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "layout/terminal.hpp"
#include "network/terminal_matrix.hpp"
#include "persistence/json_values.hpp"
#include "persistence/matrix_fields.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

// Stores the matrices of the three tags through one set of templates, in which the tag supplies
// the type number. Frequencies and elements go through the shared matrix helpers, and terminals
// follow as named entries: a location in the vxf record, a nested object in JSON. The vxf payload
// is positional, so its reader must follow the writer's order. Both readers tolerate a terminal
// that fails to load: the matrix is still returned, with a null entry under that name, so callers
// must check the handler as well as the result.
constexpr uint8_t record_version = 0;
// Least bytes of a (name, location) entry: a name length and a location.
constexpr uint64_t min_terminal_entry_bytes = 2;

}  // namespace

// The matrix must not be null. Terminals are written in the map's order, and a name is kept
// together with its location, so the reader can rebuild the map without relying on position.
template <typename Tag>
void Record<TerminalMatrix<Tag>>::write_vxf(VxfStream& stream, std::ostream& out,
                                            const std::shared_ptr<TerminalMatrix<Tag>>& matrix,
                                            ErrorHandler& errors) {
    const TerminalMatrix<Tag>& m = *matrix;
    stream.write_record_header(out, matrix, record_version, errors);
    write_matrix_fields(out, m.frequencies, m.elements);
    write_varint(out, m.terminals.size());
    for (const auto& [name, terminal] : m.terminals) {
        write_cut_vxf_string(out, name);
        write_varint(out, stream.write_object(terminal, false, errors));
    }
}

template <typename Tag>
std::shared_ptr<TerminalMatrix<Tag>> Record<TerminalMatrix<Tag>>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    auto result = std::make_shared<TerminalMatrix<Tag>>();
    TerminalMatrix<Tag>& m = *result;
    if (!stream.read_record_header(uint8_t(Tag::store_type), record_version, m.properties, errors)) return nullptr;
    if (!read_matrix_fields(stream, m.frequencies, m.elements, errors)) return nullptr;
    uint64_t count = 0;
    // The least entry size bounds the count by the input left: 7 bytes can hold at most 3 entries,
    // so a larger count is refused before the loop starts.
    if (!stream.read_count(count, min_terminal_entry_bytes, errors)) return nullptr;
    for (uint64_t i = 0; i < count; ++i) {
        std::string name;
        if (!stream.read_text(name, errors)) return nullptr;
        const uint64_t location = read_varint(stream.input());
        // Covers both the name and the location just read; only a complete location may go on to
        // the object reader.
        if (!stream.check_input(errors)) return nullptr;
        // A terminal that cannot be loaded leaves its entry null; the object reader has said why.
        m.terminals.insert_or_assign(std::move(name), stream.read_object<Terminal>(location, false, "Terminal", errors));
    }
    return result;
}

template <typename Tag>
nlohmann::json Record<TerminalMatrix<Tag>>::to_json(Store& store, const std::shared_ptr<TerminalMatrix<Tag>>& matrix,
                                                    ErrorHandler& errors) {
    const TerminalMatrix<Tag>& m = *matrix;
    nlohmann::json terminals = nlohmann::json::array();
    // A null terminal is written as [name, null] and not skipped, so its name survives the round
    // trip; from_json turns it back into a null entry.
    for (const auto& [name, terminal] : m.terminals)
        terminals.push_back(nlohmann::json::array(
            {name, terminal ? Record<Terminal>::to_json(store, terminal, errors) : nlohmann::json(nullptr)}));
    return {{"elements", elements_to_json(m.elements)},
            {"frequencies", frequencies_to_json(m.frequencies)},
            {"properties", m.properties ? Record<Properties>::to_json(store, m.properties, errors) : nlohmann::json(nullptr)},
            {"terminals", std::move(terminals)},
            {"type", uint8_t(Tag::store_type)},
            {"type_version", "0.0"}};
}

template <typename Tag>
std::shared_ptr<TerminalMatrix<Tag>> Record<TerminalMatrix<Tag>>::from_json(const nlohmann::json& value, Store& store,
                                                                            ErrorHandler& errors) {
    if (!check_json_type(value, uint8_t(Tag::store_type), errors)) return nullptr;
    auto result = std::make_shared<TerminalMatrix<Tag>>();
    TerminalMatrix<Tag>& m = *result;
    matrix_fields_from_json(value, m.frequencies, m.elements);
    read_json_member(value, "terminals", [&](const nlohmann::json& items) {
        // Needed because the JSON library also lets a loop run over other values: an object yields
        // its members' values, a number yields itself once, and null yields nothing.
        if (!items.is_array()) throw JsonDataError("not an array");
        for (const nlohmann::json& entry : items) {
            std::string name = json_to_string(entry.at(0));
            const nlohmann::json& terminal = entry.at(1);
            // A repeated name keeps its last terminal: for ["P1", a] followed by ["P1", b], the
            // map ends with b. read_vxf does the same.
            m.terminals.insert_or_assign(
                std::move(name), terminal.is_null() ? nullptr : Record<Terminal>::from_json(terminal, store, errors));
        }
        return true;
    });
    // Properties that fail to load leave their error and the matrix without them.
    read_json_properties(value, store, m.properties, errors);
    return result;
}

// The member templates are defined in this source file, so other sources can link only against the
// instantiations made here. A further matrix tag needs its own line.
template struct Record<TerminalMatrix<YMatrixTag>>;
template struct Record<TerminalMatrix<ZMatrixTag>>;
template struct Record<TerminalMatrix<MNAMatrixTag>>;

}  // namespace tessel
