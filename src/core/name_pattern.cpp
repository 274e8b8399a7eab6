// Parser, compiler and state-set simulation of whole-name regular expressions.
#include "core/name_pattern.hpp"

#include <algorithm>
#include <utility>

#include "core/text_utils.hpp"

namespace tessel {

namespace {

using ByteSet = std::bitset<256>;

// Maximum of a repeat without upper limit. No parsed count exceeds it, so the `max < min` test in
// `braces` never rejects an open range such as `{3,}`.
constexpr uint32_t unbounded = UINT32_MAX;
// Counts above this cannot fit in a program of the allowed size anyway.
constexpr uint32_t max_count = NamePattern::max_program_size;
// Syntax nodes nest at most this deep (groups, alternatives, concatenations and stacked
// quantifiers together), which bounds the recursion of the code generator.
constexpr std::size_t max_node_depth = 4 * NamePattern::max_nesting;

// One node of the syntax tree. Children are indices into the compiler's node table rather than
// pointers, so they stay valid when that vector grows. A child is added before its parent, and
// `kind` decides which of the other fields mean anything.
struct Node {
    enum class Kind : uint8_t { empty, set, concat, alternation, repeat, assertion };
    Kind kind = Kind::empty;
    uint32_t set = 0;                        // set: index into the set table
    NamePattern::Op assertion{};             // assertion
    uint32_t min = 0, max = 0;               // repeat
    std::vector<std::size_t> children;       // concat, alternation, repeat (one child)
    // 1 for a leaf; `add` raises it to one more than the deepest child.
    std::size_t depth = 1;
};

// ASCII only and independent of the locale: bytes from 0x80 up, and so all parts of a multi-byte
// UTF-8 character, are not word bytes.
bool is_word_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Setting bit 0x20 turns an ASCII capital into its small letter, so `D` builds the digit set and
// then returns its complement over all 256 bytes. Any letter other than d or w falls through to
// white space, so callers must pass only d, w or s in either case.
ByteSet class_set(char letter) {
    ByteSet set;
    const char lower = char(letter | 0x20);
    for (int c = 0; c < 256; ++c) {
        const bool in = lower == 'd'   ? (c >= '0' && c <= '9')
                        : lower == 'w' ? is_word_byte((unsigned char)c)
                                       : (c == ' ' || (c >= '\t' && c <= '\r'));
        set[c] = in;
    }
    return letter == lower ? set : ~set;
}

}  // namespace

// Recursive descent over the pattern, bounded by the nesting limit, then code generation.
class NamePatternCompiler {
public:
    // Keeps a view, so the pattern text must outlive the compiler.
    explicit NamePatternCompiler(std::string_view text) : text_(text) {}

    // Why the last `run` failed.
    NamePattern::Refusal refusal = NamePattern::Refusal::syntax;

    // Parses the whole pattern into `nodes_` and `sets_` first, then walks the tree to write the
    // program. Text left over after the parse is refused: in `a)b` the parser stops at the stray
    // parenthesis. Meant for one call per compiler, since the cursor is not rewound and the sets
    // are moved out.
    std::optional<NamePattern> run() {
        const auto root = disjunction();
        if (!root || pos_ != text_.size()) return std::nullopt;
        NamePattern result;
        result.text_ = std::string(text_);
        result.sets_ = std::move(sets_);
        // Points into the local result, so `push` and `emit` may be used only from here until the
        // return.
        program_ = &result.program_;
        if (!emit(*root)) return std::nullopt;
        // The accepting step comes last, so the step after any other instruction, which the
        // simulation reaches as `pc + 1`, exists.
        if (!push({NamePattern::Op::match, 0, 0})) return std::nullopt;
        return result;
    }

private:
    using Op = NamePattern::Op;

    std::string_view text_;
    std::size_t pos_ = 0;
    // Groups entered and not yet closed at the cursor.
    std::size_t groups_open_ = 0;
    std::vector<Node> nodes_;
    std::vector<ByteSet> sets_;
    std::vector<NamePattern::Instruction>* program_ = nullptr;

    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }

    // Stores a node and returns its index, or nothing when the tree gets too deep. Each stacked
    // quantifier adds a level: in `a*+` the byte has depth 1, the star 2 and the plus 3.
    std::optional<std::size_t> add(Node node) {
        for (std::size_t child : node.children) node.depth = std::max(node.depth, nodes_[child].depth + 1);
        if (node.depth > max_node_depth) {
            refusal = NamePattern::Refusal::too_deep;
            return std::nullopt;
        }
        nodes_.push_back(std::move(node));
        return nodes_.size() - 1;
    }

    // Every call appends a table entry, even for a set already present; the node refers to it by
    // index.
    std::optional<std::size_t> add_set(const ByteSet& set) {
        sets_.push_back(set);
        Node node;
        node.kind = Node::Kind::set;
        node.set = uint32_t(sets_.size() - 1);
        return add(std::move(node));
    }

    // Branches separated by `|`. It stops at the end of the text or at a closing parenthesis,
    // which it leaves for `group` to consume or `run` to refuse. A single branch is returned as it
    // is, which saves a level of depth.
    std::optional<std::size_t> disjunction() {
        std::vector<std::size_t> branches;
        while (true) {
            const auto branch = alternative();
            if (!branch) return std::nullopt;
            branches.push_back(*branch);
            if (at_end() || peek() != '|') break;
            ++pos_;
        }
        if (branches.size() == 1) return branches.front();
        Node node;
        node.kind = Node::Kind::alternation;
        node.children = std::move(branches);
        return add(std::move(node));
    }

    // A run of terms. With no terms, as after the bar in `a|`, it yields an empty node, so that
    // branch matches the empty text.
    std::optional<std::size_t> alternative() {
        std::vector<std::size_t> terms;
        while (!at_end() && peek() != '|' && peek() != ')') {
            const auto item = term();
            if (!item) return std::nullopt;
            terms.push_back(*item);
        }
        if (terms.size() == 1) return terms.front();
        Node node;
        node.kind = terms.empty() ? Node::Kind::empty : Node::Kind::concat;
        node.children = std::move(terms);
        return add(std::move(node));
    }

    // An atom followed by any number of quantifiers, each wrapping what was read before it. The
    // initial bounds are those of `*`; the other forms narrow them. A `?` directly after a
    // quantifier is swallowed as the lazy mark and does not count as a further quantifier.
    std::optional<std::size_t> term() {
        bool quantifiable = true;
        auto item = atom(quantifiable);
        if (!item) return std::nullopt;
        while (!at_end()) {
            uint32_t min = 0, max = unbounded;
            const char c = peek();
            if (c == '*') {
                ++pos_;
            } else if (c == '+') {
                min = 1;
                ++pos_;
            } else if (c == '?') {
                max = 1;
                ++pos_;
            } else if (c == '{') {
                if (!braces(min, max)) return std::nullopt;
            } else {
                break;
            }
            // Assertions consume nothing and may not be repeated, so `^*` is refused.
            if (!quantifiable) return std::nullopt;
            if (!at_end() && peek() == '?') ++pos_;  // lazy: the same for a whole-name test
            Node node;
            node.kind = Node::Kind::repeat;
            node.min = min;
            node.max = max;
            node.children = {*item};
            item = add(std::move(node));
            if (!item) return std::nullopt;
        }
        return item;
    }

    // `{n}`, `{n,}` or `{n,m}` at the cursor.
    bool braces(uint32_t& min, uint32_t& max) {
        // `{n}` keeps both bounds equal, and `{n,}` leaves the upper one open. A missing lower
        // bound, as in `{,5}`, is refused because `number` demands a digit, and so is a reversed
        // range such as `{3,2}`.
        ++pos_;
        if (!number(min)) return false;
        max = min;
        if (!at_end() && peek() == ',') {
            ++pos_;
            max = unbounded;
            if (!at_end() && peek() != '}' && !number(max)) return false;
        }
        if (at_end() || peek() != '}' || max < min) return false;
        ++pos_;
        return true;
    }

