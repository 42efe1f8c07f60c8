#include "server_process.h"

namespace pitchwell::launcher {

void store_server(ServerProcess& slot, shell::Child child) {
    std::lock_guard lock(slot.mutex);
    slot.child = std::move(child);
}

void stop_server(ServerProcess& slot) {
    std::lock_guard lock(slot.mutex);
    std::optional<shell::Child> child = std::exchange(slot.child, std::nullopt);
    // A server that already ended needs nothing; the kill reports nothing either way.
    if (child) child->kill();
}

void on_window_event(ServerProcess& slot, shell::WindowEvent event) {
    if (event == shell::WindowEvent::CloseRequested) stop_server(slot);
}

void on_run_event(ServerProcess& slot, shell::RunEvent event) {
    if (event == shell::RunEvent::Exit) stop_server(slot);
}

}  // namespace pitchwell::launcher
