// Reading Touchstone S-parameter files (version 1 with an option line, version 2 with bracketed
// keywords) into the dense layout, and S matrices built from them.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "core/regular_file.hpp"
#include "core/text_utils.hpp"
#include "network/s_matrix.hpp"

namespace tessel {

namespace {

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
constexpr bool is_line_break(char c) { return c == '\r' || c == '\n'; }

// The whole file in memory; false when it cannot be read to its end.
bool read_whole_file(std::FILE* file, std::string& out) {
    char chunk[1 << 16];
    for (;;) {
        std::size_t n = std::fread(chunk, 1, sizeof chunk, file);
        out.append(chunk, n);
        if (n < sizeof chunk) return !std::ferror(file);
    }
}

// The value of a decimal or hexadecimal number that `std::from_chars` found out of range: infinity
// (with the number's sign) when its magnitude is at least 1, else zero, as strtod gives them. The
// mantissa's leading digits and the exponent tell which side it fell on.
double out_of_range_value(std::string_view text, bool negative, bool hex) {
    const char marker = hex ? 'p' : 'e';
    std::size_t exponent_at = text.find(marker);
    if (exponent_at == std::string_view::npos) exponent_at = text.find(hex ? 'P' : 'E');
    std::string_view mantissa = text.substr(0, exponent_at);
    int64_t exponent = 0;
    if (exponent_at != std::string_view::npos) {
        std::string_view digits = text.substr(exponent_at + 1);
        bool minus = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
        for (char c : digits)
            if (c >= '0' && c <= '9') exponent = std::min<int64_t>(exponent * 10 + (c - '0'), int64_t(1) << 40);
        if (minus) exponent = -exponent;
    }
    // Position of the first non-zero digit relative to the point, in digits.
    int64_t lead = 0;
    bool seen_point = false, found = false;
    for (char c : mantissa) {
        if (c == '.') {
            seen_point = true;
            continue;
        }
        if (!found && c == '0') {
            if (seen_point) --lead;
            continue;
        }
        found = true;
        if (!seen_point) ++lead;
    }
    const int64_t scale = hex ? 4 : 1;  // hexadecimal digits count four binary places
    const bool overflow = found && lead * scale + exponent > 0;
    double magnitude = overflow ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

// The whole token as a number, the way strtod reads it (an optional sign, decimal or "0x"
// hexadecimal digits, "inf", "infinity", "nan"), independently of the locale.
bool to_double(std::string_view token, double& out) {
    std::string_view text = token;
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return false;
    }
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hex) text.remove_prefix(2);
    if (text.empty()) return false;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value,
                                        hex ? std::chars_format::hex : std::chars_format::general);
    if (end != text.data() + text.size()) return false;
    if (error == std::errc::result_out_of_range) {
        out = out_of_range_value(text, negative, hex);
        return true;
    }
    if (error != std::errc()) return false;
    out = negative ? -value : value;
    return true;
}

// Decimal digits only: no sign (a minus would wrap around) and no value beyond 64 bits.
bool to_unsigned(std::string_view token, std::size_t& out) {
    if (token.empty() || token.front() < '0' || token.front() > '9') return false;
    auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), out, 10);
    return error == std::errc() && end == token.data() + token.size();
}

// A complex number as people write one: "(10+10j)", "(10,10)", "10-5j", "10+5i".
bool looks_complex(std::string_view text) {
    if (text.front() == '(') return true;
    const bool digits = text.find_first_of("0123456789") != std::string_view::npos;
    return digits && (text.back() == 'j' || text.back() == 'i');
}

