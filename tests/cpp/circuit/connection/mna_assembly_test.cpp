// Stacking instance MNA matrices on nets: validation of the nets, the node map and its names,
// aliases joined by shorts, the summed elements and the assembly's errors.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "circuit/connection/mna_assembly.hpp"
#include "core/error_handler.hpp"
#include "layout/terminal.hpp"
#include "network/terminal_matrix.hpp"

namespace tessel::test_mna_assembly {
namespace {

using Values = std::vector<std::complex<double>>;
using Elements = std::map<MNAMatrix::Key, Values>;
using TerminalLists = std::vector<std::vector<std::string>>;

// Separates the instance index from the terminal name in an internal node name, as in "0" + gs +
// "q", and opens the name of a branch that joins two boundary names. Boundary names containing it
// are refused, so they cannot collide with either kind.
const std::string gs = "\x1d";
// A member carrying this index is a boundary name; with another index it is a terminal of that
// instance. at() and named() below build the two kinds.
constexpr uint64_t boundary = mna_boundary_index;

MnaTerminal at(uint64_t instance, std::string terminal) { return MnaTerminal{instance, std::move(terminal)}; }
MnaTerminal named(std::string name) { return MnaTerminal{boundary, std::move(name)}; }

// An instance over `terminals` (without terminal objects) holding `elements`.
std::shared_ptr<MNAMatrix> instance(const std::vector<std::string>& terminals, Elements elements,
                                    std::vector<double> frequencies = {1e9, 2e9}) {
    auto m = std::make_shared<MNAMatrix>();
    m->frequencies = std::move(frequencies);
    for (const std::string& t : terminals) m->terminals[t] = nullptr;
    // Nothing here checks the elements against the terminals, which lets the error cases build a
    // stamp on "ghost" or one with three values for two frequencies.
    m->elements = std::move(elements);
    return m;
}

// One value per frequency of the two-frequency grid, with imaginary parts so that sums show.
Values pair_values(double a, double b) { return {{a, 0.5 * a}, {b, -b}}; }

std::vector<std::string> names_of(const MNAMatrix& m) {
    std::vector<std::string> names;
    // The names come out in the map's order, so expected lists are written sorted by byte: gs
    // (0x1d) before digits, digits before letters. That puts gs + "Ivout" ahead of "vin".
    for (const auto& [name, object] : m.terminals) names.push_back(name);
    return names;
}

Values add(const Values& a, const Values& b) {
    Values sum(a.size());
    for (size_t i = 0; i < a.size(); ++i) sum[i] = a[i] + b[i];
    return sum;
}

// Resolution and assembly as the module function runs them.
struct Assembly {
    MnaNodeMap node_map;
    MnaAliasMap aliases;
    std::shared_ptr<MNAMatrix> result;
    ErrorHandler errors;

