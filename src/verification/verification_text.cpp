// Text operations shared by the rule-deck inspection, the deck copy and the results readers.
#include "verification/verification_text.hpp"

#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

namespace tessel {

// Cuts file contents into lines and words for line-based readers, and matches leading keywords on
// them. Text flows from read_text_file, which hands over raw bytes, through split_lines, which
// detaches the terminators, to the word and keyword functions that work within one line. Those
// functions share is_blank, which leaves the line feed out, so a line feed left in their input
// counts as part of a word. No state is kept between calls, and results are copies that may
// outlive the input.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

bool read_text_file(const std::filesystem::path& path, std::string& text) {
    // Only a regular file has an end: a deck that includes a device or a pipe would otherwise
    // block on opening it or read without bound. A directory opens as an empty stream on some systems.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    // An empty file sets the fail bit on `bytes`, not on `in`, so it still succeeds and gives an
    // empty text.
    bytes << in.rdbuf();
    if (in.bad()) return false;
    text = std::move(bytes).str();
    return true;
}

std::vector<DeckLine> split_lines(std::string_view text) {
    std::vector<DeckLine> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t feed = text.find('\n', at);
        if (feed == std::string_view::npos) {
            lines.push_back(DeckLine{std::string(text.substr(at)), ""});
            break;
        }
        // The test feed > at keeps an empty line from looking at the byte before its own start.
        // One carriage return goes to the terminator: "a\r\r\n" gives the text "a\r".
        if (feed > at && text[feed - 1] == '\r')
            lines.push_back(DeckLine{std::string(text.substr(at, feed - 1 - at)), "\r\n"});
        else
            lines.push_back(DeckLine{std::string(text.substr(at, feed - at)), "\n"});
        at = feed + 1;
    }
    return lines;
}

std::string trim_blanks(std::string_view text) {
    size_t first = 0;
    while (first < text.size() && is_blank(text[first])) ++first;
    if (first == text.size()) return {};
    size_t last = text.size();
    while (last > first && is_blank(text[last - 1])) --last;
    return std::string(text.substr(first, last - first));
}

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (true) {
        while (at < text.size() && is_blank(text[at])) ++at;
        if (at >= text.size()) break;
        if (text[at] == '"') {
            // The search starts after the opening quote. For "a b"c with its quotes, the words are
            // a b and then c.
            const size_t close = text.find('"', at + 1);
            if (close == std::string_view::npos) {
                words.emplace_back(text.substr(at + 1));
                break;
            }
            words.emplace_back(text.substr(at + 1, close - at - 1));
            at = close + 1;
            continue;
        }
        const size_t start = at;
        while (at < text.size() && !is_blank(text[at])) ++at;
        words.emplace_back(text.substr(start, at - start));
    }
    return words;
}

bool match_keywords(std::string_view line, std::string_view phrase, std::string& rest) {
    std::istringstream keywords{std::string(phrase)};
    size_t at = 0;
    for (std::string keyword; keywords >> keyword;) {
        while (at < line.size() && is_blank(line[at])) ++at;
        if (line.size() - at < keyword.size()) return false;
        for (size_t k = 0; k < keyword.size(); ++k) {
            char c = line[at + k];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            // The line's letter is upper-cased but the phrase's is not, so a lower-case letter in
            // `phrase` can never match.
            if (c != keyword[k]) return false;
        }
        at += keyword.size();
        // A keyword must end where the word ends: INCLUDE does not match a line starting with
        // INCLUDED.
        if (at < line.size() && !is_blank(line[at])) return false;
    }
    rest.assign(line.substr(at));
    return true;
}

std::string to_upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

}  // namespace tessel
