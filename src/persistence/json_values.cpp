// Shared JSON value converters.
#include "persistence/json_values.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "core/text_utils.hpp"
#include "persistence/store.hpp"

namespace tessel {

namespace {

// An empty detail stands for a member that is not there.
std::string member_text(const std::string& member, const std::string& detail) {
    // Without a member the error concerns the value itself, so the detail is the whole message.
    if (member.empty()) return detail;
    // Both branches close the quote opened before the name: member "x" gives "member 'x' is
    // missing" with an empty detail and "member 'x': not a finite number" with that detail.
    return "member '" + member + (detail.empty() ? "' is missing" : "': " + detail);
}

// `double_to_json` and `json_to_double` share these texts, and the reader compares them exactly,
// so a different spelling such as "nan" raises.
constexpr const char* nan_text = "NaN";
constexpr const char* infinity_text = "Infinity";
constexpr const char* negative_infinity_text = "-Infinity";

}  // namespace

// The base class is initialized before the fields, so `member_text` still sees the full `member`
// before it is moved into `member_`.
JsonDataError::JsonDataError(std::string member, const std::string& detail)
    : std::runtime_error(member_text(member, detail)), member_(std::move(member)), detail_(detail) {}

// The path grows from the inside out: an error on "permittivity" passed through `within("medium")`
// names "medium/permittivity". The message is rebuilt from the bare detail, so prefixes don't pile
// up, and an empty detail still means a missing member.
JsonDataError JsonDataError::within(std::string_view outer) const {
    std::string path(outer);
    if (!member_.empty()) path += "/" + member_;
    return JsonDataError(std::move(path), detail_);
}

// The result refers into `object`, so it must not outlive it. A value that is no object ends in
// the same error as an absent member.
const nlohmann::json& json_member(const nlohmann::json& object, const char* name) {
    if (object.is_object()) {
        auto it = object.find(name);
        if (it != object.end()) return *it;
    }
    throw JsonDataError(name, "");
}

nlohmann::json double_to_json(double value) {
    // The JSON library would write a number that is not finite as null, losing which of the three
    // it was.
    if (std::isfinite(value)) return value;
    if (std::isnan(value)) return nan_text;
    return value > 0 ? infinity_text : negative_infinity_text;
}

double json_to_double(const nlohmann::json& value) {
    // Integers are accepted too; beyond 2^53 they may be rounded to the nearest double.
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (text == nan_text) return std::numeric_limits<double>::quiet_NaN();
        if (text == infinity_text) return std::numeric_limits<double>::infinity();
        if (text == negative_infinity_text) return -std::numeric_limits<double>::infinity();
    }
    throw std::runtime_error(std::string("type must be number, but is ") + value.type_name());
}

nlohmann::json complex_to_json(std::complex<double> value) {
    return nlohmann::json::array({double_to_json(value.real()), double_to_json(value.imag())});
}

std::complex<double> json_to_complex(const nlohmann::json& value) {
    return {json_to_double(value.at(0)), json_to_double(value.at(1))};
}

double json_to_finite_double(const nlohmann::json& value) {
    const double number = json_to_double(value);
    // This test is needed because `json_to_double` accepts the three texts. The error carries no
    // member name; `read_json_member` adds it.
    if (!std::isfinite(number)) throw JsonDataError("not a finite number");
    return number;
}

uint32_t json_to_uint32(const nlohmann::json& value) {
    // The range is tested on 64 bits before narrowing, so 4294967296 raises instead of wrapping to
    // 0.
    const int64_t number = json_to_int64(value);
    if (number < 0 || number > int64_t(std::numeric_limits<uint32_t>::max()))
        throw std::runtime_error("Number out of the 32-bit unsigned range.");
    return uint32_t(number);
}

uint64_t json_to_uint64(const nlohmann::json& value) {
    if (value.is_number_float()) {
        // Truncation comes before the range test, so -0.5 reads as 0 while -1.0 raises.
        const double number = std::trunc(value.get<double>());
        // The bound is 2^64, since the largest uint64 has no exact double. The negated condition
        // also refuses NaN, for which both comparisons are false.
        if (!(number >= 0.0 && number < 18446744073709551616.0))
            throw std::runtime_error("Number out of the 64-bit unsigned range.");
        return static_cast<uint64_t>(number);
    }
    // The library counts unsigned numbers as integers too, so the second test singles out the
    // signed ones, whose bits are kept.
    if (value.is_number_integer() && !value.is_number_unsigned()) return static_cast<uint64_t>(value.get<int64_t>());
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    throw std::runtime_error(std::string("type must be number, but is ") + value.type_name());
}

std::string json_to_string(const nlohmann::json& value) { return value.get<std::string>(); }

std::string json_to_text(const nlohmann::json& value) {
    std::string text = value.get<std::string>();
    if (holds_nul(text)) throw JsonDataError(embedded_nul_message);
    return text;
}

uint32_t json_number_or_bool_to_uint32(const nlohmann::json& value) {
    // Booleans are no numbers to the JSON library and would raise in `json_to_uint32`.
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    return json_to_uint32(value);
}

uint8_t json_number_or_bool_to_byte(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    // Going through uint64 makes the mask well defined for negative numbers: -1 gives 255, 256
    // gives 0 and 300 gives 44.
    return static_cast<uint8_t>(uint64_t(json_to_int64(value)) & 0xFF);
}

Vector2i json_to_point(const nlohmann::json& value) {
    return Vector2i{{json_to_int64(value.at(0)), json_to_int64(value.at(1))}};
}

nlohmann::json point_to_json(const Vector2i& point) { return nlohmann::json::array({point[0], point[1]}); }

nlohmann::json polarization_to_json(Polarization polarization) { return std::string(polarization_text(polarization)); }

Polarization polarization_from_json(const nlohmann::json& value) {
    // `get_ref` raises for a value that is not a text, so the type is tested first.
    if (!value.is_string()) return Polarization::none;
    return polarization_from_text(value.get_ref<const std::string&>());
}

}  // namespace tessel
