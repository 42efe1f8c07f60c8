#include "errno_text.h"

#include <array>
#include <cstring>

namespace pitchwell {

std::string errno_text(int error) {
    std::array<char, 256> buffer{};
    // The GNU strerror_r, which may return a static message rather than fill the buffer.
    return strerror_r(error, buffer.data(), buffer.size());
}

}  // namespace pitchwell
