// How a parametric object was made (function name, keyword arguments, random variables), so that
// it can be made again with other arguments. Components, technologies, models and time steppers
// hold one through a shared pointer that is null when they have none.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tessel {

class CopyMemo;
struct ErrorHandler;
class Store;
class VxfStream;
class Vxf6Stream;

// Not a stored object: it is written and read only inside its owner's record. The content belongs
// to the scripting layer; readers create records through the factory operations of the prototype
// in the global configuration, which ignore the object they are called on. Every operation needs
// the interpreter lock.
class ParametricData {
public:
    ParametricData(const ParametricData&) = delete;
    ParametricData& operator=(const ParametricData&) = delete;
    virtual ~ParametricData() = default;

    // The function's registry name as UTF-8; empty when there is none.
    virtual std::string function_name() const = 0;
    // A shallow copy shares the content; a deep one copies it under the memo of the running copy.
    // Null on failure.
    virtual std::shared_ptr<ParametricData> copy(bool deep, CopyMemo& memo) const = 0;
    // False for a null record; never fails.
    virtual bool equals(const std::shared_ptr<ParametricData>& other, ErrorHandler& errors) const = 0;

    // The record's content inside its owner's vxf record; false on failure.
    virtual bool write_vxf_data(std::ostream& out, VxfStream& stream, ErrorHandler& errors) const = 0;
    // Factory: a new record from the content at the stream's position; null on failure.
    virtual std::shared_ptr<ParametricData> read_vxf_data(VxfStream& stream, ErrorHandler& errors) const = 0;
    // The record's JSON object, moved into `out` only on success.
    virtual bool write_json_data(nlohmann::json& out, Store& store, ErrorHandler& errors) const = 0;
    // Factory. Missing members and wrong JSON types raise the JSON library's exceptions, which the
    // owner's reader handles.
    virtual std::shared_ptr<ParametricData> read_json_data(const nlohmann::json& value, Store& store,
                                                           ErrorHandler& errors) const = 0;
    // Factory for the older vxf versions (1 to 6): a new record from the values at the legacy
    // stream's position. Null with an error reported on failure.
    virtual std::shared_ptr<ParametricData> read_vxf6_data(Vxf6Stream& stream, ErrorHandler& errors) const;

protected:
    ParametricData() = default;
};

}  // namespace tessel
