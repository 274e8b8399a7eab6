// The S matrix of an MNA stamp terminated at a port map, and the lumped model's S matrix built on it.
#include <cmath>
#include <complex>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "network/lumped_model.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "network/s_matrix.hpp"
#include "../layout/port_fixtures.hpp"

namespace tessel::test_mna_to_s {
namespace {

using Complex = std::complex<double>;
using Stamps = std::map<std::pair<std::string, std::string>, std::vector<Complex>>;

const std::string ground = ground_terminal_name();

std::shared_ptr<MNAMatrix> mna(const std::vector<std::string>& terminals, std::vector<double> frequencies,
                               Stamps elements) {
    auto m = std::make_shared<MNAMatrix>();
    for (const std::string& t : terminals) m->terminals.emplace(t, nullptr);
    m->frequencies = std::move(frequencies);
    m->elements = std::move(elements);
    return m;
}

// A conductance g between two terminals (either may be ground, which gets no stamp) at every
// frequency of `count`.
void conductance(Stamps& stamps, const std::string& a, const std::string& b, Complex g, std::size_t count) {
    auto add = [&](const std::string& r, const std::string& c, Complex v) {
        if (r == ground || c == ground) return;
        auto& values = stamps[{r, c}];
        values.resize(count);
        for (Complex& value : values) value += v;
    };
    add(a, a, g);
    add(b, b, g);
    add(a, b, -g);
    add(b, a, -g);
}

PortMapEntry to_ground(const std::string& signal, Complex z = 50.0) { return {signal, ground, z}; }

// The value the matrix sends from driven port `input` to port `output` at frequency index f.
Complex s_value(const SMatrix& s, const std::string& input, const std::string& output, std::size_t f = 0) {
    return s.elements.at({input + "@0", output + "@0"}).at(f);
}

void expect_near(Complex actual, Complex expected, double tolerance = 1e-12) {
    EXPECT_NEAR(actual.real(), expected.real(), tolerance) << actual << " vs " << expected;
    EXPECT_NEAR(actual.imag(), expected.imag(), tolerance) << actual << " vs " << expected;
}

TEST(MnaToS, SeriesConductanceBetweenGroundReferencedPorts) {
    for (const double g : {0.02, 0.001, 1.0}) {
        Stamps stamps;
        conductance(stamps, "in", "out", g, 2);
        ErrorHandler errors;
        const auto s = mna_to_s_matrix(mna({"in", "out"}, {1e9, 2e9}, stamps),
                                       {{"in", to_ground("in")}, {"out", to_ground("out")}}, errors);
        ASSERT_TRUE(s) << errors.message;
        EXPECT_EQ(s->frequencies, (std::vector<double>{1e9, 2e9}));
        EXPECT_EQ(s->elements.size(), 4u);
        EXPECT_EQ(s->ports.size(), 2u);
        EXPECT_EQ(s->ports.at("in"), nullptr);
        EXPECT_TRUE(s->ports_3d.empty());
        const double reflection = 1.0 / (1.0 + 100.0 * g);
        const double transmission = 100.0 * g / (1.0 + 100.0 * g);
        for (std::size_t f = 0; f < 2; ++f) {
            expect_near(s_value(*s, "in", "in", f), reflection);
            expect_near(s_value(*s, "out", "out", f), reflection);
            expect_near(s_value(*s, "in", "out", f), transmission);
            expect_near(s_value(*s, "out", "in", f), transmission);
        }
    }
    // The worked value itself.
    Stamps stamps;
    conductance(stamps, "in", "out", 0.02, 1);
    ErrorHandler errors;
    const auto s = mna_to_s_matrix(mna({"in", "out"}, {1e9}, stamps),
                                   {{"in", to_ground("in")}, {"out", to_ground("out")}}, errors);
    ASSERT_TRUE(s);
    expect_near(s_value(*s, "in", "in"), 1.0 / 3.0);
    expect_near(s_value(*s, "in", "out"), 2.0 / 3.0);
}

TEST(MnaToS, FailuresInCheckOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const PortMap one_port{{"P", to_ground("a")}};
    struct Case {
        std::shared_ptr<MNAMatrix> matrix;
        PortMap port_map;
        std::string message;
    };
    const std::string tail = "' which does not exist in the MNA matrix. Available terminals: ";
    const Case cases[] = {
        {nullptr, {}, "MNA matrix is null."},
        {mna({}, {}, {}), {}, "Port map is empty. Must specify terminal-to-port mapping."},
        {mna({}, {1e9}, {{{"a", "a"}, {1.0}}}), one_port, "MNA matrix has no terminals."},
        {mna({"a"}, {1e9}, {{{"a", "x"}, {1.0}}, {{"x", "a"}, {1.0}}}), one_port,
         "MNA matrix has a stamp on an unregistered terminal ('a', 'x')."},
        // Key order decides between the two element checks.
        {mna({"a", "in", "out"}, {1, 2, 3, 4}, {{{"in", "out"}, {1.0, 2.0, 3.0}}, {{"out", "z"}, {}}}), one_port,
         "MNA matrix MNA element ('in', 'out') has 3 values for 4 frequencies."},
        {mna({"a", "in"}, {1, 2}, {{{"a", "in"}, {1.0, 2.0}}, {{"in", "q"}, {1.0}}}), one_port,
         "MNA matrix has a stamp on an unregistered terminal ('in', 'q')."},
        // Port checks come after every element check, whatever the port map holds.
        {mna({"a"}, {1e9}, {{{"a", "a"}, {1.0, 1.0}}}), {{"P", {"nowhere", ground, 50.0}}},
         "MNA matrix MNA element ('a', 'a') has 2 values for 1 frequencies."},
        {mna({"a", "b", "out"}, {1e9}, {}), {{"P", {"x", ground, 50.0}}},
         "Port 'P' references signal terminal 'x" + tail + "'a', 'b', 'out'"},
        {mna({"a"}, {1e9}, {}), {{"P", {ground, "a", 50.0}}},
         "Port 'P' references signal terminal '" + ground + tail + "'a'"},
        {mna({"a", "b"}, {1e9}, {}), {{"A", {"a", "b", 50.0}}, {"B", {"b", "c", 50.0}}},
         "Port 'B' references reference terminal 'c" + tail + "'a', 'b'"},
        // Terminals before impedances: the port named second has the missing terminal.
        {mna({"a"}, {1e9}, {}), {{"A", {"a", ground, 0.0}}, {"B", {"x", ground, 50.0}}},
         "Port 'B' references signal terminal 'x" + tail + "'a'"},
        {mna({"a"}, {1e9}, {}), {{"A", {"a", ground, 50.0}}, {"B", {"a", ground, 0.0}}},
         "Reference impedance for port 'B' must have a positive real part."},
        {mna({"a"}, {1e9}, {}), {{"A", {"a", ground, -50.0}}, {"B", {"a", ground, 0.0}}},
         "Reference impedance for port 'A' must have a positive real part."},
        {mna({"a"}, {1e9}, {}), {{"A", {"a", ground, Complex(0.0, 50.0)}}},
         "Reference impedance for port 'A' must have a positive real part."},
        {mna({"a"}, {1e9, 2e9}, {{{"a", "a"}, {1.0, nan}}}), one_port,
         "Singular augmented MNA matrix at frequency index 1. Check stamp consistency and port reference "
         "definitions."},
    };
    for (const Case& c : cases) {
        ErrorHandler errors;
        EXPECT_EQ(mna_to_s_matrix(c.matrix, c.port_map, errors), nullptr) << c.message;
        EXPECT_EQ(errors.message, c.message);
        EXPECT_EQ(errors.level, ErrorHandler::error_level);
    }
}

TEST(MnaToS, AnEarlierErrorStays) {
    ErrorHandler errors;
    errors.error("first");
    EXPECT_EQ(mna_to_s_matrix(nullptr, {}, errors), nullptr);
    EXPECT_EQ(errors.message, "first");
}

// A one-port load y at a ground-referenced port of impedance z reflects (1 - z y) / (1 + z y), the
// same formula as for any reference impedance with a positive real part.
TEST(MnaToS, OnePortLoadsAgainstTheClosedForm) {
    const Complex loads[] = {0.02, Complex(0.01, -0.03), 0.0, Complex(0.0, 0.5), 1e6};
    const Complex impedances[] = {50.0, Complex(30.0, 20.0), Complex(75.0, -40.0), 1e-3};
    for (const Complex y : loads) {
        for (const Complex z : impedances) {
            ErrorHandler errors;
            const auto s = mna_to_s_matrix(mna({"a"}, {1e9}, {{{"a", "a"}, {y}}}), {{"P", to_ground("a", z)}}, errors);
            ASSERT_TRUE(s) << errors.message;
            expect_near(s_value(*s, "P", "P"), (1.0 - z * y) / (1.0 + z * y), 1e-9);
        }
    }
}

TEST(MnaToS, DifferentialPortAcrossAFloatingResistor) {
    // The pair has no path to ground: the terminated matrix is singular but the excitation is in its
    // range, so the full-pivoting solve still gives the port voltage.
    for (const Complex r : {Complex(10.0), Complex(50.0), Complex(200.0, 30.0)}) {
        Stamps stamps;
        conductance(stamps, "a", "b", 1.0 / r, 1);
        ErrorHandler errors;
        const Complex z(50.0, 5.0);
        const auto s = mna_to_s_matrix(mna({"a", "b"}, {1e9}, stamps), {{"P", {"a", "b", z}}}, errors);
        ASSERT_TRUE(s) << errors.message;
        expect_near(s_value(*s, "P", "P"), (r - z) / (r + z));
    }
}

TEST(MnaToS, PortsSharingTerminals) {
    // Two ground-referenced 50-ohm ports on a node with a 50-ohm shunt: each port sees the shunt in
    // parallel with the other port's termination, 25 ohm.
    {
        ErrorHandler errors;
        const auto s = mna_to_s_matrix(mna({"n"}, {1e9}, {{{"n", "n"}, {0.02}}}),
                                       {{"P1", to_ground("n")}, {"P2", to_ground("n")}}, errors);
        ASSERT_TRUE(s) << errors.message;
        expect_near(s_value(*s, "P1", "P1"), -1.0 / 3.0);
        expect_near(s_value(*s, "P2", "P2"), -1.0 / 3.0);
        expect_near(s_value(*s, "P1", "P2"), 2.0 / 3.0);
        expect_near(s_value(*s, "P2", "P1"), 2.0 / 3.0);
    }
    // Two ports sharing their reference terminal c of a floating star: the current of each returns
    // through its own resistor, so the ports do not couple.
    {
        Stamps stamps;
        conductance(stamps, "a", "c", 1.0 / 20.0, 1);
        conductance(stamps, "b", "c", 1.0 / 80.0, 1);
        ErrorHandler errors;
        const auto s = mna_to_s_matrix(mna({"a", "b", "c"}, {1e9}, stamps),
                                       {{"A", {"a", "c", 50.0}}, {"B", {"b", "c", 50.0}}}, errors);
        ASSERT_TRUE(s) << errors.message;
        expect_near(s_value(*s, "A", "A"), (20.0 - 50.0) / 70.0);
        expect_near(s_value(*s, "B", "B"), (80.0 - 50.0) / 130.0);
        expect_near(s_value(*s, "A", "B"), 0.0);
        expect_near(s_value(*s, "B", "A"), 0.0);
    }
}

TEST(MnaToS, ReferenceEqualToSignalReflectsMinusOne) {
    Stamps stamps;
    conductance(stamps, "a", ground, 0.02, 3);
    ErrorHandler errors;
    const auto s = mna_to_s_matrix(mna({"a"}, {1e9, 2e9, 3e9}, stamps),
                                   {{"Q", {"a", "a", Complex(50.0, 10.0)}}, {"P", to_ground("a")}}, errors);
    ASSERT_TRUE(s) << errors.message;
    for (std::size_t f = 0; f < 3; ++f) {
        expect_near(s_value(*s, "Q", "Q", f), -1.0);
        expect_near(s_value(*s, "P", "P", f), 0.0);  // matched by the shunt alone
    }
}

TEST(MnaToS, GroundNamedTerminalIsAnOrdinaryRow) {
    // The 0xFF terminal has its own 50-ohm shunt. A port referenced to ground does not use that row
    // (a port across both shunts would see 100 ohm and reflect 1/3); a port may drive it.
    Stamps stamps{{{"a", "a"}, {0.02}}, {{ground, ground}, {0.02}}};
    ErrorHandler errors;
    const auto s = mna_to_s_matrix(mna({"a", ground}, {1e9}, stamps),
                                   {{"P", to_ground("a")}, {"Q", to_ground(ground)}}, errors);
    ASSERT_TRUE(s) << errors.message;
    expect_near(s_value(*s, "P", "P"), 0.0);
    expect_near(s_value(*s, "Q", "Q"), 0.0);
    expect_near(s_value(*s, "P", "Q"), 0.0);
}

TEST(MnaToS, UnusedTerminalPassesTheSolve) {
    // "x" has no element and no port: its row and column are zero, and it takes no part.
    Stamps stamps;
    conductance(stamps, "in", "out", 0.02, 1);
    ErrorHandler errors;
    const auto s = mna_to_s_matrix(mna({"in", "out", "x"}, {1e9}, stamps),
                                   {{"in", to_ground("in")}, {"out", to_ground("out")}}, errors);
    ASSERT_TRUE(s) << errors.message;
    expect_near(s_value(*s, "in", "in"), 1.0 / 3.0);
    expect_near(s_value(*s, "out", "in"), 2.0 / 3.0);
}

TEST(MnaToS, InconsistentSingularSystemIsReported) {
    // A short from "a" to ground whose branch current "i" is missing from the row of "a": the
    // constraint row forces V(a) = 0 while the port drives current into "a". The matrix is singular
    // and the excitation lies outside its range; the solver's finite answer is no solution.
    ErrorHandler errors;
    const auto s = mna_to_s_matrix(mna({"a", "i"}, {1e9, 2e9}, {{{"i", "a"}, {0.0, 1.0}}, {{"a", "a"}, {0.01, 0.0}}}),
                                   {{"P", to_ground("a")}}, errors);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(errors.message,
              "Singular augmented MNA matrix at frequency index 1. Check stamp consistency and port reference "
              "definitions.");

    // With the branch current stamped both ways the same short is consistent and reflects -1.
    ErrorHandler consistent;
    const auto shorted = mna_to_s_matrix(mna({"a", "i"}, {1e9}, {{{"i", "a"}, {1.0}}, {{"a", "i"}, {1.0}}}),
                                         {{"P", to_ground("a")}}, consistent);
    ASSERT_TRUE(shorted) << consistent.message;
    expect_near(s_value(*shorted, "P", "P"), -1.0);
}

// A chain in -(big)- mid -(0.02 S)- out with a tiny leak at mid: a regular system whose scaling
// worsens with `big`.
std::shared_ptr<SMatrix> stiff_chain(double big, ErrorHandler& errors) {
    Stamps stamps;
    conductance(stamps, "in", "mid", big, 1);
    conductance(stamps, "mid", "out", 0.02, 1);
    conductance(stamps, "mid", ground, 1e-12, 1);
    return mna_to_s_matrix(mna({"in", "mid", "out"}, {1e9}, stamps),
                           {{"in", to_ground("in")}, {"out", to_ground("out")}}, errors);
}

TEST(MnaToS, StiffButRegularSystemsPass) {
    for (const double big : {1e6, 1e10}) {
        ErrorHandler errors;
        const auto s = stiff_chain(big, errors);
        ASSERT_TRUE(s) << big << ": " << errors.message;
        const double g = 1.0 / (1.0 / big + 50.0);
        // The accuracy follows the conditioning, about big / 0.02.
        const double tolerance = 10.0 * std::numeric_limits<double>::epsilon() * big / 0.02;
        expect_near(s_value(*s, "in", "out"), 100.0 * g / (1.0 + 100.0 * g), tolerance);
        expect_near(s_value(*s, "out", "out"), 1.0 / (1.0 + 100.0 * g), tolerance);
    }
}

TEST(MnaToS, RankTruncatedSolveIsReported) {
    // Sixteen orders between the pivots: the full-pivoting solver takes the matrix for rank
    // deficient and its answer (no transmission, full reflection at "out") is no solution.
    ErrorHandler errors;
    EXPECT_EQ(stiff_chain(1e14, errors), nullptr);
    EXPECT_EQ(errors.message,
              "Singular augmented MNA matrix at frequency index 0. Check stamp consistency and port reference "
              "definitions.");
}

TEST(MnaToS, NoFrequencies) {
    Stamps stamps{{{"a", "a"}, {}}};
    ErrorHandler errors;
    const auto s = mna_to_s_matrix(mna({"a", "b"}, {}, stamps), {{"A", to_ground("a")}, {"B", {"b", "a", 50.0}}},
                                   errors);
    ASSERT_TRUE(s) << errors.message;
    EXPECT_TRUE(s->frequencies.empty());
    ASSERT_EQ(s->elements.size(), 4u);
    for (const auto& [key, values] : s->elements) EXPECT_TRUE(values.empty());
    EXPECT_EQ(s->ports.size(), 2u);
}

TEST(MnaToS, NonReciprocalStampFixesTheKeyOrder) {
    // A transconductance gm from "in" to "out": the current gm * V(in) enters "out", so the row of
    // "out" holds -gm in the column of "in". Driven at "in", port "out" receives 100 gm; nothing goes
    // back. The value that driven port a sends to port b is keyed (a@0, b@0).
    const double gm = 0.004;
    Stamps stamps{{{"out", "in"}, {-gm}}};
    ErrorHandler errors;
    const auto s = mna_to_s_matrix(mna({"in", "out"}, {1e9}, stamps),
                                   {{"in", to_ground("in")}, {"out", to_ground("out")}}, errors);
    ASSERT_TRUE(s) << errors.message;
    expect_near(s->elements.at({"in@0", "out@0"})[0], 100.0 * gm);
    expect_near(s->elements.at({"out@0", "in@0"})[0], 0.0);
    expect_near(s_value(*s, "in", "in"), 1.0);
    expect_near(s_value(*s, "out", "out"), 1.0);
}

TEST(MnaToS, FrequenciesComeFromTheMatrix) {
    ErrorHandler errors;
    const auto s = mna_to_s_matrix(mna({"a"}, {3e9, 1e9, 3e9}, {{{"a", "a"}, {0.02, 0.0, 0.01}}}),
                                   {{"P", to_ground("a")}}, errors);
    ASSERT_TRUE(s) << errors.message;
    EXPECT_EQ(s->frequencies, (std::vector<double>{3e9, 1e9, 3e9}));
    expect_near(s_value(*s, "P", "P", 0), 0.0);
    expect_near(s_value(*s, "P", "P", 1), 1.0);
    expect_near(s_value(*s, "P", "P", 2), 1.0 / 3.0);
}

// --- LumpedModel::s_matrix ---------------------------------------------------------------------------

// A lumped model whose stamp is given; it records the calls to `mna_matrix`.
class StampedModel : public LumpedModel {
public:
    std::shared_ptr<MNAMatrix> stamp;
    std::string error;  // reported by mna_matrix when not empty
    int calls = 0;
    std::vector<double> asked;
    bool progress = false;
    ModelArguments* arguments = nullptr;

