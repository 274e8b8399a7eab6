// Temporary files of the compaction, their external sort and the file-based lattice search.
#include "layout_io/compact_spill.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <random>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "core/parallel_sort.hpp"
#include "core/worker_pool.hpp"
#include "layout_io/compact_origin_sort.hpp"

namespace tessel::layout {

namespace {

// ---- temporary files ----

std::atomic<uint64_t> name_counter{0};

struct PrivateDirectory {
    std::string path;
    std::size_t open_files = 0;
};

struct RegisteredFile {
    std::string path;
    std::string temp_dir;
};

// This thread's named temporary files and the private directories that hold them, one per temp_dir.
struct TemporaryFileRegistry {
    // A file still held when its thread ends loses its name (its handle stays usable until closed),
    // so nothing of it is left on disk.
    ~TemporaryFileRegistry() {
        for (const auto& [file, entry] : files) ::unlink(entry.path.c_str());
        for (const auto& [temp_dir, directory] : directories) ::rmdir(directory.path.c_str());
    }

    std::unordered_map<std::FILE*, RegisteredFile> files;
    std::unordered_map<std::string, PrivateDirectory> directories;
};

TemporaryFileRegistry& temporary_file_registry() {
    thread_local TemporaryFileRegistry registry;
    return registry;
}

void drop_directory_if_unused(TemporaryFileRegistry& registry, const std::string& temp_dir) {
    auto found = registry.directories.find(temp_dir);
    if (found == registry.directories.end() || found->second.open_files > 0) return;
    ::rmdir(found->second.path.c_str());
    registry.directories.erase(found);
}

uint32_t random_seed() {
    try {
        std::random_device device("default");
        return device();
    } catch (...) {
        // Without a random device the names stay unique through the counter and exclusive creation.
        return static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
}

// The random part of this thread's names, seeded once per thread (and again in a forked child,
// whose names would otherwise follow its parent's).
uint64_t random_name_part() {
    struct NameGenerator {
        pid_t process = 0;
        std::mt19937_64 generator;
    };
    thread_local NameGenerator names;
    const pid_t process = ::getpid();
    if (names.process != process) {
        names.generator.seed(random_seed());
        names.process = process;
    }
    return names.generator();
}

bool rewind_file(std::FILE* file) { return std::fflush(file) == 0 && std::fseek(file, 0, SEEK_SET) == 0; }

std::string with_name(std::string_view name, std::string_view detail) {
    std::string text(name);
    text += detail;
    return text;
}

// ---- external sort ----

// Records per slice of a chunk sorted on one thread. Fixed, so that the slices, and the order in
// which equal records leave the merge, are those of every thread count.
constexpr std::size_t slice_records = std::size_t(1) << 16;

// A chunk's slice sorted by `less`; origins by radix, in place.
template <typename Record, typename Less>
void sort_slice(Record* first, Record* last, const Less& less) {
    std::sort(first, last, less);
}
void sort_slice(OriginRecord* first, OriginRecord* last, const OriginOrder& order) {
    radix_sort_origins(first, last, order.column_pass);
}

// Records a part of a chunk's merge gathers before writing them. The parts' writes at their own
// offsets queue on the file's lock, so each write carries 64 KiB or more: a quarter as many as with
// 1024 records took 70 ms off the sort of 10^7 origins. A chunk has at most 16 parts (one per
// slice of a 16 MiB chunk), so the blocks together hold about 1 MiB whatever the records and input.
constexpr std::size_t part_block = 4096;

// A tournament of `leaves` players (a power of two) for the merges below: each inner node (1 to
// leaves - 1) holds the player that lost there, so after the winner's next record the new winner
// costs one comparison per level. `beats(a, b)`: player a goes before player b.
struct LoserTree {
    std::vector<std::size_t> losers;
    std::size_t winner = 0;

    template <typename Beats>
    void play(std::size_t leaves, const Beats& beats) {
        losers.assign(leaves, 0);
        std::vector<std::size_t> winners(2 * leaves, 0);
        for (std::size_t k = 0; k < leaves; ++k) winners[leaves + k] = k;
        for (std::size_t node = leaves - 1; node >= 1; --node) {
            const std::size_t a = winners[2 * node];
            const std::size_t b = winners[2 * node + 1];
            const bool a_wins = beats(a, b);
            winners[node] = a_wins ? a : b;
            losers[node] = a_wins ? b : a;
        }
        winner = winners[1];
    }
    // After the winner's player changed its record.
    template <typename Beats>
    void replay(const Beats& beats) {
        for (std::size_t node = (losers.size() + winner) / 2; node >= 1; node /= 2) {
            if (beats(losers[node], winner)) std::swap(losers[node], winner);
        }
    }
};

// Merges the sorted ranges [next[k], end[k]) of `chunk` and hands their records to `emit` in order,
// through a loser tree of the ranges' next records. An exhausted range never wins.
template <typename Record, typename Less, typename Emit>
bool merge_ranges(const std::vector<Record>& chunk, const Less& less, std::vector<std::size_t> next,
                  std::vector<std::size_t> end, const Emit& emit) {
    const std::size_t ranges = next.size();
    const std::size_t leaves = std::bit_ceil(std::max<std::size_t>(ranges, 1));
    next.resize(leaves, 0);
    end.resize(leaves, 0);
    const auto beats = [&](std::size_t a, std::size_t b) {
        if (next[a] == end[a]) return false;
        return next[b] == end[b] || !less(chunk[next[b]], chunk[next[a]]);
    };
    LoserTree tree;
    tree.play(leaves, beats);
    while (next[tree.winner] != end[tree.winner]) {
        if (!emit(chunk[next[tree.winner]++])) return false;
        tree.replay(beats);
    }
    return true;
}

// Writes all of `data` at `offset` of the descriptor, whatever the kernel takes per call.
bool write_at(int descriptor, const void* data, std::size_t bytes, off_t offset) {
    const char* from = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t written = ::pwrite(descriptor, from, bytes, offset);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        from += written;
        bytes -= std::size_t(written);
        offset += written;
    }
    return true;
}

// Sorts the chunk in slices on the kernel's threads and writes it to `file` in order, the slices
// merged on the way: no second chunk in memory. The merge is cut at common values into as many
// parts as there are slices, each merged on a thread and written at its own place in the file.
// Records that compare equal are equal here, so the file is that of one sort on any thread count.
template <typename Record, typename Less>
bool write_sorted_chunk(std::vector<Record>& chunk, const Less& less, std::FILE* file) {
    const std::size_t n = chunk.size();
    const std::size_t slices = (n + slice_records - 1) / slice_records;
    if (slices <= 1) {
        sort_slice(chunk.data(), chunk.data() + n, less);
        return std::fwrite(chunk.data(), sizeof(Record), n, file) == n;
    }
    parallel_for(slices, [&](std::size_t k) {
        Record* begin = chunk.data() + k * slice_records;
        sort_slice(begin, begin + std::min(slice_records, n - k * slice_records), less);
    });
    // Cut values: evenly spaced records of every slice, sorted, every slices-th of them.
    const std::size_t parts = slices;
    std::vector<Record> samples;
    samples.reserve(slices * parts);
    for (std::size_t k = 0; k < slices; ++k) {
        const std::size_t first = k * slice_records;
        const std::size_t size = std::min(slice_records, n - first);
        for (std::size_t q = 0; q < parts; ++q) samples.push_back(chunk[first + q * size / parts]);
    }
    std::sort(samples.begin(), samples.end(), less);
    // cut[p * slices + k]: where part p begins in slice k (the slice's end for p == parts).
    std::vector<std::size_t> cut((parts + 1) * slices);
    std::vector<std::size_t> part_offset(parts + 1, 0);
    for (std::size_t k = 0; k < slices; ++k) {
        const auto begin = chunk.begin() + std::ptrdiff_t(k * slice_records);
        const auto end = chunk.begin() + std::ptrdiff_t(std::min(n, (k + 1) * slice_records));
        cut[k] = k * slice_records;
        cut[parts * slices + k] = std::size_t(end - chunk.begin());
        for (std::size_t p = 1; p < parts; ++p) {
            cut[p * slices + k] = std::size_t(std::lower_bound(begin, end, samples[p * slices], less) - chunk.begin());
        }
    }
    for (std::size_t p = 0; p < parts; ++p) {
        part_offset[p + 1] = part_offset[p];
        for (std::size_t k = 0; k < slices; ++k) part_offset[p + 1] += cut[(p + 1) * slices + k] - cut[p * slices + k];
    }
    if (std::fflush(file) != 0) return false;
    const off_t base = ::ftello(file);
    if (base < 0) return false;
    const int descriptor = ::fileno(file);
    std::atomic<bool> failed{false};
    parallel_for(parts, [&](std::size_t p) {
        std::vector<std::size_t> next(cut.begin() + std::ptrdiff_t(p * slices),
                                      cut.begin() + std::ptrdiff_t((p + 1) * slices));
        std::vector<std::size_t> end(cut.begin() + std::ptrdiff_t((p + 1) * slices),
                                     cut.begin() + std::ptrdiff_t((p + 2) * slices));
        std::vector<Record> block;
        block.reserve(part_block);
        off_t at = base + off_t(part_offset[p] * sizeof(Record));
        const auto flush = [&] {
            const bool written = write_at(descriptor, block.data(), block.size() * sizeof(Record), at);
            at += off_t(block.size() * sizeof(Record));
            block.clear();
            return written;
        };
        const bool merged = merge_ranges(chunk, less, std::move(next), std::move(end), [&](const Record& record) {
            block.push_back(record);
            return block.size() < part_block || (!failed.load(std::memory_order_relaxed) && flush());
        });
        if (!merged || !flush()) failed.store(true);
    });
    return !failed.load() && ::fseeko(file, base + off_t(n * sizeof(Record)), SEEK_SET) == 0;
}

// Runs merged in one pass at most: each reads through a block of its own, and together the blocks
// take no more than the sort's one chunk, which is released before any merge. More runs than this
// (above 1 GiB of input) are merged in groups, pass after pass, so the memory stays a constant.
constexpr std::size_t merge_fan_in = 64;
constexpr std::size_t merge_block_bytes = sort_chunk_bytes / merge_fan_in;

// Reads records [first, last) of a descriptor by offset, a block at a time: many of these share one
// file without seeking it.
template <typename Record>
class RunCursor {
public:
    RunCursor(int descriptor, uint64_t first, uint64_t last) : descriptor_(descriptor), at_(first), last_(last) {}

