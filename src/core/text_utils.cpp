// Base64, XML escaping, ring clean-up, number formatting and file opening.
#include "core/text_utils.hpp"

#include <cmath>
#include <cstdio>

namespace tessel {

namespace {
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Any other character gives 0, the same as 'A', so a caller that must tell them apart has to check
// the alphabet first, as base64_decode_strict does.
int base64_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return 0;
}
}  // namespace

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string format_number(double value) {
    char buffer[32];
    // The longest "%g" results, such as "-1.23457e-308", take 13 characters, so n is also the
    // length held in the buffer. A negative n reports a failure and yields an empty string.
    int n = std::snprintf(buffer, sizeof buffer, "%g", value);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::string format_complex(std::complex<double> value) {
    if (value.real() == 0.0) return format_number(value.imag()) + 'j';
    std::string out = format_number(value.real());
    out += value.imag() >= 0.0 ? '+' : '-';  // a non-number imaginary part takes '-'
    // The sign is already written, so the magnitude follows it: "1-2j", not "1--2j". An imaginary
    // part of negative zero passes the >= test and comes out as "+0j".
    out += format_number(std::fabs(value.imag()));
    out += 'j';
    return out;
}

void append_complex_list(std::string& out, const std::vector<std::complex<double>>& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        out += format_complex(values[i]);
    }
    out += ']';
}

std::string base64_encode(const uint8_t* data, std::size_t size) {
    std::string out;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        // Three bytes make 24 bits, read from the top six at a time: "Man" is 0x4D616E, which
        // gives 19, 22, 5, 46 and so "TWFu".
        uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        out.push_back(alphabet[v >> 18 & 63]);
        out.push_back(alphabet[v >> 12 & 63]);
        out.push_back(alphabet[v >> 6 & 63]);
        out.push_back(alphabet[v & 63]);
    }
    if (size - i == 1) {
        // The 8 bits left over fill one character and part of a second, whose low four bits are
        // zero: "M" gives 19 and 16, so "TQ==".
        uint32_t v = uint32_t(data[i]) << 16;
        out.push_back(alphabet[v >> 18 & 63]);
        out.push_back(alphabet[v >> 12 & 63]);
        out += "==";
    } else if (size - i == 2) {
        uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8;
        out.push_back(alphabet[v >> 18 & 63]);
        out.push_back(alphabet[v >> 12 & 63]);
        out.push_back(alphabet[v >> 6 & 63]);
        out.push_back('=');
    }
    return out;
}

std::vector<uint8_t> base64_decode(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    std::size_t n = text.size();
    // A single character left after the groups of four carries six bits, too few for a byte.
    if (n == 0 || n % 4 == 1) return {};
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x2B || c > 0x7B) return {};
    }
    std::vector<uint8_t> out;
    out.reserve(n / 4 * 3 + 2);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) v = v << 6 | uint32_t(base64_value(text[i + k]));
        out.push_back(uint8_t(v >> 16));
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    }
    std::size_t rest = n - i;
    if (rest >= 2) {
        uint32_t v = 0;
        for (std::size_t k = 0; k < rest; ++k) v = v << 6 | uint32_t(base64_value(text[i + k]));
        // Moves a partial group to where a full one would sit, so the same shifts extract its
        // bytes. For "TQ", v is 19 * 64 + 16 = 0x4D0, shifted by 12 to 0x4D0000, and the top byte
        // is 0x4D. Leftover low bits are dropped without a check.
        v <<= 6 * (4 - rest);
        out.push_back(uint8_t(v >> 16));
        if (rest == 3) out.push_back(uint8_t(v >> 8));
    }
    return out;
}

bool base64_decode_strict(std::string_view text, std::vector<uint8_t>& out) {
    std::size_t padding = 0;
    while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    const std::string_view body = text.substr(0, text.size() - padding);
    if (padding > 2 || body.size() % 4 == 1) return false;
    // With padding the text must come in whole groups of four.
    if (padding > 0 && text.size() % 4 != 0) return false;
    // The searched length leaves out the array's terminating NUL, so a NUL in the text is refused,
    // as is a '=' before the trailing ones.
    for (char ch : body)
        if (std::char_traits<char>::find(alphabet, sizeof alphabet - 1, ch) == nullptr) return false;
    // After these checks the lenient decoder returns an empty result only for an empty body, so
    // its result needs no test.
    out = base64_decode(body);
    return true;
}

void write_xml_escaped(std::string_view text, std::ostream& out) {
    for (char ch : text) {
        // Unsigned, so that bytes from 0x80 up pass the >= 0x20 test below and UTF-8 sequences
        // come through whole; other control characters are dropped, as XML 1.0 cannot carry them.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out << "&quot;"; break;
            case '&': out << "&amp;"; break;
            case '\'': out << "&apos;"; break;
            case '<': out << "&lt;"; break;
            case '>': out << "&gt;"; break;
            case '\t':
            case '\n':
            case '\r': out << ch; break;
            default:
                if (c >= 0x20) out << ch;
        }
    }
}

bool is_valid_utf8(std::string_view text) {
    const auto* byte = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = byte[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The allowed range of the second byte narrows for the leads that could start an overlong
        // form, a surrogate or a code point past U+10FFFF; further bytes are plain continuations.
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        // 0xC0 and 0xC1 could only start overlong forms, so they fall through to the refusal, as
        // does a continuation byte without a lead.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // E0 A0 80 is U+0800, the first code point that needs three bytes; ED 9F BF is U+D7FF,
            // the last before the surrogates.
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // The length test must come first: it keeps the reads of the second and later bytes inside
        // the text.
        if (size - i < length || byte[i + 1] < low || byte[i + 1] > high) return false;
        for (std::size_t k = 2; k < length; ++k)
            if (byte[i + k] < 0x80 || byte[i + k] > 0xBF) return false;
        i += length;
    }
    return true;
}

FileHandle open_file(const std::string& path, const char* mode) {
    return FileHandle(std::fopen(path.c_str(), mode));
}

}  // namespace tessel
