// Helpers of the record tests: the byte builders (support/bytes.hpp), round trips through a real
// VxfStream and Store, hand-made records, and the damaged-data sweep.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../support/bytes.hpp"
#include "core/base_type.hpp"
#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {
namespace record_helpers {

using test_support::byte;
using test_support::doubles;
using test_support::memory;
using test_support::signed_varint;
using test_support::varint;

// A record of a given kind and encoding version whose body is given byte for byte.
struct RawRecord : BaseType {
    RawRecord(StoreType kind, uint8_t v, std::string bytes) : BaseType(kind), version(v), body(std::move(bytes)) {}
    uint8_t version;
    std::string body;
};

}  // namespace record_helpers

template <>
struct Record<record_helpers::RawRecord> {
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<record_helpers::RawRecord>& record,
                          ErrorHandler& errors) {
        stream.write_record_header(out, record, record->version, errors);
        out.write(record->body.data(), static_cast<std::streamsize>(record->body.size()));
    }
};

namespace record_helpers {

// A whole stream (full records) with the objects written explicitly, in order.
template <typename K>
std::string write_stream(const std::vector<std::shared_ptr<K>>& objects, ErrorHandler& errors) {
    auto bytes = memory();
    VxfStream stream(bytes, VxfStream::write_mode, errors);
    for (const auto& object : objects) stream.write_object(object, true, errors);
    stream.close(errors);
    return bytes->str();
}

// The explicit objects of a stream, read as K; null where reading failed.
template <typename K>
std::vector<std::shared_ptr<K>> read_stream(const std::string& bytes, const char* name, ErrorHandler& errors) {
    VxfStream stream(memory_reader(bytes), errors);
    std::vector<std::shared_ptr<K>> result;
    for (const auto& [location, kind] : stream.explicit_list())
        result.push_back(stream.read_object<K>(location, true, name, errors));
    return result;
}

template <typename K, typename Source>
std::shared_ptr<K> vxf_round_trip(const std::shared_ptr<Source>& object, const char* name, ErrorHandler& errors) {
    auto read = read_stream<K>(write_stream<Source>({object}, errors), name, errors);
    EXPECT_EQ(read.size(), 1u);
    return read.empty() ? nullptr : read[0];
}

template <typename K>
std::shared_ptr<K> raw_round_trip(StoreType kind, uint8_t version, const std::string& body, const char* name,
                                  ErrorHandler& errors) {
    return vxf_round_trip<K>(std::make_shared<RawRecord>(kind, version, body), name, errors);
}

template <typename K>
std::shared_ptr<K> store_round_trip(const std::shared_ptr<K>& object, const char* name, ErrorHandler& errors) {
    auto out = memory();
    {
        Store store(out, Store::write_mode, errors);
        store.write_object(object, true, errors);
        store.close(errors);
    }
    Store store(memory(out->str()), Store::read_mode, errors);
    return store.read_object<K>(object->id(), true, name, errors);
}

// The properties of a read object equal the original's: both absent, or both present and equal.
inline void expect_same_properties(const BaseType& read, const BaseType& original) {
    if (original.properties) {
        ASSERT_TRUE(read.properties);
        EXPECT_EQ(*read.properties, *original.properties);
    } else {
        EXPECT_EQ(read.properties, nullptr);
    }
}

// `original` written and read back through a real VxfStream and through a Store: each loads without
// an error, and `expect_same(read, original)` judges what it loads. `label` names the object in
// failure messages.
template <typename K>
void expect_round_trips(const std::shared_ptr<K>& original, const char* name, const std::string& label,
                        const std::function<void(const K&, const K&)>& expect_same) {
    for (bool json : {false, true}) {
        SCOPED_TRACE(label + (json ? " (JSON)" : " (vxf)"));
        ErrorHandler errors;
        auto read = json ? store_round_trip<K>(original, name, errors) : vxf_round_trip<K>(original, name, errors);
        ASSERT_TRUE(read) << errors.message;
        EXPECT_EQ(errors.level, 0) << errors.message;
        expect_same(*read, *original);
    }
}

// The body of an object's record (after the kind byte and the properties location) and whatever
// follows it in a full stream: the flags and fields come first.
template <typename K>
std::string record_body(const std::shared_ptr<K>& object, ErrorHandler& errors) {
    const std::string bytes = write_stream<K>({object}, errors);
    VxfStream stream(memory_reader(bytes), errors);
    if (stream.explicit_list().empty()) return {};
    const uint64_t location = stream.explicit_list()[0].first;
    test_support::BytesReader in(bytes.substr(location + 1));
    read_varint(in);  // the properties location
    return bytes.substr(location + 1 + in.position());
}

// The exact body of an object that writes no other record: its content bytes after the stream
// header and the kind byte.
template <typename K>
std::string exact_body(const std::shared_ptr<K>& object, ErrorHandler& errors) {
    return to_vxf_bytes(object, false, errors).substr(VxfStream::header_size + 1);
}

// Every single-byte change of a valid stream, and every cut of the object's own record, either
// loads (and then `check` runs on what loaded) or reports an error; nothing crashes or reads past
// the data. The cut records carry `version`, the kind's current record version.
template <typename K>
void expect_damage_fails_cleanly(const std::shared_ptr<K>& original, const char* name, StoreType kind,
                                 const std::function<void(const K&)>& check, uint8_t version = 0) {
    ErrorHandler errors;
    const std::string good = write_stream<K>({original}, errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    auto try_bytes = [&](const std::string& bytes, const std::string& label) {
        ErrorHandler damaged;
        for (const auto& read : read_stream<K>(bytes, name, damaged)) {
            if (!read) {
                EXPECT_TRUE(damaged.has_error()) << label;
                continue;
            }
            SCOPED_TRACE(label);
            check(*read);
        }
    };
    for (std::size_t i = 0; i < good.size(); ++i) {
        for (unsigned char value : {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF}) {
            std::string bytes = good;
            bytes[i] = static_cast<char>(value);
            try_bytes(bytes, "byte " + std::to_string(i) + " = " + std::to_string(value));
        }
    }
    const std::string body = record_body(original, errors);
    for (std::size_t length = 0; length < body.size(); ++length) {
        ErrorHandler cut_errors;
        const std::string bytes =
            write_stream<RawRecord>({std::make_shared<RawRecord>(kind, version, body.substr(0, length))}, cut_errors);
        try_bytes(bytes, "cut at " + std::to_string(length));
    }
}

}  // namespace record_helpers
}  // namespace tessel
