#pragma once
// The launcher: starts the local server, shows it in the main window, and stops it again.

#include <string_view>
#include <vector>

#include "bundle.h"             // IWYU pragma: export
#include "command_line.h"       // IWYU pragma: export
#include "database_recovery.h"  // IWYU pragma: export
#include "embedded.h"           // IWYU pragma: export
#include "gpu.h"                // IWYU pragma: export
#include "launch_env.h"         // IWYU pragma: export
#include "port.h"               // IWYU pragma: export
#include "readiness.h"          // IWYU pragma: export
#include "relay.h"              // IWYU pragma: export
#include "server_failure.h"     // IWYU pragma: export
#include "server_process.h"     // IWYU pragma: export
#include "setup.h"              // IWYU pragma: export
#include "web_process_malloc.h"  // IWYU pragma: export

namespace pitchwell::launcher {

// Answers --help and --version (and refuses other arguments) without opening anything; with no
// arguments builds and runs the desktop application. Returns the process exit status once the
// event loop has ended.
int run(const std::vector<std::string_view>& args = {});

}  // namespace pitchwell::launcher
