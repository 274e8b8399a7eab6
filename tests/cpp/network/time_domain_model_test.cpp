// Time-domain models: discretisation against the exact one-step integral, delay splits and their
// interpolation, keys and paths, stepping without committing, state maps, time-step changes, the
// direct matrix against the step itself, the refusals (no time step, over-long delay lines), and
// following a matrix changed in place.
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error_handler.hpp"
#include "network/pole_residue_matrix.hpp"
#include "network/time_domain_model.hpp"

namespace tessel::test_time_domain_model {
namespace {

using Complex = std::complex<double>;
constexpr double two_pi = 6.283185307179586;

std::shared_ptr<PoleResidueMatrix> matrix_with(ComplexSequence poles, double scaling = two_pi) {
    auto m = std::make_shared<PoleResidueMatrix>();
    m->poles = std::move(poles);
    m->frequency_scaling = scaling;
    return m;
}

std::shared_ptr<TimeDomainModel> model_of(std::shared_ptr<PoleResidueMatrix> m, double time_step) {
    ErrorHandler errors;
    auto model = std::make_shared<TimeDomainModel>(std::move(m), time_step, errors);
    EXPECT_FALSE(errors.has_error()) << errors.message;
    return model;
}

// x(h) of x' = p x + u from x(0) = x0 with u linear from u0 to u1, by composite Simpson over the
// convolution integral: the oracle of the discretisation.
Complex exact_step(Complex p, double h, Complex x0, Complex u0, Complex u1) {
    const int n = 20000;
    const double ds = h / n;
    Complex integral = 0.0;
    for (int i = 0; i <= n; ++i) {
        const double s = i * ds;
        const Complex f = std::exp(p * (h - s)) * (u0 + (u1 - u0) * (s / h));
        const double w = (i == 0 || i == n) ? 1.0 : (i % 2 ? 4.0 : 2.0);
        integral += w * f;
    }
    return std::exp(p * h) * x0 + integral * (ds / 3.0);
}

TEST(TimeDomainModel, CoefficientsAreTheExactStepForInputsLinearBetweenSamples) {
    struct Case {
        Complex pole;
        double scaling;
    };
    for (const Case& c : {Case{{-0.3, 2.0}, two_pi}, Case{{-1.5, 0.0}, two_pi}, Case{{-0.2, -0.7}, 1.0}}) {
        SCOPED_TRACE(c.pole.real());
        const double h = 0.4;
        auto model = model_of(matrix_with({c.pole}, c.scaling), h);
        ASSERT_EQ(model->coefficients.size(), 3u);
        const double delta = two_pi * h / c.scaling;  // the step in pole units
        const Complex alpha = model->coefficients[0], beta = model->coefficients[1], gamma = model->coefficients[2];
        EXPECT_LT(std::abs(alpha - exact_step(c.pole, delta, 1.0, 0.0, 0.0)), 1e-10);
        EXPECT_LT(std::abs(beta - exact_step(c.pole, delta, 0.0, 0.0, 1.0)), 1e-10);
        EXPECT_LT(std::abs(gamma - exact_step(c.pole, delta, 0.0, 1.0, 0.0)), 1e-10);
        // The step tables interleave them per pole.
        EXPECT_EQ(model->step_coefficients, (ComplexSequence{alpha, beta, gamma}));
    }
}

TEST(TimeDomainModel, PoleAtZeroTakesTheLimitInsteadOfDividingByZero) {
    const double h = 0.25;
    auto model = model_of(matrix_with({Complex(0.0, 0.0), Complex(-1.0, 0.0)}), h);
    const ComplexSequence& c = model->coefficients;
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c[0], Complex(1.0));
    // The integral of a linear input over one step: the trapezoidal rule.
    EXPECT_EQ(c[2], Complex(h / 2));
    EXPECT_EQ(c[4], Complex(h / 2));
    EXPECT_LT(std::abs(c[2] - exact_step(0.0, h, 0.0, 0.0, 1.0)), 1e-10);
    // The other pole is untouched by the special case.
    EXPECT_LT(std::abs(c[3] - exact_step(-1.0, h, 0.0, 0.0, 1.0)), 1e-10);

