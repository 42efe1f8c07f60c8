/*
 * Judges requests by their header text and reads JSON bodies. allowed_hosts builds the list that
 * host_allowed compares a Host header with, and origin_allowed ties an Origin to that same Host,
 * so its answer means little unless the Host was accepted first. Header comparisons ignore case,
 * and nothing here keeps state between calls.
 */
#include "guards.h"

#include <algorithm>

#include "api/json_reading.h"
#include "header_text.h"

namespace pitchwell::http {
std::vector<std::string> allowed_hosts(std::string_view listen_host, std::uint16_t port) {
    const std::string suffix = std::string(":").append(std::to_string(port));
    // A colon can only come from an IPv6 address, which a Host header writes in brackets: "::1" on
    // port 8080 becomes "[::1]:8080".
    const bool v6 = listen_host.find(':') != std::string_view::npos;
    std::string own =
        v6 ? std::string("[").append(listen_host).append("]") : std::string(listen_host);
    std::vector<std::string> hosts;
    for (std::string name : {std::string("127.0.0.1"), std::string("localhost"),
                             std::string("[::1]"), std::move(own)}) {
        name.append(suffix);
        if (std::find(hosts.begin(), hosts.end(), name) == hosts.end()) hosts.push_back(name);
    }
    return hosts;
}

bool host_allowed(std::string_view host_header, const std::vector<std::string>& allowed) {
    return std::any_of(allowed.begin(), allowed.end(), [&](const std::string& host) {
        return equal_ignoring_case(host_header, host);
    });
}

bool origin_allowed(std::string_view origin_header, std::string_view host_header) {
    constexpr std::string_view scheme = "http://";
    // Equal sizes are tested first, so substr never starts past the end of a short Origin such as
    // "null".
    return origin_header.size() == scheme.size() + host_header.size() &&
           equal_ignoring_case(origin_header.substr(0, scheme.size()), scheme) &&
           equal_ignoring_case(origin_header.substr(scheme.size()), host_header);
}

bool is_json_content_type(std::string_view content_type) {
    return equal_ignoring_case(trim(content_type.substr(0, content_type.find(';'))),
                               "application/json");
}

std::optional<nlohmann::json> parse_json_body(std::string_view body) { return parse_json(body); }

bool is_page_navigation(std::string_view sec_fetch_mode, std::string_view accept) {
    if (equal_ignoring_case(trim(sec_fetch_mode), "navigate")) return true;
    while (!accept.empty()) {
        std::string_view parameters = next_item(accept, ',');
        if (!equal_ignoring_case(trim(next_item(parameters, ';')), "text/html")) continue;
        bool refused = false;  // "q=0": anything but HTML
        while (!parameters.empty()) {
            const std::string_view parameter = trim(next_item(parameters, ';'));
            if (parameter.size() < 2 || !equal_ignoring_case(parameter.substr(0, 2), "q="))
                continue;
            const std::string_view weight = parameter.substr(2);
            // "q=0" and "q=0.000" refuse HTML, "q=0.5" does not. With several q parameters the
            // last one decides.
            refused = !weight.empty() && weight.find_first_not_of("0.") == std::string_view::npos;
        }
        if (!refused) return true;
    }
    return false;
}

}  // namespace pitchwell::http
