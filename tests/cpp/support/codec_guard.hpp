// The guard that puts the table of installed codecs back when it goes.
#pragma once

#include "persistence/object_codecs.hpp"

namespace tessel::test_support {

// Saves the whole table, so a test may install, replace or remove codecs while it lives.
class CodecGuard {
public:
    CodecGuard() : saved_(object_codecs) {}
    ~CodecGuard() { object_codecs = saved_; }
    CodecGuard(const CodecGuard&) = delete;
    CodecGuard& operator=(const CodecGuard&) = delete;

private:
    ObjectCodecs saved_;
};

}  // namespace tessel::test_support
