// Stored forms of Path: the vxf record (kind 15) and the JSON object, with the payloads of its
// sections and of their width and offset profiles.
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/point_runs.hpp"
#include "layout/path.hpp"
#include "core/properties.hpp"
#include "core/text_utils.hpp"
#include "core/units.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/json_points.hpp"
#include "persistence/json_values.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_points.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

using nlohmann::json;

// Written into the record header by write_vxf and handed to the header check in read_vxf, so the
// two sides move together when the layout changes. The JSON form carries its own type_version text
// instead.
constexpr uint8_t record_version = 0;
// One value serves both forms: the vxf reader compares the record header against it, and the JSON
// object stores it as "type", which from_json checks before it reads another member.
constexpr auto kind = uint8_t(StoreType::Path);

// Slices of slices are read recursively; deeper nesting than this is damaged data.
constexpr int max_profile_depth = 64;

// Smallest payloads: a profile is its kind byte and at least one double; a section its kind byte,
// two counts, two profiles and the smallest kind fields (a Bézier section of two controls).
constexpr uint64_t min_profile_bytes = 1 + 8;
// Comes to 3 + 2 * 9 + 5 = 26 bytes. It must stay a true lower bound: read_vxf_payload passes it
// along with the section count, and a figure above the real minimum could turn away a valid
// record. A new kind with smaller fields has to lower it.
constexpr uint64_t min_section_bytes = 3 + 2 * min_profile_bytes + 5;

// Bits of the first payload byte, part of the stored layout, so existing values cannot be
// renumbered. A path with a scaled profile, a round end and cap extensions stores 1 + 4 + 8 = 13.
// The reader tests these four bits and ignores the others.
enum Flags : uint8_t { scale_profile_flag = 1, round_start_flag = 2, round_end_flag = 4, cap_extensions_flag = 8 };

const char* const section_kind_error = "Unexpected PathSection type: invalid or corrupted file.";
const char* const profile_kind_error = "Unexpected PathInterpolator type: invalid or corrupted file.";

// --- vxf -------------------------------------------------------------------------------------------

void write_vxf_profile(std::ostream& out, const PathInterpolator& profile) {
    // The kind byte goes first because the reader picks its branch from it, and the branch alone
    // decides how many fields follow.
    out.put(static_cast<char>(profile.kind()));
    switch (profile.kind()) {
        case PathInterpolatorKind::Constant:
            write_double(out, static_cast<const ConstantPathInterpolator&>(profile).value);
            break;
        case PathInterpolatorKind::Linear:
        // The two transition kinds have the same payload, a pair of doubles; in the data just the
        // kind byte tells them apart.
        case PathInterpolatorKind::Smooth: {
            const auto& transition = static_cast<const TransitionPathInterpolator&>(profile);
            write_double(out, transition.values[0]);
            write_double(out, transition.values[1]);
            break;
        }
        case PathInterpolatorKind::Parametric: {
            const auto& parametric = static_cast<const ParametricPathInterpolator&>(profile);
            Record<Expression>::write_vxf_fields(out, parametric.expression());
            write_double(out, parametric.scaling);
            write_double(out, parametric.offset);
            break;
        }
        case PathInterpolatorKind::Slice: {
            const auto& slice = static_cast<const SlicePathInterpolator&>(profile);
            // The base is stored whole, with its own kind byte, ahead of the limits. A slice of a
            // constant takes 1 + (1 + 8) + 16 = 26 bytes. The reader recurses at the same place,
            // so moving the limits in front of the base would change the format.
            write_vxf_profile(out, slice.base());
            write_double(out, slice.limits[0]);
            write_double(out, slice.limits[1]);
            break;
        }
    }
}

// Reads n doubles; false (reported) when the data ends first.
template <std::size_t N>
bool read_doubles(VxfStream& stream, std::array<double, N>& values, ErrorHandler& errors) {
    // The whole array is read before the single check that follows, so the values mean something
    // only when the function returns true. Callers return at once on false.
    for (double& v : values) v = read_double(stream.input());
    return stream.check_input(errors);
}

