#pragma once
// Content types of the client's files, by file name extension.

#include <string_view>

namespace pitchwell::http {

// The Content-Type for a file name; "application/octet-stream" for an unknown extension.
std::string_view mime_type_for(std::string_view file_name);

}  // namespace pitchwell::http
