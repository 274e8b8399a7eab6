// The prepared Calibre deck copy, byte for byte: added statements, statements rewritten in place
// with their surroundings, environment variables, includes, encrypted blocks, and the names and
// targets it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "../support/layout_files.hpp"
#include "scratch_environment.hpp"
#include "verification/deck_copy.hpp"
#include "verification/rule_deck_inspection.hpp"

namespace tessel::test_deck_copy {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDirectory;
using test_support::write_text;

// Builds the string from the raw byte vector, so carriage returns, control characters and bytes
// above 0x7f in a copy take part in the comparisons as they stand on disk.
std::string read_text(const fs::path& path) {
    const std::vector<uint8_t> bytes = test_support::read_file(path.string());
    return std::string(bytes.begin(), bytes.end());
}

// The six settings as the Calibre DRC run makes them.
std::vector<DeckSetting> run_settings(const std::string& layout, const std::string& top_cell, const fs::path& work) {
    // The two flags at the end of each row steer what the copy does, as the expected texts below
    // show. The first says whether a deck without the statement gets it added: false for DRC
    // SUMMARY REPORT, which is rewritten where it exists and otherwise left out. The second says
    // whether an existing statement is rewritten: false for DRC CELL NAME, and for LAYOUT PRIMARY
    // when no top cell is given, so "*" lands only in a deck that names no primary.
    return {
        {"LAYOUT PATH", quote_text(layout), "", true, true},
        {"LAYOUT SYSTEM", "GDSII", "", true, true},
        {"LAYOUT PRIMARY", quote_text(top_cell.empty() ? "*" : top_cell), "", true, !top_cell.empty()},
        {"DRC RESULTS DATABASE", quote_text((work / "results.db").string()), "ASCII", true, true},
        {"DRC CELL NAME", "YES", "CELL SPACE XFORM", true, false},
        {"DRC SUMMARY REPORT", quote_text((work / "summary.rep").string()), "", false, true},
    };
}

// A deck at <dir>/deck/drc.svrf, copied to <dir>/work/drc.prepared.svrf.
struct DeckFixture {
    // Must stay the first member: the paths below are built from it by their initialisers, and
    // members are initialised in order of declaration.
    ScratchDirectory dir;
    fs::path deck = dir.path() / "deck" / "drc.svrf";
    fs::path work = dir.path() / "work";
    fs::path copy = work / "drc.prepared.svrf";
    // No test creates this file. Preparing the copy needs the path as text, not a layout that can
    // be opened.
    std::string layout = (dir.path() / "chip.gds").string();
    ErrorHandler errors;
    // Filled in by write_deck_copy. The header line counts too, so a copy with five added
    // statements gives 6.
    std::size_t added_lines = 0;

    // Creates the work folder alone. The deck's folder comes into being when write_text writes the
    // deck, and a copy aimed at a deeper folder finds none there.
    DeckFixture() { fs::create_directories(work); }