// Mirror of write_vxf_profile. A null result means that the problem is already in errors, so
// callers pass the null on without adding a message. depth counts the slices around this profile
// and is 0 for the profile of a section.
std::shared_ptr<PathInterpolator> read_vxf_profile(VxfStream& stream, int depth, ErrorHandler& errors) {
    ByteReader& in = stream.input();
    const int profile_kind = in.get();
    // Checked before the switch, so that data ending here is reported as such and not as an
    // unknown profile kind.
    if (!stream.check_input(errors)) return nullptr;
    switch (profile_kind) {
        case int(PathInterpolatorKind::Constant): {
            std::array<double, 1> v{};
            if (!read_doubles(stream, v, errors)) return nullptr;
            // A constant is brought to a whole number, towards zero: a stored 12.7 is read as 12
            // and -12.7 as -12. The two values of a transition are kept as stored.
            return std::make_shared<ConstantPathInterpolator>(std::trunc(v[0]));
        }
        case int(PathInterpolatorKind::Linear):
        case int(PathInterpolatorKind::Smooth): {
            std::array<double, 2> v{};
            if (!read_doubles(stream, v, errors)) return nullptr;
            if (profile_kind == int(PathInterpolatorKind::Linear))
                return std::make_shared<LinearPathInterpolator>(v[0], v[1]);
            return std::make_shared<SmoothPathInterpolator>(v[0], v[1]);
        }
        case int(PathInterpolatorKind::Parametric): {
            Expression expression;
            if (!Record<Expression>::read_vxf_fields(stream, expression, errors)) return nullptr;
            std::array<double, 2> v{};
            if (!read_doubles(stream, v, errors)) return nullptr;
            // An invalid expression is kept: evaluating the profile reports it.
            return std::make_shared<ParametricPathInterpolator>(expression, v[0], v[1]);
        }
        case int(PathInterpolatorKind::Slice): {
            // The test sits inside the slice branch, so the limit applies to slices alone. The
            // outermost slice has depth 0 and the 64th has depth 63; its base is read at depth 64,
            // where a constant is still accepted but another slice is refused. This bounds the
            // recursion whatever the data holds.
            if (depth >= max_profile_depth) {
                errors.error(vxf_messages::nesting_too_deep);
                return nullptr;
            }
            std::shared_ptr<PathInterpolator> base = read_vxf_profile(stream, depth + 1, errors);
            if (!base) return nullptr;
            std::array<double, 2> v{};
            if (!read_doubles(stream, v, errors)) return nullptr;
            return std::make_shared<SlicePathInterpolator>(*base, v[0], v[1]);
        }
        default:
            // An unknown kind has an unknown length, so there is no way to skip it and go on; the
            // null ends the read of the whole section.
            errors.error(profile_kind_error);
            return nullptr;
    }
}

// Writes the fields common to the section kinds first, then those of the kind. Nothing in the data
// names a field or gives its length, so a change of order or type here needs the same change in
// read_vxf_section.
void write_vxf_section(std::ostream& out, const PathSection& section) {
    out.put(static_cast<char>(section.kind()));
    write_varint(out, section.min_evals);
    write_varint(out, section.max_evals);
    // Both profiles are dereferenced without a test: a section must own a width and an offset
    // before it is written. The two readers keep this rule by refusing a section that lacks
    // either.
    write_vxf_profile(out, *section.width);
    write_vxf_profile(out, *section.offset);
    switch (section.kind()) {
        case PathSectionKind::Segment: {
            const auto& segment = static_cast<const SegmentPathSection&>(section);
            write_vxf_points(out, segment.vertices());
            write_double(out, segment.bevel_join_limit);
            out.put(segment.round_joins ? 1 : 0);
            break;
        }
        case PathSectionKind::Arc: {
            const auto& arc = static_cast<const ArcPathSection&>(section);
            // The position in this list is the format: the reader takes v[0] and v[1] as the
            // endpoint delta, v[2] and v[3] as the radius, v[4] and v[5] as the center, then the
            // initial angle, final angle and rotation.
            for (double v : {arc.endpoint_delta()[0], arc.endpoint_delta()[1], arc.radius()[0], arc.radius()[1],
                             arc.center()[0], arc.center()[1], arc.initial_angle(), arc.final_angle(), arc.rotation()})
                write_double(out, v);
            break;
        }
        case PathSectionKind::Euler: {
            const auto& euler = static_cast<const EulerPathSection&>(section);
            // The integer radius is cast because the braced list needs elements of one type. It
            // travels as a double, which holds whole numbers exactly up to 2^53 in magnitude, and
            // the reader turns it back into an integer.
            for (double v : {euler.endpoint_delta()[0], euler.endpoint_delta()[1], euler.origin()[0], euler.origin()[1],
                             double(euler.radius_eff()), euler.initial_angle(), euler.final_angle(),
                             euler.euler_fraction()})
                write_double(out, v);
            break;
        }
        case PathSectionKind::Bezier:
            write_vxf_points(out, static_cast<const BezierPathSection&>(section).controls());
            break;
        case PathSectionKind::Parametric: {
            const auto& parametric = static_cast<const ParametricPathSection&>(section);
            Record<Expression>::write_vxf_fields(out, parametric.expression());
            for (double v : {parametric.origin()[0], parametric.origin()[1], parametric.rotation(), parametric.scaling()})
                write_double(out, v);
            out.put(parametric.x_reflection() ? 1 : 0);
            break;
        }
    }
}

