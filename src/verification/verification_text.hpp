// The small text operations of the verification readers: whole files read as bytes, lines with
// their terminators, blanks, words with double-quoted words, keyword phrases and ASCII upper case.
// Blanks are space, horizontal tab, carriage return, form feed and vertical tab; a line feed is not
// a blank.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tessel {

// One line of a text: its characters and its terminator, "\n", "\r\n" or empty (only for a last
// line without a line feed).
struct DeckLine {
    std::string text;
    std::string terminator;
    friend bool operator==(const DeckLine&, const DeckLine&) = default;
};

bool is_blank(char c);

// Reads the whole file as bytes (no newline translation). False, `text` untouched, when the path is
// not a regular file (after links) or cannot be opened or read; nothing is reported.
bool read_text_file(const std::filesystem::path& path, std::string& text);

// The lines of `text`; their characters and terminators concatenated give the text back. A text
// ending with a line feed has no empty last line; an empty text has no lines.
std::vector<DeckLine> split_lines(std::string_view text);

std::string trim_blanks(std::string_view text);

// Words separated by blanks. A word starting with a double quote runs to the next double quote,
// both quotes excluded (it may be empty or hold blanks); the next word starts right after the
// closing quote. Without a closing quote the rest of the text is the last word. In other words a
// double quote is an ordinary character.
std::vector<std::string> split_words(std::string_view text);

// Whether `line` starts with the upper-case keywords of `phrase` (separated by white space), each
// compared without regard to ASCII case, preceded by any blanks and followed by a blank or the end
// of the line. On a match `rest` is the line after the last keyword, its leading blank included.
bool match_keywords(std::string_view line, std::string_view phrase, std::string& rest);

// ASCII a-z to A-Z; every other byte unchanged.
std::string to_upper(std::string_view text);

}  // namespace tessel
