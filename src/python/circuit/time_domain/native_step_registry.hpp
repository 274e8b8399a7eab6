// The addresses the extension hands out in native step entries, recognised when they come back as
// plain ints: a context for as long as the object it points into lives, the code of a compiled
// function object for as long as a binding or an entry of it lives.
#pragma once

#include <Python.h>

#include <memory>

#include "python/circuit/time_domain/native_step_record.hpp"

namespace veltrix {

// Lists `core` (a time-domain model or expression core, given as `kind`) as a context for as long
// as it lives; the listing holds no share of it. Listing it again changes nothing.
void list_core_context(const std::shared_ptr<const void>& core, NativeContextKind kind);

// Lists the circuit kernel at `kernel`, owned by the record object `record_object` (borrowed), as a
// context until `unlist_kernel_context`, which the record calls before it lets go of the kernel.
void list_kernel_context(const void* kernel, PyObject* record_object);
void unlist_kernel_context(const void* kernel, PyObject* record_object);

// A lease (new reference, or null with a Python error) that lists `function` as code `owner` keeps
// alive, for as long as the lease lives: a binding holds it, and so do the entries handed out for
// the binding and every binding that recognised the address through it. The address of a guard
// that has died is refused (ValueError as below).
PyObject* make_function_lease(void* function, PyObject* owner);

// The lease a guard of the package (`veltrix.time_steppers.generated`) holds for itself, made with
// the guard: `function` its callback's address, `call` the call object the callback calls
// (step_guard_call.hpp) and `code` the object that keeps the callback's code. When the lease ends
// the guard has died: `call` is ended, `code` kept for good (never freed, out of the collector's
// walk), and the address refused from then on, on every road (given back as an int, in an entry,
// as the `address` of an object); no lease is made for it again. ValueError for an address
// another live guard is listed at, or a dead guard's.
PyObject* make_guard_lease(void* function, PyObject* guard, PyObject* call, PyObject* code);

// Whether a live guard's own lease lists `function`; when `guard` is given, that guard's (the
// binding tells the package's own guards from any other object so).
bool is_listed_guard(const void* function, PyObject* guard = nullptr);

// What the registry knows of the addresses in `record`, taken as given back as ints: the context
// when `by_context`, the function when `by_address`. What keeps a recognised address alive (a share
// of the core, the kernel record, the lease) joins `context_owner`, so the binding keeps alive what
// the addresses point into for as long as it lasts; a recognised context gives its kind unless the
// record knows it already; a guard's address joins the guard's own lease, so the binding holds
// that guard. Addresses the registry does not list change nothing, except the address of a guard
// that has died, given back as the function: ValueError "Native step address ... no longer names a
// live step function...". False only with a Python error (the record then unchanged).
bool recognise_native_addresses(NativeStep& record, bool by_address, bool by_context);

}  // namespace veltrix