bool corrupted(const char* what, ErrorHandler& errors) {
    errors.error(vxf_messages::corrupted(what));
    return false;
}

// Reads one section in the order write_vxf_section uses. Null means a reported error. A section
// that is not null can still come with an error, since the Euler constructor is given errors as
// well, so callers have to look at both.
std::shared_ptr<PathSection> read_vxf_section(VxfStream& stream, ErrorHandler& errors) {
    ByteReader& in = stream.input();
    const int section_kind = in.get();
    const uint64_t min_evals = read_varint(in);
    const uint64_t max_evals = read_varint(in);
    // One check covers the kind and both counts, which is why none of them is used above this
    // line.
    if (!stream.check_input(errors)) return nullptr;
    // Tested while the counts are still 64 bits wide. Without it the casts below would wrap:
    // 4294967296 would become 0, and 4294967301 would become 5.
    if (min_evals > std::numeric_limits<uint32_t>::max() || max_evals > std::numeric_limits<uint32_t>::max()) {
        corrupted("an evaluation count exceeds 32 bits", errors);
        return nullptr;
    }
    // The profiles precede the kind fields in the data, so they are read before section_kind is
    // examined. For an unknown kind, a damaged profile is therefore what gets reported first.
    std::shared_ptr<PathInterpolator> width = read_vxf_profile(stream, 0, errors);
    if (!width) return nullptr;
    std::shared_ptr<PathInterpolator> offset = read_vxf_profile(stream, 0, errors);
    if (!offset) return nullptr;
    const auto min32 = uint32_t(min_evals);
    const auto max32 = uint32_t(max_evals);
    switch (section_kind) {
        case int(PathSectionKind::Segment): {
            std::vector<Vector2i> vertices;
            if (!read_vxf_points(stream, vertices, errors)) return nullptr;
            std::array<double, 1> limit{};
            if (!read_doubles(stream, limit, errors)) return nullptr;
            const int round = in.get();
            // Any non-zero byte counts as true, so the input check has to come before the value is
            // used; otherwise a missing byte could pass for a flag.
            if (!stream.check_input(errors)) return nullptr;
            // The pieces need two vertices to be evaluated at all.
            if (vertices.size() < 2) {
                corrupted("a path segment section has fewer than 2 vertices", errors);
                return nullptr;
            }
            return std::make_shared<SegmentPathSection>(std::move(vertices), limit[0], round != 0, min32, max32,
                                                        width, offset);
        }
        case int(PathSectionKind::Arc): {
            std::array<double, 9> v{};
            if (!read_doubles(stream, v, errors)) return nullptr;
            return std::make_shared<ArcPathSection>(Vector2d{{v[0], v[1]}}, Vector2d{{v[2], v[3]}},
                                                    Vector2d{{v[4], v[5]}}, v[6], v[7], v[8], min32, max32, width,
                                                    offset);
        }
        case int(PathSectionKind::Euler): {
            std::array<double, 8> v{};
            if (!read_doubles(stream, v, errors)) return nullptr;
            int64_t radius = 0;
            // The fraction is cut towards zero before the conversion, so 2500.9 gives 2500 and
            // -2500.9 gives -2500. NaN, infinities and values that do not fit 64 bits have no
            // integer to stand for them and are refused.
            if (round_to_int64(std::trunc(v[4]), radius) != Rounding::ok) {
                corrupted("an Euler bend radius is not a finite integer", errors);
                return nullptr;
            }
            return std::make_shared<EulerPathSection>(Vector2d{{v[0], v[1]}}, Vector2d{{v[2], v[3]}}, radius, v[5],
                                                      v[6], v[7], min32, max32, width, offset, errors);
        }
        case int(PathSectionKind::Bezier): {
            std::vector<Vector2i> controls;
            if (!read_vxf_points(stream, controls, errors)) return nullptr;
            // Tested before the constructor runs, so that no Bezier section with fewer than two
            // controls is built from a record. The JSON reader holds to the same minimum.
            if (controls.size() < 2) {
                corrupted("a path Bezier section has fewer than 2 controls", errors);
                return nullptr;
            }
            return std::make_shared<BezierPathSection>(std::move(controls), min32, max32, width, offset);
        }
        case int(PathSectionKind::Parametric): {
            Expression expression;
            if (!Record<Expression>::read_vxf_fields(stream, expression, errors)) return nullptr;
            std::array<double, 4> v{};
            if (!read_doubles(stream, v, errors)) return nullptr;
            const int reflection = in.get();
            if (!stream.check_input(errors)) return nullptr;
            // An invalid expression is kept: evaluating the section reports it.
            return std::make_shared<ParametricPathSection>(expression, Vector2d{{v[0], v[1]}}, v[2], v[3],
                                                           reflection != 0, min32, max32, width, offset);
        }
        default:
            errors.error(section_kind_error);
            return nullptr;
    }
}

