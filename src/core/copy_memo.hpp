// State of one deep copy: every source object that has been copied, with its copy, so that shared
// sub-objects are copied once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <vector>

struct _object;

namespace tessel {

class BaseType;
class Technology;
class Component;
class Reference;
class Model;
class TimeStepper;

// The kinds whose copies the scripting layer must see when it deep-copies its own values inside a
// core copy, in the order in which they are handed to it; `other` is every remaining kind.
enum class CopyKind : uint8_t { technology, component, reference, model, time_stepper, other };
inline constexpr std::size_t bridged_kind_count = 5;

// The kind of a copied class, from its base classes (a class whose kind base is only declared, not
// defined, counts as `other`). Classes outside the five families may be given a kind by
// specialising this template.
template <typename T>
struct CopyKindOf
    : std::integral_constant<CopyKind, std::is_base_of_v<Technology, T>    ? CopyKind::technology
                                       : std::is_base_of_v<Component, T>   ? CopyKind::component
                                       : std::is_base_of_v<Reference, T>   ? CopyKind::reference
                                       : std::is_base_of_v<Model, T>       ? CopyKind::model
                                       : std::is_base_of_v<TimeStepper, T> ? CopyKind::time_stepper
                                                                           : CopyKind::other> {};

class CopyMemo {
public:
    // A copy of one of the bridged kinds. The source is borrowed: the starter of the copy keeps
    // every source alive until the memo goes.
    struct Entry {
        const BaseType* source;
        std::shared_ptr<BaseType> copy;
    };

    CopyMemo() = default;
    CopyMemo(const CopyMemo&) = delete;
    CopyMemo& operator=(const CopyMemo&) = delete;

    // The scripting layer's memo dictionary of the running deep copy, borrowed; null when the copy
    // did not start there. Never touched by the memo itself.
    _object* python_memo = nullptr;

    template <typename T>
    std::shared_ptr<T> find(const T* source) const {
        auto it = copies_.find(key(source));
        return it == copies_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

    // Records a copy; an entry already present for the source stays. True when this call recorded
    // it (so that a failed copy can take back exactly what it put in).
    template <typename T>
    bool insert(const T* source, std::shared_ptr<T> copy) {
        const BaseType* base = key(source);
        auto [it, inserted] = copies_.try_emplace(base, copy);
        if (inserted) {
            constexpr CopyKind kind = CopyKindOf<T>::value;
            if constexpr (kind != CopyKind::other) bridged_[std::size_t(kind)].push_back({base, std::move(copy)});
        }
        return inserted;
    }

    // Forgets the copy of a source (a copy that failed after registering itself).
    template <typename T>
    void erase(const T* source) {
        const BaseType* base = key(source);
        if (copies_.erase(base) == 0) return;
        constexpr CopyKind kind = CopyKindOf<T>::value;
        if constexpr (kind != CopyKind::other) {
            auto& list = bridged_[std::size_t(kind)];
            for (auto it = list.begin(); it != list.end(); ++it) {
                if (it->source == base) {
                    list.erase(it);
                    break;
                }
            }
        }
    }

    // The copies of one bridged kind (not `other`), in the order they were recorded.
    const std::vector<Entry>& entries(CopyKind kind) const { return bridged_[std::size_t(kind)]; }

private:
    // Keyed by the address of the source's root part, so that a class and its bases find the same
    // entry; objects of different kinds never share an address while alive.
    template <typename T>
    static const BaseType* key(const T* source) {
        static_assert(std::is_base_of_v<BaseType, T>, "copies are made of stored objects");
        return source;
    }

    std::unordered_map<const BaseType*, std::shared_ptr<BaseType>> copies_;
    std::array<std::vector<Entry>, bridged_kind_count> bridged_;
};

}  // namespace tessel
