/*
 * Decodes the bytes of a compiled terminfo entry into a TerminalDescription. read_header checks
 * the fixed 12-byte header first; read_compiled_description then derives the section offsets from
 * it and compares their end with the input length once. After that the sections are indexed
 * without further bounds checks, except for string offsets, which come from the data and are
 * checked one by one. An entry's position in its section selects its name, so the count limits in
 * read_header also keep the lookups in the name arrays in range. The first problem found ends the
 * read, and no partial description is returned.
 */
#include "harness/terminal/compiled_description.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

#include "harness/platform/utf8.hpp"
#include "harness/terminal/capability_names.hpp"

namespace harness {

namespace {

// Both magics are octal and stored low byte first: 0432 is 0x011A, bytes 1A 01, and 01036 is
// 0x021E, bytes 1E 02.
constexpr std::uint16_t kLegacyMagic = 0432;           // 16-bit numbers
constexpr std::uint16_t kExtendedNumberMagic = 01036;  // 32-bit numbers
constexpr std::size_t kHeaderSize = 12;                // magic + five section sizes

// Read as signed 16-bit numbers these are -1 and -2. A string table holds at most 32767 bytes, so
// neither value can be a real offset.
constexpr std::uint16_t kAbsentString = 0xFFFF;
constexpr std::uint16_t kEmptyString = 0xFFFE;

// Low byte first: the bytes 1A 01 give 0x011A. The casts to uint8_t keep a byte of 0x80 or more
// from being sign-extended where char is signed. The caller must ensure that at + 1 lies inside
// the bytes.
std::uint16_t u16_at(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

// The high half is widened before the shift; a uint16_t would be promoted to int, and shifting
// that by 16 could overflow it.
std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(u16_at(bytes, at)) |
           static_cast<std::uint32_t>(u16_at(bytes, at + 2)) << 16;
}

// The section sizes of the header, validated: -1 counts as 0.
struct Header {
    std::size_t names_size;
    std::size_t boolean_count;
    std::size_t number_count;
    std::size_t string_count;
    std::size_t table_size;
    std::size_t number_width;  // bytes per numeric entry: 2 or 4
};

Result<Header, DescriptionRejection> read_header(std::string_view bytes) {
    if (bytes.size() < kHeaderSize)
        return DescriptionRejection::Truncated;

    Header header{};
    switch (u16_at(bytes, 0)) {
        case kLegacyMagic:
            header.number_width = 2;
            break;
        case kExtendedNumberMagic:
            header.number_width = 4;
            break;
        default:
            return DescriptionRejection::BadMagic;
    }

    std::size_t sizes[5];
    for (std::size_t i = 0; i < 5; ++i) {
        // The signed view turns 0xFFFF into -1 and caps every size at 32767. The last round reads
        // bytes 10 and 11, the end of the header.
        const auto value = static_cast<std::int16_t>(u16_at(bytes, 2 + 2 * i));
        if (value < -1)
            return DescriptionRejection::NegativeSectionSize;
        sizes[i] = value == -1 ? 0 : static_cast<std::size_t>(value);
    }
    header.names_size = sizes[0];
    header.boolean_count = sizes[1];
    header.number_count = sizes[2];
    header.string_count = sizes[3];
    header.table_size = sizes[4];

    // The caller subtracts 1 from this size to leave out the terminator, which would wrap around
    // at 0.
    if (header.names_size == 0)
        return DescriptionRejection::EmptyNames;
    // The three counts later index the name arrays, so a larger one would read past their end.
    if (header.boolean_count > kBooleanCapabilityCount) {
        return DescriptionRejection::TooManyBooleans;
    }
    if (header.number_count > kNumericCapabilityCount)
        return DescriptionRejection::TooManyNumbers;
    if (header.string_count > kStringCapabilityCount)
        return DescriptionRejection::TooManyStrings;
    return header;
}

// Keeps empty pieces: "a||b" gives three names, the middle one empty, and an empty input gives one
// empty name. The result therefore has at least one element.
std::vector<std::string> split_names(std::string_view names) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = names.find('|', start);
        if (bar == std::string_view::npos) {
            out.emplace_back(names.substr(start));
            return out;
        }
        out.emplace_back(names.substr(start, bar - start));
        start = bar + 1;
    }
}

}  // namespace