// Fills path in place, after the record header has been dealt with. On false the path is left half
// filled and must be dropped, as Record<Path>::read_vxf does.
bool read_vxf_payload(VxfStream& stream, Path& path, ErrorHandler& errors) {
    ByteReader& in = stream.input();
    const int flags = in.get();
    const int64_t x = read_signed_varint(in);
    const int64_t y = read_signed_varint(in);
    const int64_t width = read_signed_varint(in);
    const int64_t offset = read_signed_varint(in);
    // The five reads above share this check. Nothing is stored in the path before it, so values
    // from data that ended early never reach it.
    if (!stream.check_input(errors)) return false;
    path.scale_profile = (flags & scale_profile_flag) != 0;
    path.round_caps = {(flags & round_start_flag) != 0, (flags & round_end_flag) != 0};
    // Snapped as the constructor snaps it (the data may come from a finer grid or be damaged).
    path.end_position = snapped_to_half_grid(Vector2i{{x, y}});
    path.end_width = width;
    path.end_offset = offset;
    // The two doubles are present only when the flag is set. Without the flag cap_extensions keeps
    // what the Path constructor gave it, and reading here regardless would consume the section
    // count as part of a double.
    if (flags & cap_extensions_flag) {
        std::array<double, 2> caps{};
        if (!read_doubles(stream, caps, errors)) return false;
        path.cap_extensions = caps;
    }
    uint64_t count = 0;
    if (!stream.read_count(count, min_section_bytes, errors)) return false;
    // The count comes from the data and sizes an allocation here, before a single section has been
    // read. That is why it goes through read_count first, together with the minimum section size.
    path.path_sections.reserve(count);
    // The first damaged section ends the read: what follows cannot be located.
    for (uint64_t i = 0; i < count; ++i) {
        std::shared_ptr<PathSection> section = read_vxf_section(stream, errors);
        if (!section) return false;
        path.path_sections.push_back(std::move(section));
    }
    return true;
}

// --- JSON ------------------------------------------------------------------------------------------

json json_pair(const Vector2d& v) { return json::array({double_to_json(v[0]), double_to_json(v[1])}); }
// at() throws the library's exception when the value is not an array or has fewer than two
// elements, so a short pair cannot be taken for a pair with a default. Elements after the second
// are ignored.
Vector2d pair_from_json(const json& value) {
    return Vector2d{{json_to_double(value.at(0)), json_to_double(value.at(1))}};
}

// Member `name` of `value` as a double, as a pair of doubles, as a profile.
double real_member(const json& value, const char* name) { return read_json_member(value, name, json_to_double); }
Vector2d pair_member(const json& value, const char* name) { return read_json_member(value, name, pair_from_json); }

// Gives the name that to_json stores as "variant". Record<PathSection>::from_json compares against
// the same five spellings, so a change here must be made there too, and would leave existing JSON
// unreadable.
const char* section_variant(PathSectionKind section_kind) {
    switch (section_kind) {
        case PathSectionKind::Segment: return "segment";
        case PathSectionKind::Arc: return "arc";
        case PathSectionKind::Euler: return "euler";
        case PathSectionKind::Bezier: return "bezier";
        case PathSectionKind::Parametric: return "parametric";
    }
    // Reached only with a value outside the enumeration; the switch returns for the five kinds.
    return "";
}

