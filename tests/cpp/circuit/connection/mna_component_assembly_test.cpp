// The MNA matrix of a component from its netlist and the lumped models of its references: the
// circuit of two series conductances end to end, model selection, refusals and the boundary's
// terminal objects; and the nets a netlist yields for the node map.
#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "circuit/connection/mna_assembly.hpp"
#include "circuit/netlist/netlist.hpp"
#include "circuit/netlist/netlist_caches.hpp"
#include "../circuit_fixtures.hpp"
#include "../metal_hierarchy_fixtures.hpp"
#include "core/error_handler.hpp"
#include "network/lumped_model.hpp"
#include "layout/port_spec.hpp"
#include "layout/reference.hpp"
#include "network/s_matrix.hpp"
#include "layout/terminal.hpp"
#include "../../layout/port_fixtures.hpp"

namespace tessel::test_mna_component_assembly {
namespace {

using circuit_fixtures::add_rectangle;
using circuit_fixtures::add_reference;
using circuit_fixtures::add_terminal;
using circuit_fixtures::box;
using circuit_fixtures::Placing;

using Values = std::vector<std::complex<double>>;
using Elements = std::map<MNAMatrix::Key, Values>;

const std::string gs = "\x1d";
using metal_hierarchy::component;
using metal_hierarchy::metal;
using metal_hierarchy::um;

const Layer body_layer = metal_hierarchy::core_layer;  // not conductive

// A lumped model whose stamp is fixed: each element is a constant over the frequencies asked for.
// It records what it was asked and can misbehave on request.
class StampModel : public LumpedModel {
public:
    // The pointers are kept for comparing addresses and are not followed. The frequencies are
    // copied, since the reference they arrive by need not outlive the call.
    struct Call {
        Component* component;
        std::vector<double> frequencies;
        bool show_progress;
        ModelArguments* kwargs;
    };

    explicit StampModel(std::map<MNAMatrix::Key, std::complex<double>> stamp) : stamp_(std::move(stamp)) {}

    std::shared_ptr<MNAMatrix> mna_matrix(Component* component, const std::vector<double>& frequencies,
                                          bool show_progress, ModelArguments* kwargs, ErrorHandler& errors) override {
        // The call is recorded before anything can fail, so an empty list proves that the model
        // was not asked at all.
        calls.push_back({component, frequencies, show_progress, kwargs});
        if (!error.empty()) {
            errors.error(error);
            return nullptr;
        }
        // Returning null without a message is a separate failure from the one above: here the
        // assembler has to supply the message itself.
        if (returns_null) return nullptr;
        auto m = std::make_shared<MNAMatrix>();
        // Only the reported grid is replaced; the value lists below keep the length of the
        // request. An override of the same length therefore differs from the other instances by
        // its frequencies alone.
        m->frequencies = grid ? *grid : frequencies;
        // The map copies shared pointers, so the matrix carries the component's own terminal
        // objects and tests can compare them by address.
        m->terminals = component->terminals;
        for (const auto& [key, value] : stamp_) m->elements[key] = Values(frequencies.size(), value);
        return m;
    }
    // A copy starts with the stamp alone: no recorded calls and none of the misbehaviour settings.
    std::shared_ptr<Model> copy(bool, CopyMemo&) const override { return std::make_shared<StampModel>(stamp_); }
    bool equals(const std::shared_ptr<Model>& other, ErrorHandler&) const override { return other.get() == this; }

