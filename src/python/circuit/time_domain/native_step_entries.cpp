// The native step entries the extension hands out: their tuple class, the leases that list a live
// entry's addresses, and the lookups that recognise those addresses when they come back as ints.
#include "python/circuit/time_domain/native_step_entries.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "python/frame/module_state.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/wrapper_type.hpp"

namespace veltrix {

namespace {

// Held by an entry in its instance dict; lists the entry's addresses for as long as the entry
// lives, and holds the entry's owner so that whatever finds the lease can hold that owner too.
struct LeaseObject {
    PyObject_HEAD
    PyObject* owner;  // strong; null once cleared
    void* function;
    void* context;
    NativeStepFacts facts;
    bool listed;
};

// The live leases by the addresses they vouch for, oldest first. Touched only with the interpreter
// lock held, and never destroyed: leases may be freed during interpreter finalization.
struct Registry {
    std::unordered_map<const void*, std::vector<LeaseObject*>> by_context;
    std::unordered_map<const void*, std::vector<LeaseObject*>> by_function;
};

Registry& registry() {
    static auto* instance = new Registry();
    return *instance;
}

void unlist_from(std::unordered_map<const void*, std::vector<LeaseObject*>>& map, const void* key,
                 const LeaseObject* lease) {
    auto found = map.find(key);
    if (found == map.end()) return;
    std::vector<LeaseObject*>& leases = found->second;
    leases.erase(std::remove(leases.begin(), leases.end(), lease), leases.end());
    if (leases.empty()) map.erase(found);
}

// A context is listed whenever there is one; a function only when its code belongs to the owner:
// the extension's own functions live as long as the module and vouch for nothing.
void list_lease(LeaseObject* lease) {
    Registry& r = registry();
    if (lease->context) r.by_context[lease->context].push_back(lease);
    if (lease->facts.address_owned) r.by_function[lease->function].push_back(lease);
    lease->listed = true;
}

void unlist_lease(LeaseObject* lease) {
    if (!lease->listed) return;
    lease->listed = false;
    Registry& r = registry();
    if (lease->context) unlist_from(r.by_context, lease->context, lease);
    if (lease->facts.address_owned) unlist_from(r.by_function, lease->function, lease);
}

LeaseObject* as_lease(PyObject* self) { return reinterpret_cast<LeaseObject*>(self); }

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
        .doc = "The addresses of a live native step entry, listed so that they are recognised when given back.",
        .basic_size = sizeof(LeaseObject),
        .dealloc = lease_dealloc,
        .traverse = lease_traverse,
        .clear = lease_clear,
    });
    return &type;
}

PyObject* make_lease(void* function, void* context, PyObject* owner, const NativeStepFacts& facts) {
    PyTypeObject* type = lease_type();
    if (PyType_Ready(type) < 0) return nullptr;
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    LeaseObject* lease = as_lease(self);
    lease->owner = Py_NewRef(owner);
    lease->function = function;
    lease->context = context;
    lease->facts = facts;
    lease->listed = false;
    list_lease(lease);
    return self;
}

// The newest live lease listed under `key` that `accept` takes, or null.
template <typename Accept>
LeaseObject* newest(const std::unordered_map<const void*, std::vector<LeaseObject*>>& map, const void* key,
                    Accept accept) {
    auto found = map.find(key);
    if (found == map.end()) return nullptr;
    for (auto it = found->second.rbegin(); it != found->second.rend(); ++it)
        if ((*it)->owner && accept(**it)) return *it;
    return nullptr;
}

constexpr const char* core_share_name = "veltrix.core_share";

void release_core_share(PyObject* capsule) {
    delete static_cast<std::shared_ptr<const void>*>(PyCapsule_GetPointer(capsule, core_share_name));
}

}  // namespace

// A tuple subclass, so that every reader of plain tuples takes it, with the owner and the lease in
// its instance dict.
PyObject* make_native_step_entry_type() {
    PyRef dict(Py_BuildValue("{s:s,s:s}", "__module__", "veltrix", "__doc__",
                             "Native step protocol entry (address, context, state, cstate) that keeps its context's "
                             "owner alive."));
    if (!dict) return nullptr;
    return PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyType_Type), "s(O)O", "_NativeStepEntry",
                                 reinterpret_cast<PyObject*>(&PyTuple_Type), dict.borrow());
}

bool is_native_step_entry(PyObject* object) {
    PyObject* type = module_state().native_step_entry_type;
    return type && PyObject_TypeCheck(object, reinterpret_cast<PyTypeObject*>(type));
}

PyObject* make_owned_native_entry(void* function, void* context, PyObject* owner, const NativeStepFacts& facts,
                                  PyObject* state, PyObject* cstate) {
    PyObject* type = module_state().native_step_entry_type;
    PyRef items(Py_BuildValue("((NNOO))", PyLong_FromVoidPtr(function), PyLong_FromVoidPtr(context), state,
                              cstate));
    if (!items) return nullptr;
    PyRef entry(PyObject_Call(type, items.borrow(), nullptr));
    if (!entry || PyObject_SetAttrString(entry.borrow(), "_owner", owner) < 0) return nullptr;
    PyRef lease(make_lease(function, context, owner, facts));
    if (!lease || PyObject_SetAttrString(entry.borrow(), "_lease", lease.borrow()) < 0) return nullptr;
    return entry.release();
}

PyObject* make_core_share(std::shared_ptr<const void> core) {
    auto* share = new std::shared_ptr<const void>(std::move(core));
    PyObject* capsule = PyCapsule_New(share, core_share_name, &release_core_share);
    if (!capsule) delete share;
    return capsule;
}

bool recognise_native_entries(NativeStep& record, bool by_address, bool by_context) {
    const Registry& r = registry();
    void* function = reinterpret_cast<void*>(record.step);
    LeaseObject* same_pair = nullptr;
    LeaseObject* of_context = nullptr;
    LeaseObject* of_function = nullptr;
    if (by_context && record.context) {
        if (by_address)
            same_pair = newest(r.by_context, record.context,
                               [function](const LeaseObject& lease) { return lease.function == function; });
        of_context = same_pair ? same_pair : newest(r.by_context, record.context, [](const LeaseObject&) { return true; });
    }
    if (by_address && function) of_function = newest(r.by_function, function, [](const LeaseObject&) { return true; });
    if (!of_context && !of_function) return true;

    // The owners join what the record holds already, in a fixed order.
    PyObject* previous = record.context_owner ? record.context_owner.borrow() : Py_None;
    PyRef owners(Py_BuildValue("(OOO)", previous, of_context ? of_context->owner : Py_None,
                               of_function ? of_function->owner : Py_None));
    if (!owners) return false;
    record.context_owner = std::move(owners);
    if (of_context && record.facts.context_kind == NativeContextKind::opaque)
        record.facts.context_kind = of_context->facts.context_kind;
    if (same_pair) record.facts.key_count = same_pair->facts.key_count;
    if (of_function || (same_pair && same_pair->facts.address_owned)) record.facts.address_owned = true;
    return true;
}

}  // namespace veltrix
