#pragma once
// One instance per user, as desktop applications are: the first start becomes the primary and
// presents its window whenever a later start asks; a later start asks and ends.
//
// On a session bus the application identifier is a bus name (GApplication uniqueness). Without a
// bus, or when the primary runs on another one, a lock file held for the primary's lifetime and a
// unix socket beside it, which the primary listens on, do the same: every primary holds both.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// GLib's own struct tags (reserved names, but the library's to choose), declared here so that
// users of this header need none of GLib's.
// NOLINTBEGIN(bugprone-reserved-identifier): GLib's names
struct _GApplication;
struct _GSocketService;
// NOLINTEND(bugprone-reserved-identifier)

namespace pitchwell::shell {

// The longest path a unix socket takes: sun_path, less its terminating zero.
inline constexpr std::size_t kMaxSocketPath = 107;

class Instance {
  public:
    // Where the socket of an instance locked in `lock_dir` is.
    static std::filesystem::path socket_in(const std::filesystem::path& lock_dir);

    // Claims `identifier` for this process. `lock_dir` (created private to the user if missing)
    // holds the lock and the socket. `present` runs on the main loop each time another start
    // asks. Throws std::runtime_error when an instance holds the lock but does not answer on its
    // socket.
    Instance(std::string_view identifier, const std::filesystem::path& lock_dir,
             std::function<void()> present);
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    ~Instance();

    // False when another instance runs: it has been asked to present its window, and this start
    // should end.
    bool primary() const { return primary_; }
    // How the running instance was reached, or how this primary can be: the session bus, the
    // socket, or both; for the log.
    const std::string& route() const { return route_; }
    // Why this primary cannot be reached through the socket (empty when it can), for the log.
    const std::string& socket_problem() const { return socket_problem_; }

  private:
    struct Signals;
    bool claim_bus(std::string_view identifier);
    bool claim_lock(const std::filesystem::path& lock_dir);
    void listen();
    void ask_primary();

    std::function<void()> present_;
    _GApplication* application_ = nullptr;
    int lock_fd_ = -1;
    _GSocketService* service_ = nullptr;
    std::filesystem::path socket_;
    bool primary_ = false;
    std::string route_;
    std::string socket_problem_;
};

}  // namespace pitchwell::shell
