// The registry of the addresses the extension handed out: contexts listed by the objects they point
// into, compiled code listed by leases, and the lookup that recognises both when they come back.
#include "python/circuit/time_domain/native_step_registry.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "python/circuit/time_domain/native_step_entries.hpp"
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
// object for as long as it lives, and holds that object.
struct LeaseObject {
    PyObject_HEAD
    PyObject* owner;  // strong; null once cleared
    void* function;
    bool listed;
};

// The leases of one function address, oldest first; `guarded` once the lease a guard holds for
// itself was among them since the address was last unlisted: when the last of them goes, the guard
// has died.
struct FunctionListing {
    std::vector<LeaseObject*> leases;
    bool guarded = false;
};

// Touched only with the interpreter lock held, and never destroyed: leases and records may be
// freed during interpreter finalization.
struct Registry {
    std::unordered_map<const void*, ContextListing> contexts;
    std::size_t sweep_at = 64;  // the size at which listings of dead cores are next swept out
    std::unordered_map<const void*, FunctionListing> functions;
    // Addresses of guards that have died, until a lease lists them again. The guards' code is
    // never freed (the guard module keeps it for guards to come), so nothing but an idle guard can
    // be at such an address: refusing it refuses no function anyone could step.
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
    std::erase(found->second.leases, lease);
    if (!found->second.leases.empty()) return;
    if (found->second.guarded) r.dead_guards.insert(lease->function);
    r.functions.erase(found);
}

int lease_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(as_lease(self)->owner);
    return 0;
}

// Unlisted before the owner goes: a lease that holds nothing vouches for nothing.
int lease_clear(PyObject* self) {
    unlist_lease(as_lease(self));
    Py_CLEAR(as_lease(self)->owner);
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

// The newest live lease of `function`, or null.
LeaseObject* find_lease(const void* function) {
    const auto& functions = registry().functions;
    auto found = functions.find(function);
    if (found == functions.end()) return nullptr;
    const std::vector<LeaseObject*>& leases = found->second.leases;
    for (auto it = leases.rbegin(); it != leases.rend(); ++it)
        if ((*it)->owner) return *it;
    return nullptr;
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

PyObject* make_function_lease(void* function, PyObject* owner, bool guard) {
    PyTypeObject* type = lease_type();
    if (PyType_Ready(type) < 0) return nullptr;
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    LeaseObject* lease = as_lease(self);
    lease->owner = Py_NewRef(owner);
    lease->function = function;
    Registry& r = registry();
    FunctionListing& listing = r.functions[function];
    listing.leases.push_back(lease);
    listing.guarded = listing.guarded || guard;
    r.dead_guards.erase(function);
    lease->listed = true;
    return self;
}

bool recognise_native_addresses(NativeStep& record, bool by_address, bool by_context) {
    NativeContextKind kind = NativeContextKind::opaque;
    PyRef context_owner(by_context && record.context ? find_context(record.context, kind) : nullptr);
    if (PyErr_Occurred()) return false;
    LeaseObject* lease = by_address && record.step ? find_lease(reinterpret_cast<void*>(record.step)) : nullptr;
    if (by_address && record.step && !lease && !refuse_dead_guard(reinterpret_cast<void*>(record.step))) return false;
    if (!context_owner && !lease) return true;

    // What keeps the addresses alive joins what the record holds already, in a fixed order.
    PyObject* previous = record.context_owner ? record.context_owner.borrow() : Py_None;
    PyRef owners(Py_BuildValue("(OOO)", previous, context_owner ? context_owner.borrow() : Py_None,
                               lease ? reinterpret_cast<PyObject*>(lease) : Py_None));
    if (!owners) return false;
    record.context_owner = std::move(owners);
    if (context_owner && record.facts.context_kind == NativeContextKind::opaque) record.facts.context_kind = kind;
    return true;
}

}  // namespace veltrix