std::string_view rejection_reason(DescriptionRejection rejection) {
    switch (rejection) {
        case DescriptionRejection::BadMagic:
            return "unknown magic number";
        case DescriptionRejection::NegativeSectionSize:
            return "section size below -1";
        case DescriptionRejection::EmptyNames:
            return "empty names section";
        case DescriptionRejection::TooManyBooleans:
            return "too many boolean capabilities";
        case DescriptionRejection::TooManyNumbers:
            return "too many numeric capabilities";
        case DescriptionRejection::TooManyStrings:
            return "too many string capabilities";
        case DescriptionRejection::Truncated:
            return "file shorter than its header announces";
        case DescriptionRejection::NamesNotTerminated:
            return "names section not terminated by NUL";
        case DescriptionRejection::NamesNotUtf8:
            return "names section not valid UTF-8";
        case DescriptionRejection::StringOutsideTable:
            return "string offset outside the string table";
        case DescriptionRejection::StringNotTerminated:
            return "string not terminated inside the string table";
    }
    // Reached only by a value that is no enumerator. Without a default label in the switch,
    // compilers can warn when a new enumerator has no case.
    return "unknown rejection";
}

DescriptionReadResult read_compiled_description(std::string_view bytes) {
    const auto header_or_rejection = read_header(bytes);
    if (!header_or_rejection)
        return header_or_rejection.error();
    const Header& header = header_or_rejection.value();

    // Section offsets. Every size is at most 32767, so nothing here overflows.
    const std::size_t names_at = kHeaderSize;
    const std::size_t booleans_at = names_at + header.names_size;
    // With 5 name bytes and 2 booleans, the booleans start at 17 and end at 19, so the numbers
    // start at 20. Three 2-byte numbers then put the string offsets at 26.
    std::size_t numbers_at = booleans_at + header.boolean_count;
    if (numbers_at % 2 != 0)
        ++numbers_at;  // numbers start on an even byte
    const std::size_t strings_at = numbers_at + header.number_count * header.number_width;
    const std::size_t table_at = strings_at + header.string_count * 2;
    const std::size_t end = table_at + header.table_size;
    // This one check covers every fixed index used below; bytes beyond the end are accepted.
    if (bytes.size() < end)
        return DescriptionRejection::Truncated;

    TerminalDescription description;

    const std::string_view names = bytes.substr(names_at, header.names_size - 1);
    if (bytes[names_at + header.names_size - 1] != '\0') {
        return DescriptionRejection::NamesNotTerminated;
    }
    if (!is_valid_utf8(names))
        return DescriptionRejection::NamesNotUtf8;
    description.names = split_names(names);

    for (std::size_t i = 0; i < header.boolean_count; ++i) {
        // Only the value 1 adds a flag. Others leave the name out of the map, so no flag is ever
        // stored as false.
        if (bytes[booleans_at + i] == 1) {
            description.flags.emplace(kBooleanCapabilityNames[i], true);
        }
    }

    for (std::size_t i = 0; i < header.number_count; ++i) {
        const std::size_t at = numbers_at + i * header.number_width;
        if (header.number_width == 2) {
            const std::uint16_t value = u16_at(bytes, at);
            // All bits set marks an absent number. It gets no map entry, which keeps it distinct
            // from a stored 0.
            if (value == 0xFFFF)
                continue;
            description.numbers.emplace(kNumericCapabilityNames[i], value);
        } else {
            const std::uint32_t value = u32_at(bytes, at);
            if (value == 0xFFFFFFFF)
                continue;
            description.numbers.emplace(kNumericCapabilityNames[i], value);
        }
    }

    // Searching within this view rather than in all the bytes keeps a string from running on into
    // data behind the table.
    const std::string_view table = bytes.substr(table_at, header.table_size);
    for (std::size_t i = 0; i < header.string_count; ++i) {
        const std::uint16_t offset = u16_at(bytes, strings_at + 2 * i);
        if (offset == kAbsentString)
            continue;
        // Stays empty for kEmptyString, so the capability is stored as present but empty, unlike
        // an absent one, which gets no entry.
        std::string value;
        if (offset != kEmptyString) {
            if (offset >= table.size())
                return DescriptionRejection::StringOutsideTable;
            // Each string is copied from its offset to the next NUL, so offsets may share a string
            // or point into the tail of another one.
            const std::size_t nul = table.find('\0', offset);
            if (nul == std::string_view::npos)
                return DescriptionRejection::StringNotTerminated;
            value.assign(table.substr(offset, nul - offset));
        }
        description.strings.emplace(kStringCapabilityNames[i], std::move(value));
    }

    return description;
}

}  // namespace harness
