// Temporary files of the compaction, the external sort, and the file-based lattice pass checked
// against the in-memory search.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

#include "layout_io/compact_spill.hpp"
#include "../support/layout_files.hpp"
#include "../support/random_grids.hpp"
#include "../support/threads_guard.hpp"

namespace tessel::layout::test_compact_spill {
namespace {

using test_support::add_random_grid;
using test_support::entries_in;
using test_support::TempDirectory;

// The records go out in the order given, repeats included. The stream is left behind the last
// record, not rewound, and the tests hand it to a pass in that state.
TemporaryFile write_origins(const std::vector<Vector2i>& origins, const std::string& temp_dir) {
    TemporaryFile file = make_temporary_file(temp_dir);
    for (const Vector2i& origin : origins) {
        const OriginRecord record{origin[0], origin[1]};
        std::fwrite(&record, sizeof(record), 1, file.get());
    }
    // Flushing moves the records out of the stdio buffer, so that a read by descriptor or through
    // another handle would find them too.
    std::fflush(file.get());
    return file;
}

// Reading starts at the stream's current position and a short file ends it early without an error.
// A caller that must know that all the records were there compares the size of the result with
// count.
std::vector<Vector2i> read_origins(std::FILE* file, uint64_t count) {
    std::vector<Vector2i> origins;
    OriginRecord record;
    for (uint64_t i = 0; i < count && std::fread(&record, sizeof(record), 1, file) == 1; ++i) {
        origins.push_back(Vector2i{{record.x, record.y}});
    }
    return origins;
}

// What one pass produced, held in memory for comparison. The leftovers are filled only when ok is
// true, while lattices keeps whatever reached the sink, even if the pass failed later.
struct PassResult {
    bool ok = false;
    std::vector<Lattice> lattices;
    std::vector<Vector2i> leftovers;
};

// Runs one file pass with a sink that collects the lattices in the order they are emitted, then
// loads the leftovers file. The input stays owned by the caller, so the same file can be given to
// a second pass, as the leftover order test does.
PassResult run_pass(std::FILE* input, uint64_t count, bool column_pass, bool presorted, ErrorHandler& errors,
                    const std::string& temp_dir) {
    PassResult result;
    TemporaryFile leftovers;
    uint64_t leftover_count = 0;
    const LatticeSink sink = [&](const Lattice& lattice) {
        result.lattices.push_back(lattice);
        // Returning true lets the pass go on; false makes it fail, as the sink failure test shows.
        return true;
    };
    result.ok = compact_pass(input, count, column_pass, presorted, sink, leftovers, leftover_count, errors, temp_dir);
    if (result.ok) {
        // The leftovers file is read without a rewind, so this relies on the pass handing it back
        // positioned at its first record.
        result.leftovers = read_origins(leftovers.get(), leftover_count);
        // A file shorter than the reported count would yield fewer origins, which this comparison
        // catches.
        EXPECT_EQ(result.leftovers.size(), leftover_count);
    }
    return result;
}

TEST(CompactSpill, TemporaryFilesArePrivateAndRemoved) {
    TempDirectory dir;
    std::FILE* first = open_temporary_file(dir.path());
    std::FILE* second = open_temporary_file(dir.path());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const std::filesystem::path first_path = temporary_file_path(first);
    const std::filesystem::path second_path = temporary_file_path(second);
    // Both live in one private directory inside temp_dir, readable by the owner only.
    EXPECT_EQ(first_path.parent_path(), second_path.parent_path());
    EXPECT_EQ(first_path.parent_path().parent_path(), std::filesystem::path(dir.path()));
    struct stat info {};
    ASSERT_EQ(::stat(first_path.parent_path().c_str(), &info), 0);
    // The mask keeps the nine permission bits and drops the file type bits that stat puts in the
    // same field.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(first_path.c_str(), &info), 0);
    // For the file itself only the group and other bits are checked; the owner's bits may be any.
    EXPECT_EQ(info.st_mode & 0077, 0u);
    // "veltrix_<counter>_<random>.tmp" with consecutive counters.
    const auto counter_of = [](const std::filesystem::path& path) {
        const std::string name = path.filename().string();
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(name.rfind("veltrix_", 0), 0u);
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
        // The prefix has 8 characters, so the counter starts at index 8 and ends before the next
        // underscore. For "veltrix_12_ab.tmp" that underscore is at 10, and substr(8, 2) gives
        // "12".
        return std::stoull(name.substr(8, name.find('_', 8) - 8));
    };
    EXPECT_EQ(counter_of(second_path), counter_of(first_path) + 1);
    // The counter holds the number the next name will take, so it stands one past the second file.
    // The same reading lets later tests count how many files an operation made.
    EXPECT_EQ(temporary_name_counter(), counter_of(second_path) + 1);

    release_temporary_file(first);
    // Releasing one file must not disturb its sibling, though both share the private directory.
    EXPECT_FALSE(std::filesystem::exists(first_path));
    EXPECT_TRUE(std::filesystem::exists(second_path));
    release_temporary_file(second);
    // The private directory goes with its last file.
    EXPECT_EQ(entries_in(dir.path()), 0u);
    // Releasing null must be harmless, as there is no file to close or remove.
    release_temporary_file(nullptr);
}

TEST(CompactSpill, FilesOfAFinishedThreadLeaveNothingOnDisk) {
    TempDirectory dir;
    std::FILE* kept = nullptr;
    // The join makes sure the thread has ended, with its thread-local cleanup done, before the
    // directory is inspected. The stream outlives the thread because the handle was copied out to
    // kept.
    std::thread([&] { kept = open_temporary_file(dir.path()); }).join();
    ASSERT_NE(kept, nullptr);
    // On POSIX an open stream keeps its data after the name is gone, so the directory can be empty
    // while kept is still usable.
    EXPECT_EQ(entries_in(dir.path()), 0u);
    // The handle still works, and only closes here (this thread never registered it).
    EXPECT_EQ(std::fputc('x', kept), 'x');
    release_temporary_file(kept);
}

TEST(CompactSpill, AnonymousAndFailingTemporaryFiles) {
    std::FILE* anonymous = open_temporary_file("");
    ASSERT_NE(anonymous, nullptr);
    EXPECT_EQ(temporary_file_path(anonymous), "");
    release_temporary_file(anonymous);

    TempDirectory dir;
    // Library calls do not reset errno on success, so it is cleared first; the ENOENT seen below
    // then comes from the failing open and not from an earlier call.
    errno = 0;
    EXPECT_EQ(open_temporary_file(dir.file("missing")), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST(CompactSpill, PassOverNoOrigins) {
    TempDirectory dir;
    ErrorHandler errors;
    TemporaryFile input = write_origins({}, dir.path());
    // Both ways in are tried, since unsorted input goes through the sort and presorted input skips
    // it; neither may treat zero records as a read failure.
    for (bool presorted : {false, true}) {
        const PassResult result = run_pass(input.get(), 0, false, presorted, errors, dir.path());
        EXPECT_TRUE(result.ok);
        EXPECT_TRUE(result.lattices.empty());
        EXPECT_TRUE(result.leftovers.empty());
    }
    EXPECT_EQ(errors.level, 0);
    // The input lives in the same directory, so it has to go before the directory can be expected
    // empty.
    input.reset();
    EXPECT_EQ(entries_in(dir.path()), 0u);
}

TEST(CompactSpill, LeftoversComeInThePassOrder) {
    TempDirectory dir;
    ErrorHandler errors;
    // No four of these points form a lattice: the two points at y = 1 are 12 apart and the two at
    // y = 3 are 9 apart, and no x occurs twice. Both passes must therefore return all five, merely
    // reordered.
    const std::vector<Vector2i> origins{{{5, 1}}, {{0, 3}}, {{-7, 1}}, {{2, 0}}, {{9, 3}}};
    TemporaryFile input = write_origins(origins, dir.path());
    const PassResult rows = run_pass(input.get(), origins.size(), false, false, errors, dir.path());
    ASSERT_TRUE(rows.ok);
    EXPECT_TRUE(rows.lattices.empty());
    // The row pass orders by y and then x, so (2, 0) comes first and (-7, 1) precedes (5, 1).
    EXPECT_EQ(rows.leftovers, (std::vector<Vector2i>{{{2, 0}}, {{-7, 1}}, {{5, 1}}, {{0, 3}}, {{9, 3}}}));
    // The same input is used again after a full pass has read it, so a pass must not depend on
    // where the stream was left. The column pass orders by x and then y, which puts (-7, 1) first.
    const PassResult columns = run_pass(input.get(), origins.size(), true, false, errors, dir.path());
    ASSERT_TRUE(columns.ok);
    EXPECT_EQ(columns.leftovers, (std::vector<Vector2i>{{{-7, 1}}, {{0, 3}}, {{2, 0}}, {{5, 1}}, {{9, 3}}}));
}

TEST(CompactSpill, RepeatedOriginLeavesOneLeftover) {
    TempDirectory dir;
    ErrorHandler errors;
    // The four corners of a 10 by 5 cell, with (10, 5) given twice. A lattice covers one copy of a
    // point, so the second copy has to survive as a leftover; dropping it would lose an element
    // from the layout.
    const std::vector<Vector2i> origins{{{10, 5}}, {{0, 0}}, {{10, 0}}, {{0, 5}}, {{10, 5}}};
    TemporaryFile input = write_origins(origins, dir.path());
    const PassResult result = run_pass(input.get(), origins.size(), false, false, errors, dir.path());
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.lattices, (std::vector<Lattice>{Lattice{{{0, 0}}, 2, 2, {{10, 5}}}}));
    EXPECT_EQ(result.leftovers, (std::vector<Vector2i>{{{10, 5}}}));
}

// The file-based row and column passes find the lattices and leftovers of the in-memory search.
TEST(CompactSpill, FilePassesAgreeWithTheInMemorySearch) {
    TempDirectory dir;
    // The fixed seed gives the same rounds on each run with the same library, so a failing round
    // number can be reproduced.
    std::mt19937_64 random(12345);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::vector<Vector2i> origins;
        // A few grids, partly overlapping, plus scattered points and duplicates.
        const int grids = 1 + int(random() % 3);
        for (int g = 0; g < grids; ++g) add_random_grid(random, {50, 6, 5}, origins);
        for (int k = 0; k < 12; ++k) origins.push_back(Vector2i{{int64_t(random() % 40), int64_t(random() % 40)}});
        // One origin is repeated on purpose, so each round holds at least one duplicate whatever
        // the random points were.
        origins.push_back(origins[random() % origins.size()]);
        std::shuffle(origins.begin(), origins.end(), random);

        // Both in-memory searches share these flags: the column search sees what the row search
        // covered and leaves it alone. They are kept per index, so two equal origins are covered
        // separately.
        std::vector<bool> covered(origins.size(), false);
        std::vector<Lattice> expected;
        find_row_lattices(origins, covered, expected);
        find_column_lattices(origins, covered, expected);
        std::vector<Vector2i> expected_leftovers;
        for (std::size_t i = 0; i < origins.size(); ++i) {
            if (!covered[i]) expected_leftovers.push_back(origins[i]);
        }

        ErrorHandler errors;
        TemporaryFile input = write_origins(origins, dir.path());
        const PassResult rows = run_pass(input.get(), origins.size(), false, false, errors, dir.path());
        ASSERT_TRUE(rows.ok) << errors.message;
        // The file passes have no shared flags. Writing out the row leftovers and giving them to
        // the column pass plays the same part, since covered origins are simply absent.
        TemporaryFile row_leftovers = write_origins(rows.leftovers, dir.path());
        const PassResult columns =
            run_pass(row_leftovers.get(), rows.leftovers.size(), true, false, errors, dir.path());
        ASSERT_TRUE(columns.ok) << errors.message;
        // Row lattices come before column lattices, as in expected, because the comparison below
        // also checks the order of the lattices.
        std::vector<Lattice> found = rows.lattices;
        found.insert(found.end(), columns.lattices.begin(), columns.lattices.end());
        EXPECT_EQ(found, expected);
        std::vector<Vector2i> leftovers = columns.leftovers;
        // The file leftovers come in column order and the expected ones in shuffled input order.
        // Both are sorted the same way, so the comparison is of contents, with duplicates counted.
        const auto less = [](const Vector2i& a, const Vector2i& b) { return a.c < b.c; };
        std::sort(leftovers.begin(), leftovers.end(), less);
        std::sort(expected_leftovers.begin(), expected_leftovers.end(), less);
        EXPECT_EQ(leftovers, expected_leftovers);
    }
    EXPECT_EQ(entries_in(dir.path()), 0u);
}

// The pass over origins held in memory gives the file pass's lattices, in its order, and its
// leftovers, in its order: on grids with strays and repeated origins, both passes in turn, and on
// origins too scattered for the run limit, which are then only sorted.
TEST(CompactSpill, PassInMemoryEqualsTheFilePass) {
    TempDirectory dir;
    std::mt19937_64 random(777);
    // Counts the rounds in which the run limit stopped the search, so that the end of the test can
    // tell whether that branch was reached.
    std::size_t unsearched = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::vector<Vector2i> origins;
        const int grids = int(random() % 4);
        for (int g = 0; g < grids; ++g) add_random_grid(random, {400, 9, 30, 16}, origins);
        for (int k = 0; k < 40; ++k) origins.push_back(Vector2i{{int64_t(random() % 300), int64_t(random() % 300)}});
        // The size is fixed before repeats are added, so the picks come from the first origins and
        // the loop bound does not grow with the vector. The random points may already coincide, so
        // these need not be distinct in the strict sense.
        const std::size_t distinct = origins.size();
        for (std::size_t k = 0; k < distinct / 20; ++k) origins.push_back(origins[random() % distinct]);
        std::shuffle(origins.begin(), origins.end(), random);
        // In rounds 3, 7, 11 and so on the limit drops to a sixteenth of the origins, for example
        // 10 runs for 160 origins. In the other rounds it equals the number of origins.
        const std::size_t max_runs = round % 4 == 3 ? origins.size() / 16 : origins.size();

        std::vector<OriginRecord> held;
        for (const Vector2i& origin : origins) held.push_back(OriginRecord{origin[0], origin[1]});
        // The row pass goes first and held carries its leftovers into the column pass, so the
        // second comparison runs on what the first one left in memory.
        for (const bool column_pass : {false, true}) {
            SCOPED_TRACE(column_pass ? "columns" : "rows");
            ErrorHandler errors;
            TemporaryFile input = make_temporary_file(dir.path());
            std::fwrite(held.data(), sizeof(OriginRecord), held.size(), input.get());
            // The file pass must run before the in-memory pass, which rearranges held in place;
            // the file keeps the contents from before.
            const PassResult expected = run_pass(input.get(), held.size(), column_pass, false, errors, dir.path());
            ASSERT_TRUE(expected.ok) << errors.message;

            std::vector<Lattice> lattices;
            const LatticeSink sink = [&](const Lattice& lattice) {
                lattices.push_back(lattice);
                return true;
            };
            // This is what held must look like if the pass gives up its search: all the origins,
            // in the order of this pass.
            std::vector<OriginRecord> sorted = held;
            std::sort(sorted.begin(), sorted.end(), OriginOrder{column_pass});
            bool searched = false;
            std::size_t kept = 0;
            ASSERT_TRUE(compact_pass_in_memory(held, column_pass, sink, max_runs, searched, kept, errors))
                << errors.message;
            // The pass leaves its leftovers at the front of held and reports their number in kept;
            // what lies beyond is dropped before anything is compared or passed on.
            held.resize(kept);
            if (!searched) {
                ++unsearched;
                EXPECT_TRUE(lattices.empty());
                EXPECT_EQ(held, sorted);
                // Without a search there are no lattices or leftovers to compare with the file
                // pass, so the round ends here, without its column pass if this was the row pass.
                break;
            }
            EXPECT_EQ(lattices, expected.lattices);
            std::vector<Vector2i> leftovers;
            for (const OriginRecord& record : held) leftovers.push_back(Vector2i{{record.x, record.y}});
            EXPECT_EQ(leftovers, expected.leftovers);
        }
    }
    // Without this check the test could pass even if no round ever hit the run limit.
    EXPECT_GT(unsearched, 0u);
    EXPECT_EQ(entries_in(dir.path()), 0u);
}

TEST(CompactSpill, PresortedInputIsUsedAsItIs) {
    TempDirectory dir;
    ErrorHandler errors;
    // Already in (y, x) order: one 2 × 2 lattice.
    const std::vector<Vector2i> origins{{{0, 0}}, {{10, 0}}, {{0, 5}}, {{10, 5}}};
    TemporaryFile input = write_origins(origins, dir.path());
    // Taken after the input was written, so that the input's own temporary file is not part of the
    // difference checked below.
    const uint64_t before = temporary_name_counter();
    const PassResult result = run_pass(input.get(), origins.size(), false, true, errors, dir.path());
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.lattices, (std::vector<Lattice>{Lattice{{{0, 0}}, 2, 2, {{10, 5}}}}));
    EXPECT_TRUE(result.leftovers.empty());
    // Run file, its sorted copy, coverage, leftovers: no sorted copy of the input, and none of the
    // coverage, which one lattice writes in order.
    EXPECT_EQ(temporary_name_counter() - before, 4u);
}

