/*
 * Turns the two sharding settings into a ShardSpec, picks a shard's share out of a case list, and
 * splits NUL-separated names. parse_shard_settings lets through only a total of at least 1 with an
 * index below it; select_shard relies on that and checks neither.
 */
#include "harness/execution/sharding.hpp"

#include <cstdint>

#include "harness/platform/environment.hpp"
#include "harness/platform/unsigned_decimal.hpp"

namespace harness {

namespace {

// The number a setting holds, or the error that names the setting.
Result<std::size_t, ShardSettingError> read_count(const char* name, std::string_view value) {
    // SIZE_MAX is passed as the limit so that the cast below cannot drop digits.
    const auto number = parse_unsigned_decimal(value, SIZE_MAX);
    if (!number) {
        return ShardSettingError{setting_with_value(name, value) + ", should be a number (error: " +
                                 std::string{number_error_reason(number.error())} + ")"};
    }
    return static_cast<std::size_t>(number.value());
}

}  // namespace

std::vector<std::string> split_name_list(std::string_view bytes) {
    std::vector<std::string> names;
    while (!bytes.empty()) {
        // "a\0\0b" yields "a", an empty name and "b". A closing NUL adds nothing, because the loop
        // ends once no bytes are left.
        const std::size_t end = bytes.find('\0');
        names.emplace_back(bytes.substr(0, end));
        if (end == std::string_view::npos)
            break;
        bytes.remove_prefix(end + 1);
    }
    return names;
}

Result<std::optional<ShardSpec>, ShardSettingError> parse_shard_settings(
    std::optional<std::string_view> total, std::optional<std::string_view> index) {
    if (!total && !index)
        return std::optional<ShardSpec>{};
    // Exactly one is set here, so looking at `total` alone tells which one to name as missing.
    if (!total || !index) {
        const char* present = total ? kTotalShardsVar : kShardIndexVar;
        const char* missing = total ? kShardIndexVar : kTotalShardsVar;
        return ShardSettingError{std::string{present} + " is set but " + missing +
                                 " is not; sharding needs both"};
    }

    HARNESS_TRY_ASSIGN(const std::size_t shard_total, read_count(kTotalShardsVar, *total));
    HARNESS_TRY_ASSIGN(const std::size_t shard_index, read_count(kShardIndexVar, *index));
    if (shard_total == 0)
        return ShardSettingError{setting_with_value(kTotalShardsVar, *total) +
                                 ", should be at least 1"};
    // Indexes count from 0: a total of 3 accepts 0, 1 and 2.
    if (shard_index >= shard_total) {
        return ShardSettingError{setting_with_value(kShardIndexVar, *index) + ", should be below " +
                                 kTotalShardsVar + " (" + std::to_string(shard_total) + ")"};
    }
    return std::optional<ShardSpec>{ShardSpec{shard_index, shard_total}};
}

std::vector<const TestCase*> select_shard(const ShardSpec& shard,
                                          std::vector<const TestCase*> cases) {
    std::vector<const TestCase*> share;
    // Steps are checked before they are taken: a total near the largest
    // count would wrap the position around to the front.
    for (std::size_t position = shard.index; position < cases.size();) {
        share.push_back(cases[position]);
        // With 5 cases, index 1 and total 2, positions 1 and 3 are taken; at 3, the 2 remaining
        // are no more than the total, so it stops.
        if (cases.size() - position <= shard.total)
            break;
        position += shard.total;
    }
    return share;
}

}  // namespace harness
