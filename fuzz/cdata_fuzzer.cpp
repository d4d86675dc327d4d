// The CDATA form of any bytes is well-formed element content on one line:
// only sections and line-feed references at the top level, every section
// closed, no "]]>" inside a section, no "<?" and no line feed anywhere, only
// XML 1.0 characters; and it reads back as the XML-safe text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "harness/platform/utf8.hpp"
#include "harness/report/xml_text.hpp"

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

// Decodes the well-formed UTF-8 character at `i` (advancing `i`), or aborts.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = at(i);
    std::size_t length = 1;
    std::uint32_t code = lead;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        require(lead < 0x80);
    }
    require(i + length <= s.size());
    for (std::size_t k = 1; k < length; ++k) {
        require((at(i + k) & 0xC0) == 0x80);
        code = (code << 6) | (at(i + k) & 0x3F);
    }
    const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    require(length == 1 || code >= smallest[length]);
    i += length;
    return code;
}

// XML 1.0's Char production.
bool is_xml_char(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t found; (found = text.find(from, at)) != std::string_view::npos;
         at = found + from.size()) {
        out.append(text.substr(at, found - at));
        out.append(to);
    }
    out.append(text.substr(at));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string wrapped = harness::wrap_in_cdata(input);
    const std::string_view form = wrapped;

    require(form.find('\n') == std::string_view::npos);
    require(form.find("<?") == std::string_view::npos);
    for (std::size_t i = 0; i < form.size();)
        require(is_xml_char(next_code_point(form, i)));

    // Read it back as a parser would.
    constexpr std::string_view kOpen = "<![CDATA[";
    constexpr std::string_view kClose = "]]>";
    constexpr std::string_view kLineFeed = "&#xA;";
    std::string text;
    std::size_t sections = 0;
    for (std::size_t i = 0; i < form.size();) {
        const std::string_view rest = form.substr(i);
        if (rest.starts_with(kLineFeed)) {
            text.push_back('\n');
            i += kLineFeed.size();
            continue;
        }
        require(rest.starts_with(kOpen));
        const std::size_t close = rest.find(kClose, kOpen.size());
        require(close != std::string_view::npos);
        text.append(rest.substr(kOpen.size(), close - kOpen.size()));
        i += close + kClose.size();
        ++sections;
    }
    require(sections >= 1);
    require(form.starts_with(kOpen) && form.ends_with(kClose));

    const std::string safe = harness::xml_safe_text(input);
    require(text == safe);
    // Valid input without forbidden characters passes through unchanged.
    bool plain = harness::is_valid_utf8(input);
    for (std::size_t i = 0; plain && i < input.size();) {
        plain = is_xml_char(next_code_point(input, i));
    }
    if (plain)
        require(safe == input);

    // The rewrite steps taken literally give the same form, except where the
    // text itself holds a section opener right before a line feed.
    if (safe.find("<![CDATA[\n") == std::string::npos) {
        std::string steps = replace_all(safe, "]]>", "]]]]><![CDATA[>");
        steps = replace_all(steps, "<?", "<]]><![CDATA[?");
        steps = replace_all(steps, "\n", "]]>&#xA;<![CDATA[");
        steps = replace_all(steps, "<![CDATA[]]>", "");
        require(wrapped == "<![CDATA[" + steps + "]]>");
    }
    return 0;
}
