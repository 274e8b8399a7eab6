// Width and offset profiles of path sections: functions of the section's normalised parameter s
// (0 at the section start, 1 at its end) giving a length in grid units and its derivative.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "core/expression.hpp"

namespace tessel {

struct ErrorHandler;

// Written into files: the kind byte of a profile payload.
enum class PathInterpolatorKind : int32_t { Constant = 0, Linear = 1, Smooth = 2, Parametric = 3, Slice = 4 };

// Profiles are held through shared pointers by the sections that use them; a section's clone
// clones its profiles, so scaling or shifting a cloned profile never reaches the source. The kind
// and the least number of evaluation points a profile asks of its section are fixed by the class.
// One thread at a time: the parametric kind evaluates its expression in place.
class PathInterpolator {
public:
    virtual ~PathInterpolator();

    PathInterpolatorKind kind() const { return kind_; }
    uint32_t min_evals() const { return min_evals_; }

    virtual std::shared_ptr<PathInterpolator> clone() const = 0;
    // Multiplies the profile by factor.
    virtual void scale(double factor) = 0;
    // Adds delta to the profile. With keep_sign, an end value that would cross zero (it was not
    // zero and lands on the other side) becomes 0; the parametric kind ignores keep_sign.
    virtual void shift(bool keep_sign, double delta) = 0;
    // True, with the value written, when the profile is constant (end values within 1e-16); the
    // value is then the mean of the end values. The parametric kind is never constant and leaves
    // the output alone.
    virtual bool average(double& value) const = 0;
    // Value (grid units) and derivative with respect to s. False, with the outputs untouched, after
    // an error was reported (an invalid parametric expression).
    virtual bool evaluate(double s, double& value, double& derivative, ErrorHandler& errors) const = 0;
    // "ConstantPathInterpolator(50000, min_evals=1)" and the like, numbers in the default format.
    virtual std::string to_string() const = 0;

    // Same kind and the same values within 1e-16 (parametric: equal expressions; slices: equal
    // limits and equal bases).
    friend bool operator==(const PathInterpolator& a, const PathInterpolator& b);

protected:
    PathInterpolator(PathInterpolatorKind kind, uint32_t min_evals) : kind_(kind), min_evals_(min_evals) {}
    PathInterpolator(const PathInterpolator&) = default;
    PathInterpolator& operator=(const PathInterpolator&) = delete;
    // Equality of the kind's own fields; `other` has the same kind.
    virtual bool same_values(const PathInterpolator& other) const = 0;

private:
    PathInterpolatorKind kind_;
    uint32_t min_evals_;
};

class ConstantPathInterpolator final : public PathInterpolator {
public:
    explicit ConstantPathInterpolator(double value);
    std::shared_ptr<PathInterpolator> clone() const override;
    void scale(double factor) override;
    void shift(bool keep_sign, double delta) override;
    bool average(double& value) const override;
    bool evaluate(double s, double& value, double& derivative, ErrorHandler& errors) const override;
    std::string to_string() const override;

    double value;

private:
    bool same_values(const PathInterpolator& other) const override;
};

// Shared by the linear and the smooth transition between a start and an end value.
class TransitionPathInterpolator : public PathInterpolator {
public:
    void scale(double factor) override;
    void shift(bool keep_sign, double delta) override;
    bool average(double& value) const override;

    std::array<double, 2> values;  // start, end

protected:
    TransitionPathInterpolator(PathInterpolatorKind kind, uint32_t min_evals, double start, double end)
        : PathInterpolator(kind, min_evals), values{start, end} {}
    std::string text(const char* name) const;

private:
    bool same_values(const PathInterpolator& other) const override;
};

// (b − a)·s + a.
class LinearPathInterpolator final : public TransitionPathInterpolator {
public:
    LinearPathInterpolator(double start, double end);
    std::shared_ptr<PathInterpolator> clone() const override;
    bool evaluate(double s, double& value, double& derivative, ErrorHandler& errors) const override;
    std::string to_string() const override;
};

// (3 − 2s)·(b − a)·s² + a: zero slope at both ends.
class SmoothPathInterpolator final : public TransitionPathInterpolator {
public:
    SmoothPathInterpolator(double start, double end);
    std::shared_ptr<PathInterpolator> clone() const override;
    bool evaluate(double s, double& value, double& derivative, ErrorHandler& errors) const override;
    std::string to_string() const override;
};

// A profile given by an expression of one parameter whose second-to-last entry is the value and
// last entry the derivative, in user units: value = 1e5·v·scaling + offset, derivative =
// 1e5·v′·scaling. Valid when the expression has exactly one parameter and at least two further
// entries; evaluating an invalid one reports "Invalid parametric interpolator expression.".
class ParametricPathInterpolator final : public PathInterpolator {
public:
    // Keeps its own compiled copy of the expression.
    explicit ParametricPathInterpolator(const Expression& expression, double scaling = 1.0, double offset = 0.0);
    ParametricPathInterpolator(const ParametricPathInterpolator& other);
    std::shared_ptr<PathInterpolator> clone() const override;
    void scale(double factor) override;
    void shift(bool keep_sign, double delta) override;
    bool average(double& value) const override;
    bool evaluate(double s, double& value, double& derivative, ErrorHandler& errors) const override;
    std::string to_string() const override;

    const Expression& expression() const { return expression_; }
    bool valid() const { return valid_; }

    double scaling;
    double offset;

private:
    void bind();
    bool same_values(const PathInterpolator& other) const override;

    // Evaluation stores the parameter and results in the entries.
    mutable Expression expression_;
    const double* value_ = nullptr;
    const double* derivative_ = nullptr;
    bool valid_ = false;
};

// The range [u0, u1] of another profile, stretched over [0, 1]. The derivative is the base's,
// not multiplied by u1 − u0. Owns a private clone of its base; scaling and shifting act on it.
class SlicePathInterpolator final : public PathInterpolator {
public:
    SlicePathInterpolator(const PathInterpolator& base, double u0, double u1);
    SlicePathInterpolator(const SlicePathInterpolator& other);
    std::shared_ptr<PathInterpolator> clone() const override;
    void scale(double factor) override;
    void shift(bool keep_sign, double delta) override;
    // The base's answer (its own end values, not the slice's range).
    bool average(double& value) const override;
    bool evaluate(double s, double& value, double& derivative, ErrorHandler& errors) const override;
    std::string to_string() const override;

    const PathInterpolator& base() const { return *base_; }

    std::array<double, 2> limits;  // u0, u1 in the base's parameter

private:
    bool same_values(const PathInterpolator& other) const override;

    std::shared_ptr<PathInterpolator> base_;
};

}  // namespace tessel
