// Stored forms of PoleResidueMatrix: the vxf record (kind 28), whose ports are records of their own,
// and the JSON object, which holds its ports inline.
#include <cmath>
#include <complex>
#include <map>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "core/text_utils.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "network/pole_residue_matrix.hpp"
#include "persistence/json_values.hpp"
#include "persistence/matrix_fields.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

// Converts a PoleResidueMatrix to and from a compact binary record and a JSON object. The binary
// form carries no version of the sizes twice: the pole count N comes first and fixes each element
// at N + 1 complex values, so reader and writer must keep the same field order. Both readers fill
// a fresh matrix and hand it out after their checks have passed. The binary reader reports bad
// data through the error handler and returns null, while the JSON reader throws JsonDataError for
// most bad values. The delay test and the key labels are shared by the two.
constexpr uint8_t record_version = 0;
constexpr auto kind = uint8_t(StoreType::PoleResidueMatrix);

// Sizes of the stored numbers, used as the least space an entry can take when a count is checked
// against the input left. They have to match what write_complex and write_double put out.
constexpr uint64_t double_bytes = 8;
constexpr uint64_t complex_bytes = 2 * double_bytes;

void write_complex(std::ostream& out, std::complex<double> value) {
    write_double(out, value.real());
    write_double(out, value.imag());
}

// Takes the real part first, in the order write_complex stores it. A short input cannot be
// reported from here, so callers run check_input before they use the values.
std::complex<double> read_complex(ByteReader& in) {
    const double re = read_double(in);
    const double im = read_double(in);
    return {re, im};
}

void write_key(std::ostream& out, const PortModeKey& key) {
    write_cut_vxf_string(out, key.first);
    write_cut_vxf_string(out, key.second);
}

// Stops at the first name that fails, with the cause left in errors; the key may then be half
// filled and must be dropped.
bool read_key(VxfStream& stream, PortModeKey& key, ErrorHandler& errors) {
    return stream.read_text(key.first, errors) && stream.read_text(key.second, errors);
}

// For the key (P0, P1) this gives: element ('P0', 'P1'). Messages about residues and about delays
// both use it.
std::string element_label(const PortModeKey& key) {
    return "element ('" + key.first + "', '" + key.second + "')";
}

nlohmann::json key_to_json(const PortModeKey& key) { return nlohmann::json::array({key.first, key.second}); }

// Checked access makes a key with fewer than two items, or one that is not an array, throw. Items
// after the second are ignored.
PortModeKey key_from_json(const nlohmann::json& value) {
    return {json_to_string(value.at(0)), json_to_string(value.at(1))};
}

ComplexSequence complex_list_from_json(const nlohmann::json& items) {
    // Without this test an object would be read as the list of its values and a null as an empty
    // list, since the library lets a loop run over both.
    if (!items.is_array()) throw JsonDataError("not an array");
    ComplexSequence values;
    values.reserve(items.size());
    for (const nlohmann::json& item : items) values.push_back(json_to_complex(item));
    return values;
}

}  // namespace

// Gives the text for the first bad delay in key order, or an empty string when all can be used.
// The test is negated as a whole so that NaN, which fails every comparison, is caught too; zero is
// accepted.
std::string unusable_stored_delay(const std::map<std::pair<std::string, std::string>, double>& delays) {
    for (const auto& [key, delay] : delays)
        if (!(std::isfinite(delay) && delay >= 0)) return element_label(key) + " has a negative or non-finite delay";
    return {};
}

// Looks through the keys of all four maps and describes the first one that is not UTF-8, or
// returns an empty string. The text leaves the name itself out, as it could not be shown. Such
// names matter because the JSON library by default throws when it dumps a string that is not
// UTF-8.
std::string undecodable_stored_name(const PoleResidueMatrix& matrix) {
    const auto decodes = [](const PortModeKey& key) { return is_valid_utf8(key.first) && is_valid_utf8(key.second); };
    for (const auto& entry : matrix.residues)
        if (!decodes(entry.first)) return "element key that is not UTF-8";
    for (const auto& entry : matrix.delays)
        if (!decodes(entry.first)) return "delay key that is not UTF-8";
    for (const auto& entry : matrix.ports)
        if (!is_valid_utf8(entry.first)) return "port name that is not UTF-8";
    for (const auto& entry : matrix.ports3d)
        if (!is_valid_utf8(entry.first)) return "port name that is not UTF-8";
    return {};
}