TEST(CompactSpill, SinkFailureFailsThePassAndRemovesItsFiles) {
    TempDirectory dir;
    ErrorHandler errors;
    // Four points in one row are enough for a lattice, so the sink is sure to be called; the
    // emission test shows that a run of three is not.
    const std::vector<Vector2i> origins{{{0, 0}}, {{1, 0}}, {{2, 0}}, {{3, 0}}};
    TemporaryFile input = write_origins(origins, dir.path());
    TemporaryFile leftovers;
    uint64_t leftover_count = 7;
    // The sink reports its own message and returns false. The pass must hand that message on, not
    // replace it with one of its own.
    const LatticeSink sink = [&](const Lattice&) {
        errors.error("sink refused");
        return false;
    };
    EXPECT_FALSE(compact_pass(input.get(), origins.size(), false, false, sink, leftovers, leftover_count, errors,
                              dir.path()));
    // A failed pass gives no leftovers file to the caller, so nothing half-written can be mistaken
    // for a result.
    EXPECT_EQ(leftovers, nullptr);
    EXPECT_EQ(errors.message, "sink refused");
    input.reset();
    EXPECT_EQ(entries_in(dir.path()), 0u);
}

TEST(CompactSpill, ShortInputIsAnError) {
    TempDirectory dir;
    struct Case {
        bool presorted;
        const char* message;
    };
    const Case cases[] = {{false, "compact origin sort: unable to read sort input"},
                          {true, "unable to read sorted compact origins"}};
    for (const Case& c : cases) {
        ErrorHandler errors;
        TemporaryFile input = write_origins({{{0, 0}}, {{1, 0}}}, dir.path());
        // The file holds two records but the count claims three. The message depends on who reads
        // first: the sort for unsorted input, the pass itself for presorted input.
        const PassResult result = run_pass(input.get(), 3, false, c.presorted, errors, dir.path());
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(errors.message, c.message);
    }
    EXPECT_EQ(entries_in(dir.path()), 0u);

}

