// Evaluation, scaling, shifting, comparison and text forms of path width and offset profiles.
#include "layout/path_profiles.hpp"

#include <cmath>
#include <sstream>

#include "core/error_handler.hpp"
#include "core/units.hpp"

namespace tessel {

namespace {

// Gives the width or offset of a path section as a function of a parameter s, together with its
// derivative. Constant, linear, smooth and parametric profiles compute the value themselves, while
// a slice maps s into part of another profile that it owns. Scaling and shifting change a profile
// in place, so code that needs an independent one clones it first. `average` doubles as the test
// for a constant profile, which the path code uses to choose shortcuts. Comparison checks the kind
// first, and each `same_values` relies on that for its cast.
constexpr double value_tolerance = 1e-16;

// An absolute test, whatever the magnitude of the values. NaN is close to nothing, itself
// included.
bool close(double a, double b) { return std::fabs(a - b) < value_tolerance; }

// new = old + delta; with keep_sign, a non-zero value that would land on the other side of zero
// becomes 0 (NaN counts as non-zero and not positive, so it is never clamped).
double shifted(double old, double delta, bool keep_sign) {
    // With `keep_sign`, 5 shifted by -8 gives 0 instead of -3, and -5 shifted by 8 gives 0 instead
    // of 3. A value that starts at 0 has no side to keep and moves freely.
    const double result = old + delta;
    if (keep_sign && old != 0 && result != 0 && ((old > 0) != (result > 0))) return 0;
    return result;
}

}  // namespace

PathInterpolator::~PathInterpolator() = default;

bool operator==(const PathInterpolator& a, const PathInterpolator& b) {
    // Also makes a profile holding NaN equal to itself, which the value comparison would deny.
    if (&a == &b) return true;
    // Must come before `same_values`, whose overrides cast `b` to their own type without checking.
    if (a.kind() != b.kind()) return false;
    return a.same_values(b);
}

// --- constant ----------------------------------------------------------------------------------

ConstantPathInterpolator::ConstantPathInterpolator(double v)
    : PathInterpolator(PathInterpolatorKind::Constant, 1), value(v) {}

std::shared_ptr<PathInterpolator> ConstantPathInterpolator::clone() const {
    return std::make_shared<ConstantPathInterpolator>(value);
}

void ConstantPathInterpolator::scale(double factor) { value *= factor; }

void ConstantPathInterpolator::shift(bool keep_sign, double delta) { value = shifted(value, delta, keep_sign); }

// The true result tells callers that the value holds along the whole profile, not just on average.
bool ConstantPathInterpolator::average(double& out) const {
    out = value;
    return true;
}

bool ConstantPathInterpolator::evaluate(double, double& out, double& derivative, ErrorHandler&) const {
    out = value;
    derivative = 0;
    return true;
}

std::string ConstantPathInterpolator::to_string() const {
    std::ostringstream out;
    out << "ConstantPathInterpolator(" << value << ", min_evals=" << min_evals() << ')';
    return out.str();
}

bool ConstantPathInterpolator::same_values(const PathInterpolator& other) const {
    return close(value, static_cast<const ConstantPathInterpolator&>(other).value);
}

// --- linear and smooth -------------------------------------------------------------------------

void TransitionPathInterpolator::scale(double factor) {
    values[0] *= factor;
    values[1] *= factor;
}

void TransitionPathInterpolator::shift(bool keep_sign, double delta) {
    // Each end is clamped on its own, so the slope can change: (2, 10) shifted by -5 with
    // `keep_sign` becomes (0, 5).
    values[0] = shifted(values[0], delta, keep_sign);
    values[1] = shifted(values[1], delta, keep_sign);
}

bool TransitionPathInterpolator::average(double& out) const {
    // The mean is written even when the result is false. It holds for the smooth kind too, whose
    // curve is symmetric about its midpoint.
    out = (values[0] + values[1]) * 0.5;
    return close(values[0], values[1]);
}

std::string TransitionPathInterpolator::text(const char* name) const {
    std::ostringstream out;
    out << name << '(' << values[0] << ", " << values[1] << ", min_evals=" << min_evals() << ')';
    return out.str();
}

bool TransitionPathInterpolator::same_values(const PathInterpolator& other) const {
    // Casts to the base shared by the linear and smooth kinds; the kind check in `operator==` has
    // already kept the two apart.
    const auto& o = static_cast<const TransitionPathInterpolator&>(other);
    return close(values[0], o.values[0]) && close(values[1], o.values[1]);
}

LinearPathInterpolator::LinearPathInterpolator(double start, double end)
    : TransitionPathInterpolator(PathInterpolatorKind::Linear, 2, start, end) {}

std::shared_ptr<PathInterpolator> LinearPathInterpolator::clone() const {
    return std::make_shared<LinearPathInterpolator>(values[0], values[1]);
}

bool LinearPathInterpolator::evaluate(double s, double& out, double& derivative, ErrorHandler&) const {
    // s runs from 0 to 1 and is not clamped, so values outside continue the line. From 2 to 6, s =
    // 0.25 gives 3 with derivative 4, taken per unit of s and not of length.
    const double d = values[1] - values[0];
    out = d * s + values[0];
    derivative = d;
    return true;
}

std::string LinearPathInterpolator::to_string() const { return text("LinearPathInterpolator"); }

SmoothPathInterpolator::SmoothPathInterpolator(double start, double end)
    : TransitionPathInterpolator(PathInterpolatorKind::Smooth, 5, start, end) {}

std::shared_ptr<PathInterpolator> SmoothPathInterpolator::clone() const {
    return std::make_shared<SmoothPathInterpolator>(values[0], values[1]);
}

bool SmoothPathInterpolator::evaluate(double s, double& out, double& derivative, ErrorHandler&) const {
    const double d = values[1] - values[0];
    // The cubic 3s² - 2s³ scaled to the step: from 2 to 6, s = 0.25 gives 2.5 · 4 · 0.0625 + 2 =
    // 2.625. The derivative, 4.5 there, is 0 at both ends, so the profile meets constant
    // neighbours without a kink.
    out = (3.0 - 2.0 * s) * d * s * s + values[0];
    derivative = d * 6.0 * s * (1.0 - s);
    return true;
}

std::string SmoothPathInterpolator::to_string() const { return text("SmoothPathInterpolator"); }

// --- parametric --------------------------------------------------------------------------------

ParametricPathInterpolator::ParametricPathInterpolator(const Expression& expression, double s, double o)
    : PathInterpolator(PathInterpolatorKind::Parametric, 5), scaling(s), offset(o), expression_(expression) {
    bind();
}

ParametricPathInterpolator::ParametricPathInterpolator(const ParametricPathInterpolator& other)
    : PathInterpolator(other), scaling(other.scaling), offset(other.offset), expression_(other.expression_) {
    // The pointers must be taken again from this object's own expression; copied ones would show
    // the evaluations of `other`.
    bind();
}

void ParametricPathInterpolator::bind() {
    // The copy made by the constructor is compiled, so these addresses stay valid and show every
    // later evaluation.
    valid_ = expression_.parameter_count == 1 && expression_.entries.size() >= 3;
    // The expression has to end with the value followed by its derivative. For an invalid
    // expression these pointers are never read, because `evaluate` tests `valid_` first.
    value_ = expression_.value_at(-2);
    derivative_ = expression_.value_at(-1);
}

std::shared_ptr<PathInterpolator> ParametricPathInterpolator::clone() const {
    return std::make_shared<ParametricPathInterpolator>(*this);
}

void ParametricPathInterpolator::scale(double factor) {
    // Both terms are scaled so that the whole result is: 3 · 2 + 4 = 10 at factor 0.5 becomes 3 ·
    // 1 + 2 = 5.
    scaling *= factor;
    offset *= factor;
}

// `keep_sign` has no effect: the value varies with s, so there is no single stored value to clamp.
void ParametricPathInterpolator::shift(bool, double delta) { offset += delta; }

// Leaves the output untouched and reports not constant, even for an expression that happens to be,
// so callers take their general route.
bool ParametricPathInterpolator::average(double&) const { return false; }

bool ParametricPathInterpolator::evaluate(double s, double& out, double& derivative, ErrorHandler& errors) const {
    if (!valid_) {
        errors.error("Invalid parametric interpolator expression.");
        return false;
    }
    // Writes the results into the expression's own entries, where `value_` and `derivative_`
    // point. They must be read before the next evaluation overwrites them.
    expression_.evaluate(s);
    // The expression yields user units, converted here to grid units; `offset` is in grid units
    // already and, being constant, is absent from the derivative.
    out = (*value_ * units_per_user_length) * scaling + offset;
    derivative = (*derivative_ * units_per_user_length) * scaling;
    return true;
}

std::string ParametricPathInterpolator::to_string() const {
    std::ostringstream out;
    out << "ParametricPathInterpolator(" << expression_.to_string(false) << ", " << scaling << ", " << offset
        << ", min_evals=" << min_evals() << ')';
    return out.str();
}

bool ParametricPathInterpolator::same_values(const PathInterpolator& other) const {
    const auto& o = static_cast<const ParametricPathInterpolator&>(other);
    return expression_ == o.expression_ && close(scaling, o.scaling) && close(offset, o.offset);
}

// --- slice -------------------------------------------------------------------------------------

SlicePathInterpolator::SlicePathInterpolator(const PathInterpolator& base, double u0, double u1)
    : PathInterpolator(PathInterpolatorKind::Slice, base.min_evals()), limits{u0, u1}, base_(base.clone()) {}

// Clones the base instead of sharing it, since scaling or shifting a slice changes its base and
// would otherwise change both copies.
SlicePathInterpolator::SlicePathInterpolator(const SlicePathInterpolator& other)
    : PathInterpolator(other), limits(other.limits), base_(other.base_->clone()) {}

std::shared_ptr<PathInterpolator> SlicePathInterpolator::clone() const {
    return std::make_shared<SlicePathInterpolator>(*this);
}

// Only the base holds values; the limits are parameters and stay as they are.
void SlicePathInterpolator::scale(double factor) { base_->scale(factor); }

void SlicePathInterpolator::shift(bool keep_sign, double delta) { base_->shift(keep_sign, delta); }

// On false the output is the mean of the whole base, not of the part between the limits, so it
// describes the slice only when the result is true.
bool SlicePathInterpolator::average(double& out) const { return base_->average(out); }

bool SlicePathInterpolator::evaluate(double s, double& out, double& derivative, ErrorHandler& errors) const {
    // Maps 0 to the first limit and 1 to the second: with limits 0.2 and 0.6, s = 0.25 reads the
    // base at 0.15 + 0.15 = 0.3. Limits in descending order run through the base backwards.
    return base_->evaluate(s * limits[1] + (1.0 - s) * limits[0], out, derivative, errors);
}

std::string SlicePathInterpolator::to_string() const {
    std::ostringstream out;
    out << "SlicePathInterpolator(" << base_->to_string() << ", " << limits[0] << ", " << limits[1]
        << ", min_evals=" << min_evals() << ')';
    return out.str();
}

bool SlicePathInterpolator::same_values(const PathInterpolator& other) const {
    const auto& o = static_cast<const SlicePathInterpolator&>(other);
    // Comparing the bases goes through `operator==` again, so their kinds are checked and nested
    // slices are followed down.
    return close(limits[0], o.limits[0]) && close(limits[1], o.limits[1]) && *base_ == *o.base_;
}

}  // namespace tessel
