// The update keyword arguments of a reference: five dictionaries (technology, component, model,
// S-matrix and time-stepper arguments) whose keys apply to every element of the reference's
// repetition or to one element only.
#pragma once

#include <cstddef>
#include <memory>

namespace tessel {

class CopyMemo;

// Not a stored object: a reference holds it through a shared pointer (null when it has none) and
// writes it inside its own record. The content belongs to the scripting layer; the update keyword
// codec of the persistence layer stores it and makes new sets when reading. Every operation needs
// the interpreter lock.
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

protected:
    UpdateKwargs() = default;
};

}  // namespace tessel
