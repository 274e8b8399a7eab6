// Small text and file helpers shared by text forms, JSON forms, SVG output and file access.
#pragma once

#include <complex>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/vector.hpp"

namespace tessel {

// A number as the default stream format writes it (printf "%g": six significant digits).
std::string format_number(double value);
// A complex number the way Python writes one, without parentheses: "1+2j", "1-2j", "nan+1j"; a
// value whose real part is zero (either sign) as its imaginary part alone: "2j", "-0.5j", "0j".
std::string format_complex(std::complex<double> value);
// "[" + the values in `format_complex` form joined by ", " + "]", appended to `out`.
void append_complex_list(std::string& out, const std::vector<std::complex<double>>& values);

// Standard padded Base64 without line breaks.
std::string base64_encode(const uint8_t* data, std::size_t size);
inline std::string base64_encode(const std::vector<uint8_t>& bytes) {
    return base64_encode(bytes.data(), bytes.size());
}
// Lenient decoder: trailing "=" dropped; empty on any character outside '+'..'{' or on a length
// of 1 modulo 4; characters in that range outside the alphabet decode as 0.
std::vector<uint8_t> base64_decode(std::string_view text);
// Strict decoder for stored data: every character in the alphabet, at most two trailing "=", and
// no length of 1 modulo 4 once they are dropped (so the padding may be left out). False, with
// `out` untouched, for any other text.
bool base64_decode_strict(std::string_view text, std::vector<uint8_t>& out);

// Texts whose readers stop at the first NUL character (names, formulas, label texts) are refused
// when they hold one, by the argument converters and by the readers of stored data alike.
inline constexpr const char* embedded_nul_message = "embedded null character";
// The value of a hexadecimal digit; -1 for any other character.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// `text` with the ASCII capitals A to Z lowered and every other byte (UTF-8 sequences included) as
// it is: keywords and suffixes compare without regard to case the same way in every locale.
std::string ascii_lower(std::string_view text);

// Whether `text` is well-formed UTF-8 as Python's strict decoder takes it: no overlong forms, no
// surrogates (U+D800 to U+DFFF), nothing past U+10FFFF and no truncated sequence. Names and texts
// that readers pass on must decode, or they fail far from the file they came from.
bool is_valid_utf8(std::string_view text);

// Escapes text for XML attribute and element content.
void write_xml_escaped(std::string_view text, std::ostream& out);


struct FileCloser {
    void operator()(std::FILE* file) const { if (file) std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;
// Opens a file with the path's bytes as they are; empty when it cannot be opened.
FileHandle open_file(const std::string& path, const char* mode);

}  // namespace tessel
