#pragma once
// The Content-Security-Policy of the client's page: scripts, styles, images, fonts, the worker
// and connections from the page's own origin only, plus the page's inline scripts (the theme
// script that runs before the first paint) by their SHA-256, so no injected script can run.

#include <string>
#include <string_view>
#include <vector>

namespace pitchwell::http {

// The text of each inline <script> element (one without a src attribute), in document order,
// outside comments. Pure.
std::vector<std::string_view> inline_scripts(std::string_view html);

// "'sha256-<Base64 of the SHA-256 of text>'", a policy source that allows exactly that script.
std::string sha256_source(std::string_view text);

// The policy for a page with this HTML.
std::string page_security_policy(std::string_view html);

}  // namespace pitchwell::http
