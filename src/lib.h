#pragma once
// The launcher: starts the local server, shows it in the main window, and stops it again.

#include "bundle.h"          // IWYU pragma: export
#include "embedded.h"        // IWYU pragma: export
#include "launch_env.h"      // IWYU pragma: export
#include "port.h"            // IWYU pragma: export
#include "relay.h"           // IWYU pragma: export
#include "server_process.h"  // IWYU pragma: export
#include "setup.h"           // IWYU pragma: export

namespace app_lib {

// Builds and runs the desktop application; returns the process exit status once the event loop
// has ended.
int run();

}  // namespace app_lib
