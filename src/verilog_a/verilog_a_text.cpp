// The text rules of the emitted Verilog-A: identifiers, numbers, quoted message texts and tables.
#include "verilog_a/verilog_a_builder.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/error_handler.hpp"

namespace tessel {

// Supplies the text primitives and constant tables from which module text is built: names are made
// into identifiers, doubles into literals, and terms into parenthesised sums. The functions share
// no mutable state, only the constant tables and a sorted word list derived from the first of
// them. Identifier cleaning consults that list last, once the text has its final spelling. Number
// formatting is the one step that can report an error, and it still returns a usable literal.
const std::string_view verilog_a_reserved_words =
    " abstol access alias aliasparam always analog analysis and assign automatic begin branch buf"
    " bufif0 bufif1 case casex casez cell cmos config connect connectmodule connectrules"
    " continuous ddt_nature default defparam derivative design discipline discrete domain edge"
    " else end endcase endconfig endconnectrules enddiscipline endfunction endgenerate endmodule"
    " endnature endparamset endprimitive endspecify endtable endtask event exclude final_step flow"
    " for force forever fork from function generate genvar ground highz0 highz1 if ifnone"
    " idt_nature incdir include inf initial initial_step inout input instance integer join large"
    " liblist library localparam macromodule medium module nand nature negedge nmos nor"
    " noshowcancelled not notif0 notif1 or output parameter paramset pmos posedge potential"
    " primitive pull0 pull1 pulldown pullup pulsestyle_ondetect pulsestyle_onevent rcmos real"
    " realtime reg release repeat resolveto rnmos root rpmos rtran rtranif0 rtranif1 scalared"
    " showcancelled signed small specify specparam strong0 strong1 string supply0 supply1 table"
    " task time tran tranif0 tranif1 transition tri tri0 tri1 triand trior trireg units unsigned"
    " use vectored wait wand weak0 weak1 while wire wor xnor xor ";

// The lookup is a binary search, so entries must stay in byte order, with a prefix before its
// longer form ("atan" before "atan2", "log" before "log10"). The array size must match the number
// of entries, because unfilled places would be empty names at the end and break that order.
const std::array<VerilogAFunctionArity, 24> expression_functions{{
    {"abs", 1},   {"acos", 1},  {"and", 2},  {"asin", 1}, {"atan", 1},  {"atan2", 2},
    {"ceil", 1},  {"cos", 1},   {"cosh", 1}, {"exp", 1},  {"floor", 1}, {"if", 3},
    {"ln", 1},    {"log", 1},   {"log10", 1}, {"max", 2}, {"min", 2},   {"or", 2},
    {"pow", 2},   {"sin", 1},   {"sinh", 1}, {"sqrt", 1}, {"tan", 1},   {"tanh", 1},
}};

// The outer EFIELD guard closes only on the last line, so a source that already defines EFIELD
// skips the discipline as well as the nature. The inner conditional only chooses the tolerance.
const std::array<std::string_view, 17> optical_discipline_lines{{
    "`ifndef EFIELD",
    "`define EFIELD",
    "nature Efield",
    "    units = \"V/m\";",
    "    access = E;",
    "    sigtype = \"optical\";",
    "`ifdef EFIELD_ABSTOL",
    "    abstol = `EFIELD_ABSTOL;",
    "`else",
    "    abstol = 1e-6;",
    "`endif",
    "endnature",
    "",
    "discipline optical",
    "    potential Efield;",
    "enddiscipline",
    "`endif",
}};

int32_t expression_function_arity(std::string_view name) {
    const auto* found = std::lower_bound(
        expression_functions.begin(), expression_functions.end(), name,
        [](const VerilogAFunctionArity& entry, std::string_view key) { return entry.name < key; });
    // The search gives the first entry not less than the name, so equality must still be tested:
    // "sig" lands on "sin" and yields 0. Every listed function takes at least one argument, so 0
    // is unambiguous.
    return found != expression_functions.end() && found->name == name ? found->arity : 0;
}

namespace {

// The words of the table above, sorted once for binary search.
std::vector<std::string_view> sorted_reserved_words() {
    std::vector<std::string_view> words;
    size_t start = 0;
    while ((start = verilog_a_reserved_words.find_first_not_of(' ', start)) != std::string_view::npos) {
        const size_t end = verilog_a_reserved_words.find(' ', start);
        // The views point into the constant table, not into copies, so they stay valid as long as
        // the program runs.
        words.push_back(verilog_a_reserved_words.substr(start, end - start));
        start = end;
    }
    std::sort(words.begin(), words.end());
    return words;
}

}  // namespace

bool is_verilog_a_reserved_word(std::string_view word) {
    // Built on the first call; the language guarantees that concurrent first calls initialise it
    // once.
    static const std::vector<std::string_view> words = sorted_reserved_words();
    return std::binary_search(words.begin(), words.end(), word);
}

namespace {

bool is_ascii_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string sanitize_identifier(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // UTF-8 continuation bytes have the form 10xxxxxx. Only the lead byte writes an
        // underscore, so the two bytes C3 A9 give one "_".
        if ((c & 0xC0) == 0x80) continue;  // the rest of a character already written as one '_'
        out.push_back(is_ascii_letter(c) || is_ascii_digit(c) ? ch : '_');
    }
    const size_t first = out.find_first_not_of('_');
    // Reached for empty text as well as for text made only of replaced characters.
    if (first == std::string::npos) return "model";
    out = out.substr(first, out.find_last_not_of('_') - first + 1);
    // Tested after trimming, since trimming can expose a digit or a reserved word: "_2x" becomes
    // "m_2x" and "wire!" becomes "m_wire". Different texts can still give the same result ("a b"
    // and "a-b"), so uniqueness has to come from elsewhere.
    if (is_ascii_digit(static_cast<unsigned char>(out.front())) || is_verilog_a_reserved_word(out)) {
        out.insert(0, "m_");
    }
    return out;
}

std::string verilog_a_number(double value, ErrorHandler& errors) {
    // Written as a negated comparison so that NaN, which fails every comparison, is caught
    // together with both infinities.
    if (!(std::fabs(value) <= std::numeric_limits<double>::max())) {
        const char* name = std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
        errors.error(std::string("Cannot emit non-finite numeric value ") + name + ".");
        return "0.0";
    }
    // to_chars writes what "%.17e" writes in the C locale, whatever locale the process runs in.
    char buffer[64];
    // The longest result has 25 characters (sign, digit, point, 17 decimals, "e", sign, three
    // exponent digits), so the buffer cannot overflow. For example, 0.5 gives
    // "5.00000000000000000e-01".
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific, 17);
    // to_chars writes no terminating null, so the end pointer sets the length.
    return std::string(buffer, result.ptr);
}

