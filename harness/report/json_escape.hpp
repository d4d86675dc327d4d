#pragma once

#include <string>
#include <string_view>

namespace harness {

// The text with the bytes JSON strings cannot hold as they are escaped: the
// double quote, the backslash, the C0 control bytes and 0x7F. The short forms
// \b \t \n \f \r are used where they exist, \u00xx (lowercase hex) otherwise.
// Every other byte, including every byte of a multi-byte UTF-8 sequence, is
// copied unchanged. The caller supplies well-formed UTF-8 when the result must
// be valid JSON (see decode_utf8_lossy).
std::string escape_json_text(std::string_view text);

// The same, appended to `out`.
void append_escaped_json_text(std::string& out, std::string_view text);

}  // namespace harness
