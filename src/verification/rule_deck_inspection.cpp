// The depth-first walk over a rule deck and its includes that records the deck's file statements.
#include "verification/rule_deck_inspection.hpp"

#include <system_error>
#include <utility>

#include "core/error_handler.hpp"
#include "verification/verification_records.hpp"
#include "verification/verification_text.hpp"

namespace tessel {

namespace {

// One file of the walk: its lines and where the walk stands in them. The stack of these replaces
// recursion, since a deck's include chain is as long as its author made it.
struct DeckFrame {
    std::filesystem::path file;
    std::vector<DeckLine> lines;
    std::size_t next = 0;
    bool in_encrypted_block = false;
    bool in_block_comment = false;
};

// Pushes `file` when it was not visited yet and can be read.
void enter_file(const std::filesystem::path& file, std::set<std::filesystem::path>& visited,
                std::vector<DeckFrame>& stack, ErrorHandler& errors) {
    std::error_code error;
    std::filesystem::path key = std::filesystem::weakly_canonical(file, error);
    if (error) key = file;
    if (!visited.insert(std::move(key)).second) return;
    std::string text;
    if (!read_text_file(file, text)) {
        errors.warning("Unable to read '" + file.string() + "' while inspecting the rule deck.");
        return;
    }
    DeckFrame frame;
    frame.file = file;
    frame.lines = split_lines(text);
    stack.push_back(std::move(frame));
}

}  // namespace

std::string blank_comments(std::string_view line, bool& in_block_comment) {
    std::string blanked(line);
    bool in_quotes = false;
    const std::size_t size = line.size();
    std::size_t at = 0;
    while (at < size) {
        if (in_block_comment) {
            if (line[at] == '*' && at + 1 < size && line[at + 1] == '/') {
                blanked[at] = blanked[at + 1] = ' ';
                at += 2;
                in_block_comment = false;
            } else {
                blanked[at++] = ' ';
            }
            continue;
        }
        const char c = line[at];
        if (!in_quotes && c == '/' && at + 1 < size) {
            if (line[at + 1] == '/') {
                for (; at < size; ++at) blanked[at] = ' ';
                break;
            }
            if (line[at + 1] == '*') {
                // The close is looked for after the opening asterisk, so "/*/" stays open.
                blanked[at] = blanked[at + 1] = ' ';
                at += 2;
                in_block_comment = true;
                continue;
            }
        }
        if (c == '"') in_quotes = !in_quotes;
        ++at;
    }
    return blanked;
}

void inspect_rule_deck(const std::filesystem::path& file, const std::filesystem::path& top_deck,
                       RuleDeckInspection& inspection, std::set<std::filesystem::path>& visited,
                       ErrorHandler& errors) {
    std::vector<DeckFrame> stack;
    enter_file(file, visited, stack, errors);
    while (!stack.empty()) {
        DeckFrame& frame = stack.back();
        if (frame.next == frame.lines.size()) {
            stack.pop_back();
            continue;
        }
        const std::size_t index = frame.next++;
        const std::string& raw = frame.lines[index].text;
        std::string rest;
        // Enciphered lines are never looked into: only the markers around them are read.
        if (frame.in_encrypted_block) {
            if (match_keywords(raw, "#ENDCRYPT", rest)) frame.in_encrypted_block = false;
            continue;
        }
        if (match_keywords(raw, "#DECRYPT", rest)) {
            frame.in_encrypted_block = true;
            inspection.encrypted = true;
            continue;
        }

        const std::string blanked = blank_comments(raw, frame.in_block_comment);
        std::size_t first = 0;
        while (first < blanked.size() && is_blank(blanked[first])) ++first;
        if (first == blanked.size()) continue;
        std::size_t end = blanked.size();
        while (is_blank(blanked[end - 1])) --end;
        auto statement = [&](std::vector<std::string> words) {
            return RuleDeckStatement{frame.file, index, raw.substr(0, first), raw.substr(end), std::move(words)};
        };

        if (match_keywords(blanked, "INCLUDE", rest)) {
            std::vector<std::string> words = split_words(rest);
            // A path through an environment variable is Calibre's to resolve, not ours.
            if (words.empty() || words.front().starts_with('$')) continue;
            const std::filesystem::path included(words.front());
            std::filesystem::path target;
            if (included.has_root_directory()) {
                target = included;
            } else {
                if (frame.file == top_deck) inspection.includes.push_back(statement(std::move(words)));
                target = frame.file.parent_path() / included;
                std::error_code error;
                if (!std::filesystem::exists(target, error) || error) target = top_deck.parent_path() / included;
            }
            // `frame` is not used past this point: the push may move it.
            enter_file(target, visited, stack, errors);
            continue;
        }
        if (match_keywords(blanked, "VARIABLE", rest)) {
            std::vector<std::string> words = split_words(rest);
            if (words.size() >= 2 && to_upper(words[1]) == "ENVIRONMENT") {
                std::string name = to_upper(words.front());
                if (!inspection.variables.contains(name))
                    inspection.variables.emplace(std::move(name), statement(std::move(words)));
            }
            continue;
        }
        for (const std::string& keyword : calibre_deck_statements) {
            if (match_keywords(blanked, keyword, rest)) {
                inspection.statements[keyword].push_back(statement(split_words(rest)));
                break;
            }
        }
    }
}

}  // namespace tessel
