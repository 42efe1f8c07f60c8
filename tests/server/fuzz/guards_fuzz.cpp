// Fuzz target: the header checks, on two header values cut from the input at its first newline.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/guards.h"
#include "http/page_policy.h"
#include "http/session_cookie.h"

// The results are thrown away: a run fails only by crashing or by a sanitizer's report.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pitchwell::http;
    // Built once and shared by all runs, as it does not depend on the input.
    static const auto allowed = allowed_hosts("127.0.0.1", 8787);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto cut = input.find('\n');
    const std::string_view first = input.substr(0, cut);
    // Without a newline the first value is the whole input. The test for npos matters, since npos
    // + 1 wraps to 0 and would give the input twice.
    const std::string_view second = cut == std::string_view::npos ? "" : input.substr(cut + 1);
    (void)host_allowed(first, allowed);
    (void)origin_allowed(first, second);
    (void)is_json_content_type(first);
    (void)is_page_navigation(first, second);
    (void)session_cookies_from({first, second});
    (void)page_security_policy(input);
    return 0;
}
