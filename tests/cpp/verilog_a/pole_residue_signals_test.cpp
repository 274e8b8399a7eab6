// Pole-residue models as Verilog-A states: exact statements, refusals, the real-impulse check and
// the frequency response of the written equations against the model's own evaluation.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "network/pole_residue_matrix.hpp"
#include "verilog_a/verilog_a_builder.hpp"

namespace tessel::test_pole_residue_signals {
namespace {

using S = VerilogASignal;
using Texts = std::vector<std::string>;
using C = std::complex<double>;

// Non-finite values used to build models that must be refused.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// With this scaling c = 2 pi / scaling is exactly 1, so scaled values equal the stored ones.
constexpr double unit_scaling = 6.283185307179586;

// The residue map is keyed by (input, output). Each vector holds one residue per pole, in pole
// order, followed by the feed-through, so its length must be the pole count plus one. Delays are
// not set here; tests that need them assign them afterwards.
PoleResidueMatrix model(std::vector<C> poles,
                        std::map<std::pair<std::string, std::string>, std::vector<C>> residues,
                        double scaling = unit_scaling) {
    PoleResidueMatrix m;
    m.poles = std::move(poles);
    m.residues = std::move(residues);
    m.frequency_scaling = scaling;
    return m;
}

// The reserved names are checked too, because a name left behind by a refused call would change
// the suffixes of later identifiers. The test is meaningful only for a builder that started out
// empty.
bool is_untouched(const VerilogABuilder& b) {
    return b.declarations.empty() && b.analog_statements.empty() && b.used_names.empty();
}

TEST(VerilogAPoleResidue, WorkedStatementsOneRealPole) {
    VerilogABuilder b;
    ErrorHandler errors;
    std::vector<S> outputs;
    // One pole at -2 with residue 3 and feed-through 0.5, from channel k to itself. The kind false
    // makes k an electrical output, which must be real.
    const PoleResidueMatrix m = model({C(-2.0, 0.0)}, {{{"k", "k"}, {C(3.0, 0.0), C(0.5, 0.0)}}});
    ASSERT_TRUE(b.pole_residue({S{"u", ""}}, {"k"}, m, {false}, "p", std::nullopt, outputs, errors));
    EXPECT_EQ(errors.level, ErrorHandler::none);
    // A state is a pair of real nodes with a pair of initial values, even when pole and input are
    // real.
    EXPECT_EQ(b.declarations, (Texts{"electrical p_k_0_re", "electrical p_k_0_im",
                                     "real p_initial_re", "real p_initial_im"}));
    const std::string two = "-2.00000000000000000e+00";
    const std::string half = "5.00000000000000000e-01";
    const std::string three = "3.00000000000000000e+00";
    // The state obeys dn/dt = -2*n + u, so it rests at n = u/2; that is the 0.5*u used as initial
    // value outside a transient analysis, while a transient starts from 0. The initial values are
    // assigned before the idt statements that read them. A real input adds no drive to the
    // imaginary node.
    EXPECT_EQ(b.analog_statements,
              (Texts{"if (analysis(\"tran\")) p_initial_re = (0.0); else p_initial_re = (((" +
                         half + ")*(u)))",
                     "if (analysis(\"tran\")) p_initial_im = (0.0); else p_initial_im = (((" +
                         half + ")*(0.0)))",
                     "V(p_k_0_re) <+ idt((((" + two + ")*(V(p_k_0_re)))) + (u), p_initial_re)",
                     "V(p_k_0_im) <+ idt((((" + two + ")*(V(p_k_0_im)))), p_initial_im)"}));
    ASSERT_EQ(outputs.size(), 1U);
    // The output is 3*n + 0.5*u, the residue times the state plus the feed-through. At rest n =
    // u/2 gives 1.5*u + 0.5*u = 2*u.
    EXPECT_EQ(outputs[0].real, "((((" + three + ")*(V(p_k_0_re)))) + (((" + half + ")*(u))))");
    EXPECT_EQ(outputs[0].imag, "");
}

// Keys are quoted in the style of Python: single quotes by default, double quotes when the text
// holds a single quote, and line breaks escaped so that a message stays on one line.
TEST(VerilogAPoleResidue, KeyPairText) {
    EXPECT_EQ(key_pair_text({"a", "b"}), "('a', 'b')");
    EXPECT_EQ(key_pair_text({"it's", "x\ny"}), "(\"it's\", 'x\\ny')");
}

// Every check of the model against the channels runs before the builder is touched.
TEST(VerilogAPoleResidue, RefusedModelsLeaveTheBuilderUntouched) {
    // A valid model for the keys a and b. The cases below start from it and break one rule or
    // more, so the expected message shows which check fires.
    const auto one = [](double scaling = unit_scaling) {
        return model({C(-1.0, 0.0)}, {{{"a", "b"}, {C(1.0, 0.0), C(0.0, 0.0)}}}, scaling);
    };
    struct Case {
        std::string name;
        std::vector<S> inputs;
        Texts keys;
        std::vector<bool> kinds;
        PoleResidueMatrix matrix;
        std::string message;
    };
    std::vector<Case> cases;
    const std::vector<S> two_inputs = {S{"x", ""}, S{"y", ""}};
    cases.push_back({"short inputs", two_inputs, {"a", "b", "c"}, {true, true, true}, one(),
                     "Pole-residue signal metadata does not match its keys."});
    cases.push_back({"short kinds", two_inputs, {"a", "b"}, {true}, one(),
                     "Pole-residue signal metadata does not match its keys."});
    cases.push_back({"repeated key", two_inputs, {"a", "a"}, {true, true}, one(),
                     "Pole-residue keys must be unique."});
    // The scaling divides 2 pi, so zero is as unusable as a negative or non-finite value.
    for (const double scaling : {0.0, -1.0, inf, nan}) {
        cases.push_back({"scaling", two_inputs, {"a", "b"}, {true, true}, one(scaling),
                         "Pole-residue frequency_scaling must be finite and positive."});
    }
    // Strictly stable means a negative real part. A pole on the imaginary axis is refused, as is
    // one at 1e-300, so there is no tolerance around zero. The last two are non-finite in one part
    // only.
    for (const C pole : {C(0.0, 1.0), C(1e-300, 0.0), C(nan, -1.0), C(-1.0, inf)}) {
        PoleResidueMatrix m = one();
        m.poles = {pole};
        cases.push_back({"pole", two_inputs, {"a", "b"}, {true, true}, m,
                         "Pole-residue poles must be finite and strictly stable."});
    }
    // A stable pole that overflows once scaled.
    PoleResidueMatrix overflowing = one(1e-300);
    // The factor 2 pi / 1e-300 is about 6.3e300 and still finite, so the scaling check passes.
    // Multiplied by -1e300 it exceeds the range of a double, which is why the poles must be
    // checked after scaling too.
    overflowing.poles = {C(-1e300, 0.0)};
    cases.push_back({"scaled pole", two_inputs, {"a", "b"}, {true, true}, overflowing,
                     "Pole-residue poles must be finite and strictly stable."});
    PoleResidueMatrix short_element = one();
    // The element has one value where one pole needs two. Its channels are not among the keys
    // either, so the expected message also fixes the order: the residue count is checked before
    // the channels.
    short_element.residues[{"in", "out"}] = {C(1.0, 0.0)};
    cases.push_back({"wrong count", two_inputs, {"a", "b"}, {true, true}, short_element,
                     "Pole-residue element ('in', 'out') has the wrong number of residues."});
    PoleResidueMatrix non_finite = one();
    // The bad value is the last one, the feed-through, and only in its imaginary part, so the
    // finiteness check must cover both.
    non_finite.residues[{"a", "b"}] = {C(1.0, 0.0), C(0.0, nan)};
    cases.push_back({"non-finite", two_inputs, {"a", "b"}, {true, true}, non_finite,
                     "Pole-residue element ('a', 'b') contains non-finite values."});
    PoleResidueMatrix unmatched = one();
    // The delay of ('a', 'b') is nan but has an element, so it is not listed; unmatched delays are
    // reported before delay values are checked. The listed pairs are sorted.
    unmatched.delays = {{{"x", "y"}, 1.0}, {{"a", "b"}, nan}, {{"b", "a"}, 1.0}};
    cases.push_back({"unmatched delays", two_inputs, {"a", "b"}, {true, true}, unmatched,
                     "Pole-residue delays have no matching elements: [('b', 'a'), ('x', 'y')]."});
    for (const double delay : {-1.0, nan, inf}) {
        PoleResidueMatrix m = one();
        m.delays = {{{"a", "b"}, delay}};
        cases.push_back({"delay", two_inputs, {"a", "b"}, {true, true}, m,
                         "Pole-residue delay for ('a', 'b') must be finite and non-negative."});
    }
    PoleResidueMatrix strangers = one();
    // The channel z occurs in two elements but is reported once, and the names are sorted. The
    // element from a to z shows that one known channel is not enough.
    strangers.residues[{"z", "w"}] = {C(0.0, 0.0), C(1.0, 0.0)};
    strangers.residues[{"a", "z"}] = {C(0.0, 0.0), C(1.0, 0.0)};
    cases.push_back({"channels", two_inputs, {"a", "b"}, {true, true}, strangers,
                     "Pole-residue channels are not present in time-stepper keys: ['w', 'z']."});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VerilogABuilder b;
        ErrorHandler errors;
        // The marker entry shows that a refused call leaves the caller's outputs as they were,
        // neither cleared nor partly filled.
        std::vector<S> outputs = {S{"kept", ""}};
        EXPECT_FALSE(b.pole_residue(c.inputs, c.keys, c.matrix, c.kinds, "p", std::nullopt,
                                    outputs, errors));
        EXPECT_EQ(errors.level, ErrorHandler::error_level);
        EXPECT_EQ(errors.message, c.message);
        EXPECT_TRUE(is_untouched(b));
        EXPECT_EQ(outputs, (std::vector<S>{S{"kept", ""}}));
    }
}

// An electrical output is a real signal, so the element that feeds it needs a real impulse
// response. That means real residues on real poles, conjugate residues on conjugate poles and a
// real feed-through.
TEST(VerilogAPoleResidue, RealImpulseCheckOfElectricalOutputs) {
    struct Case {
        std::string name;
        S input;
        std::vector<C> poles;
        std::vector<C> values;  // residues then feed-through
        std::string message;    // empty when accepted
    };
    const std::string not_real =
        "Pole-residue element ('in', 'out') does not have a real impulse response required by an "
        "electrical output.";
    const std::string complex_input = "Electrical output 'out' cannot depend on complex input 'in'.";
    const S real_input{"x", ""};
    const S complex_in{"x", "y"};
    // With its conjugate and the conjugate residue, this pole contributes r*exp(p*t) plus its
    // conjugate, which is twice the real part and so real. Alone it leaves an imaginary part.
    const C pair(-1.0, 5.0);
    // Rounding noise must pass: an imaginary part of 1e-12 beside a residue of 2 is accepted and
    // 1e-6 is not. Partners need not be neighbours in the pole list. A complex input is refused
    // even with real residues, unless the residues are negligible, as with 1e-10 and 5e-10.
    const std::vector<Case> cases = {
        {"real pole, real residue", real_input, {C(-1, 0)}, {C(2, 0), C(1, 0)}, ""},
        {"real pole, tiny imaginary residue", real_input, {C(-1, 0)}, {C(2, 1e-12), C(0, 0)}, ""},
        {"real pole, imaginary residue", real_input, {C(-1, 0)}, {C(2, 1e-6), C(0, 0)}, not_real},
        {"complex feed-through", real_input, {}, {C(1, 1e-6)}, not_real},
        {"lone complex pole", real_input, {pair}, {C(1, 1), C(0, 0)}, not_real},
        {"conjugate pair", real_input, {pair, std::conj(pair)}, {C(1, 1), C(1, -1), C(0, 0)}, ""},
        {"pair apart", real_input, {pair, C(-3, 0), std::conj(pair)},
         {C(1, 1), C(4, 0), C(1, -1), C(0, 0)}, ""},
        {"pair, residues not conjugate", real_input, {pair, std::conj(pair)},
         {C(1, 1), C(1, 1), C(0, 0)}, not_real},
        {"pair, one residue zero", real_input, {pair, std::conj(pair)},
         {C(1, 1), C(0, 0), C(0, 0)}, not_real},
        {"complex input", complex_in, {C(-1, 0)}, {C(1, 0), C(0, 0)}, complex_input},
        {"complex input, feed-through", complex_in, {}, {C(1, 0)}, complex_input},
        {"complex input, negligible", complex_in, {C(-1, 0)}, {C(1e-10, 0), C(0, 5e-10)}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VerilogABuilder b;
        ErrorHandler errors;
        std::vector<S> outputs = {S{"kept", ""}};
        const PoleResidueMatrix m = model(c.poles, {{{"in", "out"}, c.values}});
        // Only the channel out is electrical. It is listed as an input as well, but no element
        // starts there, so the text z drives nothing.
        const bool ok = b.pole_residue({c.input, S{"z", ""}}, {"in", "out"}, m, {true, false}, "p",
                                       std::nullopt, outputs, errors);
        if (c.message.empty()) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(errors.level, ErrorHandler::none);
            ASSERT_EQ(outputs.size(), 2U);
            EXPECT_FALSE(outputs[1].is_complex());
        } else {
            // Unlike the refusals in the previous test, this check runs while the outputs are
            // formed, so the builder has already changed. A pole accounts for four declarations:
            // two nodes and two initial variables.
            EXPECT_FALSE(ok);
            EXPECT_EQ(errors.message, c.message);
            // The states were declared before the check and stay; the outputs are not filled.
            EXPECT_EQ(b.declarations.size(), 4 * c.poles.size());
            EXPECT_EQ(outputs, (std::vector<S>{S{"kept", ""}}));
        }
    }
}

TEST(VerilogAPoleResidue, SharedStatesUnusedChannelsAndModelsWithoutPoles) {
    VerilogABuilder b;
    ErrorHandler errors;
    std::vector<S> outputs;
    // The elements share the poles but use them differently: a to b uses both, a to c has a zero
    // residue on the first, and b to c has only a feed-through.
    const PoleResidueMatrix m =
        model({C(-1.0, 0.0), C(-2.0, 0.0)},
              {{{"a", "b"}, {C(1, 0), C(2, 0), C(0, 0)}}, {{"a", "c"}, {C(0, 0), C(3, 0), C(0, 0)}},
               {{"b", "c"}, {C(0, 0), C(0, 0), C(4, 0)}}});
    ASSERT_TRUE(b.pole_residue({S{"ua", ""}, S{"ub", ""}, S{"uc", ""}}, {"a", "b", "c"}, m,
                               {true, false, true}, "p", std::nullopt, outputs, errors));
    // Only input a drives states: one pair of nodes and initial variables per pole, numbered.
    EXPECT_EQ(b.declarations,
              (Texts{"electrical p_a_0_re", "electrical p_a_0_im", "real p_initial_re",
                     "real p_initial_im", "electrical p_a_1_re", "electrical p_a_1_im",
                     "real p_initial_re_2", "real p_initial_im_2"}));
    // Each of the two states takes four statements: two initial values and two idt equations.
    EXPECT_EQ(b.analog_statements.size(), 8U);
    ASSERT_EQ(outputs.size(), 3U);
    EXPECT_EQ(outputs[0], (S{"0.0", "0.0"}));  // no element ends at a
    EXPECT_FALSE(outputs[1].is_complex());
    EXPECT_NE(outputs[1].real.find("V(p_a_0_re)"), std::string::npos);
    EXPECT_NE(outputs[1].real.find("V(p_a_1_re)"), std::string::npos);
    // Output c sums the second state of a (the same node as b uses) and b's feed-through.
    EXPECT_EQ(outputs[2].real.find("V(p_a_0_re)"), std::string::npos);
    // Output c reads the existing node of a, not a second copy of the state. The zero residue on
    // the first pole gives no term at all, which is why that node is absent from its text.
    EXPECT_NE(outputs[2].real.find("V(p_a_1_re)"), std::string::npos);
    EXPECT_NE(outputs[2].real.find("*(ub)"), std::string::npos);

    VerilogABuilder plain;
    // Without poles the vector holds only the feed-through, and the output is a plain multiple of
    // the input. No state is needed, so nothing is declared or reserved.
    const PoleResidueMatrix feed = model({}, {{{"a", "a"}, {C(0.25, 0)}}});
    ASSERT_TRUE(plain.pole_residue({S{"ua", ""}}, {"a"}, feed, {false}, "p", std::nullopt,
                                   outputs, errors));
    EXPECT_TRUE(is_untouched(plain));
    // The vector still held three outputs from the call above; the result replaces them and is not
    // appended.
    ASSERT_EQ(outputs.size(), 1U);
    EXPECT_EQ(outputs[0].real, "((((2.50000000000000000e-01)*(ua))))");
    EXPECT_EQ(outputs[0].imag, "");
}

TEST(VerilogAPoleResidue, DelaysAndCarrier) {
    // The helper builds the same one-pole model each time, so the three runs differ only in the
    // delay and the carrier. The caller owns the builder and can inspect its texts afterwards.
    const auto run = [](double delay, std::optional<std::string_view> carrier, VerilogABuilder& b,
                        std::vector<S>& outputs) {
        PoleResidueMatrix m = model({C(-1.0, 2.0)}, {{{"a", "b"}, {C(1, 0), C(0, 0)}}});
        m.delays = {{{"a", "b"}, delay}};
        ErrorHandler errors;
        EXPECT_TRUE(b.pole_residue({S{"ua", "va"}, S{"ub", "vb"}}, {"a", "b"}, m, {true, true},
                                   "p", carrier, outputs, errors));
        EXPECT_EQ(errors.level, ErrorHandler::none);
    };
    std::vector<S> outputs;
    VerilogABuilder undelayed;
    // A delay of zero is valid and must cost nothing: the four declarations are those of the
    // state, and no absdelay appears.
    run(0.0, std::nullopt, undelayed, outputs);
    EXPECT_EQ(undelayed.declarations.size(), 4U);
    EXPECT_EQ(outputs[1].real.find("absdelay"), std::string::npos);

    VerilogABuilder delayed;
    // With a positive delay the output no longer spells out the sum. It refers to two named
    // variables, one per part, which the builder declares.
    run(1e-12, std::nullopt, delayed, outputs);
    EXPECT_EQ(delayed.declarations.back(), "real p_a_b_delay_im_initialized");
    EXPECT_EQ(outputs[1], (S{"(p_a_b_delay_re_initialized)", "(p_a_b_delay_im_initialized)"}));

    // With a carrier the shifted pole is an expression of the carrier, not a number.
    VerilogABuilder shifted;
    // The carrier is passed as the text of an identifier, so the shift is worked out by the
    // simulator. The imaginary part of the pole becomes 2 + 2 pi f0.
    run(0.0, "f0", shifted, outputs);
    const std::string a = "-1.00000000000000000e+00";
    const std::string w = "(2.00000000000000000e+00) + (6.28318530717958623e+00)*(f0)";
    // Entries 0 and 1 are the initial values, so the state equations start at 2. They are the two
    // real parts of dn/dt = (a + j*w)*n + u: the real one has a*re - w*im, the imaginary one w*re
    // + a*im.
    EXPECT_EQ(shifted.analog_statements[2],
              "V(p_a_0_re) <+ idt((" + a + ")*(V(p_a_0_re)) - (" + w + ")*(V(p_a_0_im)) + (ua), "
              "p_initial_re)");
    EXPECT_EQ(shifted.analog_statements[3],
              "V(p_a_0_im) <+ idt((" + w + ")*(V(p_a_0_re)) + (" + a + ")*(V(p_a_0_im)) + (va), "
              "p_initial_im)");
    // This is the squared magnitude of the shifted pole. The rest value -u/p is written as
    // -u*conj(p)/|p|^2, because the emitted text has only real arithmetic. For f0 = 0, ua = 1 and
    // va = 0 the real part is 1/(1 + 4) = 0.2.
    const std::string q = "(" + a + ")*(" + a + ") + (" + w + ")*(" + w + ")";
    EXPECT_EQ(shifted.analog_statements[0],
              "if (analysis(\"tran\")) p_initial_re = (0.0); else p_initial_re = ((-(" + a +
                  ")*(ua) - (" + w + ")*(va))/(" + q + "))");
}

// Channel names come from users: they reach identifiers only sanitised and messages only quoted.
TEST(VerilogAPoleResidue, HostileChannelNames) {
    // The name holds a quote, a statement end, a comment start and a two-byte UTF-8 character, so
    // it covers text that could end a string or statement as well as bytes outside ASCII.
    const std::string hostile = "x\"); $finish; //\xc3\xa9";
    VerilogABuilder b;
    ErrorHandler errors;
    std::vector<S> outputs;
    const PoleResidueMatrix m = model({C(-1.0, 0.0)}, {{{hostile, hostile}, {C(1, 0), C(0, 0)}}});
    ASSERT_TRUE(b.pole_residue({S{"u", ""}}, {hostile}, m, {true}, "p", std::nullopt, outputs,
                               errors));
    for (const std::string& d : b.declarations) {
        // A declaration is a type, one space and the name, so the name is what follows the first
        // space.
        const std::string name = d.substr(d.find(' ') + 1);
        for (const char ch : name) {
            // The cast matters: a byte such as 0xc3 can be a negative char, and passing a negative
            // value other than EOF to isalnum is undefined.
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_') << d;
        }
    }
    VerilogABuilder refused;
    // One pole needs two values, so the missing feed-through forces a message that contains the
    // name. It must appear through quote, not raw.
    const PoleResidueMatrix wrong = model({C(-1.0, 0.0)}, {{{hostile, "b"}, {C(1, 0)}}});
    EXPECT_FALSE(refused.pole_residue({S{"u", ""}}, {hostile}, wrong, {true}, "p", std::nullopt,
                                      outputs, errors));
    EXPECT_EQ(errors.message, "Pole-residue element (" + quote(hostile) +
                                  ", 'b') has the wrong number of residues.");
}

// A reader of the emitted linear texts: sums and products of parenthesised numbers, node
// voltages "V(name)" and input identifiers, as a constant plus coefficients per symbol.
struct LinearForm {
    // A symbol that is absent has the coefficient zero. A symbol that is present counts as a
    // variable even when its coefficient is zero.
    std::map<std::string, double> terms;
    double constant = 0.0;
    bool is_constant() const { return terms.empty(); }
};

// A recursive descent reader with one level per precedence: sum calls product, product calls
// factor, and factor calls sum again for a parenthesis. They share the cursor at_, which only
// moves forward. The text is held as a view, so it must outlive the reader; a temporary string
// works only while reader and read stay in one expression.
class LinearReader {
public:
    explicit LinearReader(std::string_view text) : text_(text) {}