    // Decimal digits; counts beyond `max_count` are refused (their automaton would be too big).
    bool number(uint32_t& value) {
        const std::size_t start = pos_;
        uint64_t result = 0;
        while (!at_end() && peek() >= '0' && peek() <= '9') {
            // Clamping to one above the limit keeps a long run of digits from overflowing, while
            // the value still compares as too large after the loop.
            result = std::min<uint64_t>(result * 10 + uint64_t(peek() - '0'), uint64_t(max_count) + 1);
            ++pos_;
        }
        // An oversized count is reported as too long; a missing one keeps the default syntax
        // refusal.
        if (result > max_count) refusal = NamePattern::Refusal::too_long;
        if (pos_ == start || result > max_count) return false;
        value = uint32_t(result);
        return true;
    }

    std::optional<std::size_t> assertion(Op op, bool& quantifiable) {
        quantifiable = false;
        Node node;
        node.kind = Node::Kind::assertion;
        node.assertion = op;
        return add(std::move(node));
    }

    // Reads one unit that a quantifier may follow. The cursor must be on a character;
    // `alternative` checks that and also stops at `|` and `)`, so neither arrives here. A lone `]`
    // or `}` is taken literally.
    std::optional<std::size_t> atom(bool& quantifiable) {
        const char c = peek();
        switch (c) {
        case '^':
            ++pos_;
            return assertion(Op::line_start, quantifiable);
        case '$':
            ++pos_;
            return assertion(Op::line_end, quantifiable);
        case '*':
        case '+':
        case '?':
        case '{':
            return std::nullopt;  // a quantifier with nothing to repeat
        // Any single byte except line feed and carriage return. A two-byte UTF-8 character
        // therefore needs two dots.
        case '.': {
            ++pos_;
            ByteSet set;
            set.set();
            set['\n'] = false;
            set['\r'] = false;
            return add_set(set);
        }
        case '(':
            return group();
        case '[':
            return bracket();
        case '\\': {
            ++pos_;
            if (at_end()) return std::nullopt;
            const char e = peek();
            // Tested before `escape`, which yields byte sets and cannot express an assertion.
            if (e == 'b' || e == 'B') {
                ++pos_;
                return assertion(e == 'b' ? Op::word_boundary : Op::not_word_boundary, quantifiable);
            }
            ByteSet set;
            if (!escape(set, false)) return std::nullopt;
            return add_set(set);
        }
        default: {
            ++pos_;
            ByteSet set;
            // The cast matters where `char` is signed: a byte from 0x80 up would otherwise become
            // a huge index.
            set[(unsigned char)c] = true;
            return add_set(set);
        }
        }
    }

    // A group adds no node of its own; the tree inside it is returned directly, and a quantifier
    // after the parenthesis then applies to the whole of it.
    std::optional<std::size_t> group() {
        ++pos_;
        if (!at_end() && peek() == '?') {
            // Only the non-capturing form: look-ahead needs more than an automaton can give.
            if (pos_ + 1 >= text_.size() || text_[pos_ + 1] != ':') return std::nullopt;
            pos_ += 2;
        }
        // Parsing recurses once per open group before any node of the inner text exists, so the
        // depth check in `add` comes too late to bound this recursion. The counter is not restored
        // on failure, which ends the whole compilation anyway.
        if (++groups_open_ > NamePattern::max_nesting) {
            refusal = NamePattern::Refusal::too_deep;
            return std::nullopt;
        }
        const auto inner = disjunction();
        --groups_open_;
        if (!inner || at_end() || peek() != ')') return std::nullopt;
        ++pos_;
        return inner;
    }

