// The update keyword arguments of a reference: five dictionaries (technology, component, model,
// S-matrix and time-stepper arguments) whose keys apply to every element of the reference's
// repetition or to one element only.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>

#include <nlohmann/json_fwd.hpp>

namespace tessel {

class CopyMemo;
struct ErrorHandler;
class Store;
class VxfStream;
class Vxf6Stream;

// Not a stored object: a reference holds it through a shared pointer (null when it has none) and
// writes it inside its own record. The content belongs to the scripting layer; readers create
// records through the factory operations of the prototype in the global configuration. Every
// operation needs the interpreter lock.
class UpdateKwargs {
public:
    UpdateKwargs(const UpdateKwargs&) = delete;
    UpdateKwargs& operator=(const UpdateKwargs&) = delete;
    virtual ~UpdateKwargs() = default;

    // A shallow copy shares the dictionaries; a deep one copies them under the memo of the running
    // copy. Null on failure.
    virtual std::shared_ptr<UpdateKwargs> copy(bool deep, CopyMemo& memo) const = 0;
    // False for a null record; never fails.
    virtual bool equals(const std::shared_ptr<UpdateKwargs>& other) const = 0;
    // The arguments that apply to the repetition element `index`, for splitting a repeated
    // reference into single ones. Never fails.
    virtual std::shared_ptr<UpdateKwargs> for_instance(std::size_t index) const = 0;

    // The record's content inside the reference's vxf record; false on failure.
    virtual bool write_vxf_data(std::ostream& out, VxfStream& stream, ErrorHandler& errors) const = 0;
    // Factory: a new record from the content at the stream's position; null on failure.
    virtual std::shared_ptr<UpdateKwargs> read_vxf_data(VxfStream& stream, ErrorHandler& errors) const = 0;
    // The record's JSON object, moved into `out` only on success.
    virtual bool write_json_data(nlohmann::json& out, Store& store, ErrorHandler& errors) const = 0;
    // Factory. Missing members and wrong JSON types raise the JSON library's exceptions, which the
    // reference reader handles.
    virtual std::shared_ptr<UpdateKwargs> read_json_data(const nlohmann::json& value, Store& store,
                                                         ErrorHandler& errors) const = 0;
    // Factory for the older vxf versions (1 to 6): a new set from the values at the legacy stream's
    // position. Null with an error reported on failure.
    virtual std::shared_ptr<UpdateKwargs> read_vxf6_data(Vxf6Stream& stream, ErrorHandler& errors) const;

protected:
    UpdateKwargs() = default;
};

}  // namespace tessel
