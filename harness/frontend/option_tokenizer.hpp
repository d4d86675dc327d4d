#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <vector>
#include "harness/platform/result.hpp"

#include "harness/frontend/option_table.hpp"

namespace harness {

// The command line split into free arguments and options.
class TokenizedArguments {
  public:
    TokenizedArguments();

    // Whether the option was given at least once.
    bool given(OptionId id) const { return !values(id).empty(); }
    // The value of its last occurrence; only for value options that were given.
    const std::string& value(OptionId id) const { return values(id).back(); }
    // One entry per occurrence, in command-line order; flags record "".
    const std::vector<std::string>& values(OptionId id) const;

    const std::vector<std::string>& free_arguments() const { return free_arguments_; }

  private:
    friend Result<TokenizedArguments, std::string> tokenize_arguments(
        std::span<const std::string> arguments);

    std::vector<std::string> free_arguments_;
    std::vector<std::vector<std::string>> occurrences_;  // indexed by OptionId
};

// Splits the arguments that follow the program name by the rules of the
// option table. Answers the tokens, or the message of the first failure.
Result<TokenizedArguments, std::string> tokenize_arguments(std::span<const std::string> arguments);

}  // namespace harness
