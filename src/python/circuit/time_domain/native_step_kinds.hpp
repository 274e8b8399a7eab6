// What the extension's own step functions read through their context: the time-domain model's step
// and the circuit kernel's step take a context of their own kind only, and read as many keys as it
// has.
#pragma once

#include <Python.h>

#include "python/circuit/time_domain/native_step_record.hpp"

namespace veltrix {

// Whether `step` is one of the extension's own step functions: the time-domain model's, the circuit
// kernel's, or a kernel of the native kernel library.
bool is_extension_step_function(tessel::NativeStepFunction step);

// Whether `step` is the extension's own and calls no other code: the time-domain model's step or a
// kernel of the native kernel library. A circuit kernel's step calls its members, and a function
// the extension does not know may run any code, Python code among it.
bool calls_no_other_code(tessel::NativeStepFunction step);

// For the time-domain model's and the circuit kernel's own step: sets `record.facts.key_count` from
// the context, or fails with ValueError when the context is not known to be of the function's kind
// (null, an address no listed object is at, or another kind). True for any other function. The
// context is read only once its kind is known, when the record holds what it points into.
bool settle_own_step(NativeStep& record);

// A kind of context as named in messages ("a time-domain model", ...); null for an opaque one.
const char* context_kind_text(NativeContextKind kind);
// The context of `record` as named in messages: its kind, or "a null pointer", ...
const char* context_text(const NativeStep& record);

}  // namespace veltrix
