// The frequency and element lists of S-matrix and terminal-matrix records, in vxf and JSON, and the
// port lists of S-matrix and pole-residue records in vxf.
#include "persistence/matrix_fields.hpp"

#include <ostream>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "persistence/json_values.hpp"
#include "persistence/records.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

// Moves frequency lists, named element values and port maps between memory and their stored forms.
// In vxf the frequency count leads, because it also fixes how many values each element has; no
// element stores a count of its own, and read_matrix_fields depends on that order. The two
// templates do the work for both kinds of port, with vxf entries pointing to port records by
// location while JSON entries embed the port objects. Damaged vxf lists are reported and return
// false; malformed JSON lists raise exceptions.
constexpr uint64_t double_bytes = 8;

// The third item of a JSON port entry without a port object that belongs among the 3D ports; the
// two-item entry [name, null] is a planar port without object.
constexpr const char* port3d_marker = "ports_3d";

// Least bytes of a (name, location) entry: a name length and a location.
constexpr uint64_t min_port_entry_bytes = 2;

std::string element_label(const MatrixElements::key_type& key) {
    return "element ('" + key.first + "', '" + key.second + "')";
}

template <typename K>
void write_ports(VxfStream& stream, std::ostream& out, const std::map<std::string, std::shared_ptr<K>>& ports,
                 ErrorHandler& errors) {
    write_varint(out, ports.size());
    for (const auto& [name, port] : ports) {
        write_cut_vxf_string(out, name);
        // write_object runs before the varint is written, as its result is the location to store;
        // a port not yet in the stream is therefore recorded before this entry refers to it.
        write_varint(out, stream.write_object(port, false, errors));
    }
}

// The entry is made even when read_object returns null. With `keep_first`, a first port that
// failed to load thus still holds its name against a later one that would load.
template <typename K>
bool read_ports(VxfStream& stream, std::map<std::string, std::shared_ptr<K>>& ports, const char* name,
                bool keep_first, ErrorHandler& errors) {
    uint64_t count = 0;
    // With 10 bytes left, a count above 5 is refused, as each entry needs at least two bytes.
    if (!stream.read_count(count, min_port_entry_bytes, errors)) return false;
    for (uint64_t i = 0; i < count; ++i) {
        std::string port_name;
        if (!stream.read_text(port_name, errors)) return false;
        const uint64_t location = read_varint(stream.input());
        // Tested before the location is used, so that a value from a truncated list is not
        // followed.
        if (!stream.check_input(errors)) return false;
        std::shared_ptr<K> port = stream.read_object<K>(location, false, name, errors);
        if (keep_first)
            ports.emplace(std::move(port_name), std::move(port));
        else
            ports.insert_or_assign(std::move(port_name), std::move(port));
    }
    return true;
}

}  // namespace

void write_port_entries(VxfStream& stream, std::ostream& out, const PlanarPortMap& ports, ErrorHandler& errors) {
    write_ports(stream, out, ports, errors);
}

void write_port_entries(VxfStream& stream, std::ostream& out, const Port3DMap& ports, ErrorHandler& errors) {
    write_ports(stream, out, ports, errors);
}

bool read_port_entries(VxfStream& stream, PlanarPortMap& ports, const char* name, bool keep_first,
                       ErrorHandler& errors) {
    return read_ports(stream, ports, name, keep_first, errors);
}

bool read_port_entries(VxfStream& stream, Port3DMap& ports, const char* name, bool keep_first, ErrorHandler& errors) {
    return read_ports(stream, ports, name, keep_first, errors);
}

// Each element must hold exactly as many values as there are frequencies, since the reader derives
// the length from the frequency count. With three frequencies, an element is its two names and
// then 48 bytes of values; one value more or less would shift everything after it.
void write_matrix_fields(std::ostream& out, const std::vector<double>& frequencies, const MatrixElements& elements) {
    write_varint(out, frequencies.size());
    for (double frequency : frequencies) write_double(out, frequency);
    write_varint(out, elements.size());
    for (const auto& [key, values] : elements) {
        write_cut_vxf_string(out, key.first);
        write_cut_vxf_string(out, key.second);
        for (const auto& value : values) {
            write_double(out, value.real());
            write_double(out, value.imag());
        }
    }
}

bool read_matrix_fields(VxfStream& stream, std::vector<double>& frequencies, MatrixElements& elements,
                        ErrorHandler& errors) {
    ByteReader& in = stream.input();
    uint64_t frequency_count = 0;
    if (!stream.read_count(frequency_count, double_bytes, errors)) return false;
    // The count has been checked against the bytes left at 8 bytes per frequency, so this
    // allocation cannot exceed what the input could fill.
    frequencies.resize(frequency_count);
    for (double& frequency : frequencies) frequency = read_double(in);
    if (!stream.check_input(errors)) return false;

    // Each element takes two name lengths and its values; the frequency count is already bounded
    // by the bytes left, so this product cannot overflow.
    uint64_t element_count = 0;
    // With three frequencies an element takes at least 2 + 2 * 8 * 3 = 50 bytes, so 120 bytes left
    // allow two elements at most. Without frequencies the minimum falls to the two name lengths.
    if (!stream.read_count(element_count, 2 + 2 * double_bytes * frequency_count, errors)) return false;
    for (uint64_t i = 0; i < element_count; ++i) {
        std::string first;
        std::string second;
        if (!stream.read_text(first, errors) || !stream.read_text(second, errors)) return false;
        std::vector<std::complex<double>> values(frequency_count);
        for (auto& value : values) {
            // Separate statements keep the real part ahead of the imaginary one, the order in
            // which they are written.
            const double re = read_double(in);
            const double im = read_double(in);
            value = {re, im};
        }
        // Checked before the insertion, so an element whose values were cut off does not enter the
        // map. Elements read before it stay there when false is returned.
        if (!stream.check_input(errors)) return false;
        elements.insert_or_assign({std::move(first), std::move(second)}, std::move(values));
    }
    return true;
}

