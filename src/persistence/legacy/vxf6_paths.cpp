// Readers of paths, their sections and profiles, and expressions in the older vxf versions.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "core/expression.hpp"
#include "core/units.hpp"
#include "layout/path.hpp"
#include "layout/path_euler.hpp"
#include "layout/path_profiles.hpp"
#include "layout/path_sections.hpp"
#include "persistence/legacy/vxf6_primitives.hpp"
#include "persistence/legacy/vxf6_stream.hpp"

namespace tessel {

namespace {

// Path flags.
constexpr uint8_t has_cap_extensions = 1;
// Flag bits combine freely: a flags byte of 5 (1 + 4) means that cap extensions are stored and
// that the end cap alone is round.
constexpr uint8_t round_start_cap = 2;
constexpr uint8_t round_end_cap = 4;
constexpr uint8_t scales_profile = 8;

// Version 6 stores evaluation limits per section; older sections use these.
constexpr uint16_t first_version_with_evaluation_limits = 6;
constexpr uint32_t default_max_evals = 10000;
// Parametric profiles store an offset from version 5 on.
constexpr uint16_t first_version_with_profile_offset = 5;

// Slices of slices nest once per level in the data; deeper nesting than any real profile would
// only exhaust the call stack (here and in every later copy of the profile).
constexpr int max_profile_depth = 64;

constexpr const char* profile_type_error = "Unexpected PathInterpolator type: invalid or corrupted file.";
constexpr const char* section_type_error = "Unexpected PathSection type: invalid or corrupted file.";

// Reads a type byte and then the fields of that type. The result is never null, even for damaged
// data, because the Slice case dereferences its base and the sections take their profiles
// unchecked. Damage shows in the error handler or in the failed input, not in the returned
// pointer.
std::shared_ptr<PathInterpolator> read_profile(ByteReader& in, uint16_t version, int depth, ErrorHandler& errors) {
    const int type = in.get();
    switch (type) {
        case int(PathInterpolatorKind::Constant):
            // The fraction is dropped toward zero: a stored 2.7 becomes 2 and -2.7 becomes -2.
            return std::make_shared<ConstantPathInterpolator>(std::trunc(read_vxf6_double(in)));
        case int(PathInterpolatorKind::Linear):
        // Both types store the same two doubles, start then end, and differ only in the class
        // built from them.
        case int(PathInterpolatorKind::Smooth): {
            const double start = read_vxf6_double(in);
            const double end = read_vxf6_double(in);
            if (type == int(PathInterpolatorKind::Linear)) return std::make_shared<LinearPathInterpolator>(start, end);
            return std::make_shared<SmoothPathInterpolator>(start, end);
        }
        case int(PathInterpolatorKind::Parametric): {
            Expression expression;
            read_vxf6_expression(expression, in, errors);
            const double scaling = read_vxf6_double(in);
            // Before version 5 no offset bytes exist. Reading them anyway would consume the start
            // of whatever follows the profile and shift every later field.
            const double offset = version >= first_version_with_profile_offset ? read_vxf6_double(in) : 0.0;
            return std::make_shared<ParametricPathInterpolator>(expression, scaling, offset);
        }
        case int(PathInterpolatorKind::Slice): {
            // The depth is 0 for the outermost profile, so slices at depths 0 to 63 are read and a
            // slice at depth 64 is refused. The base inside the 64th slice can still be of another
            // type.
            if (depth >= max_profile_depth) {
                errors.error("Path interpolators nested too deeply: invalid or corrupted file.");
                // Nothing after this point can be located: the levels above stop reading.
                in.fail();
                // The zero constant gives the slice one level up a valid base to dereference while
                // the recursion unwinds.
                return std::make_shared<ConstantPathInterpolator>(0.0);
            }
            // The base is stored in full before the slice's own two bounds, so the recursion has
            // to finish before u0 and u1 are read.
            std::shared_ptr<PathInterpolator> base = read_profile(in, version, depth + 1, errors);
            const double u0 = read_vxf6_double(in);
            const double u1 = read_vxf6_double(in);
            return std::make_shared<SlicePathInterpolator>(*base, u0, u1);
        }
        default:
            // At the end of the data the loader reports the short record.
            if (in) errors.error(profile_type_error);
            return std::make_shared<ConstantPathInterpolator>(0.0);
    }
}

// The section of a damaged record: two vertices, never raised above the profiles' evaluations.
std::shared_ptr<PathSection> fallback_section(std::shared_ptr<PathInterpolator> width,
                                              std::shared_ptr<PathInterpolator> offset) {
    return std::make_shared<SegmentPathSection>(std::vector<Vector2i>{{0, 0}, {1, 1}}, -1e-30, false, 0,
                                                default_max_evals, std::move(width), std::move(offset));
}

}  // namespace

// Reads the parameter names, then the entries, each as a name, an expression text and a value.
// Everything is gathered in a local expression first, and the caller's object changes only at the
// swaps.
void read_vxf6_expression(Expression& expression, ByteReader& in, ErrorHandler& errors) {
    std::vector<std::string> names;
    const uint64_t parameters = read_vxf6_varint(in);
    // The input is tested along with the count, so a huge damaged count ends with the data instead
    // of adding empty names up to it.
    for (uint64_t i = 0; i < parameters && in; ++i) names.push_back(read_vxf6_string(in));
    Expression read(names);
    const uint64_t count = read_vxf6_varint(in);
    for (uint64_t i = 0; i < count && in; ++i) {
        ExpressionEntry entry;
        entry.name = read_vxf6_string(in);
        entry.expression = read_vxf6_string(in);
        entry.value = read_vxf6_double(in);
        read.entries.push_back(std::move(entry));
    }
    // Whole lists are exchanged, so no value address moves.
    std::swap(expression.entries, read.entries);
    // The parameter count has to travel with the entries: it belongs to the list just read, not to
    // the one the caller passed in.
    std::swap(expression.parameter_count, read.parameter_count);
    // The flag is cleared before compiling because the entries have just been replaced, and any
    // earlier compilation belonged to the old ones.
    expression.compiled = false;
    expression.compile(errors);
}

// Starts the nesting count at 0, so the width and the offset of a section each get the full depth
// allowance.
std::shared_ptr<PathInterpolator> read_vxf6_path_interpolator(ByteReader& in, uint16_t version,
                                                              ErrorHandler& errors) {
    return read_profile(in, version, 0, errors);
}

// The stored order is the type byte, the evaluation limits from version 6 on, the width profile,
// the offset profile and then the fields of the type. The type is therefore known long before it
// is used, and an unknown one is noticed only after both profiles have been read.
std::shared_ptr<PathSection> read_vxf6_path_section(ByteReader& in, uint16_t version, ErrorHandler& errors) {
    const int type = in.get();
    uint32_t min_evals = 0;
    uint32_t max_evals = default_max_evals;
    if (version >= first_version_with_evaluation_limits) {
        min_evals = static_cast<uint32_t>(read_vxf6_varint(in));
        max_evals = static_cast<uint32_t>(read_vxf6_varint(in));
        // The limits are compared after being cut to 32 bits, so the check holds for the values
        // really passed on. A stored pair of 20 and 10 becomes 0 and 10, and an equal pair of 10
        // and 10 also becomes 0 and 10.
        if (min_evals >= max_evals) min_evals = 0;
    }
    // The width comes first in the data. Both profiles have the same encoding, so swapping these
    // two lines would exchange them without any error.
    std::shared_ptr<PathInterpolator> width = read_vxf6_path_interpolator(in, version, errors);
    std::shared_ptr<PathInterpolator> offset = read_vxf6_path_interpolator(in, version, errors);

    switch (type) {
        case int(PathSectionKind::Segment): {
            std::vector<Vector2i> vertices = read_vxf6_points(in);
            const double bevel_join_limit = read_vxf6_double(in);
            // At the end of the data get() gives a negative value, which reads as false here.
            const bool round_joins = in.get() > 0;
            // Pieces need two vertices; fewer is damage that no later operation could handle.
            if (vertices.size() < 2) {
                if (in) errors.error("Path segment section with fewer than 2 vertices: invalid or corrupted file.");
                return fallback_section(std::move(width), std::move(offset));
            }
            return std::make_shared<SegmentPathSection>(std::move(vertices), bevel_join_limit, round_joins, min_evals,
                                                        max_evals, std::move(width), std::move(offset));
        }
        case int(PathSectionKind::Arc): {
            // Each field is read into a local in stored order. Reading inside the constructor call
            // would not do, since C++ leaves the order in which function arguments are evaluated
            // unspecified.
            const Vector2d endpoint_delta = read_vxf6_double_pair(in);
            const Vector2d radius = read_vxf6_double_pair(in);
            const Vector2d center = read_vxf6_double_pair(in);
            const double initial_angle = read_vxf6_double(in);
            const double final_angle = read_vxf6_double(in);
            const double rotation = read_vxf6_double(in);
            return std::make_shared<ArcPathSection>(endpoint_delta, radius, center, initial_angle, final_angle,
                                                    rotation, min_evals, max_evals, std::move(width),
                                                    std::move(offset));
        }
        case int(PathSectionKind::Euler): {
            const Vector2d endpoint_delta = read_vxf6_double_pair(in);
            const Vector2d origin = read_vxf6_double_pair(in);
            const double stored_radius = read_vxf6_double(in);
            const double initial_angle = read_vxf6_double(in);
            const double final_angle = read_vxf6_double(in);
            const double euler_fraction = read_vxf6_double(in);
            // Truncated toward zero; a radius no integer can hold is damage, not a bend.
            int64_t radius = 0;
            // Truncating first makes 2.9 become 2 rather than 3. NaN, infinities and values such
            // as 1e19 do not fit, so the radius falls back to 0 and an error is reported, unless
            // the input has already failed.
            if (round_to_int64(std::trunc(stored_radius), radius) != Rounding::ok) {
                radius = 0;
                if (in) errors.error("Euler path section radius is not a finite integer: invalid or corrupted file.");
            }
            return std::make_shared<EulerPathSection>(endpoint_delta, origin, radius, initial_angle, final_angle,
                                                      euler_fraction, min_evals, max_evals, std::move(width),
                                                      std::move(offset), errors);
        }
        case int(PathSectionKind::Bezier): {
            std::vector<Vector2i> controls = read_vxf6_points(in);
            // The check comes after the controls are consumed. With fewer than two, the section is
            // replaced and the error makes read_vxf6_path refuse the whole path.
            if (controls.size() < 2) {
                if (in) errors.error("Path Bezier section with fewer than 2 controls: invalid or corrupted file.");
                return fallback_section(std::move(width), std::move(offset));
            }
            return std::make_shared<BezierPathSection>(std::move(controls), min_evals, max_evals, std::move(width),
                                                       std::move(offset));
        }
        case int(PathSectionKind::Parametric): {
            Expression expression;
            // The expression is stored ahead of the placement fields and has no length in front,
            // so it must be decoded in full to find where the origin starts.
            read_vxf6_expression(expression, in, errors);
            const Vector2d origin = read_vxf6_double_pair(in);
            const double rotation = read_vxf6_double(in);
            const double scaling = read_vxf6_double(in);
            const bool x_reflection = in.get() > 0;
            // An invalid expression is kept: evaluating the section reports it.
            return std::make_shared<ParametricPathSection>(expression, origin, rotation, scaling, x_reflection,
                                                           min_evals, max_evals, std::move(width), std::move(offset));
        }
        default:
            // Without a known type the length of the remaining fields is unknown too, so nothing
            // is skipped here. The reported error is what gets the path refused.
            if (in) errors.error(section_type_error);
            return fallback_section(std::move(width), std::move(offset));
    }
}

std::shared_ptr<Path> Vxf6Stream::read_vxf6_path(ErrorHandler& errors) {
    ByteReader& in = input();
    auto result = std::make_shared<Path>();
    Path& path = *result;
    const auto flags = static_cast<uint8_t>(in.get());
    path.round_caps = {(flags & round_start_cap) != 0, (flags & round_end_cap) != 0};
    path.scale_profile = (flags & scales_profile) != 0;
    path.end_position[0] = read_vxf6_signed_varint(in);
    path.end_position[1] = read_vxf6_signed_varint(in);
    path.end_width = read_vxf6_signed_varint(in);
    path.end_offset = read_vxf6_signed_varint(in);
    // The two doubles are present only when the flag is set; otherwise the section count follows
    // the end offset directly.
    if (flags & has_cap_extensions) {
        path.cap_extensions[0] = read_vxf6_double(in);
        path.cap_extensions[1] = read_vxf6_double(in);
    }
    const uint64_t count = read_vxf6_varint(in);
    for (uint64_t i = 0; i < count && in; ++i) path.path_sections.push_back(read_vxf6_path_section(in, version, errors));
    read_vxf6_base(path, in, version);
    // One test covers all sections and their nested profiles. It looks at the handler as a whole,
    // so an error that was already there before this call also refuses the path.
    if (errors.has_error()) return nullptr;
    return result;
}

}  // namespace tessel