    // An integrator of a constant input: x grows by h per step, no NaN anywhere.
    model->pole_residue_matrix->residues[{"A", "B"}] = {1.0, 0.0, 0.0};
    model->build_paths();
    model->update_step_tables();
    ComplexSequence out(2);
    for (int n = 0; n < 4; ++n) model->advance(ComplexSequence{1.0, 0.0}.data(), out.data(), true);
    EXPECT_NEAR(out[1].real(), 3.5 * h, 1e-15);  // h/2 on the first step, then h per step
}

TEST(TimeDomainModel, KeysSortByBytesAndZeroElementsMakeNoPath) {
    auto m = matrix_with({});
    m->residues[{"P1@0", "P10@0"}] = {2.0};
    m->residues[{"P10@0", "P1@0"}] = {3.0};
    m->residues[{"P2@0", "Q@0"}] = {0.0};  // keys, but no path
    auto model = model_of(m, 1.0);
    EXPECT_EQ(model->keys, (std::vector<std::string>{"P10@0", "P1@0", "P2@0", "Q@0"}));
    ASSERT_EQ(model->paths.size(), 2u);
    EXPECT_EQ(model->paths[0].input_key, "P10@0");  // sorted by input position
    EXPECT_EQ(model->path_delays().size(), 2u);
    EXPECT_TRUE(model->is_stateless());

    ComplexSequence out(4);
    model->advance(ComplexSequence{1.0, 10.0, 5.0, 0.0}.data(), out.data(), true);
    EXPECT_EQ(out, (ComplexSequence{20.0, 3.0, 0.0, 0.0}));
}

struct SplitCase {
    double steps;  // delay in time steps
    uint64_t whole;
    double fraction;
    uint32_t taps;
    uint64_t line_length;
    uint64_t path_delay;
};

TEST(TimeDomainModel, DelaysSplitIntoWholeStepsAndAFraction) {
    const SplitCase cases[] = {
        {0.0, 0, 0.0, 0, 0, 0},
        {3.0 * (1 + 1e-10), 3, 0.0, 0, 3, 3},  // within 1e-9 of a whole number
        {0.3, 0, 0.3, 2, 1, 0},
        {1.5, 1, 0.5, 4, 3, 0},
        {2.5, 2, 0.5, 4, 4, 1},
        {-0.4, 0, 0.0, 0, 0, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0.0, 0, 0, 0},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.steps);
        const double h = 1e-12;
        auto m = matrix_with({});
        m->residues[{"A", "B"}] = {1.0};
        m->delays[{"A", "B"}] = c.steps * h;
        auto model = model_of(m, h);
        const TimeDomainModel::Path& path = model->paths.at(0);
        EXPECT_EQ(path.delay_steps, c.whole);
        EXPECT_NEAR(path.delay_fraction, c.fraction, 1e-9);
        EXPECT_EQ(path.taps(), c.taps);
        EXPECT_EQ(path.line_length(), c.line_length);
        EXPECT_EQ(model->path_delays().at({"A", "B"}), c.path_delay);
    }
    // The linear weights of 0.3 steps.
    auto m = matrix_with({});
    m->residues[{"A", "B"}] = {1.0};
    m->delays[{"A", "B"}] = 0.3;
    auto model = model_of(m, 1.0);
    EXPECT_NEAR(model->paths[0].weights[0], 0.7, 1e-15);
    EXPECT_NEAR(model->paths[0].weights[1], 0.3, 1e-15);
}

// A fractional delay interpolates its input: exactly for a polynomial of the interpolation's
// degree (linear below one step, cubic above), once the line holds real samples.
TEST(TimeDomainModel, FractionalDelaysInterpolateTheirInput) {
    auto cubic = [](double t) { return Complex(1 + t + 0.5 * t * t + 0.125 * t * t * t, 2 - t); };
    auto line = [](double t) { return Complex(1 + 0.5 * t, 2 - t); };
    struct Case {
        double delay;
        Complex (*input)(double);
    };
    const Case cases[] = {{0.3, +line}, {1.25, +cubic}, {1.5, +cubic}, {2.75, +cubic}, {5.4, +cubic}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        auto m = matrix_with({});
        m->residues[{"A", "B"}] = {1.0};
        m->delays[{"A", "B"}] = c.delay;
        auto model = model_of(m, 1.0);
        const auto first_exact = model->paths[0].line_length();
        ComplexSequence out(2);
        for (int n = 0; n < 12; ++n) {
            model->advance(ComplexSequence{c.input(n), 0.0}.data(), out.data(), true);
            if (uint64_t(n) >= first_exact) {
                EXPECT_LT(std::abs(out[1] - c.input(n - c.delay)), 1e-9) << n;
            }
        }
    }
}