// JSON counterpart of read_vxf_profile with two ways to fail: null for problems put into errors,
// and exceptions from the JSON access for values of the wrong shape. depth has the same meaning
// and limit as there.
std::shared_ptr<PathInterpolator> profile_from_json(const json& value, int depth, ErrorHandler& errors) {
    const std::string variant = read_json_member(value, "variant", json_to_string);
    // Truncated just as the vxf reader does, so a profile has the same constant whichever form it
    // was loaded from.
    if (variant == "constant")
        return std::make_shared<ConstantPathInterpolator>(std::trunc(real_member(value, "value")));
    if (variant == "linear" || variant == "smooth") {
        const Vector2d values = pair_member(value, "values");
        if (variant == "linear") return std::make_shared<LinearPathInterpolator>(values[0], values[1]);
        return std::make_shared<SmoothPathInterpolator>(values[0], values[1]);
    }
    if (variant == "parametric") {
        // Members are found by name, so the order of reading is free; the constructor, however,
        // takes the scaling before the offset.
        const double offset = real_member(value, "offset");
        const double scaling = real_member(value, "scaling");
        Expression expression;
        // The lambda fills expression through its capture. The true it returns carries no meaning;
        // it only gives read_json_member a result to hand back.
        read_json_member(value, "expression", [&](const json& fields) {
            Record<Expression>::fields_from_json(fields, expression);
            return true;
        });
        auto profile = std::make_shared<ParametricPathInterpolator>(expression, scaling, offset);
        // Stricter than the vxf reader: there an invalid expression stays in the profile, here it
        // is reported and the profile refused. Because from_json for sections needs both profiles,
        // the section around it is refused as well.
        if (!profile->valid()) {
            errors.error("Parametric interpolators must have a single independent variable and must contain at least "
                         "2 expressions [..., value, gradient]");
            return nullptr;
        }
        return profile;
    }
    if (variant == "slice") {
        // Tested before the base is looked at, so the recursion stops here. As in the vxf form, 64
        // slices inside one another are accepted and the 65th is not.
        if (depth >= max_profile_depth) {
            errors.error("Path interpolator slices are nested too deeply.");
            return nullptr;
        }
        std::shared_ptr<PathInterpolator> base = read_json_member(
            value, "base", [&](const json& item) { return profile_from_json(item, depth + 1, errors); });
        // The failed base has already reported its reason, so nothing is added here.
        if (!base) return nullptr;
        const Vector2d limits = pair_member(value, "limits");
        return std::make_shared<SlicePathInterpolator>(*base, limits[0], limits[1]);
    }
    errors.error("Invalid interpolator type: " + variant);
    return nullptr;
}

}  // namespace

// --- profiles ------------------------------------------------------------------------------------

void Record<PathInterpolator>::write_vxf(std::ostream& out, const PathInterpolator& profile) { write_vxf_profile(out, profile); }

// Entry point for a profile outside a section. It starts at depth 0, so such a profile gets the
// full nesting allowance.
std::shared_ptr<PathInterpolator> Record<PathInterpolator>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    return read_vxf_profile(stream, 0, errors);
}

// Builds an object whose "variant" tells profile_from_json which other members to expect. Slices
// recurse through "base", so the nesting of the objects follows the nesting of the profiles.
json Record<PathInterpolator>::to_json(const PathInterpolator& profile) {
    switch (profile.kind()) {
        case PathInterpolatorKind::Constant:
            // nlohmann turns a braced list into an object when its elements are pairs that start
            // with a string. The pairs of numbers go through json_pair, which asks for an array
            // explicitly and so does not depend on that rule.
            return {{"variant", "constant"},
                    {"value", double_to_json(static_cast<const ConstantPathInterpolator&>(profile).value)}};
        case PathInterpolatorKind::Linear:
        case PathInterpolatorKind::Smooth: {
            const auto& transition = static_cast<const TransitionPathInterpolator&>(profile);
            return {{"variant", profile.kind() == PathInterpolatorKind::Linear ? "linear" : "smooth"},
                    {"values", json_pair(Vector2d{{transition.values[0], transition.values[1]}})}};
        }
        case PathInterpolatorKind::Parametric: {
            const auto& parametric = static_cast<const ParametricPathInterpolator&>(profile);
            json expression;
            Record<Expression>::fields_to_json(expression, parametric.expression());
            return {{"variant", "parametric"},
                    {"expression", std::move(expression)},
                    {"scaling", double_to_json(parametric.scaling)},
                    {"offset", double_to_json(parametric.offset)}};
        }
        case PathInterpolatorKind::Slice: {
            const auto& slice = static_cast<const SlicePathInterpolator&>(profile);
            return {{"variant", "slice"},
                    {"base", to_json(slice.base())},
                    {"limits", json_pair(Vector2d{{slice.limits[0], slice.limits[1]}})}};
        }
    }
    // Becomes a JSON null through the return type. It is reached only with a kind outside the
    // enumeration.
    return nullptr;
}

std::shared_ptr<PathInterpolator> Record<PathInterpolator>::from_json(const json& value, ErrorHandler& errors) {
    return profile_from_json(value, 0, errors);
}

// --- sections ------------------------------------------------------------------------------------

void Record<PathSection>::write_vxf(std::ostream& out, const PathSection& section) { write_vxf_section(out, section); }

