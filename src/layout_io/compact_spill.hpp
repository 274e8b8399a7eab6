// Temporary files of the compaction and the file-based lattice search: fixed-size raw records,
// an external merge sort, and one detection pass over a group's origins held in a file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/error_handler.hpp"
#include "layout_io/lattice_detection.hpp"

namespace tessel::layout {

// Records are written raw in the machine's byte order; they never leave the process, and their
// count is always known to the reader.
struct OriginRecord {
    int64_t x = 0;
    int64_t y = 0;
    friend bool operator==(const OriginRecord&, const OriginRecord&) = default;
};
static_assert(sizeof(OriginRecord) == 16);

// A pass's origin order: by (y, x), or by (x, y) in the column pass, both signed.
struct OriginOrder {
    bool column_pass = false;
    bool operator()(const OriginRecord& a, const OriginRecord& b) const {
        return column_pass ? std::tie(a.x, a.y) < std::tie(b.x, b.y) : std::tie(a.y, a.x) < std::tie(b.y, b.x);
    }
};

struct SpillRecord {
    uint64_t group = 0;
    int64_t x = 0;
    int64_t y = 0;
};
static_assert(sizeof(SpillRecord) == 24);

// With an empty temp_dir, an anonymous file of the C library. Otherwise a file created exclusively,
// mode 0600, in a private directory (mode 0700) made inside temp_dir for this thread's files; the
// directory goes away with the last of them. The name is "veltrix_<counter>_<random>.tmp", the
// counter process-wide; up to 8 names are tried. Null on failure (errno tells why); reports
// nothing itself. A thread that ends still holding such files removes their names.
std::FILE* open_temporary_file(const std::string& temp_dir);
// Closes the file and, when this thread created it under a name, removes it from the disk.
void release_temporary_file(std::FILE* file);
// The path a file of this thread was created under; empty for anonymous or unknown files.
std::string temporary_file_path(std::FILE* file);
// The next value the name counter will give out.
uint64_t temporary_name_counter();

struct TemporaryFileRelease {
    void operator()(std::FILE* file) const { release_temporary_file(file); }
};
// Owner of a temporary file: released on every path out of its scope.
using TemporaryFile = std::unique_ptr<std::FILE, TemporaryFileRelease>;

inline TemporaryFile make_temporary_file(const std::string& temp_dir) {
    return TemporaryFile(open_temporary_file(temp_dir));
}

// Records moved to and from a file in blocks: one call to the C library per block, not per record.
inline constexpr std::size_t record_block = 8192;

// Reads records sequentially from the file's current position, at most `limit` of them.
template <typename Record>
class RecordReader {
public:
    explicit RecordReader(std::FILE* file, uint64_t limit = std::numeric_limits<uint64_t>::max())
        : file_(file), remaining_(limit) {}

    // False at the end of the records or of the file; `failed` then tells a read error apart.
    bool next(Record& record) {
        if (next_ == filled_) {
            if (remaining_ == 0) return false;
            if (buffer_.empty()) buffer_.resize(static_cast<std::size_t>(std::min<uint64_t>(record_block, remaining_)));
            const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(buffer_.size(), remaining_));
            filled_ = std::fread(buffer_.data(), sizeof(Record), want, file_);
            next_ = 0;
            remaining_ -= filled_;
            if (filled_ < want) remaining_ = 0;
            if (filled_ == 0) return false;
        }
        record = buffer_[next_++];
        return true;
    }
    bool failed() const { return std::ferror(file_) != 0; }

private:
    std::FILE* file_;
    uint64_t remaining_;
    std::vector<Record> buffer_;
    std::size_t next_ = 0;
    std::size_t filled_ = 0;
};

// Appends records to a file; what `put` holds reaches the file at the latest with `flush`.
template <typename Record>
class RecordWriter {
public:
    explicit RecordWriter(std::FILE* file) : file_(file) {}

