// A stored object whose whole content is one value of the scripting layer; the core never looks
// inside it and creates new ones only through the native prototype of the global configuration.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/base_type.hpp"

namespace tessel {

struct ErrorHandler;
class Store;
class VxfStream;

class Native : public BaseType {
public:
    Native() : BaseType(StoreType::Native) {}
    ~Native() override = default;

    // Factory: a new Native holding a text; null when the text cannot be taken.
    virtual std::shared_ptr<Native> from_string(const std::string& text) const = 0;
    // The held value's tagged form; false when it has none (the reason is left with the
    // implementation).
    virtual bool write_vxf_data(std::ostream& out, VxfStream& stream, ErrorHandler& errors) const = 0;
    // Factory: a new Native holding the value read at the stream's position; null on failure.
    virtual std::shared_ptr<Native> read_vxf_data(VxfStream& stream, ErrorHandler& errors) const = 0;
    virtual bool write_json_data(nlohmann::json& out, Store& store, ErrorHandler& errors) const = 0;
    virtual std::shared_ptr<Native> read_json_data(const nlohmann::json& value, Store& store,
                                                   ErrorHandler& errors) const = 0;
};

}  // namespace tessel