    std::shared_ptr<MNAMatrix> mna_matrix(Component*, const std::vector<double>& frequencies, bool show_progress,
                                          ModelArguments* kwargs, ErrorHandler& errors) override {
        ++calls;
        asked = frequencies;
        progress = show_progress;
        arguments = kwargs;
        if (!error.empty()) errors.error(error);
        return stamp;
    }
    std::shared_ptr<Model> copy(bool, CopyMemo&) const override { return nullptr; }
    bool equals(const std::shared_ptr<Model>& other, ErrorHandler&) const override { return other.get() == this; }
};

class LumpedModelSMatrix : public testing::Test {
protected:
    LumpedModelSMatrix() : component("lumped", nullptr) {
        Stamps stamps;
        conductance(stamps, "t1", "t2", 0.02, 1);
        model.stamp = mna({"t1", "t2"}, {5e9}, stamps);
        model.port_map = {{"in", to_ground("t1")}, {"out", to_ground("t2")}, {"beam", to_ground("t2")}};
        component.ports["in"] = std::make_shared<Port>(Vector2i{{0, 0}}, 0.0, 0, port_fixtures::spec_with(500, {}),
                                                       false, false);
        component.ports["unmapped"] = component.ports["in"];
        component.ports3d["beam"] =
            std::make_shared<Port3D>(Vector3i{{0, 0, 100}}, Vector3d{{0, 0, -1}},
                                     std::make_shared<GaussianMode>(520000, -1234.5, 30, 1e-3));
    }

