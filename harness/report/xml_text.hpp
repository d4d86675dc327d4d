#pragma once

#include <string>
#include <string_view>

namespace harness {

// Text that XML 1.0 can carry: the bytes decoded as UTF-8 with every invalid
// sequence replaced by U+FFFD, and every character XML 1.0 forbids even as a
// reference (C0 controls other than tab, line feed and carriage return;
// U+FFFE; U+FFFF) replaced by U+FFFD as well.
std::string xml_safe_text(std::string_view bytes);

// The bytes as the value of a double-quoted attribute, made XML-safe first:
// `&` `<` `"` become entity references, and line feed, carriage return and
// tab become character references (&#xA; &#xD; &#x9;) so that the document
// stays on one line and attribute-value normalisation keeps them.
std::string encode_xml_attribute(std::string_view bytes);

// The captured output of a case as element content: the XML-safe text in
// CDATA sections, "]]>" and "<?" split across two sections, every line feed
// written as &#xA; between sections, and no empty section between adjacent
// line feeds. Reads back as exactly the XML-safe text.
std::string wrap_in_cdata(std::string_view bytes);

}  // namespace harness
