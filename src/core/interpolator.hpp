// Sampled data over one or more parameters, its real sample matrix and native linear evaluation.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base_type.hpp"

namespace tessel {

class CopyMemo;
struct ErrorHandler;

// Holds sample positions, one or more real or complex value lists over them, and how they are to
// be interpolated. The core evaluates only the one-parameter linear method; every other method is
// evaluated by the scripting layer from `real_samples()`.
//
// Invariants, kept by whoever builds an interpolator and checked by `validate`: `x` holds
// `dimensions` * `samples` coordinates, every entry holds `samples` values, `parameter_names` is
// empty or has one name per dimension, and with one dimension `x` is strictly increasing.
// Whoever changes `x` or the entries of an existing object calls `invalidate_real_samples()`.
class Interpolator : public BaseType {
public:
    enum class Method : int32_t { linear = 0, barycentric = 1, cubicspline = 2, pchip = 3, akima = 4, makima = 5 };
    // How complex values are split into two real components: real and imaginary part, or
    // magnitude and phase (radians, unwrapped along the samples when there is one parameter).
    enum class Coords : int32_t { real_imag = 0, mag_phase = 1 };
    // What a query outside the sampled range gets: the end interval continued, or the end value.
    enum class Extrapolation : int32_t { extrapolate = 0, constant = 1 };

    // One value list over all samples. A real entry keeps imaginary parts 0 and never reads them.
    struct Entry {
        std::vector<std::complex<double>> values;
        bool real = false;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    Interpolator() : BaseType(StoreType::Interpolator) {}
    // Copies every field, the current matrix cache included; the copy is a new object with
    // deep-copied properties, no identity yet and no wrapper.
    Interpolator(const Interpolator& other) = default;
    Interpolator(Interpolator&& other) noexcept = default;
    // Assignment as for every stored object: a copy keeps this object's identity and wrapper and
    // takes the other's data and a copy of its properties; a move takes the data and exchanges
    // identity, properties and wrapper with the other.
    Interpolator& operator=(const Interpolator& other) = default;
    Interpolator& operator=(Interpolator&& other) noexcept = default;
    ~Interpolator() override = default;

    // repr: "Interpolator(x=[...], y=..., method=..., ...)"; short: "Interpolator for N values
    // with S samples[ and D parameters]".
    std::string to_string(bool repr) const override;

    // Real numbers per sample: one per real entry, two per complex entry.
    std::size_t real_component_count() const;
    // The real sample matrix: `samples` rows of `real_component_count()` doubles, row by row, the
    // components of each entry in entry order (real part; real and imaginary part; or magnitude
    // and phase). Built on first use and kept until invalidated; empty without entries or when an
    // entry does not hold `samples` values.
    const std::vector<double>& real_samples() const;
    // Empties the matrix cache; to be called after `x` or the entries change.
    void invalidate_real_samples();

    // One-parameter linear interpolation of `count` query positions at `queries` into `out`, which
    // must have room for `count` * `real_component_count()` doubles: the components of each query
    // in the order of a matrix row, query after query. Fills the matrix cache on first use.
    // Returns false and writes nothing when there is nothing sound to interpolate: no samples, no
    // entries, more than one dimension, or sample positions that are not finite and strictly
    // increasing. Otherwise true (also for `count` 0).
    bool evaluate_linear(const double* queries, std::size_t count, double* out) const;

    // Reports the first broken invariant as an error into `errors` and returns false; true when
    // the object is sound. Constructors and readers call it before handing an object out.
    bool validate(ErrorHandler& errors) const;

    // Steps a constructor takes on the samples it was given, in this order, before `validate`.
    // Both leave alone what they cannot work on, for `validate` to refuse, and invalidate the
    // matrix cache when they change anything.
    //
    // A lone sample (`samples` 1, `dimensions` coordinates) is spread into three around it, each
    // coordinate v becoming 0.8 v, v, 1.2 v (or 0, 0.5, 1 when |v| < 1e-16), so that every method
    // has an interval to work with; every entry repeats its value. A NaN coordinate stays NaN.
    void spread_single_sample();
    // With one parameter, orders the samples by position, equal positions keeping their given
    // order, and moves the values of every entry along. Nothing changes with several parameters,
    // when the positions are not all finite (they admit no order), or when `x` or an entry does
    // not hold one value per sample.
    void sort_samples();

    // Deep copy inside a running copy: an interpolator already copied through `memo` yields that
    // same copy, so every holder of a shared interpolator receives one shared copy.
    static std::shared_ptr<Interpolator> copy(const Interpolator& source, CopyMemo& memo);

    // Names of the enumeration values; empty for a value outside the table.
    static std::string_view method_name(Method method);
    static std::string_view coords_name(Coords coords);
    static std::string_view extrapolation_name(Extrapolation extrapolation);
    // Exact, case-sensitive lookup of a name; false (and `out` untouched) for an unknown name.
    static bool parse_method(std::string_view name, Method& out);
    static bool parse_coords(std::string_view name, Coords& out);
    static bool parse_extrapolation(std::string_view name, Extrapolation& out);

    // Same data: flags, enumerations, shape, every coordinate and value compared as doubles (NaN
    // equals nothing) and parameter names. Properties, identity and caches take no part.
    friend bool operator==(const Interpolator& a, const Interpolator& b);

    // Sample-major coordinates: coordinate j of sample i is x[i * dimensions + j].
    std::vector<double> x;
    int64_t dimensions = 0;
    int64_t samples = 0;
    std::vector<Entry> y;
    // Empty, or one name per dimension.
    std::vector<std::string> parameter_names;
    Method method = Method::linear;
    Coords coords = Coords::real_imag;
    Extrapolation extrapolation = Extrapolation::extrapolate;
    // The values were given as one list rather than a list of lists: there is one entry, and the
    // scripting layer hands out single values.
    bool scalar_value = false;
    // The real sample matrix of `real_samples()`; empty until built.
    mutable std::vector<double> real_samples_cache;

private:
    // Whether the object can be evaluated linearly, decided whenever the matrix cache is built so
    // that evaluation itself stays a binary search per query.
    mutable bool linear_ready_ = false;
};

}  // namespace tessel