    LinearForm read() {
        LinearForm form = sum();
        // Without this check a text that the grammar covers only in part would be accepted, and
        // its tail silently dropped from the comparison.
        EXPECT_EQ(at_, text_.size()) << "unread text in " << text_;
        return form;
    }

private:
    LinearForm sum() {
        LinearForm form = product();
        // The spaces belong to the operators, which keeps a subtraction apart from the minus sign
        // of a number such as -2.0. The minus is only peeked at here, so that the loop body can
        // consume it and set the sign.
        while (skip(" + ") || peek(" - ")) {
            double sign = 1.0;
            if (skip(" - ")) sign = -1.0;
            const LinearForm next = product();
            form.constant += sign * next.constant;
            for (const auto& [name, k] : next.terms) form.terms[name] += sign * k;
        }
        return form;
    }
    LinearForm product() {
        LinearForm form = factor();
        while (skip("*")) {
            const LinearForm right = factor();
            // One side must be a constant for the result to stay linear. The right side is
            // preferred, so 2*3 scales the left constant to 6. The reference may point at form, so
            // form is overwritten only after the scaling is done.
            const LinearForm& scale = right.is_constant() ? right : form;
            LinearForm other = right.is_constant() ? form : right;
            EXPECT_TRUE(scale.is_constant()) << "product of two variables in " << text_;
            other.constant *= scale.constant;
            for (auto& [name, k] : other.terms) k *= scale.constant;
            form = other;
        }
        return form;
    }
    LinearForm factor() {
        LinearForm form;
        // The node voltage must be tried before the identifier branch, which would otherwise read
        // V as an input name. The term is stored with its V( ) wrapper, the same text that later
        // names a state.
        if (skip("V(")) {
            const size_t end = text_.find(')', at_);
            form.terms["V(" + std::string(text_.substr(at_, end - at_)) + ")"] = 1.0;
            at_ = end + 1;
        } else if (skip("(")) {
            form = sum();
            EXPECT_TRUE(skip(")")) << text_;
        } else if (at_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[at_])) ||
                                          text_[at_] == '-')) {
            // strtod needs a terminated string, which a view does not guarantee, so the rest of
            // the text is copied. The end pointer then tells how far the number reached, including
            // its exponent.
            const std::string rest(text_.substr(at_));
            char* end = nullptr;
            form.constant = std::strtod(rest.c_str(), &end);
            at_ += static_cast<size_t>(end - rest.c_str());
        } else {
            size_t end = at_;
            while (end < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[end])) ||
                                          text_[end] == '_')) {
                ++end;
            }
            // An unknown character gives an empty identifier, which is reported here with its
            // position.
            EXPECT_GT(end, at_) << "unexpected text at " << at_ << " in " << text_;
            form.terms[std::string(text_.substr(at_, end - at_))] = 1.0;
            at_ = end;
        }
        return form;
    }
    // At the end of the text substr returns an empty view, so a token is simply not found there.
    bool peek(std::string_view token) const { return text_.substr(at_).starts_with(token); }
    bool skip(std::string_view token) {
        if (!peek(token)) return false;
        at_ += token.size();
        return true;
    }

    std::string_view text_;
    size_t at_ = 0;
};

