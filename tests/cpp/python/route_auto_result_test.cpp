// The auto-routing result dictionary: exact key order of the totals and of the per-net entries, the
// router's values under the field names, and the candidate sums.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "frame_test_support.hpp"
#include "python/routing/route_auto_result.hpp"
#include "record_test_support.hpp"

namespace veltrix::test_route_auto_result {
namespace {

using record_testing::Namespace;
using record_testing::python_equal;
using testing_support::take_error;

// PyDict_Next walks a dictionary in insertion order, which is the order a Python caller sees. It
// lends its references, so nothing is released here. Keys must be strings, because
// PyUnicode_AsUTF8 returns null for other objects.
std::vector<std::string> keys_of(PyObject* dictionary) {
    std::vector<std::string> keys;
    // Has to start at 0; PyDict_Next keeps its place in it between calls.
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(dictionary, &position, &key, &value)) keys.push_back(PyUnicode_AsUTF8(key));
    return keys;
}

// Nearly every field gets a value of its own, so two fields swapped in the conversion would show
// up. success is left untouched and must come out as False.
TEST(RouteAutoResult, FailedNetDictionaryInKeyOrder) {
    tessel::OpticalRouterResult result;
    result.net_key = 3;
    result.failure_message = "Maximum number of iterations reached.";
    result.iterations = 40;
    result.num_crossings = 1;
    result.num_bends_90 = 2;
    result.num_bends_45 = -1;
    result.total_cost = 12.5;
    result.route_time_us = 11;
    result.setup_time_us = 12;
    result.search_time_us = 13;
    result.reconstruct_time_us = 14;
    result.graph_nodes = 15;
    result.queue_pushes = 16;
    result.max_queue_size = 17;
    result.stale_queue_pops = 18;
    result.dominated_candidates = 19;
    result.crossing_limit_candidates = 20;
    // The six slots stand for straight, long straight, bend90, bend45, crossing and s_bend, in
    // that order. They sum to 21 for the candidates and 210 for the accepted ones, the two totals
    // expected below.
    result.candidate_counts = {1, 2, 3, 4, 5, 6};
    result.accepted_counts = {10, 20, 30, 40, 50, 60};
    // The largest 64-bit value must arrive as 2**64 - 1; a signed conversion would turn it into
    // -1.
    result.blocking_nets = {0, 2, std::numeric_limits<uint64_t>::max()};
    result.violating_nets = {};

    PyRef dict(route_net_dict(result));
    ASSERT_TRUE(dict) << take_error();
    const std::vector<std::string> expected_keys = {
        "net_key", "success", "failure_message", "iterations", "num_crossings", "num_bends_90", "num_bends_45",
        "total_cost", "route_time_us", "setup_time_us", "search_time_us", "reconstruct_time_us", "graph_nodes",
        "queue_pushes", "max_queue_size", "stale_queue_pops", "dominated_candidates", "crossing_limit_candidates",
        "candidates_generated", "candidates_accepted", "candidate_straight", "candidate_long_straight",
        "candidate_bend90", "candidate_bend45", "candidate_crossing", "candidate_s_bend", "accepted_straight",
        "accepted_long_straight", "accepted_bend90", "accepted_bend45", "accepted_crossing", "accepted_s_bend",
        "blocking_nets", "violating_nets"};
    // Order needs its own check, because the dictionary comparison further down ignores it.
    EXPECT_EQ(keys_of(dict.borrow()), expected_keys);

    Namespace names;
    ASSERT_EQ(PyDict_SetItemString(names.globals(), "d", dict.borrow()), 0);
    PyRef expected(names.eval(
        "{'net_key': 3, 'success': False, 'failure_message': 'Maximum number of iterations reached.',"
        " 'iterations': 40, 'num_crossings': 1, 'num_bends_90': 2, 'num_bends_45': -1, 'total_cost': 12.5,"
        " 'route_time_us': 11, 'setup_time_us': 12, 'search_time_us': 13, 'reconstruct_time_us': 14,"
        " 'graph_nodes': 15, 'queue_pushes': 16, 'max_queue_size': 17, 'stale_queue_pops': 18,"
        " 'dominated_candidates': 19, 'crossing_limit_candidates': 20,"
        " 'candidates_generated': 21, 'candidates_accepted': 210,"
        " 'candidate_straight': 1, 'candidate_long_straight': 2, 'candidate_bend90': 3,"
        " 'candidate_bend45': 4, 'candidate_crossing': 5, 'candidate_s_bend': 6,"
        " 'accepted_straight': 10, 'accepted_long_straight': 20, 'accepted_bend90': 30,"
        " 'accepted_bend45': 40, 'accepted_crossing': 50, 'accepted_s_bend': 60,"
        " 'blocking_nets': [0, 2, 2**64 - 1], 'violating_nets': []}"));
    EXPECT_TRUE(python_equal(dict.borrow(), expected.borrow())) << record_testing::repr(dict.borrow());
    // Types as the caller reads them: bool, not int; float, not int.
    PyRef types(names.eval("(type(d['success']), type(d['total_cost']), type(d['net_key']))"));
    // Python treats False == 0 and 12 == 12.0 as true, so the equality check above cannot tell
    // these types apart.
    EXPECT_TRUE(python_equal(types.borrow(), names.eval("(bool, float, int)").borrow()));
    // The sums are of the same dictionary's counters.
    PyRef sums(names.eval(
        "(d['candidates_generated'] == sum(d[k] for k in d if k.startswith('candidate_')),"
        " d['candidates_accepted'] == sum(d[k] for k in d if k.startswith('accepted_')))"));
    // The trailing underscore in the prefix keeps 'candidates_generated' and 'candidates_accepted'
    // out of the sums, so a total is never added to itself.
    EXPECT_TRUE(python_equal(sums.borrow(), names.eval("(True, True)").borrow()));
}

// The keys are given as 1, then 0, so a list sorted by net key would fail.
TEST(RouteAutoResult, NetListFollowsTheResultOrder) {
    PyRef empty(route_net_list({}));
    ASSERT_TRUE(empty);
    // No results give an empty list, not None or a null pointer.
    EXPECT_EQ(PyList_GET_SIZE(empty.borrow()), 0);

    std::vector<tessel::OpticalRouterResult> results(2);
    results[0].net_key = 1;
    results[0].success = true;
    results[1].net_key = 0;
    PyRef list(route_net_list(results));
    ASSERT_TRUE(list);
    Namespace names;
    ASSERT_EQ(PyDict_SetItemString(names.globals(), "routes", list.borrow()), 0);
    PyRef summary(names.eval("[(r['net_key'], r['success'], r['failure_message']) for r in routes]"));
    EXPECT_TRUE(python_equal(summary.borrow(), names.eval("[(1, True, ''), (0, False, '')]").borrow()));
}

TEST(RouteAutoResult, TotalsPrecedeTheRoutesInFieldOrder) {
    const std::vector<std::string> total_keys = {
        "total_nets", "successful_nets", "failed_nets", "total_crossings", "total_cost", "worst_net_cost",
        "route_all_time_us", "prepare_time_us", "initial_route_time_us", "reroute_time_us", "cleanup_time_us"};
    // The routes come after all totals, both for an empty result and for a filled one.
    std::vector<std::string> expected_keys = total_keys;
    expected_keys.push_back("routes");
    Namespace names;

    // No nets: every total present and zero, and an empty route list.
    PyRef empty(route_result_dict(tessel::BatchRouterResult{}));
    ASSERT_TRUE(empty) << take_error();
    EXPECT_EQ(keys_of(empty.borrow()), expected_keys);
    ASSERT_EQ(PyDict_SetItemString(names.globals(), "d", empty.borrow()), 0);
    // The and returns its last operand when all totals are zero, so the result is a real bool and
    // can be compared with Py_True by address. A total of 0.0 also passes the test against 0.
    PyRef zeros(names.eval("all(d[k] == 0 for k in d if k != 'routes') and d['routes'] == []"));
    EXPECT_EQ(zeros.borrow(), Py_True);

    tessel::BatchRouterResult summary;
    // The per-route crossings and costs are not set, while the summary has 3 crossings and a cost
    // of 41.5. The dictionary must therefore take the totals from the summary instead of adding up
    // the routes.
    summary.routes.resize(2);
    summary.routes[0].net_key = 0;
    summary.routes[0].success = true;
    summary.routes[1].net_key = 1;
    summary.routes[1].failure_message = "Net was not routed.";
    summary.total_nets = 2;
    summary.successful_nets = 1;
    summary.failed_nets = 1;
    summary.total_crossings = 3;
    summary.total_cost = 41.5;
    summary.worst_net_cost = 41.5;
    // Larger than a 32-bit integer can hold, so a narrowing conversion of the times would be
    // noticed.
    summary.route_all_time_us = 9000000000;
    summary.prepare_time_us = 1;
    summary.initial_route_time_us = 2;
    summary.reroute_time_us = 3;
    summary.cleanup_time_us = 4;
    PyRef dict(route_result_dict(summary));
    ASSERT_TRUE(dict) << take_error();
    EXPECT_EQ(keys_of(dict.borrow()), expected_keys);
    // Rebinds d, so the expressions below read the filled dictionary and no longer the empty one.
    ASSERT_EQ(PyDict_SetItemString(names.globals(), "d", dict.borrow()), 0);
    PyRef values(names.eval(
        "({k: d[k] for k in d if k != 'routes'},"
        " [(r['net_key'], r['success'], r['failure_message']) for r in d['routes']],"
        " type(d['total_cost']), type(d['total_nets']))"));
    PyRef expected(names.eval(
        "({'total_nets': 2, 'successful_nets': 1, 'failed_nets': 1, 'total_crossings': 3, 'total_cost': 41.5,"
        "  'worst_net_cost': 41.5, 'route_all_time_us': 9000000000, 'prepare_time_us': 1,"
        "  'initial_route_time_us': 2, 'reroute_time_us': 3, 'cleanup_time_us': 4},"
        " [(0, True, ''), (1, False, 'Net was not routed.')], float, int)"));
    EXPECT_TRUE(python_equal(values.borrow(), expected.borrow())) << record_testing::repr(values.borrow());
}

TEST(RouteAutoResult, ConversionsAndStealingStore) {
    // Both numbers are exact in binary, so comparing for equality is reliable.
    PyRef floats(float_list({0.5, -2.0}));
    PyRef ints(int_list({7, std::numeric_limits<uint64_t>::max()}));
    ASSERT_TRUE(floats && ints);
    Namespace names;
    EXPECT_TRUE(python_equal(floats.borrow(), names.eval("[0.5, -2.0]").borrow()));
    EXPECT_TRUE(python_equal(ints.borrow(), names.eval("[7, 2**64 - 1]").borrow()));

    PyRef dict(PyDict_New());
    // Held as a raw pointer because set_item_stealing takes over this reference; a PyRef would
    // release it a second time.
    PyObject* value = PyUnicode_FromString("kept");
    Py_ssize_t before = Py_REFCNT(value);
    EXPECT_TRUE(set_item_stealing(dict.borrow(), "k", value));
    // The dictionary adds a reference and the helper gives up the caller's, for example 1 to 2 and
    // back to 1. A plain PyDict_SetItemString would leave the count one higher. Reading value is
    // still valid because the dictionary keeps it alive.
    EXPECT_EQ(Py_REFCNT(value), before);  // the dictionary now holds the one reference given
    // A failed conversion arrives as null with its error set and fails the store.
    PyErr_SetString(PyExc_MemoryError, "no memory");
    // Because null is accepted here, a caller can pass the result of a conversion straight in and
    // test only the return value.
    EXPECT_FALSE(set_item_stealing(dict.borrow(), "m", nullptr));
    // The original error must survive; the store may not replace it with one of its own.
    EXPECT_EQ(take_error(), "MemoryError: no memory");
    // Only "k" is present: the failed store added no entry for "m".
    EXPECT_EQ(PyDict_Size(dict.borrow()), 1);
}

}  // namespace
}  // namespace veltrix::test_route_auto_result
