// The mark of an object a run is using (a time-domain model, a circuit kernel), and the set of
// marks one run holds, through which every mark is raised and lowered.
#pragma once

#include <utility>
#include <vector>

namespace tessel {

// Raised while one run uses the object: a second run, a reset or a rebuild meanwhile is refused.
// Only a `RunMarks` raises or lowers it. A copied object is not in use: its mark starts lowered,
// and assigning an object leaves the target's mark as it is. Touched only under the binding's
// interpreter lock.
class RunMark {
public:
    RunMark() = default;
    RunMark(const RunMark&) noexcept {}
    RunMark& operator=(const RunMark&) noexcept { return *this; }

    bool raised() const { return raised_; }
    explicit operator bool() const { return raised_; }

private:
    friend class RunMarks;
    bool raised_ = false;
};

// The marks of one run. Whatever raised them, `lower` (and the destructor) lowers them all, so a
// run that fails to start, by an error or an exception, leaves nothing marked; moving the set hands
// them to whoever ends the run.
class RunMarks {
public:
    RunMarks() = default;
    RunMarks(const RunMarks&) = delete;
    RunMarks& operator=(const RunMarks&) = delete;
    RunMarks(RunMarks&& other) noexcept : held_(std::move(other.held_)) { other.held_.clear(); }
    RunMarks& operator=(RunMarks&& other) noexcept {
        if (this != &other) {
            lower();
            held_ = std::move(other.held_);
            other.held_.clear();
        }
        return *this;
    }
    ~RunMarks() { lower(); }

    // Raises `mark` for this run; false, raising nothing, when a run (this one too) holds it.
    bool raise(RunMark& mark) {
        if (mark.raised_) return false;
        held_.push_back(&mark);  // first: when it throws, nothing is raised
        mark.raised_ = true;
        return true;
    }
    void lower() noexcept {
        for (RunMark* mark : held_) mark->raised_ = false;
        held_.clear();
    }
    bool empty() const { return held_.empty(); }

private:
    std::vector<RunMark*> held_;
};

}  // namespace tessel
