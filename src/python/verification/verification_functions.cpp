// The bodies of drc_check, lvs_check, load_drc_results, load_lvs_results, _find_klayout,
// _find_calibre and _klayout_version.
#include "python/verification/verification_functions.hpp"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout_io/gds_writer.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/wrapper.hpp"
#include "python/layout/component_callbacks.hpp"
#include "python/layout/component_type.hpp"
#include "python/verification/process_bridge.hpp"
#include "python/verification/run_engine.hpp"
#include "python/verification/verification_request_args.hpp"
#include "verification/engine_discovery.hpp"
#include "verification/schematic_placements.hpp"
#include "verification/spice_schematic.hpp"

namespace veltrix {

namespace {

using tessel::VerificationCheck;
using tessel::VerificationEngine;

// The arguments of drc_check and lvs_check, borrowed from the call; absent ones are null.
struct CheckArguments {
    PyObject* source = nullptr;
    PyObject* rules = nullptr;
    // Filled by `lvs_check` only; `drc_check` has no such argument and leaves it null.
    PyObject* schematic = nullptr;
    PyObject* engine = nullptr;
    PyObject* args = nullptr;
    PyObject* variable_names = nullptr;
    PyObject* results_file = nullptr;
    PyObject* limit = nullptr;  // max_results or load_shapes
    PyObject* timeout = nullptr;
    PyObject* pre_export_function = nullptr;
    // Filled by `drc_check` only. For LVS it stays null, which the later `is_none` tests must
    // treat like None.
    PyObject* top_level = nullptr;
    // An int rather than a bool because the "p" format writes through an int pointer.
    int show_progress = 1;
};

bool path_argument_to_string(PyObject* object, std::string& out) { return file_path(object, out); }

// The null test comes first because the type check reads the object. Instances of subclasses count
// as components too.
bool is_component(PyObject* object) { return object && PyObject_TypeCheck(object, component_type()); }

// Issues the warnings of the work directory's removal once the directory is gone. An exception
// already pending stays the one raised: the warnings then go out beside it, and a warning turned
// into an error by a filter is dropped rather than replacing it.
PyObject* report_work_dir_removal(const tessel::ErrorHandler& directory_errors, PyObject* result) {
    if (directory_errors.warnings.empty()) return result;
    // Warnings run Python code, which must not start with an exception pending, so it is set aside
    // first.
    PyObject* pending = PyErr_GetRaisedException();
    for (const std::string& warning : directory_errors.warnings) {
        // A negative result means that a warning filter turned the warning into an exception.
        if (PyErr_WarnEx(PyExc_RuntimeWarning, warning.c_str(), 1) < 0) {
            if (pending) {
                PyErr_Clear();
            } else {
                // A function must not return an object with an exception set, so the finished
                // result is given up.
                Py_XDECREF(result);
                result = nullptr;
            }
            // The remaining warnings are skipped, since one has already been turned into an error.
            break;
        }
    }
    // The test is needed: restoring a null exception would clear the one that a warning has just
    // raised.
    if (pending) PyErr_SetRaisedException(pending);
    return result;
}

// Runs `body` with a fresh work directory that is removed before this returns, whatever happens;
// a directory that cannot be removed becomes one RuntimeWarning naming it. The removal reports into
// a collector of its own: an error collected by the run takes no warning after it.
template <typename Body>
PyObject* with_work_dir(Body&& body) {
    tessel::ErrorHandler directory_errors;  // outlives the directory, which reports into it
    PyObject* result = nullptr;
    {
        tessel::WorkDir work_dir(directory_errors);
        // Creating the directory can fail, and the constructor reports that through the handler;
        // `body` then never runs.
        if (propagate_errors(directory_errors)) return nullptr;
        // A C++ exception must not unwind into the interpreter's C frames, so it is turned into a
        // Python one here.
        try {
            result = body(work_dir);
        } catch (...) {
            set_error_from_exception();
            Py_XDECREF(result);
            result = nullptr;
        }
    }
    // Placed after the inner block because the directory's destructor runs at its closing brace
    // and may add warnings. Called any earlier, this would miss them.
    return report_work_dir_removal(directory_errors, result);
}

// Steps after the engine: a pending exception (the runner's own, such as TimeoutError) comes
// first, then the collected error and warnings, then a failure without a message.
bool finish_run(bool done, const tessel::ErrorHandler& run_errors) {
    // Tested before the collector: a failed process call leaves both an exception and a collected
    // error, and the exception tells more.
    if (PyErr_Occurred()) return false;
    if (propagate_errors(run_errors)) return false;
    // Some failures return a bare false. Without this the caller would return null with no
    // exception set, which the interpreter reports as a SystemError.
    if (!done) {
        PyErr_SetString(PyExc_RuntimeError, "The verification run failed.");
        return false;
    }
    return true;
}

// Writes the component source as "layout.gds" and, for LVS, the schematic component as
// "schematic.cir" into the work directory. False with a Python exception set.
bool write_inputs(tessel::VerificationRequest& request, const tessel::WorkDir& work_dir, PyObject* source,
                  PyObject* schematic, const tessel::Component::PreExportFunction& pre_export) {
    tessel::ErrorHandler export_errors;
    tessel::Component::ExportList list;
    tessel::Component::ExportMap map;
    // Starts true so that a call with two files, and so nothing to export, passes straight
    // through.
    bool written = true;
    tessel::Component* source_core = nullptr;
    if (source) {
        source_core = core_of<ComponentObject>(source);
        if (!source_core) return false;
        request.layout = (work_dir.path / "layout.gds").string();
        // `&&` keeps the writer from running on a list that was not fully prepared.
        written = tessel::prepare_export_components({source_core}, list, map, pre_export, export_errors) &&
                  tessel::layout::write_gds_library(request.layout, list, map, true, 0, "LIBRARY", export_errors);
        // The cell name comes from the prepared list, not from the source component, so it matches
        // what was written to the file.
        if (written) request.top_cell = list.front()->name;
    }
    if (written && schematic) {
        tessel::Component* schematic_core = core_of<ComponentObject>(schematic);
        if (!schematic_core) return false;
        // When layout and schematic are the same component, the prepared list and map are used
        // again. The pre-export function is then not handed over a second time, and both files
        // describe the same prepared components.
        if (schematic_core != source_core) {
            // Another component needs a list of its own: leftovers from the layout would otherwise
            // mix into the schematic.
            list.clear();
            map.clear();
            written = tessel::prepare_export_components({schematic_core}, list, map, pre_export, export_errors);
        }
        if (written) {
            request.schematic = (work_dir.path / "schematic.cir").string();
            bool key_failed = false;
            // Also fills `request.schematic_data`, which `run_check` adds to the result after the
            // engine has finished.
            written = tessel::write_spice_schematic(request.schematic, list, map, request.schematic_data, &key_failed,
                                                    export_errors);
            // Extraction went on without its caches; the key's error is no failure of the schematic.
            if (written && key_failed) PyErr_Clear();
        }
    }
    // Python code called during the export may have raised. That exception is kept, ahead of
    // anything in the collector.
    if (PyErr_Occurred()) return false;
    // Guarantees a message for a failure that reported none, so false never comes back without an
    // exception.
    if (!written && !export_errors.has_error()) export_errors.error("Unable to prepare the component for export.");
    return !propagate_errors(export_errors);
}

// Shared by both checks. The arguments are converted into `request` first, so that most bad calls
// are refused before a work directory exists. Inside the directory the inputs are written, the
// engine runs, and the result becomes a Python object before the directory goes.
PyObject* run_check(VerificationCheck check, const CheckArguments& a) {
    const bool lvs = check == VerificationCheck::lvs;
    if (!is_none(a.pre_export_function) && !PyCallable_Check(a.pre_export_function)) {
        PyErr_SetString(PyExc_TypeError, "'pre_export_function' must be callable.");
        return nullptr;
    }
    const tessel::Component::PreExportFunction pre_export = pre_export_callback(a.pre_export_function);

    tessel::VerificationRequest request;
    request.check = check;
    VerificationEngine engine = VerificationEngine::klayout;
    // Comes before the remaining arguments because the engine decides how `args` is read and
    // whether `top_level` and `variable_names` are allowed.
    if (!select_verification_engine(a.engine, check, false, engine, request.executable)) return nullptr;
    const bool calibre = engine == VerificationEngine::calibre;
    if (!is_none(a.top_level)) {
        if (!PyUnicode_Check(a.top_level)) {
            PyErr_SetString(PyExc_TypeError, "'top_level' must be a str or None.");
            return nullptr;
        }
        if (!calibre) {
            PyErr_SetString(PyExc_ValueError,
                            "'top_level' sets Calibre's LAYOUT PRIMARY. A KLayout runset chooses its own top cell, "
                            "for example with source($gdsfile, $topcell) and the name in 'args'.");
            return nullptr;
        }
    }
    if (!path_argument_to_string(a.rules, request.rules)) return nullptr;
    if (!is_none(a.results_file) && !path_argument_to_string(a.results_file, request.results_file)) return nullptr;
    // `args` has two meanings: for Calibre it fills the argument list, for KLayout a dict of
    // runset variables. Only one of the two request fields is filled.
    if (calibre ? !calibre_arguments(a.args, request.arguments)
                : !string_dict_to_pairs(a.args, "args", request.runset_variables))
        return nullptr;
    std::vector<std::pair<std::string, std::string>> names;
    if (!string_dict_to_pairs(a.variable_names, "variable_names", names)) return nullptr;
    // On a repeated key the later value wins. The moves are fine because `names` is not read
    // again.
    for (auto& [key, value] : names) request.variable_names.insert_or_assign(std::move(key), std::move(value));
    if (!timeout_argument(a.timeout, request.timeout)) return nullptr;
    if (!add_result_limit_variable(check, a.limit, request.options)) return nullptr;
    // Tests the converted map, not the argument, so an empty dict passes with Calibre just as an
    // absent one does.
    if (calibre && !request.variable_names.empty()) {
        PyErr_SetString(PyExc_ValueError,
                        "'variable_names' applies to KLayout runsets. Veltrix finds the statements of a Calibre "
                        "rule deck in the deck itself.");
        return nullptr;
    }

    // Capturing by reference works because `with_work_dir` calls the body before it returns, while
    // `request` and the borrowed arguments are still alive.
    return with_work_dir([&](const tessel::WorkDir& work_dir) -> PyObject* {
        // These stay null for inputs given as files; `write_inputs` exports only what is set.
        PyObject* source_component = nullptr;
        PyObject* schematic_component = nullptr;
        if (is_component(a.source)) {
            source_component = a.source;
            if (lvs) {
                if (is_none(a.schematic)) {
                    // Without a schematic, the component serves as both sides of the comparison:
                    // its layout is checked against the netlist written from itself.
                    schematic_component = a.source;
                } else if (is_component(a.schematic)) {
                    schematic_component = a.schematic;
                } else if (!path_argument_to_string(a.schematic, request.schematic)) {
                    return nullptr;
                }
            }
        } else {
            if (!path_argument_to_string(a.source, request.layout)) return nullptr;
            if (lvs) {
                if (is_none(a.schematic)) {
                    // A file offers no component to extract a netlist from, so the schematic
                    // cannot default to the source here.
                    PyErr_SetString(PyExc_TypeError, "'schematic' is required when 'source' is a file.");
                    return nullptr;
                }
                if (is_component(a.schematic)) {
                    // Mixed input is allowed: the layout stays the given file, and only the
                    // schematic is written into the work directory.
                    schematic_component = a.schematic;
                } else if (!path_argument_to_string(a.schematic, request.schematic)) {
                    return nullptr;
                }
            }
        }
        if (!write_inputs(request, work_dir, source_component, schematic_component, pre_export)) return nullptr;
        // Must follow `write_inputs`, which sets `top_cell` to the exported component's name. With
        // a component exported as "CHIP" and `top_level` "CORE", the engine gets "CORE"; the other
        // way round, "CHIP" would win.
        if (!is_none(a.top_level) && !utf8_text(a.top_level, request.top_cell)) return nullptr;

        tessel::ErrorHandler run_errors;
        tessel::VerificationResult result;
        const bool done = run_engine(engine, false, request, work_dir, a.show_progress != 0, result, run_errors);
        // Has to precede any use of `result`, which may be incomplete after a failure.
        if (!finish_run(done, run_errors)) return nullptr;
        // Added before the conversion, since `verification_results_to_python` passes on only what
        // is already in `result.data`.
        if (lvs) tessel::schematic_to_json(result.data, request.schematic_data);
        return verification_results_to_python(check, result);
    });
}

// Shared by both loaders and shorter than `run_check`: nothing is exported, and `results_file`
// names the input to read instead of an output.
PyObject* load_results(VerificationCheck check, PyObject* path, PyObject* engine_object, PyObject* limit,
                       PyObject* timeout, int show_progress) {
    tessel::VerificationRequest request;
    request.check = check;
    VerificationEngine engine = VerificationEngine::klayout;
    if (!select_verification_engine(engine_object, check, true, engine, request.executable)) return nullptr;
    if (!path_argument_to_string(path, request.results_file)) return nullptr;
    if (!timeout_argument(timeout, request.timeout)) return nullptr;
    if (!add_result_limit_variable(check, limit, request.options)) return nullptr;
    // A work directory is made here too, because loading KLayout results takes its path and a
    // process runner.
    return with_work_dir([&](const tessel::WorkDir& work_dir) -> PyObject* {
        tessel::ErrorHandler run_errors;
        tessel::VerificationResult result;
        const bool done = run_engine(engine, true, request, work_dir, show_progress != 0, result, run_errors);
        if (!finish_run(done, run_errors)) return nullptr;
        return verification_results_to_python(check, result);
    });
}

PyObject* executable_object(VerificationEngine engine) {
    std::string executable;
    if (!find_engine_executable(engine, executable)) return nullptr;
    // Decoded with the file-system encoding, so a path with unusual bytes can be handed back to
    // the operating system unchanged.
    return PyUnicode_DecodeFSDefaultAndSize(executable.data(), static_cast<Py_ssize_t>(executable.size()));
}

}  // namespace

// Parses the DRC call and passes it to `run_check`. `source` and `rules` may be positional;
// everything after "$" is keyword-only. Names, format letters and target pointers must stay in the
// same order, since they are matched by position alone. `max_results` lands in `limit`.
PyObject* drc_check_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"source",      "rules",   "engine",
                                     "args",        "variable_names", "results_file",
                                     "max_results", "timeout", "pre_export_function",
                                     "top_level",   "show_progress",  nullptr};
    CheckArguments a;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|$OOOOOOOOp:drc_check", const_cast<char**>(keywords), &a.source,
                                     &a.rules, &a.engine, &a.args, &a.variable_names, &a.results_file, &a.limit,
                                     &a.timeout, &a.pre_export_function, &a.top_level, &a.show_progress))
        return nullptr;
    return run_check(VerificationCheck::drc, a);
}

