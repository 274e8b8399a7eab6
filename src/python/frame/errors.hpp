// The one road from core errors and C++ exceptions to Python exceptions and warnings.
#pragma once

#include <Python.h>

#include <cstddef>
#include <exception>
#include <type_traits>

#include "core/mutation_epoch.hpp"
#include "python/frame/read_only_entries.hpp"

namespace tessel {
struct ErrorHandler;
}

namespace veltrix {

// Raises the collected error as RuntimeError, or emits the warnings as RuntimeWarning (stack level
// 1). True when a Python exception is pending afterwards, whoever set it.
bool propagate_errors(const tessel::ErrorHandler& errors);
// The same for a collector that one call reports at several points: of the warnings only those from
// position `issued` on are issued, and `issued` moves past them, so that each is issued once.
bool propagate_errors(const tessel::ErrorHandler& errors, std::size_t& issued);

// The other way, for Python code run inside a core operation: moves the pending Python exception
// into the collector as an error (the exception's text, or its type's name when the text is empty;
// the first error wins) and clears it. False when none was pending.
bool report_python_error(tessel::ErrorHandler& errors);

// Inside a catch block: turns the exception in flight into a Python exception, keeping an error
// that is already pending. A `tessel::AllocationFailure` becomes a MemoryError with its text.
void set_error_from_exception() noexcept;

// Announces a change of layout objects when made and when destroyed, unless `reads_only`.
class EntryChanges {
public:
    explicit EntryChanges(bool reads_only) noexcept : changes_(!reads_only) {
        if (changes_) tessel::note_mutation();
    }
    ~EntryChanges() {
        if (changes_) tessel::note_mutation();
    }
    EntryChanges(const EntryChanges&) = delete;
    EntryChanges& operator=(const EntryChanges&) = delete;

private:
    const bool changes_;
};

// Entry points handed to the interpreter are wrapped so that no C++ exception crosses into it:
// `guarded<&function>` has the function's signature and returns its failure value (null or -1)
// with a Python exception set when the function throws. It also announces a change of layout
// objects around the call unless the function is in the table of read-only entry points.
template <auto F>
struct Guard;

template <typename R, typename... A, R (*F)(A...)>
struct Guard<F> {
    static R call(A... args) noexcept {
        // Unless noted read-only, an entry point may change layout objects: the change count moves
        // on before it runs and again once it returns, however it returns.
        const EntryChanges changes(reads_only());
        try {
            return F(args...);
        } catch (...) {
            set_error_from_exception();
            if constexpr (std::is_pointer_v<R>) {
                return nullptr;
            } else if constexpr (std::is_void_v<R>) {
                PyErr_WriteUnraisable(nullptr);
            } else {
                return R(-1);
            }
        }
    }

    // Decided on the first call, when the module has noted its read-only members.
    static bool reads_only() noexcept {
        static const bool value = read_only_entry(reinterpret_cast<const void*>(&call));
        return value;
    }
};

template <auto F>
inline constexpr auto guarded = &Guard<F>::call;

// Runs pure core work with the interpreter lock released. An exception thrown by the work is caught
// while the lock is released and thrown again once it is held, so that it reaches the error
// translation with the lock.
template <typename Work>
void without_interpreter_lock(Work&& work) {
    std::exception_ptr failure;
    Py_BEGIN_ALLOW_THREADS
    try {
        work();
    } catch (...) {
        failure = std::current_exception();
    }
    Py_END_ALLOW_THREADS
    if (failure) std::rethrow_exception(failure);
}

}  // namespace veltrix