void Record<PoleResidueMatrix>::write_vxf(VxfStream& stream, std::ostream& out,
                                          const std::shared_ptr<PoleResidueMatrix>& matrix, ErrorHandler& errors) {
    const PoleResidueMatrix& m = *matrix;
    stream.write_record_header(out, matrix, record_version, errors);
    // The poles go before the residues because the reader needs their count to know how long each
    // element is.
    write_varint(out, m.poles.size());
    for (const auto& pole : m.poles) write_complex(out, pole);
    write_varint(out, m.residues.size());
    for (const auto& [key, values] : m.residues) {
        write_key(out, key);
        // No value count is stored here. Each element must hold one value more than there are
        // poles, or the reader would take the following bytes for the wrong field.
        for (const auto& value : values) write_complex(out, value);
    }
    write_varint(out, m.delays.size());
    for (const auto& [key, delay] : m.delays) {
        write_key(out, key);
        write_double(out, delay);
    }
    write_port_entries(stream, out, m.ports, errors);
    write_port_entries(stream, out, m.ports3d, errors);
    write_double(out, m.frequency_scaling);
}

std::shared_ptr<PoleResidueMatrix> Record<PoleResidueMatrix>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    auto result = std::make_shared<PoleResidueMatrix>();
    PoleResidueMatrix& m = *result;
    if (!stream.read_record_header(kind, record_version, m.properties, errors)) return nullptr;
    ByteReader& in = stream.input();

    uint64_t pole_count = 0;
    // The count is tested against the bytes left before the resize, so a damaged count cannot ask
    // for a huge allocation. With 16 bytes a pole, 10 poles need at least 160 more bytes.
    if (!stream.read_count(pole_count, complex_bytes, errors)) return nullptr;
    m.poles.resize(pole_count);
    for (auto& pole : m.poles) pole = read_complex(in);
    if (!stream.check_input(errors)) return nullptr;

    // Each element takes two name lengths and N + 1 values; the pole count is already bounded by
    // the bytes left, so this product cannot overflow.
    uint64_t element_count = 0;
    // With 3 poles an element takes at least 2 + 16 * 4 = 66 bytes, the 2 being one length byte
    // for each of two empty names.
    if (!stream.read_count(element_count, 2 + complex_bytes * (pole_count + 1), errors)) return nullptr;
    for (uint64_t i = 0; i < element_count; ++i) {
        PortModeKey key;
        if (!read_key(stream, key, errors)) return nullptr;
        ComplexSequence values(pole_count + 1);
        for (auto& value : values) value = read_complex(in);
        if (!stream.check_input(errors)) return nullptr;
        // A key that comes again replaces the earlier values, so the map can end up smaller than
        // element_count.
        m.residues.insert_or_assign(std::move(key), std::move(values));
    }
    // Evaluation makes an S matrix with these keys, whose port-mode listing would follow them.
    if (const std::string excess = excessive_stored_mode(m.residues); !excess.empty()) {
        errors.error("Invalid or corrupted vxf data: pole-residue matrix " + excess + ".");
        return nullptr;
    }

    uint64_t delay_count = 0;
    // An entry takes at least 10 bytes: two length bytes and one double.
    if (!stream.read_count(delay_count, 2 + double_bytes, errors)) return nullptr;
    for (uint64_t i = 0; i < delay_count; ++i) {
        PortModeKey key;
        if (!read_key(stream, key, errors)) return nullptr;
        const double delay = read_double(in);
        if (!stream.check_input(errors)) return nullptr;
        // Here emplace keeps the first delay when a key comes again, unlike the residues above.
        m.delays.emplace(std::move(key), delay);
    }
    // Run once over the finished map, so one bad delay refuses the whole matrix.
    if (const std::string unusable = unusable_stored_delay(m.delays); !unusable.empty()) {
        errors.error("Invalid or corrupted vxf data: pole-residue matrix " + unusable + ".");
        return nullptr;
    }

    if (!read_port_entries(stream, m.ports, "Port", true, errors) ||
        !read_port_entries(stream, m.ports3d, "Port3D", true, errors))
        return nullptr;
    m.frequency_scaling = read_double(in);
    if (!stream.check_input(errors)) return nullptr;
    // Has to wait until the ports are read, because it also covers the names in both port maps.
    if (const std::string undecodable = undecodable_stored_name(m); !undecodable.empty()) {
        errors.error(vxf_messages::corrupted("pole-residue matrix " + undecodable));
        return nullptr;
    }
    if (!usable_frequency_scaling(m.frequency_scaling)) {
        errors.error(vxf_messages::corrupted(std::string("pole-residue matrix with ") +
                                             vxf_messages::unusable_frequency_scaling));
        return nullptr;
    }
    return result;
}

