// Generators of grating couplers: linear gratings with a varying or an explicit tooth profile, and
// focused gratings whose teeth are confocal elliptical ring sectors.
#pragma once

#include <cstdint>
#include <vector>

#include "layout/standard_cells.hpp"

namespace tessel {

class Expression;
struct ErrorHandler;

// The gratings run along +x from the origin, where the light enters; their structures carry no
// layer. Every failure is reported into `errors` and gives an empty list; besides the checks named
// below, a derived coordinate beyond the int64 range reports
// "Cell geometry lies beyond the integer coordinate range.".
//
// Fill factors are expressions of exactly one parameter, compiled by the caller; the value of the
// last entry at a position u in [0, 1] along the grating is the fill factor there. Evaluation
// changes the expression's stored values. A fill factor that is not finite reports
// "Fill factor must evaluate to a finite number.".

// An optional input taper (`linear_taper`(taper_length, taper_width, width)), then one Rectangle
// tooth per period k (0 ≤ k < num_periods) of width llround(period × fill factor at
// u = k / (max(num_periods, 2) − 1)), ending on the period boundary taper_length + (k + 1) × period;
// a tooth of width ≤ 0 is left out. Empty without an error when width ≤ 0; error
// "Expression 'fill_factor' must have a single parameter." for any other parameter count. The end
// of the last period, taper_length + num_periods × period, must lie in the int64 range (whatever
// teeth the fill factor leaves out) and num_periods must not exceed `max_cell_elements`; both are
// checked before anything is made.
StructureList grating(int64_t period, int64_t num_periods, int64_t width, Expression& fill_factor,
                      int64_t taper_length, int64_t taper_width, ErrorHandler& errors);

// An optional input taper, then from x = taper_length for each pair (gap, tooth width): the tooth
// [x + gap, x + gap + tooth width) as a Rectangle |width| tall when the tooth width is positive;
// x always advances by gap + tooth width. Pairs beyond the shorter list are ignored.
StructureList apodized_grating(const std::vector<int64_t>& gaps, const std::vector<int64_t>& widths, int64_t width,
                               int64_t taper_length, int64_t taper_width, ErrorHandler& errors);

// The shape shared by both focused gratings, in user units (µm) and degrees. Each tooth lies
// between two confocal ellipses with one focus at the origin; the sector is ±angle / 2 in angle
// mode, or in width mode the angle that spans `width` across the curve (±90 degrees when the curve
// is narrower).
struct FocusingShape {
    bool angle_mode = false;   // width_or_angle is an angle in degrees, not a width
    bool input_taper = false;  // an input taper joins the first curve to the origin
    double n_sin = 0;
    double focal_length = 0;
    double width_or_angle = 0;
    double input_width = 0;  // width of the taper's end at the origin (0 when absent)
};

// Teeth k from llround(focal_length / period) to llround((focal_length + length) / period) for the
// effective index wavelength / period + n_sin; with an input taper (when the first index is at
// least 1) first. Errors in this order: "'wavelength' must be positive.", "'period' must be
// positive.", "'focal_length' must be non-negative.", "'grating_length' must be non-negative.",
// "'width' and 'angle' must be positive.", "'input_width' must be non-negative.",
// "Expression 'fill_factor' must have a single parameter.", then "Focused grating arguments must
// be finite numbers." and "'n_sin' must be smaller in magnitude than the effective index." (no
// focusing ellipse exists otherwise); then, before anything is made, the range of the two tooth
// indices and their count (at most `max_cell_elements` teeth).
StructureList focused_grating(double wavelength, double period, double grating_length, const FocusingShape& shape,
                              Expression& fill_factor, ErrorHandler& errors);

// One tooth per entry of the equal-length lists (gaps, tooth widths, effective indices; longer
// lists are cut to the shortest), the first tooth starting at focal_length on the x axis; with an
// input taper first whenever one is asked for. Errors in this order: "'n_eff' must be a positive
// value.", "'focal_length' must be non-negative.", "'width' and 'angle' must be positive.",
// "'input_width' must be non-negative.", then "Focused grating arguments must be finite numbers."
// and "'n_sin' must be smaller in magnitude than the effective index.".
StructureList apodized_focused_grating(const std::vector<double>& gaps, const std::vector<double>& widths,
                                       const std::vector<double>& n_eff, const FocusingShape& shape,
                                       ErrorHandler& errors);

}  // namespace tessel
