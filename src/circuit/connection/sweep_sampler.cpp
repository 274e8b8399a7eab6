// Sample lists of the S-matrix sweep from one MT19937 stream: the exact draws, the Latin hypercube,
// the corners and the enumeration of discrete combinations.
#include "circuit/connection/sweep_sampler.hpp"

#include <cmath>
#include <limits>

namespace tessel {

namespace {

// The largest double below 1.
constexpr double below_one = 0x1.fffffffffffffp-1;

// Adds `count` rows after those already in `samples`. Each point is copied out before the next
// call, because `next()` returns a reference to one buffer that it overwrites.
void append_hypercube(SweepSampler& sampler, std::size_t dimensions, std::size_t count, SweepSamples& samples) {
    sampler.reset(dimensions, count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::vector<double>& point = sampler.next();
        samples.values.insert(samples.values.end(), point.begin(), point.end());
    }
    samples.count += count;
}

}  // namespace

// The first word drawn is the low half, so the two draws must stay separate, ordered statements.
// With both words 0xffffffff the sum rounds up to 2^64 and u becomes exactly 1.0, which the clamp
// replaces.
double SweepSampler::canonical() {
    const uint32_t x1 = word();
    const uint32_t x2 = word();
    const double u = (static_cast<double>(x1) + static_cast<double>(x2) * 0x1p32) * 0x1p-64;
    return u >= 1.0 ? below_one : u;
}

// The high 32 bits of word * m are the result; the low 32 bits decide rejection. For r = 2, m is 3
// and the threshold is 2^32 mod 3 = 1, so only a low part of 0 is redrawn, leaving each result
// equally many words.
uint32_t SweepSampler::uniform_integer(uint32_t r) {
    const uint64_t m = uint64_t(r) + 1;
    uint64_t product = uint64_t(word()) * m;
    uint64_t low = product & 0xffffffffu;
    // The threshold is below m, so a low part of at least m is accepted without the division.
    if (low < m) {
        const uint64_t threshold = ((uint64_t(1) << 32) - m) % m;
        while (low < threshold) {
            product = uint64_t(word()) * m;
            low = product & 0xffffffffu;
        }
    }
    return static_cast<uint32_t>(product >> 32);
}

void SweepSampler::reset(std::size_t dimensions, std::size_t count) {
    // Each dimension starts with the strata 0 to count - 1 in order; the shuffling happens lazily
    // in `next()`.
    strata_.assign(dimensions, std::vector<int32_t>(count));
    for (std::vector<int32_t>& stratum : strata_)
        for (std::size_t i = 0; i < count; ++i) stratum[i] = static_cast<int32_t>(i);
    remaining_ = count;
    point_.assign(dimensions, 0.0);
}

const std::vector<double>& SweepSampler::next() {
    if (remaining_ == 0) return point_;
    // From here r is the last index still live in every stratum list, so the draw below covers 0
    // to r.
    const std::size_t r = --remaining_;
    const double width = 1.0 / static_cast<double>(strata_.empty() ? 1 : strata_[0].size());
    for (std::size_t j = 0; j < strata_.size(); ++j) {
        std::vector<int32_t>& stratum = strata_[j];
        int32_t s = stratum[0];
        // One step of a shuffle without replacement: with {0,1,2,3}, r = 3 and c = 1, stratum 1 is
        // taken and 3 moves into its slot. The last point has one stratum left and draws no
        // integer, which would shift the rest of the stream.
        if (r > 0) {
            const uint32_t c = uniform_integer(static_cast<uint32_t>(r));
            s = stratum[c];
            stratum[c] = stratum[r];
        }
        const double u = canonical();
        // Places the point inside its stratum: with 4 points, s = 1 and u = 0.5 give 0.375.
        point_[j] = (u + s) * width;
    }
    return point_;
}

SweepSampleResult build_sweep_samples(SweepSampler& sampler, const std::vector<SweepDimension>& dimensions,
                                      int64_t random_samples, int64_t corner_samples, double corner_coverage,
                                      SweepSamples& samples) {
    SweepSampleResult result;
    const std::size_t n = dimensions.size();
    // Any refusal below leaves this empty list behind, since each one returns before rows are
    // added.
    samples = SweepSamples{n, 0, {}};
    auto refuse = [&](SweepSampleStatus status, uint64_t requested) {
        result.status = status;
        result.requested = requested;
        return result;
    };
    // The limit keeps the shift below and the later sum of counts within 64 bits.
    if (n > 62) return refuse(SweepSampleStatus::too_many_dimensions, 0);
    const uint64_t corners = uint64_t(1) << n;
    const bool all_corners = corner_samples < 0 || uint64_t(corner_samples) >= corners;
    const uint64_t corner_count = all_corners ? corners : uint64_t(corner_samples);

    // Stays true with no dimensions, where the single combination is an empty row.
    bool all_discrete = true;
    for (const SweepDimension& d : dimensions) all_discrete = all_discrete && d.discrete_size > 0;

    if (all_discrete) {
        uint64_t combinations = 1;
        for (const SweepDimension& d : dimensions) {
            // Tests by division before multiplying, so the product never wraps; the sizes are
            // nonzero in this branch.
            if (combinations > std::numeric_limits<uint64_t>::max() / d.discrete_size)
                return refuse(SweepSampleStatus::too_many_combinations, 0);
            combinations *= d.discrete_size;
        }
        // Both counts are below 2^63 here, so their sum fits.
        if (random_samples < 0 || uint64_t(random_samples) + corner_count >= combinations) {
            if (combinations > max_sweep_samples) return refuse(SweepSampleStatus::too_many_enumerated, combinations);
            samples.count = combinations;
            samples.values.resize(combinations * n);
            double* out = samples.values.data();
            for (uint64_t k = 0; k < combinations; ++k) {
                // Reads k as mixed-radix digits, each mapped to the middle of its value's equal
                // share of [0, 1]. With sizes 2 and 3, k = 3 gives digits 1 and 1, hence 0.75 and
                // 0.5.
                uint64_t q = k;
                for (const SweepDimension& d : dimensions) {
                    *out++ = (static_cast<double>(q % d.discrete_size) + 0.5) / static_cast<double>(d.discrete_size);
                    q /= d.discrete_size;
                }
            }
            return result;
        }
    } else if (random_samples < 0) {
        result.negative_random_ignored = true;
        random_samples = 0;
    }

    const uint64_t random_count = uint64_t(random_samples);
    if (corner_count > max_sweep_samples) return refuse(SweepSampleStatus::too_many_corners, corner_count);
    if (random_count > max_sweep_samples) return refuse(SweepSampleStatus::too_many_random, random_count);
    if (corner_count + random_count > max_sweep_samples)
        return refuse(SweepSampleStatus::too_many_combined, corner_count + random_count);
    samples.values.reserve((corner_count + random_count) * n);

    if (all_corners) {
        // Bit j of i selects the side of variable j: with n = 2, i = 1 gives (1, 0).
        for (uint64_t i = 0; i < corners; ++i)
            for (std::size_t j = 0; j < n; ++j) samples.values.push_back(double((i >> j) & 1));
        samples.count = corners;
    } else if (corner_count > 0) {
        append_hypercube(sampler, n, corner_count, samples);
    }
    // The two bounds lie symmetrically about 0.5: a coverage of 0.9 gives 0.05 and 0.95.
    const double low = (1.0 - corner_coverage) * 0.5;
    const double high = corner_coverage + low;
    // Snaps every row so far to a corner, splitting at 0.5. This must run before the random points
    // are appended, or they would be snapped too.
    for (std::size_t i = 0; i < samples.count; ++i) {
        double* row = samples.values.data() + i * n;
        for (std::size_t j = 0; j < n; ++j) {
            const bool upper = row[j] >= 0.5;
            row[j] = dimensions[j].normal ? (upper ? high : low) : (upper ? 1.0 : 0.0);
        }
    }

    // A fresh hypercube, stratified separately from the corners but continuing the same stream, so
    // drawn corners change which random points follow.
    if (random_count > 0) append_hypercube(sampler, n, random_count, samples);
    return result;
}

}  // namespace tessel