    std::vector<Call> calls;
    std::string error;
    bool returns_null = false;
    std::optional<std::vector<double>> grid;

private:
    std::map<MNAMatrix::Key, std::complex<double>> stamp_;
};

// A conductance `g` between the terminals a and b.
std::shared_ptr<StampModel> conductance(double g) {
    // Each row and column sums to zero: current entering at a leaves at b, with no path to ground.
    // For g = 0.01 the stamp is 0.01 on the diagonal and -0.01 off it.
    return std::make_shared<StampModel>(std::map<MNAMatrix::Key, std::complex<double>>{
        {{"a", "a"}, g}, {{"a", "b"}, -g}, {{"b", "a"}, -g}, {{"b", "b"}, g}});
}

// Two separate 1 × 1 metal pads 4 apart carrying the terminals "a" and "b", the body between them
// on a layer that does not conduct; the model, when given, is active for both kinds of request.
std::shared_ptr<Component> two_pad(const std::string& name, std::shared_ptr<Model> model) {
    auto c = component(name);
    add_rectangle(*c, metal, box(0, 0, um, um));
    add_rectangle(*c, metal, box(4 * um, 0, 5 * um, um));
    add_rectangle(*c, body_layer, box(um, 0, 4 * um, um));
    add_terminal(*c, "a", metal, box(0, 0, um, um));
    add_terminal(*c, "b", metal, box(4 * um, 0, 5 * um, um));
    // The flags make the model active for optical and for electrical requests, in that order.
    // Without a model the component still has its terminals, so it can join nets but stamps
    // nothing.
    if (model) c->add_model(std::move(model), true, true);
    return c;
}

// Two pad components in a row, the first at the origin and the second at x = 10, joined by a
// wire from the first's "b" to the second's "a"; "in" covers the first's "a", "out" the second's "b".
struct Series {
    std::shared_ptr<Component> top = component("Series");
    std::shared_ptr<Terminal> in;
    std::shared_ptr<Terminal> out;

    Series(std::shared_ptr<Component> first, std::shared_ptr<Component> second) {
        // The order of the two calls fixes the instance numbers, 0 for the first and 1 for the
        // second, which node names and error messages contain.
        add_reference(*top, std::move(first));
        add_reference(*top, std::move(second), Placing{.origin = {{10 * um, 0}}});
        // The wire spans x = 4 to 11, covering the first's "b" at 4 to 5 and the second's "a" at
        // 10 to 11. It stops short of the second's "b" at 14 to 15, where "out" lies.
        add_rectangle(*top, metal, box(4 * um, 25000, 11 * um, 75000));
        in = add_terminal(*top, "in", metal, box(0, 0, um, um));
        out = add_terminal(*top, "out", metal, box(14 * um, 0, 15 * um, um));
    }
};

class MnaComponentAssembly : public circuit_fixtures::NetlistCacheTest {
protected:
    std::shared_ptr<MNAMatrix> assemble(const std::shared_ptr<Component>& c, const std::vector<double>& frequencies,
                                        bool show_progress = false, ModelArguments* kwargs = nullptr) {
        return assemble_component_mna(c.get(), frequencies, show_progress, kwargs, errors);
    }