nlohmann::json frequencies_to_json(const std::vector<double>& frequencies) {
    nlohmann::json out = nlohmann::json::array();
    for (double frequency : frequencies) out.push_back(double_to_json(frequency));
    return out;
}

nlohmann::json elements_to_json(const MatrixElements& elements) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& [key, values] : elements) {
        nlohmann::json items = nullptr;
        // An element without values is written as null, which matrix_fields_from_json reads back
        // as an empty sequence.
        if (!values.empty()) {
            items = nlohmann::json::array();
            for (const auto& value : values)
                items.push_back(complex_to_json(value));
        }
        out.push_back(nlohmann::json::array({nlohmann::json::array({key.first, key.second}), std::move(items)}));
    }
    return out;
}

// Frequencies are read first because their number is what each element is checked against. They
// replace the old list, while elements are added to whatever the map already holds, so callers
// should pass an empty map.
void matrix_fields_from_json(const nlohmann::json& value, std::vector<double>& frequencies,
                             MatrixElements& elements) {
    frequencies = read_json_member(value, "frequencies", [](const nlohmann::json& items) {
        if (!items.is_array()) throw JsonDataError("not an array");
        std::vector<double> result;
        result.reserve(items.size());
        for (const nlohmann::json& item : items) result.push_back(json_to_double(item));
        return result;
    });
    const std::size_t count = frequencies.size();
    read_json_member(value, "elements", [&](const nlohmann::json& items) {
        if (!items.is_array()) throw JsonDataError("not an array");
        for (const nlohmann::json& entry : items) {
            const nlohmann::json& key = entry.at(0);
            MatrixElements::key_type name{json_to_string(key.at(0)), json_to_string(key.at(1))};
            // Finds or creates the sequence, so entries with the same key are joined: one with 2
            // values and another with 3 give 5, which fits five frequencies. This differs from the
            // vxf reader, where the last entry wins. A null entry still creates its element, which
            // then passes the check only when there are no frequencies.
            auto& sequence = elements[name];
            const nlohmann::json& values = entry.at(1);
            if (!values.is_null()) {
                if (!values.is_array()) throw JsonDataError(element_label(name) + " values are not an array");
                sequence.reserve(sequence.size() + values.size());
                for (const nlohmann::json& item : values)
                    sequence.push_back(json_to_complex(item));
            }
        }
        // Checked once every entry is in, since a key may be given in several entries.
        for (const auto& [name, sequence] : elements)
            if (sequence.size() != count)
                throw JsonDataError(element_label(name) + " has " + std::to_string(sequence.size()) +
                                    " values for " + std::to_string(count) + " frequencies");
        return true;
    });
}

nlohmann::json ports_to_json(Store& store, const PlanarPortMap& ports, const Port3DMap& ports_3d,
                             ErrorHandler& errors) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& [name, port] : ports)
        out.push_back(
            nlohmann::json::array({name, port ? Record<Port>::to_json(store, port, errors) : nlohmann::json(nullptr)}));
    // A missing 3D port needs the marker because null carries no type from which the reader could
    // choose the map.
    for (const auto& [name, port] : ports_3d) {
        if (port)
            out.push_back(nlohmann::json::array({name, Record<Port3D>::to_json(store, port, errors)}));
        else
            out.push_back(nlohmann::json::array({name, nullptr, port3d_marker}));
    }
    return out;
}

// The two maps are filled independently, so a planar port and a 3D port may share a name. Within
// one map a later entry replaces an earlier one, even when the later one is null.
void ports_from_json(const nlohmann::json& value, Store& store, PlanarPortMap& ports, Port3DMap& ports_3d,
                     ErrorHandler& errors) {
    read_json_member(value, "ports", [&](const nlohmann::json& items) {
        if (!items.is_array()) throw JsonDataError("not an array");
        for (const nlohmann::json& entry : items) {
            std::string name = json_to_string(entry.at(0));
            const nlohmann::json& port = entry.at(1);
            if (port.is_null()) {
                // Entries written by other writers have no marker: a planar port without object.
                const bool among_3d = entry.size() > 2 && entry.at(2) == port3d_marker;
                if (among_3d)
                    ports_3d.insert_or_assign(std::move(name), nullptr);
                else
                    ports.insert_or_assign(std::move(name), nullptr);
            } else if (json_store_type(port.at("type")) == uint8_t(StoreType::Port)) {
                // A null result from the port reader is stored under the name too, so a port that
                // fails to load keeps its place in the map.
                ports.insert_or_assign(std::move(name), Record<Port>::from_json(port, store, errors));
            } else {
                ports_3d.insert_or_assign(std::move(name), Record<Port3D>::from_json(port, store, errors));
            }
        }
        return true;
    });
}

}  // namespace tessel
