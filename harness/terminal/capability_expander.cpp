/*
 * Runs a capability string as a program for a small stack machine and returns the bytes it prints,
 * or the first error met. The run loop copies plain bytes to the output and hands each '%' to a
 * dispatcher, whose handlers move numbers between parameters, variables and the stack or append
 * formatted text. All of them share one read position, so a handler must leave it just past its
 * own sequence. An error ends the run at once and drops the output gathered so far. Open
 * conditionals are not recorded anywhere: a branch not taken is passed over by scanning ahead for
 * its end.
 */
#include "harness/terminal/capability_expander.hpp"

#include <array>
#include <limits>
#include <optional>
#include <vector>

#include "harness/platform/utf8.hpp"

namespace harness {

namespace {

// The 'p' operation accepts the digits 1 to 9, so with this size each accepted digit is a valid
// index into params_.
constexpr std::size_t kParamCount = 9;
// One slot per letter; variable_index yields 0 to 25 for either letter case.
constexpr std::size_t kVariableCount = 26;

// Two's-complement arithmetic on 32-bit values without undefined behaviour.
std::int32_t wrap(std::int64_t value) {
    // Keeps the low 32 bits: 2147483647 + 1 is 0x80000000, which reads back as -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// Division and remainder as C defines them, except that a zero divisor gives 0
// and the one overflowing case, the most negative number divided by -1, wraps
// back to the most negative number (remainder 0).
std::int32_t divide(std::int32_t a, std::int32_t b) {
    if (b == 0)
        return 0;
    // The division is done in 64 bits because the overflowing case would be undefined in 32. It
    // truncates toward zero, so -7 / 2 gives -3.
    return wrap(static_cast<std::int64_t>(a) / b);
}

std::int32_t remainder(std::int32_t a, std::int32_t b) {
    if (b == 0)
        return 0;
    // The result takes the sign of the dividend: -7 % 2 gives -1.
    return wrap(static_cast<std::int64_t>(a) % b);
}

// The printf(3) options of one "%[[:]flags][width[.precision]]conversion".
struct FormatOptions {
    bool left = false;       // '-'
    bool plus = false;       // '+'
    bool space = false;      // ' '
    bool alternate = false;  // '#'
    bool zero = false;       // '0' before the width
    // Minimum length of the whole field, sign or prefix included.
    std::size_t width = 0;
    // Absent is not the same as 0: absent means at least one digit, while any given precision,
    // even 0, also turns off zero padding.
    std::optional<std::size_t> precision;
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Formats a number like printf(3) with %d, %o, %x or %X: "d" takes the value
// as signed, the others as its unsigned 32-bit pattern.
void format_number(std::string& out, std::int32_t value, char conversion,
                   const FormatOptions& options) {
    std::string sign_or_prefix;
    std::uint64_t magnitude;
    unsigned base = 10;
    if (conversion == 'd') {
        // Widened first, since the most negative 32-bit number has no positive 32-bit counterpart
        // to negate into.
        const auto wide = static_cast<std::int64_t>(value);
        magnitude = static_cast<std::uint64_t>(wide < 0 ? -wide : wide);
        if (wide < 0) {
            sign_or_prefix = "-";
        } else if (options.plus) {
            sign_or_prefix = "+";
        } else if (options.space) {
            sign_or_prefix = " ";
        }
    } else {
        // The cast to 32 bits keeps the widening from extending the sign: -1 becomes 4294967295
        // and prints as ffffffff with %x.
        magnitude = static_cast<std::uint32_t>(value);
        base = conversion == 'o' ? 8 : 16;
    }

    const char* const digit_set = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string digits;
    // Produces digits from the lowest up, so each goes in front. Zero yields none here and relies
    // on the minimum digit count below.
    for (std::uint64_t rest = magnitude; rest != 0; rest /= base) {
        digits.insert(digits.begin(), digit_set[rest % base]);
    }
    // Without a precision 0 prints as "0"; with "%.0d" it prints no digit at all, and "%.3d" turns
    // 7 into "007".
    const std::size_t min_digits = options.precision.value_or(1);
    if (digits.size() < min_digits)
        digits.insert(0, min_digits - digits.size(), '0');

    if (options.alternate) {
        // The octal marker is a leading zero, added only if padding has not already supplied one:
        // 8 gives "010" for both "%#o" and "%#.3o".
        if (conversion == 'o' && (digits.empty() || digits.front() != '0')) {
            digits.insert(digits.begin(), '0');
        } else if ((conversion == 'x' || conversion == 'X') && magnitude != 0) {
            sign_or_prefix = conversion == 'x' ? "0x" : "0X";
        }
    }

    const std::size_t length = sign_or_prefix.size() + digits.size();
    // Compared before subtracting, because the unsigned difference would wrap to a huge fill when
    // the text is longer than the width.
    const std::size_t fill = options.width > length ? options.width - length : 0;
    // Tested first, so '-' overrides '0'.
    if (options.left) {
        out += sign_or_prefix;
        out += digits;
        out.append(fill, ' ');
    } else if (options.zero && !options.precision) {
        // Zeros go between sign and digits: "%05d" turns -42 into "-0042". With a precision the
        // field is padded with spaces instead, so "%05.3d" turns 7 into "  007".
        out += sign_or_prefix;
        out.append(fill, '0');
        out += digits;
    } else {
        out.append(fill, ' ');
        out += sign_or_prefix;
        out += digits;
    }
}

// One expansion: the capability, its parameters, the stack, the variables and
// the output so far. Every byte of the capability is looked at once at most,
// since conditionals only ever skip forward.
class Expansion {
  public:
    Expansion(std::string_view capability, std::span<const std::int32_t> params)
        : text_(capability) {
        // Parameters beyond the ninth are ignored, and slots without one keep their initial 0.
        for (std::size_t i = 0; i < kParamCount && i < params.size(); ++i)
            params_[i] = params[i];
    }

    // Good for one call per object: it leaves the position at the end of the text and moves the
    // output away.
    ExpansionResult run() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c != '%') {
                out_ += c;
                continue;
            }
            if (auto error = operation())
                return std::move(*error);
        }
        return std::move(out_);
    }