    Assembly(const std::vector<std::shared_ptr<MNAMatrix>>& instances, const std::vector<MnaNet>& nets) {
        TerminalLists lists;
        // A null instance gets an empty list rather than none, so that position i in the lists
        // still means instance i.
        for (const auto& m : instances) lists.push_back(m ? names_of(*m) : std::vector<std::string>{});
        if (resolve_net_terminals(nets, lists, node_map, aliases, errors)) {
            result = assemble_netlist_mna(instances, node_map, aliases, errors);
        }
    }
};

TEST(MnaAssembly, TwoInstancesOnAnInternalAndABoundaryNode) {
    const Values pp = pair_values(1, 2), pq = pair_values(-1, -2), qp = pair_values(-3, -4), qq = pair_values(5, 6);
    const Values xx = pair_values(7, 8);
    auto first = instance({"p", "q"}, {{{"p", "p"}, pp}, {{"p", "q"}, pq}, {{"q", "p"}, qp}, {{"q", "q"}, qq}});
    auto second = instance({"x"}, {{{"x", "x"}, xx}});
    const Assembly a({first, second}, {{at(0, "q"), at(1, "x")}, {at(0, "p"), named("vin")}});
    ASSERT_TRUE(a.result) << a.errors.message;
    EXPECT_EQ(a.errors.level, ErrorHandler::none);

    // The least member of the net, terminal q of instance 0, names the node because the net holds
    // no boundary name; the other net takes "vin" instead.
    const std::string internal = "0" + gs + "q";
    EXPECT_EQ(a.node_map, (MnaNodeMap{{at(0, "p"), "vin"},
                                      {at(0, "q"), internal},
                                      {at(1, "x"), internal},
                                      {named("vin"), "vin"}}));
    EXPECT_TRUE(a.aliases.empty());
    EXPECT_EQ(a.result->frequencies, (std::vector<double>{1e9, 2e9}));
    EXPECT_EQ(names_of(*a.result), (std::vector<std::string>{internal, "vin"}));
    // Both instances stamp the diagonal of the shared node, so it holds qq + xx: 5 + 7 = 12 and 6
    // + 8 = 14 in the real parts. The other three elements are renamed and otherwise unchanged.
    EXPECT_EQ(a.result->elements, (Elements{{{internal, internal}, add(qq, xx)},
                                            {{internal, "vin"}, qp},
                                            {{"vin", internal}, pq},
                                            {{"vin", "vin"}, pp}}));
    // The inputs are only read.
    EXPECT_EQ(first->elements.size(), 4u);
    EXPECT_EQ(second->elements.at({"x", "x"}), xx);
}

TEST(MnaAssembly, GroupsAreNamedByTheirLeastMemberWhateverTheNetOrder) {
    // The first two orders name the same pair both ways round. The last two chain three terminals
    // through a shared member, b in one and c in the other, so the joining has to carry across
    // nets.
    const std::vector<std::vector<MnaNet>> orders = {
        {{at(1, "b"), at(0, "a")}},
        {{at(0, "a"), at(1, "b")}},
        {{at(2, "c"), at(1, "b")}, {at(1, "b"), at(0, "a")}},
        {{at(1, "b"), at(2, "c")}, {at(2, "c"), at(0, "a")}},
    };
    const TerminalLists lists = {{"a"}, {"b"}, {"c"}};
    for (size_t i = 0; i < orders.size(); ++i) {
        MnaAliasMap aliases;
        const MnaNodeMap map = build_node_map(orders[i], lists, aliases);
        const std::string node = "0" + gs + "a";
        EXPECT_EQ(map.at(at(0, "a")), node) << i;
        EXPECT_EQ(map.at(at(1, "b")), node) << i;
        // The third instance is joined only where a net reaches it.
        EXPECT_EQ(map.at(at(2, "c")), i < 2 ? "2" + gs + "c" : node) << i;
        EXPECT_TRUE(aliases.empty()) << i;
    }
}

TEST(MnaAssembly, InstanceIndicesAreWrittenInDecimalInInternalNames) {
    // Twelve lists make 10 and 11 valid indices. The ten empty ones add nothing to the map, which
    // is why its size is 2 at the end.
    TerminalLists lists(12);
    lists[11] = {"t"};
    lists[10] = {"u"};
    MnaAliasMap aliases;
    const MnaNodeMap map = build_node_map({{at(11, "t"), at(10, "u")}}, lists, aliases);
    EXPECT_EQ(map.at(at(11, "t")), "10" + gs + "u");
    EXPECT_EQ(map.size(), 2u);
}

TEST(MnaAssembly, TwoBoundaryNamesOnOneNodeAreJoinedByAShort) {
    const Values xx = pair_values(3, 4);
    // "vin" sorts before "vout", so it names the node although the net lists "vout" first. "vout"
    // becomes an alias with a node of its own, tied to "vin" by a branch.
    const Assembly a({instance({"x"}, {{{"x", "x"}, xx}})}, {{named("vout"), at(0, "x"), named("vin")}});
    ASSERT_TRUE(a.result) << a.errors.message;
    EXPECT_EQ(a.node_map, (MnaNodeMap{{at(0, "x"), "vin"}, {named("vin"), "vin"}, {named("vout"), "vout"}}));
    EXPECT_EQ(a.aliases, (MnaAliasMap{{"vout", "vin"}}));

    const std::string branch = gs + "Ivout";
    EXPECT_EQ(names_of(*a.result), (std::vector<std::string>{branch, "vin", "vout"}));
    const Values plus(2, 1.0), minus(2, -1.0);
    // The element xx lands on "vin" alone. The row of the branch reads v(vout) - v(vin) = 0, which
    // holds both nodes at one voltage, and its column carries the branch current out of one node
    // and into the other.
    EXPECT_EQ(a.result->elements, (Elements{{{"vin", "vin"}, xx},
                                            {{"vout", branch}, plus},
                                            {{branch, "vout"}, plus},
                                            {{"vin", branch}, minus},
                                            {{branch, "vin"}, minus}}));
    // These two nodes come from the alias, and no instance terminal was placed on them, so there
    // is no object to give.
    EXPECT_FALSE(a.result->terminals.at("vout"));
    EXPECT_FALSE(a.result->terminals.at(branch));
}

TEST(MnaAssembly, BoundaryNamesJoinedOnlyToEachOtherMakeNoNode) {
    const Values xx = pair_values(1, 1);
    const Assembly a({instance({"x"}, {{{"x", "x"}, xx}})}, {{named("b"), named("a")}, {named("lone")}});
    ASSERT_TRUE(a.result) << a.errors.message;
    // The alias is recorded even though no instance terminal sits on either name. With no node to
    // short, the assembly adds no branch, and the one element left at the end is xx.
    EXPECT_EQ(a.aliases, (MnaAliasMap{{"b", "a"}}));
    // Every boundary member keeps its own name in the map, even alone in its net.
    EXPECT_EQ(a.node_map, (MnaNodeMap{{at(0, "x"), "0" + gs + "x"},
                                      {named("a"), "a"},
                                      {named("b"), "b"},
                                      {named("lone"), "lone"}}));
    EXPECT_EQ(names_of(*a.result), (std::vector<std::string>{"0" + gs + "x"}));
    EXPECT_EQ(a.result->elements.size(), 1u);
}

TEST(MnaAssembly, NetsThatJoinNothingAndRepeatedMembersChangeNothing) {
    const Values aa = pair_values(1, 2), bb = pair_values(3, 4);
    auto inst = [&] { return instance({"a", "b", "idle"}, {{{"a", "a"}, aa}, {{"b", "b"}, bb}}); };
    const Assembly plain({inst()}, {});
    // A net of one member, a net naming the same terminal twice and an empty net are all accepted
    // at this level. A Netlist with a repeated terminal is refused earlier, by
    // resolve_netlist_terminals.
    const Assembly padded({inst()}, {{at(0, "a")}, {at(0, "b"), at(0, "b")}, {}});
    ASSERT_TRUE(plain.result && padded.result) << plain.errors.message << padded.errors.message;
    EXPECT_EQ(padded.node_map, plain.node_map);
    EXPECT_EQ(padded.result->elements, plain.result->elements);
    // Unjoined terminals are nodes of their own; the one without elements is pruned.
    EXPECT_EQ(plain.node_map.at(at(0, "idle")), "0" + gs + "idle");
    EXPECT_EQ(names_of(*plain.result), (std::vector<std::string>{"0" + gs + "a", "0" + gs + "b"}));
}

TEST(MnaAssembly, TerminalsOnlyJoinedToUnusedTerminalsArePruned) {
    const Values aa = pair_values(1, 2);
    const Assembly a({instance({"a", "u"}, {{{"a", "a"}, aa}}), instance({"v"}, {})},
                     {{at(0, "u"), at(1, "v"), named("out")}});
    ASSERT_TRUE(a.result) << a.errors.message;
    EXPECT_EQ(a.node_map.at(at(1, "v")), "out");
    // The node "out" is in the map but no element touches it, so being a boundary name does not
    // save it from pruning.
    EXPECT_EQ(names_of(*a.result), (std::vector<std::string>{"0" + gs + "a"}));
}

TEST(MnaAssembly, TheFirstTerminalPlacedOnANodeGivesItsObject) {
    auto t0 = std::make_shared<Terminal>(Layer{1, 0}, nullptr);
    auto t1 = std::make_shared<Terminal>(Layer{2, 0}, nullptr);
    auto t2 = std::make_shared<Terminal>(Layer{3, 0}, nullptr);
    // The helper makes null terminal objects, so the terminals are set by hand afterwards. The z
    // and k elements keep both nodes from being pruned.
    auto first = instance({}, {{{"z", "z"}, pair_values(1, 1)}});
    first->terminals = {{"m", nullptr}, {"z", t0}};
    auto second = instance({}, {{{"k", "k"}, pair_values(1, 1)}});
    second->terminals = {{"k", t1}, {"n", t2}};
    // "m" (null) is placed first on the shared node; "n" of the second instance only after "k".
    const Assembly a({first, second}, {{at(0, "m"), at(1, "k")}, {at(0, "z"), at(1, "n"), named("out")}});
    ASSERT_TRUE(a.result) << a.errors.message;
    EXPECT_EQ(names_of(*a.result), (std::vector<std::string>{"0" + gs + "m", "out"}));
    // The null object of "m" counts as the first placed, and t1 of "k" does not fill it in later.
    EXPECT_EQ(a.result->terminals.at("0" + gs + "m"), nullptr);
    EXPECT_EQ(a.result->terminals.at("out"), t0);
}

TEST(MnaAssembly, InstancesWithoutFrequenciesAssemble) {
    // With no frequencies the value lists are empty, yet the element keys still count: they keep
    // their nodes from being pruned and appear in the result.
    const Assembly a({instance({"a", "b"}, {{{"a", "b"}, {}}}, {}), instance({"c"}, {{{"c", "c"}, {}}}, {})},
                     {{at(0, "b"), at(1, "c")}});
    ASSERT_TRUE(a.result) << a.errors.message;
    EXPECT_TRUE(a.result->frequencies.empty());
    const std::string a_node = "0" + gs + "a", b_node = "0" + gs + "b";
    EXPECT_EQ(names_of(*a.result), (std::vector<std::string>{a_node, b_node}));
    EXPECT_EQ(a.result->elements, (Elements{{{a_node, b_node}, {}}, {{b_node, b_node}, {}}}));
}

TEST(MnaAssembly, SignedZerosAreTheSameFrequency) {
    // 0.0 and -0.0 compare equal but differ in their bits, so a bytewise comparison of the grids
    // would refuse this pair.
    const Assembly a({instance({"a"}, {{{"a", "a"}, {1.0}}}, {0.0}), instance({"b"}, {{{"b", "b"}, {2.0}}}, {-0.0})},
                     {{at(0, "a"), at(1, "b")}});
    ASSERT_TRUE(a.result) << a.errors.message;
    EXPECT_EQ(a.result->elements.at({"0" + gs + "a", "0" + gs + "a"}), (Values{3.0}));
}

TEST(MnaAssembly, AnEmptyBoundaryNameIsAnOrdinaryName) {
    const Assembly a({instance({"a"}, {{{"a", "a"}, pair_values(1, 1)}})}, {{at(0, "a"), named("")}});
    ASSERT_TRUE(a.result) << a.errors.message;
    EXPECT_EQ(a.node_map.at(at(0, "a")), "");
    EXPECT_EQ(names_of(*a.result), (std::vector<std::string>{""}));
}

TEST(MnaAssembly, ResolutionErrorsLeaveBothMapsAlone) {
    struct Case {
        const char* what;
        std::vector<MnaNet> nets;
        std::string message;
    };
    const std::string no_gs = "A boundary terminal name may not contain the group separator control character (\\x1d).";
    // In the last case the bad boundary name stands in an earlier net than the bad index, and the
    // index is still what gets reported: the instance members of all nets are checked before the
    // boundary names.
    const std::vector<Case> cases = {
        {"index equal to the count", {{at(0, "a"), at(2, "a")}}, "A net refers to an invalid instance."},
        {"index in a single-member net", {{at(7, "a")}}, "A net refers to an invalid instance."},
        {"unknown terminal",
         {{at(0, "a"), at(1, "zz")}},
         "A net references terminal 'zz' on reference 1, which has no such terminal."},
        {"terminal of another instance",
         {{at(1, "a")}},
         "A net references terminal 'a' on reference 1, which has no such terminal."},
        {"separator in a boundary name", {{at(0, "a"), named("v" + gs + "x")}}, no_gs},
        {"instance members are checked first",
         {{named(gs)}, {at(0, "a"), at(5, "a")}},
         "A net refers to an invalid instance."},
    };
    const TerminalLists lists = {{"a", "b"}, {"b"}};
    for (const Case& c : cases) {
        // Both maps start with an entry, so a write made before the checks have finished would
        // show up, as would a clear.
        MnaNodeMap node_map{{named("old"), "kept"}};
        MnaAliasMap aliases{{"x", "y"}};
        ErrorHandler errors;
        EXPECT_FALSE(resolve_net_terminals(c.nets, lists, node_map, aliases, errors)) << c.what;
        EXPECT_EQ(errors.level, ErrorHandler::error_level) << c.what;
        EXPECT_EQ(errors.message, c.message) << c.what;
        EXPECT_EQ(node_map, (MnaNodeMap{{named("old"), "kept"}})) << c.what;
        EXPECT_EQ(aliases, (MnaAliasMap{{"x", "y"}})) << c.what;
    }
}

TEST(MnaAssembly, ResolutionReplacesTheNodeMapAndKeepsExistingAliases) {
    const TerminalLists lists = {{"a"}};
    MnaNodeMap node_map{{named("stale"), "stale"}};
    MnaAliasMap aliases{{"c", "kept"}};
    ErrorHandler errors;
    // Both nets hold terminal a, so b, c and d share one node named "b", the least of them. "d"
    // gets an alias to "b", while "c" keeps the target it had before the call. The stale node
    // entry is gone.
    ASSERT_TRUE(resolve_net_terminals({{at(0, "a"), named("c"), named("b")}, {named("d"), at(0, "a")}}, lists,
                                      node_map, aliases, errors));
    EXPECT_EQ(node_map, (MnaNodeMap{{at(0, "a"), "b"}, {named("b"), "b"}, {named("c"), "c"}, {named("d"), "d"}}));
    EXPECT_EQ(aliases, (MnaAliasMap{{"c", "kept"}, {"d", "b"}}));
}

TEST(MnaAssembly, AssemblyErrors) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto good = [] { return instance({"a"}, {{{"a", "a"}, pair_values(1, 2)}}); };
    struct Case {
        const char* what;
        std::vector<std::shared_ptr<MNAMatrix>> instances;
        std::string message;
    };
    // Grids must match exactly: 2.0000000001e9 is 0.1 above 2e9 and is refused. Instance 0 is
    // compared with itself as well, which is how a NaN, unequal to itself, gives a message naming
    // instance 0 twice.
    const std::vector<Case> cases = {
        {"no instances", {}, "Cannot assemble an MNA matrix from zero instances."},
        {"null first", {nullptr, good()}, "Null MNA matrix for instance 0."},
        {"null later", {good(), good(), nullptr}, "Null MNA matrix for instance 2."},
        {"near grid",
         {good(), instance({"a"}, {}, {1e9, 2.0000000001e9})},
         "Instance 1 frequencies differ from instance 0; all instances must share a grid."},
        {"shorter grid",
         {good(), instance({"a"}, {}, {1e9})},
         "Instance 1 frequencies differ from instance 0; all instances must share a grid."},
        {"NaN in the first grid",
         {instance({"a"}, {}, {1e9, nan}), good()},
         "Instance 0 frequencies differ from instance 0; all instances must share a grid."},
        {"terminal outside the node map",
         {good(), instance({"a", "new"}, {})},
         "Terminal 'new' of instance 1 is missing from the node map."},
        {"stamp on an unregistered terminal",
         {good(), instance({"a"}, {{{"a", "ghost"}, pair_values(1, 1)}})},
         "Instance 1 has a stamp on an unregistered terminal."},
        {"wrong value count",
         {good(), instance({"a"}, {{{"a", "a"}, Values(3)}})},
         "Instance 1 MNA element ('a', 'a') has 3 values for 2 frequencies."},
    };
    // The node map knows terminal "a" of up to three instances.
    MnaNodeMap node_map;
    // Writing the map by hand skips resolution, so a terminal it lacks can reach the assembly.
    // "new" is listed by its instance but not in the map; "ghost" is not listed by its instance at
    // all.
    for (uint64_t i = 0; i < 3; ++i) node_map[at(i, "a")] = std::to_string(i) + gs + "a";
    for (const Case& c : cases) {
        ErrorHandler errors;
        EXPECT_EQ(assemble_netlist_mna(c.instances, node_map, {}, errors), nullptr) << c.what;
        EXPECT_EQ(errors.level, ErrorHandler::error_level) << c.what;
        EXPECT_EQ(errors.message, c.message) << c.what;
        EXPECT_TRUE(errors.warnings.empty()) << c.what;
    }
}

}  // namespace
}  // namespace tessel::test_mna_assembly
