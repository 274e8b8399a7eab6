// The rule-deck inspection: comment blanking, the statements it records with their surroundings,
// the include walk (relative paths, cycles, unreadable files, long chains) and encrypted blocks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "../support/layout_files.hpp"
#include "../support/small_stack.hpp"
#include "scratch_environment.hpp"
#include "verification/rule_deck_inspection.hpp"

namespace tessel::test_rule_deck_inspection {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDirectory;
using test_support::write_text;

// "<file name>:<line>|<before>|<after>|<word>,<word>..." so that a table shows every field.
std::string dump(const RuleDeckStatement& statement) {
    // Keeps just the file name, so expectations don't depend on where the scratch directory lies;
    // a test that cares about the folder compares `file` itself. Line numbers count from 0.
    std::string text = statement.file.filename().string() + ":" + std::to_string(statement.line) + "|" +
                       statement.before + "|" + statement.after + "|";
    for (size_t i = 0; i < statement.words.size(); ++i) text += (i ? "," : "") + statement.words[i];
    return text;
}

// Keeps the recorded order, so comparing with a literal list checks the order of the walk as well
// as its content.
std::vector<std::string> dump(const std::vector<RuleDeckStatement>& statements) {
    std::vector<std::string> lines;
    for (const RuleDeckStatement& statement : statements) lines.push_back(dump(statement));
    return lines;
}

// A keyword that was never recorded gives an empty list instead of throwing. The tests below look
// statements up by the upper-case, single-spaced keyword, however the deck spells it.
std::vector<std::string> statements_of(const RuleDeckInspection& inspection, const std::string& keyword) {
    const auto found = inspection.statements.find(keyword);
    return found == inspection.statements.end() ? std::vector<std::string>{} : dump(found->second);
}

// Starts each inspection with an empty `visited` set and passes the deck for both path arguments.
// Warnings gather in the caller's `errors`, so a test can check them afterwards.
RuleDeckInspection inspect(const fs::path& deck, ErrorHandler& errors) {
    RuleDeckInspection inspection;
    std::set<fs::path> visited;
    inspect_rule_deck(deck, deck, inspection, visited, errors);
    return inspection;
}

TEST(RuleDeckInspection, BlankCommentsKeepsLengthAndQuotes) {
    struct Case {
        std::string line;
        bool block_before;
        std::string blanked;
        bool block_after;
    };
    const std::vector<Case> cases = {
        {"", true, "", true},
        {"LAYOUT PATH \"a//b.gds\" // note", false, "LAYOUT PATH \"a//b.gds\"        ", false},
        {"a /* b */ c", false, "a         c", false},
        {"a /*/ b", false, "a      ", true},  // the close is looked for after the opening asterisk
        {"x **/ y", true, "      y", false},
        {"\"/*\" x", false, "\"/*\" x", false},
        {"a \"b // c", false, "a \"b // c", false},  // an open quote runs to the line end
        {"\"q\" // c", false, "\"q\"     ", false},
        {"a/", false, "a/", false},  // a lone slash at the end is copied
        {"*/ x", false, "*/ x", false},
    };
    for (const Case& c : cases) {
        // A copy, because `blank_comments` updates the flag it is given while the table entry is
        // const.
        bool block = c.block_before;
        EXPECT_EQ(blank_comments(c.line, block), c.blanked) << c.line;
        EXPECT_EQ(block, c.block_after) << c.line;
    }
}

TEST(RuleDeckInspection, StatementsWithTheirSurroundings) {
    ScratchDirectory dir;
    const fs::path deck = dir.path() / "drc.svrf";
    write_text(deck,
               "  layout   path \"a b.gds\" // where\r\n"  // 0: lower case, CRLF, quoted, comment
               "LAYOUT PATHS nothing\n"                   // 1: a longer word is not the keyword
               "/* LAYOUT SYSTEM GDSII\n"                  // 2: in a block comment
               "   DRC CELL NAME YES */ LAYOUT SYSTEM OASIS\n"  // 3: after the block closes
               "// LAYOUT PRIMARY top\n"                   // 4: line comment
               "\tDRC RESULTS DATABASE \"r.db\" ASCII\t\n"  // 5
               "LAYOUT PATH second.gds");                   // 6: last line without a line feed
    ErrorHandler errors;
    const RuleDeckInspection inspection = inspect(deck, errors);
    EXPECT_EQ(errors.level, ErrorHandler::none);
    EXPECT_EQ(statements_of(inspection, "LAYOUT PATH"),
              (std::vector<std::string>{"drc.svrf:0|  | // where|a b.gds", "drc.svrf:6|||second.gds"}));
    // The text before the statement is the original one, not the blanked one, so the tail of the
    // block comment is still there. The adjacent literals join to "||", which is an empty "after".
    EXPECT_EQ(statements_of(inspection, "LAYOUT SYSTEM"),
              (std::vector<std::string>{"drc.svrf:3|   DRC CELL NAME YES */ |" "|OASIS"}));
    EXPECT_EQ(statements_of(inspection, "DRC RESULTS DATABASE"),
              (std::vector<std::string>{"drc.svrf:5|\t|\t|r.db,ASCII"}));
    EXPECT_TRUE(statements_of(inspection, "LAYOUT PRIMARY").empty());
    EXPECT_TRUE(statements_of(inspection, "DRC CELL NAME").empty());
    // Counts the keys because `statements_of` shows just the keywords asked for: an entry made by
    // mistake, say from "LAYOUT PATHS", would otherwise go unnoticed.
    EXPECT_EQ(inspection.statements.size(), 3u);
    EXPECT_FALSE(inspection.encrypted);
    // `dump` drops the folder, so the full path is checked here.
    EXPECT_EQ(inspection.statements.at("LAYOUT PATH")[0].file, deck);
}

TEST(RuleDeckInspection, EnvironmentVariables) {
    ScratchDirectory dir;
    const fs::path deck = dir.path() / "drc.svrf";
    write_text(deck,
               "VARIABLE lay ENVIRONMENT // from the shell\n"
               "variable LAY environment\n"        // the first declaration of a name stays
               "VARIABLE db \"ENVIRONMENT x\"\n"  // a quoted second word is a value
               "VARIABLE out \"/tmp/out.db\"\n"
               "VARIABLE lonely\n"
               "  Variable Sum Environment\n");
    ErrorHandler errors;
    const RuleDeckInspection inspection = inspect(deck, errors);
    // LAY and SUM are expected; `db`, `out` and `lonely` lack a bare ENVIRONMENT as their second
    // word. A wrong count ends the test before the lookups below.
    ASSERT_EQ(inspection.variables.size(), 2u);
    EXPECT_EQ(dump(inspection.variables.at("LAY")), "drc.svrf:0|| // from the shell|lay,ENVIRONMENT");
    EXPECT_EQ(dump(inspection.variables.at("SUM")), "drc.svrf:5|  ||Sum,Environment");
}

TEST(RuleDeckInspection, IncludeWalk) {
    ScratchDirectory dir;
    const fs::path root(dir.path());
    const fs::path deck = root / "deck" / "drc.svrf";
    write_text(deck,
               "INCLUDE sub/a.svrf\n"                                  // 0: relative, recorded
               "INCLUDE $RULES/x.svrf\n"                               // 1: not followed
               "INCLUDE \"" + (root / "abs.svrf").string() + "\"\n"    // 2: absolute, not recorded
               "INCLUDE missing.svrf\n"                                 // 3: recorded, warns
               "INCLUDE /dev/null\n"                                    // 4: not a regular file
               "INCLUDE drc.svrf\n"                                     // 5: itself, once only
               "LAYOUT PRIMARY top\n");
    // b.svrf sits both beside a.svrf and beside the deck: the includer's folder wins. c.svrf is
    // only beside the deck.
    write_text(root / "deck" / "sub" / "a.svrf", "INCLUDE b.svrf\nINCLUDE c.svrf\nLAYOUT PATH a\n");
    // Includes a.svrf while that file is still being read, which closes a cycle; the walk must
    // neither loop nor record a.svrf's statement twice.
    write_text(root / "deck" / "sub" / "b.svrf", "LAYOUT PATH sub_b\nINCLUDE a.svrf\n");
    // A decoy: "deck_b" would turn up in the results if the deck's folder were searched before the
    // includer's.
    write_text(root / "deck" / "b.svrf", "LAYOUT PATH deck_b\n");
    write_text(root / "deck" / "c.svrf", "LAYOUT PATH deck_c\n");
    // Leads back to the deck through a path relative to abs.svrf, a second way to reach a file
    // already visited.
    write_text(root / "abs.svrf", "LAYOUT SYSTEM GDSII\nINCLUDE deck/drc.svrf\n");

    ErrorHandler errors;
    const RuleDeckInspection inspection = inspect(deck, errors);
    EXPECT_EQ(statements_of(inspection, "LAYOUT PATH"),
              (std::vector<std::string>{"b.svrf:0|||sub_b", "c.svrf:0|||deck_c", "a.svrf:2|||a"}));
    EXPECT_EQ(inspection.statements.at("LAYOUT PATH")[0].file, root / "deck" / "sub" / "b.svrf");
    EXPECT_EQ(statements_of(inspection, "LAYOUT SYSTEM"), (std::vector<std::string>{"abs.svrf:0|||GDSII"}));
    EXPECT_EQ(statements_of(inspection, "LAYOUT PRIMARY"), (std::vector<std::string>{"drc.svrf:6|||top"}));
    // Holds the top deck's own relative includes, even the missing one and the one naming itself.
    // Those written inside a.svrf, b.svrf and abs.svrf are absent.
    EXPECT_EQ(dump(inspection.includes),
              (std::vector<std::string>{"drc.svrf:0|||sub/a.svrf", "drc.svrf:3|||missing.svrf",
                                        "drc.svrf:5|||drc.svrf"}));
    EXPECT_EQ(errors.level, ErrorHandler::warning_level);
    // The whole list is compared, so neither the unfollowed $RULES include nor the repeated visits
    // may add a warning.
    EXPECT_EQ(errors.warnings,
              (std::vector<std::string>{
                  "Unable to read '" + (root / "deck" / "missing.svrf").string() + "' while inspecting the rule deck.",
                  "Unable to read '/dev/null' while inspecting the rule deck."}));
}

TEST(RuleDeckInspection, EncryptedBlocksAreSkippedUnread) {
    ScratchDirectory dir;
    const fs::path deck = dir.path() / "drc.svrf";
    write_text(deck,
               "LAYOUT SYSTEM GDSII\n"
               "  #decrypt\n"
               "LAYOUT PATH hidden.gds\n"
               "/* \x01\xff\n"  // would open a block comment if it were read
               "\t#EndCrypt\n"
               "LAYOUT PATH shown.gds\n"
               "INCLUDE open.svrf\n"
               "LAYOUT PRIMARY after_include\n");
    // An unclosed block skips the rest of its own file only.
    write_text(dir.path() / "open.svrf", "#DECRYPT\nLAYOUT PRIMARY hidden\n/* open comment\n");
    ErrorHandler errors;
    const RuleDeckInspection inspection = inspect(deck, errors);
    EXPECT_EQ(errors.level, ErrorHandler::none);
    EXPECT_TRUE(inspection.encrypted);
    EXPECT_EQ(statements_of(inspection, "LAYOUT PATH"), (std::vector<std::string>{"drc.svrf:5|||shown.gds"}));
    // "after_include" is found although open.svrf ended inside an unclosed block, so the skipping
    // does not carry over into the including file.
    EXPECT_EQ(statements_of(inspection, "LAYOUT PRIMARY"), (std::vector<std::string>{"drc.svrf:7|||after_include"}));
}

TEST(RuleDeckInspection, BlockCommentStateIsPerFile) {
    ScratchDirectory dir;
    const fs::path deck = dir.path() / "drc.svrf";
    write_text(deck, "INCLUDE open.svrf\nLAYOUT PATH top.gds\n");
    write_text(dir.path() / "open.svrf", "LAYOUT SYSTEM OASIS /* never closed\nLAYOUT PATH no.gds\n");
    ErrorHandler errors;
    const RuleDeckInspection inspection = inspect(deck, errors);
    EXPECT_EQ(statements_of(inspection, "LAYOUT PATH"), (std::vector<std::string>{"drc.svrf:1|||top.gds"}));
    EXPECT_EQ(statements_of(inspection, "LAYOUT SYSTEM"),
              (std::vector<std::string>{"open.svrf:0|| /* never closed|OASIS"}));
}

TEST(RuleDeckInspection, UnreadableTopDeckWarnsOnce) {
    ScratchDirectory dir;
    const fs::path deck = dir.path() / "absent.svrf";
    ErrorHandler errors;
    RuleDeckInspection inspection;
    // Shared by both calls below, unlike in `inspect`, whose fresh set would make the second call
    // warn again.
    std::set<fs::path> visited;
    inspect_rule_deck(deck, deck, inspection, visited, errors);
    inspect_rule_deck(deck, deck, inspection, visited, errors);  // already visited: silent
    EXPECT_EQ(errors.warnings,
              (std::vector<std::string>{"Unable to read '" + deck.string() + "' while inspecting the rule deck."}));
    EXPECT_TRUE(inspection.statements.empty());
    // The unreadable file is entered too, and that is what keeps the second call silent.
    EXPECT_EQ(visited.size(), 1u);
}

// Each file of a long include chain is read in turn without a call level per file.
TEST(RuleDeckInspection, LongIncludeChainOnASmallStack) {
    ScratchDirectory dir;
    constexpr int files = 5000;
    // File i includes file i + 1 ahead of its own statement, so no statement is recorded until the
    // last file, f4999, which has no include, is reached.
    for (int i = 0; i < files; ++i)
        write_text(dir.path() / ("f" + std::to_string(i) + ".svrf"),
                   (i + 1 < files ? "INCLUDE f" + std::to_string(i + 1) + ".svrf\n" : std::string()) +
                       "LAYOUT PRIMARY c" + std::to_string(i) + "\n");
    RuleDeckInspection inspection;
    ErrorHandler errors;
    // The files are written and the results compared outside this call, so the small stack carries
    // the inspection alone.
    test_support::run_on_small_stack([&] { inspection = inspect(dir.path() / "f0.svrf", errors); });
    // `[]` makes an empty list if the keyword is missing, so the size check below fails and ends
    // the test before `front` and `back` are used.
    const std::vector<RuleDeckStatement>& found = inspection.statements["LAYOUT PRIMARY"];
    ASSERT_EQ(found.size(), static_cast<size_t>(files));
    // Depth first: the innermost file's statement comes first.
    EXPECT_EQ(found.front().words, std::vector<std::string>{"c" + std::to_string(files - 1)});
    // f0 is opened first, but its statement follows its include and so is recorded last.
    EXPECT_EQ(found.back().words, std::vector<std::string>{"c0"});
    EXPECT_EQ(errors.level, ErrorHandler::none);
}

}  // namespace
}  // namespace tessel::test_rule_deck_inspection