TEST(TimeDomainModel, StepWithoutCommitGivesTheSameOutputsAndChangesNothing) {
    auto m = matrix_with({Complex(-0.5, 1.0), Complex(-0.5, -1.0)});
    m->residues[{"A", "B"}] = {Complex(1.0, 0.5), Complex(1.0, -0.5), 0.25};
    m->residues[{"B", "A"}] = {0.5, 0.5, 0.0};
    m->delays[{"A", "B"}] = 1.6;
    auto model = model_of(m, 0.5);
    ComplexSequence out(2), trial(2), committed(2);
    for (int n = 0; n < 6; ++n) {
        const ComplexSequence in{Complex(std::sin(n + 1.0), 0.5), Complex(n % 2, 0.0)};
        const auto states = model->state_map();
        const auto lines = model->output_map();
        model->advance(in.data(), trial.data(), false);
        EXPECT_EQ(model->state_map(), states);
        EXPECT_EQ(model->output_map(), lines);
        model->advance(in.data(), out.data(), false);
        EXPECT_EQ(out, trial);
        model->advance(in.data(), committed.data(), true);
        EXPECT_EQ(committed, trial);
    }
}

TEST(TimeDomainModel, InactiveInputsStaySilentAndTheFirstInputStartsTheFilter) {
    auto m = matrix_with({Complex(-1.0, 0.0)});
    m->residues[{"A", "B"}] = {2.0, 0.0};
    m->delays[{"A", "B"}] = 2.0;
    auto model = model_of(m, 0.1);
    ComplexSequence out(2);
    model->advance(ComplexSequence{0.0, 0.0}.data(), out.data(), true);
    EXPECT_TRUE(model->state_map().empty());
    EXPECT_EQ(model->line_heads[0], 0u);  // the silent path did not move its line
    model->advance(ComplexSequence{3.0, 0.0}.data(), out.data(), true);
    const auto states = model->state_map();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states.at("A")[0], model->coefficients[1] * 3.0);  // x = beta u
    EXPECT_EQ(states.at("A")[1], Complex(3.0));                  // last input
}

TEST(TimeDomainModel, StateMapsLoadBackAndStepOnIdentically) {
    auto m = matrix_with({Complex(-0.4, 0.9), Complex(-0.4, -0.9)});
    m->residues[{"A", "B"}] = {Complex(0.3, 0.1), Complex(0.3, -0.1), 0.1};
    m->residues[{"B", "A"}] = {0.2, 0.2, 0.0};
    m->delays[{"A", "B"}] = 2.3;
    m->delays[{"B", "A"}] = 4.0;
    auto model = model_of(m, 1.0);
    ComplexSequence out(2), again(2);
    auto input = [](int n) { return ComplexSequence{Complex(n + 1.0, -0.5 * n), Complex(0.25 * n, 1.0)}; };
    for (int n = 0; n < 7; ++n) model->advance(input(n).data(), out.data(), true);

    ErrorHandler errors;
    TimeDomainModel copy(m, model->state_map(), model->output_map(), 1.0, errors);
    EXPECT_TRUE(copy == *model);
    for (int n = 7; n < 15; ++n) {
        model->advance(input(n).data(), out.data(), true);
        copy.advance(input(n).data(), again.data(), true);
        EXPECT_EQ(again, out) << n;
    }

    // A short history lands at the newest end after zeros; a long one keeps its first values.
    TimeDomainModel::OutputMap lines{{{"B", "A"}, {1.0, 2.0}}, {{"A", "B"}, {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}},
                                     {{"X", "Y"}, {9.0}}};
    copy.load_state({{"A", {}}, {"nowhere", {1.0}}}, lines);
    const auto loaded = copy.output_map();
    EXPECT_EQ(loaded.at({"B", "A"}), (std::deque<Complex>{0.0, 0.0, 1.0, 2.0}));
    EXPECT_EQ(loaded.at({"A", "B"}), (std::deque<Complex>{1.0, 2.0, 3.0, 4.0}));
    EXPECT_EQ(copy.state_map().size(), 1u);  // A, active with zero state
    copy.reset();
    EXPECT_TRUE(copy.state_map().empty());
}

