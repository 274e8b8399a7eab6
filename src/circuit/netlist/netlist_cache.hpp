// A process-wide cache of shared, immutable analysis results under opaque byte-string keys, with
// least-recently-used eviction and a generation that a clear advances.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessel {

// Users follow one protocol: read `current_generation` before building the key, `find`, compute
// with no lock held, and `insert` with the generation read first. A clear in between leaves the
// new value uncached; a value another caller stored first wins. Values released by eviction or
// clearing are destroyed after the mutex is given up.
template <typename T>
class NetlistCache {
public:
    using Value = std::shared_ptr<const T>;

    uint64_t current_generation() const {
        std::lock_guard lock(mutex_);
        return generation_;
    }

    Value find(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(key);
        if (it == entries_.end()) return nullptr;
        lru_.splice(lru_.end(), lru_, it->second.position);
        return it->second.value;
    }

    // Marks the entry that holds `value` as just used, as a `find` of its key would, for callers
    // that serve a value they found before without looking its key up again; nothing when no entry
    // holds it (evicted or cleared since).
    void touch(const T* value) {
        std::lock_guard lock(mutex_);
        if (auto it = positions_.find(value); it != positions_.end()) lru_.splice(lru_.end(), lru_, it->second);
    }

    // The value the cache holds for `key` after the call; `value` itself, not stored, after a
    // clear. `held`, when given, tells which of the two it is.
    Value insert(const std::string& key, Value value, uint64_t seen_generation, bool* held = nullptr) {
        std::vector<Value> evicted;
        Value result;
        {
            std::lock_guard lock(mutex_);
            if (held) *held = generation_ == seen_generation;
            if (generation_ != seen_generation) return value;
            if (auto it = entries_.find(key); it != entries_.end()) {
                lru_.splice(lru_.end(), lru_, it->second.position);
                result = it->second.value;
            } else {
                auto position = lru_.insert(lru_.end(), key);
                positions_[value.get()] = position;
                entries_.emplace(key, Entry{value, position});
                evict(evicted);
                result = std::move(value);
            }
        }
        return result;
    }

    // Stores `value` for `key` in place of any value held there, unless the cache was cleared since
    // `seen_generation`: for values that a later one makes obsolete rather than equal.
    void replace(const std::string& key, Value value, uint64_t seen_generation) {
        std::vector<Value> released;
        std::lock_guard lock(mutex_);
        if (generation_ != seen_generation) return;
        if (auto it = entries_.find(key); it != entries_.end()) {
            lru_.splice(lru_.end(), lru_, it->second.position);
            forget_position(it->second);
            positions_[value.get()] = it->second.position;
            released.push_back(std::exchange(it->second.value, std::move(value)));
            return;
        }
        auto position = lru_.insert(lru_.end(), key);
        positions_[value.get()] = position;
        entries_.emplace(key, Entry{std::move(value), position});
        evict(released);
        // `released` is declared before the lock, so its values go after the mutex is released.
    }

    void set_capacity(int64_t capacity) {
        std::vector<Value> evicted;
        std::lock_guard lock(mutex_);
        capacity_ = capacity;
        evict(evicted);
        // `evicted` is declared before the lock, so its values go after the mutex is released.
    }

    uint64_t size() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

    void clear() {
        std::unordered_map<std::string, Entry> released;
        std::lock_guard lock(mutex_);
        ++generation_;
        released.swap(entries_);
        lru_.clear();
        positions_.clear();
    }

private:
    struct Entry {
        Value value;
        std::list<std::string>::iterator position;
    };

    // Under the mutex: drops the position of `entry`'s value, unless a later entry of the same
    // value took its place.
    void forget_position(const Entry& entry) {
        if (auto it = positions_.find(entry.value.get()); it != positions_.end() && it->second == entry.position)
            positions_.erase(it);
    }

    // Under the mutex: drops least recently used entries down to a positive capacity.
    void evict(std::vector<Value>& evicted) {
        while (capacity_ > 0 && entries_.size() > static_cast<uint64_t>(capacity_)) {
            auto it = entries_.find(lru_.front());
            forget_position(it->second);
            evicted.push_back(std::move(it->second.value));
            entries_.erase(it);
            lru_.pop_front();
        }
    }

    mutable std::mutex mutex_;
    std::list<std::string> lru_;
    std::unordered_map<std::string, Entry> entries_;
    // The recency position of each stored value, for `touch`; list positions stay valid until
    // their entry goes.
    std::unordered_map<const T*, std::list<std::string>::iterator> positions_;
    int64_t capacity_ = 64;
    uint64_t generation_ = 0;
};

}  // namespace tessel
