// A named quantity of a Monte Carlo sweep. The core stores it without knowing its content, which
// belongs to its one implementation in the scripting layer.
#pragma once

#include <iosfwd>
#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "core/base_type.hpp"

namespace tessel {

struct ErrorHandler;
class Store;
class VxfStream;

class RandomVariable : public BaseType {
public:
    RandomVariable() : BaseType(StoreType::RandomVariable) {}
    ~RandomVariable() override = default;

    // The implementation's own content of a vxf record, after the record header.
    virtual void write_vxf_data(std::ostream& out, VxfStream& stream, ErrorHandler& errors) const = 0;
    // Factory (called on the prototype): a new variable from the content at the stream's position.
    virtual std::shared_ptr<RandomVariable> read_vxf_data(VxfStream& stream, ErrorHandler& errors) const = 0;
    // Fills a JSON object with the implementation's members; false on failure.
    virtual bool write_json_data(nlohmann::json& out, Store& store, ErrorHandler& errors) const = 0;
    // Factory (called on the prototype).
    virtual std::shared_ptr<RandomVariable> read_json_data(const nlohmann::json& value, Store& store,
                                                           ErrorHandler& errors) const = 0;

    // Record of kind 3, version 0: header, then the implementation's content.
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<RandomVariable>& variable,
                          ErrorHandler& errors);
    static std::shared_ptr<RandomVariable> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // The implementation's members plus "type" 3, "type_version" and "properties".
    static nlohmann::json to_json(Store& store, const std::shared_ptr<RandomVariable>& variable, ErrorHandler& errors);
    static std::shared_ptr<RandomVariable> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
};

}  // namespace tessel