    Component component;
    StampedModel model;
};

TEST_F(LumpedModelSMatrix, AttachesTheComponentsPlanarPorts) {
    ErrorHandler errors;
    auto* kwargs = reinterpret_cast<ModelArguments*>(&errors);  // any address: it travels untouched
    const auto s = model.s_matrix(&component, {1e9, 2e9}, true, kwargs, errors);
    ASSERT_TRUE(s) << errors.message;
    EXPECT_EQ(model.calls, 1);
    EXPECT_EQ(model.asked, (std::vector<double>{1e9, 2e9}));
    EXPECT_TRUE(model.progress);
    EXPECT_EQ(model.arguments, kwargs);
    // The stamp's frequencies, not the ones asked for.
    EXPECT_EQ(s->frequencies, (std::vector<double>{5e9}));
    ASSERT_EQ(s->ports.size(), 3u);
    EXPECT_EQ(s->ports.at("in"), component.ports.at("in"));
    EXPECT_EQ(s->ports.at("out"), nullptr);   // the component has no such port
    EXPECT_EQ(s->ports.at("beam"), nullptr);  // only a 3D port of that name
    EXPECT_TRUE(s->ports_3d.empty());
    EXPECT_EQ(s->elements.size(), 9u);  // the unattached ports are computed all the same
    // "out" and "beam" terminate t2 with 25 ohm: the node voltages are (30, 10) times the source
    // current, so 0.2 is reflected and 0.4 reaches each port on t2.
    expect_near(s_value(*s, "in", "in"), 0.2);
    expect_near(s_value(*s, "in", "out"), 0.4);
    expect_near(s_value(*s, "in", "beam"), 0.4);
}

TEST_F(LumpedModelSMatrix, OwnMessagesAndTheirOrder) {
    struct Case {
        bool with_component;
        bool with_port_map;
        bool null_stamp;
        std::string model_error;
        std::string message;
        int calls;
    };
    const Case cases[] = {
        {false, false, false, "", "LumpedModel::s_matrix called with null component.", 0},
        {true, false, false, "", "LumpedModel port_map is empty. Must specify terminal-to-port mapping.", 0},
        {true, true, true, "", "LumpedModel::mna_matrix returned a null MNA matrix.", 1},
        {true, true, true, "the model's own error", "the model's own error", 1},
        {true, true, false, "reported beside a stamp", "reported beside a stamp", 1},
    };
    for (const Case& c : cases) {
        StampedModel m;
        m.stamp = c.null_stamp ? nullptr : model.stamp;
        m.error = c.model_error;
        if (c.with_port_map) m.port_map = model.port_map;
        ErrorHandler errors;
        EXPECT_EQ(m.s_matrix(c.with_component ? &component : nullptr, {1e9}, false, nullptr, errors), nullptr);
        EXPECT_EQ(errors.message, c.message);
        EXPECT_EQ(m.calls, c.calls) << c.message;
    }
}

TEST_F(LumpedModelSMatrix, EarlierErrorStillCallsTheModel) {
    ErrorHandler errors;
    errors.error("before");
    EXPECT_EQ(model.s_matrix(&component, {1e9}, false, nullptr, errors), nullptr);
    EXPECT_EQ(model.calls, 1);
    EXPECT_EQ(errors.message, "before");
}

TEST_F(LumpedModelSMatrix, ConversionErrorsStandUnchanged) {
    model.port_map["in"].impedance = -1.0;
    ErrorHandler errors;
    EXPECT_EQ(model.s_matrix(&component, {1e9}, false, nullptr, errors), nullptr);
    EXPECT_EQ(errors.message, "Reference impedance for port 'in' must have a positive real part.");
}

}  // namespace
}  // namespace tessel::test_mna_to_s
