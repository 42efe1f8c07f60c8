#pragma once
// The application: built once with its context and managed state, then run on the GTK main loop.

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "shell/context.h"
#include "shell/events.h"
#include "shell/instance.h"
#include "shell/runtime.h"
#include "shell/window.h"

struct _WebKitWebContext;

namespace pitchwell::shell {

class App;
using SetupStep = std::function<void(App&)>;

// The error a set-up step returns: reported as "Failed to setup app: " and the error. Anything else
// a set-up step throws is a fatal failure, reported with its own message alone.
struct SetupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A failure the set-up step has already put before the user, who chose to quit: the start ends
// as failed, with nothing more shown.
struct Declined : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// No display could be opened: neither DISPLAY nor WAYLAND_DISPLAY names one that answers.
struct NoDisplay : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class App {
  public:
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    ~App();

    // State registered with Builder::manage, reachable from every handler.
    template <class T>
    T& state() const {
        const auto found = states_.find(typeid(T));
        if (found == states_.end()) throw std::logic_error("state not managed");
        return *static_cast<T*>(found->second.get());
    }

    const Context& context() const { return context_; }
    Runtime& runtime() { return runtime_; }

    // Throws std::runtime_error when the window cannot be created.
    Window& create_window(const WindowConfig& config);

    // Makes this start the application's one instance, held until the application is gone. When
    // another instance runs, it has been asked to present its windows and this start should end.
    // `lock_dir` serves starts without a session bus; throws as Instance does.
    const Instance& claim_instance(const std::filesystem::path& lock_dir);
    // Brings the application's windows to the front, as a second start asks.
    void present();
    // Ends the event loop once the running handler returns: run() then delivers Exit and
    // returns 0.
    void exit();

    // Runs the event loop: the set-up step once the loop is ready, then `on_event` for each run
    // event. The loop ends when the last window is gone or on SIGINT, SIGTERM or SIGHUP. Returns
    // the exit status: 0, or 1 when set-up failed (its message is logged, printed and shown in a
    // dialog).
    int run(std::function<void(App&, RunEvent)> on_event);

  private:
    friend class Builder;
    using States = std::unordered_map<std::type_index, std::shared_ptr<void>>;
    App(Context context, States states, SetupStep setup);

    static int ready(void* self);
    static int quit(void* self);
    _WebKitWebContext* web_context();
    void window_destroyed();

    Runtime runtime_;  // declared first: its tasks are joined after everything else is gone
    Context context_;
    States states_;
    SetupStep setup_;
    std::function<void(App&, RunEvent)> on_event_;
    bool setup_failed_ = false;
    int open_windows_ = 0;
    _WebKitWebContext* web_context_ = nullptr;
    std::vector<std::unique_ptr<Window>> windows_;
    std::unique_ptr<Instance> instance_;
};

class Builder {
  public:
    template <class T>
    Builder& manage(std::shared_ptr<T> state) {
        states_[typeid(T)] = std::move(state);
        return *this;
    }
    Builder& setup(SetupStep step) {
        setup_ = std::move(step);
        return *this;
    }
    // Connects to the display; throws NoDisplay when there is none to open, std::runtime_error
    // for other failures.
    std::unique_ptr<App> build(Context context);

  private:
    App::States states_;
    SetupStep setup_;
};

}  // namespace pitchwell::shell