  private:
    using Failure = std::optional<ExpansionError>;

    // Handlers return an empty Failure for success, so one that holds a value means the run must
    // stop.
    static Failure fail(std::string message) { return ExpansionError{std::move(message)}; }

    // The next byte, if any, consumed.
    std::optional<char> next() {
        if (pos_ >= text_.size())
            return std::nullopt;
        return text_[pos_++];
    }

    void push(std::int32_t value) { stack_.push_back(value); }

    // Reports an empty stack instead of inventing a 0; callers turn that into the "stack is empty"
    // error.
    std::optional<std::int32_t> pop() {
        if (stack_.empty())
            return std::nullopt;
        const std::int32_t value = stack_.back();
        stack_.pop_back();
        return value;
    }

    // The operation after a '%'.
    Failure operation() {
        // A capability that ends in a lone '%' fails here.
        const std::optional<char> op = next();
        if (!op)
            return fail("invalid format specifier");
        switch (*op) {
            case '%':
                out_ += '%';
                return {};
            case 'c': {
                const auto value = pop();
                if (!value)
                    return fail("stack is empty");
                // Zero is sent as byte 0x80 instead of NUL. Other values keep their low 8 bits, so
                // 321 (0x141) gives 'A'.
                out_ += *value == 0 ? '\x80' : static_cast<char>(*value & 0xFF);
                return {};
            }
            case 'l': {
                // The stack holds numbers only, so a string length can't be taken. The pop merely
                // decides which of the two errors is reported.
                if (!pop())
                    return fail("stack is empty");
                return fail("a non-str was used with %l");
            }
            // Conversions without flags, width or precision are formatted
            // like those with them.
            case 's':
            case 'd':
            case 'o':
            case 'x':
            case 'X':
            case ':':
            case '#':
            case ' ':
            case '.':
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                // Gives the byte back, since formatted() must see it again as a ':', flag, digit,
                // '.' or conversion letter.
                --pos_;
                return formatted();
            case 'p': {
                const auto digit = next();
                if (!digit || *digit < '1' || *digit > '9')
                    return fail("bad param number");
                push(params_[static_cast<std::size_t>(*digit - '1')]);
                return {};
            }
            case 'P':
                return set_variable();
            case 'g':
                return get_variable();
            case '\'':
                return character_constant();
            case '{':
                return integer_constant();
            case '+':
            case '-':
            case '*':
            case '/':
            case 'm':
            case '&':
            case '|':
            case '^':
            case '=':
            case '<':
            case '>':
            case 'A':
            case 'O':
                return binary(*op);
            case '!':
            case '~': {
                const auto value = pop();
                if (!value)
                    return fail("stack is empty");
                // '!' is logical and '~' bitwise: for 5 they give 0 and -6.
                push(*op == '!' ? (*value == 0 ? 1 : 0) : ~*value);
                return {};
            }
            case 'i':
                // Changes this object's copy, so every later %p1 and %p2 sees the new value. It
                // lets callers pass positions counted from 0 to terminals that count from 1:
                // "%i%p1%d" prints 1 for parameter 0.
                params_[0] = wrap(static_cast<std::int64_t>(params_[0]) + 1);
                params_[1] = wrap(static_cast<std::int64_t>(params_[1]) + 1);
                return {};
            // No action when executed; skip_branch uses them to find where a conditional starts
            // and ends.
            case '?':
            case ';':
                return {};
            case 't': {
                const auto condition = pop();
                if (!condition)
                    return fail("stack is empty");
                // A true condition simply runs on into the then-part.
                if (*condition == 0)
                    skip_branch(true);
                return {};
            }
            case 'e':
                // Running into "%e" means the branch before it was executed, so the rest up to the
                // matching "%;" is passed over. This also makes else-if chains work: a false test
                // resumes after the next "%e", where another condition may follow.
                skip_branch(false);
                return {};
            default:
                // pos_ is already past the operator's first byte, hence the step back to where its
                // character starts.
                return fail("unrecognized format option " + character_at(pos_ - 1));
        }
    }

