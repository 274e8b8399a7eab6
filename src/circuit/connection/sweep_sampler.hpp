// The samples of an S-matrix sweep: corner, Latin hypercube and full discrete enumerations, drawn
// from one seeded MT19937 stream so that a seed gives the same samples on every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace tessel {

// The random state of one sweep. Draws are made exactly as written here (never through a library
// distribution, whose consumption of the engine differs between standard libraries).
class SweepSampler {
public:
    explicit SweepSampler(uint32_t seed) : engine_(seed) {}

    // The next tempered 32-bit word of the engine.
    uint32_t word() { return static_cast<uint32_t>(engine_()); }
    // (x1 + x2 * 2^32) * 2^-64 from two words, kept below 1.
    double canonical();
    // An integer in [0, r] by multiplication and rejection; r < 2^32 - 1.
    uint32_t uniform_integer(uint32_t r);

    // Prepares a Latin hypercube of `count` points (at most 2^31) in `dimensions` dimensions.
    void reset(std::size_t dimensions, std::size_t count);
    // The next point of the hypercube; once all are drawn, the last point again.
    const std::vector<double>& next();

private:
    std::mt19937 engine_;
    std::vector<std::vector<int32_t>> strata_;
    std::size_t remaining_ = 0;
    std::vector<double> point_;
};

// One sampled variable as the sample list sees it.
struct SweepDimension {
    bool normal = false;            // corners at the coverage bounds instead of 0 and 1
    std::size_t discrete_size = 0;  // number of values of a discrete variable; 0 for other kinds
};

// The sample list, one row of `dimensions` cumulative probabilities per sample, row-major.
struct SweepSamples {
    std::size_t dimensions = 0;
    std::size_t count = 0;
    std::vector<double> values;
    const double* row(std::size_t i) const { return values.data() + i * dimensions; }
};

// The most samples one sweep runs. Every sample is a model run and the whole list is made before the
// first one, so a count far beyond any sweep that could finish is refused before anything is held.
inline constexpr uint64_t max_sweep_samples = uint64_t(1) << 20;

enum class SweepSampleStatus {
    ok,
    too_many_combinations,    // the product of the discrete sizes overflows 64 bits
    too_many_dimensions,      // more than 62 sampled variables
    too_many_corners,         // `requested` corner samples, above max_sweep_samples
    too_many_random,          // `requested` random samples, above max_sweep_samples
    too_many_combined,        // corner and random samples together: `requested`, above max_sweep_samples
    too_many_enumerated,      // the enumeration of `requested` discrete combinations, above max_sweep_samples
};

struct SweepSampleResult {
    SweepSampleStatus status = SweepSampleStatus::ok;
    // The sample count refused by a too_many_* status.
    uint64_t requested = 0;
    // A negative random count was given with a variable that is not discrete: no random samples.
    bool negative_random_ignored = false;
};

// Builds the sample list: the corners (all of them for a negative count or one that reaches 2^n,
// otherwise that many Latin hypercube corners), then `random_samples` Latin hypercube points; when
// every variable is discrete and the counts ask for at least every combination (or the random count
// is negative), the full enumeration instead, variable 0 varying fastest. At most 62 dimensions and
// max_sweep_samples samples: the counts are checked before anything is allocated or drawn.
SweepSampleResult build_sweep_samples(SweepSampler& sampler, const std::vector<SweepDimension>& dimensions,
                                      int64_t random_samples, int64_t corner_samples, double corner_coverage,
                                      SweepSamples& samples);

}  // namespace tessel
