// Lateral outline curves on the kernel's threads: meeting points and most sections apart, the
// walk over sections in order.
#include "layout/path_curve_threads.hpp"

#include <deque>

#include "core/curve_point_limits.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/worker_pool.hpp"
#include "layout/path.hpp"
#include "layout/path_profiles.hpp"
#include "layout/path_sections.hpp"

namespace tessel {

namespace {

// Below this many sections sampled apart the threads' start costs more than the sampling they share.
constexpr std::size_t min_sections_apart = 32;
constexpr std::size_t meetings_per_task = 16;
constexpr std::size_t samplings_per_task = 4;
// Slices of slices are made one level at a time; a chain this deep is not walked.
constexpr int max_slice_depth = 64;

// Profiles whose evaluation reads their data only (formulas store their arguments as they go).
bool evaluates_anywhere(const PathInterpolator* profile) {
    for (int depth = 0; profile && depth < max_slice_depth; ++depth) {
        switch (profile->kind()) {
            case PathInterpolatorKind::Constant:
            case PathInterpolatorKind::Linear:
            case PathInterpolatorKind::Smooth:
                return true;
            case PathInterpolatorKind::Slice:
                profile = &static_cast<const SlicePathInterpolator*>(profile)->base();
                continue;
            default:
                return false;
        }
    }
    return false;
}

bool evaluates_anywhere(const PathSection& section) {
    return section.kind() != PathSectionKind::Parametric && evaluates_anywhere(section.width.get()) &&
           evaluates_anywhere(section.offset.get());
}

// Whether sampling the section reads nothing of the curve before it but its length: curved sections,
// and segment sections whose lateral curve is not straight (tapers). Straight runs drop a first
// point that repeats the last one, so they are sampled in the walk.
bool samples_apart(const PathSection& section, double fw, double fo) {
    return section.kind() != PathSectionKind::Segment ||
           !static_cast<const SegmentPathSection&>(section).straight_curve(fw, fo);
}

// Where the curve leaves section a (`end`) and enters the next one (`start`), as
// `Path::section_intersection` gives them, with its reports.
struct Meeting {
    bool ok = false;
    double end = 0;
    double start = 0;
    ErrorHandler errors;
};

void meet(const PathSection& a, const PathSection& b, double fw, double fo, Meeting& out) {
    out.end = a.size();
    out.start = 0;
    out.ok = Path::section_intersection(a, out.end, b, out.start, fw, fo, out.errors);
}

// One section's part of the curve, between its parameters u0 and u1.
struct Sampling {
    std::size_t section = 0;
    double u0 = 0;
    double u1 = 0;
    bool apart = false;  // sampled on a thread (`samples_apart`), else in the walk
    bool ok = false;
    bool through_vertex = false;  // `SectionSamples::through_vertex` of the sampling
    std::vector<Vector2i> points;
    ErrorHandler errors;
};

// The walk's steps in order: a meeting (its reports, and the end of the walk when it failed) or a
// sampling.
struct Step {
    const Meeting* meeting = nullptr;
    std::size_t sampling = 0;
};

}  // namespace

std::optional<bool> sample_lateral_curve_on_threads(const std::vector<std::shared_ptr<PathSection>>& sections,
                                                    std::vector<SectionSamples>& samples,
                                                    std::vector<Vector2i>& polyline, double fw, double fo,
                                                    std::size_t& last, ErrorHandler& errors) {
    const std::size_t n = sections.size();
    // Evaluations check the collector for an earlier error; on threads they see their own.
    if (fw == 0 || n < 2 || kernel_threads() == 1 || errors.has_error()) return std::nullopt;
    std::size_t apart_count = 0;
    for (const auto& section : sections) {
        if (!evaluates_anywhere(*section)) return std::nullopt;
        if (samples_apart(*section, fw, fo)) ++apart_count;
    }
    if (apart_count < min_sections_apart) return std::nullopt;
    // Outline code reads the grid and tolerance of its thread: the workers take the caller's.
    const GridSettings settings = active_grid_settings();

    // Every pair of neighbours meets first: the walk meets other pairs only past a section that
    // lies wholly before its meeting point.
    std::vector<Meeting> neighbours(n - 1);
    parallel_ranges(n - 1, meetings_per_task, [&](std::size_t first, std::size_t end) {
        const ScopedGridSettings scope(settings);
        for (std::size_t k = first; k < end; ++k) meet(*sections[k], *sections[k + 1], fw, fo, neighbours[k]);
    });

    // The walk of `Path::offset_curve`, with the samplings it would make listed instead of made.
    std::deque<Meeting> others;
    std::deque<Sampling> samplings;
    std::vector<Step> steps;
    auto plan_sampling = [&](std::size_t section, double u0, double u1) {
        Sampling& sampling = samplings.emplace_back();
        sampling.section = section;
        sampling.u0 = u0;
        sampling.u1 = u1;
        sampling.apart = samples_apart(*sections[section], fw, fo);
        steps.push_back({nullptr, samplings.size() - 1});
    };
    std::size_t l = 0;
    double start = 0;
    bool met = true;
    for (std::size_t i = 1; i < n && met; ++i) {
        const Meeting* meeting = &neighbours[l];
        if (l + 1 != i) {
            meet(*sections[l], *sections[i], fw, fo, others.emplace_back());
            meeting = &others.back();
        }
        steps.push_back({meeting, 0});
        met = meeting->ok;
        if (!met || !(meeting->start < sections[i]->size())) continue;
        if (meeting->end > start) plan_sampling(l, start, meeting->end);
        start = meeting->start;
        l = i;
    }
    if (met) plan_sampling(l, start, sections[l]->size());

    std::vector<Sampling*> apart;
    for (Sampling& sampling : samplings)
        if (sampling.apart) apart.push_back(&sampling);
    parallel_ranges(apart.size(), samplings_per_task, [&](std::size_t first, std::size_t end) {
        const ScopedGridSettings scope(settings);
        for (std::size_t k = first; k < end; ++k) {
            Sampling& s = *apart[k];
            SectionSamples records;
            records.kept = false;
            s.ok = sections[s.section]->sample(s.points, s.section == 0, s.section == n - 1, records, s.u0, s.u1, fw,
                                               fo, s.errors);
            s.through_vertex = records.through_vertex;
        }
    });

    // The walk again, in order. A section sampled apart stands for the one the walk would
    // sample when it succeeded within the room the walk would have left it (the point limit counts
    // the whole curve); otherwise the walk runs on the calling thread after all.
    const std::size_t size_before = polyline.size();
    const ErrorHandler errors_before = errors;
    std::size_t sampled = 0;
    for (const Sampling* s : apart) sampled += s->points.size();
    // Straight runs add a few points per section besides.
    polyline.reserve(size_before + sampled + 4 * (samplings.size() - apart.size()));
    for (const Step& step : steps) {
        if (step.meeting) {
            step.meeting->errors.pass_on(errors);
            if (!step.meeting->ok) {
                last = l;
                return false;
            }
            continue;
        }
        Sampling& s = samplings[step.sampling];
        if (!s.apart) {
            if (!sections[s.section]->sample(polyline, s.section == 0, s.section == n - 1, samples[s.section], s.u0,
                                             s.u1, fw, fo, errors)) {
                last = l;
                return false;
            }
            continue;
        }
        if (!s.ok || polyline.size() + s.points.size() > max_path_curve_points) {
            polyline.resize(size_before);
            errors = errors_before;
            return std::nullopt;
        }
        polyline.insert(polyline.end(), s.points.begin(), s.points.end());
        if (s.through_vertex) samples[s.section].through_vertex = true;
        s.errors.pass_on(errors);
    }
    last = l;
    return true;
}

}  // namespace tessel
