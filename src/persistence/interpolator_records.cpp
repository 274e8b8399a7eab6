// Stored forms of Interpolator: the vxf record and the JSON object.
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/interpolator.hpp"
#include "core/properties.hpp"
#include "persistence/json_values.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

// Version 1 added the dimension count and the parameter names, version 2 the extrapolation byte.
constexpr uint8_t record_version = 2;
constexpr auto kind = uint8_t(StoreType::Interpolator);

// Enumerations are stored in JSON by name. A value outside the name table writes the first row's
// name; a name outside the table, or a value that is not a text, reads as the first row, which is
// the enumeration's value 0.
template <typename Enum>
std::string enum_to_json(std::string_view (*name_of)(Enum), Enum value) {
    std::string_view name = name_of(value);
    return std::string(name.empty() ? name_of(Enum{}) : name);
}

template <typename Enum>
Enum enum_from_json(bool (*parse)(std::string_view, Enum&), const nlohmann::json& value) {
    Enum result{};
    if (value.is_string()) parse(value.get_ref<const std::string&>(), result);
    return result;
}

// What a constructor would refuse beyond `validate`: the interpolation routines behind the
// one-parameter methods other than barycentric refuse values that are not finite. False with the
// reason in `errors`.
bool check_values(const Interpolator& f, ErrorHandler& errors, bool vxf) {
    if (f.dimensions != 1 || f.method == Interpolator::Method::barycentric) return true;
    for (const Interpolator::Entry& entry : f.y)
        for (const std::complex<double>& value : entry.values)
            if (!std::isfinite(value.real()) || !std::isfinite(value.imag())) {
                constexpr const char* what = "interpolator values must be finite";
                if (vxf) {
                    errors.error(vxf_messages::corrupted(what));
                    return false;
                }
                throw JsonDataError("y", what);
            }
    return true;
}

}  // namespace

void Record<Interpolator>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Interpolator>& interpolator,
                             ErrorHandler& errors) {
    // The record's layout follows from the sample and dimension counts; data that disagrees with
    // them would be written as a record that reads back as something else.
    if (!interpolator->validate(errors)) return;
    const Interpolator& f = *interpolator;
    stream.write_record_header(out, interpolator, record_version, errors);
    write_varint(out, static_cast<uint64_t>(f.samples));
    write_varint(out, static_cast<uint64_t>(f.dimensions));
    for (double coordinate : f.x) write_double(out, coordinate);
    write_varint(out, f.y.size());
    for (const Interpolator::Entry& entry : f.y) {
        out.put(entry.real ? 1 : 0);
        for (const std::complex<double>& value : entry.values) {
            write_double(out, value.real());
            if (!entry.real) write_double(out, value.imag());
        }
    }
    write_varint(out, f.parameter_names.size());
    for (const std::string& name : f.parameter_names) write_vxf_string(out, name);
    out.put(static_cast<char>(f.method));
    out.put(static_cast<char>(f.coords));
    out.put(static_cast<char>(f.extrapolation));
    out.put(f.scalar_value ? 1 : 0);
}

std::shared_ptr<Interpolator> Record<Interpolator>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    auto result = std::make_shared<Interpolator>();
    if (!stream.read_checked_record_header(kind, record_version, result->properties, errors)) return nullptr;
    const uint8_t version = stream.stored_version(kind);
    ByteReader& in = stream.input();

    // Every sound record holds at least one coordinate (8 bytes) per sample.
    uint64_t samples = 0;
    if (!stream.read_count(samples, 8, errors)) return nullptr;
    uint64_t dimensions = 1;
    if (version >= 1) {
        dimensions = read_varint(in);
        if (!stream.check_input(errors)) return nullptr;
    }
    // The coordinates take samples * dimensions * 8 bytes; compared by division, never multiplied
    // before they are known to fit.
    if (dimensions > uint64_t(INT64_MAX) || (samples > 0 && dimensions > stream.bytes_left() / 8 / samples)) {
        errors.error(vxf_messages::count_too_large);
        return nullptr;
    }
    Interpolator& f = *result;
    f.x.resize(samples * dimensions);
    for (double& coordinate : f.x) coordinate = read_double(in);
    if (!stream.check_input(errors)) return nullptr;

    // The smallest entry is a real one: its flag byte and one double per sample.
    uint64_t entries = 0;
    if (!stream.read_count(entries, 1 + 8 * samples, errors)) return nullptr;
    for (uint64_t i = 0; i < entries; ++i) {
        Interpolator::Entry entry;
        entry.real = in.get() != 0;
        if (!stream.check_input(errors)) return nullptr;
        if (samples > stream.bytes_left() / (entry.real ? 8 : 16)) {
            errors.error(vxf_messages::count_too_large);
            return nullptr;
        }
        entry.values.resize(samples);
        for (std::complex<double>& value : entry.values) {
            const double real = read_double(in);
            value = {real, entry.real ? 0.0 : read_double(in)};
        }
        if (!stream.check_input(errors)) return nullptr;
        f.y.push_back(std::move(entry));
    }

    if (version >= 1) {
        uint64_t names = 0;
        if (!stream.read_count(names, 1, errors)) return nullptr;
        if (names != 0 && names != dimensions) {
            errors.error("parameter_names size must match the number of dimensions in x.");
            return nullptr;
        }
        for (uint64_t i = 0; i < names; ++i) {
            if (!stream.read_text(f.parameter_names.emplace_back(), errors)) return nullptr;
        }
    }

    f.method = static_cast<Interpolator::Method>(static_cast<uint8_t>(in.get()));
    f.coords = static_cast<Interpolator::Coords>(static_cast<uint8_t>(in.get()));
    if (version >= 2) f.extrapolation = static_cast<Interpolator::Extrapolation>(static_cast<uint8_t>(in.get()));
    f.scalar_value = in.get() != 0;
    if (!stream.check_input(errors)) return nullptr;

    f.samples = static_cast<int64_t>(samples);
    f.dimensions = static_cast<int64_t>(dimensions);
    if (!f.validate(errors) || !check_values(f, errors, true)) return nullptr;
    return result;
}

