// Grating cells: linear and apodized gratings of rectangular teeth, focused and apodized focused
// gratings of elliptical ring sectors.
#include "layout/grating_cells.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <utility>

#include "core/finite_values.hpp"
#include "layout/cell_coordinates.hpp"
#include "layout/circle.hpp"
#include "core/error_handler.hpp"
#include "core/expression.hpp"
#include "layout/rectangle.hpp"

namespace tessel {

namespace {

using std::numbers::pi;

constexpr const char* single_parameter_message = "Expression 'fill_factor' must have a single parameter.";

Vector2i point(int64_t x, int64_t y) { return Vector2i{{x, y}}; }

// The fill factor at u: the value of the expression's last entry after evaluating it there.
bool fill_factor_at(Expression& fill_factor, double u, double& out, ErrorHandler& errors) {
    fill_factor.evaluate(u);
    out = *fill_factor.value_at(-1);
    if (std::isfinite(out)) return true;
    errors.error("Fill factor must evaluate to a finite number.");
    return false;
}

// --- focusing geometry -------------------------------------------------------------------------

// One focusing curve: the ellipse with a focus at the origin, semi-axes a (along x) and b, centred
// at (centre_x, 0); user units.
struct Curve {
    double a = 0;
    double b = 0;
    double center_x = 0;
};

// The confocal family of one effective index: q = n_sin / n_eff, c = 1 − q². Curve l crosses the
// positive x axis at l / (1 − q).
class Focusing {
public:
    // False, with the error reported, when c ≤ 0: no ellipse exists (its semi-axis b would be the
    // square root of a negative number).
    bool set(double n_sin, double n_eff, ErrorHandler& errors) {
        q_ = n_sin / n_eff;
        c_ = 1.0 - q_ * q_;
        if (!(c_ > 0)) {
            errors.error("'n_sin' must be smaller in magnitude than the effective index.");
            return false;
        }
        sqrt_c_ = std::sqrt(c_);
        return true;
    }

    double q() const { return q_; }

    Curve curve(double l) const {
        Curve result;
        result.a = l / c_;
        result.b = l / sqrt_c_;
        result.center_x = q_ * result.a;
        return result;
    }

private:
    double q_ = 0;
    double c_ = 1;
    double sqrt_c_ = 1;
};

// The sector of a curve of semi-axis b, in degrees, the smaller angle first.
std::pair<double, double> sector_for(const FocusingShape& shape, double b) {
    if (shape.angle_mode) return {-shape.width_or_angle / 2, shape.width_or_angle / 2};
    const double h = shape.width_or_angle / 2;
    if (b <= h) return {-90.0, 90.0};
    const double theta = std::atan2(h, std::sqrt(1 - (h / b) * (h / b)) * b) / pi * 180;
    return {-theta, theta};
}

// The tooth between two curves of one family; its coordinates go through `fit`, which the caller
// checks before keeping the tooth.
std::shared_ptr<Circle> make_tooth(const Focusing& focusing, const Curve& inner, const Curve& outer,
                                   std::pair<double, double> sector, CellCoordinates& fit) {
    const double q = focusing.q();
    const Vector2i radius = point(fit.units(outer.a), fit.units(outer.b));
    const Vector2i inner_radius = point(fit.units(inner.a), fit.units(inner.b));
    // The mean of the two ellipse centres.
    const int64_t center_x = fit.round((q * inner.a + q * outer.a) * 0.5 * units_per_user_length);
    return std::make_shared<Circle>(radius, inner_radius, point(center_x, 0), sector.first, sector.second, 0.0, 0);
}

// Exact sign of |p − c|² − |r − c|².
int compare_distances(const Vector2i& p, const Vector2i& r, const Vector2i& c) {
    const int128 px = int128(p[0]) - c[0], py = int128(p[1]) - c[1];
    const int128 rx = int128(r[0]) - c[0], ry = int128(r[1]) - c[1];
    WideSum sum;
    sum.add(exact_product(px, px));
    sum.add(exact_product(py, py));
    sum.add(-exact_product(rx, rx));
    sum.add(-exact_product(ry, ry));
    return sum.sign();
}

// The input taper: the sector of `curve` closed through its centre, with that centre vertex moved
// to the origin and widened to `input_width` there. Appended to `out` when its ring has at least
// three vertices; errors of the sector's polygon stay in `errors` and the caller goes on. False
// only when a coordinate does not fit (reported).
bool add_input_taper(const Curve& curve, std::pair<double, double> sector, double input_width, StructureList& out,
                     ErrorHandler& errors) {
    CellCoordinates fit;
    const Vector2i center = point(fit.units(curve.center_x), 0);
    const Vector2i radius = point(fit.units(curve.a), fit.units(curve.b));
    const int64_t width = fit.units(input_width);
    if (!fit.report(errors)) return false;
    const Circle shape(radius, Vector2i{}, center, sector.first, sector.second, 0.0, 0);
    Ring ring = shape.to_polygon(errors).vertices;
    if (ring.size() < 3) return true;
    // The vertex nearest to the centre: the last one unless another is strictly nearer.
    std::size_t nearest = ring.size() - 1;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i)
        if (compare_distances(ring[i], ring[nearest], center) < 0) nearest = i;
    ring[nearest] = point(0, -(width / 2));
    if (width >= 1) ring.insert(ring.begin() + std::ptrdiff_t(nearest), point(0, (width + 1) >> 1));
    out.push_back(make_snapped_polygon(std::move(ring)));
    return true;
}

// The checks both focused gratings share, in the order in which they report.
bool check_focal_length(const FocusingShape& shape, ErrorHandler& errors) {
    if (!(shape.focal_length >= 0)) {
        errors.error("'focal_length' must be non-negative.");
        return false;
    }
    return true;
}

bool check_width_and_input(const FocusingShape& shape, ErrorHandler& errors) {
    if (!(shape.width_or_angle > 0)) {
        errors.error("'width' and 'angle' must be positive.");
        return false;
    }
    if (!(shape.input_width >= 0)) {
        errors.error("'input_width' must be non-negative.");
        return false;
    }
    return true;
}

bool report_not_finite(ErrorHandler& errors) {
    errors.error("Focused grating arguments must be finite numbers.");
    return false;
}

}  // namespace