nlohmann::json Record<PoleResidueMatrix>::to_json(Store& store, const std::shared_ptr<PoleResidueMatrix>& matrix,
                                                  ErrorHandler& errors) {
    const PoleResidueMatrix& m = *matrix;
    // A key is a pair of names, which cannot be a JSON object key, so the map becomes a list of
    // entries, each holding the name pair and then the values.
    nlohmann::json residues = nlohmann::json::array();
    for (const auto& [key, values] : m.residues) {
        nlohmann::json items = nlohmann::json::array();
        for (const auto& value : values) items.push_back(complex_to_json(value));
        // The explicit array() matters: the library turns a plain brace list into an object when
        // all its items are two-item arrays that start with a string.
        residues.push_back(nlohmann::json::array({key_to_json(key), std::move(items)}));
    }
    nlohmann::json poles = nlohmann::json::array();
    for (const auto& pole : m.poles) poles.push_back(complex_to_json(pole));
    nlohmann::json delays = nlohmann::json::array();
    for (const auto& [key, delay] : m.delays)
        delays.push_back(nlohmann::json::array({key_to_json(key), double_to_json(delay)}));
    // This list does rely on that rule and becomes an object, since each item is a name and a
    // value.
    return {{"delays", std::move(delays)},
            {"frequency_scaling", double_to_json(m.frequency_scaling)},
            {"poles", std::move(poles)},
            {"ports", ports_to_json(store, m.ports, m.ports3d, errors)},
            {"properties",
             m.properties ? Record<Properties>::to_json(store, m.properties, errors) : nlohmann::json(nullptr)},
            {"residues", std::move(residues)},
            {"type", kind},
            {"type_version", "0.0"}};
}

std::shared_ptr<PoleResidueMatrix> Record<PoleResidueMatrix>::from_json(const nlohmann::json& value, Store& store,
                                                                        ErrorHandler& errors) {
    if (!check_json_type(value, kind, errors)) return nullptr;
    auto result = std::make_shared<PoleResidueMatrix>();
    PoleResidueMatrix& m = *result;
    // The scaling is tested inside the callback, so a bad one throws before any other member is
    // read.
    m.frequency_scaling = read_json_member(value, "frequency_scaling", [](const nlohmann::json& item) {
        const double scaling = json_to_double(item);
        if (!usable_frequency_scaling(scaling)) throw JsonDataError("not a positive, finite number");
        return scaling;
    });
    read_json_member(value, "residues", [&](const nlohmann::json& items) {
        if (!items.is_array()) throw JsonDataError("not an array");
        for (const nlohmann::json& entry : items) {
            PortModeKey key = key_from_json(entry.at(0));
            ComplexSequence values = complex_list_from_json(entry.at(1));
            // The label needs the key, so this test must stay ahead of the line that moves the key
            // into the map.
            if (m.residues.contains(key)) throw JsonDataError(element_label(key) + " is given twice");
            m.residues.emplace(std::move(key), std::move(values));
        }
        if (const std::string excess = excessive_stored_mode(m.residues); !excess.empty()) throw JsonDataError(excess);
        return true;
    });
    // For 2 poles each element must have 3 values; an element with 2 or 4 is refused below. That
    // test sits outside read_json_member and so names the member itself.
    m.poles = read_json_member(value, "poles", complex_list_from_json);
    // Evaluation and the vxf record rely on N + 1 values per element; checked once the poles are in.
    for (const auto& [key, values] : m.residues)
        if (values.size() != m.poles.size() + 1)
            throw JsonDataError("residues", element_label(key) + " has " + std::to_string(values.size()) +
                                                " values for " + std::to_string(m.poles.size()) + " poles");
    read_json_member(value, "delays", [&](const nlohmann::json& items) {
        if (!items.is_array()) throw JsonDataError("not an array");
        for (const nlohmann::json& entry : items) {
            PortModeKey key = key_from_json(entry.at(0));
            const double delay = json_to_double(entry.at(1));
            // The writer lists each key once; which of two delays was meant cannot be told.
            if (m.delays.contains(key)) throw JsonDataError(element_label(key) + " is given twice");
            m.delays.emplace(std::move(key), delay);
        }
        if (const std::string unusable = unusable_stored_delay(m.delays); !unusable.empty())
            throw JsonDataError(unusable);
        return true;
    });
    ports_from_json(value, store, m.ports, m.ports3d, errors);
    // Properties that fail to load leave their error and the model without them.
    read_json_properties(value, store, m.properties, errors);
    return result;
}

}  // namespace tessel