// Differs from the DRC entry in taking `schematic`, in having no `top_level`, and in storing
// `load_shapes` in `limit`. `run_check` tells the two meanings of `limit` apart by the check it is
// given.
PyObject* lvs_check_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"source",       "rules",       "schematic", "engine",
                                     "args",         "variable_names", "results_file", "load_shapes",
                                     "timeout",      "pre_export_function", "show_progress", nullptr};
    CheckArguments a;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|$OOOOOOOOp:lvs_check", const_cast<char**>(keywords), &a.source,
                                     &a.rules, &a.schematic, &a.engine, &a.args, &a.variable_names, &a.results_file,
                                     &a.limit, &a.timeout, &a.pre_export_function, &a.show_progress))
        return nullptr;
    return run_check(VerificationCheck::lvs, a);
}

// Only `path` may be positional. The omitted options stay null and are interpreted in
// `load_results`.
PyObject* load_drc_results_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"path", "engine", "max_results", "timeout", "show_progress", nullptr};
    PyObject *path = nullptr, *engine = nullptr, *limit = nullptr, *timeout = nullptr;
    int show_progress = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$OOOp:load_drc_results", const_cast<char**>(keywords), &path,
                                     &engine, &limit, &timeout, &show_progress))
        return nullptr;
    return load_results(VerificationCheck::drc, path, engine, limit, timeout, show_progress);
}