// --- linear gratings ---------------------------------------------------------------------------

StructureList grating(int64_t period, int64_t num_periods, int64_t width, Expression& fill_factor,
                      int64_t taper_length, int64_t taper_width, ErrorHandler& errors) {
    if (width <= 0) return {};
    if (fill_factor.parameter_count != 1) {
        errors.error(single_parameter_message);
        return {};
    }
    CellCoordinates fit;
    if (num_periods > 0) {
        // The last period ends at taper_length + num_periods × period: that end must fit, and the
        // count stay bounded, before anything is made.
        fit(int128(taper_length) + int128(num_periods) * period);
        if (!fit.report(errors) || !check_cell_elements(num_periods, errors)) return {};
    }
    StructureList result;
    if (auto taper = linear_taper(taper_length, taper_width, width)) result.push_back(std::move(taper));
    const double du = 1.0 / double(std::max<int64_t>(num_periods, 2) - 1);
    for (int64_t k = 0; k < num_periods; ++k) {
        double f = 0;
        if (!fill_factor_at(fill_factor, double(k) * du, f, errors)) return {};
        const int64_t tooth = fit.round(double(period) * f);
        if (!fit.report(errors)) return {};
        if (tooth <= 0) continue;
        // Each tooth ends on a period boundary, its gap before it.
        const int64_t x = fit(int128(taper_length) + (int128(k) + 1) * period - tooth / 2);
        if (!fit.report(errors)) return {};
        result.push_back(std::make_shared<Rectangle>(point(x, 0), point(tooth, width), 0.0));
    }
    return result;
}

StructureList apodized_grating(const std::vector<int64_t>& gaps, const std::vector<int64_t>& widths, int64_t width,
                               int64_t taper_length, int64_t taper_width, ErrorHandler& errors) {
    StructureList result;
    if (auto taper = linear_taper(taper_length, taper_width, width)) result.push_back(std::move(taper));
    const std::size_t count = std::min(gaps.size(), widths.size());
    CellCoordinates fit;
    int128 x = taper_length;
    for (std::size_t k = 0; k < count; ++k) {
        const int128 start = x + gaps[k];
        const int64_t tooth = widths[k];
        if (tooth > 0) {
            const int64_t center = fit(start + (tooth >> 1));
            if (!fit.report(errors)) return {};
            result.push_back(std::make_shared<Rectangle>(point(center, 0), point(tooth, width), 0.0));
        }
        // A non-positive tooth makes nothing but still moves the position by its width. The
        // position stays within the int64 range so that the sum cannot overflow.
        x = fit(start + tooth);
        if (!fit.report(errors)) return {};
    }
    return result;
}

// --- focused gratings --------------------------------------------------------------------------

