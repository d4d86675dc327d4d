#include "harness/report/xml_text.hpp"

#include <cstddef>

#include "harness/platform/utf8.hpp"

namespace harness {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kOpen = "<![CDATA[";
constexpr std::string_view kClose = "]]>";
constexpr std::string_view kLineFeedReference = "&#xA;";

// How many bytes at `i` form a character XML 1.0 does not allow; 0 when the
// character is allowed. `text` is well-formed UTF-8, so EF is always the lead
// byte of a three-byte sequence.
std::size_t forbidden_length(std::string_view text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20)
        return byte == '\t' || byte == '\n' || byte == '\r' ? 0 : 1;
    if (byte == 0xEF && i + 2 < text.size() && text[i + 1] == '\xBF' &&
        (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
        return 3;  // U+FFFE, U+FFFF
    }
    return 0;
}

}  // namespace

std::string xml_safe_text(std::string_view bytes) {
    const std::string text = decode_utf8_lossy(bytes);
    std::string out;
    out.reserve(text.size());
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = forbidden_length(text, i);
        if (length == 0) {
            ++i;
            continue;
        }
        out.append(text, run_start, i - run_start);
        out.append(kReplacement);
        i += length;
        run_start = i;
    }
    out.append(text, run_start);
    return out;
}

std::string encode_xml_attribute(std::string_view bytes) {
    const std::string text = xml_safe_text(bytes);
    std::string out;
    out.reserve(text.size());
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view reference;
        switch (text[i]) {
            case '&':
                reference = "&amp;";
                break;
            case '<':
                reference = "&lt;";
                break;
            case '"':
                reference = "&quot;";
                break;
            case '\n':
                reference = kLineFeedReference;
                break;
            case '\r':
                reference = "&#xD;";
                break;
            case '\t':
                reference = "&#x9;";
                break;
            default:
                continue;
        }
        out.append(text, run_start, i - run_start);
        out.append(reference);
        run_start = i + 1;
    }
    out.append(text, run_start);
    return out;
}

// One pass that gives the result of these rewrites of the text, applied in
// order and then wrapped in one section:
//   1. "]]>"  -> "]]]]><![CDATA[>"
//   2. "<?"   -> "<]]><![CDATA[?"
//   3. LF     -> "]]>&#xA;<![CDATA["
//   4. remove the empty sections that step 3 makes between adjacent line feeds
// Only the empty sections this function makes itself are removed: the output
// may well contain the text "<![CDATA[" right before a line feed, and dropping
// that together with the section end that follows it would lose both.
std::string wrap_in_cdata(std::string_view bytes) {
    const std::string text = xml_safe_text(bytes);
    std::string out;
    out.reserve(text.size() + kOpen.size() + kClose.size());
    out.append(kOpen);

    const std::string_view view = text;
    std::size_t run_start = 0;
    std::size_t i = 0;
    const auto flush_run = [&] { out.append(view.substr(run_start, i - run_start)); };
    while (i < view.size()) {
        const std::string_view rest = view.substr(i);
        if (rest.starts_with(kClose)) {
            flush_run();
            out.append("]]]]><![CDATA[>");
            i += kClose.size();
        } else if (rest.starts_with("<?")) {
            flush_run();
            out.append("<]]><![CDATA[?");
            i += 2;
        } else if (rest.front() == '\n') {
            flush_run();
            out.append(kClose);
            while (i < view.size() && view[i] == '\n') {
                out.append(kLineFeedReference);
                ++i;
            }
            out.append(kOpen);
        } else {
            ++i;
            continue;
        }
        run_start = i;
    }
    flush_run();
    out.append(kClose);
    return out;
}

}  // namespace harness
