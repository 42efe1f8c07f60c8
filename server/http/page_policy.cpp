/*
 * Builds a page's Content-Security-Policy from its HTML. page_security_policy has inline_scripts
 * cut out the script texts, turns each into a hash source with sha256_source and adds it to
 * script-src. The scanner follows tags, quotes and comments and is not a full HTML parser. Its
 * results are views into the HTML, which must outlive them. The policy must be made from the same
 * text that is sent, since one changed byte in an inline script changes its hash and the browser
 * then blocks it.
 */
#include "page_policy.h"

#include <sodium.h>

#include "header_text.h"

namespace pitchwell::http {
namespace {

// The position of `needle` in `text` from `from` on, ignoring ASCII case; npos when absent.
std::size_t find_ignoring_case(std::string_view text, std::string_view needle, std::size_t from) {
    // Adding to `at` rather than subtracting from the size avoids unsigned wrap-around when the
    // needle is longer than the text.
    for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
        if (equal_ignoring_case(text.substr(at, needle.size()), needle)) return at;
    }
    return std::string_view::npos;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Whether a start tag's attributes (the text between "<script" and its ">") name a src.
bool has_src(std::string_view attributes) {
    std::size_t at = 0;
    while (at < attributes.size()) {
        while (at < attributes.size() && (is_space(attributes[at]) || attributes[at] == '/')) ++at;
        const std::size_t name_start = at;
        while (at < attributes.size() && !is_space(attributes[at]) && attributes[at] != '=' &&
               attributes[at] != '/') {
            ++at;
        }
        // The whole name is compared, so "data-src" does not count as a src.
        if (equal_ignoring_case(attributes.substr(name_start, at - name_start), "src")) {
            return true;
        }
        while (at < attributes.size() && is_space(attributes[at])) ++at;
        // An attribute without a value, such as "defer", ends here; `at` already stands at the
        // next name.
        if (at >= attributes.size() || attributes[at] != '=') continue;
        ++at;
        while (at < attributes.size() && is_space(attributes[at])) ++at;
        if (at < attributes.size() && (attributes[at] == '"' || attributes[at] == '\'')) {
            // A quoted value is skipped as a whole, so the words in title="a src b" are not taken
            // for names. A quote that never closes swallows the rest.
            const auto close = attributes.find(attributes[at], at + 1);
            at = close == std::string_view::npos ? attributes.size() : close + 1;
        } else {
            while (at < attributes.size() && !is_space(attributes[at])) ++at;
        }
    }
    return false;
}

// The end of a start tag that begins at `at`: the position of its ">", skipping quoted values.
std::size_t tag_end(std::string_view html, std::size_t at) {
    // Holds the quote character that opened the current value, or 0 outside one. In data-x="a>b"
    // the inner ">" is passed over because only the same quote ends the value.
    char quote = 0;
    for (; at < html.size(); ++at) {
        const char c = html[at];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return at;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::vector<std::string_view> inline_scripts(std::string_view html) {
    constexpr std::string_view kOpen = "<script";
    constexpr std::string_view kClose = "</script";
    std::vector<std::string_view> scripts;
    std::size_t at = 0;
    while (at < html.size()) {
        const std::size_t comment = html.find("<!--", at);
        const std::size_t open = find_ignoring_case(html, kOpen, at);
        if (open == std::string_view::npos) break;
        // npos is the largest size_t, so without a further comment this is false. A comment that
        // starts before the next script is skipped whole, with any script written inside it.
        if (comment < open) {
            const std::size_t comment_end = html.find("-->", comment + 4);
            if (comment_end == std::string_view::npos) break;
            at = comment_end + 3;
            continue;
        }
        const std::size_t name_end = open + kOpen.size();
        if (name_end < html.size() && !is_space(html[name_end]) && html[name_end] != '>' &&
            html[name_end] != '/') {
            at = name_end;  // another element, such as <scripts>
            continue;
        }
        const std::size_t end = tag_end(html, name_end);
        // An unfinished tag or a missing end tag stops the scan, and the scripts found so far are
        // returned.
        if (end == std::string_view::npos) break;
        // Script text is not markup: quotes and "<!--" inside it mean nothing here, and the first
        // "</script" ends it.
        const std::size_t close = find_ignoring_case(html, kClose, end + 1);
        if (close == std::string_view::npos) break;
        if (!has_src(html.substr(name_end, end - name_end))) {
            // The text is kept byte for byte, line breaks included, because the browser hashes
            // exactly what stands between the tags.
            scripts.push_back(html.substr(end + 1, close - end - 1));
        }
        at = close + kClose.size();
    }
    return scripts;
}

std::string sha256_source(std::string_view text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    char
        base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    // The encoded length includes the terminating zero, so 32 digest bytes need 45 characters here
    // and the result can be appended as a C string. Policy sources take the standard, padded
    // Base64 alphabet.
    sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return std::string("'sha256-") + base64 + "'";
}

std::string page_security_policy(std::string_view html) {
    std::string scripts = "'self'";
    for (const auto script : inline_scripts(html)) {
        const std::string source = sha256_source(script);
        // Two scripts with the same text share one source, so the second adds nothing.
        if (scripts.find(source) == std::string::npos) scripts.append(" ").append(source);
    }
    // The staff is SVG drawn with presentation attributes and CSSOM changes, so style-src needs
    // no 'unsafe-inline'. The service worker's own script falls under worker-src.
    return "default-src 'self'; script-src " + scripts +
           "; style-src 'self'; img-src 'self' data: blob:; font-src 'self'; "
           "connect-src 'self'; worker-src 'self'; manifest-src 'self'; object-src 'none'; "
           "base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
}

}  // namespace pitchwell::http
