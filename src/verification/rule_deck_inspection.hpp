// Finding the file statements, environment variables and includes of a Calibre SVRF rule deck.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessel {

struct ErrorHandler;

// One statement found in a deck.
struct RuleDeckStatement {
    std::filesystem::path file;  // the top deck as passed in, or the include path as resolved
    std::size_t line = 0;        // 0-based index of the line in `file`
    std::string before;          // the raw line up to the statement (its indentation)
    std::string after;           // the raw line after the statement's last non-comment character
    std::vector<std::string> words;  // the words after the keyword, comments left out
};

struct RuleDeckInspection {
    // Keyword of `calibre_deck_statements` -> every occurrence, in the order of the depth-first walk.
    std::map<std::string, std::vector<RuleDeckStatement>> statements;
    // Upper-case name -> the first "VARIABLE name ENVIRONMENT" declaration of that name.
    std::map<std::string, RuleDeckStatement> variables;
    // INCLUDE statements with a relative path that stand in the top deck itself, in order.
    std::vector<RuleDeckStatement> includes;
    // Some inspected file holds a #DECRYPT block, whose lines were skipped unread.
    bool encrypted = false;
};

// The line with its comments turned into spaces (same length). "//" starts a line comment and
// "/*" ... "*/" a block comment, except inside double quotes; `in_block_comment` carries an open
// block comment from one line of a file to the next and starts false for each file.
std::string blank_comments(std::string_view line, bool& in_block_comment);

// Reads `file` and, depth first, every file it includes, into `inspection`. The first call passes
// the top deck as both `file` and `top_deck`. `visited` (weakly canonical paths) is shared by the
// whole walk so that each file is read once, which also ends include cycles. A file that cannot be
// read gives the warning "Unable to read '<file>' while inspecting the rule deck." and contributes
// nothing; nothing else is reported. The walk keeps its own stack, so a long chain of includes
// costs heap, not call depth.
void inspect_rule_deck(const std::filesystem::path& file, const std::filesystem::path& top_deck,
                       RuleDeckInspection& inspection, std::set<std::filesystem::path>& visited,
                       ErrorHandler& errors);

}  // namespace tessel
