#include "shell/window.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "shell/log.h"
#include "shell/permissions.h"
#include "shell/uptime.h"

namespace pitchwell::shell {

namespace {

// Only web addresses and mail links go to the desktop: other schemes could start local programs.
bool opens_in_browser(const char* uri) {
    if (!uri) return false;
    g_autofree char* scheme = g_uri_parse_scheme(uri);
    if (!scheme) return false;
    const std::string s = scheme;
    return s == "http" || s == "https" || s == "mailto";
}

void open_in_browser(const char* uri) {
    if (!opens_in_browser(uri)) return;
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
        log(kShellTarget, Level::Warn, std::string("cannot open ") + uri + ": " + error->message);
    }
}

const char* request_uri(WebKitNavigationAction* action) {
    return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

}  // namespace

struct Window::Signals {
    static gboolean delete_requested(GtkWidget*, GdkEvent*, gpointer self) {
        static_cast<Window*>(self)->emit(WindowEvent::CloseRequested);
        return FALSE;  // the close goes ahead
    }

    static void destroyed(GtkWidget*, gpointer self) {
        auto* window = static_cast<Window*>(self);
        window->window_ = nullptr;
        window->emit(WindowEvent::Destroyed);
        window->on_destroyed_();
    }

    static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
        auto* window = static_cast<Window*>(self);
        if (event != WEBKIT_LOAD_FINISHED || window->loaded_once_) return;
        window->loaded_once_ = true;
        log(kShellTarget, Level::Info,
            "window \"" + window->label_ + "\" finished loading " + webkit_web_view_get_uri(view) +
                " " + std::to_string(ms_since_exec()) + " ms after exec");
    }

    // The page posts "first-screen" once its first screen is painted, which is when the user sees
    // the application: start-up is measured to there. Only that message is heard, and only once.
    static void script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                               gpointer self) {
        auto* window = static_cast<Window*>(self);
        if (window->first_screen_logged_) return;
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_string(value)) return;
        g_autofree char* text = jsc_value_to_string(value);
        if (std::string_view(text) != "first-screen") return;
        window->first_screen_logged_ = true;
        log(kShellTarget, Level::Info,
            "window \"" + window->label_ + "\" drew its first screen " +
                std::to_string(ms_since_exec()) + " ms after exec");
    }

    // A new browsing context (target _blank) opens in the desktop's browser, never in a web view.
    static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer) {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        open_in_browser(
            request_uri(webkit_navigation_policy_decision_get_navigation_action(navigation)));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // window.open() reaches here; returning no view refuses the second web view.
    static GtkWidget* create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
        open_in_browser(request_uri(action));
        return nullptr;
    }
};

Url Url::parse(std::string text) {
    g_autoptr(GError) error = nullptr;
    if (!g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, &error)) {
        throw std::invalid_argument(error->message);
    }
    return Url(std::move(text));
}

Window::Window(const WindowConfig& config, WebKitWebContext* context,
               std::function<void()> destroyed)
    : label_(config.label), on_destroyed_(std::move(destroyed)) {
    // Autoplay allowed, so that the synthesizer's audio context may start without a prompt.
    g_autoptr(WebKitWebsitePolicies) policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    const bool capture = !config.microphone_choice_file.empty();
    g_autoptr(WebKitSettings) settings = webkit_settings_new_with_settings(
        "enable-developer-extras", config.devtools, "media-playback-requires-user-gesture", FALSE,
        "enable-media-stream", capture, "enable-mock-capture-devices",
        capture && config.mock_capture_devices, nullptr);
    if (!config.hardware_acceleration) {
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                     "website-policies", policies, "settings", settings, nullptr));
    // window.print() keeps WebKit's own handling, which shows the print dialog, and so does
    // <input type=file>: its run-file-chooser handler shows the desktop's file chooser
    // (GtkFileChooserNative).
    g_signal_connect(view, "load-changed", G_CALLBACK(Signals::load_changed), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(Signals::decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(Signals::create), this);
    if (capture) {
        answer_media_permissions(view, config.url.str(),
                                 MicrophoneChoiceFile(config.microphone_choice_file));
    }
    // Connected before the name is registered, so no message can come first.
    content_manager_ =
        WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(view)));
    g_signal_connect(content_manager_, "script-message-received::pitchwell",
                     G_CALLBACK(Signals::script_message), this);
    webkit_user_content_manager_register_script_message_handler(content_manager_, "pitchwell");

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), config.width, config.height);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view));
    g_signal_connect(window_, "delete-event", G_CALLBACK(Signals::delete_requested), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(Signals::destroyed), this);
    webkit_web_view_load_uri(view, config.url.str().c_str());
    gtk_widget_show_all(window_);
}

Window::~Window() {
    g_signal_handlers_disconnect_by_data(content_manager_, this);
    g_clear_object(&content_manager_);
    if (!window_) return;
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
}

void Window::emit(WindowEvent event) {
    for (const auto& handler : handlers_) handler(event);
}

}  // namespace pitchwell::shell
