// The verification functions' argument converters and the choice of engine from the argument, the
// settings and what is installed.
#include "python/verification/verification_request_args.hpp"

#include <string_view>

#include "core/error_handler.hpp"
#include "python/frame/config_type.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/py_ref.hpp"
#include "verification/engine_discovery.hpp"

namespace veltrix {

namespace {

// Turns the Python arguments of a verification call into plain C++ values and settles which engine
// runs it. Engine choice goes from the argument to the default setting to a search over the
// candidates, and each candidate's own executable setting is read before its finder is called. The
// converters append to vectors the caller owns, so a failed call can leave earlier entries in
// them. A false result means a Python exception is pending, and the caller should return at once.
// Core errors are gathered in an ErrorHandler first and become Python exceptions only where the
// failure is final.
constexpr const char* no_drc_engine =
    "No DRC engine found. Install KLayout or Calibre and add it to PATH, or set 'klayout_executable', "
    "'calibre_executable' or 'default_drc_lvs_engine' in veltrix's configuration.";
constexpr const char* no_lvs_engine =
    "No LVS engine found. Install KLayout and add it to PATH, or set 'klayout_executable' or "
    "'default_drc_lvs_engine' in veltrix's configuration.";

// Any engine other than KLayout maps to Calibre's setting, here and in find_executable, so a
// further engine would need its own branch in both.
const char* executable_setting(tessel::VerificationEngine engine) {
    return engine == tessel::VerificationEngine::klayout ? "klayout_executable" : "calibre_executable";
}

// The engine's executable setting as a file-system path; None gives an empty text.
bool configured_executable(tessel::VerificationEngine engine, std::string& configured) {
    // A null result means reading the setting raised; that differs from None, which means the
    // setting is simply not filled in.
    PyRef value(get_setting(executable_setting(engine)));
    if (!value) return false;
    configured.clear();
    if (value.borrow() == Py_None) return true;
    return file_path(value.borrow(), configured);
}

// An empty result means no executable was obtained, with the reason left in errors for the caller
// to raise or drop.
std::string find_executable(tessel::VerificationEngine engine, const std::string& configured,
                            tessel::ErrorHandler& errors) {
    return engine == tessel::VerificationEngine::klayout ? tessel::find_klayout(configured, errors)
                                                         : tessel::find_calibre(configured, errors);
}

// str(item) as UTF-8 text.
bool str_text(PyObject* item, std::string& out) {
    // str() can run Python code and raise; the null then short-circuits the test and the exception
    // stays pending. An int 4 becomes "4" and True becomes "True".
    PyRef text(PyObject_Str(item));
    return text && utf8_text(text.borrow(), out);
}

}  // namespace

// None is refused here although the message allows it, because callers deal with None before they
// call. The same check serves the setting, so a setting that is not a str gives this TypeError
// too.
bool parse_engine_argument(PyObject* object, tessel::VerificationEngine& engine) {
    if (!PyUnicode_Check(object)) {
        PyErr_SetString(PyExc_TypeError, "'engine' must be a str or None.");
        return false;
    }
    std::string_view name;
    if (!utf8_view(object, name)) return false;
    tessel::ErrorHandler errors;
    if (tessel::parse_verification_engine(name, engine, errors)) return true;
    // If building the message fails, that failure's own exception stays pending, so false still
    // comes with an error set.
    PyRef message(text_object(errors.message));
    if (message) PyErr_SetObject(PyExc_ValueError, message.borrow());
    return false;
}

// Example: with engine None, no default setting and a DRC check, the candidates are KLayout then
// Calibre, and the first one found wins. With engine='calibre' Calibre is the one candidate, and a
// miss raises the finder's error.
bool select_verification_engine(PyObject* engine, tessel::VerificationCheck check, bool load_only,
                                tessel::VerificationEngine& engine_out, std::string& executable) {
    using tessel::VerificationEngine;
    const bool lvs = check == tessel::VerificationCheck::lvs;
    std::vector<VerificationEngine> candidates;
    // True when neither the caller nor a usable setting named an engine. Only then may a miss move
    // on to the next candidate.
    bool implicit = false;
    if (is_none(engine)) {
        PyRef setting(get_setting("default_drc_lvs_engine"));
        if (!setting) return false;
        VerificationEngine named = VerificationEngine::klayout;
        if (setting.borrow() != Py_None && !parse_engine_argument(setting.borrow(), named)) return false;
        if (setting.borrow() == Py_None || (lvs && named == VerificationEngine::calibre)) {
            // Calibre cannot compare netlists, so a Calibre default leaves LVS to the search.
            implicit = true;
            // The order of insertion is the order of preference: KLayout is tried before Calibre.
            candidates.push_back(VerificationEngine::klayout);
            if (!lvs) candidates.push_back(VerificationEngine::calibre);
        } else {
            candidates.push_back(named);
        }
    } else {
        VerificationEngine named = VerificationEngine::klayout;
        if (!parse_engine_argument(engine, named)) return false;
        // A Calibre request made in the call itself is an error for LVS, unlike the same value in
        // the setting, which was a general default.
        if (lvs && named == VerificationEngine::calibre) {
            PyErr_SetString(PyExc_ValueError, "Calibre runs DRC only; use engine='klayout' for lvs_check.");
            return false;
        }
        candidates.push_back(named);
    }
    // With implicit false there is exactly one candidate, so front() is the engine that was named.
    // LVS cannot get here with Calibre, since both branches above rule that out.
    if (!implicit && load_only && candidates.front() == VerificationEngine::calibre) {
        // A Calibre database is plain text that the core reads itself.
        engine_out = VerificationEngine::calibre;
        return true;
    }
    for (VerificationEngine candidate : candidates) {
        std::string configured;
        if (!configured_executable(candidate, configured)) return false;
        // A fresh handler for each candidate keeps the miss of one engine from being reported
        // against the next.
        tessel::ErrorHandler errors;
        std::string found = find_executable(candidate, configured, errors);
        if (!found.empty()) {
            engine_out = candidate;
            executable = std::move(found);
            return true;
        }
        // A configured path that is wrong is the user's mistake to hear about, not a reason to
        // run another engine instead.
        if (!implicit || !configured.empty()) return !propagate_errors(errors);
    }
    // Reached only after an implicit search in which no candidate had a configured path and none
    // was found; the finders' separate messages give way to one that names the settings to fill
    // in.
    PyErr_SetString(PyExc_RuntimeError, lvs ? no_lvs_engine : no_drc_engine);
    return false;
}

bool find_engine_executable(tessel::VerificationEngine engine, std::string& executable) {
    std::string configured;
    if (!configured_executable(engine, configured)) return false;
    tessel::ErrorHandler errors;
    executable = find_executable(engine, configured, errors);
    // Reported errors are raised before the empty check, so the finder's specific message wins
    // over the general one below.
    if (propagate_errors(errors)) return false;
    if (executable.empty()) {
        // The finder reports every miss; this only guards against a silent one.
        PyErr_SetString(PyExc_RuntimeError, "Verification engine not found.");
        return false;
    }
    return true;
}

bool string_dict_to_pairs(PyObject* object, const char* name, std::vector<std::pair<std::string, std::string>>& pairs) {
    if (is_none(object)) return true;
    if (!PyDict_Check(object)) {
        PyErr_Format(PyExc_TypeError, "'%s' must be a dict with str keys.", name);
        return false;
    }
    // A snapshot of the items: str() of a value runs Python code, which may change the dict.
    PyRef items(PyDict_Items(object));
    if (!items) return false;
    const Py_ssize_t count = PyList_GET_SIZE(items.borrow());
    for (Py_ssize_t i = 0; i < count; ++i) {
        // Item, key and value are borrowed references that the items list keeps alive while str()
        // runs.
        PyObject* item = PyList_GET_ITEM(items.borrow(), i);
        PyObject* key = PyTuple_GET_ITEM(item, 0);
        if (!PyUnicode_Check(key)) {
            PyErr_Format(PyExc_TypeError, "'%s' must be a dict with str keys.", name);
            return false;
        }
        // The pair is appended only once both halves are converted. With {"a": 1, 2: "b"}, ("a",
        // "1") is already in pairs when the key 2 raises TypeError.
        std::pair<std::string, std::string> pair;
        if (!utf8_text(key, pair.first) || !str_text(PyTuple_GET_ITEM(item, 1), pair.second)) return false;
        pairs.push_back(std::move(pair));
    }
    return true;
}

bool calibre_arguments(PyObject* object, std::vector<std::string>& arguments) {
    if (is_none(object)) return true;
    // str and bytes are sequences too, so without this test '-hier' would be split into one
    // argument per character. Sets and generators fail the sequence check.
    if (PyBytes_Check(object) || PyUnicode_Check(object) || PyDict_Check(object) || !PySequence_Check(object)) {
        PyErr_SetString(PyExc_TypeError,
                        "Calibre's 'args' must be a sequence of command-line arguments, one per item, such as "
                        "('-hier', '-turbo', '4').");
        return false;
    }
    PyRef items(PySequence_Fast(object, "Calibre's 'args' must be a sequence."));
    if (!items) return false;
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(items.borrow());
    for (Py_ssize_t i = 0; i < count; ++i) {
        std::string text;
        if (!str_text(PySequence_Fast_GET_ITEM(items.borrow(), i), text)) return false;
        arguments.push_back(std::move(text));
    }
    return true;
}

bool timeout_argument(PyObject* object, double& timeout) {
    timeout = 0.0;
    if (is_none(object)) return true;
    const double value = PyFloat_AsDouble(object);
    // -1.0 is both the error marker and a possible value, so the pending exception decides. A real
    // -1.0 goes on to the range check.
    if (value == -1.0 && PyErr_Occurred()) return false;
    // The negated form matters: NaN > 0.0 is false, so NaN is refused, whereas value <= 0.0 would
    // let it through. Zero is refused as well, since 0 stands for no limit.
    if (!(value > 0.0)) {
        PyErr_SetString(PyExc_ValueError, "'timeout' must be positive.");
        return false;
    }
    timeout = value;
    return true;
}

bool add_result_limit_variable(tessel::VerificationCheck check, PyObject* value,
                               std::vector<std::pair<std::string, std::string>>& options) {
    if (check == tessel::VerificationCheck::lvs) {
        // A null value means the option was not given and counts as true. PyObject_IsTrue returns
        // -1 when the object's truth test raises.
        const int truth = value ? PyObject_IsTrue(value) : 1;
        if (truth < 0) return false;
        options.emplace_back("load_shapes", truth ? "1" : "0");
        return true;
    }
    if (is_none(value)) return true;
    // An int beyond 64 bits raises OverflowError here, and a float raises TypeError.
    const long long limit = PyLong_AsLongLong(value);
    if (limit == -1 && PyErr_Occurred()) return false;
    if (limit <= 0) {
        PyErr_SetString(PyExc_ValueError, "'max_results' must be a positive integer.");
        return false;
    }
    // A limit of 500 is passed on as the text pair ("max_results", "500").
    options.emplace_back("max_results", std::to_string(limit));
    return true;
}

}  // namespace veltrix
