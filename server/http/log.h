#pragma once
// The server's output: one line per request on standard output, problems on standard error.
// Each line goes out in one write, so lines from several threads never mix and nothing waits in
// a buffer when the server is killed.

#include <string_view>

namespace pitchwell::http {

// "METHOD PATH STATUS MSms". The path is given without its query, and no header or body is ever
// logged, so cookies, passwords and tokens stay out of the log.
void log_request(std::string_view method, std::string_view path, unsigned status,
                 double milliseconds);

void log_info(std::string_view line);
void log_problem(std::string_view line);

}  // namespace pitchwell::http
