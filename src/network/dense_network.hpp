// Dense per-frequency views of the sparse element maps of S and terminal matrices, shared by the
// MNA-to-S conversion, the S/Y/Z conversions and the Y/Z inversion.
#pragma once

#include <algorithm>
#include <complex>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "network/network_elements.hpp"

namespace tessel {

struct ErrorHandler;

// How an element key names a dense entry. Terminal matrices key (row, column); S matrices key
// (input, output), and the output port is the row: dense entry (a, b) of an S matrix is the element
// keyed (input b, output a).
enum class KeyOrder { row_column, input_output };

// The key of dense entry (row, column) under `order`.
inline std::pair<std::string, std::string> dense_entry_key(const std::string& row, const std::string& column,
                                                           KeyOrder order) {
    return order == KeyOrder::row_column ? std::pair{row, column} : std::pair{column, row};
}

// The input elements of an n x n dense matrix over `names`, resolved once; an absent entry is zero.
class DenseElements {
public:
    std::size_t size() const { return n_; }
    // Writes the n x n values of frequency indices [first, first + count) as `count` consecutive
    // column-major matrices (entry (r, c) of the k-th at k * n * n + r + c * n).
    void fill_block(std::size_t first, std::size_t count, std::complex<double>* matrices) const;

private:
    friend bool resolve_dense_elements(const NetworkElements&, const std::vector<std::string>&, KeyOrder,
                                       std::size_t, const char*, DenseElements&, ErrorHandler&);
    std::size_t n_ = 0;
    // Column-major; the first value of each element, null when absent. Pointers to the values, not to
    // the sequences, spare a miss on the sequence object at every entry.
    std::vector<const std::complex<double>*> entries_;
};

// Resolves the elements whose two names are both in `names`; elements naming anything else take no
// part. False after reporting the first taking part, in key order, whose length differs from
// `frequency_count`: kind + " element ('a', 'b') has n values for F frequencies.".
bool resolve_dense_elements(const NetworkElements& elements, const std::vector<std::string>& names, KeyOrder order,
                            std::size_t frequency_count, const char* kind, DenseElements& out,
                            ErrorHandler& errors);

// The result elements of an n x n dense matrix: every key over `key_names` (distinct names) created
// (or found) in `elements` with `frequency_count` zeros, resolved once. Large results are zeroed on
// the kernel's threads.
class DenseResult {
public:
    DenseResult(NetworkElements& elements, const std::vector<std::string>& key_names, KeyOrder order,
                std::size_t frequency_count);
    std::size_t size() const { return n_; }
    // Stores `count` consecutive n x n column-major matrices as frequency indices
    // [first, first + count).
    void store_block(std::size_t first, std::size_t count, const std::complex<double>* matrices) const;

private:
    std::size_t n_;
    std::vector<std::complex<double>*> entries_;  // column-major, the first value of each element
};

// The frequencies of one range, handed through staging buffers a block at a time. Each element is
// its own sequence over frequencies: touching all of them at one frequency, then all at the next,
// misses the cache at nearly every entry of a large matrix, so a block's inputs are gathered and its
// results scattered element by element, in runs of the block's frequencies. Only copies: every
// frequency is computed exactly as it would be alone.
class FrequencyStage {
public:
    // Buffers for blocks of at most `frequencies` (the range's length).
    FrequencyStage(const DenseElements& input, const DenseResult& output, std::size_t frequencies);

    // Calls compute(f, input, result) for f = first .. last - 1 in order, with the n x n input and
    // room for the m x m result of frequency f (both column-major); compute returns false for a
    // failure at f. Returns the first failed index, or `last`. Results of the block holding a
    // failure are not stored.
    template <typename Compute>
    std::size_t run(std::size_t first, std::size_t last, Compute&& compute) {
        const std::size_t in_size = input_.size() * input_.size();
        const std::size_t out_size = output_.size() * output_.size();
        for (std::size_t start = first; start < last; start += block_) {
            const std::size_t count = std::min(block_, last - start);
            input_.fill_block(start, count, staged_input_.data());
            for (std::size_t k = 0; k < count; ++k) {
                if (!compute(start + k, staged_input_.data() + k * in_size, staged_result_.data() + k * out_size))
                    return start + k;
            }
            output_.store_block(start, count, staged_result_.data());
        }
        return last;
    }

    // Frequencies per block for matrices of these sizes (values per frequency): enough that each
    // element's run pays for its misses, few enough that small matrices stay in a core's cache.
    static std::size_t block_size(std::size_t input_size, std::size_t result_size);

private:
    const DenseElements& input_;
    const DenseResult& output_;
    std::size_t block_;
    std::vector<std::complex<double>> staged_input_;
    std::vector<std::complex<double>> staged_result_;
};

// Runs `block(first, last)` over consecutive ranges of the frequency indices [0, count), on up to
// `kernel_threads()` threads, and returns the smallest index that a block reported (`count` when
// none did). A block returns the first index in its range at which it failed, or `last`; it must
// compute each frequency by itself, so that results do not depend on the ranges or the thread count.
// `work_per_frequency` (a rough operation count) sizes the ranges: small work runs as one range on
// the calling thread; a range holds at least `min_range` frequencies (a staging block) unless that
// would leave threads with few ranges. Blocks after a reported failure may be skipped; their
// results are then unspecified. Must not touch Python objects.
std::size_t first_failed_frequency(std::size_t count, double work_per_frequency, std::size_t min_range,
                                   const std::function<std::size_t(std::size_t first, std::size_t last)>& block);

}  // namespace tessel
