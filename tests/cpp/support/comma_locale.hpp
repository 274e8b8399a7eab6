// A C locale with a decimal comma, set for a test that numbers are read and written regardless of
// the process's locale.
#pragma once

#include <clocale>
#include <string>

namespace tessel::test_support {

// Sets LC_NUMERIC to the first installed locale of those that write 1,5, and puts the previous one
// back at `restore()` or when destroyed. Where none is installed nothing changes and `installed()`
// is false: the test skips with `comma_locale_missing`.
class CommaLocale {
public:
    CommaLocale() : saved_(std::setlocale(LC_NUMERIC, nullptr)) {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"}) {
            if (std::setlocale(LC_NUMERIC, name)) {
                set_ = true;
                break;
            }
        }
    }
    ~CommaLocale() { restore(); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool installed() const { return set_; }
    void restore() {
        if (set_) std::setlocale(LC_NUMERIC, saved_.c_str());
        set_ = false;
    }

private:
    std::string saved_;
    bool set_ = false;
};

inline constexpr const char* comma_locale_missing = "no locale with a decimal comma is installed";

}  // namespace tessel::test_support