    // The escape after a backslash (the cursor on the letter) as a set of bytes. Inside brackets
    // \b is the backspace.
    bool escape(ByteSet& set, bool in_brackets) {
        // Callers have checked that a character is left. From here the cursor is past the letter,
        // and each case consumes only what follows it.
        const char e = text_[pos_++];
        auto single = [&set](int value) {
            set[std::size_t(value)] = true;
            return true;
        };
        switch (e) {
        case 'd': case 'D': case 'w': case 'W': case 's': case 'S':
            set |= class_set(e);
            return true;
        case 't': return single('\t');
        case 'n': return single('\n');
        case 'v': return single('\v');
        case 'f': return single('\f');
        case 'r': return single('\r');
        case 'b': return in_brackets && single('\b');
        case '0':
            // A digit after \0 would make it a back-reference or an octal form.
            if (!at_end() && peek() >= '0' && peek() <= '9') return false;
            return single(0);
        case 'c': {
            if (at_end()) return false;
            const char letter = peek();
            if (!((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z'))) return false;
            ++pos_;
            // The control character of a letter, the same for both cases: `A` (65) and `a` (97)
            // both give 1, and `J` (74) gives 10, the line feed.
            return single(letter % 32);
        }
        case 'x':
        case 'u': {
            const std::size_t digits = e == 'x' ? 2 : 4;
            // The cursor never passes the end, so the subtraction cannot wrap.
            if (text_.size() - pos_ < digits) return false;
            int value = 0;
            for (std::size_t i = 0; i < digits; ++i) {
                const int d = hex_digit_value(text_[pos_ + i]);
                if (d < 0) return false;
                // Accumulates from the highest digit: `\x41` gives 4 * 16 + 1 = 65, the letter A.
                value = value * 16 + d;
            }
            pos_ += digits;
            // Names are matched byte by byte; a wider code unit names no single byte.
            return value < 256 && single(value);
        }
        default:
            // Back-references compare with earlier text, which an automaton cannot do.
            if (e >= '1' && e <= '9') return false;
            // Everything else stands for itself, which covers escaped punctuation such as `\.` as
            // well as letters without a special meaning.
            return single((unsigned char)e);
        }
    }

    // One member of a bracket class: a byte (value ≥ 0) or a class escape (value -1, added to
    // `set`).
    bool class_atom(ByteSet& set, int& value) {
        if (peek() != '\\') {
            value = (unsigned char)text_[pos_++];
            return true;
        }
        ++pos_;
        if (at_end()) return false;
        // Collected apart from `set`, because a single byte may turn out to be the end of a range
        // and must reach the caller as a number.
        ByteSet escaped;
        const char letter = peek();
        if (!escape(escaped, true)) return false;
        const bool is_class = letter == 'd' || letter == 'D' || letter == 'w' || letter == 'W' || letter == 's' ||
                              letter == 'S';
        if (is_class) {
            set |= escaped;
            value = -1;
        } else {
            // An escape that is no class sets exactly one bit, so the search ends and recovers the
            // byte.
            value = 0;
            while (!escaped[std::size_t(value)]) ++value;
        }
        return true;
    }

    // Members are collected until the closing bracket, which counts even in first place: `[]` is
    // an empty set that matches no byte, and `[^]` is its complement, matching every byte.
    std::optional<std::size_t> bracket() {
        ++pos_;
        bool negated = false;
        if (!at_end() && peek() == '^') {
            negated = true;
            ++pos_;
        }
        ByteSet set;
        while (true) {
            if (at_end()) return std::nullopt;
            if (peek() == ']') {
                ++pos_;
                break;
            }
            int low = 0;
            if (!class_atom(set, low)) return std::nullopt;
            // A hyphen forms a range only when something other than the closing bracket follows,
            // so in `[a-]` it is an ordinary member.
            if (pos_ + 1 < text_.size() && peek() == '-' && text_[pos_ + 1] != ']') {
                ++pos_;
                int high = 0;
                if (!class_atom(set, high)) return std::nullopt;
                // A class cannot bound a range, so `[\d-z]` is refused, as is a reversed range
                // such as `[z-a]`.
                if (low < 0 || high < 0 || high < low) return std::nullopt;
                for (int c = low; c <= high; ++c) set[std::size_t(c)] = true;
            } else if (low >= 0) {
                set[std::size_t(low)] = true;
            }
        }
        // The complement covers all 256 bytes, so unlike the dot a negated class can match line
        // breaks.
        return add_set(negated ? ~set : set);
    }

    // --- code generation -----------------------------------------------------------------------

    bool push(NamePattern::Instruction instruction) {
        // Checked before appending, so the program never grows beyond the limit, however often
        // repeats copy their child.
        if (program_->size() >= NamePattern::max_program_size) {
            refusal = NamePattern::Refusal::too_long;
            return false;
        }
        program_->push_back(instruction);
        return true;
    }

    // Index the next pushed instruction will get, used as the target of forward jumps.
    uint32_t here() const { return uint32_t(program_->size()); }

    // Recursion bounded by the node depth limit.
    bool emit(std::size_t index) {
        // The reference stays valid through the recursion because code generation adds no nodes.
        const Node& node = nodes_[index];
        switch (node.kind) {
        case Node::Kind::empty:
            return true;
        case Node::Kind::set:
            return push({Op::byte_set, node.set, 0});
        case Node::Kind::assertion:
            return push({node.assertion, 0, 0});
        case Node::Kind::concat:
            for (std::size_t child : node.children)
                if (!emit(child)) return false;
            return true;
        // Each branch but the last is preceded by a split and followed by a jump to the common
        // end. For `a|b` alone: 0 split to 1 or 3, 1 byte a, 2 jump to 4, 3 byte b, 4 match.
        // Targets not yet known are pushed as 0 and filled in once the position is reached.
        case Node::Kind::alternation: {
            std::vector<uint32_t> exits;
            for (std::size_t i = 0; i < node.children.size(); ++i) {
                const bool last = i + 1 == node.children.size();
                const uint32_t split = here();
                if (!last && !push({Op::split, split + 1, 0})) return false;
                if (!emit(node.children[i])) return false;
                if (!last) {
                    exits.push_back(here());
                    if (!push({Op::jump, 0, 0})) return false;
                    (*program_)[split].y = here();
                }
            }
            for (uint32_t exit : exits) (*program_)[exit].x = here();
            return true;
        }
        case Node::Kind::repeat: {
            const std::size_t child = node.children.front();
            // The required copies are written out one after another. For `a+` that is one byte
            // step, followed by the loop below: 0 byte a, 1 split to 2 or 4, 2 byte a, 3 jump to
            // 1, 4 match.
            for (uint32_t i = 0; i < node.min; ++i)
                if (!emit(child)) return false;
            if (node.max == unbounded) {
                const uint32_t split = here();
                if (!push({Op::split, split + 1, 0})) return false;
                if (!emit(child)) return false;
                if (!push({Op::jump, split, 0})) return false;
                (*program_)[split].y = here();
                return true;
            }
            // Each optional copy gets a split in front, and all of them leave to the same end, so
            // skipping one skips the rest. `a{2,3}` becomes 0 byte a, 1 byte a, 2 split to 3 or 4,
            // 3 byte a, 4 match. With equal bounds nothing is added, so `a{0}` emits no code.
            std::vector<uint32_t> splits;
            for (uint32_t i = node.min; i < node.max; ++i) {
                splits.push_back(here());
                if (!push({Op::split, here() + 1, 0})) return false;
                if (!emit(child)) return false;
            }
            for (uint32_t split : splits) (*program_)[split].y = here();
            return true;
        }
        }
        return false;
    }
};

// `refusal` may be null, and it is written only when compilation fails.
std::optional<NamePattern> NamePattern::compile(std::string_view pattern, Refusal* refusal) {
    NamePatternCompiler compiler(pattern);
    std::optional<NamePattern> result = compiler.run();
    if (!result && refusal) *refusal = compiler.refusal;
    return result;
}

// Advances all live states together, one byte at a time, instead of trying alternatives in turn,
// so the work grows at most with name length times program size. The whole name must match because
// the run starts only at position 0 and acceptance is tested only after the last byte.
bool NamePattern::matches(std::string_view name) const {
    // Two sparse state lists, one per input position. A state enters a list once per position,
    // which also stops loops of empty steps.
    const std::size_t size = program_.size();
    std::vector<uint32_t> current, next, stack;
    // The position at which each state was last visited. Positions only increase, so the marks
    // need no clearing between bytes; the initial value stands for not yet visited.
    std::vector<std::size_t> seen(size, SIZE_MAX);
    current.reserve(size);
    next.reserve(size);

    auto word_at = [&name](std::size_t i) { return i < name.size() && is_word_byte((unsigned char)name[i]); };
    // Adds `start` and every state reachable from it by empty steps at position `at` to `list`,
    // keeping only states that consume a byte or accept.
    auto close = [&](uint32_t start, std::size_t at, std::vector<uint32_t>& list) {
        stack.push_back(start);
        while (!stack.empty()) {
            const uint32_t pc = stack.back();
            stack.pop_back();
            if (seen[pc] == at) continue;
            seen[pc] = at;
            const Instruction& step = program_[pc];
            // The places before the first and after the last byte count as non-word. For `ab`
            // there is a boundary at 0 and at 2 but not at 1; an empty name has none.
            const bool boundary = (at > 0 && word_at(at - 1)) != word_at(at);
            switch (step.op) {
            case Op::byte_set:
            case Op::match:
                list.push_back(pc);
                break;
            case Op::jump:
                stack.push_back(step.x);
                break;
            case Op::split:
                stack.push_back(step.y);
                // The order of the two pushes does not affect the result, since only the set of
                // reached states counts.
                stack.push_back(step.x);
                break;
            case Op::line_start:
                // True at the start of the name only, not after a line feed inside it; the end
                // assertion is equally strict.
                if (at == 0) stack.push_back(pc + 1);
                break;
            case Op::line_end:
                if (at == name.size()) stack.push_back(pc + 1);
                break;
            case Op::word_boundary:
                if (boundary) stack.push_back(pc + 1);
                break;
            case Op::not_word_boundary:
                if (!boundary) stack.push_back(pc + 1);
                break;
            }
        }
    };

    // Without instructions there is no state 0 to start from, and nothing matches.
    if (size == 0) return false;
    close(0, 0, current);
    for (std::size_t i = 0; i < name.size() && !current.empty(); ++i) {
        const unsigned char byte = (unsigned char)name[i];
        next.clear();
        for (uint32_t pc : current) {
            const Instruction& step = program_[pc];
            // The follow-up state is expanded at `i + 1`, so assertions after this byte see the
            // right neighbours. A match state reached earlier is not carried over, which rules out
            // accepting a mere prefix.
            if (step.op == Op::byte_set && sets_[step.x][byte]) close(pc + 1, i + 1, next);
        }
        std::swap(current, next);
    }
    // If the loop stopped early, the list is empty and the answer is false.
    for (uint32_t pc : current)
        if (program_[pc].op == Op::match) return true;
    return false;
}

std::string invalid_pattern_message(std::string_view pattern) {
    std::string message = "'";
    message += pattern;
    message += "' is not a valid regular expression.";
    return message;
}

// Syntax refusals quote the pattern in full, while the limit messages shorten it, as such patterns
// can be very long.
std::string refused_pattern_message(std::string_view pattern, NamePattern::Refusal refusal) {
    if (refusal == NamePattern::Refusal::syntax) return invalid_pattern_message(pattern);
    // The start of the pattern, cut on a character boundary so the message stays UTF-8.
    constexpr std::size_t shown = 40;
    std::string message = "'";
    if (pattern.size() <= shown) {
        message += pattern;
    } else {
        // Steps back while the first dropped byte is a UTF-8 continuation byte. If a two-byte
        // character occupies bytes 39 and 40, the cut moves from 40 to 39 and the character is
        // left out whole.
        std::size_t cut = shown;
        while (cut > 0 && (static_cast<unsigned char>(pattern[cut]) & 0xC0) == 0x80) --cut;
        message += pattern.substr(0, cut);
        message += "...";
    }
    if (refusal == NamePattern::Refusal::too_long) {
        message += "' is too long for a name pattern: it would need more than " +
                   std::to_string(NamePattern::max_program_size) + " matching steps.";
    } else {
        message += "' is nested too deeply for a name pattern: at most " + std::to_string(NamePattern::max_nesting) +
                   " levels.";
    }
    return message;
}

}  // namespace tessel