// Solves a x = b in place by Gaussian elimination with partial pivoting.
std::vector<C> solve(std::vector<std::vector<C>> a, std::vector<C> b) {
    const size_t n = b.size();
    for (size_t col = 0; col < n; ++col) {
        size_t pivot = col;
        for (size_t r = col + 1; r < n; ++r) {
            if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
        }
        // The right side must be swapped along with the rows, or the equations would no longer
        // belong to their values.
        std::swap(a[col], a[pivot]);
        std::swap(b[col], b[pivot]);
        for (size_t r = col + 1; r < n; ++r) {
            const C f = a[r][col] / a[col][col];
            for (size_t k = col; k < n; ++k) a[r][k] -= f * a[col][k];
            b[r] -= f * b[col];
        }
    }
    std::vector<C> x(n);
    // The index is unsigned, so it is tested before it is decremented: the body runs from n - 1
    // down to 0 without passing below zero.
    for (size_t r = n; r-- > 0;) {
        C s = b[r];
        for (size_t k = r + 1; k < n; ++k) s -= a[r][k] * x[k];
        x[r] = s / a[r][r];
    }
    return x;
}

// The frequency response of the written module: every equation "V(n) <+ idt(D, initial)" is the
// real state equation dn/dt = D; driven by the phasor 1 on one input's real part, the complex
// output (real part + j imaginary part) is the element of that input at the frequency.
void expect_written_response_matches(const PoleResidueMatrix& m, const Texts& keys,
                                     const std::vector<S>& inputs,
                                     const std::vector<bool>& kinds) {
    VerilogABuilder b;
    ErrorHandler errors;
    std::vector<S> outputs;
    ASSERT_TRUE(b.pole_residue(inputs, keys, m, kinds, "m", std::nullopt, outputs, errors))
        << errors.message;
    std::vector<std::string> states;
    std::vector<LinearForm> derivatives;
    // Statements that assign initial values have no idt and are skipped, since they do not affect
    // the response at a fixed frequency. For the rest the left side names the state and the text
    // up to the last comma is its derivative; the initial value after that comma is dropped.
    for (const std::string& statement : b.analog_statements) {
        const size_t contribution = statement.find(" <+ idt(");
        if (contribution == std::string::npos) continue;
        states.push_back(statement.substr(0, contribution));
        const size_t begin = contribution + 8;
        const size_t end = statement.rfind(", ");
        derivatives.push_back(LinearReader(statement.substr(begin, end - begin)).read());
    }
    // Without states there is no dynamic response to compare, so an emitter that wrote no
    // equations would not be tested properly.
    ASSERT_FALSE(states.empty());
    std::vector<double> frequencies = {0.0, 0.7e12, 1.3e12, 4.1e12};
    const std::shared_ptr<SMatrix> expected = m.evaluate(frequencies);
    for (size_t fi = 0; fi < frequencies.size(); ++fi) {
        const double omega = 6.283185307179586 * frequencies[fi];
        for (size_t i = 0; i < keys.size(); ++i) {
            // (-j omega I - A) x = B u with u the phasor 1 on input i's real part.
            const size_t n = states.size();
            std::vector<std::vector<C>> a(n, std::vector<C>(n));
            std::vector<C> rhs(n);
            for (size_t r = 0; r < n; ++r) {
                // The time dependence is exp(-j*omega*t), so a derivative becomes a factor
                // -j*omega. With poles strictly in the left half plane this matrix stays
                // invertible, also at frequency 0.
                a[r][r] = C(0.0, -omega);
                for (const auto& [name, k] : derivatives[r].terms) {
                    size_t col = 0;
                    while (col < n && states[col] != name) ++col;
                    // A symbol is either a state, whose coefficient moves to the left side, or an
                    // input. Only the real part of input i is driven, so other input texts match
                    // neither branch and count as zero.
                    if (col < n) {
                        a[r][col] -= k;
                    } else if (name == inputs[i].real) {
                        rhs[r] += k;
                    }
                }
            }
            const std::vector<C> x = solve(a, rhs);
            // Evaluates an output text for the solved states. State symbols take their value from
            // x, and the driven input counts as 1, which brings in the feed-through.
            const auto value = [&](const std::string& text) {
                C v = 0.0;
                for (const auto& [name, k] : LinearReader(text).read().terms) {
                    size_t col = 0;
                    while (col < n && states[col] != name) ++col;
                    if (col < n) v += k * x[col];
                    if (name == inputs[i].real) v += k;
                }
                return v;
            };
            for (size_t o = 0; o < keys.size(); ++o) {
                // A pair without an element must respond with zero. The tolerance below is
                // relative to the model value, so in that case the written response has to be
                // exactly zero.
                const auto element = expected->elements.find({keys[i], keys[o]});
                const C model_value =
                    element == expected->elements.end() ? C(0.0) : element->second[fi];
                C written = value(outputs[o].real);
                // A real output has no imaginary text, and its phasor alone is the element. A
                // complex output combines the phasors of its two parts.
                if (outputs[o].is_complex()) written += C(0.0, 1.0) * value(outputs[o].imag);
                SCOPED_TRACE("f=" + std::to_string(frequencies[fi]) + " " + keys[i] + "->" + keys[o]);
                EXPECT_LE(std::abs(written - model_value), 1e-12 * std::abs(model_value))
                    << written << " vs " << model_value;
            }
        }
    }
}

