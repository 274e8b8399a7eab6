// Calibre ASCII results database reader: rule checks, their polygon and edge records, and the cells
// that CN property lines place in the primary cell.
#include "verification/calibre_results.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <numbers>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "verification/verification_records.hpp"
#include "verification/verification_text.hpp"

namespace tessel {

using nlohmann::json;

namespace {

constexpr std::string_view header_description = "'<primary cell> <precision>'";
constexpr std::string_view count_description = "'<results> <original results> <comment lines> <date>'";
constexpr std::string_view record_description = "a 'p' or 'e' record";
constexpr std::string_view point_description = "'x y'";
constexpr std::string_view edge_description = "'x1 y1 x2 y2'";

bool is_comment(std::string_view line) { return line.size() >= 2 && line[0] == '/' && line[1] == '/'; }

bool is_blank_line(std::string_view line) {
    for (char c : line)
        if (!is_blank(c)) return false;
    return true;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Blanks and the line feed, as one table: the predicate runs on every byte of the file.
const std::array<bool, 256> word_separators = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) table[static_cast<size_t>(c)] = c == '\n' || is_blank(static_cast<char>(c));
    return table;
}();

bool is_word_separator(char c) { return word_separators[static_cast<unsigned char>(c)]; }

// The first word `split_words` would give, without building the list: record headers are a fifth of
// a database's lines, and only their first word matters.
std::string_view first_word(std::string_view line) {
    size_t at = 0;
    while (at < line.size() && is_blank(line[at])) ++at;
    if (at >= line.size()) return {};
    if (line[at] == '"') {
        const size_t close = line.find('"', at + 1);
        if (close == std::string_view::npos) return line.substr(at + 1);
        return line.substr(at + 1, close - at - 1);
    }
    const size_t start = at;
    while (at < line.size() && !is_blank(line[at])) ++at;
    return line.substr(start, at - start);
}

// The word at `at` (no separator there) as a signed base-10 integer saturated at the 64-bit limits;
// `at` ends past the word. One pass over the bytes: this runs on nearly every byte of a database.
bool parse_integer(std::string_view text, size_t& at, int64_t& value) {
    const bool negative = text[at] == '-';
    if (text[at] == '-' || text[at] == '+') ++at;
    const size_t start = at;
    uint64_t magnitude = 0;
    for (; at < text.size() && !is_word_separator(text[at]); ++at) {
        const auto digit = static_cast<unsigned>(text[at] - '0');
        if (digit > 9) return false;
        if (at - start < 18) {  // 18 digits cannot overflow
            magnitude = magnitude * 10 + digit;
            continue;
        }
        // Past the limit the digits are still checked, so "9...9x" is no integer at all.
        const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    if (at == start) return false;
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// A whole word as a finite decimal number: an optional sign, then digits with an optional point and
// exponent. Infinities, NaNs and values past the double range do not parse.
bool parse_decimal(std::string_view word, double& value) {
    size_t at = 0;
    if (!word.empty() && (word[0] == '-' || word[0] == '+')) at = 1;
    if (at == word.size() || !((word[at] >= '0' && word[at] <= '9') || word[at] == '.')) return false;
    double parsed = 0;
    const char* end = word.data() + word.size();
    const auto [stop, code] = std::from_chars(word.data() + at, end, parsed, std::chars_format::general);
    if (code != std::errc() || stop != end || !std::isfinite(parsed)) return false;
    value = word[0] == '-' ? -parsed : parsed;
    return true;
}

double round9(double v) { return std::round(v * 1e9) / 1e9; }

// Digits only, saturated; anything else is no limit.
uint64_t parse_limit(std::string_view text) {
    if (text.empty()) return 0;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        const auto digit = static_cast<uint64_t>(c - '0');
        const uint64_t most = std::numeric_limits<uint64_t>::max();
        value = value > (most - digit) / 10 ? most : value * 10 + digit;
    }
    return value;
}

json number_pair(double x, double y) {
    json pair(json::value_t::array);
    auto& values = pair.get_ref<json::array_t&>();
    values.reserve(2);
    values.emplace_back(x);
    values.emplace_back(y);
    return pair;
}

// The placement a CN line gives its cell, (u, v) -> (a u + c v + e, b u + d v + f), and whether the
// record's coordinates are in the primary cell and so are mapped back into the cell.
struct CellPlacement {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    bool mapping = false;
};

// The state of one read: the document's parts and the cell of the record being read.
class DatabaseBuilder {
public:
    DatabaseBuilder(CalibreResultsReader& reader, uint64_t limit) : reader_(reader), limit_(limit) {}

    bool read(VerificationResult& result);

private:
    bool read_header();
    bool read_check();
    bool read_record(const std::string& check);
    bool apply_property_line(std::string_view line);
    bool to_user(int64_t x, int64_t y, double& u, double& v);
    bool keep_next_marker() {
        ++total_;
        return limit_ == 0 || markers_.size() < limit_;
    }
    void add_marker(json marker, const std::string& check);

    CalibreResultsReader& reader_;
    const uint64_t limit_;
    std::string primary_;
    double precision_ = 1;
    json categories_ = json::array();
    json cells_ = json::array();
    json markers_ = json::array();
    uint64_t total_ = 0;
    std::unordered_set<std::string> placed_cells_;
    std::string cell_;
    CellPlacement placement_;
    std::vector<int64_t> integers_;
};

bool DatabaseBuilder::read(VerificationResult& result) {
    if (!read_header()) return false;
    while (true) {
        reader_.skip_comments(true);
        std::string_view line;
        if (!reader_.peek(line)) break;
        if (!read_check()) return false;
    }
    json top_cell = {{"name", primary_}, {"variant", ""}, {"references", json::array()}};
    cells_.insert(cells_.begin(), std::move(top_cell));
    json document(json::value_t::object);
    document["description"] = "";
    document["generator"] = "Calibre";
    document["top_cell"] = primary_;
    document["categories"] = std::move(categories_);
    document["cells"] = std::move(cells_);
    document["total"] = total_;
    document["markers"] = std::move(markers_);
    result.data = std::move(document);
    return true;
}

bool DatabaseBuilder::read_header() {
    std::string_view line;
    if (!reader_.next_line(line, header_description, true)) return false;
    const std::vector<std::string> words = split_words(line);
    if (words.size() < 2) return reader_.fail("expected '<primary cell> <precision>'.");
    if (!parse_integers(words[1], 1, integers_)) return reader_.fail("precision must be an integer.");
    if (integers_[0] <= 0) return reader_.fail("precision must be positive.");
    primary_ = words[0];
    precision_ = static_cast<double>(integers_[0]);
    return true;
}

bool DatabaseBuilder::read_check() {
    std::string_view line;
    reader_.peek(line);
    reader_.advance();
    std::string name = trim_blanks(line);
    if (!name.empty() && name.back() == '.') name.pop_back();
    if (name.empty() || name.find_first_of(" \t") != std::string::npos) return reader_.fail("expected a check name.");
    if (!reader_.read_integers(3, count_description, integers_)) return false;
    const int64_t records = integers_[0];
    const int64_t comment_lines = integers_[2];
    // Both counts only bound loops that consume a line each, so a count past the file's end runs
    // into "ended where" and never sizes anything.
    std::string description;
    for (int64_t k = 0; k < comment_lines; ++k) {
        if (!reader_.next_line(line, "a comment line", false)) return false;
        if (line.starts_with("Rule File Pathname:")) continue;
        if (!description.empty()) description += '\n';
        description += trim_blanks(line);
    }
    categories_.push_back({{"name", name}, {"description", std::move(description)}});
    // A record without a CN line stays in the cell of the check's last CN line.
    cell_ = primary_;
    placement_ = CellPlacement{};
    for (int64_t k = 0; k < records; ++k)
        if (!read_record(name)) return false;
    return true;
}

bool DatabaseBuilder::read_record(const std::string& check) {
    std::string_view line;
    if (!reader_.next_line(line, record_description, true)) return false;
    const std::string_view kind = first_word(line);
    const bool polygon = kind == "p";
    if (!polygon && kind != "e") return reader_.fail("expected a 'p' or 'e' record.");
    if (!parse_integers(line.substr(1), 2, integers_))
        return reader_.fail("expected '<index> <count>' after '" + std::string(kind) + "'.");
    const int64_t count = integers_[1];

    while (true) {
        reader_.skip_comments(false);
        if (!reader_.peek(line) || line.empty() || !is_ascii_letter(line[0])) break;
        reader_.advance();
        if (!apply_property_line(line)) return false;
    }

    if (polygon) {
        const bool keep = keep_next_marker();
        json hull(json::value_t::array);
        for (int64_t k = 0; k < count; ++k) {
            if (!reader_.read_integers(2, point_description, integers_)) return false;
            if (!keep && !placement_.mapping) continue;  // unmapped points are always in range
            double x = 0;
            double y = 0;
            if (!to_user(integers_[0], integers_[1], x, y)) return false;
            if (keep) hull.get_ref<json::array_t&>().push_back(number_pair(x, y));
        }
        if (keep) {
            json marker(json::value_t::object);
            marker["kind"] = "polygon";
            marker["hull"] = std::move(hull);
            marker["holes"] = json::array();
            add_marker(std::move(marker), check);
        }
        return true;
    }

    // Two edges make one edge pair; any other number of edges gives one marker per edge.
    const bool pair = count == 2;
    const bool keep_pair = pair && keep_next_marker();
    json edges(json::value_t::array);
    for (int64_t k = 0; k < count; ++k) {
        if (!reader_.read_integers(4, edge_description, integers_)) return false;
        const bool keep = pair ? keep_pair : keep_next_marker();
        if (!keep && !placement_.mapping) continue;
        double x1 = 0;
        double y1 = 0;
        double x2 = 0;
        double y2 = 0;
        if (!to_user(integers_[0], integers_[1], x1, y1) || !to_user(integers_[2], integers_[3], x2, y2))
            return false;
        if (!keep) continue;
        json edge(json::value_t::array);
        edge.get_ref<json::array_t&>().reserve(2);
        edge.push_back(number_pair(x1, y1));
        edge.push_back(number_pair(x2, y2));
        if (pair) {
            edges.push_back(std::move(edge));
            continue;
        }
        json marker(json::value_t::object);
        marker["kind"] = "edge";
        marker["edge"] = std::move(edge);
        add_marker(std::move(marker), check);
    }
    if (keep_pair) {
        json marker(json::value_t::object);
        marker["kind"] = "edge_pair";
        marker["edges"] = std::move(edges);
        marker["symmetric"] = nullptr;
        add_marker(std::move(marker), check);
    }
    return true;
}

void DatabaseBuilder::add_marker(json marker, const std::string& check) {
    marker["category"] = check;
    marker["cell"] = cell_;
    markers_.push_back(std::move(marker));
}

// CN <cell> [c] a b c d e f: the cell of the following records and its placement. Without the
// word c the records are given in the primary cell and are mapped into the cell.
bool DatabaseBuilder::apply_property_line(std::string_view line) {
    const std::vector<std::string> words = split_words(line);
    if (words.size() < 2 || words[0] != "CN") return true;
    cell_ = words[1];
    placement_ = CellPlacement{};
    size_t first = 0;
    if (words.size() >= 9 && words[2] == "c")
        first = 3;
    else if (words.size() >= 8)
        first = 2;
    if (first != 0) {
        CellPlacement given;
        double* numbers[] = {&given.a, &given.b, &given.c, &given.d, &given.e, &given.f};
        bool parsed = true;
        for (size_t k = 0; k < 6 && parsed; ++k) parsed = parse_decimal(words[first + k], *numbers[k]);
        if (parsed) {
            given.mapping = first == 2;
            const double determinant = given.a * given.d - given.c * given.b;
            // A placement that cannot be inverted, or whose scale overflows, would only put NaNs
            // and infinities (null in JSON) into the document.
            if (!std::isfinite(std::hypot(given.a, given.b)) || !std::isfinite(determinant) ||
                (given.mapping && determinant == 0))
                return reader_.fail("the placement of cell '" + cell_ + "' is degenerate or out of range.");
            placement_ = given;
        }
    }
    if (cell_ == primary_ || !placed_cells_.insert(cell_).second) return true;
    const CellPlacement& p = placement_;
    const double rotation = std::fmod(std::atan2(p.b, p.a) * 180.0 / std::numbers::pi + 360.0, 360.0);
    json reference = {{"parent", primary_},
                      {"x", round9(p.e / precision_)},
                      {"y", round9(p.f / precision_)},
                      {"rotation", round9(rotation)},
                      {"mirror", p.a * p.d - p.b * p.c < 0},
                      {"scale", round9(std::hypot(p.a, p.b))}};
    cells_.push_back({{"name", cell_}, {"variant", ""}, {"references", json::array({std::move(reference)})}});
    return true;
}

bool DatabaseBuilder::to_user(int64_t x, int64_t y, double& u, double& v) {
    u = static_cast<double>(x);
    v = static_cast<double>(y);
    if (placement_.mapping) {
        const CellPlacement& p = placement_;
        const double determinant = p.a * p.d - p.c * p.b;
        const double dx = u - p.e;
        const double dy = v - p.f;
        u = (p.d * dx - p.c * dy) / determinant;
        v = (p.a * dy - p.b * dx) / determinant;
    }
    u = round9(u / precision_);
    v = round9(v / precision_);
    if (!std::isfinite(u) || !std::isfinite(v))
        return reader_.fail("the placement of cell '" + cell_ + "' maps a point out of range.");
    return true;
}

}  // namespace

bool parse_integers(std::string_view text, size_t count, std::vector<int64_t>& values) {
    values.clear();
    size_t at = 0;
    while (values.size() < count) {
        while (at < text.size() && is_word_separator(text[at])) ++at;
        if (at >= text.size()) return false;
        int64_t value = 0;
        if (!parse_integer(text, at, value)) return false;
        values.push_back(value);
    }
    return true;
}

CalibreResultsReader::CalibreResultsReader(std::istream& in, std::string path, ErrorHandler& errors)
    : in_(in), window_(size_t{1} << 18, '\0'), path_(std::move(path)), errors_(errors) {}

void CalibreResultsReader::refill() {
    const size_t unread = end_ - at_;
    if (at_ > 0) std::memmove(window_.data(), window_.data() + at_, unread);
    at_ = 0;
    end_ = unread;
    // A line longer than the window doubles it; the file's own bytes bound the growth.
    if (end_ == window_.size()) window_.resize(window_.size() * 2);
    in_.read(window_.data() + end_, static_cast<std::streamsize>(window_.size() - end_));
    const auto got = static_cast<size_t>(in_.gcount());
    end_ += got;
    if (in_.bad()) read_error_ = true;
    if (got == 0 || !in_) end_of_file_ = true;
}

void CalibreResultsReader::cut() {
    if (cut_) return;
    size_t searched = at_;
    while (true) {
        const void* found = std::memchr(window_.data() + searched, '\n', end_ - searched);
        if (found != nullptr) {
            const size_t feed = static_cast<size_t>(static_cast<const char*>(found) - window_.data());
            next_ = feed + 1;
            size_t stop = feed;
            if (stop > at_ && window_[stop - 1] == '\r') --stop;
            line_ = std::string_view(window_.data() + at_, stop - at_);
            break;
        }
        if (end_of_file_) {
            next_ = end_;
            line_ = std::string_view(window_.data() + at_, end_ - at_);
            break;
        }
        searched = end_ - at_;  // offsets after the move to the window's front
        refill();
    }
    cut_ = true;
}

bool CalibreResultsReader::peek(std::string_view& line) {
    if (at_ == end_ && !end_of_file_) refill();
    if (at_ == end_) return false;
    cut();
    line = line_;
    return true;
}

void CalibreResultsReader::advance() {
    std::string_view line;
    if (!peek(line)) return;
    at_ = next_;
    cut_ = false;
    ++position_;
}

void CalibreResultsReader::skip_comments(bool skip_blank) {
    std::string_view line;
    while (peek(line) && (is_comment(line) || (skip_blank && is_blank_line(line)))) advance();
}

bool CalibreResultsReader::next_line(std::string_view& line, std::string_view expected, bool skip_blank) {
    skip_comments(skip_blank);
    if (!peek(line)) return fail(std::string("ended where ").append(expected).append(" was expected."));
    advance();
    return true;
}

bool CalibreResultsReader::read_integers(size_t count, std::string_view expected, std::vector<int64_t>& values) {
    std::string_view line;
    if (!next_line(line, expected, false)) return false;
    if (parse_integers(line, count, values)) return true;
    return fail("expected " + std::to_string(count) + " integers (" + std::string(expected) + ").");
}

bool CalibreResultsReader::fail(std::string_view message) {
    if (read_error_) {
        errors_.error("Calibre results database '" + path_ + "' could not be read.");
        return false;
    }
    errors_.error("Calibre results database '" + path_ + "', line " + std::to_string(position_) + ": " +
                  std::string(message));
    return false;
}

bool read_calibre_results(const std::string& path, uint64_t limit, VerificationResult& result,
                          ErrorHandler& errors) {
    // As `read_text_file` does: only a regular file has an end; a device or a pipe would block on
    // opening or stream without bound, and a directory opens as an empty stream on some systems.
    std::error_code error;
    std::ifstream in;
    if (std::filesystem::is_regular_file(path, error)) in.open(path, std::ios::binary);
    if (!in.is_open()) {
        errors.error("Calibre results database '" + path + "' not found.");
        return false;
    }
    // The document takes a thousand bytes or so per marker kept; running out of memory is the
    // caller's error, not the process's end.
    try {
        CalibreResultsReader reader(in, path, errors);
        DatabaseBuilder builder(reader, limit);
        VerificationResult read;
        if (!builder.read(read)) return false;
        if (reader.read_error()) return reader.fail("");
        result.data = std::move(read.data);
        return true;
    } catch (const std::bad_alloc&) {
        errors.error("Calibre results database '" + path + "' does not fit into memory; set 'max_results'.");
        return false;
    }
}

bool load_calibre_results(const VerificationRequest& request, VerificationResult& result, ErrorHandler& errors) {
    result.output.clear();
    result.exit_code = 0;
    uint64_t limit = 0;
    for (const auto& [name, value] : request.options) {
        if (name != "max_results") continue;
        limit = parse_limit(value);
        break;
    }
    return read_calibre_results(request.results_file, limit, result, errors);
}

}  // namespace tessel