    // False at the run's end; `failed` then tells a read error or a short file apart.
    bool next(Record& record) {
        if (next_ == filled_ && !refill()) return false;
        record = buffer_[next_++];
        return true;
    }
    bool failed() const { return failed_; }

private:
    bool refill() {
        if (at_ == last_) return false;
        if (buffer_.empty()) {
            const uint64_t block = std::max<uint64_t>(merge_block_bytes / sizeof(Record), 1);
            buffer_.resize(static_cast<std::size_t>(std::min(block, last_ - at_)));
        }
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(buffer_.size(), last_ - at_));
        char* to = reinterpret_cast<char*>(buffer_.data());
        std::size_t bytes = want * sizeof(Record);
        off_t offset = off_t(at_ * sizeof(Record));
        while (bytes > 0) {
            const ssize_t got = ::pread(descriptor_, to, bytes, offset);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                failed_ = true;
                at_ = last_;
                return false;
            }
            to += got;
            bytes -= std::size_t(got);
            offset += got;
        }
        at_ += want;
        next_ = 0;
        filled_ = want;
        return true;
    }

    int descriptor_;
    uint64_t at_;
    uint64_t last_;
    std::vector<Record> buffer_;
    std::size_t next_ = 0;
    std::size_t filled_ = 0;
    bool failed_ = false;
};