    // Deck, layout and copy paths are read at the time of this call, so a test can reassign these
    // fields after construction and still have the new values take effect.
    bool prepare(const std::string& deck_text, const std::string& top_cell = "") {
        write_text(deck, deck_text);
        return prepare_written(run_settings(layout, top_cell, work));
    }
    // Runs the two steps in the order they depend on: the inspection records where the statements,
    // variables and includes stand, and the copy is made from that record. Both report into the
    // same error handler, so warnings of the inspection are still there after a successful copy.
    // The return value is the verdict of the copy alone.
    bool prepare_written(const std::vector<DeckSetting>& settings) {
        RuleDeckInspection inspection;
        std::set<fs::path> visited;
        inspect_rule_deck(deck, deck, inspection, visited, errors);
        return write_deck_copy(deck, inspection, settings, copy, added_lines, errors);
    }
    // The first line of each copy. It ends in a plain "\n" even when the deck uses "\r\n".
    std::string header() const { return "// Prepared by Veltrix from '" + deck.string() + "'.\n"; }
    std::string results() const { return "\"" + (work / "results.db").string() + "\""; }
};

// The added statements follow the order of the settings and stand between the header and the
// deck's own first line, so the deck text is expected back as one unbroken block at the end.
TEST(DeckCopy, DeckWithoutStatementsGetsThemAtTheTop) {
    DeckFixture f;
    const std::string deck = "// metal rules\nm1_width { INT m1 < 0.1 }\n";
    ASSERT_TRUE(f.prepare(deck)) << f.errors.message;
    // One header and five statements. The sixth setting, DRC SUMMARY REPORT, is not added to a
    // deck that lacks it.
    EXPECT_EQ(f.added_lines, 6u);
    EXPECT_EQ(read_text(f.copy), f.header() + "LAYOUT PATH \"" + f.layout + "\"\n" + "LAYOUT SYSTEM GDSII\n" +
                                     "LAYOUT PRIMARY \"*\"\n" + "DRC RESULTS DATABASE " + f.results() + " ASCII\n" +
                                     "DRC CELL NAME YES CELL SPACE XFORM\n" + deck);
    // The deck itself must come through the run unchanged; the additions go to the copy.
    EXPECT_EQ(read_text(f.deck), deck);
    EXPECT_EQ(f.errors.level, ErrorHandler::none);
}

// Each of the six statements is present, LAYOUT PATH twice and DRC CELL NAME in lower case, so
// nothing needs adding. The rows also vary what surrounds a statement: indentation by spaces or a
// tab, both comment styles, and a last line without a line end.
TEST(DeckCopy, StatementsRewrittenInPlaceOnACrlfDeck) {
    DeckFixture f;
    ASSERT_TRUE(f.prepare("  LAYOUT PATH \"old.gds\" // old layout\r\n"
                          "LAYOUT SYSTEM OASIS\r\n"
                          "LAYOUT PRIMARY \"mine\"\r\n"
                          "DRC RESULTS DATABASE old.db\r\n"
                          "drc cell name NO\r\n"
                          "\tDRC SUMMARY REPORT \"old.rep\" /* keep */\r\n"
                          "LAYOUT PATH second.gds"))
        << f.errors.message;
    // The header alone. Had the lower-case "drc cell name" not been recognised, a second DRC CELL
    // NAME would have been added and the count would be 2.
    EXPECT_EQ(f.added_lines, 1u);
    // No top cell: the deck's primary stays; its DRC CELL NAME NO stays and none is added.
    EXPECT_EQ(read_text(f.copy), f.header() + "  LAYOUT PATH \"" + f.layout + "\" // old layout\r\n" +
                                     "LAYOUT SYSTEM GDSII\r\n" + "LAYOUT PRIMARY \"mine\"\r\n" +
                                     "DRC RESULTS DATABASE " + f.results() + " ASCII\r\n" + "drc cell name NO\r\n" +
                                     "\tDRC SUMMARY REPORT \"" + (f.work / "summary.rep").string() +
                                     "\" /* keep */\r\n" + "LAYOUT PATH \"" + f.layout + "\"");
}

// With a top cell the flag for rewriting LAYOUT PRIMARY turns true, and both statements change,
// not just the first: leaving one would keep a second, different primary in the copy.
TEST(DeckCopy, TopCellRewritesEveryPrimary) {
    DeckFixture f;
    ASSERT_TRUE(f.prepare("LAYOUT PRIMARY a\n  LAYOUT PRIMARY b // second\n", "TOP")) << f.errors.message;
    // The header plus LAYOUT PATH, LAYOUT SYSTEM, DRC RESULTS DATABASE and DRC CELL NAME. LAYOUT
    // PRIMARY is in the deck already and is rewritten there.
    EXPECT_EQ(f.added_lines, 5u);
    EXPECT_EQ(read_text(f.copy), f.header() + "LAYOUT PATH \"" + f.layout + "\"\n" + "LAYOUT SYSTEM GDSII\n" +
                                     "DRC RESULTS DATABASE " + f.results() + " ASCII\n" +
                                     "DRC CELL NAME YES CELL SPACE XFORM\n" + "LAYOUT PRIMARY \"TOP\"\n" +
                                     "  LAYOUT PRIMARY \"TOP\" // second\n");
}

// The variable is declared as "lay" and used as "LAY", so the match between a statement and its
// variable must ignore case. The declaration is rewritten as well as the statement; a variable
// that no rewritten statement uses keeps its ENVIRONMENT.
TEST(DeckCopy, EnvironmentVariableBehindAStatementGetsTheValue) {
    DeckFixture f;
    ASSERT_TRUE(f.prepare("  VARIABLE lay ENVIRONMENT // set by the flow\n"
                          "LAYOUT PATH LAY\n"
                          "VARIABLE db ENVIRONMENT\n"
                          "DRC RESULTS DATABASE db ASCII\n"
                          "VARIABLE unused ENVIRONMENT\n"))
        << f.errors.message;
    // A statement whose value is a variable counts as present, so just three statements are added
    // at the top. The declaration of db receives the quoted path without ASCII, since that word
    // belongs to the statement and not to the value.
    EXPECT_EQ(read_text(f.copy), f.header() + "LAYOUT SYSTEM GDSII\n" + "LAYOUT PRIMARY \"*\"\n" +
                                     "DRC CELL NAME YES CELL SPACE XFORM\n" + "  VARIABLE lay \"" + f.layout +
                                     "\" // set by the flow\n" + "LAYOUT PATH \"" + f.layout + "\"\n" +
                                     "VARIABLE db " + f.results() + "\n" + "DRC RESULTS DATABASE " + f.results() +
                                     " ASCII\n" + "VARIABLE unused ENVIRONMENT\n");
}

// The copy lies in another folder than the deck, so a relative include left as written would be
// looked up from the wrong place. The included files themselves are not copied; the new path leads
// back to them.
TEST(DeckCopy, RelativeIncludesBecomeAbsolute) {
    DeckFixture f;
    // This file brings the only LAYOUT PRIMARY of the test, and its own include is relative to the
    // rules folder rather than to the deck's.
    write_text(f.deck.parent_path() / "rules" / "m.svrf", "INCLUDE n.svrf\nLAYOUT PRIMARY kept\n");
    write_text(f.deck.parent_path() / "rules" / "n.svrf", "m2_width { INT m2 < 0.1 }\n");
    const std::string rules = (f.deck.parent_path() / "rules").string();
    // The rows cover the forms of an include: a relative path that also gets its "./" and "../"
    // resolved, a relative one whose file is missing and is made absolute all the same, an
    // absolute one, and one that starts with a variable. The last two stay as written.
    ASSERT_TRUE(f.prepare("INCLUDE ./rules/../rules/m.svrf // metal\n"
                          "  INCLUDE \"gone.svrf\"\n"
                          "INCLUDE \"/no/such/x.svrf\"\n"
                          "INCLUDE $RULES/y.svrf\n"
                          "LAYOUT SYSTEM OASIS\n"))
        << f.errors.message;
    // LAYOUT PRIMARY is absent from the count although the deck has none of its own: the one in
    // the included m.svrf counts as set.
    EXPECT_EQ(f.added_lines, 4u);  // header, LAYOUT PATH, DRC RESULTS DATABASE, DRC CELL NAME
    EXPECT_EQ(read_text(f.copy), f.header() + "LAYOUT PATH \"" + f.layout + "\"\n" + "DRC RESULTS DATABASE " +
                                     f.results() + " ASCII\n" + "DRC CELL NAME YES CELL SPACE XFORM\n" +
                                     "INCLUDE \"" + rules + "/m.svrf\" // metal\n" + "  INCLUDE \"" +
                                     f.deck.parent_path().string() + "/gone.svrf\"\n" +
                                     "INCLUDE \"/no/such/x.svrf\"\n" + "INCLUDE $RULES/y.svrf\n" +
                                     "LAYOUT SYSTEM GDSII\n");
    // The unreadable includes were warnings of the inspection, not errors of the copy.
    EXPECT_EQ(f.errors.level, ErrorHandler::warning_level);
    EXPECT_EQ(f.errors.warnings.size(), 2u);
}

// The block holds a line that looks like a statement, bytes that are not text, and a mix of "\n"
// and "\r\n". Changing any byte between the markers would spoil the encrypted content.
TEST(DeckCopy, EncryptedBlockCopiedUnchanged) {
    DeckFixture f;
    const std::string deck = "#DECRYPT\nLAYOUT PATH secret\n\x01\xfe\r\n#ENDCRYPT\n";
    ASSERT_TRUE(f.prepare(deck)) << f.errors.message;
    // Same count as for a deck without statements: the LAYOUT PATH inside the block is not taken
    // for one, so the real statement is still added.
    EXPECT_EQ(f.added_lines, 6u);
    // Compares the tail of the copy with the whole deck. The copy has to be at least as long as
    // the deck, or the unsigned subtraction wraps and substr throws.
    EXPECT_EQ(read_text(f.copy).substr(read_text(f.copy).size() - deck.size()), deck);
    // The leading "\n" ties the match to the start of a line, and the quoted layout path tells the
    // added statement from the one inside the block.
    EXPECT_NE(read_text(f.copy).find("\nLAYOUT PATH \"" + f.layout + "\"\n"), std::string::npos);
}

// An include in the copy still points at the original file, so a statement in there would reach
// the run with its old value. Where the run needs its own value, the copy is refused instead.
TEST(DeckCopy, StatementsInIncludedFilesAreRefused) {
    struct Case {
        std::string deck;
        std::string include;
        std::string message;  // before the include's path; empty: the copy is made
        std::string after;
    };
    // In the second row the statement stands in the deck and just its variable is declared in the
    // include. The message names the statement, but the file and line are those of the
    // declaration, since that is the line that would have to change.
    const std::vector<Case> cases = {
        {"INCLUDE inc.svrf\n", "// paths\nLAYOUT PATH \"x.gds\"\n", "The rule deck sets LAYOUT PATH in '",
         "' (line 2), an included file Veltrix cannot change in its copy of 'drc.svrf'. Declare the statement in the "
         "deck itself."},
        {"INCLUDE inc.svrf\nDRC SUMMARY REPORT rep\n", "VARIABLE rep ENVIRONMENT\n",
         "The rule deck sets DRC SUMMARY REPORT in '",
         "' (line 1), an included file Veltrix cannot change in its copy of 'drc.svrf'. Declare the statement in the "
         "deck itself."},
        // Statements the run does not rewrite may stand anywhere.
        {"INCLUDE inc.svrf\n", "LAYOUT PRIMARY mine\nDRC CELL NAME NO\n", "", ""},
    };
    for (const Case& c : cases) {
        // A new fixture for each row, so a copy made by an earlier row cannot pass for one made by
        // this row.
        DeckFixture f;
        write_text(f.deck.parent_path() / "inc.svrf", c.include);
        const bool made = f.prepare(c.deck);
        EXPECT_EQ(made, c.message.empty()) << c.deck;
        // Ties the file to the verdict in both directions: a refusal must leave no partial copy
        // behind.
        EXPECT_EQ(fs::exists(f.copy), made);
        if (!made) {
            EXPECT_EQ(f.errors.message, c.message + (f.deck.parent_path() / "inc.svrf").string() + c.after);
        }
    }
}

// Nothing from the user may end or split a statement of the copy: names that the deck's grammar
// would not read back as the one name meant are refused, and no copy is written.
TEST(DeckCopy, NamesThatCannotBeWrittenAreRefused) {
    struct Case {
        std::string label;
        std::string layout_name;  // below the fixture's folder
        std::string top_cell;
        std::string deck;
        std::string message;  // "<dir>" stands for the fixture's folder
    };
    // The line break row shows what is at stake: written as it stands, the top cell "to\nLAYOUT
    // PATH x" would put a second LAYOUT PATH statement into the copy. In the last row the layout
    // path is fine, but the declaration has to be rewritten and "my lay" would read as two words.
    const std::vector<Case> cases = {
        {"quote in the layout path", "a\"b.gds", "", "",
         "Veltrix cannot write LAYOUT PATH '<dir>/a\"b.gds' into its copy of the rule deck: SVRF cannot quote a name "
         "that holds a double quote."},
        {"line break in the top cell", "chip.gds", "to\nLAYOUT PATH x", "",
         "Veltrix cannot write LAYOUT PRIMARY 'to\nLAYOUT PATH x' into its copy of the rule deck: a statement of an "
         "SVRF rule deck cannot hold a line break."},
        {"quote in a path that rewrites a variable", "q\"r.gds", "", "VARIABLE lay ENVIRONMENT\nLAYOUT PATH lay\n",
         "Veltrix cannot write LAYOUT PATH '<dir>/q\"r.gds' into its copy of the rule deck: SVRF cannot quote a name "
         "that holds a double quote."},
        {"variable name of two words", "chip.gds", "", "VARIABLE \"my lay\" ENVIRONMENT\nLAYOUT PATH \"my lay\"\n",
         "The rule deck declares the variable 'my lay' in '<dir>/deck/drc.svrf' (line 1) with a name Veltrix cannot "
         "write back into its copy. Declare it with a plain name."},
    };
    for (const Case& c : cases) {
        DeckFixture f;
        // Set before prepare, which builds the settings from this field.
        f.layout = (f.dir.path() / c.layout_name).string();
        EXPECT_FALSE(f.prepare(c.deck, c.top_cell)) << c.label;
        std::string message = c.message;
        // Replaces the placeholder, five characters long, until find returns npos. With a folder
        // /t, "'<dir>/a" becomes "'/t/a". The loop ends because the folder's path does not hold
        // "<dir>" itself.
        for (size_t at; (at = message.find("<dir>")) != std::string::npos;)
            message.replace(at, 5, f.dir.path().string());
        EXPECT_EQ(f.errors.message, message) << c.label;
        EXPECT_FALSE(fs::exists(f.copy)) << c.label;
    }
}

// LAYOUT SYSTEM is written without quotes, so its value has to read back as a single word by
// itself.
TEST(DeckCopy, UnquotedValueMustStayOneWord) {
    DeckFixture f;
    write_text(f.deck, "");
    std::vector<DeckSetting> settings = run_settings(f.layout, "", f.work);
    // Index 1 is LAYOUT SYSTEM in the order of run_settings. Unquoted, "GDS // II" would read back
    // as GDS followed by a comment.
    settings[1].value = "GDS // II";
    EXPECT_FALSE(f.prepare_written(settings));
    EXPECT_EQ(f.errors.message, "Veltrix cannot write LAYOUT SYSTEM 'GDS // II' into its copy of the rule deck: it "
                                "would not read back as that one name.");
}

// The quote is in the deck's folder, not in the include, which is harmless as written. It becomes
// a problem when the relative path is made absolute, so this check has to look at the finished
// path.
TEST(DeckCopy, RelativeIncludeUnderAQuotedFolderIsRefused) {
    DeckFixture f;
    // Reassigned before prepare, so the deck is written into the folder with the quote in its
    // name.
    f.deck = f.dir.path() / "my\"deck" / "drc.svrf";
    EXPECT_FALSE(f.prepare("INCLUDE m.svrf\n"));
    EXPECT_EQ(f.errors.message, "Veltrix cannot write INCLUDE '" + f.dir.path().string() +
                                    "/my\"deck/m.svrf' into its copy of the rule deck: SVRF cannot quote a name that "
                                    "holds a double quote.");
    EXPECT_FALSE(fs::exists(f.copy));
}

TEST(DeckCopy, TargetsThatWouldLoseTheDeck) {
    const std::string deck = "LAYOUT PATH \"mine.gds\"\n";
    {
        DeckFixture f;
        // The plain case: source and target are the same path.
        f.copy = f.deck;
        EXPECT_FALSE(f.prepare(deck));
        EXPECT_EQ(f.errors.message, "Veltrix will not write its copy of the rule deck over the deck itself ('" +
                                        f.deck.string() + "').");
        EXPECT_EQ(read_text(f.deck), deck);
    }
    {
        DeckFixture f;
        write_text(f.deck, deck);
        // The paths differ as text but lead to the same file, and writing through the link would
        // replace the deck's content. Comparing names is not enough here. The message gives the
        // path of the link, not that of the deck.
        fs::create_symlink(f.deck, f.copy);
        EXPECT_FALSE(f.prepare(deck));
        EXPECT_EQ(f.errors.message, "Veltrix will not write its copy of the rule deck over the deck itself ('" +
                                        f.copy.string() + "').");
        EXPECT_EQ(read_text(f.deck), deck);
    }
    {
        DeckFixture f;
        // A missing target folder is reported and not created.
        f.copy = f.work / "missing" / "drc.prepared.svrf";
        EXPECT_FALSE(f.prepare(deck));
        EXPECT_EQ(f.errors.message, "Unable to write '" + f.copy.string() + "'.");
    }
}

TEST(DeckCopy, ExistingCopyIsReplacedWholeAndNothingIsLeftBeside) {
    DeckFixture f;
    // Far longer than the new copy, so a write that did not cut the old file off would leave some
    // of these characters at the end.
    write_text(f.copy, std::string(10000, '\a'));
    ASSERT_TRUE(f.prepare("LAYOUT SYSTEM GDSII\n")) << f.errors.message;
    EXPECT_EQ(read_text(f.copy).find('\a'), std::string::npos);
    EXPECT_TRUE(read_text(f.copy).ends_with("\nLAYOUT SYSTEM GDSII\n"));
    // The copy is the single entry allowed in the work folder; a temporary file left over from the
    // replacement would make it two.
    EXPECT_EQ(test_support::entries_in(f.work.string()), 1u);
}

TEST(DeckCopy, UnreadableOrChangedDeck) {
    {
        DeckFixture f;
        RuleDeckInspection inspection;
        // No deck was written and the inspection is empty, so it is the copy step's own reading of
        // the deck that fails here.
        EXPECT_FALSE(write_deck_copy(f.deck, inspection, run_settings(f.layout, "", f.work), f.copy, f.added_lines,
                                     f.errors));
        EXPECT_EQ(f.errors.message, "Unable to read rule deck '" + f.deck.string() + "'.");
    }
    {
        // Lines moved between the inspection and the copy: the recorded statements no longer fit.
        DeckFixture f;
        // The inspection sees LAYOUT PATH on the second line, with a comment behind it. The deck
        // written afterwards has one line, so the recorded place lies past its end and no copy may
        // be made from the record.
        write_text(f.deck, "// one\nLAYOUT PATH old.gds // two\n");
        RuleDeckInspection inspection;
        std::set<fs::path> visited;
        inspect_rule_deck(f.deck, f.deck, inspection, visited, f.errors);
        write_text(f.deck, "LAYOUT PATH old.gds\n");
        EXPECT_FALSE(write_deck_copy(f.deck, inspection, run_settings(f.layout, "", f.work), f.copy, f.added_lines,
                                     f.errors));
        EXPECT_EQ(f.errors.message, "The rule deck '" + f.deck.string() +
                                        "' changed while Veltrix was preparing its copy. Run the check again.");
        EXPECT_FALSE(fs::exists(f.copy));
    }
}

TEST(DeckCopy, ReplaceStatementKeepsSurroundings) {
    // A DeckLine holds the text apart from its line end, so a statement can be replaced without
    // touching "\n" or "\r\n".
    std::vector<DeckLine> lines{{"a", "\n"}, {"\tLAYOUT PATH x // c", "\r\n"}};
    // The position counts from zero: 1 means lines[1]. The two strings after it are what stands
    // before and behind the statement on that line; the new line is the first, the new statement
    // and the second joined.
    const RuleDeckStatement statement{"d.svrf", 1, "\t", " // c", {"x"}};
    ASSERT_TRUE(replace_statement(lines, statement, "LAYOUT PATH \"y\""));
    EXPECT_EQ(lines[1], (DeckLine{"\tLAYOUT PATH \"y\" // c", "\r\n"}));
    EXPECT_EQ(lines[0], (DeckLine{"a", "\n"}));
    // Position 2 is just past the two lines. The refusal is a return value, with no access outside
    // the vector.
    EXPECT_FALSE(replace_statement(lines, RuleDeckStatement{"d.svrf", 2, "", "", {}}, "X"));
    // The line "a" does not start with the recorded "ab", so the record no longer fits and the
    // line must stay as it was.
    EXPECT_FALSE(replace_statement(lines, RuleDeckStatement{"d.svrf", 0, "ab", "", {}}, "X"));
    EXPECT_EQ(lines[0], (DeckLine{"a", "\n"}));
    // quote_text puts quotes around the name and does not escape one inside it, so its result is
    // not always a valid SVRF name. Names with a quote have to be refused separately, as the tests
    // above expect of write_deck_copy.
    EXPECT_EQ(quote_text("a b\"c"), "\"a b\"c\"");
    EXPECT_EQ(quote_text(""), "\"\"");
}

}  // namespace
}  // namespace tessel::test_deck_copy