    // Tests that loop over cases use a handler of their own for each case, so that a message
    // cannot carry over from one to the next.
    ErrorHandler errors;
};

std::vector<std::string> names_of(const MNAMatrix& m) {
    std::vector<std::string> names;
    for (const auto& [name, object] : m.terminals) names.push_back(name);
    return names;
}

TEST_F(MnaComponentAssembly, TwoSeriesConductancesGiveTheirSMatrix) {
    const double g1 = 0.01, g2 = 0.04;
    const Series circuit(two_pad("R1", conductance(g1)), two_pad("R2", conductance(g2)));
    const std::vector<double> frequencies = {1e9, 2e9, 5e9};
    const auto mna = assemble(circuit.top, frequencies);
    ASSERT_TRUE(mna) << errors.message;
    EXPECT_EQ(errors.level, ErrorHandler::none);

    // The wire joins b of instance 0 to a of instance 1, and no boundary terminal lies on that
    // net, so its least member names the node.
    const std::string mid = "0" + gs + "b";
    EXPECT_EQ(names_of(*mna), (std::vector<std::string>{mid, "in", "out"}));
    // A boundary node takes the terminal object of the assembled component, not that of the pad
    // component beneath it.
    EXPECT_EQ(mna->terminals.at("in"), circuit.in);
    EXPECT_EQ(mna->terminals.at("out"), circuit.out);
    const auto constant = [&](double v) { return Values(frequencies.size(), v); };
    // Both conductances stamp the middle node, which adds up to 0.01 + 0.04 = 0.05; each end sees
    // just its own.
    EXPECT_EQ(mna->elements, (Elements{{{"in", "in"}, constant(g1)},
                                       {{"in", mid}, constant(-g1)},
                                       {{mid, "in"}, constant(-g1)},
                                       {{mid, mid}, constant(g1 + g2)},
                                       {{mid, "out"}, constant(-g2)},
                                       {{"out", mid}, constant(-g2)},
                                       {{"out", "out"}, constant(g2)}}));

    // Ports between each end and ground: the series resistance r between two z0 loads.
    const double z0 = 50.0;
    const PortMap ports = {{"P1", {"in", ground_terminal_name(), z0}}, {"P2", {"out", ground_terminal_name(), z0}}};
    const auto s = mna_to_s_matrix(mna, ports, errors);
    ASSERT_TRUE(s) << errors.message;
    // r = 100 + 25 = 125, so the reflection is 125 / 225, about 0.556, and the transmission 100 /
    // 225, about 0.444. The comparison below allows a tolerance because the S matrix is not
    // computed from these formulas.
    const double r = 1 / g1 + 1 / g2;
    const double reflection = r / (r + 2 * z0), transmission = 2 * z0 / (r + 2 * z0);
    const std::map<std::pair<std::string, std::string>, double> expected = {{{"P1@0", "P1@0"}, reflection},
                                                                            {{"P1@0", "P2@0"}, transmission},
                                                                            {{"P2@0", "P1@0"}, transmission},
                                                                            {{"P2@0", "P2@0"}, reflection}};
    ASSERT_EQ(s->elements.size(), expected.size());
    for (const auto& [key, value] : expected) {
        const Values& got = s->elements.at(key);
        ASSERT_EQ(got.size(), frequencies.size());
        for (const auto& v : got) {
            EXPECT_NEAR(v.real(), value, 1e-12) << key.first << " " << key.second;
            EXPECT_NEAR(v.imag(), 0.0, 1e-12) << key.first << " " << key.second;
        }
    }
}

TEST_F(MnaComponentAssembly, EveryModelIsAskedForItsOwnComponentWithTheCallersArguments) {
    auto m1 = conductance(1), m2 = conductance(2);
    auto first = two_pad("R1", m1), second = two_pad("R2", m2);
    const Series circuit(first, second);
    int handle = 0;  // the caller's keyword dictionary is opaque here: only its address travels
    // The cast pointer must not be dereferenced, as no ModelArguments object exists there.
    // StampModel just stores it.
    auto* kwargs = reinterpret_cast<ModelArguments*>(&handle);
    ASSERT_TRUE(assemble(circuit.top, {3e9}, true, kwargs)) << errors.message;
    ASSERT_EQ(m1->calls.size(), 1u);
    ASSERT_EQ(m2->calls.size(), 1u);
    EXPECT_EQ(m1->calls[0].component, first.get());
    EXPECT_EQ(m2->calls[0].component, second.get());
    for (const auto* model : {m1.get(), m2.get()}) {
        EXPECT_EQ(model->calls[0].frequencies, (std::vector<double>{3e9}));
        EXPECT_TRUE(model->calls[0].show_progress);
        EXPECT_EQ(model->calls[0].kwargs, kwargs);
    }
}

TEST_F(MnaComponentAssembly, TheActiveModelFollowsTheFrequencies) {
    struct Case {
        std::vector<double> frequencies;
        bool electrical;
    };
    // One choice is made for the whole sweep. 1e12 and 7e12 together pick the electrical model,
    // while 7e12 or 6e12 alone, and an empty list, pick the optical one.
    const std::vector<Case> cases = {{{}, false}, {{1e12, 7e12}, true}, {{7e12}, false}, {{6e12}, false}};
    for (const Case& c : cases) {
        // Each pass builds components with the same names anew, and the caches are emptied so that
        // nothing stored for the last pass is reused.
        clear_netlist_caches();
        auto optical = conductance(1), electrical = conductance(2);
        auto pads = two_pad("R", nullptr);
        pads->add_model(optical, true, false);
        pads->add_model(electrical, false, true);
        const Series circuit(pads, two_pad("Open", nullptr));
        ErrorHandler local;
        ASSERT_TRUE(assemble_component_mna(circuit.top.get(), c.frequencies, false, nullptr, local))
            << local.message;
        EXPECT_EQ(electrical->calls.size(), c.electrical ? 1u : 0u) << c.frequencies.size();
        EXPECT_EQ(optical->calls.size(), c.electrical ? 0u : 1u) << c.frequencies.size();
    }
}

TEST_F(MnaComponentAssembly, AnInstanceWithoutModelJoinsNetsButAddsNoElements) {
    // The second pad pair has no model: "out" is reached only through it.
    const Series circuit(two_pad("R1", conductance(0.5)), two_pad("Open", nullptr));
    const auto mna = assemble(circuit.top, {1e9});
    ASSERT_TRUE(mna) << errors.message;
    // "out" lies on b of the second pad pair, which no element touches, so the node is pruned. The
    // middle node stays because R1 stamps it.
    EXPECT_EQ(names_of(*mna), (std::vector<std::string>{"0" + gs + "b", "in"}));
    EXPECT_EQ(mna->elements.at({"in", "in"}), (Values{0.5}));
}

TEST_F(MnaComponentAssembly, ABoundaryNodeNamedTwiceKeepsEachTerminalObject) {
    auto top = component("Twice");
    add_reference(*top, two_pad("R", conductance(1)));
    // "a2" and "a1" both lie on the pad of terminal "a"; the wire gives them one net.
    auto a1 = add_terminal(*top, "a1", metal, box(0, 0, 50000, 50000));
    auto a2 = add_terminal(*top, "a2", metal, box(50000, 50000, um, um));
    auto b = add_terminal(*top, "b", metal, box(4 * um, 0, 5 * um, um));
    const auto mna = assemble(top, {1e9, 2e9});
    ASSERT_TRUE(mna) << errors.message;
    // Of the two boundary names "a1" sorts first and names the node, so "a2" becomes the alias and
    // gives its name to the branch.
    const std::string branch = gs + "Ia2";
    EXPECT_EQ(names_of(*mna), (std::vector<std::string>{branch, "a1", "a2", "b"}));
    EXPECT_EQ(mna->terminals.at("a1"), a1);
    // An alias node has no object after assemble_netlist_mna alone; at the component level it gets
    // the component's own terminal. The branch is no terminal of the component and stays null.
    EXPECT_EQ(mna->terminals.at("a2"), a2);
    EXPECT_EQ(mna->terminals.at("b"), b);
    EXPECT_EQ(mna->terminals.at(branch), nullptr);
    EXPECT_EQ(mna->elements.at({"a2", branch}), (Values(2, 1.0)));
    EXPECT_EQ(mna->elements.at({branch, "a1"}), (Values(2, -1.0)));
    EXPECT_EQ(mna->elements.at({"a1", "a1"}), (Values(2, 1.0)));
}

TEST_F(MnaComponentAssembly, ABoundaryNameTheComponentLacksHasNoObject) {
    auto top = component("Declared");
    auto r = add_reference(*top, two_pad("R", conductance(1)));
    // A declared net to a terminal that is taken away afterwards.
    add_terminal(*top, "gone", metal, box(20 * um, 0, 21 * um, um));
    add_rectangle(*top, metal, box(20 * um, 0, 21 * um, um));
    // A null reference in a member stands for the component itself, so this net ties b of the
    // reference to the boundary name "gone".
    ASSERT_TRUE(top->add_virtual_net({VirtualNetMember{r, "b", 0, ""}, VirtualNetMember{nullptr, "gone", 0, ""}},
                                     errors))
        << errors.message;
    // Erasing the terminal leaves the declared net naming it, which is how the assembly meets a
    // boundary name with no terminal behind it.
    top->terminals.erase("gone");
    const auto mna = assemble(top, {1e9});
    ASSERT_TRUE(mna) << errors.message;
    EXPECT_EQ(names_of(*mna), (std::vector<std::string>{"0" + gs + "a", "gone"}));
    ASSERT_TRUE(mna->terminals.contains("gone"));
    // The object of the reference's "b" does not stand in for the missing one, unlike on an
    // internal node.
    EXPECT_EQ(mna->terminals.at("gone"), nullptr);
    // An internal node keeps the object of the instance terminal placed on it.
    EXPECT_EQ(mna->terminals.at("0" + gs + "a"), r->component->terminals.at("a"));
}

TEST_F(MnaComponentAssembly, ModelFailures) {
    struct Case {
        const char* what;
        std::function<void(StampModel&)> spoil;
        std::string message;
    };
    // The model's own message passes through unchanged. A null result without one is reported by
    // reference number, and a foreign grid is caught later, when the matrices are combined.
    const std::vector<Case> cases = {
        {"its own error", [](StampModel& m) { m.error = "The stamp failed."; }, "The stamp failed."},
        {"no matrix", [](StampModel& m) { m.returns_null = true; }, "Reference 1 produced no MNA matrix."},
        {"another grid",
         [](StampModel& m) { m.grid = std::vector<double>{1e9, 3e9}; },
         "Instance 1 frequencies differ from instance 0; all instances must share a grid."},
    };
    for (const Case& c : cases) {
        clear_netlist_caches();
        auto spoiled = conductance(1);
        c.spoil(*spoiled);
        const Series circuit(two_pad("R1", conductance(1)), two_pad("R2", spoiled));
        ErrorHandler local;
        EXPECT_EQ(assemble_component_mna(circuit.top.get(), {1e9, 2e9}, false, nullptr, local), nullptr) << c.what;
        EXPECT_EQ(local.level, ErrorHandler::error_level) << c.what;
        EXPECT_EQ(local.message, c.message) << c.what;
    }
}

TEST_F(MnaComponentAssembly, AModelThatIsNotLumpedIsRefusedByInstance) {
    auto other = two_pad("Other", nullptr);
    circuit_fixtures::add_port_map_model(*other);
    auto fine = conductance(1);
    const Series circuit(two_pad("R1", fine), other);
    EXPECT_EQ(assemble(circuit.top, {1e9}), nullptr);
    // Having no model at all is allowed, as shown above; what is refused is a reference whose
    // active model cannot give an MNA matrix.
    EXPECT_EQ(errors.message, "Reference 1 has no active lumped model for the frequency sweep.");
}

TEST_F(MnaComponentAssembly, ComponentRefusals) {
    EXPECT_EQ(assemble_component_mna(nullptr, {1e9}, false, nullptr, errors), nullptr);
    EXPECT_EQ(errors.message, "assemble_component_mna called with a null component.");

    ErrorHandler empty_errors;
    auto empty = component("Empty");
    add_terminal(*empty, "t", metal, box(0, 0, um, um));
    EXPECT_EQ(assemble_component_mna(empty.get(), {1e9}, false, nullptr, empty_errors), nullptr);
    EXPECT_EQ(empty_errors.message, "Cannot assemble an MNA matrix from zero instances.");
}

TEST_F(MnaComponentAssembly, WavePortConnectionsAreRefused) {
    // Two lumped components whose optical ports meet end to end.
    auto model = conductance(1);
    auto wg = two_pad("Wg", model);
    auto spec = port_fixtures::spec_with(50000, {port_fixtures::profile(40000, 0, 1)});
    // A and B face opposite ways at x = 0 and x = 5, level with each other and above the pads.
    // Shifting the second reference by 5 puts its A on the first's B, which makes the connection.
    wg->ports["A"] = std::make_shared<Port>(Vector2i{{0, 3 * um}}, 0, 0, spec, true, false);
    wg->ports["B"] = std::make_shared<Port>(Vector2i{{5 * um, 3 * um}}, 180, 0, spec, true, false);
    auto top = component("Chain");
    add_reference(*top, wg);
    add_reference(*top, wg, Placing{.origin = {{5 * um, 0}}});
    EXPECT_EQ(assemble(top, {1e9}), nullptr);
    EXPECT_EQ(errors.message,
              "Component 'Chain' contains physical, butt-coupled, or virtual wave port connections that cannot be "
              "assembled into one MNA block.");
    // Refused before any model is asked.
    EXPECT_TRUE(model->calls.empty());
}

// --- nets of a netlist -------------------------------------------------------------------------

InstanceTerminal plain(uint64_t instance, std::string terminal) {
    // The empty port name and the false flag mark a terminal of the instance itself; of_port sets
    // both for a terminal that belongs to a port.
    return InstanceTerminal{instance, std::move(terminal), std::string(), false};
}
InstanceTerminal of_port(uint64_t instance, std::string port, std::string terminal) {
    return InstanceTerminal{instance, std::move(terminal), std::move(port), true};
}
MnaTerminal at(uint64_t instance, std::string terminal) { return MnaTerminal{instance, std::move(terminal)}; }

Netlist netlist_with(size_t instances) {
    Netlist n;
    // The instances are left default-constructed; the resolver tests depend on their number alone,
    // which has to equal the number of terminal lists.
    n.instances.resize(instances);
    return n;
}

TEST(MnaNetlistTerminals, NetsVirtualNetsAndBoundaryNamesBecomeNodes) {
    Netlist n = netlist_with(3);
    // Members that belong to ports are dropped before a net is used. In the first net that leaves
    // a of instance 0 and x of instance 1, which share the node "0" + gs + "a".
    n.nets = {{plain(0, "a"), of_port(1, "E", "sig"), plain(1, "x")},
              {plain(2, "c"), of_port(0, "E", "sig")},                 // one plain member left: dropped
              {of_port(0, "E", "sig"), of_port(1, "E", "sig")},        // ports only: nothing
              {plain(2, "")}};                                         // single member: not even checked
    // The netlist marks its boundary with component_boundary_index, and the node map has the same
    // member under mna_boundary_index.
    n.virtual_nets = {{plain(2, "c"), plain(component_boundary_index, "vdd")}};
    // A terminal entry acts like a net between an instance terminal and a boundary name. The entry
    // of a port terminal is skipped, so "ignored" does not turn up in the map.
    n.terminals = {{plain(0, "b"), "out"}, {of_port(1, "E", "sig"), "ignored"}};
    const std::vector<std::vector<std::string>> lists = {{"a", "b"}, {"x"}, {"c"}};
    MnaNodeMap node_map;
    MnaAliasMap aliases;
    ErrorHandler errors;
    ASSERT_TRUE(resolve_netlist_terminals(n, lists, node_map, aliases, errors)) << errors.message;
    EXPECT_EQ(node_map, (MnaNodeMap{{at(0, "a"), "0" + gs + "a"},
                                    {at(0, "b"), "out"},
                                    {at(1, "x"), "0" + gs + "a"},
                                    {at(2, "c"), "vdd"},
                                    {at(mna_boundary_index, "out"), "out"},
                                    {at(mna_boundary_index, "vdd"), "vdd"}}));
    EXPECT_TRUE(aliases.empty());
}

TEST(MnaNetlistTerminals, Errors) {
    struct Case {
        const char* what;
        Netlist netlist;
        std::string message;
    };
    Netlist empty_name = netlist_with(2);
    // Two plain members are needed for the empty name to be reported; a net with one is skipped
    // unchecked, as the test above shows.
    empty_name.nets = {{plain(0, "a"), plain(1, "")}};
    Netlist duplicate = netlist_with(2);
    // The repeat is a of instance 0, first and last. Repeats are refused here, while
    // resolve_net_terminals accepts them.
    duplicate.virtual_nets = {{plain(0, "a"), of_port(1, "E", "a"), plain(1, "a"), plain(0, "a")}};
    Netlist unknown = netlist_with(2);
    unknown.terminals = {{plain(1, "zz"), "out"}};
    const std::vector<Case> cases = {
        {"instance count", netlist_with(3), "Cannot resolve terminals for an invalid netlist instance list."},
        {"empty terminal name", empty_name, "A net contains an empty terminal name."},
        {"duplicate", duplicate, "A net contains a duplicate terminal."},
        {"terminal map", unknown, "A net references terminal 'zz' on reference 1, which has no such terminal."},
    };
    const std::vector<std::vector<std::string>> lists = {{"a"}, {"a"}};
    for (const Case& c : cases) {
        MnaNodeMap node_map;
        MnaAliasMap aliases;
        ErrorHandler errors;
        EXPECT_FALSE(resolve_netlist_terminals(c.netlist, lists, node_map, aliases, errors)) << c.what;
        EXPECT_EQ(errors.message, c.message) << c.what;
        EXPECT_TRUE(node_map.empty()) << c.what;
    }
}

}  // namespace
}  // namespace tessel::test_mna_component_assembly
