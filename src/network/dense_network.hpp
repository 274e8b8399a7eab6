// Dense per-frequency views of the sparse element maps of S and terminal matrices, shared by the
// MNA-to-S conversion, the S/Y/Z conversions and the Y/Z inversion.
#pragma once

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
    // Writes the n x n values at frequency index f, column-major (entry (r, c) at r + c * n).
    void fill(std::size_t f, std::complex<double>* column_major) const;

private:
    friend bool resolve_dense_elements(const NetworkElements&, const std::vector<std::string>&, KeyOrder,
                                       std::size_t, const char*, DenseElements&, ErrorHandler&);
    std::size_t n_ = 0;
    std::vector<const std::vector<std::complex<double>>*> entries_;  // column-major, null when absent
};

// Resolves the elements whose two names are both in `names`; elements naming anything else take no
// part. False after reporting the first taking part, in key order, whose length differs from
// `frequency_count`: kind + " element ('a', 'b') has n values for F frequencies.".
bool resolve_dense_elements(const NetworkElements& elements, const std::vector<std::string>& names, KeyOrder order,
                            std::size_t frequency_count, const char* kind, DenseElements& out,
                            ErrorHandler& errors);

// The result elements of an n x n dense matrix: every key over `key_names` created (or found) in
// `elements` with `frequency_count` zeros, resolved once.
class DenseResult {
public:
    DenseResult(NetworkElements& elements, const std::vector<std::string>& key_names, KeyOrder order,
                std::size_t frequency_count);
    // Stores the n x n column-major values as frequency index f.
    void store(std::size_t f, const std::complex<double>* column_major) const;

private:
    std::size_t n_;
    std::vector<std::vector<std::complex<double>>*> entries_;  // column-major
};

// Runs `block(first, last)` over consecutive ranges of the frequency indices [0, count), on up to
// `kernel_threads()` threads, and returns the smallest index that a block reported (`count` when
// none did). A block returns the first index in its range at which it failed, or `last`; it must
// compute each frequency by itself, so that results do not depend on the ranges or the thread count.
// `work_per_frequency` (a rough operation count) sizes the ranges: small work runs as one range on
// the calling thread. Blocks after a reported failure may be skipped; their results are then
// unspecified. Must not touch Python objects.
std::size_t first_failed_frequency(std::size_t count, double work_per_frequency,
                                   const std::function<std::size_t(std::size_t first, std::size_t last)>& block);

// True when every real and imaginary part of the `count` values is finite.
bool all_finite(const std::complex<double>* values, std::size_t count);

}  // namespace tessel