TEST(TimeDomainModel, ChangingTheTimeStepResamplesLinesAndKeepsPoleStates) {
    auto m = matrix_with({Complex(-1.0, 0.0)});
    m->residues[{"A", "B"}] = {1.0, 0.0};
    m->delays[{"A", "B"}] = 4.0;
    auto model = model_of(m, 1.0);
    model->load_state({{"A", {0.5, 1.0}}}, {{{"A", "B"}, {10.0, 20.0, 30.0, 40.0}}});
    ErrorHandler errors;
    ASSERT_TRUE(model->set_time_step(0.5, errors));
    EXPECT_EQ(model->paths[0].delay_steps, 8u);
    // k h / h0 = k / 2: linear between the old samples, anchored at the oldest, the newest held.
    EXPECT_EQ(model->output_map().at({"A", "B"}),
              (std::deque<Complex>{10.0, 15.0, 20.0, 25.0, 30.0, 35.0, 40.0, 40.0}));
    EXPECT_EQ(model->state_map().at("A"), (ComplexSequence{0.5, 1.0}));

    // Setting 0 only zeroes the coefficients; coming back from 0 gives zero lines.
    ASSERT_TRUE(model->set_time_step(0.0, errors));
    EXPECT_EQ(model->coefficients, ComplexSequence(3, 0.0));
    EXPECT_EQ(model->paths[0].delay_steps, 8u);
    ASSERT_TRUE(model->set_time_step(1.0, errors));
    EXPECT_EQ(model->output_map().at({"A", "B"}), std::deque<Complex>(4, 0.0));
}

// The direct matrix is the derivative of a step's outputs by its inputs: the step is linear, so a
// unit change of one input changes the outputs by exactly that column.
TEST(TimeDomainModel, DirectMatrixIsTheDerivativeOfTheStep) {
    auto m = matrix_with({Complex(-0.3, 0.8), Complex(-0.3, -0.8)});
    m->residues[{"A", "B"}] = {Complex(0.2, 0.1), Complex(0.2, -0.1), 0.3};
    m->residues[{"B", "A"}] = {0.1, 0.4, 0.5};
    m->residues[{"A", "C"}] = {1.0, 1.0, 0.0};
    m->residues[{"C", "C"}] = {0.0, 1.0, 0.2};
    m->delays[{"A", "B"}] = 0.4;   // fraction under one step: direct
    m->delays[{"B", "A"}] = 1.5;   // one whole step and a fraction: direct through the newest tap
    m->delays[{"A", "C"}] = 2.0;   // whole steps: not direct
    auto model = model_of(m, 0.7);
    ComplexSequence out(3), bumped(3);
    const ComplexSequence base{Complex(1.0, 0.5), Complex(-0.5, 0.25), Complex(0.75, -1.0)};
    for (int n = 0; n < 5; ++n) model->advance(base.data(), out.data(), true);
    const auto direct = model->direct_matrix();
    ASSERT_TRUE(direct);
    model->advance(base.data(), out.data(), false);
    for (std::size_t i = 0; i < 3; ++i) {
        ComplexSequence in = base;
        in[i] += 1.0;
        model->advance(in.data(), bumped.data(), false);
        for (std::size_t o = 0; o < 3; ++o)
            EXPECT_LT(std::abs((bumped[o] - out[o]) - (*direct)[o * 3 + i]), 1e-12) << o << ", " << i;
    }
    EXPECT_FALSE(model_of(m, 0.0)->direct_matrix());
    EXPECT_FALSE(model_of(matrix_with({}), 1.0)->direct_matrix());
}

