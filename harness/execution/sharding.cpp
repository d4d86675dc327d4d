#include "harness/execution/sharding.hpp"

#include <cstdint>
#include <utility>

#include "harness/platform/unsigned_decimal.hpp"

namespace harness {

namespace {

std::string quoted_setting(const char* name, std::string_view value) {
    return std::string{name} + " is `" + std::string{value} + "`";
}

// The number a setting holds, or the error that names the setting.
std::variant<std::size_t, ShardSettingError> read_count(const char* name, std::string_view value) {
    const auto number = parse_unsigned_decimal(value, SIZE_MAX);
    if (const auto* error = std::get_if<NumberError>(&number)) {
        return ShardSettingError{quoted_setting(name, value) + ", should be a number (error: " +
                                 std::string{number_error_reason(*error)} + ")"};
    }
    return static_cast<std::size_t>(std::get<std::uint64_t>(number));
}

}  // namespace

std::variant<std::optional<ShardSpec>, ShardSettingError> parse_shard_settings(
    std::optional<std::string_view> total, std::optional<std::string_view> index) {
    if (!total && !index)
        return std::optional<ShardSpec>{};
    if (!total || !index) {
        const char* present = total ? kTotalShardsVar : kShardIndexVar;
        const char* missing = total ? kShardIndexVar : kTotalShardsVar;
        return ShardSettingError{std::string{present} + " is set but " + missing +
                                 " is not; sharding needs both"};
    }

    const auto total_count = read_count(kTotalShardsVar, *total);
    if (const auto* error = std::get_if<ShardSettingError>(&total_count))
        return *error;
    const auto index_count = read_count(kShardIndexVar, *index);
    if (const auto* error = std::get_if<ShardSettingError>(&index_count))
        return *error;

    const std::size_t shard_total = std::get<std::size_t>(total_count);
    const std::size_t shard_index = std::get<std::size_t>(index_count);
    if (shard_total == 0)
        return ShardSettingError{quoted_setting(kTotalShardsVar, *total) +
                                 ", should be at least 1"};
    if (shard_index >= shard_total) {
        return ShardSettingError{quoted_setting(kShardIndexVar, *index) + ", should be below " +
                                 kTotalShardsVar + " (" + std::to_string(shard_total) + ")"};
    }
    return std::optional<ShardSpec>{ShardSpec{shard_index, shard_total}};
}

std::vector<TestCase> select_shard(const ShardSpec& shard, std::vector<TestCase> cases) {
    std::vector<TestCase> share;
    for (std::size_t position = shard.index; position < cases.size(); position += shard.total)
        share.push_back(std::move(cases[position]));
    return share;
}

}  // namespace harness