TEST(CompactSpill, SpilledLatticeEmission) {
    TempDirectory dir;
    TemporaryFile coverage = make_temporary_file(dir.path());
    int calls = 0;
    std::vector<Lattice> seen;
    const LatticeSink sink = [&](const Lattice& lattice) {
        ++calls;
        seen.push_back(lattice);
        return true;
    };
    ErrorHandler errors;
    // The count runs on over the calls below, as it would over the lattices of one pass, so each
    // check also shows that skipped runs added nothing.
    uint64_t coverage_count = 0;
    // One run of three points: too small, nothing written.
    EXPECT_TRUE(emit_spilled_lattice(RowRunRecord{0, 0, 1, 3}, 1, 0, false, sink, coverage.get(), coverage_count,
                                     errors));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(coverage_count, 0u);
    // Two runs of two points in the column pass: the lattice is transposed.
    EXPECT_TRUE(emit_spilled_lattice(RowRunRecord{10, 3, 5, 2}, 2, 4, true, sink, coverage.get(), coverage_count,
                                     errors));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (Lattice{{{3, 10}}, 2, 2, {{4, 5}}}));
    EXPECT_EQ(coverage_count, 4u);
    // The stream stands behind the four records just written. C also requires a repositioning or
    // flush between writing and reading on one stream.
    std::rewind(coverage.get());
    // The covered points come out by x and then y, the order of the column pass.
    EXPECT_EQ(read_origins(coverage.get(), 4), (std::vector<Vector2i>{{{3, 10}}, {{3, 15}}, {{7, 10}}, {{7, 15}}}));
    // An extent that does not fit is skipped quietly.
    EXPECT_TRUE(emit_spilled_lattice(RowRunRecord{0, 0, std::numeric_limits<int64_t>::max(), 4}, 1, 0, false, sink,
                                     coverage.get(), coverage_count, errors));
    // Four points spaced by the largest int64 would span three times that value, which int64
    // cannot hold. The call still returned true, so the pass would go on, but the sink was not
    // called again.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(errors.level, 0);
    // More runs than a lattice can count.
    EXPECT_FALSE(emit_spilled_lattice(RowRunRecord{0, 0, 1, 2}, uint64_t(1) << 32, 1, false, sink, coverage.get(),
                                      coverage_count, errors));
    // A uint32 ends at 4294967295, and 2^32 runs are one more. Unlike an extent that does not fit,
    // this is an error and the call returns false.
    EXPECT_EQ(errors.message, "compact lattice dimensions exceed uint32 range");
    EXPECT_EQ(calls, 1);
}

