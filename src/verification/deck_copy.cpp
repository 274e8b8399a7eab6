// Writing the prepared copy of a Calibre rule deck: the run's own file statements in, the deck's
// lines otherwise as they were.
#include "verification/deck_copy.hpp"

#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "core/atomic_file.hpp"
#include "core/error_handler.hpp"

namespace tessel {

namespace {

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// The one word a setting's value stands for: the text between its quotes, or the value itself.
std::string meant_word(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return std::string(value.substr(1, value.size() - 2));
    return std::string(value);
}

// Whether `line` reads, under the inspection's own rules, as `keyword` followed by exactly
// `words`: no line break, nothing a comment would swallow, every word where it was meant. This is
// what keeps a name from the user from turning into other statements of the deck.
bool reads_back(std::string_view line, std::string_view keyword, const std::vector<std::string>& words) {
    if (has_line_break(line)) return false;
    bool in_block_comment = false;
    const std::string blanked = blank_comments(line, in_block_comment);
    if (in_block_comment || blanked != line) return false;
    std::string rest;
    return match_keywords(blanked, keyword, rest) && split_words(rest) == words;
}

// Refuses `line`, the statement `keyword` with `word` as its first word, unless it reads back as
// `words`.
bool check_written(std::string_view line, std::string_view keyword, const std::string& word,
                   const std::vector<std::string>& words, ErrorHandler& errors) {
    const std::string start = "Veltrix cannot write " + std::string(keyword) + " '" + word +
                              "' into its copy of the rule deck: ";
    if (word.find('"') != std::string::npos) {
        errors.error(start + "SVRF cannot quote a name that holds a double quote.");
        return false;
    }
    if (has_line_break(word)) {
        errors.error(start + "a statement of an SVRF rule deck cannot hold a line break.");
        return false;
    }
    if (!reads_back(line, keyword, words)) {
        errors.error(start + "it would not read back as that one name.");
        return false;
    }
    return true;
}

// The statement line of a setting, checked.
bool setting_line(const DeckSetting& setting, std::string& line, ErrorHandler& errors) {
    line = setting.keyword + " " + setting.value;
    if (!setting.suffix.empty()) line += " " + setting.suffix;
    std::vector<std::string> words{meant_word(setting.value)};
    for (std::string& word : split_words(setting.suffix)) words.push_back(std::move(word));
    return check_written(line, setting.keyword, words.front(), words, errors);
}

void report_changed(const std::filesystem::path& deck, ErrorHandler& errors) {
    errors.error("The rule deck '" + deck.string() +
                 "' changed while Veltrix was preparing its copy. Run the check again.");
}

// A copy written over the deck, directly or through a link, would replace the user's file.
bool is_same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error_a, error_b;
    const std::filesystem::path canonical_a = std::filesystem::weakly_canonical(a, error_a);
    const std::filesystem::path canonical_b = std::filesystem::weakly_canonical(b, error_b);
    if (!error_a && !error_b && canonical_a == canonical_b) return true;
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

}  // namespace

std::string quote_text(std::string_view text) { return "\"" + std::string(text) + "\""; }

bool replace_statement(std::vector<DeckLine>& lines, const RuleDeckStatement& statement, std::string_view text) {
    if (statement.line >= lines.size()) return false;
    std::string& line = lines[statement.line].text;
    if (line.size() < statement.before.size() + statement.after.size() || !line.starts_with(statement.before) ||
        !line.ends_with(statement.after))
        return false;
    line = statement.before + std::string(text) + statement.after;
    return true;
}

bool write_deck_copy(const std::filesystem::path& deck, const RuleDeckInspection& inspection,
                     const std::vector<DeckSetting>& settings, const std::filesystem::path& copy,
                     std::size_t& added_lines, ErrorHandler& errors) {
    std::string text;
    if (!read_text_file(deck, text)) {
        errors.error("Unable to read rule deck '" + deck.string() + "'.");
        return false;
    }
    if (is_same_file(copy, deck)) {
        errors.error("Veltrix will not write its copy of the rule deck over the deck itself ('" + copy.string() +
                     "').");
        return false;
    }
    if (has_line_break(deck.string())) {
        errors.error("Veltrix cannot name the rule deck '" + deck.string() +
                     "' in the header of its copy: the path holds a line break.");
        return false;
    }
    std::vector<DeckLine> lines = split_lines(text);
    text.clear();
    std::vector<std::string> added{"// Prepared by Veltrix from '" + deck.string() + "'."};

    for (const DeckSetting& setting : settings) {
        const auto found = inspection.statements.find(setting.keyword);
        const bool present = found != inspection.statements.end() && !found->second.empty();
        if (!present) {
            if (!setting.add_if_missing) continue;
            std::string line;
            if (!setting_line(setting, line, errors)) return false;
            added.push_back(std::move(line));
            continue;
        }
        if (!setting.replace_existing) continue;
        std::string line;
        if (!setting_line(setting, line, errors)) return false;
        for (const RuleDeckStatement& statement : found->second) {
            const RuleDeckStatement* variable = nullptr;
            if (!statement.words.empty()) {
                const auto declared = inspection.variables.find(to_upper(statement.words.front()));
                if (declared != inspection.variables.end()) variable = &declared->second;
            }
            for (const RuleDeckStatement* changed : {&statement, variable}) {
                if (changed == nullptr || changed->file == deck) continue;
                errors.error("The rule deck sets " + setting.keyword + " in '" + changed->file.string() + "' (line " +
                             std::to_string(changed->line + 1) + "), an included file Veltrix cannot change in its copy of '" +
                             deck.filename().string() + "'. Declare the statement in the deck itself.");
                return false;
            }
            if (!replace_statement(lines, statement, line)) {
                report_changed(deck, errors);
                return false;
            }
            if (variable == nullptr) continue;
            // The value already reads back as one name (above), so a failure here is the name's.
            const std::string& name = variable->words.front();
            const std::string declaration = "VARIABLE " + name + " " + setting.value;
            if (!reads_back(declaration, "VARIABLE", {name, meant_word(setting.value)})) {
                errors.error("The rule deck declares the variable '" + name + "' in '" + variable->file.string() +
                             "' (line " + std::to_string(variable->line + 1) +
                             ") with a name Veltrix cannot write back into its copy. Declare it with a plain name.");
                return false;
            }
            if (!replace_statement(lines, *variable, declaration)) {
                report_changed(deck, errors);
                return false;
            }
        }
    }

    // The copy lives in another folder, where the deck's relative includes would name nothing.
    for (const RuleDeckStatement& include : inspection.includes) {
        if (include.words.empty()) continue;
        std::error_code error;
        std::filesystem::path target = std::filesystem::absolute(deck.parent_path() / include.words.front(), error);
        if (error) target = deck.parent_path() / include.words.front();
        const std::string path = target.lexically_normal().string();
        const std::string line = "INCLUDE " + quote_text(path);
        if (!check_written(line, "INCLUDE", path, {path}, errors)) return false;
        if (!replace_statement(lines, include, line)) {
            report_changed(deck, errors);
            return false;
        }
    }

    AtomicFile file(copy.string());
    if (file.ok()) {
        std::fstream& out = *file.stream();
        for (const std::string& line : added) out << line << '\n';
        for (const DeckLine& line : lines) out << line.text << line.terminator;
    }
    if (!file.ok() || !file.commit()) {
        errors.error("Unable to write '" + copy.string() + "'.");
        return false;
    }
    added_lines = added.size();
    return true;
}

}  // namespace tessel
