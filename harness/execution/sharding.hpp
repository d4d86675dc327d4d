#pragma once

// Spreading the selected cases of one run over several processes, as test
// runners that shard a test executable do: each process is told the number
// of shards and its own index and runs only its share.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/core/run_options.hpp"
#include "harness/platform/environment_names.hpp"
#include "harness/platform/result.hpp"
#include "harness/registration.hpp"

namespace harness {

// The names of a name file's contents; a last name without its NUL counts.
std::vector<std::string> split_name_list(std::string_view bytes);

// Why the two settings do not describe a shard; `message` goes after "error: ".
struct ShardSettingError {
    std::string message;
    friend bool operator==(const ShardSettingError&, const ShardSettingError&) = default;
};

// The shard described by the values of the total and index settings (absent
// when unset). Neither set: no sharding. Both must be set, both decimal
// numbers, the total at least 1 and the index below it.
Result<std::optional<ShardSpec>, ShardSettingError> parse_shard_settings(
    std::optional<std::string_view> total, std::optional<std::string_view> index);

// The cases of the shard: those at positions p of `cases` with
// p % total == index, in their order. Every case of `cases` lands in exactly
// one of the `total` shards.
std::vector<const TestCase*> select_shard(const ShardSpec& shard,
                                          std::vector<const TestCase*> cases);

}  // namespace harness
