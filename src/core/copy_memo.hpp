// State of one deep copy: every source object that has been copied, with its copy, so that shared
// sub-objects are copied once.
#pragma once

#include <memory>
#include <unordered_map>

struct _object;

namespace tessel {

class BaseType;

class CopyMemo {
public:
    // The scripting layer's memo dictionary of the running deep copy, borrowed; null when the copy
    // did not start there.
    _object* python_memo = nullptr;

    template <typename T>
    std::shared_ptr<T> find(const T* source) const {
        auto it = copies_.find(source);
        return it == copies_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }
    // Records a copy; an entry already present for the source stays.
    template <typename T>
    void insert(const T* source, std::shared_ptr<T> copy) {
        copies_.try_emplace(source, std::move(copy));
    }

private:
    // Keyed by source address: objects of different kinds never share an address while alive.
    std::unordered_map<const void*, std::shared_ptr<BaseType>> copies_;
};

}  // namespace tessel