// Passes errors straight through, with no collector in between as for a path. A caller has to
// check errors even when it receives a section, because an Euler section may report a failure
// while it is being built.
std::shared_ptr<PathSection> Record<PathSection>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    return read_vxf_section(stream, errors);
}

json Record<PathSection>::to_json(const PathSection& section) {
    // The members shared by the section kinds are set first and those of the kind are added to the
    // same object below. The names are what from_json looks up; unlike in the vxf record, order
    // plays no part.
    json out = {{"variant", section_variant(section.kind())},
                {"min_evals", section.min_evals},
                {"max_evals", section.max_evals},
                {"width", Record<PathInterpolator>::to_json(*section.width)},
                {"offset", Record<PathInterpolator>::to_json(*section.offset)}};
    switch (section.kind()) {
        case PathSectionKind::Segment: {
            const auto& segment = static_cast<const SegmentPathSection&>(section);
            out["vertices"] = points_to_json(segment.vertices());
            out["bevel_join_limit"] = double_to_json(segment.bevel_join_limit);
            // Flags are stored as 1 or 0, not as JSON booleans, here as for x_reflection and the
            // flags of the path.
            out["round_joins"] = segment.round_joins ? 1 : 0;
            break;
        }
        case PathSectionKind::Arc: {
            const auto& arc = static_cast<const ArcPathSection&>(section);
            out["radius"] = json_pair(arc.radius());
            out["center"] = json_pair(arc.center());
            out["endpoint_delta"] = json_pair(arc.endpoint_delta());
            out["initial_angle"] = double_to_json(arc.initial_angle());
            out["final_angle"] = double_to_json(arc.final_angle());
            out["rotation"] = double_to_json(arc.rotation());
            break;
        }
        case PathSectionKind::Euler: {
            const auto& euler = static_cast<const EulerPathSection&>(section);
            // Kept as a JSON integer and read back with json_to_int64, so the radius does not pass
            // through a double as it does in the vxf record.
            out["radius_eff"] = euler.radius_eff();
            out["origin"] = json_pair(euler.origin());
            out["endpoint_delta"] = json_pair(euler.endpoint_delta());
            out["initial_angle"] = double_to_json(euler.initial_angle());
            out["final_angle"] = double_to_json(euler.final_angle());
            out["euler_fraction"] = double_to_json(euler.euler_fraction());
            break;
        }
        case PathSectionKind::Bezier:
            out["controls"] = points_to_json(static_cast<const BezierPathSection&>(section).controls());
            break;
        case PathSectionKind::Parametric: {
            const auto& parametric = static_cast<const ParametricPathSection&>(section);
            json expression;
            Record<Expression>::fields_to_json(expression, parametric.expression());
            out["expression"] = std::move(expression);
            out["origin"] = json_pair(parametric.origin());
            out["rotation"] = double_to_json(parametric.rotation());
            out["scaling"] = double_to_json(parametric.scaling());
            out["x_reflection"] = parametric.x_reflection() ? 1 : 0;
            break;
        }
    }
    return out;
}