TEST(TimeDomainModel, SteppingWithoutATimeStepIsRefused) {
    auto m = matrix_with({Complex(-1.0, 0.0)});
    m->residues[{"A", "B"}] = {1.0, 0.5};
    auto model = model_of(m, 0.0);
    EXPECT_TRUE(model->coefficients.empty());
    EXPECT_FALSE(model->is_stateless());
    ComplexSequence out{7.0, 7.0};
    ErrorHandler errors;
    model->step_single(ComplexSequence{1.0, 1.0}.data(), out.data(), true, errors);
    EXPECT_EQ(errors.message, "Time-stepping requires setting 'time_step' non zero.");
    EXPECT_EQ(out, (ComplexSequence{7.0, 7.0}));
    EXPECT_TRUE(model->state_map().empty());

    EXPECT_EQ(time_domain_model_native_step(ComplexSequence{1.0, 1.0}.data(), out.data(), 0, 1, 0, model.get(),
                                            nullptr, nullptr),
              1);
    EXPECT_EQ(model->native_error, "Time-stepping requires setting 'time_step' non zero.");
    EXPECT_EQ(out, (ComplexSequence{7.0, 7.0}));

    // Once set, the native step runs the committing step; its error stays until replaced.
    ASSERT_TRUE(model->set_time_step(0.1, errors));
    EXPECT_EQ(time_domain_model_native_step(ComplexSequence{1.0, 0.0}.data(), out.data(), 5, 1, 1, model.get(),
                                            nullptr, nullptr),
              0);
    EXPECT_EQ(out[1], model->coefficients[1] * 1.0 + 0.5);
    EXPECT_EQ(model->state_map().size(), 1u);
    EXPECT_FALSE(model->native_error.empty());

    // Built with 0 (no coefficients) and set back to 0 (3P zeros): not equal.
    auto set_back = model_of(m, 0.1);
    ASSERT_TRUE(set_back->set_time_step(0.0, errors));
    EXPECT_FALSE(*set_back == *model_of(m, 0.0));
}

TEST(TimeDomainModel, DelayLinesBeyondTheBoundAreRefused) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double delay : {1.0, 1e300, inf}) {
        SCOPED_TRACE(delay);
        auto m = matrix_with({});
        m->residues[{"A", "B"}] = {1.0};
        m->delays[{"A", "B"}] = delay;
        ErrorHandler errors;
        TimeDomainModel model(m, 1e-12, errors);
        EXPECT_EQ(errors.message,
                  "The delay of path ('A', 'B') needs a delay line longer than 16777216 time steps.");
        EXPECT_EQ(model.time_step, 0.0);
        EXPECT_LE(model.line_buffer.size(), 1u);

        // A model that runs keeps its time step and lines when a new one is refused.
        ErrorHandler fine;
        TimeDomainModel running(m, delay == 1.0 ? 0.25 : inf, fine);
        const double before = running.time_step;
        EXPECT_FALSE(running.set_time_step(1e-12, fine));
        EXPECT_EQ(running.time_step, before);
    }
    // A matrix that gains such a delay under an accepted time step: rebuilt, its path goes undelayed.
    {
        auto m = matrix_with({});
        m->residues[{"A", "B"}] = {1.0};
        m->delays[{"A", "B"}] = 2.0;
        auto model = model_of(m, 1.0);
        m->delays[{"A", "B"}] = 1e300;
        model->build_paths();
        EXPECT_EQ(model->paths[0].line_length(), 0u);
        EXPECT_EQ(model->line_buffer.size(), 1u);
    }
    // Many paths, each within the bound, but too much together.
    auto m = matrix_with({});
    for (int i = 0; i < 8; ++i) {
        m->residues[{"A", "B" + std::to_string(i)}] = {1.0};
        m->delays[{"A", "B" + std::to_string(i)}] = 1.6e7;
    }
    ErrorHandler errors;
    TimeDomainModel model(m, 1.0, errors);
    EXPECT_EQ(errors.message, "The delay lines of the time-domain model need more than 67108864 samples in total.");
    EXPECT_EQ(model.time_step, 0.0);
}