TEST(CompactSpill, SortChunksAndMerges) {
    TempDirectory dir;
    constexpr uint64_t chunk = 1048576;  // 16 MiB of origin records
    // Exactly one full chunk, then one record more, so the second sort has a chunk of a single
    // record to merge.
    for (uint64_t count : {chunk, chunk + 1}) {
        SCOPED_TRACE(count);
        TemporaryFile input = make_temporary_file(dir.path());
        std::vector<OriginRecord> records(count);
        for (uint64_t i = 0; i < count; ++i) {
            // A permutation of the row-pass order over a 1024-wide grid, last record first.
            const uint64_t k = count - 1 - i;
            // With count equal to chunk, the first record has k = 1048575 and becomes (1023,
            // 1023); the last has k = 0 and becomes (0, 0). After sorting by y and then x, record
            // k must be (k % 1024, k / 1024) again, so the check needs no second sort.
            records[i] = OriginRecord{int64_t(k % 1024), int64_t(k / 1024)};
        }
        ASSERT_EQ(std::fwrite(records.data(), sizeof(OriginRecord), count, input.get()), count);
        ErrorHandler errors;
        const uint64_t before = temporary_name_counter();
        TemporaryFile sorted = sort_origin_records(input.get(), count, false, "compact origin sort", errors, dir.path());
        ASSERT_NE(sorted, nullptr) << errors.message;
        // One file of sorted chunks, and a merge output once there are two.
        EXPECT_EQ(temporary_name_counter() - before, count == chunk ? 1u : 2u);
        std::vector<OriginRecord> back(count);
        ASSERT_EQ(std::fread(back.data(), sizeof(OriginRecord), count, sorted.get()), count);
        for (uint64_t k = 0; k < count; ++k) {
            if (back[k].x != int64_t(k % 1024) || back[k].y != int64_t(k / 1024)) {
                ADD_FAILURE() << "record " << k << " out of order";
                // One mismatch is enough; a wrong order could otherwise report about a million
                // failures.
                break;
            }
        }
        sorted.reset();
        input.reset();
        EXPECT_EQ(entries_in(dir.path()), 0u);
    }
}

