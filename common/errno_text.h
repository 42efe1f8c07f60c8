#pragma once

#include <string>

namespace pitchwell {

// The C library's message for an errno value, from its thread-safe lookup.
std::string errno_text(int error);

}  // namespace pitchwell
