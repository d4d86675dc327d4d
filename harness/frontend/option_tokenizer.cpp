/*
 * Splits raw arguments into option values and free arguments, using the option table to tell flags
 * from options that take a value. tokenize_arguments walks the list once, left to right; long
 * options and clusters of short ones both end in record, which files the value under the option's
 * row. The first bad argument ends the walk with a message. Repeats are checked only after the
 * walk, so other errors are reported ahead of them. What a value means is not judged here.
 */
#include "harness/frontend/option_tokenizer.hpp"

#include <cstddef>
#include <optional>

#include "harness/platform/utf8.hpp"

namespace harness {

namespace {

std::optional<OptionId> find_option(std::string_view name, bool short_name) {
    const auto table = option_table();
    for (std::size_t row = 0; row < table.size(); ++row) {
        const std::string_view candidate =
            short_name ? table[row].short_name : table[row].long_name;
        // Empty names stand for "none" in the table; without this test an empty name, as in
        // "--=x", would match the first row that lacks one.
        if (!candidate.empty() && candidate == name)
            return static_cast<OptionId>(row);
    }
    return std::nullopt;
}

// The byte length of the character that starts `text`: a whole UTF-8
// sequence when one is there, otherwise a single byte.
std::size_t character_length(std::string_view text) {
    const std::size_t length = utf8_sequence_length(text);
    // At least 1 even for bytes that are not valid UTF-8, so the cluster loop shrinks its text on
    // each pass and comes to an end.
    return length == 0 ? 1 : length;
}

std::string unrecognized(std::string_view name) {
    return "Unrecognized option: '" + std::string{name} + "'";
}

std::string missing_argument(std::string_view name) {
    return "Argument to option '" + std::string{name} + "' missing";
}

}  // namespace

// One list per table row, made up front, so that an OptionId can be used as an index without a
// check.
TokenizedArguments::TokenizedArguments() : occurrences_(option_table().size()) {}

const std::vector<std::string>& TokenizedArguments::values(OptionId id) const {
    return occurrences_[static_cast<std::size_t>(id)];
}

Result<TokenizedArguments, std::string> tokenize_arguments(std::span<const std::string> arguments) {
    TokenizedArguments tokens;
    const auto record = [&](OptionId id, std::string value) {
        tokens.occurrences_[static_cast<std::size_t>(id)].push_back(std::move(value));
    };

    std::size_t next = 0;
    // Takes the following argument as a value, whatever it looks like.
    const auto take_next = [&]() -> std::optional<std::string> {
        if (next >= arguments.size())
            return std::nullopt;
        return arguments[next++];
    };

    while (next < arguments.size()) {
        const std::string_view argument = arguments[next++];

        // An empty argument and a lone "-" count as free arguments, not as options.
        if (argument.empty() || argument == "-" || argument.front() != '-') {
            tokens.free_arguments_.emplace_back(argument);
            continue;
        }

        // The marker itself is dropped, and whatever follows is free, even text such as "--list".
        if (argument == "--") {
            while (next < arguments.size())
                tokens.free_arguments_.push_back(arguments[next++]);
            break;
        }

        if (argument.starts_with("--")) {
            const std::string_view body = argument.substr(2);
            // Only the first "=" splits, so "--skip=a=b" has the value "a=b".
            const std::size_t equals = body.find('=');
            const std::string_view name = body.substr(0, equals);
            std::optional<std::string> attached;
            if (equals != std::string_view::npos)
                attached = std::string{body.substr(equals + 1)};

            // A one-character name after two dashes is looked up among the short names, so "--h"
            // finds the help option.
            const std::optional<OptionId> id = find_option(name, name.size() == 1);
            if (!id)
                return unrecognized(name);
            if (option_spec(*id).arity == OptionArity::Flag) {
                // Tests whether "=" was there, not whether text followed it: "--list=" is refused
                // too.
                if (attached)
                    return "Option '" + std::string{name} + "' does not take an argument";
                record(*id, "");
                continue;
            }
            // An empty value after "=" counts as given, so "--logfile=" does not take the next
            // argument.
            if (!attached)
                attached = take_next();
            if (!attached)
                return missing_argument(name);
            record(*id, std::move(*attached));
            continue;
        }

        // A cluster of short options, e.g. "-qZunstable-options".
        std::string_view cluster = argument.substr(1);
        while (!cluster.empty()) {
            const std::string_view name = cluster.substr(0, character_length(cluster));
            cluster.remove_prefix(name.size());
            const std::optional<OptionId> id = find_option(name, true);
            if (!id)
                return unrecognized(name);
            if (option_spec(*id).arity == OptionArity::Flag) {
                // The empty string marks one occurrence; the repeat check below counts these
                // entries.
                record(*id, "");
                continue;
            }
            std::optional<std::string> value;
            if (!cluster.empty()) {
                value = std::string{cluster};
                // The rest of the cluster was the value, so the loop must not read it as more
                // options. In "-qZunstable-options", q is recorded as a flag and Z takes
                // "unstable-options".
                cluster = {};
            } else {
                value = take_next();
            }
            if (!value)
                return missing_argument(name);
            record(*id, std::move(*value));
        }
    }

    const auto table = option_table();
    // Both spellings share a row, so "-q --quiet" fails with the name "quiet". With several
    // repeated options, the first in table order is reported.
    for (std::size_t row = 0; row < table.size(); ++row) {
        if (table[row].occurrence == OptionOccurrence::Once &&
            tokens.occurrences_[row].size() > 1) {
            return "Option '" + std::string{option_display_name(table[row])} +
                   "' given more than once";
        }
    }
    return tokens;
}

}  // namespace harness