TEST(TimeDomainModel, TextForms) {
    auto m = matrix_with({Complex(-1.0, 0.0)});
    m->residues[{"A", "B"}] = {1.0, 0.0};
    m->ports["A"] = nullptr;
    m->ports["B"] = nullptr;
    auto model = model_of(m, 1e-12);
    model->load_state({{"A", {Complex(0.5, -0.25), 1.0}}}, {});
    EXPECT_EQ(model->to_string(false), "Time-domain model with 1 poles and 2 ports");
    EXPECT_EQ(model->to_string(true), "TimeDomainModel(pole_residue_matrix=" + m->to_string(true) +
                                          ", state={A: [0.5-0.25j, 1+0j]}, output={('A', 'B'): []}, "
                                          "time_step=1e-12)");
}

// The step's vectorised loops against the plain complex arithmetic they stand for, bit for bit: an
// odd pole count (the spare lane), keys with one, two and three paths, and inputs that turn states
// infinite or NaN (where the complex multiply's own recovery must decide the result).
TEST(TimeDomainModel, StepMatchesPlainComplexArithmeticBitForBit) {
    auto m = matrix_with({{-0.3, 2.0}, {-1.5, 0.0}, {-0.2, -0.7}});
    const std::vector<std::string> names = {"a", "b", "c", "d"};
    int seed = 0;
    const auto residues = [&seed] {
        ComplexSequence r;
        for (int k = 0; k <= 3; ++k, ++seed) r.push_back({std::sin(1.0 + seed), std::cos(2.0 * seed)});
        return r;
    };
    for (const auto& [from, to] : std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {1, 2}, {2, 0}, {2, 1}, {2, 3}, {3, 3}})
        m->residues[{names[from], names[to]}] = residues();
    auto model = model_of(m, 0.4);
    const uint64_t poles = 3;
    const uint64_t keys = names.size();
    std::vector<Complex> x(keys * poles, 0.0), last(keys, 0.0);
    std::vector<bool> on(keys, false);
    const auto bits_equal = [](Complex a, Complex b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int n = 0; n < 12; ++n) {
        std::vector<Complex> in = {{std::cos(0.3 * n), 1.0}, {0.5 * n, -1.0}, {1.0, std::sin(double(n))}, {2.0, 0.25}};
        if (n == 5) in[1] = {inf, 1.0};
        if (n == 7) in[3] = {nan, 0.0};
        if (n == 9) in[2] = {1e308, -1e308};
        std::vector<Complex> out(keys);
        model->advance(in.data(), out.data(), true);
        for (uint64_t i = 0; i < keys; ++i) {
            for (uint64_t k = 0; k < poles; ++k) {
                const Complex alpha = model->coefficients[k], beta = model->coefficients[poles + k],
                              gamma = model->coefficients[2 * poles + k];
                x[i * poles + k] = on[i] ? alpha * x[i * poles + k] + beta * in[i] + gamma * last[i] : beta * in[i];
            }
            on[i] = true;
            last[i] = in[i];
        }
        std::vector<Complex> expected(keys, 0.0);
        for (const auto& [key, r] : m->residues) {
            const uint64_t i = model->key_index.at(key.first);
            Complex d = 0.0;
            for (uint64_t k = 0; k < poles; ++k) d += x[i * poles + k] * r[k];
            d += last[i] * r[poles];
            expected[model->key_index.at(key.second)] += d;
        }
        for (uint64_t i = 0; i < keys; ++i) EXPECT_TRUE(bits_equal(out[i], expected[i])) << n << " " << i << ": " << out[i] << " vs " << expected[i];
    }
}

