// The registry of the addresses the extension handed out: contexts listed by the objects they point
// into, compiled code listed by leases, and the lookup that recognises both when they come back.
#include "python/circuit/time_domain/native_step_registry.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "python/circuit/time_domain/native_step_entries.hpp"
#include "python/circuit/time_domain/step_guard_call.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/wrapper_type.hpp"

namespace veltrix {

namespace {

// A context address and what it points into: a core, watched without a share, or a kernel record
// object, which takes its listing back before it lets go of its kernel.
struct ContextListing {
    NativeContextKind kind = NativeContextKind::opaque;
    std::weak_ptr<const void> core;
    PyObject* record_object = nullptr;  // borrowed
};

// Held by a binding and the entries handed out for it; lists the code of a compiled function
// object for as long as it lives, and holds that object. A guard's own lease, which lives exactly
// as long as the guard, also holds the call object its callback calls and the object that keeps
// the callback's code. Neither is visited: the call is no collected object, and the code must never
// be cleared by a collection, which would leave the address calling nothing.
struct LeaseObject {
    PyObject_HEAD
    PyObject* owner;  // strong; null once cleared
    PyObject* guard_call;  // strong; null unless this is a guard's own lease, and once cleared
    PyObject* guard_code;  // strong; likewise
    void* function;
    bool listed;
    bool guard;
};

// Touched only with the interpreter lock held, and never destroyed: leases and records may be
// freed during interpreter finalization.
struct Registry {
    std::unordered_map<const void*, ContextListing> contexts;
    std::size_t sweep_at = 64;  // the size at which listings of dead cores are next swept out
    std::unordered_map<const void*, std::vector<LeaseObject*>> functions;  // the leases of an address, oldest first
    // Addresses of guards that have died, for good. The guard module never frees a guard's code
    // and never gives it to another guard, so nothing but that dead guard's code is ever at such
    // an address: refusing it refuses no function anyone could step, and no lease lists it again.
    std::unordered_set<const void*> dead_guards;
};

Registry& registry() {
    static auto* instance = new Registry();
    return *instance;
}

bool same_core(const std::weak_ptr<const void>& a, const std::shared_ptr<const void>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

// A dead core's listing goes at its next lookup; the rest are swept whenever the listings have
// doubled, so that cores handed out once and never looked up again cost nothing for long.
void sweep_dead_cores(Registry& r) {
    if (r.contexts.size() < r.sweep_at) return;
    std::erase_if(r.contexts, [](const auto& item) {
        return item.second.kind != NativeContextKind::kernel && item.second.core.expired();
    });
    r.sweep_at = std::max<std::size_t>(64, 2 * r.contexts.size());
}

LeaseObject* as_lease(PyObject* self) { return reinterpret_cast<LeaseObject*>(self); }

void unlist_lease(LeaseObject* lease) {
    if (!lease->listed) return;
    lease->listed = false;
    Registry& r = registry();
    auto found = r.functions.find(lease->function);
    if (found == r.functions.end()) return;
    std::erase(found->second, lease);
    // Only the guard's own end makes its address dead: a lease of something else that merely
    // names the same address says nothing about the guard.
    if (lease->guard) r.dead_guards.insert(lease->function);
    if (found->second.empty()) r.functions.erase(found);
}

int lease_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(as_lease(self)->owner);
    return 0;
}

// Unlisted before the owner goes: a lease that holds nothing vouches for nothing. A guard's
// callback stops calling its function here, and not earlier: a collection clears only what no
// binding took back after its weak references were called back. Its code is never freed, so that
// its address names nothing else ever: the lease's reference to it is kept for good, and the
// collector no longer walks it (it will never be garbage). What stays of a dead guard is that code
// object with the ended call object it calls, and its address among the dead.
int lease_clear(PyObject* self) {
    LeaseObject* lease = as_lease(self);
    unlist_lease(lease);
    if (lease->guard_call) end_guard_call(lease->guard_call);
    Py_CLEAR(lease->guard_call);
    if (PyObject* code = std::exchange(lease->guard_code, nullptr)) {
        if (PyObject_IS_GC(code)) PyObject_GC_UnTrack(code);
    }
    Py_CLEAR(lease->owner);
    return 0;
}

void lease_dealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    lease_clear(self);
    Py_TYPE(self)->tp_free(self);
}

PyTypeObject* lease_type() {
    static PyTypeObject type = make_type({
        .name = "veltrix._NativeStepLease",
        .doc = "The code of a compiled step function, listed so that its address is recognised when given back.",
        .basic_size = sizeof(LeaseObject),
        .dealloc = lease_dealloc,
        .traverse = lease_traverse,
        .clear = lease_clear,
    });
    return &type;
}

// What keeps the context at `address` alive (new reference) with its kind; null with no error when
// the registry lists no live object there.
PyObject* find_context(const void* address, NativeContextKind& kind) {
    Registry& r = registry();
    auto found = r.contexts.find(address);
    if (found == r.contexts.end()) return nullptr;
    const ContextListing& listing = found->second;
    if (listing.kind == NativeContextKind::kernel) {
        kind = listing.kind;
        return Py_NewRef(listing.record_object);
    }
    std::shared_ptr<const void> core = listing.core.lock();
    if (!core) {
        r.contexts.erase(found);
        return nullptr;
    }
    kind = listing.kind;
    return make_core_share(std::move(core));
}

// The live lease that keeps the code at `function` alive (new reference), or null: a guard's own
// lease when the address is a guard's, since it lives as long as the guard itself, else the newest.
PyObject* find_lease(const void* function) {
    const auto& functions = registry().functions;
    auto found = functions.find(function);
    if (found == functions.end()) return nullptr;
    const std::vector<LeaseObject*>& leases = found->second;
    LeaseObject* chosen = nullptr;
    for (auto it = leases.rbegin(); it != leases.rend(); ++it) {
        if (!(*it)->owner) continue;
        if ((*it)->guard) {
            chosen = *it;
            break;
        }
        if (!chosen) chosen = *it;
    }
    // Held from here on: a collection run by the allocations that follow cannot free it.
    return chosen ? Py_NewRef(reinterpret_cast<PyObject*>(chosen)) : nullptr;
}

// ValueError for an address given back that was a guard's, and the guard is gone.
bool refuse_dead_guard(const void* function) {
    if (!registry().dead_guards.contains(function)) return true;
    PyErr_Format(PyExc_ValueError,
                 "Native step address %p no longer names a live step function: the Python body it was handed out "
                 "for is gone.",
                 function);
    return false;
}

}  // namespace

