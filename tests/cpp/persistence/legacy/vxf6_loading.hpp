// Loads single records of legacy streams built byte by byte, for the tests of the record readers.
#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "core/error_handler.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "vxf6_bytes.hpp"

namespace tessel::test {

// A read stream over the file's bytes; opening errors go to `errors`.
inline std::shared_ptr<Vxf6Stream> open_vxf6(const Vxf6File& file, ErrorHandler& errors) {
    return std::make_shared<Vxf6Stream>(std::make_shared<std::stringstream>(file.bytes()), 0, errors);
}

// The object of `kind` at `location`, loaded through a fresh stream's loader.
template <typename K>
std::shared_ptr<K> load_vxf6(const Vxf6File& file, LegacyKind kind, uint64_t location, ErrorHandler& errors) {
    auto stream = open_vxf6(file, errors);
    return std::dynamic_pointer_cast<K>(stream->load_object(kind, location, errors));
}

// A value reader's input: the bytes of `fields` alone.
inline std::istringstream value_input(const Vxf6Bytes& fields) { return std::istringstream(fields.str()); }

}  // namespace tessel::test
