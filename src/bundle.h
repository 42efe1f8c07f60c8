#pragma once
// The bundle context: the application's identity, the default window icon and the embedded client,
// assembled once at start-up.

#include <functional>
#include <string_view>

#include "shell/context.h"

namespace pitchwell::launcher::bundle {

inline constexpr std::string_view kProductName = "Pitchwell";
inline constexpr std::string_view kVersion = "0.1.0";
// Also names the per-user data directory.
inline constexpr std::string_view kIdentifier = "com.quillmark.pitchwell";
// The package's name, maker, description, icons and the server shipped beside the launcher are
// packaging/CMakeLists.txt's alone: nothing at run time reads them.

// The scheme under which the embedded client is served: pitchwell://localhost/…
inline constexpr std::string_view kScheme = "pitchwell";
inline constexpr int kIconSize = 32;

}  // namespace pitchwell::launcher::bundle

namespace pitchwell::launcher {

// Decodes the PNG into kIconSize × kIconSize RGBA pixels; throws std::runtime_error otherwise.
shell::Icon decode_icon(std::string_view png);

// Builds the context field by field; throws std::runtime_error when a field cannot be built.
shell::Context build_context();

// `build` (build_context unless a test gives another) on a thread with an 8 MiB stack. Exits the
// process with status 101 when the context fails, and fatally when the thread cannot be created.
shell::Context assemble_context(const std::function<shell::Context()>& build = build_context);

}  // namespace pitchwell::launcher