void list_core_context(const std::shared_ptr<const void>& core, NativeContextKind kind) {
    Registry& r = registry();
    ContextListing& listing = r.contexts[core.get()];
    if (listing.kind == kind && same_core(listing.core, core)) return;
    listing = ContextListing{kind, core, nullptr};
    sweep_dead_cores(r);
}

void list_kernel_context(const void* kernel, PyObject* record_object) {
    registry().contexts[kernel] = ContextListing{NativeContextKind::kernel, {}, record_object};
}

void unlist_kernel_context(const void* kernel, PyObject* record_object) {
    auto& contexts = registry().contexts;
    auto found = contexts.find(kernel);
    if (found != contexts.end() && found->second.record_object == record_object) contexts.erase(found);
}

namespace {

PyObject* make_lease(void* function, PyObject* owner, PyObject* guard_call, PyObject* guard_code) {
    if (!refuse_dead_guard(function)) return nullptr;
    PyTypeObject* type = lease_type();
    if (PyType_Ready(type) < 0) return nullptr;
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    LeaseObject* lease = as_lease(self);
    lease->owner = Py_NewRef(owner);
    lease->guard_call = Py_XNewRef(guard_call);
    lease->guard_code = Py_XNewRef(guard_code);
    lease->function = function;
    lease->guard = guard_call != nullptr;
    registry().functions[function].push_back(lease);
    lease->listed = true;
    return self;
}

}  // namespace

PyObject* make_function_lease(void* function, PyObject* owner) { return make_lease(function, owner, nullptr, nullptr); }

PyObject* make_guard_lease(void* function, PyObject* guard, PyObject* call, PyObject* code) {
    if (is_listed_guard(function)) {
        PyErr_Format(PyExc_ValueError, "Native step address %p is listed for another guard already.", function);
        return nullptr;
    }
    return make_lease(function, guard, call, code);
}

bool is_listed_guard(const void* function, PyObject* guard) {
    const auto& functions = registry().functions;
    auto found = functions.find(function);
    if (found == functions.end()) return false;
    for (const LeaseObject* lease : found->second)
        if (lease->guard && lease->owner && (!guard || lease->owner == guard)) return true;
    return false;
}

bool recognise_native_addresses(NativeStep& record, bool by_address, bool by_context) {
    NativeContextKind kind = NativeContextKind::opaque;
    PyRef context_owner(by_context && record.context ? find_context(record.context, kind) : nullptr);
    if (PyErr_Occurred()) return false;
    const bool given_step = by_address && record.step;
    if (given_step && !refuse_dead_guard(reinterpret_cast<void*>(record.step))) return false;
    PyRef lease(given_step ? find_lease(reinterpret_cast<void*>(record.step)) : nullptr);
    if (!context_owner && !lease) return true;

    // What keeps the addresses alive joins what the record holds already, in a fixed order.
    PyObject* previous = record.context_owner ? record.context_owner.borrow() : Py_None;
    PyRef owners(Py_BuildValue("(OOO)", previous, context_owner ? context_owner.borrow() : Py_None,
                               lease ? lease.borrow() : Py_None));
    if (!owners) return false;
    record.context_owner = std::move(owners);
    if (context_owner && record.facts.context_kind == NativeContextKind::opaque) record.facts.context_kind = kind;
    return true;
}

}  // namespace veltrix
