#pragma once
// Checks every request passes before it is served. Pure functions of header values.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pitchwell::http {

// The Host header values that name this server. A page on any other name (a rebound DNS name)
// must not reach it.
std::vector<std::string> allowed_hosts(std::string_view listen_host, std::uint16_t port);

bool host_allowed(std::string_view host_header, const std::vector<std::string>& allowed);

// A state-changing request from a page is accepted only from the server's own origin.
bool origin_allowed(std::string_view origin_header, std::string_view host_header);

// "application/json", in any case, with or without parameters such as a charset.
bool is_json_content_type(std::string_view content_type);

// A request body as JSON, held to the rules of parse_json (api/json_reading.h): one text,
// optionally after a UTF-8 byte-order mark, nested at most 64 deep, whose objects name each member
// once. None when it is not that.
std::optional<nlohmann::json> parse_json_body(std::string_view body);

// A browser loading a page (Sec-Fetch-Mode "navigate"), or a client whose Accept asks for
// text/html, rather than a page asking for one of its resources.
bool is_page_navigation(std::string_view sec_fetch_mode, std::string_view accept);

}  // namespace pitchwell::http
