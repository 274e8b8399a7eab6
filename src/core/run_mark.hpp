// The mark of an object a run is using (a time-domain model, a circuit kernel), the count of runs
// using an object several runs may share (the matrix of time-domain models), and the set of marks
// one run holds, through which every mark is raised and lowered.
#pragma once

#include <cstdint>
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

// Raised while at least one run uses the object, by as many runs as hold it; the object must not
// change meanwhile. Only a `RunMarks` raises or lowers it; a copy starts lowered, as a `RunMark`.
class RunCount {
public:
    RunCount() = default;
    RunCount(const RunCount&) noexcept {}
    RunCount& operator=(const RunCount&) noexcept { return *this; }

    bool raised() const { return count_ != 0; }
    explicit operator bool() const { return count_ != 0; }

private:
    friend class RunMarks;
    uint64_t count_ = 0;
};

// The marks of one run. Whatever raised them, `lower` (and the destructor) lowers them all, so a
// run that fails to start, by an error or an exception, leaves nothing marked; moving the set hands
// them to whoever ends the run.
class RunMarks {
public:
    RunMarks() = default;
    RunMarks(const RunMarks&) = delete;
    RunMarks& operator=(const RunMarks&) = delete;
    RunMarks(RunMarks&& other) noexcept : held_(std::move(other.held_)), counts_(std::move(other.counts_)) {
        other.held_.clear();
        other.counts_.clear();
    }
    RunMarks& operator=(RunMarks&& other) noexcept {
        if (this != &other) {
            lower();
            held_ = std::move(other.held_);
            counts_ = std::move(other.counts_);
            other.held_.clear();
            other.counts_.clear();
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
    // Counts this run into `count`; never refused.
    void raise(RunCount& count) {
        counts_.push_back(&count);  // first: when it throws, nothing is counted
        ++count.count_;
    }
    void lower() noexcept {
        for (RunMark* mark : held_) mark->raised_ = false;
        for (RunCount* count : counts_) --count->count_;
        held_.clear();
        counts_.clear();
    }
    bool empty() const { return held_.empty() && counts_.empty(); }

private:
    std::vector<RunMark*> held_;
    std::vector<RunCount*> counts_;
};

}  // namespace tessel