std::string quote(std::string_view text) {
    const bool has_single = text.find('\'') != std::string_view::npos;
    const bool has_double = text.find('"') != std::string_view::npos;
    // Double quotes are used only when the text has a single quote and no double quote; with both
    // present, single quotes delimit and the inner ones are escaped.
    const char delimiter = has_single && !has_double ? '"' : '\'';
    static constexpr char hex_digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back(delimiter);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '\\' || ch == delimiter) {
            out.push_back('\\');
            out.push_back(ch);
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out.push_back(hex_digits[c >> 4]);
            out.push_back(hex_digits[c & 0xF]);
        } else {
            // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable.
            out.push_back(ch);
        }
    }
    out.push_back(delimiter);
    return out;
}

std::string join(const std::vector<std::string>& texts, std::string_view separator) {
    std::string out;
    for (const std::string& text : texts) {
        // Tests the output, not the position: "", "a", "", "b" joined by ", " give "a, , b".
        if (!out.empty()) out += separator;
        out += text;
    }
    return out;
}

VerilogASignal conjugate(const VerilogASignal& signal) {
    if (!signal.is_complex()) return signal;
    // The parentheses make the minus apply to the whole expression: "a + b" becomes "-(a + b)".
    return {signal.real, "-(" + signal.imag + ")"};
}

bool is_decimal_digits(std::string_view text) {
    // all_of is true for an empty range, so emptiness needs its own test.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char ch) {
        return is_ascii_digit(static_cast<unsigned char>(ch));
    });
}

bool is_negligible(std::complex<double> z) {
    const double modulus = std::abs(z);
    // An infinite modulus would pass the relative test against itself; it is anything but small.
    return std::isfinite(modulus) && modulus <= 1e-9 * std::max(modulus, 1.0);
}

std::string sum_terms(const std::vector<std::string_view>& terms) {
    std::string out;
    size_t size = 0;
    // Five extra characters per term cover the two parentheses and " + ", so the reserved size is
    // an upper bound.
    for (const std::string_view term : terms) size += term.size() + 5;
    out.reserve(size);
    for (const std::string_view term : terms) {
        // Compares text, not value: a formatted zero such as "0.00000000000000000e+00" or a
        // conjugated "-(0.0)" is kept as a term.
        if (term == "0.0") continue;
        if (!out.empty()) out += " + ";
        out.append(1, '(').append(term).append(1, ')');
    }
    return out.empty() ? "0.0" : out;
}

}  // namespace tessel
