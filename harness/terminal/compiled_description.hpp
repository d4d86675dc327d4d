#pragma once

#include <string_view>
#include "harness/platform/result.hpp"
#include "harness/terminal/terminal_description.hpp"

namespace harness {

// Why a compiled description (term(5)) was not accepted.
enum class DescriptionRejection {
    BadMagic,             // neither 0432 nor 01036
    NegativeSectionSize,  // a header size below -1
    EmptyNames,           // the names section has no byte
    TooManyBooleans,      // more than the 44 standard boolean entries
    TooManyNumbers,       // more than the 39 standard numeric entries
    TooManyStrings,       // more than the 414 standard string offsets
    Truncated,            // the bytes end before the sections the header announces
    NamesNotTerminated,   // the names section does not end in NUL
    NamesNotUtf8,         // the names section is not UTF-8
    StringOutsideTable,   // a string offset beyond the string table
    StringNotTerminated,  // a string without NUL inside the string table
};

// A short English description of the reason, for diagnostics and tests.
std::string_view rejection_reason(DescriptionRejection rejection);

using DescriptionReadResult = Result<TerminalDescription, DescriptionRejection>;

// Reads a compiled description from its bytes: the legacy format (magic 0432,
// 16-bit numbers) and the extended-number format (magic 01036, 32-bit
// numbers). Only the standard capabilities are read; a user-defined section
// after the string table is ignored. Never reads outside `bytes`.
DescriptionReadResult read_compiled_description(std::string_view bytes);

}  // namespace harness
