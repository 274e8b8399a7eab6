// The prepared copy of a Calibre rule deck that a DRC run hands to Calibre in place of the user's.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "verification/rule_deck_inspection.hpp"
#include "verification/verification_text.hpp"

namespace tessel {

struct ErrorHandler;

// One statement the copy must carry: "<keyword> <value>[ <suffix>]".
struct DeckSetting {
    std::string keyword;  // one of `calibre_deck_statements`
    std::string value;    // quoted with `quote_text` where it is a file or cell name
    std::string suffix;   // words after the value, or empty
    bool add_if_missing = false;    // put the statement at the top when the deck has none
    bool replace_existing = false;  // rewrite every occurrence the deck has
};

// The text between double quotes, unchanged: SVRF has no escape for a quote inside a name, which is
// why the copy refuses such names rather than writing them (see `write_deck_copy`).
std::string quote_text(std::string_view text);

// Sets the statement's line to its `before`, `statement` and its `after`, keeping the terminator.
// False, changing nothing, when the line is not there or no longer holds that `before` and `after`
// (the deck changed since it was inspected).
bool replace_statement(std::vector<DeckLine>& lines, const RuleDeckStatement& statement, std::string_view text);

// Writes the copy of `deck` (absolute; inspected into `inspection`) to `copy`: a header comment
// "// Prepared by Veltrix from '<deck>'.", the settings the deck lacks and must have, then the
// deck's lines with its own statements of the settings rewritten in place (and the ENVIRONMENT
// variables that feed them given fixed values), and its relative INCLUDEs made absolute. Sets
// `added_lines` to the lines above the deck's own (header included), which shift every line number
// Calibre reports.
//
// Every line written or rewritten must read back, under the comment, keyword and word rules of the
// inspection, as exactly the keyword and words meant: a name holding a double quote (which SVRF
// cannot quote) or a line break, an unquoted value or variable name that would split into several
// words or start a comment, and a deck path with a line break (it stands in the header) are
// refused before anything is written. So is a statement to rewrite that stands in an included
// file, and a copy that would land on the deck itself.
//
// The copy replaces `copy` atomically (a new file beside it, renamed once complete); the deck and
// its includes are only read. False after one error in `errors`.
bool write_deck_copy(const std::filesystem::path& deck, const RuleDeckInspection& inspection,
                     const std::vector<DeckSetting>& settings, const std::filesystem::path& copy,
                     std::size_t& added_lines, ErrorHandler& errors);

}  // namespace tessel
