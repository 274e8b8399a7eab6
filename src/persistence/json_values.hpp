// Readers and writers of small JSON values shared by several stored kinds: doubles, 32-bit counts,
// points, polarization texts, and members of stored objects read with the member named in errors.
#pragma once

#include <complex>
#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "layout/polarization.hpp"
#include "core/vector.hpp"

namespace tessel {

// Raised by readers of stored JSON for data that no stored object can hold. `member()` is the path
// of the member that holds it ("medium/permittivity"), empty when the object itself is wrong; an
// empty `detail()` with a member means that the member is missing. The store reports it as
// "Invalid or corrupted JSON data in '<kind>': " followed by `what()`.
class JsonDataError : public std::runtime_error {
public:
    JsonDataError(std::string member, const std::string& detail);
    explicit JsonDataError(const std::string& detail) : JsonDataError({}, detail) {}

    const std::string& member() const { return member_; }
    const std::string& detail() const { return detail_; }
    // The same error seen from the object that holds member `outer`.
    JsonDataError within(std::string_view outer) const;

private:
    std::string member_;
    std::string detail_;
};

// Member `name` of a JSON object; JsonDataError "member '<name>' is missing" when the value is no
// object or has no such member.
const nlohmann::json& json_member(const nlohmann::json& object, const char* name);

// `read` applied to member `name` of a JSON object. What it raises about the data (the JSON
// library's errors, range errors of the converters, JsonDataError of nested objects) is raised
// again as a JsonDataError that names the member; running out of memory is no fault of the data
// and passes unchanged.
template <typename Read>
decltype(auto) read_json_member(const nlohmann::json& object, const char* name, Read&& read) {
    const nlohmann::json& member = json_member(object, name);
    try {
        return read(member);
    } catch (const JsonDataError& e) {
        throw e.within(name);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        // An empty detail would read as a missing member.
        throw JsonDataError(name, *e.what() ? e.what() : "unreadable value");
    }
}

// A double as JSON: a number when finite, otherwise the text "NaN", "Infinity" or "-Infinity",
// since JSON has no number for them. Every writer of stored doubles goes through it.
nlohmann::json double_to_json(double value);
// A JSON number, or one of the three texts of `double_to_json`, as a double; any other value
// raises "type must be number, but is <JSON type>".
double json_to_double(const nlohmann::json& value);
// A complex value as the pair [real, imaginary], each part as `double_to_json` writes it; and back
// (a value without two parts raises the JSON library's exception).
nlohmann::json complex_to_json(std::complex<double> value);
std::complex<double> json_to_complex(const nlohmann::json& value);
// `json_to_double` for values that must be finite (raises "not a finite number" otherwise).
double json_to_finite_double(const nlohmann::json& value);

// A JSON number from 0 to 4294967295 as a 32-bit count; fractions are truncated, anything else
// raises ("Number out of the 32-bit unsigned range." for other numbers).
uint32_t json_to_uint32(const nlohmann::json& value);
// A JSON number as an unsigned 64-bit index or count: integers keep their 64 bits (-1 reads as
// 18446744073709551615, which callers then find out of range), fractions are truncated; other
// numbers raise "Number out of the 64-bit unsigned range.", other values (booleans included) "type
// must be number, but is <JSON type>".
uint64_t json_to_uint64(const nlohmann::json& value);
// A JSON text; any other value raises the library's type error.
std::string json_to_string(const nlohmann::json& value);
// `json_to_string` for names, formulas and label texts, which must hold no NUL character (raises
// "embedded null character").
std::string json_to_text(const nlohmann::json& value);
// `json_to_uint32`, also taking the booleans false and true as 0 and 1 (layer numbers of layer
// specifications and technologies).
uint32_t json_number_or_bool_to_uint32(const nlohmann::json& value);
// A colour byte: a JSON number (fractions truncated) or boolean, of which the low 8 bits are kept.
uint8_t json_number_or_bool_to_byte(const nlohmann::json& value);
// Elements 0 and 1 of an array as integers (further elements ignored).
Vector2i json_to_point(const nlohmann::json& value);
nlohmann::json point_to_json(const Vector2i& point);

// "TE", "TM", or "" for every other code.
nlohmann::json polarization_to_json(Polarization polarization);
// The texts "TE" and "TM"; any other value, text or not, is no polarization.
Polarization polarization_from_json(const nlohmann::json& value);

}  // namespace tessel
