/*
 * Builds the tunables string by appending the fixed mmap threshold to the inherited list, unless a
 * scan finds that name there.
 */
#include "web_process_malloc.h"

#include <algorithm>
#include <cstddef>

namespace pitchwell::launcher {

namespace {

// Tunables are name=value pairs separated by colons.
bool sets(std::string_view tunables, std::string_view name) {
    std::size_t start = 0;
    while (start <= tunables.size()) {
        // The last pair has no colon after it, so npos is cut to the size: "a=1:b=2" gives pairs
        // at 0 and 4, then start becomes 8 and the loop ends.
        const std::size_t end = std::min(tunables.find(':', start), tunables.size());
        const std::string_view pair = tunables.substr(start, end - start);
        if (pair.substr(0, pair.find('=')) == name) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::string web_process_tunables(const char* inherited) {
    const std::string_view own = inherited ? inherited : "";
    if (sets(own, kMmapThresholdTunable)) return std::string(own);
    std::string tunables(own);
    if (!tunables.empty()) tunables += ':';
    tunables += kMmapThresholdTunable;
    tunables += '=';
    tunables += kWebProcessMmapThreshold;
    return tunables;
}

}  // namespace pitchwell::launcher
