#pragma once

#include <string>
#include <string_view>

namespace pitchwell::launcher {

// The bytes as UTF-8 text, each maximal invalid sequence replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace pitchwell::launcher