// Chunks sorted in slices on threads and merged as they are written: the order of one sort, for
// counts around the slice size, with many equal records, on any number of threads.
TEST(CompactSpill, SlicedSortsEqualOneSort) {
    TempDirectory dir;
    constexpr uint64_t slice = 65536;
    std::mt19937_64 random(17);
    for (const uint64_t count : {slice - 1, slice, slice + 1, 3 * slice + 5, 17 * slice + 3}) {
        std::vector<SpillRecord> records(count);
        for (SpillRecord& record : records) {
            // There are 5 * 300 * 300 = 450000 possible records, so the largest count, 1114115,
            // must contain equal ones.
            record = SpillRecord{random() % 5, int64_t(random() % 300) - 150, int64_t(random() % 300) - 150};
        }
        // Groups 3 and 4 were merged into 1 and 0.
        const std::vector<uint64_t> renumbering{0, 1, 2, 1, 0};
        std::vector<SpillRecord> expected = records;
        // The sort also writes the new group number into its output, so the expected records are
        // renumbered before they are sorted and not just compared by their new group.
        for (SpillRecord& record : expected) record.group = renumbering[record.group];
        // The comparison uses all three fields, so records that tie are identical and their order
        // among themselves cannot show.
        std::sort(expected.begin(), expected.end(), [](const SpillRecord& a, const SpillRecord& b) {
            return std::tie(a.group, a.y, a.x) < std::tie(b.group, b.y, b.x);
        });
        for (const int threads : {1, 2, 3, 8}) {
            SCOPED_TRACE(std::to_string(count) + " records, threads " + std::to_string(threads));
            const test_support::KernelThreadsGuard guard(threads);
            TemporaryFile input = make_temporary_file(dir.path());
            ASSERT_EQ(std::fwrite(records.data(), sizeof(SpillRecord), count, input.get()), count);
            ErrorHandler errors;
            TemporaryFile sorted =
                sort_spill_records(input.get(), count, renumbering, "compact spill sort", errors, dir.path());
            ASSERT_NE(sorted, nullptr) << errors.message;
            // There is room for one record more than expected. A read that returns exactly count
            // then proves that the file ends there, and the spare element is removed before the
            // comparison.
            std::vector<SpillRecord> back(count + 1);
            ASSERT_EQ(std::fread(back.data(), sizeof(SpillRecord), count + 1, sorted.get()), count);
            back.pop_back();
            ASSERT_TRUE(std::equal(back.begin(), back.end(), expected.begin(), [](const SpillRecord& a, const SpillRecord& b) {
                return a.group == b.group && a.x == b.x && a.y == b.y;
            }));
        }
    }
    EXPECT_EQ(entries_in(dir.path()), 0u);
}

TEST(CompactSpill, SortOfNothing) {
    TempDirectory dir;
    ErrorHandler errors;
    TemporaryFile empty = make_temporary_file(dir.path());
    TemporaryFile sorted = sort_run_records(empty.get(), 0, "compact row-run sort", errors, dir.path());
    // Null stands for a failed sort, so sorting nothing must still give a real file, just one
    // without a byte in it.
    ASSERT_NE(sorted, nullptr);
    char byte = 0;
    EXPECT_EQ(std::fread(&byte, 1, 1, sorted.get()), 0u);
}

