#include "shell/instance.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace pitchwell::shell {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLockName = "instance.lock";
constexpr std::string_view kSocketName = "instance.socket";
// The primary takes the lock a moment before it listens; a start in between waits that long.
constexpr std::chrono::milliseconds kAnswerDeadline{2000};
constexpr std::chrono::milliseconds kAnswerRetry{20};

enum class Bus { None, Primary, Remote };

// A longer path would be cut short: the socket made, or looked for, somewhere else.
void require_fits(const fs::path& socket) {
    if (socket.string().size() > kMaxSocketPath) {
        throw std::runtime_error("the socket path " + socket.string() + " is longer than " +
                                 std::to_string(kMaxSocketPath) + " bytes");
    }
}

}  // namespace

struct Instance::Signals {
    static void activated(GApplication*, gpointer self) {
        static_cast<Instance*>(self)->present_();
    }
    // Connecting is the whole request: nothing is read, the connection is closed on return.
    static gboolean incoming(GSocketService*, GSocketConnection*, GObject*, gpointer self) {
        static_cast<Instance*>(self)->present_();
        return TRUE;
    }
};

Instance::Instance(std::string_view identifier, const fs::path& lock_dir,
                   std::function<void()> present)
    : present_(std::move(present)), socket_(socket_in(lock_dir)) {
    const std::string id(identifier);
    application_ = g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(application_, "activate", G_CALLBACK(Signals::activated), this);
    Bus bus = Bus::None;
    // Without a session bus GApplication registers every start as a primary: the lock decides.
    if (g_application_register(application_, nullptr, nullptr)) {
        if (g_application_get_is_remote(application_)) {
            bus = Bus::Remote;
        } else if (g_application_get_dbus_connection(application_)) {
            bus = Bus::Primary;
        }
    }
    if (bus == Bus::Remote) {
        g_application_activate(application_);
        // The request is only queued; it must leave before this start ends.
        g_dbus_connection_flush_sync(g_application_get_dbus_connection(application_), nullptr,
                                     nullptr);
        route_ = "the session bus";
        return;
    }

    bool locked = false;
    try {
        locked = claim_lock(lock_dir);
        if (locked) listen();
    } catch (const std::exception& e) {
        // The application still runs; only a start without a bus cannot find it.
        socket_problem_ = e.what();
        locked = true;
    }
    if (!locked) {
        ask_primary();
        route_ = socket_.string();
        return;
    }
    primary_ = true;
    if (bus == Bus::Primary) route_ = "the session bus";
    if (socket_problem_.empty()) route_ += (route_.empty() ? "" : " and ") + socket_.string();
}

fs::path Instance::socket_in(const fs::path& lock_dir) { return lock_dir / kSocketName; }

Instance::~Instance() {
    if (service_) {
        g_socket_service_stop(service_);
        g_socket_listener_close(G_SOCKET_LISTENER(service_));
        g_clear_object(&service_);
        // Removed while the lock is still held, so it is never a newer primary's socket.
        ::unlink(socket_.c_str());
    }
    if (lock_fd_ >= 0) ::close(lock_fd_);
    if (application_) {
        g_signal_handlers_disconnect_by_data(application_, this);
        g_clear_object(&application_);
    }
}

bool Instance::claim_lock(const fs::path& lock_dir) {
    // Private: whoever can reach the socket can bring the window forward.
    if (fs::create_directories(lock_dir)) fs::permissions(lock_dir, fs::perms::owner_all);
    const fs::path lock = lock_dir / kLockName;
    // Close-on-exec: a lock inherited by the server would outlive this process.
    lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd_ < 0) throw std::system_error(errno, std::generic_category(), lock.string());
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    throw std::system_error(errno, std::generic_category(), "locking " + lock.string());
}

void Instance::listen() {
    require_fits(socket_);
    // A primary that crashed left its socket behind; the lock says it is gone.
    ::unlink(socket_.c_str());
    service_ = g_socket_service_new();
    g_autoptr(GSocketAddress) address = g_unix_socket_address_new(socket_.c_str());
    g_autoptr(GError) error = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error)) {
        g_clear_object(&service_);
        throw std::runtime_error("cannot listen at " + socket_.string() + ": " + error->message);
    }
    g_signal_connect(service_, "incoming", G_CALLBACK(Signals::incoming), this);
    g_socket_service_start(service_);
}

void Instance::ask_primary() {
    require_fits(socket_);
    const auto deadline = std::chrono::steady_clock::now() + kAnswerDeadline;
    for (;;) {
        g_autoptr(GSocketClient) client = g_socket_client_new();
        g_autoptr(GSocketAddress) address = g_unix_socket_address_new(socket_.c_str());
        g_autoptr(GError) error = nullptr;
        g_autoptr(GSocketConnection) connection =
            g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, &error);
        if (connection) return;
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error("its lock in " + socket_.parent_path().string() +
                                     " is held, but nothing answers at " + socket_.string() + ": " +
                                     error->message);
        }
        std::this_thread::sleep_for(kAnswerRetry);
    }
}

}  // namespace pitchwell::shell
