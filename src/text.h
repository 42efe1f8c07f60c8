#pragma once

#include <string>
#include <string_view>

namespace app_lib {

// The bytes as UTF-8 text, each maximal invalid sequence replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The C library's message for an errno value, from its thread-safe lookup.
std::string errno_text(int error);

}  // namespace app_lib
