// The WebKitGTK floor of the launcher's start-up: one GTK window of the launcher's size with one
// web view on a blank local page, and nothing else (no server, no data directory, no URI scheme).
// It prints "loaded" at the page's first load-finished and "painted" when the page has been drawn
// (two animation frames, as the client reports its first screen), then runs until SIGTERM.
//
// usage: pitchwell-webkit-floor   (DISPLAY must name a display)

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>

namespace {

constexpr const char* kBlankPage =
    "<!doctype html><html><body><script>"
    "requestAnimationFrame(() => requestAnimationFrame(() =>"
    " window.webkit.messageHandlers.floor.postMessage('painted')));"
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

void painted(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
    static bool once = false;
    if (once) return;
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
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "WebKitGTK floor");
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 860);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    g_signal_connect(content, "script-message-received::floor", G_CALLBACK(painted), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "floor");
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), nullptr);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_html(view, kBlankPage, "about:blank");
    gtk_widget_show_all(window);
    g_unix_signal_add(SIGTERM, quit, nullptr);
    gtk_main();
    return 0;
}
