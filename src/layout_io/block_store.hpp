// A sequence kept in fixed blocks that never move, whose leading blocks can be let go of once
// nothing reads them: the builder's compaction groups, one per shape where nothing repeats.
#pragma once

#include <cassert>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

#include "core/populate_pages.hpp"

namespace tessel::layout {

template <class T>
class BlockStore {
public:
    // Entries per block: large enough that a block's bookkeeping is small beside it.
    static constexpr std::size_t block_size = 4096;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Entry `i`, which must lie at or past `released()`.
    T& operator[](std::size_t i) {
        assert(i < size_ && blocks_[i / block_size]);
        return (*blocks_[i / block_size])[i % block_size];
    }
    const T& operator[](std::size_t i) const {
        assert(i < size_ && blocks_[i / block_size]);
        return (*blocks_[i / block_size])[i % block_size];
    }

    void push_back(T&& value) {
        if (size_ % block_size == 0) {
            blocks_.push_back(std::make_unique<std::vector<T>>());
            blocks_.back()->reserve(block_size);
        }
        blocks_.back()->push_back(std::move(value));
        ++size_;
    }

    // Destroys the entries of every whole block before entry `end` and gives their memory back to
    // the system. Entries before `released()` must not be read afterwards.
    void release_before(std::size_t end) {
        for (; (released_blocks_ + 1) * block_size <= end && released_blocks_ < blocks_.size(); ++released_blocks_) {
            std::vector<T>& block = *blocks_[released_blocks_];
            block.clear();
            // The pages go back even where the allocator keeps the freed block for itself.
            release_pages(block.data(), block.capacity() * sizeof(T));
            blocks_[released_blocks_].reset();
        }
    }
    std::size_t released() const { return released_blocks_ * block_size; }

    // Forward iteration over every entry; only while none was released.
    template <class Store, class Value>
    class basic_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = Value*;
        using reference = Value&;
        basic_iterator(Store* store, std::size_t at) : store_(store), at_(at) {}
        reference operator*() const { return (*store_)[at_]; }
        pointer operator->() const { return &(*store_)[at_]; }
        basic_iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const basic_iterator& other) const { return at_ == other.at_; }

    private:
        Store* store_;
        std::size_t at_;
    };
    using iterator = basic_iterator<BlockStore, T>;
    using const_iterator = basic_iterator<const BlockStore, const T>;
    iterator begin() {
        assert(released_blocks_ == 0);
        return iterator(this, 0);
    }
    iterator end() { return iterator(this, size_); }
    const_iterator begin() const {
        assert(released_blocks_ == 0);
        return const_iterator(this, 0);
    }
    const_iterator end() const { return const_iterator(this, size_); }

private:
    std::vector<std::unique_ptr<std::vector<T>>> blocks_;
    std::size_t size_ = 0;
    std::size_t released_blocks_ = 0;
};

}  // namespace tessel::layout
