#pragma once
// The one piece of shared state: the running server's child handle, and the two stop paths that
// take it out and kill it.

#include <mutex>
#include <optional>

#include "shell/child.h"
#include "shell/events.h"

namespace pitchwell::launcher {

struct ServerProcess {
    std::mutex mutex;
    std::optional<shell::Child> child;
};

void store_server(ServerProcess& slot, shell::Child child);

// Empties the slot and kills what it held (SIGKILL, then a wait); an empty slot is left alone.
void stop_server(ServerProcess& slot);

// The close request of the main window stops the server; other window events are ignored.
void on_window_event(ServerProcess& slot, shell::WindowEvent event);

// The exit event stops the server if the close request has not; other run events are ignored.
void on_run_event(ServerProcess& slot, shell::RunEvent event);

}  // namespace pitchwell::launcher
