// Preparing a hierarchy for a layout export: collection order, exporting the components themselves or
// copies handed to the pre-export function, unique names with their warning, renaming in place, and
// the default layout file name.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../support/small_stack.hpp"
#include "component_graph_fixtures.hpp"
#include "component_member_fixtures.hpp"
#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "layout/terminal.hpp"

namespace tessel::test_component_export {
namespace {

using graph_fixtures::Chain;
using graph_fixtures::component;
using graph_fixtures::dismantle;
using graph_fixtures::place;
using graph_fixtures::TestModel;

using Names = std::vector<std::string>;
using Raw = std::vector<Component*>;

// Ends with an opening quote, so a test appends the new names joined by "', '" and closes with
// "'.", as in renamed_prefix + "C_0', 'C_1'.".
const std::string renamed_prefix =
    "The following components have been renamed in the layout because all names must be non-empty and unique: '";

// Keeps the list's order, which the tests rely on. Each entry is dereferenced, so a null entry in
// the list is not allowed here.
Names names_of(const Component::ExportList& list) {
    Names names;
    for (const auto& entry : list) names.push_back(entry->name);
    return names;
}

// Compares by address rather than by name, which is what tells a source component from a copy of
// it. The pointers are borrowed and hold nothing alive.
std::vector<const Component*> pointers_of(const Component::ExportList& list) {
    std::vector<const Component*> pointers;
    for (const auto& entry : list) pointers.push_back(entry.get());
    return pointers;
}

// The map holds exactly the list's entries, each under one source.
void expect_map_matches_list(const Component::ExportList& list, const Component::ExportMap& map) {
    // A failed ASSERT returns from this helper only; the calling test carries on. The size check
    // comes first because the loop below looks up list entries and would not notice an additional
    // map entry.
    ASSERT_EQ(map.size(), list.size());
    for (const auto& entry : list) {
        std::size_t found = 0;
        // Comparing shared pointers compares addresses, so an equal copy does not count as a
        // match. The bool adds 0 or 1 to the count.
        for (const auto& [source, exported] : map) found += exported == entry;
        EXPECT_EQ(found, 1u) << entry->name;
    }
}

// top places a and b; a places c; b places c and a: each is reached along several paths.
struct Diamond {
    // The order of the calls fixes the expected order in the tests: top holds a then b, and b
    // holds c then a. Pre-order from top is therefore top, a, c, b. The members below are
    // initialised before this body runs.
    Diamond() {
        place(*top, a);
        place(*top, b);
        place(*a, c);
        place(*b, c);
        place(*b, a);
    }
    std::shared_ptr<Component> top = component("top"), a = component("a"), b = component("b"), c = component("c");
};

// Keeps every copy handed to it and returns `answer`.
struct Recorder {
    // Holding the shared pointer keeps a copy's address valid for later comparison. Tests pass the
    // recorder through std::ref, because a function object stored by value would fill its own
    // `seen` and leave the test's empty.
    bool operator()(const std::shared_ptr<Component>& copy) {
        seen.push_back(copy);
        return answer;
    }
    std::vector<std::shared_ptr<Component>> seen;
    bool answer = true;
};

TEST(ExportCollection, PreOrderEachComponentOnce) {
    Diamond d;
    Component::ExportList list;
    Component::ExportMap map;
    // The list and map carry over between these calls, and what they already hold is not added
    // again. From top the walk gives top, a, c through a, then b; b's own references to c and a
    // add nothing.
    collect_export_components(d.top.get(), list, map);
    collect_export_components(d.top.get(), list, map);  // given again: nothing new
    collect_export_components(d.c.get(), list, map);
    EXPECT_EQ(pointers_of(list), (std::vector<const Component*>{d.top.get(), d.a.get(), d.c.get(), d.b.get()}));
    expect_map_matches_list(list, map);
    // Plain collection makes no copies, so each map key is the address of the very component it
    // maps to.
    for (const auto& [source, exported] : map) EXPECT_EQ(source, exported.get());
}

TEST(ExportCollection, FinishesOnCyclesAndSkipsReferencesWithoutComponent) {
    auto a = component("a"), b = component("b");
    place(*a, b);
    place(*b, a);
    // Two kinds of empty reference: a Reference object that has no component, and a null pointer
    // in place of the object. The walk has to pass over both.
    a->references.push_back(std::make_shared<Reference>());
    a->references.push_back(nullptr);
    Component::ExportList list;
    Component::ExportMap map;
    collect_export_components(b.get(), list, map);
    // The walk starts at b, so b comes first, and a's placement of b ends the cycle. The extra
    // parentheses keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(names_of(list), (Names{"b", "a"}));
    expect_map_matches_list(list, map);
    a->references.clear();  // lets the cycle go
}

TEST(ExportPreparation, EmptyRequestIsReady) {
    Component::ExportList list;
    Component::ExportMap map;
    ErrorHandler errors;
    // The {} in the fourth position is an empty function, which asks for an export without a
    // pre-export call. A null entry in the request, as in the next call, is skipped and does not
    // make the preparation fail.
    EXPECT_TRUE(prepare_export_components({}, list, map, {}, errors));
    EXPECT_TRUE(prepare_export_components({nullptr}, list, map, {}, errors));
    Recorder recorder;
    EXPECT_TRUE(prepare_export_components({}, list, map, std::ref(recorder), errors));
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(map.empty());
    EXPECT_TRUE(recorder.seen.empty());
    EXPECT_EQ(errors.level, ErrorHandler::none);
}

TEST(ExportPreparation, DistinctNamesWithoutFunctionExportTheComponentsThemselves) {
    Diamond d;
    Component::ExportList list;
    Component::ExportMap map;
    ErrorHandler errors;
    // b is reached through top before its own turn, and top is given twice, so neither later entry
    // changes the list. With distinct names and no function, the entries are the sources
    // themselves.
    ASSERT_TRUE(prepare_export_components({d.top.get(), d.b.get(), d.top.get()}, list, map, {}, errors));
    EXPECT_EQ(pointers_of(list), (std::vector<const Component*>{d.top.get(), d.a.get(), d.c.get(), d.b.get()}));
    expect_map_matches_list(list, map);
    EXPECT_EQ(errors.level, ErrorHandler::none);
    EXPECT_TRUE(errors.warnings.empty());
}

TEST(ExportPreparation, GivenComponentsAreNotOwned) {
    // Components the caller keeps on its own stack: the handles must never free them.
    Component top("top", nullptr), sub("sub", nullptr);
    Component::ExportList list;
    Component::ExportMap map;
    ErrorHandler errors;
    ASSERT_TRUE(prepare_export_components({&top, &sub}, list, map, {}, errors));
    EXPECT_EQ(pointers_of(list), (std::vector<const Component*>{&top, &sub}));
    // Dropping the handles must not delete objects that live on the stack. Reading the name
    // afterwards needs `top` to be still alive.
    list.clear();
    map.clear();
    EXPECT_EQ(top.name, "top");
}

TEST(ExportPreparation, RepeatedNamesAreMadeUniqueOnCopies) {
    auto top = component("top"), x1 = component("X"), x2 = component("X");
    place(*top, x1);
    place(*top, x2);
    Component::ExportList list;
    Component::ExportMap map;
    ErrorHandler errors;
    ASSERT_TRUE(prepare_export_components({top.get()}, list, map, {}, errors));
    // The first X in collection order keeps its name and the second becomes X_1.
    EXPECT_EQ(names_of(list), (Names{"top", "X", "X_1"}));
    expect_map_matches_list(list, map);
    // One repeated name is enough to have the whole hierarchy copied, including top and x1, whose
    // names do not change. The sources keep their names, as checked below.
    for (const auto& source : {top, x1, x2}) {
        ASSERT_TRUE(map.count(source.get()));
        EXPECT_NE(map.at(source.get()), source);  // a copy stands in
    }
    EXPECT_EQ(map.at(x2.get())->name, "X_1");
    EXPECT_EQ(x1->name, "X");
    EXPECT_EQ(x2->name, "X");
    EXPECT_EQ(errors.level, ErrorHandler::warning_level);
    // A single warning is expected, and it lists the new names only, not the ones that were kept.
    EXPECT_EQ(errors.warnings, Names{renamed_prefix + "X_1'."});
}

TEST(ExportPreparation, UnnamedComponentsGetNumberedNames) {
    auto top = component(""), sub = component("");
    place(*top, sub);
    Component::ExportList list;
    Component::ExportMap map;
    ErrorHandler errors;
    ASSERT_TRUE(prepare_export_components({top.get()}, list, map, {}, errors));
    EXPECT_EQ(names_of(list), (Names{"C_0", "C_1"}));
    // Both numbered names share one warning, each in its own quotes, while the source's name stays
    // empty.
    EXPECT_EQ(errors.warnings, Names{renamed_prefix + "C_0', 'C_1'."});
    EXPECT_EQ(top->name, "");
}

TEST(ExportPreparation, NoWarningWhileAnErrorIsHeld) {
    auto top = component("X"), sub = component("X");
    place(*top, sub);
    Component::ExportList list;
    Component::ExportMap map;
    ErrorHandler errors;
    errors.error("earlier");
    // An error already held does not stop the preparation: it succeeds and still renames X to X_1.
    // Only the warning is left out, and the earlier message survives.
    ASSERT_TRUE(prepare_export_components({top.get()}, list, map, {}, errors));
    EXPECT_EQ(names_of(list), (Names{"X", "X_1"}));
    EXPECT_EQ(errors.message, "earlier");
    EXPECT_TRUE(errors.warnings.empty());
}

TEST(ExportPreparation, FunctionSeesShallowCopiesInCollectionOrder) {
    Diamond d;
    Recorder recorder;
    Component::ExportList list;
    Component::ExportMap map;
    ErrorHandler errors;
    ASSERT_TRUE(prepare_export_components({d.top.get(), d.c.get()}, list, map, std::ref(recorder), errors));
    // Copies are exported even though every name is already unique, and nothing is said.
    EXPECT_EQ(names_of(list), (Names{"top", "a", "c", "b"}));
    EXPECT_EQ(errors.level, ErrorHandler::none);
    ASSERT_EQ(recorder.seen.size(), list.size());
    // The function is handed the very object that ends up in the list, so an edit it makes to its
    // argument is an edit to what gets exported.
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(recorder.seen[i].get(), list[i].get());
    expect_map_matches_list(list, map);
    for (const auto& source : {d.top, d.a, d.b, d.c}) {
        const auto& exported = map.at(source.get());
        EXPECT_NE(exported, source);
        EXPECT_TRUE(*exported == *source);
        // Shallow: the copy's references place the source components, whose exported cells the map
        // gives.
        ASSERT_EQ(exported->references.size(), source->references.size());
        for (std::size_t i = 0; i < source->references.size(); ++i) {
            // The Reference objects belong to the copy, so changing one leaves the source alone.
            // The component behind it is shared with the source, which is why the exported cell
            // has to be looked up in the map by source address.
            EXPECT_NE(exported->references[i], source->references[i]);
            EXPECT_EQ(exported->references[i]->component, source->references[i]->component);
            EXPECT_TRUE(map.count(exported->references[i]->component.get()));
        }
    }
}

TEST(ExportPreparation, FunctionRenamingEveryCopyAlike) {
    Diamond d;
    // Names are made unique after the function has run, so names it sets are covered too. In the
    // order top, a, c, b the copies become T, T_1, T_2 and T_3.
    auto rename = [](const std::shared_ptr<Component>& copy) {
        copy->name = "T";
        return true;
    };
    Component::ExportList list;
    Component::ExportMap map;
    ErrorHandler errors;
    ASSERT_TRUE(prepare_export_components({d.top.get()}, list, map, rename, errors));
    EXPECT_EQ(names_of(list), (Names{"T", "T_1", "T_2", "T_3"}));
    EXPECT_EQ(errors.warnings, Names{renamed_prefix + "T_1', 'T_2', 'T_3'."});
    for (const auto& source : {d.top, d.a, d.b, d.c}) EXPECT_NE(source->name, "T");
}

TEST(ExportPreparation, FunctionDecidesWhichReferencesAreFollowed) {
    Diamond d;
    auto added = component("added");
    // The copy of top gains a placement of `added` and loses its placement of b; b is still exported
    // only when something else reaches it.
    auto edit = [&](const std::shared_ptr<Component>& copy) {
        // Matches on the name the copy took from its source; the other copies pass through
        // unchanged.
        if (copy->name != "top") return true;
        place(*copy, added);
        // Index 1 is the placement of b, since top places a and then b. What remains is a followed
        // by `added`, and that is the order the export follows.
        copy->references.erase(copy->references.begin() + 1);
        return true;
    };
    Component::ExportList list;
    Component::ExportMap map;
    ErrorHandler errors;
    ASSERT_TRUE(prepare_export_components({d.top.get()}, list, map, edit, errors));
    // References are followed from the edited copy, not from the source. `added` is therefore
    // collected, and b, which only top placed, is not.
    EXPECT_EQ(names_of(list), (Names{"top", "a", "c", "added"}));
    EXPECT_FALSE(map.count(d.b.get()));
    EXPECT_TRUE(map.count(added.get()));
    ASSERT_EQ(d.top->references.size(), 2u);  // the source is untouched
    EXPECT_EQ(d.top->references[1]->component, d.b);

    list.clear();
    map.clear();
    ASSERT_TRUE(prepare_export_components({d.top.get(), d.b.get()}, list, map, edit, errors));
    // b is now requested directly, so it is exported after everything reached from top. Its own
    // references to c and a were collected earlier and add nothing.
    EXPECT_EQ(names_of(list), (Names{"top", "a", "c", "added", "b"}));
}

TEST(ExportPreparation, FunctionReturningFalseStopsTheExport) {
    Diamond d;
    Recorder recorder;
    recorder.answer = false;
    Component::ExportList list;
    Component::ExportMap map;
    ErrorHandler errors;
    EXPECT_FALSE(prepare_export_components({d.top.get()}, list, map, std::ref(recorder), errors));
    // The first false ends the work: top's copy is the only one the function sees. The false
    // result comes without an error, so a caller cannot count on a message in `errors`.
    EXPECT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(errors.level, ErrorHandler::none);

    // Stopping further down also stops the whole preparation.
    auto stop_at_c = [](const std::shared_ptr<Component>& copy) { return copy->name != "c"; };
    // The copies arrive as top, a, c, so this function agrees twice and refuses at the third.
    EXPECT_FALSE(prepare_export_components({d.top.get()}, list, map, stop_at_c, errors));
    EXPECT_EQ(errors.level, ErrorHandler::none);
}

TEST(ExportPreparation, CopiesThatCannotBeMadeStopTheExport) {
    auto top = component("top"), sub = component("sub");
    place(*top, sub);
    // With copies = false this model makes the copy of sub fail. The function is then not called
    // for sub, and the preparation returns false without setting an error itself.
    sub->models["M"] = std::make_shared<TestModel>("m", TestModel::Options{.copies = false});
    Recorder recorder;
    Component::ExportList list;
    Component::ExportMap map;
    ErrorHandler errors;
    EXPECT_FALSE(prepare_export_components({top.get()}, list, map, std::ref(recorder), errors));
    EXPECT_EQ(recorder.seen.size(), 1u);  // top only
    EXPECT_EQ(errors.level, ErrorHandler::none);
}

TEST(ExportPreparation, ReferencesWithoutComponentAreSkippedOrReported) {
    auto top = component("top"), sub = component("sub");
    place(*top, sub);
    sub->references.push_back(std::make_shared<Reference>());
    sub->references.push_back(nullptr);

    // Collected as they are: the references are passed over.
    Component::ExportList list;
    Component::ExportMap map;
    ErrorHandler errors;
    ASSERT_TRUE(prepare_export_components({top.get()}, list, map, {}, errors));
    EXPECT_EQ(names_of(list), (Names{"top", "sub"}));
    EXPECT_EQ(errors.level, ErrorHandler::none);

    // Copied: such a component cannot be copied, and the export says why.
    list.clear();
    map.clear();
    Recorder recorder;
    // The same hierarchy that was accepted without a function fails here, because passing a
    // function requires copies and sub holds empty references. This time an error names the
    // component.
    EXPECT_FALSE(prepare_export_components({top.get()}, list, map, std::ref(recorder), errors));
    EXPECT_EQ(errors.level, ErrorHandler::error_level);
    EXPECT_EQ(errors.message, "Component 'sub' holds a reference without a component and cannot be exported.");

    // A reference without a component that the function adds to a copy is passed over.
    auto add_empty = [](const std::shared_ptr<Component>& copy) {
        copy->references.push_back(std::make_shared<Reference>());
        copy->references.push_back(nullptr);
        return true;
    };
    // The source has to be free of empty references again, otherwise copying sub would fail before
    // the function could add its own.
    sub->references.clear();
    list.clear();
    map.clear();
    // The first handler still holds the error from the failed export, so the level check at the
    // end needs a new one.
    ErrorHandler later;
    ASSERT_TRUE(prepare_export_components({top.get()}, list, map, add_empty, later));
    EXPECT_EQ(names_of(list), (Names{"top", "sub"}));
    EXPECT_EQ(later.level, ErrorHandler::none);
}

TEST(ExportPreparation, TerminalsWithoutStructureAreCopied) {
    auto top = component("top");
    // Three cases for copying: a terminal with a null structure, a null terminal under a key, and
    // a complete terminal. The copy keeps all three keys.
    top->terminals["T0"] = std::make_shared<Terminal>(Layer{1, 0}, nullptr);
    top->terminals["T1"] = nullptr;
    top->terminals["T2"] = component_fixtures::terminal();
    Recorder recorder;
    Component::ExportList list;
    Component::ExportMap map;
    ErrorHandler errors;
    ASSERT_TRUE(prepare_export_components({top.get()}, list, map, std::ref(recorder), errors));
    ASSERT_EQ(list.size(), 1u);
    const auto& terminals = list[0]->terminals;
    ASSERT_EQ(terminals.size(), 3u);
    ASSERT_TRUE(terminals.at("T0"));
    EXPECT_EQ(terminals.at("T0")->structure, nullptr);
    // A terminal is duplicated even when it has no structure, so the copy does not share the
    // source's Terminal object.
    EXPECT_NE(terminals.at("T0"), top->terminals.at("T0"));
    EXPECT_EQ(terminals.at("T1"), nullptr);
    ASSERT_TRUE(terminals.at("T2"));
    EXPECT_TRUE(*terminals.at("T2") == *top->terminals.at("T2"));
}

TEST(ExportPreparation, SourcesStayAliveWhileTheirCopiesAreExported) {
    // `added` is held only by a placement that the function puts into the copy of top and takes out
    // again when it meets the copy of `added`; the map is still keyed by its address.
    auto top = component("top");
    std::weak_ptr<Component> added;
    std::shared_ptr<Component> top_copy;
    // Relies on top's copy arriving first, since the else branch uses `top_copy`. Once that branch
    // clears the references and `fresh` has gone out of scope, neither the test nor top's copy
    // holds `added` any longer.
    auto edit = [&](const std::shared_ptr<Component>& copy) {
        if (copy->name == "top") {
            top_copy = copy;
            auto fresh = component("added");
            added = fresh;
            place(*copy, fresh);
        } else {
            top_copy->references.clear();
        }
        return true;
    };
    Component::ExportList list;
    Component::ExportMap map;
    ErrorHandler errors;
    ASSERT_TRUE(prepare_export_components({top.get()}, list, map, edit, errors));
    EXPECT_EQ(names_of(list), (Names{"top", "added"}));
    top_copy.reset();
    // With `top_copy` released, what keeps `added` alive is the preparation's results. If it were
    // freed here, the map would be keyed by the address of a dead object.
    ASSERT_FALSE(added.expired());
    EXPECT_TRUE(map.count(added.lock().get()));
    list.clear();
    map.clear();
    // The ownership ends with the list and map: clearing both releases the component.
    EXPECT_TRUE(added.expired());
}

TEST(ExportPreparation, DeepHierarchiesDoNotUseTheCallStack) {
    test_support::run_on_small_stack([] {
        constexpr std::size_t depth = 20000;
        Chain chain(depth);
        // Position depth / 2, here 10000, repeats the name of the top link. The top comes first
        // and keeps the name, so the link in the middle gets "_1".
        chain.links[depth / 2]->name = chain.top()->name;  // forces copies
        // Both ways into copying are covered: without a function the repeated name forces it, with
        // one the copies are made anyway. Recursing once per level through 20000 links could
        // exhaust the small stack.
        for (bool with_function : {false, true}) {
            Component::ExportList list;
            Component::ExportMap map;
            ErrorHandler errors;
            Component::PreExportFunction pre_export;
            if (with_function) pre_export = [](const std::shared_ptr<Component>&) { return true; };
            ASSERT_TRUE(prepare_export_components({chain.top().get()}, list, map, pre_export, errors));
            ASSERT_EQ(list.size(), depth);
            EXPECT_EQ(list[depth / 2]->name, chain.top()->name + "_1");
            EXPECT_EQ(list.back()->references.size(), 0u);
            // Copies place the chain's own links, so letting them go releases nothing of the chain.
            list.clear();
            map.clear();
        }
    });
}

TEST(UniqueNames, NamingRule) {
    struct Case {
        Names given;
        Names expected;
    };
    // The suffix goes on the full given name: in the third case the second A takes A_1, so the
    // component really called A_1 becomes A_1_1. Numbers already in use are passed over: in the
    // last case X_1 is taken, so the repeated X becomes X_2 and then X_3.
    const Case cases[] = {
        {{"A", "B"}, {"A", "B"}},
        {{"", ""}, {"C_0", "C_1"}},
        {{"A", "A", "A_1"}, {"A", "A_1", "A_1_1"}},
        {{"C_0", ""}, {"C_0", "C_1"}},
        {{"X", "X_1", "X", "X"}, {"X", "X_1", "X_2", "X_3"}},
    };
    for (const Case& c : cases) {
        std::vector<std::shared_ptr<Component>> components;
        Component::ExportNameMap names;
        Names result;
        for (const auto& name : c.given) {
            components.push_back(component(name));
            result.push_back(unique_component_name(*components.back(), names));
            EXPECT_EQ(components.back()->name, name);  // the rule only answers
        }
        EXPECT_EQ(result, c.expected) << c.given.size() << " names from " << c.given.front();
        // Each component takes up exactly one name. The second pass below must not add entries,
        // hence the same check after it.
        EXPECT_EQ(names.size(), c.given.size());
        // Once it carries the name it was given, a component asked again keeps it.
        for (std::size_t i = 0; i < components.size(); ++i) {
            components[i]->name = c.expected[i];
            EXPECT_EQ(unique_component_name(*components[i], names), c.expected[i]);
        }
        EXPECT_EQ(names.size(), c.given.size());
    }
}

TEST(UniqueNames, AlreadyUniqueHierarchyIsLeftAlone) {
    Diamond d;
    // The result lists the renamed components, so empty means nothing changed. b is given and also
    // reached through top, and does not clash with itself.
    EXPECT_TRUE(assign_unique_names({d.top, d.b}).empty());
    EXPECT_EQ(d.top->name, "top");
    EXPECT_EQ(d.c->name, "c");
}

TEST(UniqueNames, RenamesInPlaceOnceEach) {
    // Given in order (top, other): top's dependencies in pre-order are x1, x2, unnamed; other places
    // x2 again and a second unnamed component.
    auto top = component("top"), x1 = component("X"), x2 = component("X"), unnamed = component("");
    auto other = component("top"), unnamed2 = component("");
    place(*top, x1);
    place(*x1, x2);
    place(*top, unnamed);
    place(*other, x2);
    place(*other, unnamed2);
    // The null is skipped, and top given a second time is not treated as a repeat of its own name.
    // x2 is reached from both roots but renamed once, to X_1. `other` repeats the name top and
    // becomes top_1, and C_0 and C_1 are numbered across both roots.
    auto renamed = assign_unique_names({top, other, nullptr, top});
    EXPECT_EQ(renamed, (std::vector<std::shared_ptr<Component>>{x2, unnamed, other, unnamed2}));
    EXPECT_EQ(top->name, "top");
    EXPECT_EQ(x1->name, "X");
    EXPECT_EQ(x2->name, "X_1");
    EXPECT_EQ(unnamed->name, "C_0");
    EXPECT_EQ(other->name, "top_1");
    EXPECT_EQ(unnamed2->name, "C_1");
    // A second run finds nothing to rename, because the names given in the first are already
    // unique.
    EXPECT_TRUE(assign_unique_names({top, other}).empty());
}

TEST(DefaultLayoutFileName, KeepsPrintableBytesOtherThanPathSeparators) {
    struct Case {
        std::string name;
        std::string expected;
    };
    // Dropped bytes are removed, not replaced, and "component" stands in when nothing is left.
    // Space and ~ are kept, while \x7F just after ~ is not. The explicit length 5 keeps the
    // trailing zero byte in the string. The split literal before "e" stops the hex escape from
    // taking that letter as another digit.
    const Case cases[] = {
        {"", "component.gds"},
        {"ring", "ring.gds"},
        {"My cell ~1", "My cell ~1.gds"},
        {"a/b:c\\d", "abcd.gds"},
        {"/:\\", "component.gds"},
        {"\xC3\x84\xC3\x96\xE2\x82\xAC", "component.gds"},  // non-ASCII characters only
        {std::string("\t\n\x7F\x01\0", 5), "component.gds"},
        {"Stra\xC3\x9F" "e", "Strae.gds"},
        {"x\ty", "xy.gds"},
    };
    for (const Case& c : cases) EXPECT_EQ(default_layout_file_name(c.name), c.expected) << c.expected;
}

}  // namespace
}  // namespace tessel::test_component_export