// The records of the sorted runs [bounds[k], bounds[k + 1]) of a descriptor (records from the file's
// start), for k in [first, last), in order, through a loser tree of the runs' next records. Equal
// records leave in the order of their runs.
template <typename Record, typename Less>
class RunMerger {
public:
    RunMerger(int descriptor, const std::vector<uint64_t>& bounds, std::size_t first, std::size_t last,
              const Less& less)
        : less_(less) {
        const std::size_t count = last - first;
        leaves_ = std::bit_ceil(std::max<std::size_t>(count, 1));
        cursors_.reserve(leaves_);
        for (std::size_t k = 0; k < leaves_; ++k) {
            const bool real = k < count;
            cursors_.emplace_back(descriptor, real ? bounds[first + k] : 0, real ? bounds[first + k + 1] : 0);
        }
        head_.resize(leaves_);
        live_.assign(leaves_, 0);
    }

    // False at the end, or after a read error (`failed`).
    bool next(Record& record) {
        if (!started_) {
            started_ = true;
            for (std::size_t k = 0; k < leaves_; ++k) {
                if (!fetch(k)) return false;
            }
            tree_.play(leaves_, [this](std::size_t a, std::size_t b) { return beats(a, b); });
        } else {
            if (failed_ || !fetch(tree_.winner)) return false;
            tree_.replay([this](std::size_t a, std::size_t b) { return beats(a, b); });
        }
        if (!live_[tree_.winner]) return false;
        record = head_[tree_.winner];
        return true;
    }
    bool failed() const { return failed_; }

private:
    bool fetch(std::size_t k) {
        live_[k] = cursors_[k].next(head_[k]) ? 1 : 0;
        if (!live_[k] && cursors_[k].failed()) failed_ = true;
        return !failed_;
    }
    // a before b: a live run whose record is smaller, or equal and from an earlier run.
    bool beats(std::size_t a, std::size_t b) const {
        if (!live_[a]) return false;
        if (!live_[b]) return true;
        if (less_(head_[a], head_[b])) return true;
        return a < b && !less_(head_[b], head_[a]);
    }

    Less less_;
    std::size_t leaves_ = 1;
    std::vector<RunCursor<Record>> cursors_;
    std::vector<Record> head_;
    std::vector<char> live_;
    LoserTree tree_;
    bool started_ = false;
    bool failed_ = false;
};

// Merges the runs [first, last) of `runs` (see RunMerger) onto the end of `output`. False after an
// error, stored with `name`.
template <typename Record, typename Less>
bool merge_file_runs(std::FILE* runs, const std::vector<uint64_t>& bounds, std::size_t first, std::size_t last,
                     const Less& less, std::FILE* output, std::string_view name, ErrorHandler& errors) {
    RunMerger<Record, Less> merger(::fileno(runs), bounds, first, last, less);
    RecordWriter<Record> writer(output);
    Record record;
    while (merger.next(record)) {
        if (!writer.put(record)) {
            errors.error(with_name(name, ": unable to write merge output"));
            return false;
        }
    }
    if (merger.failed()) {
        errors.error(with_name(name, ": unable to read sorted run"));
        return false;
    }
    if (!writer.flush()) {
        errors.error(with_name(name, ": unable to write merge output"));
        return false;
    }
    return true;
}