StructureList focused_grating(double wavelength, double period, double grating_length, const FocusingShape& shape,
                              Expression& fill_factor, ErrorHandler& errors) {
    if (!(wavelength > 0)) {
        errors.error("'wavelength' must be positive.");
        return {};
    }
    if (!(period > 0)) {
        errors.error("'period' must be positive.");
        return {};
    }
    if (!check_focal_length(shape, errors)) return {};
    if (!(grating_length >= 0)) {
        errors.error("'grating_length' must be non-negative.");
        return {};
    }
    if (!check_width_and_input(shape, errors)) return {};
    if (fill_factor.parameter_count != 1) {
        errors.error(single_parameter_message);
        return {};
    }
    if (!all_finite({wavelength, period, grating_length, shape.n_sin, shape.focal_length, shape.width_or_angle,
                     shape.input_width})) {
        report_not_finite(errors);
        return {};
    }

    const double n_eff = wavelength / period + shape.n_sin;
    Focusing focusing;
    if (!focusing.set(shape.n_sin, n_eff, errors)) return {};
    const double pitch = wavelength / n_eff;
    CellCoordinates fit;
    if (!std::isfinite(pitch)) fit.refuse();
    const int64_t first = fit.round(shape.focal_length / period);
    const int64_t last = fit.round((shape.focal_length + grating_length) / period);
    if (!fit.report(errors) || !check_cell_elements(int128(last) - first + 1, errors)) return {};

    StructureList result;
    if (shape.input_taper && first >= 1) {
        double f0 = 0;
        if (!fill_factor_at(fill_factor, 0.0, f0, errors)) return {};
        const Curve curve = focusing.curve((std::max(f0, 0.0) + double(first) - 1) * pitch);
        if (!add_input_taper(curve, sector_for(shape, curve.b), shape.input_width, result, errors)) return {};
    }
    const double du = last > first ? 1.0 / double(last - first) : 1.0;
    for (int64_t k = first;; ++k) {
        double f = 0;
        if (!fill_factor_at(fill_factor, double(k - first) * du, f, errors)) return {};
        const Curve inner = focusing.curve((double(k) + std::min(f, 0.0)) * pitch);
        const Curve outer = focusing.curve((double(k) + std::max(f, 0.0)) * pitch);
        auto tooth = make_tooth(focusing, inner, outer, sector_for(shape, outer.b), fit);
        if (!fit.report(errors)) return {};
        result.push_back(std::move(tooth));
        if (k == last) break;
    }
    return result;
}

StructureList apodized_focused_grating(const std::vector<double>& gaps, const std::vector<double>& widths,
                                       const std::vector<double>& n_eff, const FocusingShape& shape,
                                       ErrorHandler& errors) {
    for (double index : n_eff) {
        if (!(index > 0)) {
            errors.error("'n_eff' must be a positive value.");
            return {};
        }
    }
    if (!check_focal_length(shape, errors) || !check_width_and_input(shape, errors)) return {};
    if (!all_finite({shape.n_sin, shape.focal_length, shape.width_or_angle, shape.input_width}) ||
        !all_finite(gaps) || !all_finite(widths) || !all_finite(n_eff)) {
        report_not_finite(errors);
        return {};
    }
    std::vector<Focusing> families(n_eff.size());
    for (std::size_t k = 0; k < n_eff.size(); ++k)
        if (!families[k].set(shape.n_sin, n_eff[k], errors)) return {};

    const std::size_t count = std::min({gaps.size(), widths.size(), n_eff.size()});
    if (count == 0) return {};
    // The curve of one family through the point x on the positive x axis.
    auto through = [&](std::size_t k, double x) { return families[k].curve(x * (n_eff[k] - shape.n_sin) / n_eff[k]); };

    StructureList result;
    double x = shape.focal_length - gaps[0];
    if (shape.input_taper) {
        const Curve curve = through(0, x);
        if (!add_input_taper(curve, sector_for(shape, curve.b), shape.input_width, result, errors)) return {};
    }
    CellCoordinates fit;
    for (std::size_t k = 0; k < count; ++k) {
        x += gaps[k];
        const double start = x;
        const double end = start + widths[k];
        if (end > start) {
            const Curve inner = through(k, start);
            const Curve outer = through(k, end);
            // The sector spans the width on the innermost curve that is wider than it.
            const double half = shape.width_or_angle / 2;
            const double b = (!shape.angle_mode && half < inner.b) ? inner.b : outer.b;
            auto tooth = make_tooth(families[k], inner, outer, sector_for(shape, b), fit);
            if (!fit.report(errors)) return {};
            result.push_back(std::move(tooth));
        }
        x = end;
    }
    return result;
}

}  // namespace tessel
