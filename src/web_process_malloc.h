#pragma once
// The C library allocator's settings the web process starts with. Its sliding threshold soon takes
// the page's large buffers (drawings, layers) from the main heap instead of mapping them, and the
// freed top of that heap stays resident: over a long practice the web process's resident memory
// swung by 7 MiB from one quiet moment to the next. With the threshold fixed, blocks of 256 KiB and
// more are mapped on their own and returned as soon as they are freed.

#include <string>
#include <string_view>

namespace pitchwell::launcher {

inline constexpr std::string_view kMmapThresholdTunable = "glibc.malloc.mmap_threshold";
inline constexpr std::string_view kWebProcessMmapThreshold = "262144";

// GLIBC_TUNABLES for the processes WebKit starts: `inherited` (unset or empty when null or "")
// with the threshold added, unless it sets one already.
std::string web_process_tunables(const char* inherited);

}  // namespace pitchwell::launcher
