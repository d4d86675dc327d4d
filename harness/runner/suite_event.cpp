/*
 * Reads one line into members and turns these into a typed event, or into none as soon as
 * something does not fit. Control runs from `parse_suite_event` through `split_members`, which
 * drives a `LineReader` over the text, to a `Members` table that `suite_line` or `test_line` then
 * questions by name. The syntax is fixed down to the single spaces around braces, colons and
 * commas. Members that nobody asks for are ignored once they have been split off. Strings in the
 * resulting event are its own and do not depend on the line.
 */
#include "harness/runner/suite_event.hpp"

#include <charconv>
#include <vector>

#include "harness/platform/unsigned_decimal.hpp"

namespace harness::runner {

namespace {

// One member of an event line. Strings are unescaped; numbers and the words
// true and false are kept as written.
struct Member {
    // A view into the line being parsed, so a member must not outlive that line's text; the value
    // is a copy.
    std::string_view key;
    bool is_text = false;
    std::string value;
};

// Encodes by size into one to four bytes: the lead byte tells the length, and each later byte
// carries six bits. For example 0x20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// A cursor over one line. `at_` never passes the line's end, which `substr` and the subtraction in
// `hex4` rely on.
class LineReader {
  public:
    explicit LineReader(std::string_view line) : line_(line) {}

    // Moves past `piece` only when it comes next, so a failed call costs nothing and the caller
    // may try another form. Near the end the compared part is shorter and simply differs.
    bool take(std::string_view piece) {
        if (line_.substr(at_, piece.size()) != piece)
            return false;
        at_ += piece.size();
        return true;
    }

    bool at_end() const { return at_ == line_.size(); }

    // A JSON string; the suite escapes exactly the bytes that JSON requires.
    bool text(std::string& out) {
        // A value without an opening quote leaves the position as it was, so `split_members` can
        // read the same place with `bare`.
        if (!take("\""))
            return false;
        for (;;) {
            const std::size_t stop = line_.find_first_of("\"\\", at_);
            if (stop == std::string_view::npos)
                return false;
            // A raw control byte may not stand inside a JSON string, so such a line is refused
            // instead of being copied on.
            for (std::size_t i = at_; i < stop; ++i) {
                if (static_cast<unsigned char>(line_[i]) < 0x20)
                    return false;
            }
            out.append(line_.substr(at_, stop - at_));
            at_ = stop + 1;
            if (line_[stop] == '"')
                return true;
            // The backslash was the line's last byte, so there is no escape character to read.
            if (at_ >= line_.size())
                return false;
            const char escape = line_[at_++];
            switch (escape) {
                case '"':
                case '\\':
                case '/':
                    out.push_back(escape);
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 'u': {
                    std::uint32_t code = 0;
                    if (!hex4(code))
                        return false;
                    if (code >= 0xD800 && code < 0xDC00) {
                        std::uint32_t low = 0;
                        if (!take("\\u") || !hex4(low) || low < 0xDC00 || low >= 0xE000)
                            return false;
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(out, code);
                    break;
                }
                default:
                    return false;
            }
        }
    }

    // A number or a word, up to the next ", " or " }".
    bool bare(std::string& out) {
        const std::size_t start = at_;
        while (at_ < line_.size() && line_[at_] != ',' && line_[at_] != ' ')
            ++at_;
        out.assign(line_.substr(start, at_ - start));
        // A coarse check by character only: "1.2.3" or "tru" passes here and is refused later by
        // the getter that asks for a number or a flag. A minus sign is not in the set, so negative
        // numbers fail at once.
        return !out.empty() && out.find_first_not_of("0123456789.truefals") == std::string::npos;
    }

    bool key(std::string_view& out) {
        if (!take("\""))
            return false;
        const std::size_t stop = line_.find('"', at_);
        if (stop == std::string_view::npos)
            return false;
        // Keys are taken raw, with no unescaping: the first quote ends them.
        out = line_.substr(at_, stop - at_);
        at_ = stop + 1;
        return take(": ");
    }

  private:
    bool hex4(std::uint32_t& code) {
        if (line_.size() - at_ < 4)
            return false;
        const auto [end, error] =
            std::from_chars(line_.data() + at_, line_.data() + at_ + 4, code, 16);
        // `from_chars` stops without an error at the first character that is no hex digit, as
        // after "12" in "12g4", so the end is compared too. The position moves only on success.
        if (error != std::errc{} || end != line_.data() + at_ + 4)
            return false;
        at_ += 4;
        return true;
    }

    std::string_view line_;
    std::size_t at_ = 0;
};

// Splits `{ "type": "suite", "event": "ok" }` into two members in their order on the line. An
// empty object fails at its first key, text after the closing brace is refused, and "type" has to
// come first.
std::optional<std::vector<Member>> split_members(std::string_view line) {
    LineReader reader{line};
    if (!reader.take("{ "))
        return std::nullopt;
    std::vector<Member> members;
    for (;;) {
        Member member;
        if (!reader.key(member.key))
            return std::nullopt;
        std::string value;
        if (reader.text(value)) {
            member.is_text = true;
        } else if (!reader.bare(value)) {
            return std::nullopt;
        }
        member.value = std::move(value);
        members.push_back(std::move(member));
        if (reader.take(" }"))
            break;
        if (!reader.take(", "))
            return std::nullopt;
    }
    if (!reader.at_end() || members.empty() || members.front().key != "type")
        return std::nullopt;
    return members;
}

// Typed lookup over the split members. The getters return none both for a missing member and for
// one of the wrong kind; callers for which absence is fine ask `find` first to tell the two apart.
class Members {
  public:
    explicit Members(std::vector<Member> members) : members_(std::move(members)) {}