// Sorted runs of random sizes (empty ones too) in one file, with many equal records.
struct FileRuns {
    std::vector<OriginRecord> records;
    // Run k holds the records from bounds[k] up to but not including bounds[k + 1]. Runs of 3, 0
    // and 2 records give 0, 3, 3, 5: one bound more than there are runs, and an empty run repeats
    // its bound.
    std::vector<uint64_t> bounds{0};
};

FileRuns random_file_runs(std::mt19937_64& random, std::size_t run_count, bool column_pass) {
    FileRuns runs;
    for (std::size_t k = 0; k < run_count; ++k) {
        // About a quarter of the runs are empty by choice, and the second draw may also give zero.
        const std::size_t size = random() % 4 == 0 ? 0 : random() % 3000;
        std::vector<OriginRecord> run(size);
        // Coordinates from -20 to 20 allow 41 * 41 = 1681 different points, so equal records turn
        // up within runs and across them, where a merge has to keep each copy.
        for (OriginRecord& record : run) record = {int64_t(random() % 41) - 20, int64_t(random() % 41) - 20};
        std::sort(run.begin(), run.end(), OriginOrder{column_pass});
        runs.records.insert(runs.records.end(), run.begin(), run.end());
        runs.bounds.push_back(runs.records.size());
    }
    return runs;
}

// Unlike write_origins, this rewinds the file, so it can be read from its first record at once. An
// empty vector may have a null data pointer, so nothing is written for it.
TemporaryFile write_records(const std::vector<OriginRecord>& records, const std::string& temp_dir) {
    TemporaryFile file = make_temporary_file(temp_dir);
    if (!records.empty()) std::fwrite(records.data(), sizeof(OriginRecord), records.size(), file.get());
    std::fflush(file.get());
    std::rewind(file.get());
    return file;
}

std::vector<OriginRecord> read_all_records(std::FILE* file) {
    std::vector<OriginRecord> records;
    OriginRecord record;
    while (std::fread(&record, sizeof(record), 1, file) == 1) records.push_back(record);
    return records;
}

// The runs merged as they are read.
std::vector<OriginRecord> read_runs(const SortedOriginRuns& runs, bool column_pass) {
    std::vector<OriginRecord> records;
    // The reader gets a plain pointer to the file; runs keeps ownership and must outlive it.
    SortedOriginReader reader(runs.file.get(), runs.bounds, column_pass);
    OriginRecord record;
    while (reader.next(record)) records.push_back(record);
    // next returns false both at the end of the records and on a read error, so failed is what
    // tells a complete result from one cut short.
    EXPECT_FALSE(reader.failed());
    return records;
}

// The runs of one file merged many at a time, in passes of every fan-in, and read through a merge,
// against one sort of all the records.
TEST(CompactSpill, MergeOfFileRunsEqualsOneSort) {
    TempDirectory dir;
    std::mt19937_64 random(29);
    // At 70 runs, merging two at a time takes at least seven levels, since 2^6 is 64, while a
    // fan-in of 64 takes two. With 0 runs the bounds are just the single 0, and the merge must
    // still return a file.
    for (const std::size_t run_count : {0, 1, 2, 3, 7, 17, 70}) {
        for (const bool column_pass : {false, true}) {
            const FileRuns runs = random_file_runs(random, run_count, column_pass);
            std::vector<OriginRecord> expected = runs.records;
            std::sort(expected.begin(), expected.end(), OriginOrder{column_pass});

            ErrorHandler errors;
            for (const std::size_t fan_in : {2, 3, 64}) {
                SCOPED_TRACE(std::to_string(run_count) + " runs, fan-in " + std::to_string(fan_in) +
                             (column_pass ? ", columns" : ", rows"));
                // The merge takes the file over, so each fan-in gets a freshly written copy.
                TemporaryFile merged = merge_origin_file_runs(write_records(runs.records, dir.path()), runs.bounds,
                                                              column_pass, fan_in, "compact origin sort", errors,
                                                              dir.path());
                ASSERT_NE(merged, nullptr) << errors.message;
                EXPECT_EQ(read_all_records(merged.get()), expected);
            }
            // Read through a merge, without a merged copy.
            if (run_count <= 64) {
                const SortedOriginRuns held{write_records(runs.records, dir.path()), runs.bounds};
                EXPECT_EQ(read_runs(held, column_pass), expected);
            }
        }
    }
    EXPECT_EQ(entries_in(dir.path()), 0u);
}

