// Time-domain models: keys and paths of a pole-residue matrix, discretisation, delay splits, the step.
#include "network/time_domain_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "core/circle_constants.hpp"
#include "core/error_handler.hpp"
#include "core/text_utils.hpp"
#include "network/network_elements.hpp"
#include "network/pole_residue_matrix.hpp"

namespace tessel {

namespace {

// Simulates a pole-residue matrix step by step in time. build_paths turns the residues into paths
// grouped by input, set_time_step computes the pole coefficients and delay splits, and
// update_step_tables copies both into the packed arrays that advance reads. advance moves the pole
// states of the active inputs, sums them per path and sends the sums through ring-buffer delay
// lines to the outputs. A change of paths or coefficients must end in update_step_tables, or the
// steps go on with the old numbers. follow_matrix rebuilds all of this for a new matrix revision
// and carries the state over by name.
constexpr double tolerance = 1e-16;

// A NaN counts as nonzero, so it starts an idle key in advance instead of being dropped; 0.0 and
// -0.0 do not.
bool is_nonzero(std::complex<double> z) { return z.real() != 0.0 || z.imag() != 0.0 || z != z; }

bool all_zero(const ComplexSequence& values) {
    return std::all_of(values.begin(), values.end(), [](std::complex<double> z) { return z == 0.0; });
}

// The inner loops of the step work on the real and imaginary parts of two values at a time. Each
// part is formed as the compiler's complex multiply forms it (real ac - bd, imaginary ad + bc) and
// summed in the order of the plain complex loops, so the results are the same bits. The
// multiply's NaN recovery acts only when both parts of a product are NaN, which finite operands
// never give; a result that is not finite is computed again with complex arithmetic.
using Pair = double __attribute__((vector_size(16)));

Pair splat(double x) { return Pair{x, x}; }

// Whole 16-byte moves: a value written in two halves and read back whole (or the reverse) would
// stall the processor's store forwarding.
Pair load_pair(const std::complex<double>* z) {
    Pair p;
    std::memcpy(&p, static_cast<const void*>(z), sizeof p);
    return p;
}

void store_pair(std::complex<double>* z, Pair p) { std::memcpy(static_cast<void*>(z), &p, sizeof p); }

// A line in age order, oldest first.
ComplexSequence line_in_age_order(const ComplexSequence& buffer, uint64_t offset, uint64_t length, uint64_t head) {
    // The head is the ring index of the oldest value: with length 4 and head 3 the positions are
    // read as 3, 0, 1, 2. Length 0 gives an empty sequence and never reaches the modulo.
    ComplexSequence values(length);
    for (uint64_t k = 0; k < length; ++k) values[k] = buffer[offset + (head + k) % length];
    return values;
}

}  // namespace

// A whole delay of 3 steps keeps 3 values. A delay of 2.5 steps (delay_steps 2) is interpolated
// from values up to 4 steps old and keeps 2 + 2 = 4. One below a single step, such as 0.3, needs
// just the previous value.
uint64_t TimeDomainModel::Path::line_length() const {
    if (delay_fraction == 0.0) return delay_steps;
    return delay_steps > 0 ? delay_steps + 2 : 1;
}

// How many values advance weighs: 0 is a plain delay, 2 the linear case below one step, 4 the
// cubic case. This has to agree with the weights from split_delay and with line_length.
uint32_t TimeDomainModel::Path::taps() const {
    if (delay_fraction == 0.0) return 0;
    return delay_steps > 0 ? 4 : 2;
}

TimeDomainModel::TimeDomainModel(std::shared_ptr<PoleResidueMatrix> matrix, double time_step_, ErrorHandler& errors)
    : BaseType(StoreType::TimeDomainModel), pole_residue_matrix(std::move(matrix)) {
    // set_time_step walks the paths, so they must exist first. If it refuses the step, the object
    // is still constructed and the failure shows only in the error handler.
    build_paths();
    set_time_step(time_step_, errors);
}

TimeDomainModel::TimeDomainModel(std::shared_ptr<PoleResidueMatrix> matrix, const StateMap& states,
                                 const OutputMap& outputs, double time_step_, ErrorHandler& errors)
    : TimeDomainModel(std::move(matrix), time_step_, errors) {
    // Loaded last, because the time step settles how long the delay lines are.
    load_state(states, outputs);
}

TimeDomainModel::~TimeDomainModel() = default;

// Zero is allowed and stands for no time step; NaN, infinities and negative values are refused.
bool TimeDomainModel::storable_time_step(double h) { return std::isfinite(h) && h >= 0; }

bool TimeDomainModel::split_delay(double delay, double h, Path& path) {
    // The path is made undelayed before anything can be refused. build_paths ignores the return
    // value and relies on this.
    path.delay_steps = 0;
    path.delay_fraction = 0.0;
    path.weights = {1.0, 0.0, 0.0, 0.0};
    const double b = delay / h;
    // Refused before any conversion to an integer, which would overflow for huge (or infinite) b.
    if (b > double(max_line_length - 2)) return false;
    const double a = std::round(b);
    // A delay within a relative 1e-9 of a whole number of steps counts as whole, so rounding in
    // the division does not switch interpolation on. For b = 1000.0000005 the distance 5e-7 is
    // below 1000 * 1e-9 = 1e-6, which gives 1000 steps. Negative delays pass both branches and
    // stay undelayed.
    if (std::max(a, 1.0) * 1e-9 >= std::fabs(b - a)) {
        if (a > 0) path.delay_steps = uint64_t(a);
    } else if (b > 0) {
        const double whole = std::floor(b);
        const double f = b - whole;
        path.delay_steps = uint64_t(whole);
        path.delay_fraction = f;
        if (path.delay_steps >= 1) {
            // Cubic Lagrange weights for four neighbouring values, newest first, with x counted
            // from the newest. For b = 2.5, f is 0.5 and x is 1.5: the weights are -0.0625,
            // 0.5625, 0.5625, -0.0625 for values 1, 2, 3 and 4 steps old. They sum to 1, so a
            // constant signal passes unchanged.
            const double x = 1.0 + f;
            path.weights = {-(x - 1) * (x - 2) * (x - 3) / 6, x * (x - 2) * (x - 3) / 2, -x * (x - 1) * (x - 3) / 2,
                            x * (x - 1) * (x - 2) / 6};
        } else {
            // Below one step the cubic would need a value from the future, so the current and the
            // previous value are mixed linearly: b = 0.3 gives 0.7 and 0.3.
            path.weights = {1.0 - f, f, 0.0, 0.0};
        }
    }
    return true;
}

void TimeDomainModel::build_paths() {
    const PoleResidueMatrix& m = *pole_residue_matrix;
    matrix_revision = m.revision;
    const uint64_t pole_total = m.poles.size();
    std::set<std::string> names;
    // Names are collected from all residue entries, also from those that are zero and give no
    // path, so a key keeps its place in inputs and outputs whatever its numbers are. The set puts
    // them in sorted order.
    for (const auto& [key, values] : m.residues) {
        names.insert(key.first);
        names.insert(key.second);
    }
    keys.assign(names.begin(), names.end());
    key_index.clear();
    for (uint64_t i = 0; i < keys.size(); ++i) key_index.emplace(keys[i], i);
    // One block per key: a state for each pole, then the last input. The final residue of a path
    // multiplies that last slot, so one sum over the block covers the poles and the direct term.
    state.assign(keys.size() * (pole_total + 1), 0.0);
    scratch_state.assign(state.size(), 0.0);
    active.assign(keys.size(), 0);
    scratch_active.assign(keys.size(), 0);

    paths.clear();
    for (const auto& [key, values] : m.residues) {
        if (values.empty() || all_zero(values)) continue;
        Path path;
        path.input_index = key_index.at(key.first);
        path.output_index = key_index.at(key.second);
        path.residues = values;
        path.input_key = key.first;
        path.output_key = key.second;
        if (time_step > 0) {
            const auto delay = m.delays.find(key);
            // The time step in force was accepted for the delays it met; a delay beyond the bound
            // that the matrix gained since leaves its path undelayed rather than allocating.
            split_delay(delay == m.delays.end() ? 0.0 : delay->second, time_step, path);
        }
        paths.push_back(std::move(path));
    }
    // advance treats the paths of one input as a run of neighbours, so equal inputs must stand
    // together. Stability keeps the order within a run fixed, and with it the order in which sums
    // are added to an output.
    std::stable_sort(paths.begin(), paths.end(),
                     [](const Path& a, const Path& b) { return a.input_index < b.input_index; });
    // All paths get the room of the longest line, so the line of path j starts at j * line_stride.
    line_stride = 1;
    for (const Path& path : paths) line_stride = std::max(line_stride, path.line_length());
    line_heads.assign(paths.size(), 0);
    line_buffer.assign(paths.size() * line_stride, 0.0);
    update_step_tables();
}

bool TimeDomainModel::follow_matrix(ErrorHandler& errors) {
    // A matrix in the middle of a change is not whole: the tables follow once the change ends.
    if (matrix_revision == pole_residue_matrix->revision || pole_residue_matrix->changing) return true;
    // State and lines are saved under their names, because a matrix that gains or loses keys
    // shifts the indices.
    const StateMap states = state_map();
    const OutputMap outputs = output_map();
    const double h = time_step;
    // A model whose time step was set back to 0 keeps its zero coefficients, one built without a
    // time step has none: the two differ, as they did before the change.
    const bool zero_coefficients = h == 0 && !coefficients.empty();
    // With a time step of 0, set_time_step below does not take a nonzero h for the step already in
    // force, and it has no old time base to resample from. Emptying the coefficients makes
    // update_step_tables write zeros instead of reusing numbers that belong to the former poles.
    time_step = 0.0;
    coefficients.clear();
    build_paths();
    if (zero_coefficients) {
        coefficients.assign(3 * pole_residue_matrix->poles.size(), 0.0);
        update_step_tables();
    }
    if (!set_time_step(h, errors)) return false;
    // Must come after set_time_step, which fixes the line lengths and refills the line buffer;
    // anything loaded earlier would be lost.
    load_state(states, outputs);
    return true;
}

TimeDomainModel::RunStart TimeDomainModel::begin_run(RunMarks& marks, ErrorHandler& errors) {
    // The model's own mark comes first, so that the tables are not rebuilt under a run already in
    // progress. The result of marking the matrix is not looked at: a matrix marked by another run
    // does not make this one busy.
    if (!marks.raise(stepping)) return RunStart::busy;
    if (!follow_matrix(errors)) return RunStart::fault;
    marks.raise(pole_residue_matrix->stepping);
    return RunStart::ready;
}

bool TimeDomainModel::set_time_step(double h, ErrorHandler& errors) {
    if (h == time_step) return true;
    const PoleResidueMatrix& m = *pole_residue_matrix;
    const uint64_t pole_total = m.poles.size();
    // Zero turns stepping off, since step_single and the native step refuse it. State, splits and
    // lines are kept, but the next nonzero step sees h0 = 0 and starts with zeroed lines.
    if (h == 0) {
        time_step = h;
        coefficients.assign(3 * pole_total, 0.0);
        update_step_tables();
        return true;
    }

    // New splits first, so that a refused time step leaves the model as it was.
    std::vector<Path> split(paths.size());
    uint64_t stride = 1;
    for (std::size_t j = 0; j < paths.size(); ++j) {
        const auto delay = m.delays.find({paths[j].input_key, paths[j].output_key});
        if (!split_delay(delay == m.delays.end() ? 0.0 : delay->second, h, split[j])) {
            errors.error("The delay of path ('" + paths[j].input_key + "', '" + paths[j].output_key +
                         "') needs a delay line longer than " + std::to_string(max_line_length) +
                         " time steps.");
            return false;
        }
        stride = std::max(stride, split[j].line_length());
    }
    // Dividing the limit, rather than multiplying the stride, cannot overflow, and the test for
    // empty paths guards the divisor.
    if (!paths.empty() && stride > max_line_buffer / paths.size()) {
        errors.error("The delay lines of the time-domain model need more than " + std::to_string(max_line_buffer) +
                     " samples in total.");
        return false;
    }

    const double h0 = time_step;
    time_step = h;
    coefficients.assign(3 * pole_total, 0.0);
    // The step length in the scaled time of the poles, so that delta * p is the exponent by which
    // a pole evolves in one step.
    const double delta = two_pi * h / m.frequency_scaling;
    for (uint64_t k = 0; k < pole_total; ++k) {
        const std::complex<double> p = m.poles[k];
        const std::complex<double> z = delta * p;
        const std::complex<double> e = std::exp(z);
        coefficients[k] = e;
        if (z == 0.0) {
            // The limit of both formulas as z p goes to 0 (a pole at the origin): the trapezoidal rule.
            coefficients[pole_total + k] = delta / 2;
            coefficients[2 * pole_total + k] = delta / 2;
        } else {
            // Exact integration of a pole whose input runs linearly from the last value to the new
            // one: this factor weighs the new input, the next one the last input. With delta = 1
            // and p = -1, e is 0.3679 and the factors are 0.3679 and 0.2642; together they give
            // 0.6321 = 1 - e, the response to a constant input.
            coefficients[pole_total + k] = (e - 1.0 - z) / (z * p);
            coefficients[2 * pole_total + k] = ((z - 1.0) * e + 1.0) / (z * p);
        }
    }

    std::vector<ComplexSequence> resampled(paths.size());
    for (std::size_t j = 0; j < paths.size(); ++j) {
        Path& path = paths[j];
        const uint64_t old_length = path.line_length();
        // Reads with the old length, stride and head. The path's split is therefore overwritten
        // only below, and stride and heads only after the loop.
        const ComplexSequence old_line =
            line_in_age_order(line_buffer, j * line_stride, old_length, old_length ? line_heads[j] : 0);
        path.delay_steps = split[j].delay_steps;
        path.delay_fraction = split[j].delay_fraction;
        path.weights = split[j].weights;
        const uint64_t new_length = path.line_length();
        if (h0 > 0 && old_length > 0) {
            ComplexSequence& line = resampled[j];
            line.resize(new_length);
            for (uint64_t k = 0; k < new_length; ++k) {
                // Position of new sample k in the old line, counted from the oldest value.
                // Doubling the step turns a whole delay of 4 steps into 2, and the samples come
                // from old positions 0 and 2. Halving it gives positions 0, 0.5, 1 and so on, with
                // 0.5 the mean of its two neighbours. Positions past the end repeat the newest
                // value.
                const double e = double(k) * h / h0;
                const double g = std::floor(e);
                // Time steps of opposite signs never both have lines (one delay would be negative);
                // kept so that no position can index before the line.
                if (!(g >= 0)) {
                    line[k] = old_line[0];
                } else if (g >= double(old_length)) {
                    line[k] = old_line[old_length - 1];
                } else {
                    const auto gi = uint64_t(g);
                    line[k] = gi + 1 < old_length ? (e - g) * old_line[gi + 1] + (1.0 - (e - g)) * old_line[gi]
                                                  : old_line[gi];
                }
            }
        }
    }
    // The heads return to 0 because the resampled lines are stored oldest first. Lines without old
    // values to resample start as zeros.
    line_stride = stride;
    line_heads.assign(paths.size(), 0);
    line_buffer.assign(paths.size() * line_stride, 0.0);
    for (std::size_t j = 0; j < paths.size(); ++j)
        std::copy(resampled[j].begin(), resampled[j].end(), line_buffer.begin() + j * line_stride);
    update_step_tables();
    return true;
}

void TimeDomainModel::update_step_tables() {
    const uint64_t pole_total = pole_residue_matrix->poles.size();
    pole_count = pole_total;
    step_coefficients.assign(3 * pole_total, 0.0);
    // Right after build_paths the coefficients may be empty or sized for another pole count; the
    // table then stays zero.
    if (coefficients.size() == 3 * pole_total)
        for (uint64_t k = 0; k < pole_total; ++k) {
            step_coefficients[3 * k] = coefficients[k];
            step_coefficients[3 * k + 1] = coefficients[pole_total + k];
            step_coefficients[3 * k + 2] = coefficients[2 * pole_total + k];
        }
    path_steps.resize(paths.size());
    path_sums.assign(paths.size(), 0.0);
    pole_scratch.assign(pole_total + 1, 0.0);
    // Per two poles: (alpha re, alpha im, beta re, beta im, gamma re, gamma im), each for both.
    pole_pairs.assign(6 * (pole_total + 1), 0.0);
    double* pairs = pole_pairs.data();
    for (uint64_t k = 0; k < pole_total; ++k)
        for (int c = 0; c < 3; ++c) {
            // Twelve doubles serve two poles, and the two lanes of each vector belong to
            // neighbouring poles. For pole 3 the imaginary part of the second coefficient lands at
            // 12 * 1 + 4 * 1 + 2 + 1 = 19. An odd last pole leaves its spare lane at zero.
            pairs[12 * (k / 2) + 4 * c + k % 2] = step_coefficients[3 * k + c].real();
            pairs[12 * (k / 2) + 4 * c + 2 + k % 2] = step_coefficients[3 * k + c].imag();
        }
    residue_table.assign(paths.size() * (pole_total + 1), 0.0);
    for (std::size_t j = 0; j < paths.size(); ++j) {
        const Path& path = paths[j];
        PathStep& step = path_steps[j];
        step.input = uint32_t(path.input_index);
        step.output = uint32_t(path.output_index);
        step.line_length = uint32_t(path.line_length());
        step.residue_offset = uint32_t(j * (pole_total + 1));
        step.taps = path.taps();
        step.weights = path.weights;
        // A short residue vector is padded with zeros and a long one is cut, so the step can read
        // pole_total + 1 values for each path without checking.
        const std::size_t count = std::min<std::size_t>(pole_total + 1, path.residues.size());
        std::copy_n(path.residues.begin(), count, residue_table.begin() + j * (pole_total + 1));
    }
    // Term k of path j at k * N + j, real parts then imaginary parts.
    const std::size_t terms = residue_table.size();
    residue_parts.assign(2 * terms, 0.0);
    for (std::size_t j = 0; j < paths.size(); ++j)
        for (uint64_t k = 0; k <= pole_total; ++k) {
            // For one term the values of paths j and j + 1 lie side by side, which lets sum_paths
            // load both with a single 16-byte copy.
            residue_parts[k * paths.size() + j] = residue_table[j * (pole_total + 1) + k].real();
            residue_parts[terms + k * paths.size() + j] = residue_table[j * (pole_total + 1) + k].imag();
        }
}

void TimeDomainModel::advance(const std::complex<double>* inputs, std::complex<double>* outputs,
                              bool update_state) {
    const uint64_t key_count = keys.size();
    const uint64_t block = pole_count + 1;
    // Both arrays hold one value per key and must not overlap, since the outputs are cleared
    // before the inputs are read.
    std::fill_n(outputs, key_count, std::complex<double>(0.0));
    std::complex<double>* x = state.data();
    uint8_t* on = active.data();
    // A trial step works on copies of the state and leaves the lines and heads alone. It still
    // writes the shared scratch arrays, so two steps of one model must not run at the same time,
    // even if both are trials.
    if (!update_state) {
        std::copy(state.begin(), state.end(), scratch_state.begin());
        std::copy(active.begin(), active.end(), scratch_active.begin());
        x = scratch_state.data();
        on = scratch_active.data();
    }
    const std::complex<double>* c = step_coefficients.data();
    for (uint64_t i = 0; i < key_count; ++i) {
        const std::complex<double> u = inputs[i];
        std::complex<double>* xi = x + i * block;
        if (on[i]) {
            // Taken out before the slot is overwritten with the new input below. If advance_poles
            // returns false it has not changed the block, so the plain loop can start from the
            // same values.
            const std::complex<double> last = xi[pole_count];
            if (!advance_poles(xi, u, last))
                for (uint64_t k = 0; k < pole_count; ++k)
                    xi[k] = c[3 * k] * xi[k] + c[3 * k + 1] * u + c[3 * k + 2] * last;
            xi[pole_count] = u;
        } else if (is_nonzero(u)) {
            // An idle key has zero states and a zero last input, so just the term of the new input
            // remains. From here on the key stays active, also when its input returns to zero,
            // because its poles still ring.
            for (uint64_t k = 0; k < pole_count; ++k) xi[k] = c[3 * k + 1] * u;
            on[i] = 1;
            xi[pole_count] = u;
        }
    }
    const std::size_t path_total = path_steps.size();
    for (std::size_t j = 0; j < path_total;) {
        const uint32_t input = path_steps[j].input;
        std::size_t end = j + 1;
        while (end < path_total && path_steps[end].input == input) ++end;
        // An idle input contributes nothing, so its whole run of paths is skipped and their lines
        // do not move.
        if (!on[input]) {
            j = end;
            continue;
        }
        const std::complex<double>* xi = x + input * block;
        // On false the fallback recomputes the sums of the whole run, including those that were
        // finite.
        if (!sum_paths(xi, j, end))
            for (std::size_t q = j; q < end; ++q) {
                const std::complex<double>* r = residue_table.data() + path_steps[q].residue_offset;
                std::complex<double> d = 0.0;
                for (uint64_t k = 0; k <= pole_count; ++k) d += xi[k] * r[k];
                path_sums[q] = d;
            }
        for (; j < end; ++j) {
            const PathStep& step = path_steps[j];
            // Pairs again: real weights scale both parts alike, as the complex operators do.
            const Pair d = load_pair(path_sums.data() + j);
            std::complex<double>* out = outputs + step.output;
            const uint64_t length = step.line_length;
            // An undelayed path adds its sum directly and has no line to maintain. Outputs are
            // added to, not assigned, as several paths can end at the same key.
            if (length == 0) {
                store_pair(out, load_pair(out) + d);
                continue;
            }
            std::complex<double>* line = line_buffer.data() + j * line_stride;
            const uint64_t t = line_heads[j];
            // Ring position t + k for k <= 3: the head is below the length and a line read three
            // ahead is at least 3 long, so one subtraction wraps it (a division costs far more).
            const auto ahead = [t, length](uint64_t k) { return t + k >= length ? t + k - length : t + k; };
            // Copied before the new sum replaces it in the ring.
            const Pair oldest = load_pair(line + t);
            const std::array<double, 4>& w = step.weights;
            Pair sum;
            if (step.taps == 0) {
                sum = oldest;
            } else if (step.taps == 2) {
                sum = w[0] * d + w[1] * oldest;
            } else {
                // With length 3 the position three ahead wraps round to the head, which still
                // holds the oldest value, so the newest of the four is the current sum itself. In
                // longer lines it is the sum stored one step ago.
                const Pair newest = length == 3 ? d : load_pair(line + ahead(3));
                sum = w[0] * newest + w[1] * load_pair(line + ahead(2)) + w[2] * load_pair(line + ahead(1)) +
                      w[3] * oldest;
            }
            store_pair(out, load_pair(out) + sum);
            if (update_state) {
                // The new sum takes the place of the oldest value, and the head moves on to what
                // is now the oldest. In a line of length 2 a value written now is therefore read
                // as the oldest two steps later.
                store_pair(line + t, d);
                line_heads[j] = ahead(1);
            }
        }
    }
}

// Moves the pole states of one key two at a time and reports whether the results can be used. They
// are gathered in pole_scratch first, so on false the states are still the old ones for the
// caller's plain loop.
bool TimeDomainModel::advance_poles(std::complex<double>* xi, std::complex<double> u, std::complex<double> last) {
    const uint64_t poles = pole_count;
    const Pair ur = splat(u.real()), ui = splat(u.imag()), lr = splat(last.real()), li = splat(last.imag());
    Pair check = {0.0, 0.0};
    // Two poles per step; an odd count reads the key's last input as the partner of the last pole
    // (the block holds P + 1 values) and its result is not copied back.
    for (uint64_t k = 0; k < poles; k += 2) {
        Pair t[6];
        std::memcpy(t, pole_pairs.data() + 12 * (k / 2), sizeof t);
        const Pair a = load_pair(xi + k);
        const Pair b = load_pair(xi + k + 1);
        const Pair xr = Pair{a[0], b[0]};
        const Pair xm = Pair{a[1], b[1]};
        const Pair re = ((t[0] * xr - t[1] * xm) + (t[2] * ur - t[3] * ui)) + (t[4] * lr - t[5] * li);
        const Pair im = ((t[0] * xm + t[1] * xr) + (t[2] * ui + t[3] * ur)) + (t[4] * li + t[5] * lr);
        store_pair(pole_scratch.data() + k, Pair{re[0], im[0]});
        store_pair(pole_scratch.data() + k + 1, Pair{re[1], im[1]});
        check += re + im;
    }
    // An infinity or NaN among the results leaves the sum infinite or NaN (as can an overflow of
    // finite results, or the spare lane of an odd count: those only send the key to the complex
    // loop, which is exact).
    if (!(check[0] - check[0] == 0.0 && check[1] - check[1] == 0.0)) return false;
    // Copies exactly the poles, so the spare result of an odd count does not overwrite the last
    // input in the block.
    std::copy_n(pole_scratch.data(), poles, xi);
    return true;
}

// Fills path_sums for the paths first to end - 1, which must share the input whose block is xi.
// The result is false if a sum is not finite; the caller then has to compute the run again.
bool TimeDomainModel::sum_paths(const std::complex<double>* xi, std::size_t first, std::size_t end) {
    const uint64_t block = pole_count + 1;
    const std::size_t total = path_steps.size();
    const double* rr = residue_parts.data();
    const double* ri = rr + block * total;
    Pair check = {0.0, 0.0};
    std::size_t j = first;
    // Two paths of the key per vector, each lane summing its path's terms in pole order.
    for (; j + 1 < end; j += 2) {
        Pair re = {0.0, 0.0};
        Pair im = {0.0, 0.0};
        for (uint64_t k = 0; k < block; ++k) {
            const Pair xr = splat(xi[k].real()), xm = splat(xi[k].imag());
            Pair r, q;
            std::memcpy(&r, rr + k * total + j, sizeof r);
            std::memcpy(&q, ri + k * total + j, sizeof q);
            re += xr * r - xm * q;
            im += xr * q + xm * r;
        }
        store_pair(path_sums.data() + j, Pair{re[0], im[0]});
        store_pair(path_sums.data() + j + 1, Pair{re[1], im[1]});
        // Zero times a finite number is zero, while zero times an infinity or NaN is NaN. The
        // check thus stays zero exactly when the sums are finite, and large finite sums cannot
        // overflow it.
        check += re * 0.0 + im * 0.0;
    }
    // An odd number of paths leaves one over, summed in scalars with the same order of operations.
    if (j < end) {
        double re = 0.0, im = 0.0;
        for (uint64_t k = 0; k < block; ++k) {
            const double xr = xi[k].real(), xm = xi[k].imag(), r = rr[k * total + j], q = ri[k * total + j];
            re += xr * r - xm * q;
            im += xr * q + xm * r;
        }
        path_sums[j] = {re, im};
        check += splat(re * 0.0 + im * 0.0);
    }
    return check[0] == 0.0 && check[1] == 0.0;
}

void TimeDomainModel::step_single(const std::complex<double>* inputs, std::complex<double>* outputs,
                                  bool update_state, ErrorHandler& errors) {
    // Without a time step there are no usable coefficients; the outputs are left untouched.
    if (time_step == 0) {
        errors.error(no_time_step_message);
        return;
    }
    advance(inputs, outputs, update_state);
}

// Returns the model to rest: states, lines and heads go to zero and the keys become idle. Time
// step, coefficients and paths stay.
void TimeDomainModel::reset() {
    std::fill(state.begin(), state.end(), std::complex<double>(0.0));
    std::fill(active.begin(), active.end(), uint8_t(0));
    std::fill(line_buffer.begin(), line_buffer.end(), std::complex<double>(0.0));
    std::fill(line_heads.begin(), line_heads.end(), uint64_t(0));
}

void TimeDomainModel::load_state(const StateMap& states, const OutputMap& outputs) {
    // Whatever the maps do not mention ends at rest instead of keeping its former value.
    reset();
    const uint64_t block = pole_count + 1;
    for (const auto& [key, values] : states) {
        const auto found = key_index.find(key);
        // Names the matrix does not have are ignored, which lets follow_matrix hand over the state
        // of a removed key.
        if (found == key_index.end()) continue;
        const std::size_t count = std::min<std::size_t>(block, values.size());
        std::copy_n(values.begin(), count, state.begin() + found->second * block);
        // A loaded key is active even if its values are all zero, just as a key stays active in a
        // run once it has started.
        active[found->second] = 1;
    }
    for (std::size_t j = 0; j < paths.size(); ++j) {
        const uint64_t length = paths[j].line_length();
        if (length == 0) continue;
        const auto found = outputs.find({paths[j].input_key, paths[j].output_key});
        if (found == outputs.end()) continue;
        const std::size_t count = std::min<std::size_t>(length, found->second.size());
        std::copy_n(found->second.begin(), count, line_buffer.begin() + j * line_stride);
        // The values are stored oldest first from position 0. Two values in a line of length 4 put
        // the head at 2, so the line reads as two zeros and then the two values, which count as
        // the most recent ones. A full line gives 4 % 4 = 0.
        line_heads[j] = count % length;
    }
}

// Holds active keys only, so load_state can restore from it which keys were idle. The last value
// of an entry is the last input, not a pole state.
TimeDomainModel::StateMap TimeDomainModel::state_map() const {
    StateMap result;
    const uint64_t block = pole_count + 1;
    for (uint64_t i = 0; i < keys.size(); ++i)
        if (active[i]) result.emplace(keys[i], ComplexSequence(state.begin() + i * block, state.begin() + (i + 1) * block));
    return result;
}

// Each line is written oldest first, the order load_state expects. An undelayed path appears with
// an empty entry.
TimeDomainModel::OutputMap TimeDomainModel::output_map() const {
    OutputMap result;
    for (std::size_t j = 0; j < paths.size(); ++j) {
        const uint64_t length = paths[j].line_length();
        const ComplexSequence line = line_in_age_order(line_buffer, j * line_stride, length, length ? line_heads[j] : 0);
        result.emplace(PortModeKey{paths[j].input_key, paths[j].output_key},
                       std::deque<std::complex<double>>(line.begin(), line.end()));
    }
    return result;
}

// The part of the step that is immediate: how much each output changes per unit of each input
// within the same step. Rows are outputs and columns inputs, stored row by row. Without a time
// step or without keys there is no matrix.
std::optional<std::vector<std::complex<double>>> TimeDomainModel::direct_matrix() const {
    const uint64_t key_count = keys.size();
    if (time_step == 0 || key_count == 0) return std::nullopt;
    std::vector<std::complex<double>> matrix(key_count * key_count, 0.0);
    for (const Path& path : paths) {
        // The current sum reaches the output at once in three cases: no delay, a delay below one
        // step, and one between one and two steps, where it is the newest of the four interpolated
        // values. Other paths add nothing here.
        const bool fractional = path.delay_fraction > 0;
        if (!(fractional ? path.delay_steps <= 1 : path.delay_steps == 0)) continue;
        // A residue vector cut short (only stored data can hold one) counts its missing values as 0,
        // as the step does.
        std::complex<double> sum = path.residues.size() > pole_count ? path.residues[pole_count] : 0.0;
        for (uint64_t k = 0; k < pole_count && k < path.residues.size(); ++k)
            sum += path.residues[k] * step_coefficients[3 * k + 1];
        // The first weight is the one advance applies to the current sum in both fractional cases.
        matrix[path.output_index * key_count + path.input_index] += (fractional ? path.weights[0] : 1.0) * sum;
    }
    return matrix;
}

// True when outputs depend on the current inputs alone: no poles and no delay line on any path. A
// model without a time step does not qualify, as it cannot step.
bool TimeDomainModel::is_stateless() const {
    if (time_step == 0 || pole_count != 0) return false;
    return std::all_of(paths.begin(), paths.end(), [](const Path& path) { return path.line_length() == 0; });
}

std::map<PortModeKey, uint64_t> TimeDomainModel::path_delays() const {
    std::map<PortModeKey, uint64_t> result;
    for (const Path& path : paths)
        result.emplace(PortModeKey{path.input_key, path.output_key},
                       path.delay_fraction > 0 && path.delay_steps > 0 ? path.delay_steps - 1 : path.delay_steps);
    return result;
}

// The split itself, without the correction made in path_delays: 2.5 steps give (2, 0.5).
std::map<PortModeKey, std::pair<uint64_t, double>> TimeDomainModel::delay_splits() const {
    std::map<PortModeKey, std::pair<uint64_t, double>> result;
    for (const Path& path : paths)
        result.emplace(PortModeKey{path.input_key, path.output_key},
                       std::pair<uint64_t, double>{path.delay_steps, path.delay_fraction});
    return result;
}

// Compares matrix, time step, coefficients, states and line contents. The sizes are compared
// first, so that the loops below can index both models alike.
bool TimeDomainModel::operator==(const TimeDomainModel& other) const {
    if (this == &other) return true;
    if (!pole_residue_matrices_equal(*pole_residue_matrix, *other.pole_residue_matrix)) return false;
    if (coefficients.size() != other.coefficients.size() || state.size() != other.state.size() ||
        line_buffer.size() != other.line_buffer.size() || keys.size() != other.keys.size() ||
        paths.size() != other.paths.size())
        return false;
    // The tolerance is absolute. The negated comparison makes a NaN count as different, except
    // when a model is compared with itself.
    if (!(std::fabs(time_step - other.time_step) <= tolerance)) return false;
    for (std::size_t i = 0; i < coefficients.size(); ++i)
        if (!(std::abs(coefficients[i] - other.coefficients[i]) <= tolerance)) return false;
    for (std::size_t i = 0; i < state.size(); ++i)
        if (!(std::abs(state[i] - other.state[i]) <= tolerance)) return false;
    for (std::size_t j = 0; j < paths.size(); ++j) {
        const uint64_t length = paths[j].line_length();
        if (length != other.paths[j].line_length()) return false;
        for (uint64_t k = 0; k < length; ++k) {
            // Lines are compared by age from each model's own head, so equal contents match even
            // when the rings are rotated differently.
            const std::complex<double> a = line_buffer[j * line_stride + (line_heads[j] + k) % length];
            const std::complex<double> b =
                other.line_buffer[j * other.line_stride + (other.line_heads[j] + k) % length];
            if (!(std::abs(a - b) <= tolerance)) return false;
        }
    }
    return true;
}

std::string TimeDomainModel::to_string(bool repr) const {
    const PoleResidueMatrix& m = *pole_residue_matrix;
    if (!repr)
        return "Time-domain model with " + std::to_string(m.poles.size()) + " poles and " +
               std::to_string(m.ports.size() + m.ports3d.size()) + " ports";
    std::string out = "TimeDomainModel(pole_residue_matrix=" + m.to_string(true) + ", state={";
    bool first = true;
    // The text uses the same maps that load_state accepts, so it lists active keys only and shows
    // the lines oldest first.
    for (const auto& [key, values] : state_map()) {
        if (!first) out += ", ";
        first = false;
        out += key + ": ";
        append_complex_list(out, values);
    }
    out += "}, output={";
    first = true;
    for (const auto& [key, values] : output_map()) {
        if (!first) out += ", ";
        first = false;
        out += "('" + key.first + "', '" + key.second + "'): ";
        append_complex_list(out, ComplexSequence(values.begin(), values.end()));
    }
    out += "}, time_step=" + format_number(time_step) + ")";
    return out;
}

// Entry point for callers that hold just a plain function pointer: the context must point to a
// living model. It returns 0 on success and 1 without a time step, with the message left in
// native_error. It neither raises run marks nor follows a changed matrix, but steps with the
// tables as they are.
int64_t time_domain_model_native_step(const std::complex<double>* inputs, std::complex<double>* outputs,
                                      int64_t /*time_index*/, int64_t update_state, int64_t /*shutdown*/,
                                      void* context, double* /*state*/, std::complex<double>* /*cstate*/) noexcept {
    auto& model = *static_cast<TimeDomainModel*>(context);
    if (model.time_step == 0) {
        try {
            model.native_error = TimeDomainModel::no_time_step_message;
        } catch (...) {
            // Out of memory for the message: the code alone still reports the failure.
        }
        return 1;
    }
    model.advance(inputs, outputs, update_state != 0);
    return 0;
}

}  // namespace tessel
