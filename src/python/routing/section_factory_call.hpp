// Calling a Python route-section factory and keeping its results for one routing call; shared by
// `_route` and `_route_auto`.
#pragma once

#include <Python.h>

#include <map>
#include <memory>
#include <utility>

#include "python/frame/py_ref.hpp"

namespace tessel {
class Component;
}

namespace veltrix {

// `function(**kwargs)` with no positional arguments. The result (new reference) is a Component or
// an instance of a subtype; otherwise null with the factory's exception pending, or with TypeError
// `type_message` when it returned anything else.
PyRef call_section_factory(PyObject* function, PyObject* kwargs, const char* type_message);

// The sections of one routing call, so that every distinct request calls Python once. `Value` is
// what the call keeps of a factory result; it tests false when making it failed.
template <typename Key, typename Value>
class SectionFactoryCache {
public:
    // The entry of `key`, made by `make()` on a miss; null, with nothing stored, when that fails.
    // Should `make` have stored the key meanwhile, the earlier entry stays. Entries never move.
    template <typename Make>
    const Value* fetch(const Key& key, Make&& make) {
        auto found = entries_.find(key);
        if (found != entries_.end()) return &found->second;
        Value value = make();
        if (!value) return nullptr;
        return &entries_.try_emplace(key, std::move(value)).first->second;
    }

private:
    std::map<Key, Value> entries_;
};

}  // namespace veltrix
