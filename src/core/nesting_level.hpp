// A bound on the depth of one kind of recursion over nested data, counted on the calling thread.
#pragma once

namespace tessel {

// One level of a recursion for as long as the object lives. Each `Tag` keeps its own count, per
// thread, so that the count always describes the stack it protects.
template <class Tag, int Limit>
class NestingLevel {
public:
    NestingLevel() noexcept : too_deep_(++depth_ > Limit) {}
    ~NestingLevel() { --depth_; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;

    bool too_deep() const { return too_deep_; }

private:
    inline static thread_local int depth_ = 0;
    bool too_deep_;
};

}  // namespace tessel
