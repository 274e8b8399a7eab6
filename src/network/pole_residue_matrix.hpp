// A rational model of an S matrix: per element, first-order terms over one shared pole list plus a
// constant term, times an optional pure delay. Evaluation, the error against sampled data, text
// forms, the dense residue arrays of the passivity code; fitting and passivity live in their own
// files (pole_residue_fit.cpp, passivity_*.cpp), stored forms in the persistence layer.
#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base_type.hpp"
#include "core/run_mark.hpp"
#include "network/s_matrix.hpp"

namespace tessel {

class Port;
class Port3D;
struct ErrorHandler;

// Store type 28. Time convention exp(-i 2 pi f t): the model is evaluated at s = -i h f (h the
// frequency scaling, f in Hz); stable poles have negative real parts; a delay d multiplies an
// element by exp(+i 2 pi f d), whatever h is.
//
// Invariant: every residue vector holds poles.size() + 1 values, the last one the constant term.
// Conjugate pairs of a real model are stored explicitly as two poles.
class PoleResidueMatrix : public BaseType {
public:
    PoleResidueMatrix() : BaseType(StoreType::PoleResidueMatrix) {}
    // New identity, properties deep-copied, every member copied, the same port objects.
    PoleResidueMatrix(const PoleResidueMatrix& other) = default;
    ~PoleResidueMatrix() override;

    // repr: PoleResidueMatrix(poles=[...], residues={...}, frequency_scaling=..., ports={...},
    // delays={...}); str: "Pole-residue matrix with N poles and M ports".
    std::string to_string(bool repr) const override;

    // The model at the given frequencies (Hz, in the given order): one element per residue key,
    // the model's ports shared. Never fails; non-finite input propagates.
    std::shared_ptr<SMatrix> evaluate(const std::vector<double>& frequencies) const;
    // sqrt(sum |data - model|^2 / F / K) over the union K of both element sets at the data's F
    // frequencies; NaN when F = 0 or both have no elements.
    double get_rms_error(const SMatrix& data) const;

    // The residues as an n_in x n_out array of residue vectors, dense[i + n_in * j] for input name
    // i and output name j (zero vectors where the model has no element). Input names ascending,
    // output names in order of first appearance along the key order. The name lists come in empty.
    void dense_residues(std::vector<ComplexSequence>& dense, std::vector<std::string>& in_names,
                        std::vector<std::string>& out_names) const;
    // The inverse: every (input, output) combination of the lists becomes an element.
    void set_dense_residues(const std::vector<ComplexSequence>& dense, const std::vector<std::string>& in_names,
                            const std::vector<std::string>& out_names);

    // Fits all elements of `data` from the starting poles (scale s = -i 2 pi f) by vector fitting
    // and fills `result`; the RMS error, or -1 after reporting to `errors`. `interrupted`, when
    // given, is asked as by is_passive; once it answers true the fit reports "Vector fitting was
    // interrupted." and `result` is left as it was.
    static double fit(bool real, bool feedthrough, bool stable, const SMatrix& data,
                      const std::vector<std::complex<double>>& poles, int64_t max_iterations, double tolerance,
                      int64_t max_stale_iterations, const DelayMap& delays, PoleResidueMatrix& result,
                      ErrorHandler& errors, const std::function<bool()>& interrupted = {});

    // Passivity: every singular value of the model at every frequency at most 1.
    bool is_passive() const;
    // The same, asking `interrupted` between the steps of the test (it must keep answering true once
    // it has); empty when it stopped the test.
    std::optional<bool> is_passive(const std::function<bool()>& interrupted) const;
    // Corrects the residues in place until passive or out of iterations (the poles stay, their real
    // parts made non-positive); the kernel's result. Margins: the constant term's and the violating
    // bands'. Once `interrupted` (asked as by is_passive) answers true, the model is put back as it
    // was on entry and the result is NaN.
    double enforce_passivity(bool real, bool feedthrough, const std::vector<double>& frequencies,
                             uint64_t max_iterations, double feedthrough_margin, double band_margin,
                             const std::function<bool()>& interrupted = {});

    std::map<PortModeKey, ComplexSequence> residues;
    ComplexSequence poles;
    // A null pointer stands for a port name without a port object.
    std::map<std::string, std::shared_ptr<Port>> ports;
    std::map<std::string, std::shared_ptr<Port3D>> ports3d;
    double frequency_scaling = 0.0;
    DelayMap delays;
    // Advanced at the end of every change of a live matrix in place (`enforce_passivity`, through a
    // `MatrixChange`), so that a time-domain model over it knows its step tables stale. Element keys
    // never change in place.
    uint64_t revision = 0;
    // Raised while a change in place is under way: the matrix is not whole, so a time-domain model
    // read meanwhile (by a signal handler the change lets run) keeps the tables it has.
    RunCount changing;
    // Counts the runs stepping time-domain models over this matrix; no change in place meanwhile.
    RunCount stepping;
};

// The span of one change of a live matrix in place: `changing` raised from construction to
// destruction, and `revision` advanced at the end, however the change ends (finished, stopped with
// the matrix put back, by an exception). Spans may nest; models follow once the outermost ends.
class MatrixChange {
public:
    explicit MatrixChange(PoleResidueMatrix& matrix) : matrix_(matrix) { marks_.raise(matrix.changing); }
    ~MatrixChange() {
        marks_.lower();
        ++matrix_.revision;
    }
    MatrixChange(const MatrixChange&) = delete;
    MatrixChange& operator=(const MatrixChange&) = delete;

private:
    PoleResidueMatrix& matrix_;
    RunMarks marks_;
};

// Whether `h` can be a model's frequency scaling: positive and finite. A scaling of 0 makes every
// element constant and a negative one mirrors the frequencies, so that time and frequency domain no
// longer describe one system. The Python constructor and the readers refuse any other value.
bool usable_frequency_scaling(double h);

// The margins every caller of `enforce_passivity` passes: the constant term's and the violating
// bands'.
inline constexpr double passivity_feedthrough_margin = 1e-6;
inline constexpr double passivity_band_margin = 1e-4;

// Equal frequency scaling, residues, poles and port maps under IEEE == (NaN is never equal);
// delays and properties are not compared.
bool pole_residue_matrices_equal(const PoleResidueMatrix& a, const PoleResidueMatrix& b);

}  // namespace tessel