// A run that reaches past the file's end, and a merge output or sorted chunk the file-size limit cuts
// short: the merge fails with its message, the sorter says so, and no file is left behind.
TEST(CompactSpill, MergeOfFileRunsReportsReadAndWriteFailures) {
    TempDirectory dir;
    std::mt19937_64 random(31);
    FileRuns runs;
    while (runs.records.size() < 20000) runs = random_file_runs(random, 17, false);
    {
        ErrorHandler errors;
        std::vector<uint64_t> bounds = runs.bounds;
        // The added bound claims a last run of five records that the file does not hold.
        bounds.push_back(bounds.back() + 5);
        EXPECT_EQ(merge_origin_file_runs(write_records(runs.records, dir.path()), bounds, false, 64,
                                         "compact origin sort", errors, dir.path()),
                  nullptr);
        EXPECT_EQ(errors.message, "compact origin sort: unable to read sorted run");
        // Read through a merge, the short run ends the records with a failure.
        const TemporaryFile file = write_records(runs.records, dir.path());
        SortedOriginReader reader(file.get(), bounds, false);
        OriginRecord record;
        uint64_t read = 0;
        while (reader.next(record)) ++read;
        EXPECT_TRUE(reader.failed());
        // The failure ends the reading before even the records that are in the file have been
        // handed out, so a caller has to look at failed and cannot rely on the count.
        EXPECT_LT(read, runs.records.size());
    }
    {
        ErrorHandler errors;
        // The input is written before the limit is lowered, as its 320000 bytes or more would not
        // fit under it.
        TemporaryFile input = write_records(runs.records, dir.path());
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default SIGXFSZ kills the process when a write passes the limit. Ignored, it lets the
        // write fail with an error that the code under test can report.
        const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is changed. A process may raise that again up to the hard limit,
        // which is what makes the later restore possible without privileges.
        rlimit limited = saved;
        // 4096 bytes hold 256 origin records of 16 bytes, far fewer than either the merge output
        // or one chunk of 1000 needs.
        limited.rlim_cur = 4096;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        TemporaryFile merged = merge_origin_file_runs(std::move(input), runs.bounds, false, 64, "compact origin sort",
                                                      errors, dir.path());
        // Chunks sorted as the origins arrive fail to be written at the first one past the limit.
        OriginRunSorter sorter(make_temporary_file(dir.path()), 0, false, 1000, runs.records.size());
        std::size_t accepted = 0;
        while (accepted < runs.records.size() && sorter.put(runs.records[accepted])) ++accepted;
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous_handler);
        // The results are checked after the limit and the handler are restored, so that a failure
        // report written to a file is not cut short as well.
        EXPECT_EQ(merged, nullptr);
        EXPECT_EQ(errors.message, "compact origin sort: unable to write merge output");
        // The 1000th record fills the first chunk, whose 16000 bytes pass the limit, so that put
        // returns false and is not counted.
        EXPECT_EQ(accepted, 999u);
    }
    EXPECT_EQ(entries_in(dir.path()), 0u);
}

// Three chunks and a part of one, full of equal records, sorted on any number of threads.
TEST(CompactSpill, SortOfSeveralChunksIsOneSort) {
    TempDirectory dir;
    const uint64_t count = 3 * origin_sort_chunk + 4321;
    std::mt19937_64 random(37);
    std::vector<OriginRecord> records(count);
    for (OriginRecord& record : records) record = {int64_t(random() % 3001) - 1500, int64_t(random() % 2001) - 1000};
    for (const bool column_pass : {false, true}) {
        std::vector<OriginRecord> expected = records;
        std::sort(expected.begin(), expected.end(), OriginOrder{column_pass});
        for (const int threads : {1, 2, 3, 8}) {
            SCOPED_TRACE(std::to_string(threads) + " threads" + (column_pass ? ", columns" : ", rows"));
            const test_support::KernelThreadsGuard guard(threads);
            TemporaryFile input = write_records(records, dir.path());
            ErrorHandler errors;
            TemporaryFile sorted =
                sort_origin_records(input.get(), count, column_pass, "compact origin sort", errors, dir.path());
            ASSERT_NE(sorted, nullptr) << errors.message;
            EXPECT_TRUE(read_all_records(sorted.get()) == expected);
        }
    }
    EXPECT_EQ(entries_in(dir.path()), 0u);
}

// Origins sorted in chunks as they arrive after a prefix already in order: the sort of them all, for
// chunks of one record, of a few, and of more than one slice, on any number of threads.
TEST(CompactSpill, OriginsSortedAsTheyArriveEqualOneSort) {
    TempDirectory dir;
    std::mt19937_64 random(41);
    for (const uint64_t chunk : {uint64_t(1), uint64_t(7), uint64_t(1000), uint64_t(70000)}) {
        for (const uint64_t prefix : {uint64_t(0), uint64_t(1), uint64_t(2500)}) {
            for (const bool column_pass : {false, true}) {
                // Chunks of one record get 300 arrivals and thus many tiny runs. Other sizes get
                // at least two full chunks and a remainder: a chunk of 1000 sees 2005 to 2104
                // records.
                const uint64_t rest = chunk == 1 ? 300 : 2 * chunk + 5 + random() % 100;
                std::vector<OriginRecord> records(prefix + rest);
                for (OriginRecord& record : records) record = {int64_t(random() % 61) - 30, int64_t(random() % 61) - 30};
                // The sorter is told the length of the prefix and takes it as one run already in
                // order, so it has to be sorted here by the order of the same pass.
                std::sort(records.begin(), records.begin() + std::ptrdiff_t(prefix), OriginOrder{column_pass});
                std::vector<OriginRecord> expected = records;
                std::sort(expected.begin(), expected.end(), OriginOrder{column_pass});
                for (const int threads : {1, 2, 3, 8}) {
                    SCOPED_TRACE("chunk " + std::to_string(chunk) + ", prefix " + std::to_string(prefix) + ", " +
                                 std::to_string(threads) + " threads" + (column_pass ? ", columns" : ", rows"));
                    const test_support::KernelThreadsGuard guard(threads);
                    TemporaryFile runs = make_temporary_file(dir.path());
                    if (prefix > 0) std::fwrite(records.data(), sizeof(OriginRecord), prefix, runs.get());
                    // The sorter takes over the file with the prefix in it and the stream standing
                    // behind it, where the first sorted chunk follows.
                    OriginRunSorter sorter(std::move(runs), prefix, column_pass, chunk, rest);
                    for (uint64_t k = prefix; k < records.size(); ++k) ASSERT_TRUE(sorter.put(records[k]));
                    // The order of calls is put for each record, then close, then runs. With 2005
                    // arrivals and chunks of 1000, 5 records lie beyond the last full chunk when
                    // close is called, and they must appear in the result too.
                    ASSERT_TRUE(sorter.close());
                    ErrorHandler errors;
                    const SortedOriginRuns sorted = sorter.runs("compact origin sort", errors, dir.path());
                    ASSERT_NE(sorted.file, nullptr) << errors.message;
                    EXPECT_TRUE(read_runs(sorted, column_pass) == expected);
                }
            }
        }
    }
    EXPECT_EQ(entries_in(dir.path()), 0u);
}