    bool put(const Record& record) {
        if (buffer_.capacity() == 0) buffer_.reserve(record_block);
        buffer_.push_back(record);
        return buffer_.size() < record_block || flush();
    }
    bool flush() {
        if (buffer_.empty()) return true;
        const bool written = std::fwrite(buffer_.data(), sizeof(Record), buffer_.size(), file_) == buffer_.size();
        buffer_.clear();
        return written;
    }

private:
    std::FILE* file_;
    std::vector<Record> buffer_;
};

// External sorts: the input (n records from its start) is sorted in chunks of at most 16 MiB (each
// in fixed slices on the kernel's threads, origins by an in-place radix sort; the slices merged in
// parts on the threads as the chunk is written, each part at its own offset) and written one after
// another to one file, the chunks then merged all at once (up to 64 of them; beyond, in passes);
// the result is a new rewound file; null after an error that begins with `name` and a colon. The
// input stays open.
TemporaryFile sort_origin_records(std::FILE* input, uint64_t count, bool column_pass, std::string_view name,
                                  ErrorHandler& errors, const std::string& temp_dir);
TemporaryFile sort_run_records(std::FILE* input, uint64_t count, std::string_view name, ErrorHandler& errors,
                               const std::string& temp_dir);
// Order: canonical group (`renumbering[group]`, or the group itself when the table does not cover
// it), then y, then x. The records come out holding their canonical group.
TemporaryFile sort_spill_records(std::FILE* input, uint64_t count, const std::vector<uint64_t>& renumbering,
                                 std::string_view name, ErrorHandler& errors, const std::string& temp_dir);

// Bytes of records the external sorts below hold in memory at once (one chunk), and the origins
// that fills.
inline constexpr uint64_t sort_chunk_bytes = uint64_t(1) << 24;
inline constexpr uint64_t origin_sort_chunk = sort_chunk_bytes / sizeof(OriginRecord);

// Origins in a pass's order as sorted runs of one flushed file: run k holds records [bounds[k],
// bounds[k + 1]) from the file's start, bounds[0] == 0, at most 64 runs. A pass reads them through a
// merge each time it needs them, rather than from a merged copy written once and read back.
struct SortedOriginRuns {
    TemporaryFile file;
    std::vector<uint64_t> bounds;
};

// The sort of `sort_origin_records` left as runs: its chunks are merged only past 64 of them.
SortedOriginRuns sort_origin_runs(std::FILE* input, uint64_t count, bool column_pass, std::string_view name,
                                  ErrorHandler& errors, const std::string& temp_dir);

// Reads the runs of a file (as in SortedOriginRuns; the file is read by offset, its position left
// alone) merged in the pass's order; equal records leave in the order of their runs. Holds a block
// of up to 256 KiB per run.
class SortedOriginReader {
public:
    SortedOriginReader(std::FILE* file, const std::vector<uint64_t>& bounds, bool column_pass);
    ~SortedOriginReader();
    SortedOriginReader(const SortedOriginReader&) = delete;
    SortedOriginReader& operator=(const SortedOriginReader&) = delete;
    // False at the end, or after a read error or a short file (`failed`).
    bool next(OriginRecord& record);
    bool failed() const;

private:
    struct Merger;
    std::unique_ptr<Merger> merger_;
};

// Origins of a pass sorted as they arrive, when there are more of them than one sort chunk: they
// are gathered in chunks of `chunk_records`, each sorted as the external sort sorts its chunks and
// appended to one file of runs, and `runs` merges them as the external sort does. The result is
// the sort of the same origins read back from a file, without writing and reading them once more.
// Holds one chunk (reserved for at most `expected` origins) until `close`.
class OriginRunSorter {
public:
    // `runs` holds from its start `sorted_count` origins already in the pass's order (the first run),
    // and is positioned at their end.
    OriginRunSorter(TemporaryFile runs, uint64_t sorted_count, bool column_pass, uint64_t chunk_records,
                    uint64_t expected);
    // False when a full chunk could not be written.
    bool put(const OriginRecord& origin);
    // Writes the last chunk and releases the chunk's memory; false when it could not be written.
    bool close();
    // After `close`: the sorted runs (merged down to 64 when there are more); a null file after an
    // error that begins with `name`.
    SortedOriginRuns runs(std::string_view name, ErrorHandler& errors, const std::string& temp_dir);

private:
    bool write_chunk();

