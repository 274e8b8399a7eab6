// How a parametric object was made (function name, keyword arguments, random variables), so that
// it can be made again with other arguments. Components, technologies, models and time steppers
// hold one through a shared pointer that is null when they have none.
#pragma once

#include <memory>
#include <string>

namespace tessel {

class CopyMemo;
struct ErrorHandler;

// Not a stored object: it is written and read only inside its owner's record. The content belongs
// to the scripting layer; the parametric data codec of the persistence layer stores it and makes
// new records when reading. Every operation needs the interpreter lock.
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

protected:
    ParametricData() = default;
};

}  // namespace tessel
