#pragma once
// What the shell reports to the application's handlers.

namespace pitchwell::shell {

// Delivered to the run handler on the main thread; Exit is always the last one.
enum class RunEvent { Ready, Exit };

// Delivered to a window's handlers on the main thread.
enum class WindowEvent { CloseRequested, Destroyed };

}  // namespace pitchwell::shell
