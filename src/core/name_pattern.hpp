// Whole-name matching of regular expressions (ECMAScript syntax) by a state-set automaton, so that
// neither a long name nor a heavy pattern can exhaust the stack or take exponential time.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessel {

// A compiled pattern. Names and patterns are taken byte by byte, case-sensitively; a pattern
// matches a name only when it matches all of it.
//
// Supported: literals, `.` (any byte but \n and \r), bracket classes with ranges and negation,
// the escapes \d \D \w \W \s \S \t \n \v \f \r \0 \cX \xHH \uHHHH (up to 0xFF) and identity
// escapes, groups `( )` and `(?: )`, alternation, the quantifiers * + ? {n} {n,} {n,m} (greedy or
// lazy, which is the same for a whole-name test) and the assertions ^ $ \b \B.
// Refused, since an automaton without backtracking cannot decide them: back-references and
// look-ahead groups. Also refused: groups nested deeper than `max_nesting` (or syntax nested four
// times that deep, counting alternatives and stacked quantifiers) and patterns whose automaton would
// exceed `max_program_size` steps (large counted repetitions).
class NamePattern {
public:
    static constexpr std::size_t max_nesting = 200;
    static constexpr std::size_t max_program_size = 100000;

    // Why `compile` refuses a text: not a pattern at all, or one past `max_program_size` or past
    // `max_nesting`.
    enum class Refusal : uint8_t { syntax, too_long, too_deep };

    // Null when the text is not a pattern this matcher accepts; `refusal`, when given, then says why.
    static std::optional<NamePattern> compile(std::string_view pattern, Refusal* refusal = nullptr);

    // Time O(name length × program size), memory O(program size); no recursion.
    bool matches(std::string_view name) const;

    const std::string& text() const { return text_; }

    enum class Op : uint8_t { byte_set, split, jump, line_start, line_end, word_boundary, not_word_boundary, match };
    struct Instruction {
        Op op = Op::match;
        uint32_t x = 0;  // byte_set: index into `sets`; split and jump: first target
        uint32_t y = 0;  // split: second target
    };

private:
    std::string text_;
    std::vector<Instruction> program_;
    std::vector<std::bitset<256>> sets_;

    friend class NamePatternCompiler;
};

// The message for a pattern that `NamePattern::compile` refuses: "'<pattern>' is not a valid
// regular expression."
std::string invalid_pattern_message(std::string_view pattern);
// The message for any refusal: a pattern refused for a limit is valid syntax, so it is told which
// limit it passed (and quoted by its start only, since it may be very long).
std::string refused_pattern_message(std::string_view pattern, NamePattern::Refusal refusal);

}  // namespace tessel
