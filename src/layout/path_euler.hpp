// Euler bend sections: bends whose curvature rises linearly from zero (a clothoid), stays constant
// over a circular middle part and falls back to zero symmetrically.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "layout/path_sections.hpp"

namespace tessel {

// The bend turns from `initial_angle` to `final_angle` (degrees, polar angles of the ends about the
// equivalent circle's centre, as for arcs) and is scaled so that a circular arc through its two
// ends with the same turn has radius `radius_eff`. `euler_fraction` (0 to 1) is the share of the
// turn taken by the two spirals; 0 gives a plain circular bend.
//
// The set-up (constructors and `clone`) derives the spiral data. A turn too large for the fraction,
// or a zero turn with a positive fraction, is reported and the section falls back to a circular
// bend (fraction 0). `transform` keeps the derived data consistent without a new set-up.
class EulerPathSection final : public PathSection {
public:
    EulerPathSection(const Vector2d& endpoint_delta, const Vector2d& origin, int64_t radius_eff, double initial_angle,
                     double final_angle, double euler_fraction, uint32_t min_evals, uint32_t max_evals,
                     std::shared_ptr<PathInterpolator> width, std::shared_ptr<PathInterpolator> offset,
                     ErrorHandler& errors);
    // Starts at start and is corrected to end exactly at end.
    static std::shared_ptr<EulerPathSection> from_start_to_end(const Vector2i& start, const Vector2i& end,
                                                               int64_t radius_eff, double initial_angle,
                                                               double final_angle, double euler_fraction,
                                                               uint32_t min_evals, uint32_t max_evals,
                                                               std::shared_ptr<PathInterpolator> width,
                                                               std::shared_ptr<PathInterpolator> offset,
                                                               ErrorHandler& errors);

    bool transform(const Vector2i& translation, double rotation, double scaling, bool x_reflection,
                   ErrorHandler& errors) override;
    bool evaluate(double t, Vector2d& position, Vector2d& derivative, ErrorHandler& errors) const override;
    std::string to_string() const override;

    const Vector2d& endpoint_delta() const { return endpoint_delta_; }
    const Vector2d& origin() const { return origin_; }
    int64_t radius_eff() const { return radius_eff_; }
    double initial_angle() const { return initial_angle_; }
    double final_angle() const { return final_angle_; }
    double euler_fraction() const { return euler_fraction_; }
    // Derived: the factor from normalised units to grid units, the circle radius and the total and
    // spiral lengths in normalised units.
    double scale_factor() const { return scale_; }
    double circle_radius() const { return circle_radius_; }
    double total_length() const { return total_length_; }
    double spiral_length() const { return spiral_length_; }

private:
    std::shared_ptr<PathSection> duplicate() const override;
    uint64_t evaluation_factor() const override { return 5; }
    void after_clone() override;
    bool same_geometry(const PathSection& other) const override;
    void set_up(ErrorHandler& errors);
    // The spine at u without the end-point correction.
    Vector2d uncorrected(double u, Vector2d* derivative) const;

    Vector2d endpoint_delta_;
    Vector2d origin_;
    int64_t radius_eff_;
    double initial_angle_;
    double final_angle_;
    double euler_fraction_;
    // Derived by the set-up.
    double spiral_angle_ = 0;   // α, normalised spiral turn (radians)
    double spiral_length_ = 0;  // Ls
    double circle_radius_ = 0;  // K
    double total_length_ = 0;   // Ltot
    Vector2d circle_start_{};
    Vector2d midpoint_{};
    double scale_ = 1;
    double start_sin_ = 0;
    double start_cos_ = 1;
    double mirror_angle_ = 0;  // degrees
    // Of the mirror angle, for the second half of the bend (the angle is rarely a quarter turn, and
    // its cosine and sine would otherwise be computed at every point there).
    double mirror_cos_ = 1;
    double mirror_sin_ = 0;
    bool clockwise_ = false;
};

}  // namespace tessel