// Merges the sorted runs of `runs` (rewound; run k holds records [bounds[k], bounds[k + 1])) until
// at most `keep_runs` are left, in one rewound file whose runs `bounds` then describes. Each pass
// merges groups of up to `fan_in` runs into the runs of a new file: an input of up to fan_in chunks
// (1 GiB) merged to one run takes one pass, every record written and read once more.
template <typename Record, typename Less>
TemporaryFile merge_runs_in_passes(TemporaryFile runs, std::vector<uint64_t>& bounds, const Less& less,
                                   std::size_t fan_in, std::string_view name, ErrorHandler& errors,
                                   const std::string& temp_dir, std::size_t keep_runs = 1) {
    fan_in = std::max<std::size_t>(fan_in, 2);
    while (bounds.size() > std::max<std::size_t>(keep_runs, 1) + 1) {
        TemporaryFile merged = make_temporary_file(temp_dir);
        if (!merged) {
            errors.error(with_name(name, ": unable to create merge output"));
            return nullptr;
        }
        std::vector<uint64_t> merged_bounds{0};
        const std::size_t run_count = bounds.size() - 1;
        for (std::size_t first = 0; first < run_count; first += fan_in) {
            const std::size_t last = std::min(run_count, first + fan_in);
            if (!merge_file_runs<Record>(runs.get(), bounds, first, last, less, merged.get(), name, errors))
                return nullptr;
            merged_bounds.push_back(bounds[last]);
        }
        runs = std::move(merged);
        bounds = std::move(merged_bounds);
        if (!rewind_file(runs.get())) {
            errors.error(with_name(name, ": unable to rewind merge output"));
            return nullptr;
        }
    }
    return runs;
}

// The input's chunks sorted into the runs of one rewound file, at most `keep_runs` of them (merged
// down to that, in passes, when there are more); `bounds` then describes them. `prepare` may rewrite
// each chunk's records before they are sorted.
template <typename Record, typename Less, typename Prepare>
TemporaryFile external_sort(std::FILE* input, uint64_t count, const Less& less, const Prepare& prepare,
                            std::string_view name, ErrorHandler& errors, const std::string& temp_dir,
                            std::vector<uint64_t>& bounds, std::size_t keep_runs = 1) {
    constexpr uint64_t chunk_records = sort_chunk_bytes / sizeof(Record);
    const auto fail = [&](std::string_view detail) {
        errors.error(with_name(name, detail));
        return TemporaryFile();
    };
    if (!rewind_file(input)) return fail(": unable to rewind input");

    // The sorted chunks follow one another in one file; bounds[k] is where run k begins, in records.
    TemporaryFile runs = make_temporary_file(temp_dir);
    if (!runs) return fail(count > 0 ? ": unable to create sorted run" : ": unable to create empty sort output");
    bounds.assign(1, 0);
    {
        std::vector<Record> chunk;
        uint64_t remaining = count;
        while (remaining > 0) {
            const std::size_t take = static_cast<std::size_t>(std::min(remaining, chunk_records));
            chunk.resize(take);
            if (std::fread(chunk.data(), sizeof(Record), take, input) != take) return fail(": unable to read sort input");
            remaining -= take;
            prepare(chunk);
            if (!write_sorted_chunk(chunk, less, runs.get())) return fail(": unable to create sorted run");
            bounds.push_back(bounds.back() + take);
        }
    }
    if (!rewind_file(runs.get())) return fail(bounds.size() > 2 ? ": unable to create sorted run"
                                                                 : ": unable to create empty sort output");

    return merge_runs_in_passes<Record>(std::move(runs), bounds, less, merge_fan_in, name, errors, temp_dir,
                                        keep_runs);
}

struct RunOrder {
    bool operator()(const RowRunRecord& a, const RowRunRecord& b) const { return run_order_less(a, b); }
};

// Records already holding their canonical group.
struct SpillOrder {
    bool operator()(const SpillRecord& a, const SpillRecord& b) const {
        return std::tie(a.group, a.y, a.x) < std::tie(b.group, b.y, b.x);
    }
};

struct NoPreparation {
    template <typename Record>
    void operator()(std::vector<Record>&) const {}
};

// A coordinate of a lattice point: base + index × step, exactly.
bool lattice_coordinate(int64_t base, uint64_t index, int64_t step, int64_t& value) {
    const __int128 exact = __int128(base) + __int128(index) * step;
    if (exact < std::numeric_limits<int64_t>::min() || exact > std::numeric_limits<int64_t>::max()) return false;
    value = static_cast<int64_t>(exact);
    return true;
}

}  // namespace

std::FILE* open_temporary_file(const std::string& temp_dir) {
    if (temp_dir.empty()) return std::tmpfile();
    TemporaryFileRegistry& registry = temporary_file_registry();
    PrivateDirectory& directory = registry.directories[temp_dir];
    if (directory.path.empty()) {
        std::string pattern = temp_dir + "/veltrix_XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            const int saved = errno;
            registry.directories.erase(temp_dir);
            errno = saved;
            return nullptr;
        }
        directory.path = std::move(pattern);
    }
    int saved = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const uint64_t counter = name_counter.fetch_add(1);
        std::string path = directory.path + "/veltrix_" + std::to_string(counter) + "_" +
                           std::to_string(random_name_part()) + ".tmp";
        const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            saved = errno;
            continue;
        }
        std::FILE* file = ::fdopen(descriptor, "w+b");
        if (!file) {
            saved = errno;
            ::close(descriptor);
            ::unlink(path.c_str());
            continue;
        }
        ++directory.open_files;
        registry.files.emplace(file, RegisteredFile{std::move(path), temp_dir});
        return file;
    }
    drop_directory_if_unused(registry, temp_dir);
    errno = saved;
    return nullptr;
}