// A frequency as the default stream format writes it: six significant digits, general notation.
std::string short_number(double value) {
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

// Whitespace-separated tokens of the file text. A token starting with "!" opens a comment that runs
// to the end of its line; comments are passed over in a loop, so that the token returned after one
// always starts a line, however many comment lines follow each other.
class Tokens {
public:
    // A byte-order mark at the start (editors on Windows write one) is no token; offsets still
    // count it.
    explicit Tokens(std::string_view text) : text_(text) {
        if (text_.starts_with("\xEF\xBB\xBF")) position_ = counted_ = 3;
    }

    bool next() {
        line_start = false;
        const std::size_t size = text_.size();
        std::size_t p = position_;
        for (;;) {
            while (p < size && is_space(text_[p])) {
                if (is_line_break(text_[p])) line_start = true;
                ++p;
            }
            if (p == size) {
                position_ = p;
                token = {};
                return false;
            }
            if (text_[p] != '!') break;
            line_start = false;
            while (p < size && !is_line_break(text_[p])) ++p;
        }
        const std::size_t start = p;
        while (p < size && !is_space(text_[p])) ++p;
        token = text_.substr(start, p - start);
        position_ = p;
        return true;
    }

    // A keyword ("[" first) or an option line ("#") at the start of a line: the end of a section.
    bool at_statement() const { return line_start && (token.front() == '[' || token == "#"); }
    // Byte offset just past the current token.
    std::size_t offset() const { return position_; }
    // Line of the current token, from 1; "\r\n", "\n" and a lone "\r" each end a line. Counted
    // on from the last call, so asking at every token costs one pass over the text.
    std::size_t line() {
        const std::size_t start = token.empty() ? position_ : static_cast<std::size_t>(token.data() - text_.data());
        if (start < counted_) {
            counted_ = 0;
            line_ = 1;
        }
        for (; counted_ < start; ++counted_) {
            const char c = text_[counted_];
            if (c == '\n' || (c == '\r' && (counted_ + 1 == text_.size() || text_[counted_ + 1] != '\n'))) ++line_;
        }
        return line_;
    }

    std::string_view token;  // the bytes as they are in the file
    bool line_start = false;

private:
    std::string_view text_;
    std::size_t position_ = 0;
    std::size_t counted_ = 0;  // line breaks before this offset are in `line_`
    std::size_t line_ = 1;
};

enum class DataFormat { magnitude_angle, decibel_angle, real_imaginary };
enum class MatrixFormat { full, upper, lower };

// What follows a statement: the current token starts the next one, the file ended between
// statements, the end keyword was met, or an error stopped the read.
enum class Flow { statement, end_of_file, finished, stopped };

// Keywords, units, formats and every token quoted in a message are compared and shown in lower case
// (`ascii_lower`: ASCII letters only; other bytes pass unchanged).
class TouchstoneReader {
public:
    TouchstoneReader(std::string filename, std::string_view text, std::vector<std::complex<double>>& values,
                     std::vector<double>& frequencies, std::size_t& num_ports, ErrorHandler& errors)
        : filename_(std::move(filename)),
          file_size_(text.size()),
          tokens_(text),
          values_(values),
          frequencies_(frequencies),
          num_ports_(num_ports),
          errors_(errors) {}

    // False after reporting an error.
    bool read() {
        if (!tokens_.next()) return true;
        tokens_.line_start = true;
        Flow flow = Flow::statement;
        while (flow == Flow::statement) flow = statement();
        if (flow == Flow::stopped) return false;
        if (flow == Flow::end_of_file && keyword_flag_) {
            errors_.error("Unexpected end of file '" + filename_ + "' reached while reading.");
            return false;
        }
        // A reference keyword met before the number of ports was not counted then.
        if (seen_.reference && num_ports_ != 0 && references_.size() != num_ports_) {
            errors_.error("Invalid number of reference values in file '" + filename_ + "': expected " +
                          std::to_string(num_ports_) + ", but found " + std::to_string(references_.size()) + ".");
            return false;
        }
        warn_about_reference();
        return true;
    }

    // One value per port, or none when the file names no reference.
    std::vector<double> references() const {
        if (seen_.reference) return references_;
        if (option_reference_) return std::vector<double>(num_ports_, *option_reference_);
        return {};
    }

private:
    Flow stop(const std::string& message) {
        errors_.error(message);
        return Flow::stopped;
    }
    // The next token starts the next statement.
    Flow after_value() { return tokens_.next() ? Flow::statement : Flow::end_of_file; }
    Flow skip_to_statement() {
        for (;;) {
            if (tokens_.at_statement()) return Flow::statement;
            if (!tokens_.next()) return Flow::end_of_file;
        }
    }

    // " at line N": where the current token is, for messages about it.
    std::string at_line() { return " at line " + std::to_string(tokens_.line()); }
    Flow invalid_data() { return invalid_data(tokens_.line()); }
    Flow invalid_data(std::size_t line) {
        return stop("Invalid network data format in file '" + filename_ + "' at line " + std::to_string(line) + ".");
    }
    // A frequency must be a finite number once in Hz: a record at an infinite or undefined frequency
    // has no place in the order of the others.
    bool finite_frequency(double frequency) { return finite_frequency(frequency, tokens_.token, tokens_.line()); }
    bool finite_frequency(double frequency, std::string_view token, std::size_t line) {
        if (std::isfinite(frequency)) return true;
        errors_.error("Invalid frequency in file '" + filename_ + "' at line " + std::to_string(line) + ": " +
                      ascii_lower(token) + " is not a finite frequency in Hz.");
        return false;
    }

    bool parse_double(double& out) {
        if (to_double(tokens_.token, out)) return true;
        errors_.error("Invalid floating point value in file: " + ascii_lower(tokens_.token));
        return false;
    }
    bool parse_unsigned(std::size_t& out) {
        if (to_unsigned(tokens_.token, out)) return true;
        errors_.error("Invalid unsigned integer value in file: " + ascii_lower(tokens_.token));
        return false;
    }

    Flow statement() {
        if (tokens_.line_start && tokens_.token == "#") return option_line();
        if (tokens_.line_start && tokens_.token.front() == '[') return keyword();
        if (keyword_flag_)
            return stop("Unexpected value in '" + filename_ + "': " + ascii_lower(tokens_.token) + " at position " +
                        std::to_string(tokens_.offset()) + " bytes.");
        // Data again after the first block ended (at noise data and a later option line): it would
        // fix the number of ports anew under the records already read.
        if (seen_.network_data) return invalid_data();
        return version_1_data();
    }

    Flow option_line() {
        if (option_line_seen_) {
            do {
                if (!tokens_.next()) return Flow::end_of_file;
            } while (!tokens_.line_start);
            return Flow::statement;
        }
        option_line_seen_ = true;
        for (;;) {
            if (!tokens_.next()) return Flow::end_of_file;
            if (tokens_.line_start) return Flow::statement;
            const std::string value = ascii_lower(tokens_.token);
            if (value == "g" || value == "h" || value == "s" || value == "y" || value == "z") {
                if (value != "s") return stop("Currently, only S parameters are supported in snp files.");
            } else if (value == "db") {
                data_format_ = DataFormat::decibel_angle;
            } else if (value == "ma") {
                data_format_ = DataFormat::magnitude_angle;
            } else if (value == "ri") {
                data_format_ = DataFormat::real_imaginary;
            } else if (value == "hz") {
                unit_ = 1;
            } else if (value == "khz") {
                unit_ = 1e3;
            } else if (value == "mhz") {
                unit_ = 1e6;
            } else if (value == "ghz") {
                unit_ = 1e9;
            } else if (value == "thz") {
                unit_ = 1e12;
            } else if (value == "phz") {
                unit_ = 1e15;
            } else if (value == "r") {
                const bool more = tokens_.next();
                if (!more || tokens_.line_start) {
                    errors_.warning("Malformed option line in '" + filename_ + "': missing reference resistance.");
                    return more ? Flow::statement : Flow::end_of_file;
                }
                // The same rule as the reference keyword's values: the S parameters mean nothing
                // without a valid reference.
                double resistance = 0;
                if (!reference_value(resistance)) return Flow::stopped;
                option_reference_ = resistance;
            } else {
                errors_.warning("Malformed option line in '" + filename_ + "': '" + value +
                                "' is not a recognized value.");
            }
        }
    }

    // A keyword met a second time is reported with `tail`, which closes the quoted name.
    void seen(bool& flag, const char* tail) {
        if (flag) errors_.warning("File '" + filename_ + tail);
        flag = true;
    }

    Flow keyword() {
        std::string keyword = ascii_lower(tokens_.token);
        while (keyword.back() != ']') {
            if (!tokens_.next()) return stop("Keyword missing closing bracket in '" + filename_ + "': " + keyword);
            keyword += ascii_lower(tokens_.token);
        }
        keyword_flag_ = tokens_.next();
        if (keyword == "[end]") {
            if (keyword_flag_) errors_.warning("Contents after [end] keyword ignored in '" + filename_ + "'.");
            return Flow::finished;
        }
        if (!keyword_flag_) return stop("Expected value after keyword " + keyword + " in file '" + filename_ + "'.");

        if (keyword == "[version]") {
            seen(seen_.version, "' has multiple version keywords.");
            if (tokens_.token != "2.0")
                errors_.warning("File '" + filename_ + "' has unexpected version " + ascii_lower(tokens_.token) +
                                ". Assuming version 2.0.");
            return after_value();
        }
        if (keyword == "[numberofports]") {
            seen(seen_.number_of_ports, "' has multiple number of ports keywords.");
            return number_of_ports();
        }
        if (keyword == "[two-portdataorder]") {
            seen(seen_.two_port_order, "' has multiple two-port data order keywords.");
            const std::string value = ascii_lower(tokens_.token);
            // Another order would be taken for one of these two and swap values silently.
            if (value != "12_21" && value != "21_12")
                return stop("Invalid two-port order setting in file '" + filename_ + "'" + at_line() + ": " + value +
                            " (expected 12_21 or 21_12).");
            if (num_ports_ != 2)
                errors_.warning("Invalid two-port order setting for " + std::to_string(num_ports_) + " ports in file '" +
                                filename_ + ".'");
            else if (value == "12_21")
                swap_two_port_ = false;
            return after_value();
        }
        if (keyword == "[numberoffrequencies]") {
            seen(seen_.number_of_frequencies, "' has multiple number of frequencies keywords.");
            if (!parse_unsigned(expected_frequencies_)) return Flow::stopped;
            expected_given_ = true;
            return after_value();
        }
        if (keyword == "[numberofnoisefrequencies]") {
            seen(seen_.number_of_noise_frequencies, "' has multiple number of noise frequencies keywords.");
            errors_.warning("Number of noise frequencies from file '" + filename_ + "' not currently supported.");
            return skip_to_statement();
        }
        if (keyword == "[reference]") {
            seen(seen_.reference, "' has multiple reference keywords.");
            return reference_values();
        }
        if (keyword == "[matrixformat]") {
            seen(seen_.matrix_format, "' has multiple matrix format keywords.");
            const std::string value = ascii_lower(tokens_.token);
            if (value == "full")
                matrix_format_ = MatrixFormat::full;
            else if (value == "upper")
                matrix_format_ = MatrixFormat::upper;
            else if (value == "lower")
                matrix_format_ = MatrixFormat::lower;
            else
                errors_.warning("Invalid matrix format in file '" + filename_ + "': " + value +
                                " (expected full, upper, or lower).");
            return after_value();
        }
        if (keyword == "[networkdata]") {
            if (seen_.network_data) return stop("File '" + filename_ + "' has multiple network data keywords.");
            seen_.network_data = true;
            return version_2_data();
        }
        if (keyword == "[mixed-modeorder]") {
            seen(seen_.mixed_mode_order, "' has multiple mixed-mode order keywords.");
            errors_.warning("Mixed-mode order from file '" + filename_ + "' not currently supported.");
            return skip_to_statement();
        }
        if (keyword == "[noisedata]") {
            seen(seen_.noise_data, "' has multiple noise data keywords.");
            errors_.warning("Noise data from file '" + filename_ + "' not currently supported.");
            return skip_to_statement();
        }
        if (keyword == "[begininformation]") {
            seen(seen_.begin_information, "' has multiple begin information keywords.");
            return skip_to_statement();
        }
        if (keyword == "[endinformation]") {
            seen(seen_.end_information, "' has multiple end information keywords.");
            return skip_to_statement();
        }
        errors_.warning("Unrecognized keyword " + keyword + " in file '" + filename_ +
                        "': skipping to next keyword.");
        return skip_to_statement();
    }

    Flow number_of_ports() {
        std::size_t ports = 0;
        if (!parse_unsigned(ports)) return Flow::stopped;
        // A record of N ports holds at least N (N + 1) numbers, each with a separator, so a count whose
        // square exceeds the file's size is no file's count; refused, it makes no storage for nothing
        // (an S matrix of N ports has N * N elements even without frequencies). A file without records
        // may still name up to 256 ports, so that a matrix written without frequencies reads back.
        // The division keeps the product from overflowing.
        constexpr std::size_t header_only_room = touchstone_ports_without_records * touchstone_ports_without_records;
        const std::size_t room = std::max(file_size_, header_only_room);
        if (ports != 0 && ports > room / ports)
            return stop("Invalid number of ports in file '" + filename_ + "': " + std::to_string(ports) +
                        " ports do not fit in its " + std::to_string(file_size_) + " bytes.");
        // The records already read have the size of the first count.
        if (seen_.network_data && ports != num_ports_)
            return stop("Number of ports in file '" + filename_ + "' changed after its network data.");
        num_ports_ = ports;
        return after_value();
    }

    // One reference impedance in ohm: a finite number above 0. A complex impedance is named as such:
    // this reader has no way to apply one.
    bool reference_value(double& out) {
        const std::string value = ascii_lower(tokens_.token);
        if (!to_double(tokens_.token, out)) {
            if (looks_complex(value))
                errors_.error("Complex reference impedance in file '" + filename_ + "'" + at_line() + ": " + value +
                              " (only real reference impedances are supported).");
            else
                errors_.error("Invalid floating point value in file: " + value);
            return false;
        }
        if (std::isfinite(out) && out > 0) return true;
        errors_.error("Invalid reference value in file '" + filename_ + "': " + value);
        return false;
    }

    Flow reference_values() {
        references_.clear();
        bool more = true;
        while (!tokens_.at_statement()) {
            double value = 0;
            if (!reference_value(value)) return Flow::stopped;
            references_.push_back(value);
            if (!tokens_.next()) {
                more = false;
                break;
            }
        }
        if (num_ports_ != 0 && references_.size() != num_ports_)
            return stop("Invalid number of reference values in file '" + filename_ + "': expected " +
                        std::to_string(num_ports_) + ", but found " + std::to_string(references_.size()) + ".");
        return more ? Flow::statement : Flow::end_of_file;
    }

    // Values per record as stored in the file.
    std::size_t record_values() const {
        return matrix_format_ == MatrixFormat::full ? num_ports_ * num_ports_ : num_ports_ * (num_ports_ + 1) / 2;
    }

    Flow version_2_data() {
        if (num_ports_ == 0) return stop("Missing number of ports in file '" + filename_ + "'.");
        data_start_ = values_.size();
        if (expected_given_) {
            // Reserved only as far as the bytes left can hold records: a frequency and 2 V numbers,
            // each at least one character and a separator.
            const std::size_t bytes_left = file_size_ - tokens_.offset();
            const std::size_t records =
                std::min(expected_frequencies_, bytes_left / (2 + 4 * record_values()));
            frequencies_.reserve(frequencies_.size() + records);
            values_.reserve(values_.size() + records * num_ports_ * num_ports_);
        }
        return records(true);
    }

    // Records by the general rule, starting from the current token when there is one.
    Flow records(bool have_token) {
        const std::size_t count = record_values();
        while (have_token) {
            if (tokens_.at_statement()) break;
            if (!tokens_.line_start) return invalid_data();
            double frequency = 0;
            if (!parse_double(frequency)) return Flow::stopped;
            frequency *= unit_;
            if (!finite_frequency(frequency)) return Flow::stopped;
            if (!frequencies_.empty() && !(frequency > frequencies_.back())) {
                if (keyword_flag_)
                    errors_.warning("Invalid network data format in file '" + filename_ +
                                    "' detected. Parsing stopped at frequency << " + short_number(frequency) +
                                    " Hz (file position " + std::to_string(tokens_.offset()) + " bytes).");
                else
                    errors_.warning("Noise data from file '" + filename_ + "' not currently supported.");
                have_token = skip_to_statement() == Flow::statement;
                break;
            }
            frequencies_.push_back(frequency);
            const std::size_t start = values_.size();
            for (std::size_t i = 0; i < count; ++i) {
                double pair[2];
                for (double& number : pair) {
                    if (!tokens_.next()) return stop("Unexpected end of file '" + filename_ + "'.");
                    if (!parse_double(number)) return Flow::stopped;
                }
                values_.emplace_back(pair[0], pair[1]);
            }
            if (matrix_format_ != MatrixFormat::full) expand_triangle(start);
            have_token = tokens_.next();
        }
        return data_end(have_token);
    }

    // The triangle stored from `start` on becomes the full symmetric record.
    void expand_triangle(std::size_t start) {
        const std::size_t n = num_ports_;
        std::vector<std::complex<double>> packed(values_.begin() + static_cast<std::ptrdiff_t>(start), values_.end());
        values_.resize(start + n * n);
        std::complex<double>* record = values_.data() + start;
        std::size_t k = 0;
        for (std::size_t r = 0; r < n; ++r) {
            const std::size_t first = matrix_format_ == MatrixFormat::upper ? r : 0;
            const std::size_t last = matrix_format_ == MatrixFormat::upper ? n : r + 1;
            for (std::size_t c = first; c < last; ++c) {
                record[r * n + c] = packed[k];
                record[c * n + r] = packed[k];
                ++k;
            }
        }
    }

    // The numbers after the current token up to the next line start, appended to `out`. Sets
    // `have_token` to whether a token (starting a line) follows.
    bool line_numbers(std::vector<double>& out, bool& have_token) {
        while ((have_token = tokens_.next())) {
            if (tokens_.line_start) return true;
            double value = 0;
            if (!parse_double(value)) return false;
            out.push_back(value);
        }
        return true;
    }

    // Version 1 data: the current token is the first frequency, and the first record fixes the
    // number of ports.
    Flow version_1_data() {
        seen_.network_data = true;
        data_start_ = values_.size();
        const std::size_t first_line = tokens_.line();
        double frequency = 0;
        if (!parse_double(frequency)) return Flow::stopped;
        frequency *= unit_;
        if (!finite_frequency(frequency)) return Flow::stopped;
        frequencies_.push_back(frequency);

        std::vector<double> record;
        bool have_token = false;
        if (!line_numbers(record, have_token)) return Flow::stopped;
        if (record.size() % 2 != 0) return invalid_data(first_line);
        // Further lines with an even count continue the first record; the first odd one starts the
        // second record with its frequency.
        std::vector<double> line;
        std::string_view line_token;  // the first token of `line`, and where it is
        std::size_t line_at = 0;
        bool odd_line = false;
        while (have_token) {
            line.clear();
            line_token = tokens_.token;
            line_at = tokens_.line();
            double value = 0;
            if (!parse_double(value)) return Flow::stopped;
            line.push_back(value);
            if (!line_numbers(line, have_token)) return Flow::stopped;
            if (line.size() % 2 != 0) {
                odd_line = true;
                break;
            }
            record.insert(record.end(), line.begin(), line.end());
        }

        const std::size_t numbers = record.size();
        const std::size_t pairs = numbers / 2;
        const auto ports = static_cast<std::size_t>(std::sqrt(static_cast<double>(pairs)) + 0.1);
        if (ports * ports != pairs)
            return stop("Invalid matrix size in file '" + filename_ + "': " + std::to_string(pairs) +
                        " is not a perfect square.");
        num_ports_ = ports;
        for (std::size_t i = 0; i < pairs; ++i) values_.emplace_back(record[2 * i], record[2 * i + 1]);
        if (!odd_line) return data_end(have_token);

        const double second = line.front() * unit_;
        if (!finite_frequency(second, line_token, line_at)) return Flow::stopped;
        if (!(second > frequencies_.back())) {
            errors_.warning("Noise data from file '" + filename_ + "' not currently supported.");
            return data_end(have_token && skip_to_statement() == Flow::statement);
        }
        frequencies_.push_back(second);
        std::vector<double> next_record(line.begin() + 1, line.end());
        while (next_record.size() < numbers) {
            if (!have_token) return invalid_data(line_at);  // the second record is short
            double value = 0;
            if (!parse_double(value)) return Flow::stopped;
            next_record.push_back(value);
            have_token = tokens_.next();
        }
        for (std::size_t i = 0; i < pairs; ++i) values_.emplace_back(next_record[2 * i], next_record[2 * i + 1]);
        return records(have_token);
    }

    // The stored pairs become complex values and the two-port order is put right.
    Flow data_end(bool have_token) {
        const std::size_t found = frequencies_.size();
        if (expected_given_ && expected_frequencies_ != found)
            errors_.warning("Expected " + std::to_string(expected_frequencies_) + " frequencies in file '" + filename_ +
                            "', but " + std::to_string(found) + " found.");
        if (data_format_ != DataFormat::real_imaginary) {
            const bool decibel = data_format_ == DataFormat::decibel_angle;
            for (std::size_t i = data_start_; i < values_.size(); ++i) {
                const double a = values_[i].real();
                const double angle = std::numbers::pi * values_[i].imag() / 180.0;
                const double magnitude = decibel ? std::pow(10.0, a / 20.0) : a;
                values_[i] = {magnitude * std::cos(angle), magnitude * std::sin(angle)};
            }
        }
        if (num_ports_ == 2 && swap_two_port_)
            for (std::size_t i = data_start_; i + 4 <= values_.size(); i += 4) std::swap(values_[i + 1], values_[i + 2]);
        return have_token ? Flow::statement : Flow::end_of_file;
    }

    // The reference is never applied to the data, so a file made for another one is read as if
    // for 50 ohm: say so. The reference keyword's values, when given, replace the option line's.
    void warn_about_reference() {
        bool other = false;
        if (seen_.reference) {
            for (double value : references_) other = other || value != 50.0;
        } else if (option_reference_) {
            other = *option_reference_ != 50.0;
        }
        if (other)
            errors_.warning("Reference impedance in file '" + filename_ +
                            "' is not 50 ohm: its S parameters are read as they are.");
    }

    struct Seen {
        bool version = false, number_of_ports = false, two_port_order = false, number_of_frequencies = false,
             number_of_noise_frequencies = false, reference = false, matrix_format = false, network_data = false,
             mixed_mode_order = false, noise_data = false, begin_information = false, end_information = false;
    };

    std::string filename_;
    std::size_t file_size_;
    Tokens tokens_;
    std::vector<std::complex<double>>& values_;
    std::vector<double>& frequencies_;
    std::size_t& num_ports_;
    ErrorHandler& errors_;

    bool option_line_seen_ = false;
    Seen seen_;
    bool keyword_flag_ = false;
    std::size_t expected_frequencies_ = 0;
    bool expected_given_ = false;
    double unit_ = 1e9;
    DataFormat data_format_ = DataFormat::magnitude_angle;
    MatrixFormat matrix_format_ = MatrixFormat::full;
    bool swap_two_port_ = true;
    std::vector<double> references_;
    std::optional<double> option_reference_;
    std::size_t data_start_ = 0;
};

}  // namespace

