// Label placement (transform and mirror), equality, memoised copies, text forms and SVG.
#include "layout/label.hpp"

#include <cmath>
#include <numbers>
#include <optional>
#include <sstream>
#include <utility>

#include "core/copy_memo.hpp"
#include "core/exact_arithmetic.hpp"
#include "core/global_config.hpp"
#include "core/saturating.hpp"
#include "layout/svg_document.hpp"
#include "core/text_utils.hpp"
#include "core/vector_text.hpp"
#include "geometry/geometry_utils.hpp"

namespace tessel {

namespace {

using std::numbers::pi;

constexpr std::string_view anchor_names[11] = {"NW", "N", "NE", "", "W", "O", "E", "", "SW", "S", "SE"};

// The part of a label that transforms change, worked on apart so that a failed step leaves the
// label as it was.
struct Placement {
    Vector2i origin;
    double rotation;
    double scaling;
    bool x_reflection;
};

bool fits_int64(int128 value) { return value == int128(saturate_to_int64(value)); }

// origin + offset, or empty when it leaves the int64 range.
std::optional<Vector2i> moved(const Vector2i& origin, int128 dx, int128 dy) {
    const int128 x = origin[0] + dx;
    const int128 y = origin[1] + dy;
    if (!fits_int64(x) || !fits_int64(y)) return std::nullopt;
    return Vector2i{{int64_t(x), int64_t(y)}};
}

bool place(Placement& p, const Vector2i& translation, double rotation, double scaling, bool x_reflection,
           ErrorHandler& errors) {
    if (!std::isfinite(rotation) || !std::isfinite(scaling)) {
        errors.error("Label transformation requires finite rotation and scaling.");
        return false;
    }
    // Turned about (0, 0) first; the translation is then added exactly, whatever its size.
    std::optional<Vector2i> origin = transform_point(p.origin, 0, 0, x_reflection, rotation, scaling);
    if (origin) origin = moved(*origin, translation[0], translation[1]);
    if (!origin) {
        errors.error("Label transformation moves the origin beyond the integer range.");
        return false;
    }
    p.origin = *origin;
    // At an exact quarter turn the scaling is 1, so the product keeps the label's scaling.
    p.scaling *= scaling;
    p.rotation = (x_reflection ? -p.rotation : p.rotation) + rotation;
    p.x_reflection = p.x_reflection != x_reflection;
    return true;
}

// Column and row of an anchor code as SVG attribute values; empty for codes that are no anchors.
std::string_view text_anchor(LabelAnchor anchor) {
    if (label_anchor_name(anchor).empty()) return {};
    constexpr std::string_view columns[3] = {"start", "middle", "end"};
    return columns[int32_t(anchor) % 4];
}

std::string_view dominant_baseline(LabelAnchor anchor) {
    if (label_anchor_name(anchor).empty()) return {};
    constexpr std::string_view rows[3] = {"text-before-edge", "central", "text-after-edge"};
    return rows[int32_t(anchor) / 4];
}

}  // namespace

std::string_view label_anchor_name(LabelAnchor anchor) {
    const auto code = int32_t(anchor);
    return code >= 0 && code <= 10 ? anchor_names[code] : std::string_view{};
}

bool label_anchor_from_name(std::string_view name, LabelAnchor& anchor) {
    if (name.empty()) return false;
    for (int32_t code = 0; code <= 10; ++code) {
        if (anchor_names[code] == name) {
            anchor = LabelAnchor(code);
            return true;
        }
    }
    return false;
}

Label::Label(std::string text_, const Vector2i& origin_, double rotation_, double scaling_, LabelAnchor anchor_,
             bool x_reflection_)
    : BaseType(StoreType::Label),
      text(std::move(text_)),
      origin(origin_),
      rotation(rotation_),
      scaling(scaling_),
      anchor(anchor_),
      x_reflection(x_reflection_) {}

Label::~Label() = default;

// --- placement ---------------------------------------------------------------------------------

void Label::transform(const Vector2i& translation, double rotation_delta, double scaling_factor, bool reflect,
                      ErrorHandler& errors) {
    Placement p{origin, rotation, scaling, x_reflection};
    if (!place(p, translation, rotation_delta, scaling_factor, reflect, errors)) return;
    origin = p.origin;
    rotation = p.rotation;
    scaling = p.scaling;
    x_reflection = p.x_reflection;
}

void Label::mirror(const Vector2i& axis_endpoint, const Vector2i& axis_origin, ErrorHandler& errors) {
    // The direction in 128 bits: the two points may lie at opposite ends of the int64 range.
    const int128 dx = int128(axis_endpoint[0]) - axis_origin[0];
    const int128 dy = int128(axis_endpoint[1]) - axis_origin[1];
    if (dx == 0 && dy == 0) return;
    Placement p{origin, rotation, scaling, x_reflection};
    const auto relative = moved(origin, -int128(axis_origin[0]), -int128(axis_origin[1]));
    if (!relative) {
        errors.error("Label transformation moves the origin beyond the integer range.");
        return;
    }
    p.origin = *relative;
    if (dy == 0) {
        if (!place(p, axis_origin, 0.0, 1.0, true, errors)) return;
    } else {
        // A vertical axis gives ±90 exactly, so both steps stay exact quarter turns.
        const double a = std::atan2(double(dy), double(dx)) / pi * 180.0;
        if (!place(p, Vector2i{}, -a, 1.0, false, errors)) return;
        if (!place(p, axis_origin, a, 1.0, true, errors)) return;
    }
    origin = p.origin;
    rotation = p.rotation;
    scaling = p.scaling;
    x_reflection = p.x_reflection;
}

// --- equality and copies -----------------------------------------------------------------------

bool operator==(const Label& a, const Label& b) {
    if (&a == &b) return true;
    return a.origin == b.origin && a.anchor == b.anchor && a.x_reflection == b.x_reflection &&
           differs_by_multiple(a.rotation, b.rotation, 360.0) && std::fabs(a.scaling - b.scaling) < 1e-16 &&
           a.text == b.text;
}

std::shared_ptr<Label> Label::copy(CopyMemo& memo) const {
    if (auto existing = memo.find(this)) return existing;
    auto result = std::make_shared<Label>(*this);
    memo.insert(this, result);
    return result;
}

// --- text forms and SVG ------------------------------------------------------------------------

std::string Label::to_string(bool repr) const {
    std::ostringstream out;
    if (repr) {
        out << "Label(text=\"" << text << "\", origin=" << user_units(origin) << ", anchor=" << label_anchor_name(anchor)
            << ", rotation=" << rotation << ", scaling=" << scaling
            << ", x_reflection=" << (x_reflection ? "True" : "False") << ')';
    } else {
        out << "Label \"" << text << "\" at " << user_units(origin);
    }
    return out.str();
}

std::string Label::to_svg(const Layer& layer, bool element_only) const {
    const Vector2d at = user_units(origin);
    std::ostringstream out;
    out << "<g transform=\"translate(" << svg_number(at[0]) << ' ' << svg_number(at[1]) << ')';
    if (rotation != 0.0) out << " rotate(" << svg_number(rotation) << ')';
    if (x_reflection) out << " scale(1 -1)";
    // A positive setting follows the label's own scaling, a negative one other than −1 is an
    // absolute factor, and 0 or −1 add nothing.
    const double g = global_config.svg_label_scaling;
    if (g > 0 && g * scaling != 1.0) {
        out << " scale(" << svg_number(g * scaling) << ')';
    } else if (g < 0 && g != -1.0) {
        out << " scale(" << svg_number(std::fabs(g)) << ')';
    }
    out << "\"><text class=\"label label_" << layer.layer << '_' << layer.datatype << "\" text-anchor=\""
        << text_anchor(anchor) << "\" dominant-baseline=\"" << dominant_baseline(anchor) << "\" x=\"0\" y=\"0\">";
    write_xml_escaped(text, out);
    out << "</text></g>";
    if (element_only) return out.str();
    const Box2d area{{{at[0] - 1.0, at[1] - 1.0}}, {{at[0] + 1.0, at[1] + 1.0}}};
    return svg_document(out.str(), area, "", "", 1.0);
}

}  // namespace tessel