void release_temporary_file(std::FILE* file) {
    if (!file) return;
    TemporaryFileRegistry& registry = temporary_file_registry();
    auto found = registry.files.find(file);
    std::fclose(file);
    if (found == registry.files.end()) return;
    ::unlink(found->second.path.c_str());
    const std::string temp_dir = std::move(found->second.temp_dir);
    registry.files.erase(found);
    auto directory = registry.directories.find(temp_dir);
    if (directory != registry.directories.end() && directory->second.open_files > 0) --directory->second.open_files;
    drop_directory_if_unused(registry, temp_dir);
}

std::string temporary_file_path(std::FILE* file) {
    const TemporaryFileRegistry& registry = temporary_file_registry();
    auto found = registry.files.find(file);
    return found == registry.files.end() ? std::string() : found->second.path;
}

uint64_t temporary_name_counter() { return name_counter.load(); }

TemporaryFile sort_origin_records(std::FILE* input, uint64_t count, bool column_pass, std::string_view name,
                                  ErrorHandler& errors, const std::string& temp_dir) {
    std::vector<uint64_t> bounds;
    return external_sort<OriginRecord>(input, count, OriginOrder{column_pass}, NoPreparation{}, name, errors, temp_dir,
                                       bounds);
}

TemporaryFile sort_run_records(std::FILE* input, uint64_t count, std::string_view name, ErrorHandler& errors,
                               const std::string& temp_dir) {
    std::vector<uint64_t> bounds;
    return external_sort<RowRunRecord>(input, count, RunOrder{}, NoPreparation{}, name, errors, temp_dir, bounds);
}

TemporaryFile sort_spill_records(std::FILE* input, uint64_t count, const std::vector<uint64_t>& renumbering,
                                 std::string_view name, ErrorHandler& errors, const std::string& temp_dir) {
    // The table is applied once per record here rather than twice per comparison.
    const auto canonical = [&renumbering](std::vector<SpillRecord>& chunk) {
        for (SpillRecord& record : chunk) {
            if (record.group < renumbering.size()) record.group = renumbering[static_cast<std::size_t>(record.group)];
        }
    };
    std::vector<uint64_t> bounds;
    return external_sort<SpillRecord>(input, count, SpillOrder{}, canonical, name, errors, temp_dir, bounds);
}

OriginRunSorter::OriginRunSorter(TemporaryFile runs, uint64_t sorted_count, bool column_pass, uint64_t chunk_records,
                                 uint64_t expected)
    : runs_(std::move(runs)), column_pass_(column_pass), chunk_records_(std::max<uint64_t>(chunk_records, 1)) {
    if (sorted_count > 0) bounds_.push_back(sorted_count);
    chunk_.reserve(static_cast<std::size_t>(std::min(chunk_records_, expected)));
}

bool OriginRunSorter::put(const OriginRecord& origin) {
    chunk_.push_back(origin);
    return chunk_.size() < chunk_records_ || write_chunk();
}

bool OriginRunSorter::write_chunk() {
    if (chunk_.empty()) return true;
    if (!write_sorted_chunk(chunk_, OriginOrder{column_pass_}, runs_.get())) return false;
    bounds_.push_back(bounds_.back() + chunk_.size());
    chunk_.clear();
    return true;
}

bool OriginRunSorter::close() {
    const bool written = write_chunk();
    std::vector<OriginRecord>().swap(chunk_);
    return written;
}

SortedOriginRuns OriginRunSorter::runs(std::string_view name, ErrorHandler& errors, const std::string& temp_dir) {
    SortedOriginRuns sorted;
    if (!rewind_file(runs_.get())) {
        errors.error(with_name(name, ": unable to create sorted run"));
        return sorted;
    }
    sorted.file = merge_runs_in_passes<OriginRecord>(std::move(runs_), bounds_, OriginOrder{column_pass_},
                                                     merge_fan_in, name, errors, temp_dir, merge_fan_in);
    if (sorted.file) sorted.bounds = std::move(bounds_);
    return sorted;
}

TemporaryFile merge_origin_file_runs(TemporaryFile runs, std::vector<uint64_t> bounds, bool column_pass,
                                     std::size_t fan_in, std::string_view name, ErrorHandler& errors,
                                     const std::string& temp_dir) {
    return merge_runs_in_passes<OriginRecord>(std::move(runs), bounds, OriginOrder{column_pass}, fan_in, name, errors,
                                              temp_dir);
}

