// The dispatch of one verification call to the KLayout or Calibre run or results load, its progress
// lines, and its result as a Python object.
#include "python/verification/run_engine.hpp"

#include <chrono>
#include <cstdio>
#include <string>

#include "core/error_handler.hpp"
#include "python/frame/py_ref.hpp"
#include "python/store/plain_json.hpp"
#include "python/verification/process_bridge.hpp"
#include "verification/calibre_drc.hpp"
#include "verification/calibre_results.hpp"
#include "verification/klayout_check.hpp"

namespace veltrix {

namespace {

// Writes through sys.stdout, so that a notebook or a captured stream sees the line; an exception
// already pending is kept as it is.
void write_progress(const std::string& text) {
    // Takes the pending exception out of the interpreter, leaving none set while the line is
    // written. Setting it again hands the reference back, and a null one just means that nothing
    // was pending.
    PyObject* pending = PyErr_GetRaisedException();
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    PySys_FormatStdout("%s", text.c_str());
    PyErr_SetRaisedException(pending);
}

bool dispatch(tessel::VerificationEngine engine, bool load_only, const tessel::VerificationRequest& request,
              const tessel::WorkDir& work_dir, const tessel::ProcessRunner& runner,
              tessel::VerificationResult& result, tessel::ErrorHandler& errors) {
    switch (engine) {
        case tessel::VerificationEngine::klayout:
            return load_only ? tessel::load_klayout_results(request, work_dir.path, runner, result, errors)
                             : tessel::run_klayout_check(request, work_dir.path, runner, result, errors);
        case tessel::VerificationEngine::calibre:
            // Reading Calibre results back starts no process and needs no work directory, so
            // neither is passed on.
            return load_only ? tessel::load_calibre_results(request, result, errors)
                             : tessel::run_calibre_drc(request, work_dir, runner, result, errors);
    }
    // Reached only by a value outside the enumeration. No error is collected here, so the caller
    // has to supply a message for a bare false.
    return false;
}

}  // namespace

const char* run_engine_label(tessel::VerificationEngine engine, tessel::VerificationCheck check, bool load_only) {
    // Calibre is settled before `check` is looked at, so its label depends on `load_only` alone.
    if (engine == tessel::VerificationEngine::calibre) return load_only ? "Calibre DRC results" : "Calibre DRC";
    if (check == tessel::VerificationCheck::lvs) return load_only ? "KLayout LVS results" : "KLayout LVS";
    return load_only ? "KLayout DRC results" : "KLayout DRC";
}

bool run_engine(tessel::VerificationEngine engine, bool load_only, const tessel::VerificationRequest& request,
                const tessel::WorkDir& work_dir, bool show_progress, tessel::VerificationResult& result,
                tessel::ErrorHandler& errors) {
    // The carriage return puts the cursor back at the line start, so later output overwrites this
    // text.
    if (show_progress) write_progress("Starting\u2026\r");
    const auto start = std::chrono::steady_clock::now();
    const bool done =
        dispatch(engine, load_only, request, work_dir, python_process_runner(show_progress), result, errors);
    if (show_progress) {
        // Both tests are needed: the engine's return value does not reveal an exception that a
        // process call left pending.
        if (done && !PyErr_Occurred()) {
            // Measured on the steady clock, so a change of the system time cannot distort it. For
            // example, 12600000000 ns gives 12.6, printed as "13 s".
            const double seconds =
                double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                           .count()) /
                1e9;
            // Ample room: the longest label has 19 characters, and `snprintf` would cut an
            // overlong line rather than overrun.
            char line[128];
            std::snprintf(line, sizeof line, "\r%s finished in %.0f s\n", run_engine_label(engine, request.check, load_only),
                          seconds);
            write_progress(line);
        } else {
            // Ends the "Starting" line, so that a traceback or later output begins on a line of
            // its own.
            write_progress("\n");
        }
    }
    return done;
}

PyObject* verification_results_to_python(tessel::VerificationCheck check, const tessel::VerificationResult& result) {
    // Each step returns null with its exception pending, and the `PyRef` holders release whatever
    // was built before it.
    PyRef data(json_to_python(result.data));
    if (!data) return nullptr;
    PyRef output(PyUnicode_DecodeUTF8(result.output.data(), static_cast<Py_ssize_t>(result.output.size()), "replace"));
    if (!output) return nullptr;
    PyRef module(PyImport_ImportModule("veltrix.verification"));
    if (!module) return nullptr;
    // The class is looked up by name at call time, so the Python module must keep both names and
    // their `_from_dump`.
    PyRef type(PyObject_GetAttrString(module.borrow(),
                                      check == tessel::VerificationCheck::lvs ? "LVSResults" : "DRCResults"));
    if (!type) return nullptr;
    return PyObject_CallMethod(type.borrow(), "_from_dump", "OOi", data.borrow(), output.borrow(),
                               int(result.exit_code));
}

}  // namespace veltrix