    // The UTF-8 character that starts at `at`, or U+FFFD when the bytes there
    // are not one, so that messages stay valid text.
    std::string character_at(std::size_t at) const {
        const std::size_t length = utf8_sequence_length(text_.substr(at));
        if (length == 0)
            return "\xEF\xBF\xBD";
        return std::string{text_.substr(at, length)};
    }

    // "%[[:]flags][width[.precision]]conversion" with the '%' consumed.
    Failure formatted() {
        // Parsing moves through these parts in this order and never back, so a flag after the
        // width is an error.
        enum class Part { Flags, Width, Precision };
        FormatOptions options;
        Part part = Part::Flags;
        // The index is in range because operation() has just stepped back over a byte it had read.
        if (text_[pos_] == ':')
            ++pos_;  // lets '-' and '+' be flags, not operators
        for (;;) {
            const auto c = next();
            if (!c)
                return fail("invalid format specifier");
            switch (*c) {
                // Accepted in whatever part parsing has reached, so a bare "%d" ends on its first
                // byte with default options.
                case 'd':
                case 'o':
                case 'x':
                case 'X': {
                    const auto value = pop();
                    if (!value)
                        return fail("stack is empty");
                    format_number(out_, *value, *c, options);
                    return {};
                }
                case 's':
                    if (!pop())
                        return fail("stack is empty");
                    return fail("non-number on stack with %s");
                case '.':
                    if (part == Part::Precision)
                        return fail("invalid format specifier");
                    part = Part::Precision;
                    // A '.' with no digits after it therefore counts as precision 0, as in printf.
                    options.precision = 0;
                    continue;
                default:
                    break;
            }
            // '0' is a flag only before the width starts: in "%05d" it is the flag, in "%10d" the
            // second digit of the width.
            if (part == Part::Flags) {
                switch (*c) {
                    case '-':
                        options.left = true;
                        continue;
                    case '+':
                        options.plus = true;
                        continue;
                    case ' ':
                        options.space = true;
                        continue;
                    case '#':
                        options.alternate = true;
                        continue;
                    case '0':
                        options.zero = true;
                        continue;
                    default:
                        break;
                }
            }
            if (!is_digit(*c))
                return fail("invalid format specifier");
            const auto digit = static_cast<std::size_t>(*c - '0');
            if (part == Part::Precision) {
                *options.precision = *options.precision * 10 + digit;
                // Checked after every digit, so the value never exceeds 9999 * 10 + 9 = 99999 and
                // can't overflow, however many digits follow.
                if (*options.precision > kMaxFormatField)
                    return fail("format precision overflow");
            } else {
                part = Part::Width;
                options.width = options.width * 10 + digit;
                if (options.width > kMaxFormatField)
                    return fail("format width overflow");
            }
        }
    }

    // Picks a slot and its bank: lowercase letters use the dynamic bank, uppercase the static one,
    // so 'a' and 'A' are separate variables. is_static is written only when an index is returned.
    std::optional<std::size_t> variable_index(std::optional<char> name, bool& is_static) const {
        if (!name)
            return std::nullopt;
        if (*name >= 'a' && *name <= 'z') {
            is_static = false;
            return static_cast<std::size_t>(*name - 'a');
        }
        if (*name >= 'A' && *name <= 'Z') {
            is_static = true;
            return static_cast<std::size_t>(*name - 'A');
        }
        return std::nullopt;
    }

    Failure set_variable() {
        bool is_static = false;
        const auto index = variable_index(next(), is_static);
        if (!index)
            return fail("bad variable name in %P");
        // Popped after the name is checked, so a bad name is reported even when the stack is empty
        // too.
        const auto value = pop();
        if (!value)
            return fail("stack is empty");
        (is_static ? static_variables_ : dynamic_variables_)[*index] = *value;
        return {};
    }