// Reads the common members, then those that the variant calls for. There are three outcomes
// besides success: null with an error, null without one for a segment that has collapsed, and an
// exception for malformed members.
std::shared_ptr<PathSection> Record<PathSection>::from_json(const json& value, ErrorHandler& errors) {
    const std::string variant = read_json_member(value, "variant", json_to_string);
    const uint32_t min_evals = read_json_member(value, "min_evals", json_to_uint32);
    const uint32_t max_evals = read_json_member(value, "max_evals", json_to_uint32);
    // Both profiles are read, so that both report their problems.
    auto profile = [&](const json& item) { return Record<PathInterpolator>::from_json(item, errors); };
    std::shared_ptr<PathInterpolator> width = read_json_member(value, "width", profile);
    std::shared_ptr<PathInterpolator> offset = read_json_member(value, "offset", profile);
    // No message is needed: a null profile has already reported its cause. The test must come
    // before the section is built, since the writers dereference both pointers.
    if (!width || !offset) return nullptr;
    // Adapter for read_json_member, which wants a function that returns its value, while
    // points_from_json fills a vector passed to it.
    auto points = [](const json& item) {
        std::vector<Vector2i> read;
        points_from_json(item, read);
        return read;
    };
    if (variant == "segment") {
        std::vector<Vector2i> vertices = read_json_member(value, "vertices", points);
        // Repeats are removed before the size is tested, so (0,0), (0,0), (10,0) stays a valid
        // segment with two vertices, while (5,5), (5,5) shrinks to a single one. The latter
        // returns null without an error, and the path reader then leaves the section out.
        remove_consecutive_repeats(vertices);
        if (vertices.size() < 2) return nullptr;
        const double limit = real_member(value, "bevel_join_limit");
        const bool round = read_json_member(value, "round_joins", bool_from_json);
        return std::make_shared<SegmentPathSection>(std::move(vertices), limit, round, min_evals, max_evals, width,
                                                    offset);
    }
    if (variant == "arc") {
        const Vector2d radius = pair_member(value, "radius");
        const Vector2d center = pair_member(value, "center");
        const Vector2d delta = pair_member(value, "endpoint_delta");
        const double initial = real_member(value, "initial_angle");
        const double final = real_member(value, "final_angle");
        const double rotation = real_member(value, "rotation");
        // The constructor takes delta, radius, center, not the radius, center, delta order of the
        // reads above. All three are Vector2d, so a mix-up would compile.
        return std::make_shared<ArcPathSection>(delta, radius, center, initial, final, rotation, min_evals, max_evals,
                                                width, offset);
    }
    if (variant == "euler") {
        const int64_t radius = read_json_member(value, "radius_eff", json_to_int64);
        const Vector2d origin = pair_member(value, "origin");
        const Vector2d delta = pair_member(value, "endpoint_delta");
        const double initial = real_member(value, "initial_angle");
        const double final = real_member(value, "final_angle");
        const double fraction = real_member(value, "euler_fraction");
        // errors goes into the constructor because the Euler set-up can fail there. The section is
        // returned either way, and the caller learns of the failure from errors.
        return std::make_shared<EulerPathSection>(delta, origin, radius, initial, final, fraction, min_evals,
                                                  max_evals, width, offset, errors);
    }
    if (variant == "bezier") {
        // The controls are the curve's own, as the vxf record keeps them: a first control on the
        // section's start point, or two equal controls, still shape it.
        std::vector<Vector2i> controls = read_json_member(value, "controls", points);
        // Throws where a collapsed segment returns null: a null would make the path reader skip
        // the section and go on, whereas the exception breaks out of its loop over the sections.
        if (controls.size() < 2) throw JsonDataError("controls", "a Bezier section needs at least 2 controls");
        return std::make_shared<BezierPathSection>(std::move(controls), min_evals, max_evals, width, offset);
    }
    if (variant == "parametric") {
        Expression expression;
        read_json_member(value, "expression", [&](const json& fields) {
            Record<Expression>::fields_from_json(fields, expression);
            return true;
        });
        const Vector2d origin = pair_member(value, "origin");
        const double rotation = real_member(value, "rotation");
        const double scaling = real_member(value, "scaling");
        const bool reflection = read_json_member(value, "x_reflection", bool_from_json);
        auto section = std::make_shared<ParametricPathSection>(expression, origin, rotation, scaling, reflection,
                                                               min_evals, max_evals, width, offset);
        // The check needs the constructed section, which is what knows whether the expression is
        // usable. A refused one is dropped here, while the vxf reader keeps it and leaves the
        // report to evaluation.
        if (!section->valid()) {
            errors.error("Parametric paths must have a single independent variable and must contain at least 4 "
                         "expressions [..., position_x, positon_y, gradient_x, gradient_y]");
            return nullptr;
        }
        return section;
    }
    errors.error("Invalid section variant: " + variant);
    return nullptr;
}

// --- paths ---------------------------------------------------------------------------------------

void Record<Path>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Path>& path, ErrorHandler& errors) {
    // The header has to come first, since read_vxf checks it before it touches the payload. It
    // takes the path itself, and on reading it is the header call that fills in the properties.
    stream.write_record_header(out, path, record_version, errors);
    // The flags are collected before anything of the payload is written, because their byte leads
    // it and decides whether the cap extensions follow.
    uint8_t flags = 0;
    if (path->scale_profile) flags |= scale_profile_flag;
    if (path->round_caps[0]) flags |= round_start_flag;
    if (path->round_caps[1]) flags |= round_end_flag;
    // A NaN extension counts as set, so that it is written.
    const bool caps = !(path->cap_extensions[0] == 0.0) || !(path->cap_extensions[1] == 0.0);
    if (caps) flags |= cap_extensions_flag;
    out.put(static_cast<char>(flags));
    write_signed_varint(out, path->end_position[0]);
    write_signed_varint(out, path->end_position[1]);
    write_signed_varint(out, path->end_width);
    write_signed_varint(out, path->end_offset);
    // Must use the same condition as the flag. Doubles without the flag, or the flag without
    // doubles, would shift what the reader takes for the section count. Two zero extensions are
    // omitted, which saves 16 bytes.
    if (caps) {
        write_double(out, path->cap_extensions[0]);
        write_double(out, path->cap_extensions[1]);
    }
    write_varint(out, path->path_sections.size());
    // Sections are dereferenced without a test, so path_sections must hold no null pointers. Both
    // readers append a section only after checking it.
    for (const auto& section : path->path_sections) write_vxf_section(out, *section);
}

