// The WebKitGTK floor of the launcher's start-up: one GTK window of the launcher's size with one
// web view on URL, and nothing else (no server of its own, no data directory, no URI scheme). Given
// the address of an already running pitchwell-server, it loads the page the launcher shows. It
// prints "loaded" at the page's first load-finished and "painted" when the page posts
// "first-screen" to the script message handler "pitchwell", as the client does once its first
// screen is drawn (without URL, a blank page posts it two animation frames after it runs), then
// runs until SIGTERM.
//
// usage: pitchwell-webkit-floor [URL]   (DISPLAY must name a display)

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <string_view>

namespace {

constexpr const char* kBlankPage =
    "<!doctype html><html><body><script>"
    "requestAnimationFrame(() => requestAnimationFrame(() =>"
    " window.webkit.messageHandlers.pitchwell.postMessage('first-screen')));"
    "</script></body></html>";

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    static bool loaded = false;
    if (event != WEBKIT_LOAD_FINISHED || loaded) return;
    loaded = true;
    say("loaded");
}

void script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    static bool once = false;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (once || !jsc_value_is_string(value)) return;
    g_autofree char* text = jsc_value_to_string(value);
    if (std::string_view(text) != "first-screen") return;
    once = true;
    say("painted");
}

gboolean quit(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [URL]\n", argv[0]);
        return 2;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "WebKitGTK floor");
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 860);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    g_signal_connect(content, "script-message-received::pitchwell", G_CALLBACK(script_message),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "pitchwell");
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), nullptr);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    if (argc == 2) {
        webkit_web_view_load_uri(view, argv[1]);
    } else {
        webkit_web_view_load_html(view, kBlankPage, "about:blank");
    }
    gtk_widget_show_all(window);
    g_unix_signal_add(SIGTERM, quit, nullptr);
    gtk_main();
    return 0;
}