TEST(VerilogAPoleResidue, WrittenEquationsReproduceTheModel) {
    const double h = 1e-12;  // s = -j h f: poles of order one for terahertz frequencies
    {
        SCOPED_TRACE("real poles, one port");
        // Real poles with residues of opposite sign and a real input: the imaginary nodes exist
        // but nothing drives them.
        const PoleResidueMatrix m =
            model({C(-0.4, 0.0), C(-3.0, 0.0)}, {{{"a", "a"}, {C(0.7, 0), C(-1.9, 0), C(0.1, 0)}}}, h);
        expect_written_response_matches(m, {"a"}, {S{"ua", ""}}, {false});
    }
    {
        SCOPED_TRACE("complex pairs, two ports, electrical outputs");
        const C p1(-0.3, 4.2);
        const C p2(-1.1, 0.8);
        const C r1(0.4, -0.9);
        const C r2(-0.2, 0.35);
        // The outputs are electrical, so the poles come in conjugate pairs plus one real pole, and
        // the residues below must follow the same order. The four elements use different subsets
        // of the poles, which tests that states shared between outputs are weighted separately.
        const std::vector<C> poles = {p1, std::conj(p1), p2, std::conj(p2), C(-2.5, 0.0)};
        const PoleResidueMatrix m = model(
            poles,
            {{{"a", "a"}, {r1, std::conj(r1), r2, std::conj(r2), C(0.3, 0), C(0.05, 0)}},
             {{"a", "b"}, {C(0, 0), C(0, 0), r1 * 2.0, std::conj(r1) * 2.0, C(-0.6, 0), C(0, 0)}},
             {{"b", "a"}, {r2, std::conj(r2), C(0, 0), C(0, 0), C(1.2, 0), C(-0.4, 0)}},
             {{"b", "b"}, {C(0, 0), C(0, 0), C(0, 0), C(0, 0), C(0.9, 0), C(0.2, 0)}}},
            h);
        expect_written_response_matches(m, {"a", "b"}, {S{"ua", ""}, S{"ub", ""}},
                                        {false, false});
    }
    {
        SCOPED_TRACE("complex poles without partners, three complex ports");
        // These poles have no conjugates and their imaginary parts have both signs. That is
        // allowed only because the three outputs are complex.
        const std::vector<C> poles = {C(-0.2, 6.0), C(-0.5, -1.5), C(-0.05, 2.2)};
        const PoleResidueMatrix m = model(
            poles,
            {{{"a", "b"}, {C(0.3, 0.1), C(-0.2, 0.7), C(0.01, -0.02), C(0.5, -0.5)}},
             {{"b", "c"}, {C(1.1, 0), C(0, 0), C(0.2, 0.2), C(0, 0)}},
             {{"c", "a"}, {C(0, 0), C(0.4, -0.3), C(0, 0), C(0, 0.25)}},
             {{"c", "c"}, {C(-0.7, 0.2), C(0.1, 0), C(0, -0.6), C(0, 0)}}},
            h);
        // Complex inputs drive both nodes of a state. Several channel pairs, such as a to a, have
        // no element, so the exact zero response is tested here too.
        expect_written_response_matches(m, {"a", "b", "c"},
                                        {S{"ua", "va"}, S{"ub", "vb"}, S{"uc", "vc"}},
                                        {true, true, true});
    }
}

}  // namespace
}  // namespace tessel::test_pole_residue_signals