bool read_touchstone(const char* filename, std::vector<std::complex<double>>& values, std::vector<double>& frequencies,
                     std::size_t& num_ports, ErrorHandler& errors, std::vector<double>* references) {
    values.clear();
    frequencies.clear();
    num_ports = 0;
    const std::string name(filename);
    // The whole file is read into memory: a device or a pipe may have no end (/dev/zero), and a
    // FIFO without a writer would hold the open.
    std::string failure;
    const int descriptor = open_regular_file(name, failure);
    if (descriptor < 0) {
        errors.error("Unable to open file '" + name + "' for reading" +
                     (failure == not_a_regular_file ? ": not a regular file." : "."));
        return false;
    }
    FileHandle file(::fdopen(descriptor, "r"));
    if (!file) {
        ::close(descriptor);
        errors.error("Unable to open file '" + name + "' for reading.");
        return false;
    }
    std::string text;
    const bool read = read_whole_file(file.get(), text);
    if (std::fclose(file.release()) != 0) {
        errors.error("Error closing '" + name + "'.");
        return false;
    }
    if (!read) {
        errors.error("Error reading '" + name + "'.");
        return false;
    }
    TouchstoneReader reader(name, text, values, frequencies, num_ports, errors);
    if (!reader.read()) return false;
    if (references) *references = reader.references();
    return true;
}