    TemporaryFile runs_;
    std::vector<uint64_t> bounds_{0};
    std::vector<OriginRecord> chunk_;
    bool column_pass_;
    uint64_t chunk_records_;
};

// Merges the sorted origin runs of one file (rewound; run k holds records [bounds[k], bounds[k + 1])
// of it, bounds[0] == 0) into a new rewound file, at most `fan_in` runs at a time (the sorts use
// 64). Equal records leave in the order of their runs. Null after an error that begins with `name`.
TemporaryFile merge_origin_file_runs(TemporaryFile runs, std::vector<uint64_t> bounds, bool column_pass,
                                     std::size_t fan_in, std::string_view name, ErrorHandler& errors,
                                     const std::string& temp_dir);

// Hands the lattice of a stack of `run_count` runs equal to `first_run`, `run_spacing` apart, to
// the sink and writes its points to the coverage file. A stack of fewer than 4 points, or one whose
// extent does not fit, is skipped (true). False after an error.
bool emit_spilled_lattice(const RowRunRecord& first_run, uint64_t run_count, int64_t run_spacing, bool column_pass,
                          const LatticeSink& sink, std::FILE* coverage_file, uint64_t& coverage_count,
                          ErrorHandler& errors);
// The points of the lattices found by one pass, written in blocks; `sorted` stays true while each
// point follows the one before it in the pass's origin order (a sort of them is then a copy).
struct CoverageOutput {
    explicit CoverageOutput(std::FILE* file, bool column_pass) : writer(file), column_pass(column_pass) {}
    bool put(const OriginRecord& point);
    RecordWriter<OriginRecord> writer;
    bool column_pass;
    uint64_t count = 0;
    bool sorted = true;
    OriginRecord last;
};
// The same into a coverage output (flushed by the caller).
bool emit_spilled_lattice(const RowRunRecord& first_run, uint64_t run_count, int64_t run_spacing,
                          const LatticeSink& sink, CoverageOutput& coverage, ErrorHandler& errors);

// The pass of `compact_pass` over origins held in memory, with its result: `origins` is sorted in
// the pass's origin order, every accepted lattice goes to the sink in the same order, and then the
// first `kept` of `origins` are, in that order, those no lattice covers. When the origins form more
// than `max_runs` runs nothing goes to the sink and the origins are only sorted (`searched` false,
// all of them kept), so that the runs never hold much beside the origins. False after an error.
bool compact_pass_in_memory(std::span<OriginRecord> origins, bool column_pass, const LatticeSink& sink,
                            std::size_t max_runs, bool& searched, std::size_t& kept, ErrorHandler& errors);

// One detection pass (rows, or columns) over `input_count` origins of one group read from `input`
// (from its start; `presorted` when already in the pass's origin order). Every accepted lattice
// goes to the sink; on success `leftovers` holds, rewound, the origins no lattice covers, in the
// pass's origin order. The input stays open.
bool compact_pass(std::FILE* input, uint64_t input_count, bool column_pass, bool presorted, const LatticeSink& sink,
                  TemporaryFile& leftovers, uint64_t& leftover_count, ErrorHandler& errors,
                  const std::string& temp_dir);
// The same over origins held as sorted runs (`input_count` of them).
bool compact_pass(const SortedOriginRuns& input, uint64_t input_count, bool column_pass, const LatticeSink& sink,
                  TemporaryFile& leftovers, uint64_t& leftover_count, ErrorHandler& errors,
                  const std::string& temp_dir);

}  // namespace tessel::layout
