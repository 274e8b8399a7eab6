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
};

}  // namespace tessel