std::shared_ptr<SMatrix> SMatrix::load_touchstone(const char* filename,
                                                  const std::vector<std::pair<std::string, uint32_t>>& ports,
                                                  ErrorHandler& errors) {
    auto result = std::make_shared<SMatrix>();
    std::vector<std::complex<double>> values;
    std::size_t n = 0;
    std::vector<double> references;
    if (!read_touchstone(filename, values, result->frequencies, n, errors, &references)) return nullptr;

    std::vector<std::pair<std::string, uint32_t>> default_ports;
    const std::vector<std::pair<std::string, uint32_t>>* list = &ports;
    if (ports.empty()) {
        if (n == 0) return result;
        for (std::size_t i = 0; i < n; ++i) {
            std::string name(1, 'P');
            name += std::to_string(i);
            default_ports.emplace_back(std::move(name), 1);
        }
        list = &default_ports;
    }
    // Each port-mode has its own elements: a name given twice would keep only the last port's.
    std::set<std::string_view> names_seen;
    for (const auto& [name, count] : *list) {
        if (!names_seen.insert(name).second) {
            errors.error("Port name '" + name + "' is given more than once for file '" + std::string(filename) + "'.");
            return nullptr;
        }
        if (count == 0) {
            errors.error("Port '" + name + "' has no modes: every port of file '" + std::string(filename) +
                         "' needs at least one.");
            return nullptr;
        }
    }
    // Summed only until the count is passed, so that the sum cannot overflow.
    uint64_t modes = 0;
    for (const auto& [name, count] : *list)
        if ((modes += count) > n) break;
    if (modes != n) {
        errors.error("Number of port modes does not match the number in file '" + std::string(filename) + "': expected " +
                     std::to_string(n) + " port modes.");
        return nullptr;
    }

    // Row r and column c of the dense layout belong to the r-th and c-th port-mode name of the list.
    std::vector<std::string> names;
    names.reserve(n);
    for (const auto& [name, count] : *list) {
        result->ports.emplace(name, nullptr);
        for (uint32_t mode = 0; mode < count; ++mode) names.push_back(name + "@" + std::to_string(mode));
    }
    const std::size_t f_count = result->frequencies.size();
    const std::size_t record = n * n;
    if (values.size() / record != f_count || values.size() % record != 0) {
        errors.error("Invalid network data format in file '" + std::string(filename) + "'.");
        return nullptr;
    }
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t c = 0; c < n; ++c) {
            ComplexSequence sequence(f_count);
            for (std::size_t f = 0; f < f_count; ++f) sequence[f] = values[f * record + r * n + c];
            result->elements.insert_or_assign(PortModeKey(names[c], names[r]), std::move(sequence));
        }
    }
    if (references.size() == n && std::any_of(references.begin(), references.end(), [](double r) { return r != 50.0; })) {
        result->properties = std::make_shared<Properties>();
        PropertyValues& kept = result->properties->entries.get_or_create(touchstone_reference_property);
        for (std::size_t i = 0; i < n; ++i) kept.emplace_back(PropertyArray{names[i], references[i]});
    }
    return result;
}

}  // namespace tessel