SortedOriginRuns sort_origin_runs(std::FILE* input, uint64_t count, bool column_pass, std::string_view name,
                                  ErrorHandler& errors, const std::string& temp_dir) {
    SortedOriginRuns sorted;
    std::vector<uint64_t> bounds;
    sorted.file = external_sort<OriginRecord>(input, count, OriginOrder{column_pass}, NoPreparation{}, name, errors,
                                              temp_dir, bounds, merge_fan_in);
    if (sorted.file) sorted.bounds = std::move(bounds);
    return sorted;
}

struct SortedOriginReader::Merger : RunMerger<OriginRecord, OriginOrder> {
    using RunMerger::RunMerger;
};

SortedOriginReader::SortedOriginReader(std::FILE* file, const std::vector<uint64_t>& bounds, bool column_pass)
    : merger_(std::make_unique<Merger>(::fileno(file), bounds, 0, bounds.empty() ? 0 : bounds.size() - 1,
                                       OriginOrder{column_pass})) {}

SortedOriginReader::~SortedOriginReader() = default;

bool SortedOriginReader::next(OriginRecord& record) { return merger_->next(record); }

bool SortedOriginReader::failed() const { return merger_->failed(); }

bool CoverageOutput::put(const OriginRecord& point) {
    if (count > 0 && sorted && OriginOrder{column_pass}(point, last)) sorted = false;
    last = point;
    ++count;
    return writer.put(point);
}

