/*
 * Builds the application and drives it on the GTK main loop from set-up to exit status.
 * Builder::build() opens the display and creates the App; run() then queues ready() as the loop's
 * first work, and that runs the set-up step and either delivers Ready or reports the failure and
 * ends the loop. The web context is made when a window is first created and is shared by later
 * ones. open_windows_ ties the loop to the windows, and setup_failed_ carries a failed start from
 * ready() to run()'s return value.
 */
#include "shell/app.h"

#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "shell/dialog.h"
#include "shell/downloads.h"
#include "shell/log.h"
#include "shell/paths.h"
#include "shell/uri_scheme.h"

namespace pitchwell::shell {

namespace {

// g_bytes_new copies the pixels and the pixbuf keeps its own reference on that copy, so the Icon
// need not outlive the result. The row stride is width * 4: an icon 32 pixels wide takes 128 bytes
// a row. The caller owns the returned reference.
GdkPixbuf* pixbuf_of(const Icon& icon) {
    g_autoptr(GBytes) pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    return gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                     icon.width * 4);
}

}  // namespace

std::unique_ptr<App> Builder::build(Context context) {
    if (!gtk_init_check(nullptr, nullptr)) throw NoDisplay("cannot open the display");
    // Log lines go to standard output too; a reader that went away must not end the application.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) throw std::runtime_error("cannot ignore SIGPIPE");
    g_set_application_name(context.product_name.c_str());
    if (!context.default_icon.rgba.empty()) {
        g_autoptr(GdkPixbuf) icon = pixbuf_of(context.default_icon);
        gtk_window_set_default_icon(icon);
    }
    // The constructor is private and Builder is its friend, so std::make_unique could not call it.
    // The states and the set-up step are moved out, which leaves the builder spent after one
    // build.
    return std::unique_ptr<App>(new App(std::move(context), std::move(states_), std::move(setup_)));
}

App::App(Context context, States states, SetupStep setup)
    : context_(std::move(context)), states_(std::move(states)), setup_(std::move(setup)) {}

App::~App() {
    // The instance goes first because its callback calls present() on this object. The windows go
    // before the reference on the web context they were created with.
    instance_.reset();
    windows_.clear();
    g_clear_object(&web_context_);
}

WebKitWebContext* App::web_context() {
    if (web_context_) return web_context_;
    // Persistent website data (local storage, service workers, the offline cache, cookies) under
    // the application's data directory, so that it survives restarts.
    const auto base = paths::app_data_dir(context_.identifier) / "webview";
    g_autoptr(WebKitWebsiteDataManager) data =
        webkit_website_data_manager_new("base-data-directory", (base / "data").c_str(),
                                        "base-cache-directory", (base / "cache").c_str(), nullptr);
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(data), (base / "cookies.sqlite").c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    register_uri_scheme(web_context_, context_.scheme, context_.assets);
    ask_where_to_save_downloads(web_context_);
    return web_context_;
}

Window& App::create_window(const WindowConfig& config) {
    // The count rises only after the Window is constructed, so a constructor that throws leaves it
    // unchanged. Holding windows by unique_ptr keeps the returned reference valid when the vector
    // grows.
    windows_.push_back(
        std::make_unique<Window>(config, web_context(), [this] { window_destroyed(); }));
    ++open_windows_;
    return *windows_.back();
}

const Instance& App::claim_instance(const std::filesystem::path& lock_dir) {
    instance_ = std::make_unique<Instance>(context_.identifier, lock_dir, [this] { present(); });
    return *instance_;
}

void App::present() {
    // Dialogs are left out: the window manager raises them with the window they belong to.
    g_autoptr(GList) toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        if (gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL &&
            !gtk_window_get_transient_for(window) && gtk_widget_get_visible(GTK_WIDGET(window))) {
            gtk_window_present(window);
        }
    }
}

void App::exit() { gtk_main_quit(); }

void App::window_destroyed() {
    // With two windows open, the first to go takes the count from 2 to 1 and the loop runs on; the
    // second takes it to 0 and ends it. The Window object itself stays in windows_ until the App
    // is destroyed.
    if (--open_windows_ == 0) gtk_main_quit();
}

int App::ready(void* self) {
    auto* app = static_cast<App*>(self);
    std::optional<std::string> failure;
    // Declined and SetupError both derive from std::exception, so their handlers must come before
    // the general one.
    try {
        app->setup_(*app);
    } catch (const Declined&) {
        app->setup_failed_ = true;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    } catch (const SetupError& e) {
        failure = std::string("Failed to setup app: ") + e.what();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure) {
        log(kShellTarget, Level::Error, *failure);
        // Already in the log; standard error refusing it changes nothing.
        (void)std::fprintf(stderr, "%s\n", failure->c_str());
        const std::string& product = app->context_.product_name;
        // This runs a nested loop inside the callback. The answer is ignored, since the button and
        // closing the window both lead to the same failed exit.
        ask({product + " cannot start", product + " could not start", *failure}, {"Quit"});
        app->setup_failed_ = true;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    app->on_event_(*app, RunEvent::Ready);
    return G_SOURCE_REMOVE;
}

int App::quit(void*) {
    gtk_main_quit();
    // The source must stay installed, because run() removes it by its id after the loop.
    return G_SOURCE_CONTINUE;
}

int App::run(std::function<void(App&, RunEvent)> on_event) {
    on_event_ = std::move(on_event);
    // High priority puts set-up ahead of default-priority sources once the loop starts. on_event_
    // is stored beforehand because ready() calls it.
    g_idle_add_full(G_PRIORITY_HIGH, ready, this, nullptr);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    guint sources[std::size(signals)];
    for (std::size_t i = 0; i < std::size(signals); ++i) {
        sources[i] = g_unix_signal_add(signals[i], quit, this);
    }
    gtk_main();
    for (guint source : sources) g_source_remove(source);
    // A failed start returns here without delivering Exit, just as ready() withheld Ready.
    if (setup_failed_) return 1;
    on_event_(*this, RunEvent::Exit);
    return 0;
}

}  // namespace pitchwell::shell
