// Reads a Calibre ASCII DRC results database into the DRC results document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessel {

struct ErrorHandler;
struct VerificationRequest;
struct VerificationResult;

// A results load: `output` empty, `exit_code` 0, and the database `results_file` read with the
// marker limit of the first "max_results" option (digits only; anything else, or no option, reads
// every marker).
bool load_calibre_results(const VerificationRequest& request, VerificationResult& result, ErrorHandler& errors);

// Reads the database at `path` into `result.data`: {"description", "generator", "top_cell",
// "categories", "cells", "total", "markers"}. Coordinates are in user units (database units over the
// header's precision) rounded to 9 decimals. With `limit` > 0 at most that many markers are kept
// while "total" still counts them all. On failure `result.data` is untouched and the one error names
// the file and the 1-based line. Memory: the file's bytes plus the document; nothing is sized by a
// count the file announces.
bool read_calibre_results(const std::string& path, uint64_t limit, VerificationResult& result,
                          ErrorHandler& errors);

// The first `count` blank-separated words of `text` as signed base-10 integers (an optional sign,
// then digits only; a value past the 64-bit range gives the nearest limit). False when a word is not
// such an integer or fewer than `count` words are there; words after the last one needed are not
// looked at.
bool parse_integers(std::string_view text, size_t count, std::vector<int64_t>& values);

// The cursor over one database's text while it is read. Lines are those of `split_lines` (a line
// feed ends a line, a carriage return right before it is dropped), taken as views of the text, which
// must outlive the reader. Lines starting with "//" are comments and are skipped wherever a line is
// read; they still count in the line numbers of messages.
class CalibreResultsReader {
public:
    CalibreResultsReader(std::string_view text, std::string path, ErrorHandler& errors);

    // Passes comment lines and, when `skip_blank`, lines of blanks only.
    void skip_comments(bool skip_blank);
    // The next line after `skip_comments`, unstripped; at the end fails with
    // "ended where <expected> was expected.".
    bool next_line(std::string_view& line, std::string_view expected, bool skip_blank);
    // The first `count` integers of the next line that is not a comment (a blank line is taken and
    // fails).
    bool read_integers(size_t count, std::string_view expected, std::vector<int64_t>& values);
    // Reports "Calibre results database '<path>', line <position>: <message>"; always false.
    bool fail(std::string_view message);

    // Whether a line is left, and that line, without consuming it or passing comments.
    bool peek(std::string_view& line) const;
    // Consumes the line `peek` gave.
    void advance();
    // 1-based number of the line read last; the number of lines once the end is reached.
    uint64_t position() const { return position_; }

private:
    // Cuts the line at `at_` once; every look at the same line reuses it.
    void cut() const;

    std::string_view text_;
    size_t at_ = 0;  // byte offset of the next line
    uint64_t position_ = 0;
    mutable size_t cut_at_ = SIZE_MAX;  // where the cut line starts; SIZE_MAX: none cut yet
    mutable std::string_view line_;
    mutable size_t next_ = 0;  // where the line after the cut one starts
    std::string path_;
    ErrorHandler& errors_;
};

}  // namespace tessel
