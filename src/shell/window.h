#pragma once
// A top-level window holding one web view.

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/events.h"

// GTK's and WebKit's own struct tags (reserved names, but the libraries' to choose), declared
// here so that users of this header need neither library's.
// NOLINTBEGIN(bugprone-reserved-identifier): the libraries' names
struct _GtkWidget;
struct _WebKitWebContext;
struct _WebKitUserContentManager;
// NOLINTEND(bugprone-reserved-identifier)

namespace pitchwell::shell {

// An absolute URI, checked when it is made.
class Url {
  public:
    // Throws std::invalid_argument with the reason when `text` is not a valid absolute URI.
    static Url parse(std::string text);
    const std::string& str() const { return text_; }

  private:
    explicit Url(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

struct WindowConfig {
    std::string label;
    Url url;
    std::string title;
    int width = 800;
    int height = 600;
    bool devtools = false;  // the web inspector, from the context menu
    // False turns the web view's hardware acceleration off (policy NEVER); true leaves WebKit's.
    bool hardware_acceleration = true;
    // Where the user's answer about the microphone is remembered; empty: no capture at all.
    std::filesystem::path microphone_choice_file;
    bool mock_capture_devices = false;  // WebKit's fake microphone and camera, for tests
};

class Window {
  public:
    Window(const WindowConfig& config, _WebKitWebContext* context, std::function<void()> destroyed);
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window();

    const std::string& label() const { return label_; }
    void on_event(std::function<void(WindowEvent)> handler) {
        handlers_.push_back(std::move(handler));
    }

  private:
    struct Signals;  // the GTK and WebKit signal handlers
    void emit(WindowEvent event);

    std::string label_;
    _GtkWidget* window_ = nullptr;
    _WebKitUserContentManager* content_manager_ = nullptr;  // a reference of our own
    bool loaded_once_ = false;
    bool first_screen_logged_ = false;
    std::vector<std::function<void(WindowEvent)>> handlers_;
    std::function<void()> on_destroyed_;
};

}  // namespace pitchwell::shell
