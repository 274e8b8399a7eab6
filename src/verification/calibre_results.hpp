// Reads a Calibre ASCII DRC results database into the DRC results document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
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
// the file and the 1-based line. Memory: the document plus the reader's window of the file; nothing
// is sized by a count the file announces.
bool read_calibre_results(const std::string& path, uint64_t limit, VerificationResult& result,
                          ErrorHandler& errors);

// The first `count` blank-separated words of `text` as signed base-10 integers (an optional sign,
// then digits only; a value past the 64-bit range gives the nearest limit). False when a word is not
// such an integer or fewer than `count` words are there; words after the last one needed are not
// looked at.
bool parse_integers(std::string_view text, size_t count, std::vector<int64_t>& values);

// The cursor over one database while it is read. It streams the file through a window of 256 KiB
// (grown to hold the longest line), so a database of millions of markers costs no copy of itself.
// Lines are those `split_lines` gives for the whole file (a line feed ends a line, a carriage return
// right before it is dropped, a last line without a line feed is a line); a line stays valid until
// the next line is looked at. Lines starting with "//" are comments and are skipped wherever a line
// is read; they still count in the line numbers of messages.
class CalibreResultsReader {
public:
    CalibreResultsReader(std::istream& in, std::string path, ErrorHandler& errors);

    // Passes comment lines and, when `skip_blank`, lines of blanks only.
    void skip_comments(bool skip_blank);
    // The next line after `skip_comments`, unstripped; at the end fails with
    // "ended where <expected> was expected.".
    bool next_line(std::string_view& line, std::string_view expected, bool skip_blank);
    // The first `count` integers of the next line that is not a comment (a blank line is taken and
    // fails).
    bool read_integers(size_t count, std::string_view expected, std::vector<int64_t>& values);
    // Reports "Calibre results database '<path>', line <position>: <message>", or that the file could
    // not be read when reading stopped on an error; always false.
    bool fail(std::string_view message);

    // Whether a line is left, and that line, without consuming it or passing comments.
    bool peek(std::string_view& line);
    // Consumes the line `peek` gave.
    void advance();
    // 1-based number of the line read last; the number of lines once the end is reached.
    uint64_t position() const { return position_; }
    // Whether reading stopped on an input error rather than at the end of the file.
    bool read_error() const { return read_error_; }

private:
    // Cuts the line at `at_` once; every look at the same line reuses it.
    void cut();
    // Moves the unread bytes to the window's front and reads more (growing the window when one line
    // fills it); sets `end_of_file_` when nothing more comes.
    void refill();

    std::istream& in_;
    std::string window_;
    size_t at_ = 0;   // window offset of the next line
    size_t end_ = 0;  // bytes of the window read from the file
    bool end_of_file_ = false;
    bool read_error_ = false;
    bool cut_ = false;  // whether `line_` and `next_` hold the line at `at_`
    std::string_view line_;
    size_t next_ = 0;  // window offset of the line after the cut one
    uint64_t position_ = 0;
    std::string path_;
    ErrorHandler& errors_;
};

}  // namespace tessel