    Failure get_variable() {
        bool is_static = false;
        const auto index = variable_index(next(), is_static);
        if (!index)
            return fail("bad variable name in %g");
        // A variable that was never set reads as 0.
        push((is_static ? static_variables_ : dynamic_variables_)[*index]);
        return {};
    }

    // "%'c'": the byte c as an unsigned number.
    Failure character_constant() {
        const auto c = next();
        const auto close = next();
        // The constant may be any byte, even a quote or '%'. At the end of the text `close` is
        // empty, which compares unequal to the quote.
        if (!c || close != '\'')
            return fail("malformed character constant");
        // Without the cast a byte such as 0xE9 could become a negative number where char is
        // signed, instead of 233.
        push(static_cast<unsigned char>(*c));
        return {};
    }

    // "%{nn}": a decimal number of at most 2147483647.
    Failure integer_constant() {
        std::int64_t value = 0;
        for (;;) {
            const auto c = next();
            // Comes before the digit check, so "%{}" pushes 0. A minus sign is not a digit and
            // fails.
            if (c == '}')
                break;
            if (!c || !is_digit(*c))
                return fail("malformed integer constant");
            value = value * 10 + (*c - '0');
            // Checking each digit keeps the 64-bit value far from its own limit.
            if (value > std::numeric_limits<std::int32_t>::max()) {
                return fail("int constant too large");
            }
        }
        push(static_cast<std::int32_t>(value));
        return {};
    }

    // push(pop() op pop()) with the operands in written order: "%{7}%{2}%-"
    // gives 5.
    Failure binary(char op) {
        // The top of the stack is the right operand, so it must come off first; swapping the pops
        // would reverse '-', '/', 'm', '<' and '>'.
        const auto b = pop();
        const auto a = pop();
        if (!a || !b)
            return fail("stack is empty");
        // Sums, differences and products of two 32-bit numbers fit in 64 bits, so wrap() receives
        // the exact result.
        const std::int64_t x = *a;
        const std::int64_t y = *b;
        switch (op) {
            case '+':
                push(wrap(x + y));
                break;
            case '-':
                push(wrap(x - y));
                break;
            case '*':
                push(wrap(x * y));
                break;
            case '/':
                push(divide(*a, *b));
                break;
            case 'm':
                push(remainder(*a, *b));
                break;
            case '&':
                push(*a & *b);
                break;
            case '|':
                push(*a | *b);
                break;
            case '^':
                push(*a ^ *b);
                break;
            case '=':
                push(x == y ? 1 : 0);
                break;
            case '<':
                push(x < y ? 1 : 0);
                break;
            case '>':
                push(x > y ? 1 : 0);
                break;
            case 'A':
                // Both operands were computed before this point, so there is no short circuit. The
                // result is 1 or 0, unlike the bitwise '&'.
                push(x != 0 && y != 0 ? 1 : 0);
                break;
            case 'O':
                push(x != 0 || y != 0 ? 1 : 0);
                break;
            default:
                break;
        }
        return {};
    }

    // Skips forward over a branch of "%? .. %t .. %e .. %;", stepping over
    // nested conditionals. After a false condition (`to_else`) execution
    // resumes after the matching "%e" or "%;"; after a then-part, only after
    // the matching "%;". Without a match the capability simply ends.
    void skip_branch(bool to_else) {
        // Number of nested conditionals open at this point. Skipping "A%?%p2%tB%eC%;D%eE%;" to its
        // else raises it to 1 at "%?", ignores the inner "%e", returns to 0 at the inner "%;" and
        // stops after the outer "%e", before E.
        std::size_t depth = 0;
        while (pos_ < text_.size()) {
            if (text_[pos_++] != '%')
                continue;
            if (pos_ >= text_.size())
                return;
            // Takes the byte after '%' along with it, so in "%%e" the second '%' can't pair with
            // the 'e'.
            const char c = text_[pos_++];
            if (c == '?') {
                ++depth;
            } else if (c == ';') {
                // Also ends a skip to the else-part, for conditionals that have none.
                if (depth == 0)
                    return;
                --depth;
            } else if (c == 'e' && to_else && depth == 0) {
                return;
            }
        }
    }

    // A view, so the caller's bytes must outlive the run.
    std::string_view text_;
    std::size_t pos_ = 0;
    std::array<std::int32_t, kParamCount> params_{};
    std::array<std::int32_t, kVariableCount> static_variables_{};
    std::array<std::int32_t, kVariableCount> dynamic_variables_{};
    std::vector<std::int32_t> stack_;
    std::string out_;
};

}  // namespace

ExpansionResult expand_capability(std::string_view capability,
                                  std::span<const std::int32_t> params) {
    // A new object for every call, so neither static nor dynamic variables carry over to the next
    // expansion.
    return Expansion(capability, params).run();
}

}  // namespace harness