nlohmann::json Record<Interpolator>::to_json(Store& store, const std::shared_ptr<Interpolator>& interpolator,
                                     ErrorHandler& errors) {
    if (!interpolator->validate(errors)) return nullptr;
    const Interpolator& f = *interpolator;
    const auto samples = static_cast<std::size_t>(f.samples);
    const auto dimensions = static_cast<std::size_t>(f.dimensions);

    nlohmann::json x = nlohmann::json::array();
    for (std::size_t i = 0; i < samples; ++i) {
        nlohmann::json sample = nlohmann::json::array();
        for (std::size_t j = 0; j < dimensions; ++j) sample.push_back(double_to_json(f.x[i * dimensions + j]));
        x.push_back(std::move(sample));
    }
    nlohmann::json y = nlohmann::json::array();
    for (const Interpolator::Entry& entry : f.y) {
        nlohmann::json values = nlohmann::json::array();
        for (const std::complex<double>& value : entry.values) {
            if (entry.real)
                values.push_back(double_to_json(value.real()));
            else
                values.push_back(nlohmann::json::array({double_to_json(value.real()), double_to_json(value.imag())}));
        }
        y.push_back(std::move(values));
    }
    nlohmann::json properties = f.properties ? Record<Properties>::to_json(store, f.properties, errors) : nlohmann::json(nullptr);
    return {{"coords", enum_to_json(&Interpolator::coords_name, f.coords)},
            {"extrapolation", enum_to_json(&Interpolator::extrapolation_name, f.extrapolation)},
            {"method", enum_to_json(&Interpolator::method_name, f.method)},
            {"parameter_names", f.parameter_names},
            {"properties", std::move(properties)},
            {"scalar_value", f.scalar_value ? 1 : 0},
            {"type", uint8_t(f.store_type)},
            {"type_version", "0.0"},
            {"x", std::move(x)},
            {"y", std::move(y)}};
}

std::shared_ptr<Interpolator> Record<Interpolator>::from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors) {
    if (!check_json_type(value, kind, errors)) return nullptr;
    auto result = std::make_shared<Interpolator>();
    Interpolator& f = *result;
    f.scalar_value = read_json_member(value, "scalar_value", bool_from_json);
    auto read_enum = [&](const char* name, auto parse) {
        return read_json_member(value, name, [&](const nlohmann::json& item) { return enum_from_json(parse, item); });
    };
    f.method = read_enum("method", &Interpolator::parse_method);
    f.coords = read_enum("coords", &Interpolator::parse_coords);
    f.extrapolation = read_enum("extrapolation", &Interpolator::parse_extrapolation);

    // One element per sample: an array (or object) of its coordinates, or a plain number (or the
    // text of a number that is not finite) for a single coordinate. Coordinates are appended as
    // they are read, so memory follows the document rather than the first sample's count times the
    // number of samples.
    std::size_t samples = 0;
    std::size_t dimensions = 0;
    const bool read_x = read_json_member(value, "x", [&](const nlohmann::json& x) {
        samples = x.size();
        for (const nlohmann::json& sample : x) {
            const std::size_t count = sample.size();  // null has none, a plain value counts one
            if (dimensions == 0) {
                if (count == 0) {
                    errors.error("Invalid 'Interpolator' dimension.");
                    return false;
                }
                dimensions = count;
            } else if (count != dimensions) {
                errors.error("All 'Interpolator' samples must have the same dimension.");
                return false;
            }
            if (sample.is_primitive()) {
                f.x.push_back(json_to_double(sample));
            } else {
                for (const nlohmann::json& coordinate : sample) f.x.push_back(json_to_double(coordinate));
            }
        }
        return true;
    });
    if (!read_x) return nullptr;

    // One element per entry, each with one value per sample: numbers for a real entry, pairs of
    // real and imaginary part for a complex one.
    const bool read_y = read_json_member(value, "y", [&](const nlohmann::json& y) {
        for (const nlohmann::json& item : y) {
            if (item.size() != samples) {
                errors.error("Size of 'Interpolator' values must match the number of samples.");
                return false;
            }
            Interpolator::Entry entry;
            entry.real = samples > 0 && item.begin()->is_primitive();
            entry.values.reserve(samples);
            for (const nlohmann::json& v : item) {
                if (entry.real)
                    entry.values.emplace_back(json_to_double(v), 0.0);
                else
                    entry.values.emplace_back(json_to_double(v.at(0)), json_to_double(v.at(1)));
            }
            f.y.push_back(std::move(entry));
        }
        return true;
    });
    if (!read_y) return nullptr;

    f.parameter_names = read_json_member(value, "parameter_names", [](const nlohmann::json& names) {
        return names.get<std::vector<std::string>>();
    });
    if (!f.parameter_names.empty() && f.parameter_names.size() != dimensions) {
        errors.error("parameter_names size must match the number of parameters in x.");
        return nullptr;
    }

    if (!read_json_properties(value, store, f.properties, errors)) return nullptr;

    f.samples = static_cast<int64_t>(samples);
    f.dimensions = static_cast<int64_t>(dimensions);
    if (!f.validate(errors) || !check_values(f, errors, false)) return nullptr;
    return result;
}

}  // namespace tessel
