// Named complex sample sequences on one uniform time grid: the signals of time-domain simulation.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base_type.hpp"

namespace tessel {

struct ErrorHandler;

// Store type 30. `values` is a rows x columns matrix stored column-major (all rows' samples of one
// time step are adjacent), so the storage read in order is a row-major (length x rows) array: the
// raw-data view copies it in one block. Row r holds the samples of keys[r]; column c lies at time
// (time_index + c) * time_step. Series built from a map or by concatenation have sorted keys
// (byte-wise, unsigned) and at least one row; samples a key does not provide are zero. Series read
// from storage keep their stored shape and key order.
class TimeSeries : public BaseType {
public:
    // The most samples (rows x columns) a series built from keys may hold: 2^30, 16 GiB of complex
    // values. Builders check a shape against it before allocating; series read from storage are
    // bounded by their data instead.
    static constexpr int64_t max_samples = int64_t{1} << 30;
    // Whether `rows` x `columns` samples stay within `max_samples`, without overflow.
    static constexpr bool fits(uint64_t rows, uint64_t columns) {
        return rows == 0 || columns <= uint64_t(max_samples) / rows;
    }

    TimeSeries() : BaseType(StoreType::TimeSeries) {}
    // From name -> samples: keys sorted, max(keys, 1) rows by max(longest, 1) columns, zero-padded.
    TimeSeries(const std::unordered_map<std::string, std::vector<std::complex<double>>>& samples,
               int64_t time_index, double time_step);
    // New identity, properties deep-copied, every member copied.
    TimeSeries(const TimeSeries& other) = default;
    ~TimeSeries() override;

    std::string to_string(bool repr) const override;

    int64_t rows() const { return row_count; }
    int64_t length() const { return column_count; }
    // Resizes to rows x columns, every sample zero; an AllocationFailure naming the shape when the
    // samples cannot be had.
    void resize(int64_t rows, int64_t columns);
    std::complex<double>& at(int64_t row, int64_t column) { return values[column * row_count + row]; }
    const std::complex<double>& at(int64_t row, int64_t column) const { return values[column * row_count + row]; }

    // first then second; null after reporting unequal time steps or a result beyond `max_samples`;
    // warns when the second does not start where the first ends.
    static std::shared_ptr<TimeSeries> concatenate(const TimeSeries& first, const TimeSeries& second,
                                                   ErrorHandler& errors);
    // Same object, or equal time index, shape and keys, time steps within 1e-16 and every sample
    // within 1e-16; NaN is never equal.
    static bool equal(const TimeSeries& a, const TimeSeries& b);

    std::vector<std::complex<double>> values;  // column-major, row_count * column_count
    std::vector<std::string> keys;
    double time_step = 0.0;     // seconds, stored as given
    int64_t time_index = 0;     // absolute index of the first sample
    int64_t row_count = 0;
    int64_t column_count = 0;
};

}  // namespace tessel
