// The auto-routing result dictionary: totals, timings and one dictionary per net.
#include "python/routing/route_auto_result.hpp"

#include <cstddef>

#include "python/frame/py_ref.hpp"

namespace veltrix {

// Takes over the caller's reference to `value` whether or not the store succeeds.
// PyDict_SetItemString adds a reference of its own, so the one passed in has to be dropped here or
// each stored value would leak. A null `value` returns false and keeps the exception of the call
// that failed to make it, which lets callers pass a constructor call directly.
bool set_item_stealing(PyObject* dictionary, const char* key, PyObject* value) {
    PyRef owned(value);
    return owned && PyDict_SetItemString(dictionary, key, owned.borrow()) == 0;
}

// The list is created at its full length with empty slots that are then filled in order. An early
// return is sound, because releasing a list copes with slots that are still null. An empty vector
// gives an empty list.
PyObject* float_list(const std::vector<double>& values) {
    PyRef list(PyList_New(Py_ssize_t(values.size())));
    if (!list) return nullptr;
    for (size_t i = 0; i < values.size(); ++i) {
        PyObject* item = PyFloat_FromDouble(values[i]);
        if (!item) return nullptr;
        // Gives the item's reference to the list, so it must not be released here as well. The
        // macro suits only a new list, since it does not release what a slot held before.
        PyList_SET_ITEM(list.borrow(), Py_ssize_t(i), item);
    }
    return list.release();
}

// Built like float_list. The unsigned conversion matters for keys of 2^63 and above, which a
// signed one would show as negative numbers.
PyObject* int_list(const std::vector<uint64_t>& values) {
    PyRef list(PyList_New(Py_ssize_t(values.size())));
    if (!list) return nullptr;
    for (size_t i = 0; i < values.size(); ++i) {
        PyObject* item = PyLong_FromUnsignedLongLong(values[i]);
        if (!item) return nullptr;
        PyList_SET_ITEM(list.borrow(), Py_ssize_t(i), item);
    }
    return list.release();
}

// Builds the dictionary of one net. A failed net goes through the same code and gets the same
// keys, so a reader can tell it only by "success" and "failure_message".
PyObject* route_net_dict(const tessel::OpticalRouterResult& result) {
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    PyObject* d = dict.borrow();
    int64_t generated = 0;
    int64_t accepted = 0;
    for (size_t i = 0; i < tessel::move_kind_count; ++i) {
        // The two totals are summed from the per-kind counts that are also stored below, so they
        // agree with them by construction: counts of 5, 3 and 0 with the rest at zero give 8.
        generated += result.candidate_counts[i];
        accepted += result.accepted_counts[i];
    }
    // Each && stops the chain at the first failure, so no further Python object is made while an
    // exception is pending. The message is passed with its length and must be valid UTF-8, or the
    // whole dictionary fails.
    bool stored = set_item_stealing(d, "net_key", PyLong_FromUnsignedLongLong(result.net_key)) &&
                  set_item_stealing(d, "success", PyBool_FromLong(result.success)) &&
                  set_item_stealing(d, "failure_message",
                                    PyUnicode_FromStringAndSize(result.failure_message.data(),
                                                                Py_ssize_t(result.failure_message.size()))) &&
                  set_item_stealing(d, "iterations", PyLong_FromLong(result.iterations)) &&
                  set_item_stealing(d, "num_crossings", PyLong_FromLong(result.num_crossings)) &&
                  set_item_stealing(d, "num_bends_90", PyLong_FromLong(result.num_bends_90)) &&
                  set_item_stealing(d, "num_bends_45", PyLong_FromLong(result.num_bends_45)) &&
                  set_item_stealing(d, "total_cost", PyFloat_FromDouble(result.total_cost)) &&
                  set_item_stealing(d, "route_time_us", PyLong_FromLongLong(result.route_time_us)) &&
                  set_item_stealing(d, "setup_time_us", PyLong_FromLongLong(result.setup_time_us)) &&
                  set_item_stealing(d, "search_time_us", PyLong_FromLongLong(result.search_time_us)) &&
                  set_item_stealing(d, "reconstruct_time_us", PyLong_FromLongLong(result.reconstruct_time_us)) &&
                  set_item_stealing(d, "graph_nodes", PyLong_FromLongLong(result.graph_nodes)) &&
                  set_item_stealing(d, "queue_pushes", PyLong_FromLongLong(result.queue_pushes)) &&
                  set_item_stealing(d, "max_queue_size", PyLong_FromLongLong(result.max_queue_size)) &&
                  set_item_stealing(d, "stale_queue_pops", PyLong_FromLongLong(result.stale_queue_pops)) &&
                  set_item_stealing(d, "dominated_candidates", PyLong_FromLongLong(result.dominated_candidates)) &&
                  set_item_stealing(d, "crossing_limit_candidates",
                                    PyLong_FromLongLong(result.crossing_limit_candidates)) &&
                  set_item_stealing(d, "candidates_generated", PyLong_FromLongLong(generated)) &&
                  set_item_stealing(d, "candidates_accepted", PyLong_FromLongLong(accepted));
    // `stored` in the loop condition carries the stop of the chain above into the loop. Key and
    // count share the index i, so the key tables must keep the order of the move kinds.
    for (size_t i = 0; stored && i < tessel::move_kind_count; ++i)
        stored = set_item_stealing(d, tessel::candidate_count_keys[i], PyLong_FromLongLong(result.candidate_counts[i]));
    for (size_t i = 0; stored && i < tessel::move_kind_count; ++i)
        stored = set_item_stealing(d, tessel::accepted_count_keys[i], PyLong_FromLongLong(result.accepted_counts[i]));
    // `stored` is tested first, so that int_list is not called after an earlier failure. A null
    // list from it counts as a failed store.
    stored = stored && set_item_stealing(d, "blocking_nets", int_list(result.blocking_nets)) &&
             set_item_stealing(d, "violating_nets", int_list(result.violating_nets));
    // On failure the local reference goes out of scope and frees the partly filled dictionary with
    // the values already in it.
    return stored ? dict.release() : nullptr;
}

// Keeps the order of `results`, so entry i describes results[i]; a net is identified by its
// "net_key", not by its place in the list. One failed entry drops the whole list.
PyObject* route_net_list(const std::vector<tessel::OpticalRouterResult>& results) {
    PyRef list(PyList_New(Py_ssize_t(results.size())));
    if (!list) return nullptr;
    for (size_t i = 0; i < results.size(); ++i) {
        PyObject* item = route_net_dict(results[i]);
        if (!item) return nullptr;
        PyList_SET_ITEM(list.borrow(), Py_ssize_t(i), item);
    }
    return list.release();
}

// Returns a new reference, or null with the exception pending. route_auto_function calls it before
// it commits the routes, so a failure here leaves the component unchanged, and afterwards adds
// "matching" to the same dictionary when groups were given.
PyObject* route_result_dict(const tessel::BatchRouterResult& summary) {
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    PyObject* d = dict.borrow();
    // The totals are copied as the summary holds them and are not recomputed from the routes. The
    // list of nets comes last, so its many objects are built only once the plain numbers are
    // stored.
    bool stored = set_item_stealing(d, "total_nets", PyLong_FromLong(summary.total_nets)) &&
                  set_item_stealing(d, "successful_nets", PyLong_FromLong(summary.successful_nets)) &&
                  set_item_stealing(d, "failed_nets", PyLong_FromLong(summary.failed_nets)) &&
                  set_item_stealing(d, "total_crossings", PyLong_FromLong(summary.total_crossings)) &&
                  set_item_stealing(d, "total_cost", PyFloat_FromDouble(summary.total_cost)) &&
                  set_item_stealing(d, "worst_net_cost", PyFloat_FromDouble(summary.worst_net_cost)) &&
                  set_item_stealing(d, "route_all_time_us", PyLong_FromLongLong(summary.route_all_time_us)) &&
                  set_item_stealing(d, "prepare_time_us", PyLong_FromLongLong(summary.prepare_time_us)) &&
                  set_item_stealing(d, "initial_route_time_us",
                                    PyLong_FromLongLong(summary.initial_route_time_us)) &&
                  set_item_stealing(d, "reroute_time_us", PyLong_FromLongLong(summary.reroute_time_us)) &&
                  set_item_stealing(d, "cleanup_time_us", PyLong_FromLongLong(summary.cleanup_time_us)) &&
                  set_item_stealing(d, "routes", route_net_list(summary.routes));
    return stored ? dict.release() : nullptr;
}

}  // namespace veltrix
