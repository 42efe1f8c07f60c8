#pragma once
// The set-up step: runs once on the main thread when the event loop is ready.

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace pitchwell::launcher {

inline constexpr std::string_view kServerProgram = "pitchwell-server";
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kMainWindowTitle = "Pitchwell";
inline constexpr int kMainWindowWidth = 1200;
inline constexpr int kMainWindowHeight = 860;
inline constexpr std::string_view kLogFileName = "pitchwell.log";

// "http://127.0.0.1:PORT/", the local server's root.
std::string main_window_address(std::uint16_t port);

// The web inspector is offered only when PITCHWELL_DEVTOOLS is exactly "1".
bool devtools_enabled(const char* setting);

// WebKit's fake capture devices, for tests, only when PITCHWELL_TEST_MOCK_CAPTURE is exactly "1".
bool mock_capture_enabled(const char* setting);

// Logging, the data directory (writable), the one-instance claim (a second start presents the
// first one's window and ends the application here), the resource directory, the server started
// on the last start's port (else any free one) and awaited until it says where it listens, then
// the main window on the server's root address with the acceleration the machine calls for. A
// damaged database is put before the user, with its ways out, in a dialog. Throws Fatal with the
// failed step's message (shell::Declined when the user quit from that dialog); once the server is
// running, every failure kills it first.
void setup(shell::App& app);

}  // namespace pitchwell::launcher
