// Loads single records of legacy streams built byte by byte, for the tests of the record readers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "../../support/bytes.hpp"
#include "core/error_handler.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "vxf6_bytes.hpp"
#include "vxf6_records.hpp"

namespace tessel::test {

// The object of `kind` at `location`, loaded through a fresh stream's loader.
template <typename K>
std::shared_ptr<K> load_vxf6(const Vxf6File& file, LegacyKind kind, uint64_t location, ErrorHandler& errors) {
    auto stream = open_legacy(file, errors);
    return std::dynamic_pointer_cast<K>(stream->load_object(kind, location, errors));
}

// A value reader's input: the bytes of `fields` alone.
inline test_support::BytesReader value_input(const Vxf6Bytes& fields) { return test_support::BytesReader(fields.str()); }

}  // namespace tessel::test
