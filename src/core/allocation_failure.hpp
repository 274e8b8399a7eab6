// A failed allocation told with what it was for and how large it was.
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace tessel {

// A std::bad_alloc whose text says what could not be allocated: "Unable to allocate 16.0 GiB for
// <purpose>." Whoever catches std::bad_alloc still catches it; the Python edge raises its text as
// the MemoryError's message. Making the text may itself fail for want of memory, which then throws
// a plain std::bad_alloc.
class AllocationFailure : public std::bad_alloc {
public:
    AllocationFailure(uint64_t bytes, std::string_view purpose);
    // A failure whose size is not known, told by its whole text.
    explicit AllocationFailure(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// A byte count in binary units for people: "512 bytes", "1.5 KiB", "16.0 GiB" (one decimal, up to
// EiB).
std::string byte_size_text(uint64_t bytes);

// The bytes of `count` elements of `element_size` bytes, at most UINT64_MAX.
constexpr uint64_t byte_count(uint64_t count, uint64_t element_size) {
    uint64_t bytes = 0;
    return __builtin_mul_overflow(count, element_size, &bytes) ? UINT64_MAX : bytes;
}

// Makes the calling thread's exception state, which the C++ runtime otherwise makes when the thread
// first throws: called while memory is there, a thread that later runs out can throw its
// std::bad_alloc instead of the runtime ending the process.
inline void make_exception_state() noexcept {
    [[maybe_unused]] volatile int made = std::uncaught_exceptions();  // volatile: the call stays
}

}  // namespace tessel