// A pass over origins held as sorted runs (cut anywhere, some empty) finds the lattices and leaves
// the leftovers, in the pass's order, of the pass over the same origins in one file: with no lattice
// (the leftovers are the merged runs), with lattices covering some, and with all covered.
TEST(CompactSpill, PassOverSortedRunsEqualsThePassOverOneFile) {
    TempDirectory dir;
    std::mt19937_64 random(47);
    for (int round = 0; round < 30; ++round) {
        std::vector<Vector2i> origins;
        // Kind 0 has scattered points alone, kind 1 a grid with scattered points, and kind 2 a
        // grid alone; these are the three cases named above.
        const int kind = round % 3;
        if (kind != 0) add_random_grid(random, {50, 6, 5}, origins);
        if (kind != 2) {
            for (int k = 0; k < 40; ++k) origins.push_back(Vector2i{{int64_t(random() % 997), int64_t(random() % 991)}});
        }
        std::shuffle(origins.begin(), origins.end(), random);
        for (const bool column_pass : {false, true}) {
            SCOPED_TRACE("round " + std::to_string(round) + (column_pass ? ", columns" : ", rows"));
            ErrorHandler errors;
            TemporaryFile input = write_origins(origins, dir.path());
            const PassResult expected = run_pass(input.get(), origins.size(), column_pass, false, errors, dir.path());
            ASSERT_TRUE(expected.ok) << errors.message;

            // The origins cut into runs at random points, each run sorted.
            std::vector<OriginRecord> records;
            for (const Vector2i& origin : origins) records.push_back({origin[0], origin[1]});
            std::vector<uint64_t> bounds{0};
            while (bounds.back() < records.size()) {
                // A step is 0 to 11 records. A step of 0 repeats the bound and makes an empty run,
                // and the minimum ends the last run exactly at the end of the records.
                bounds.push_back(std::min<uint64_t>(records.size(), bounds.back() + random() % 12));
                // Only the run just cut is sorted, between the last two bounds. The records as a
                // whole stay out of order, so a pass that read the file straight through would not
                // match.
                std::sort(records.begin() + std::ptrdiff_t(bounds[bounds.size() - 2]),
                          records.begin() + std::ptrdiff_t(bounds.back()), OriginOrder{column_pass});
            }
            const SortedOriginRuns runs{write_records(records, dir.path()), bounds};
            PassResult actual;
            TemporaryFile leftovers;
            uint64_t leftover_count = 0;
            const LatticeSink sink = [&](const Lattice& lattice) {
                actual.lattices.push_back(lattice);
                return true;
            };
            ASSERT_TRUE(compact_pass(runs, origins.size(), column_pass, sink, leftovers, leftover_count, errors,
                                     dir.path()))
                << errors.message;
            actual.leftovers = read_origins(leftovers.get(), leftover_count);
            EXPECT_EQ(actual.lattices, expected.lattices);
            EXPECT_EQ(actual.leftovers, expected.leftovers);
            if (kind == 0) {
                // Points this sparse are expected to form no lattice, so every origin must come
                // back; this also confirms that the case without lattices was really tested.
                EXPECT_EQ(actual.leftovers.size(), origins.size());
            }
        }
    }
    EXPECT_EQ(entries_in(dir.path()), 0u);
}

TEST(CompactSpill, SpillSortFollowsTheCanonicalGroup) {
    TempDirectory dir;
    TemporaryFile input = make_temporary_file(dir.path());
    // The fields are group, x and y. Groups 0 and 2 are interleaved so that sorting by the number
    // as stored would give a different result from sorting by the renumbered one.
    const SpillRecord records[] = {{2, 5, 0}, {0, 9, 1}, {1, 3, 0}, {0, 1, 1}, {2, 4, 0}};
    std::fwrite(records, sizeof(SpillRecord), std::size(records), input.get());
    // Group 2 was merged into group 0.
    const std::vector<uint64_t> renumbering{0, 1, 0};
    ErrorHandler errors;
    TemporaryFile sorted = sort_spill_records(input.get(), std::size(records), renumbering, "compact spill sort",
                                              errors, dir.path());
    ASSERT_NE(sorted, nullptr);
    SpillRecord back[5];
    ASSERT_EQ(std::fread(back, sizeof(SpillRecord), 5, sorted.get()), 5u);
    // After renumbering, group 0 holds (5, 0), (9, 1), (1, 1) and (4, 0), which by y and then x
    // gives 4, 5, 1, 9. Group 1 follows with 3. Sorting by the stored groups would have given 1,
    // 9, 3, 4, 5.
    const int64_t expected_x[] = {4, 5, 1, 9, 3};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(back[i].x, expected_x[i]) << i;
}

}  // namespace
}  // namespace tessel::layout::test_compact_spill
