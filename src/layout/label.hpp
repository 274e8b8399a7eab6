// The text label of a layout cell: a text placed at a point, with its placement transform.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "core/base_type.hpp"
#include "core/error_handler.hpp"
#include "core/layer.hpp"
#include "core/vector.hpp"

namespace tessel {

class CopyMemo;

// Which point of the text box sits on the origin: row × 4 + column, rows north, middle, south and
// columns west, centre, east. Codes 3, 7 and above 10 are no anchors; only a stored record can
// hold them (the vxf reader keeps the byte it reads).
enum class LabelAnchor : int32_t { NW = 0, N = 1, NE = 2, W = 4, O = 5, E = 6, SW = 8, S = 9, SE = 10 };

// "NW", "N", "NE", "W", "O", "E", "SW", "S", "SE"; empty for a code that is no anchor.
std::string_view label_anchor_name(LabelAnchor anchor);
// The anchor of one of the nine names; false (anchor untouched) for any other text.
bool label_anchor_from_name(std::string_view name, LabelAnchor& anchor);

// Store type 19; a stored object of its own, not a structure (no polygon, area or bounds). Held by
// shared pointers; owns its text. Properties and identity never take part in equality.
class Label : public BaseType {
public:
    explicit Label(std::string text = {}, const Vector2i& origin = {}, double rotation = 0.0, double scaling = 1.0,
                   LabelAnchor anchor = LabelAnchor::NW, bool x_reflection = false);
    // The same fields, a deep copy of the properties and a new identity.
    Label(const Label& other) = default;
    ~Label() override;

    // repr: `Label(text="...", origin=(x, y), anchor=NW, rotation=0, scaling=1, x_reflection=False)`,
    // origin in user units, text as stored; str: `Label "..." at (x, y)`.
    std::string to_string(bool repr) const override;

    // In place: the origin reflected across the x axis (x_reflection), scaled, turned by `rotation`
    // degrees counter-clockwise about (0, 0) — exactly for quarter turns at scaling 1 — and moved by
    // `translation` (an exact integer addition). The label's rotation becomes ±rotation + `rotation`
    // (negated under reflection), its scaling is multiplied by `scaling` and its reflection flag
    // toggled by `x_reflection`. Non-finite factors or an origin beyond the int64 range report an
    // error and change nothing.
    void transform(const Vector2i& translation, double rotation, double scaling, bool x_reflection,
                   ErrorHandler& errors);
    // Reflects across the line through axis_origin and axis_endpoint, exactly for horizontal and
    // vertical axes; coincident points change nothing. On error nothing changes.
    void mirror(const Vector2i& axis_endpoint, const Vector2i& axis_origin, ErrorHandler& errors);

    // The same origin, anchor, reflection and text, rotations equal modulo 360 and scalings within
    // 1e-16 of each other.
    friend bool operator==(const Label& a, const Label& b);

    // The copy made for this label within one deep copy: made (fields, deep-copied properties, new
    // identity) and recorded on the first request, the same object on later ones.
    std::shared_ptr<Label> copy(CopyMemo& memo) const;

    // `<g transform="translate(x y)[ rotate(r)][ scale(1 -1)][ scale(k)]"><text class="label
    // label_L_D" text-anchor=... dominant-baseline=... x="0" y="0">text</text></g>`, with the
    // scale term from `config.svg_label_scaling`; wrapped in a document showing 1 user unit around
    // the origin unless element_only.
    std::string to_svg(const Layer& layer, bool element_only) const;

    std::string text;    // any bytes
    Vector2i origin;     // grid units
    double rotation;     // degrees, counter-clockwise
    double scaling;      // magnification of the text
    LabelAnchor anchor;  // any 32-bit code; see LabelAnchor
    bool x_reflection;   // mirrored across its own x axis before the rotation
};

}  // namespace tessel