    // With a duplicate key the first one wins. The pointer is valid as long as this object.
    const Member* find(std::string_view key) const {
        for (const Member& member : members_) {
            if (member.key == key)
                return &member;
        }
        return nullptr;
    }
    std::optional<std::string> text(std::string_view key) const {
        const Member* member = find(key);
        if (member == nullptr || !member->is_text)
            return std::nullopt;
        return member->value;
    }
    std::optional<std::uint64_t> count(std::string_view key) const {
        const Member* member = find(key);
        if (member == nullptr || member->is_text)
            return std::nullopt;
        const auto number = parse_unsigned_decimal(member->value);
        // `front()` has a character to read, because `bare` refuses an empty value.
        if (!number || member->value.front() == '+')
            return std::nullopt;
        return number.value();
    }
    std::optional<double> seconds(std::string_view key) const {
        const Member* member = find(key);
        if (member == nullptr || member->is_text)
            return std::nullopt;
        double value = 0;
        const std::string& text = member->value;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole value must be the number: "1.2.3" parses as 1.2 with ".3" left over and gives
        // none.
        if (error != std::errc{} || end != text.data() + text.size())
            return std::nullopt;
        return value;
    }
    std::optional<bool> flag(std::string_view key) const {
        const Member* member = find(key);
        if (member == nullptr || member->is_text)
            return std::nullopt;
        if (member->value == "true")
            return true;
        if (member->value == "false")
            return false;
        return std::nullopt;
    }

  private:
    std::vector<Member> members_;
};

std::optional<SuiteEvent> suite_line(const Members& members, const std::string& event) {
    if (event == "started") {
        const auto count = members.count("test_count");
        if (!count)
            return std::nullopt;
        RunStarted started{*count, std::nullopt};
        // The seed may be absent, but one that is present and unreadable makes the whole line no
        // event.
        if (members.find("shuffle_seed") != nullptr) {
            started.shuffle_seed = members.count("shuffle_seed");
            if (!started.shuffle_seed)
                return std::nullopt;
        }
        return started;
    }
    if (event == "ok" || event == "failed") {
        // The two counts must be there and readable for the line to be accepted, though their
        // values are not passed on.
        if (!members.count("passed") || !members.count("failed"))
            return std::nullopt;
        return RunFinished{event == "ok"};
    }
    if (event == "discovery")
        return DiscoveryStarted{};
    if (event == "completed") {
        const auto total = members.count("total");
        if (!total)
            return std::nullopt;
        return DiscoveryFinished{*total};
    }
    return std::nullopt;
}

// Handles both types that carry a name. A discovery line may be of either type, while the events
// after it belong to "test" alone, which is why the type is checked only between the two.
std::optional<SuiteEvent> test_line(const Members& members, const std::string& type,
                                    const std::string& event) {
    std::optional<std::string> name = members.text("name");
    if (!name)
        return std::nullopt;
    if (event == "discovered") {
        CaseDiscovered found;
        found.name = std::move(*name);
        found.benchmark = type == "benchmark";
        const auto ignore = members.flag("ignore");
        auto ignore_message = members.text("ignore_message");
        auto source_path = members.text("source_path");
        const auto line = members.count("start_line");
        if (!ignore || !ignore_message || !source_path || !line || *line > UINT32_MAX)
            return std::nullopt;
        found.ignore = *ignore;
        found.ignore_message = std::move(*ignore_message);
        found.source_path = std::move(*source_path);
        found.start_line = static_cast<std::uint32_t>(*line);
        return found;
    }
    if (type != "test")
        return std::nullopt;
    if (event == "started")
        return CaseStarted{std::move(*name)};
    if (event == "timeout")
        return CaseOverdue{std::move(*name)};
    CaseResult result;
    result.name = std::move(*name);
    if (event == "ok") {
        result.word = ResultWord::ok;
    } else if (event == "failed") {
        result.word = ResultWord::failed;
    } else if (event == "ignored") {
        result.word = ResultWord::ignored;
    } else {
        return std::nullopt;
    }
    // Optional in the same way as the shuffle seed: absent leaves the time unset, malformed
    // refuses the line.
    if (members.find("exec_time") != nullptr) {
        result.exec_time = members.seconds("exec_time");
        if (!result.exec_time)
            return std::nullopt;
    }
    // Missing output or text is no error and becomes an empty string. When both "message" and
    // "reason" are present, "message" is taken.
    result.output = members.text("stdout").value_or("");
    if (auto message = members.text("message")) {
        result.message = std::move(*message);
    } else if (auto reason = members.text("reason")) {
        result.message = std::move(*reason);
    }
    return result;
}

}  // namespace

std::optional<SuiteEvent> parse_suite_event(std::string_view line) {
    auto split = split_members(line);
    if (!split)
        return std::nullopt;
    const Members members{std::move(*split)};
    const std::optional<std::string> type = members.text("type");
    if (!type)
        return std::nullopt;
    // Decided before "event" is looked up, since a bench line is accepted without that member. Its
    // other members are not examined, only the name is kept.
    if (*type == "bench") {
        auto name = members.text("name");
        if (!name)
            return std::nullopt;
        return BenchResult{std::move(*name)};
    }
    const std::optional<std::string> event = members.text("event");
    if (!event)
        return std::nullopt;
    if (*type == "suite")
        return suite_line(members, *event);
    if (*type == "test" || *type == "benchmark")
        return test_line(members, *type, *event);
    return std::nullopt;
}

}  // namespace harness::runner