// Parses like the DRC loader, but the third name is `load_shapes`, which travels through the same
// `limit` parameter.
PyObject* load_lvs_results_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"path", "engine", "load_shapes", "timeout", "show_progress", nullptr};
    PyObject *path = nullptr, *engine = nullptr, *limit = nullptr, *timeout = nullptr;
    int show_progress = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$OOOp:load_lvs_results", const_cast<char**>(keywords), &path,
                                     &engine, &limit, &timeout, &show_progress))
        return nullptr;
    return load_results(VerificationCheck::lvs, path, engine, limit, timeout, show_progress);
}

PyObject* find_klayout_function(PyObject*) { return executable_object(VerificationEngine::klayout); }

PyObject* find_calibre_function(PyObject*) { return executable_object(VerificationEngine::calibre); }

PyObject* klayout_version_function(PyObject*, PositionalArguments args) {
    std::optional<std::string> executable;
    // The converter fills `executable` during parsing, so the optional may be dereferenced once
    // this has succeeded.
    if (!PyArg_ParseTuple(args, "O&:_klayout_version", file_path_argument, &executable)) return nullptr;
    tessel::ErrorHandler errors;
    std::string version;
    // The return value is not needed: a failure is read from `errors` below. The runner shows no
    // progress.
    tessel::check_klayout_version(*executable, python_process_runner(false), version, errors, 10.0);
    // The collector speaks for the version check, also over a runner's own exception.
    if (errors.has_error() && PyErr_Occurred()) PyErr_Clear();
    // Runs after the clearing above, so the collected error is raised with no older exception in
    // its way.
    if (propagate_errors(errors)) return nullptr;
    return text_object(version);
}

}  // namespace veltrix