namespace {

// A stack of runs whose lattice went to the sink: its points, kept until they are needed.
struct AcceptedStack {
    RowRunRecord first;
    uint64_t runs = 0;
    int64_t spacing = 0;
};

// Hands the lattice of a stack to the sink when it is large enough and its extent fits; `accepted`
// tells whether it was. False after an error.
bool accept_spilled_lattice(const RowRunRecord& first_run, uint64_t run_count, int64_t run_spacing, bool column_pass,
                            const LatticeSink& sink, bool& accepted, ErrorHandler& errors) {
    accepted = false;
    const uint64_t points = first_run.count;
    if (run_count == 0 || points < (run_count + 3) / run_count) return true;
    constexpr uint64_t dimension_limit = std::numeric_limits<uint32_t>::max();
    if (run_count > dimension_limit || points > dimension_limit) {
        errors.error("compact lattice dimensions exceed uint32 range");
        return false;
    }
    const Lattice lattice = stack_lattice(first_run, run_count, run_spacing, column_pass);
    if (!lattice_extent_fits(lattice.columns, lattice.rows, lattice.spacing[0], lattice.spacing[1])) return true;
    if (!sink(lattice)) return false;
    accepted = true;
    return true;
}

// Writes the points of an accepted stack's lattice to the coverage output.
bool write_lattice_points(const RowRunRecord& first_run, uint64_t run_count, int64_t run_spacing,
                          CoverageOutput& coverage, ErrorHandler& errors) {
    const bool column_pass = coverage.column_pass;
    for (uint64_t i = 0; i < run_count; ++i) {
        int64_t line = 0;
        if (!lattice_coordinate(first_run.line, i, run_spacing, line)) {
            errors.error("compact lattice coordinate exceeds range");
            return false;
        }
        for (uint64_t j = 0; j < first_run.count; ++j) {
            int64_t along = 0;
            if (!lattice_coordinate(first_run.start, j, first_run.step, along)) {
                errors.error("compact lattice coordinate exceeds range");
                return false;
            }
            if (!coverage.put(column_pass ? OriginRecord{line, along} : OriginRecord{along, line})) {
                errors.error("compact lattice: unable to write temporary origin");
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool emit_spilled_lattice(const RowRunRecord& first_run, uint64_t run_count, int64_t run_spacing,
                          const LatticeSink& sink, CoverageOutput& coverage, ErrorHandler& errors) {
    bool accepted = false;
    if (!accept_spilled_lattice(first_run, run_count, run_spacing, coverage.column_pass, sink, accepted, errors))
        return false;
    return !accepted || write_lattice_points(first_run, run_count, run_spacing, coverage, errors);
}

bool emit_spilled_lattice(const RowRunRecord& first_run, uint64_t run_count, int64_t run_spacing, bool column_pass,
                          const LatticeSink& sink, std::FILE* coverage_file, uint64_t& coverage_count,
                          ErrorHandler& errors) {
    CoverageOutput coverage(coverage_file, column_pass);
    const bool emitted = emit_spilled_lattice(first_run, run_count, run_spacing, sink, coverage, errors);
    coverage_count += coverage.count;
    if (!coverage.writer.flush() && emitted) {
        errors.error("compact lattice: unable to write temporary origin");
        return false;
    }
    return emitted;
}

bool compact_pass_in_memory(std::span<OriginRecord> origins, bool column_pass, const LatticeSink& sink,
                            std::size_t max_runs, bool& searched, std::size_t& kept, ErrorHandler& errors) {
    searched = false;
    kept = origins.size();
    radix_sort_origins(origins.data(), origins.data() + origins.size(), column_pass);
    std::vector<RunFormer::Run> runs;
    {
        RunFormer former;
        RunFormer::Run run;
        for (std::size_t i = 0; i < origins.size(); ++i) {
            const OriginRecord& origin = origins[i];
            if (!former.add(column_pass ? origin.x : origin.y, column_pass ? origin.y : origin.x, i, run)) continue;
            if (runs.size() == max_runs) return true;
            runs.push_back(run);
        }
        if (former.finish(run)) {
            if (runs.size() == max_runs) return true;
            runs.push_back(run);
        }
    }
    searched = true;
    // Runs that compare equal hold the same points, so any sort gives the file's order of them.
    std::sort(runs.begin(), runs.end(),
              [](const RunFormer::Run& a, const RunFormer::Run& b) { return run_order_less(a.record, b.record); });
    // The members of a run are consecutive in the sorted origins: marking them takes out of the
    // origins what the file's subtraction of the covered points takes out.
    std::vector<bool> covered;
    RunStacker stacker;
    RunStacker::Stack stack;
    const auto accept = [&] {
        bool accepted = false;
        if (!accept_spilled_lattice(stack.first, stack.runs, stack.spacing, column_pass, sink, accepted, errors))
            return false;
        if (!accepted) return true;
        if (covered.empty()) covered.resize(origins.size(), false);
        for (std::size_t r = stack.first_index; r < stack.first_index + stack.runs; ++r) {
            const std::size_t first = runs[r].first_position;
            std::fill(covered.begin() + std::ptrdiff_t(first),
                      covered.begin() + std::ptrdiff_t(first + runs[r].record.count), true);
        }
        return true;
    };
    for (std::size_t r = 0; r < runs.size(); ++r) {
        if (stacker.add(runs[r].record, r, stack) && !accept()) return false;
    }
    if (stacker.finish(stack) && !accept()) return false;
    if (covered.empty()) return true;
    kept = 0;
    for (std::size_t i = 0; i < origins.size(); ++i) {
        if (!covered[i]) origins[kept++] = origins[i];
    }
    return true;
}

namespace {

// The pass of `compact_pass` over the sorted runs [bounds[k], bounds[k + 1]) of `sorted`.
bool compact_pass_over_runs(std::FILE* sorted, const std::vector<uint64_t>& bounds, uint64_t input_count,
                            bool column_pass, const LatticeSink& sink, TemporaryFile& leftovers,
                            uint64_t& leftover_count, ErrorHandler& errors, const std::string& temp_dir) {
    const auto fail = [&](std::string_view text) {
        if (!text.empty()) errors.error(text);
        leftovers.reset();
        return false;
    };

    TemporaryFile run_file = make_temporary_file(temp_dir);
    if (!run_file) return fail("unable to create compact row-run file");
    uint64_t run_count = 0;
    {
        SortedOriginReader reader(sorted, bounds, column_pass);
        RecordWriter<RowRunRecord> writer(run_file.get());
        RunFormer former;
        RunFormer::Run run;
        for (uint64_t i = 0; i < input_count; ++i) {
            OriginRecord origin;
            if (!reader.next(origin)) return fail("unable to read sorted compact origins");
            const int64_t line = column_pass ? origin.x : origin.y;
            const int64_t along = column_pass ? origin.y : origin.x;
            if (former.add(line, along, 0, run)) {
                if (!writer.put(run.record)) return fail("unable to write compact row run");
                ++run_count;
            }
        }
        if (former.finish(run)) {
            if (!writer.put(run.record)) return fail("unable to write compact row run");
            ++run_count;
        }
        if (!writer.flush()) return fail("unable to write compact row run");
    }

    // The accepted stacks are kept as they are, not as points: their points are written out only
    // when the subtraction needs them, which it does not when they cover all or none of the input.
    TemporaryFile stack_file = make_temporary_file(temp_dir);
    if (!stack_file) return fail("unable to create compact stack file");
    uint64_t stack_count = 0;
    uint64_t coverage_count = 0;
    if (run_count > 0) {
        TemporaryFile sorted_runs = sort_run_records(run_file.get(), run_count, "compact row-run sort", errors, temp_dir);
        run_file.reset();
        if (!sorted_runs) return fail({});
        RecordReader<RowRunRecord> reader(sorted_runs.get(), run_count);
        RecordWriter<AcceptedStack> writer(stack_file.get());
        RunStacker stacker;
        RunStacker::Stack stack;
        const auto accept = [&] {
            bool accepted = false;
            if (!accept_spilled_lattice(stack.first, stack.runs, stack.spacing, column_pass, sink, accepted, errors))
                return false;
            if (!accepted) return true;
            // Disjoint runs of the input: the count stays within input_count.
            coverage_count += stack.runs * stack.first.count;
            ++stack_count;
            if (writer.put(AcceptedStack{stack.first, stack.runs, stack.spacing})) return true;
            errors.error("compact lattice: unable to write temporary stack");
            return false;
        };
        for (uint64_t r = 0; r < run_count; ++r) {
            RowRunRecord run;
            if (!reader.next(run)) return fail("unable to read sorted compact row runs");
            if (stacker.add(run, 0, stack) && !accept()) return fail({});
        }
        if (stacker.finish(stack) && !accept()) return fail({});
        if (!writer.flush()) return fail("compact lattice: unable to write temporary stack");
    }
    run_file.reset();

    leftovers = make_temporary_file(temp_dir);
    if (!leftovers) return fail("unable to create compact leftover file");
    leftover_count = input_count;
    if (coverage_count == input_count) {
        // Every origin lies in exactly one run and every covered point belongs to one run of an
        // accepted stack, so a coverage as large as the input is all of it: nothing is left over,
        // and neither file needs reading again.
        leftover_count = 0;
    } else if (coverage_count == 0) {
        SortedOriginReader origins(sorted, bounds, column_pass);
        RecordWriter<OriginRecord> writer(leftovers.get());
        for (uint64_t i = 0; i < input_count; ++i) {
            OriginRecord origin;
            if (!origins.next(origin) || !writer.put(origin)) return fail("compact leftovers: unable to copy temporary origins");
        }
        if (!writer.flush()) return fail("compact leftovers: unable to copy temporary origins");
    } else {
        TemporaryFile coverage = make_temporary_file(temp_dir);
        if (!coverage) return fail("unable to create compact coverage file");
        CoverageOutput covered_points(coverage.get(), column_pass);
        {
            if (!rewind_file(stack_file.get())) return fail("unable to rewind compact stacks");
            RecordReader<AcceptedStack> stacks(stack_file.get(), stack_count);
            for (uint64_t k = 0; k < stack_count; ++k) {
                AcceptedStack stack;
                if (!stacks.next(stack)) return fail("unable to read compact stacks");
                if (!write_lattice_points(stack.first, stack.runs, stack.spacing, covered_points, errors))
                    return fail({});
            }
            if (!covered_points.writer.flush()) return fail("compact lattice: unable to write temporary origin");
        }
        stack_file.reset();
        // Lattices found in order (a single one, or rows of lattices side by side) cover their points
        // in order: the file is then its own sorted copy.
        TemporaryFile sorted_coverage;
        if (covered_points.sorted) {
            if (!rewind_file(coverage.get())) return fail("unable to rewind compact coverage");
            sorted_coverage = std::move(coverage);
        } else {
            sorted_coverage = sort_origin_records(coverage.get(), coverage_count, column_pass, "compact coverage sort",
                                                  errors, temp_dir);
            coverage.reset();
            if (!sorted_coverage) return fail({});
        }
        leftover_count = 0;
        RecordReader<OriginRecord> covered(sorted_coverage.get(), coverage_count);
        SortedOriginReader origins(sorted, bounds, column_pass);
        RecordWriter<OriginRecord> writer(leftovers.get());
        OriginRecord pending;
        const auto next_coverage = [&](bool& available) {
            available = covered.next(pending);
            return available || !covered.failed();
        };
        bool has_pending = false;
        if (!next_coverage(has_pending)) return fail("unable to read compact coverage");
        for (uint64_t i = 0; i < input_count; ++i) {
            OriginRecord origin;
            if (!origins.next(origin)) return fail("unable to read compact origins during coverage subtraction");
            if (has_pending && pending == origin) {
                if (!next_coverage(has_pending)) return fail("unable to read compact coverage");
                continue;
            }
            if (!writer.put(origin)) return fail("compact leftovers: unable to write temporary origin");
            ++leftover_count;
        }
        if (!writer.flush()) return fail("compact leftovers: unable to write temporary origin");
        if (has_pending) return fail("compact coverage exceeds the source origin count");
    }
    if (!rewind_file(leftovers.get())) return fail("unable to rewind compact leftovers");
    return true;
}

}  // namespace

bool compact_pass(std::FILE* input, uint64_t input_count, bool column_pass, bool presorted, const LatticeSink& sink,
                  TemporaryFile& leftovers, uint64_t& leftover_count, ErrorHandler& errors,
                  const std::string& temp_dir) {
    leftovers.reset();
    leftover_count = 0;
    if (presorted) {
        if (!rewind_file(input)) {
            errors.error("unable to rewind sorted compact origins");
            return false;
        }
        return compact_pass_over_runs(input, {0, input_count}, input_count, column_pass, sink, leftovers,
                                      leftover_count, errors, temp_dir);
    }
    // The sorted origins are read where the sort left its runs, merged as they are read.
    const SortedOriginRuns sorted = sort_origin_runs(input, input_count, column_pass, "compact origin sort", errors,
                                                     temp_dir);
    if (!sorted.file) return false;
    return compact_pass_over_runs(sorted.file.get(), sorted.bounds, input_count, column_pass, sink, leftovers,
                                  leftover_count, errors, temp_dir);
}

bool compact_pass(const SortedOriginRuns& input, uint64_t input_count, bool column_pass, const LatticeSink& sink,
                  TemporaryFile& leftovers, uint64_t& leftover_count, ErrorHandler& errors,
                  const std::string& temp_dir) {
    leftovers.reset();
    leftover_count = 0;
    return compact_pass_over_runs(input.file.get(), input.bounds, input_count, column_pass, sink, leftovers,
                                  leftover_count, errors, temp_dir);
}

}  // namespace tessel::layout