// All or nothing: one damaged section costs the whole path. That differs from from_json, which
// drops a section it cannot use and keeps the rest.
std::shared_ptr<Path> Record<Path>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    auto path = std::make_shared<Path>();
    if (!stream.read_checked_record_header(kind, record_version, path->properties, errors)) return nullptr;
    // The payload is read into a collector of its own: any error there (damaged data, a formula
    // that does not compile, a failed Euler set-up) means the stored path cannot be rebuilt.
    ErrorHandler local;
    const bool complete = read_vxf_payload(stream, *path, local);
    // Warnings are passed on before the outcome is decided, so they reach the caller whether or
    // not the path survives.
    for (const std::string& text : local.warnings) errors.warning(text);
    // Both tests are needed. complete is false when the payload could not be read to its end;
    // has_error also catches a payload read in full whose parts reported a problem while being
    // built, such as an Euler section.
    if (!complete || local.has_error()) {
        errors.error(local.message);
        return nullptr;
    }
    return path;
}

// Cap extensions are written even when they are zero, unlike in the vxf record, because from_json
// asks for the member unconditionally. store and errors are needed only for the properties.
json Record<Path>::to_json(Store& store, const std::shared_ptr<Path>& path, ErrorHandler& errors) {
    json sections = json::array();
    for (const auto& section : path->path_sections) sections.push_back(Record<PathSection>::to_json(*section));
    // A path without properties still gets the member, as null. The null is wrapped in json so
    // that both branches of the conditional have one type.
    json properties = path->properties ? Record<Properties>::to_json(store, path->properties, errors) : json(nullptr);
    return {{"type", kind},
            {"type_version", "0.0"},
            {"scale_profile", path->scale_profile ? 1 : 0},
            {"round_caps", json::array({path->round_caps[0] ? 1 : 0, path->round_caps[1] ? 1 : 0})},
            {"cap_extensions", json_pair(Vector2d{{path->cap_extensions[0], path->cap_extensions[1]}})},
            {"end_position", json::array({path->end_position[0], path->end_position[1]})},
            {"end_width", path->end_width},
            {"end_offset", path->end_offset},
            {"path_sections", std::move(sections)},
            {"properties", std::move(properties)}};
}

// A path that is not null does not mean a clean load: sections that failed are missing from it and
// their messages are in errors. Null comes back only for a wrong type or for properties that could
// not be read.
std::shared_ptr<Path> Record<Path>::from_json(const json& value, Store& store, ErrorHandler& errors) {
    if (!check_json_type(value, kind, errors)) return nullptr;
    auto path = std::make_shared<Path>();
    path->scale_profile = read_json_member(value, "scale_profile", bool_from_json);
    // at() makes a list with fewer than two flags throw instead of leaving one cap undecided.
    // Index 0 is the start of the path and 1 its end, as in the vxf flags.
    path->round_caps = read_json_member(value, "round_caps", [](const json& flags) {
        return std::array<bool, 2>{bool_from_json(flags.at(0)), bool_from_json(flags.at(1))};
    });
    const Vector2d caps = pair_member(value, "cap_extensions");
    path->cap_extensions = {caps[0], caps[1]};
    // Snapped like the vxf end position, so a path obeys the same grid rule whichever form it came
    // from.
    path->end_position = read_json_member(value, "end_position", [](const json& end) {
        return snapped_to_half_grid(Vector2i{{json_to_int64(end.at(0)), json_to_int64(end.at(1))}});
    });
    path->end_width = read_json_member(value, "end_width", json_to_int64);
    path->end_offset = read_json_member(value, "end_offset", json_to_int64);
    // Sections keep their order in the array. One that comes back null is skipped and the loop
    // goes on, which works here because JSON items have known bounds; in the vxf data the start of
    // the next section would be lost.
    read_json_member(value, "path_sections", [&](const json& sections) {
        // Checked access: a value that is not an array raises the library's type error.
        for (const json& item : sections.get_ref<const json::array_t&>())
            if (auto section = Record<PathSection>::from_json(item, errors))
                path->path_sections.push_back(std::move(section));
        return true;
    });
    // Read last, into a path that is otherwise finished; a failure here discards the path along
    // with the sections already built.
    if (!read_json_properties(value, store, path->properties, errors)) return nullptr;
    return path;
}

}  // namespace tessel