TEST(TimeDomainModel, RunsAreCountedOnTheMatrixAndStartFromItsCurrentContents) {
    auto m = matrix_with({Complex(-0.5, 0.0)});
    m->residues[{"A", "B"}] = {0.5, 0.1};
    auto first = model_of(m, 1.0);
    auto second = model_of(m, 1.0);
    ErrorHandler errors;
    {
        RunMarks one, two, three;
        EXPECT_EQ(first->begin_run(one, errors), TimeDomainModel::RunStart::ready);
        EXPECT_EQ(first->begin_run(two, errors), TimeDomainModel::RunStart::busy);
        EXPECT_EQ(second->begin_run(three, errors), TimeDomainModel::RunStart::ready);
        one.lower();
        EXPECT_FALSE(first->stepping.raised());
        EXPECT_TRUE(m->stepping.raised());  // the other run still holds it
    }
    EXPECT_FALSE(m->stepping.raised() || second->stepping.raised());

    // Changed in place: the next run steps the new residues and pole, from the state it had.
    ComplexSequence out(2), expected(2);
    const ComplexSequence input{1.0, 0.0};
    first->advance(input.data(), out.data(), true);
    m->residues[{"A", "B"}] = {0.75, 0.2};
    m->poles = {Complex(-0.25, 0.0)};
    ++m->revision;
    TimeDomainModel stored(std::make_shared<PoleResidueMatrix>(*m), first->state_map(), first->output_map(), 1.0,
                           errors);
    {
        RunMarks run;
        ASSERT_EQ(first->begin_run(run, errors), TimeDomainModel::RunStart::ready) << errors.message;
        first->advance(input.data(), out.data(), true);
    }
    stored.advance(input.data(), expected.data(), true);
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(*first == stored);

    // A delay the time step can no longer carry fails the start and leaves the model unable to step.
    m->delays[{"A", "B"}] = 1e12;
    ++m->revision;
    RunMarks run;
    EXPECT_EQ(second->begin_run(run, errors), TimeDomainModel::RunStart::fault);
    EXPECT_TRUE(errors.has_error());
    EXPECT_EQ(second->time_step, 0.0);
    run.lower();
    EXPECT_FALSE(second->stepping.raised() || m->stepping.raised());
}

// A model read while its matrix is being corrected in place (here by the correction's own
// question, as by a signal handler it lets run) keeps its tables, and follows once the correction
// ends: it then steps as a model made of the corrected matrix.
TEST(TimeDomainModel, AModelReadDuringACorrectionKeepsItsTablesUntilTheCorrectionEnds) {
    auto m = matrix_with({Complex(-1.0, 0.0), Complex(-0.2, 1.0), Complex(-0.2, -1.0)});
    m->residues[{"A", "B"}] = {1.5, Complex(0.4, 0.1), Complex(0.4, -0.1), 0.0};
    m->residues[{"B", "A"}] = {1.5, Complex(0.4, 0.1), Complex(0.4, -0.1), 0.0};
    ASSERT_FALSE(m->is_passive());
    auto model = model_of(m, 0.1);
    const ComplexSequence before = model->paths.at(0).residues;
    ErrorHandler errors;
    std::size_t reads = 0;
    bool kept = true;
    const auto read_meanwhile = [&] {
        ++reads;
        kept = model->follow_matrix(errors) && kept && model->paths.at(0).residues == before;
        return false;
    };
    std::vector<double> frequencies;
    for (int k = 0; k <= 200; ++k) frequencies.push_back(0.01 * k);
    const double change = m->enforce_passivity(false, false, frequencies, 20, 1e-6, 1e-4, read_meanwhile);
    ASSERT_TRUE(std::isfinite(change) && change > 0.0) << change;
    ASSERT_TRUE(m->is_passive());
    EXPECT_GT(reads, 2u);
    EXPECT_TRUE(kept);
    EXPECT_FALSE(m->changing.raised());

    RunMarks run;
    ASSERT_EQ(model->begin_run(run, errors), TimeDomainModel::RunStart::ready) << errors.message;
    EXPECT_EQ(model->paths.at(0).residues, m->residues.at({"A", "B"}));
    EXPECT_NE(model->paths.at(0).residues, before);
    const auto fresh = model_of(m, 0.1);
    EXPECT_TRUE(*model == *fresh);
    ComplexSequence out(2), expected(2);
    const ComplexSequence input{1.0, 0.5};
    model->advance(input.data(), out.data(), true);
    fresh->advance(input.data(), expected.data(), true);
    EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace tessel::test_time_domain_model
