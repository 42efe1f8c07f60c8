/*
 * Has the user choose where a web context's downloads are saved, and logs how they end. Each new
 * download gets three handlers in started(). decide() opens a file chooser and holds the download,
 * and answered() later sets the destination or cancels. A failure or cancellation marks the
 * download, so that finished() stays silent about it.
 */
#include "shell/downloads.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <system_error>

#include "shell/log.h"

namespace pitchwell::shell {

namespace {

// Set on a download once it has failed, so that "finished" does not report it as saved.
constexpr const char* kFailedKey = "pitchwell-download-failed";

// The address is for log lines, so a missing one becomes a placeholder instead of a null pointer
// reaching std::string.
std::string source(WebKitDownload* download) {
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    return uri ? uri : "(no address)";
}

GtkWindow* parent_window(WebKitDownload* download) {
    // A download need not come from a web view, and the chooser then opens without a parent.
    WebKitWebView* view = webkit_download_get_web_view(download);
    if (!view) return nullptr;
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // gtk_widget_get_toplevel returns the topmost ancestor, which is not a window when the view is
    // not placed in one; the check keeps the cast valid.
    return gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}

// Class scope lets started() and decide() name handlers that are defined further down, without
// separate declarations.
struct Signals {
    static void started(WebKitWebContext*, WebKitDownload* download, gpointer) {
        g_signal_connect(download, "decide-destination", G_CALLBACK(decide), nullptr);
        g_signal_connect(download, "failed", G_CALLBACK(failed), nullptr);
        g_signal_connect(download, "finished", G_CALLBACK(finished), nullptr);
    }

    // Returning TRUE without a destination holds the download until answered() sets one or
    // cancels it.
    static gboolean decide(WebKitDownload* download, const char* suggested, gpointer) {
        GtkFileChooserNative* chooser =
            gtk_file_chooser_native_new("Save Download", parent_window(download),
                                        GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
        GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
        gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
        gtk_file_chooser_set_current_folder(files, download_folder().c_str());
        // A null or empty suggestion falls back to a fixed name, so the name field does not start
        // out blank.
        gtk_file_chooser_set_current_name(files, suggested && *suggested ? suggested : "download");
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        // The chooser's own reference and one on the download, both released in answered().
        g_signal_connect(chooser, "response", G_CALLBACK(answered), g_object_ref(download));
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
        return TRUE;
    }

    static void answered(GtkNativeDialog* chooser, int response, gpointer data) {
        // Takes over the reference made in decide(), so it is dropped on both the cancelling and
        // the saving path.
        g_autoptr(WebKitDownload) download = static_cast<WebKitDownload*>(data);
        // The path is null when the user did not accept, and also when the choice has no local
        // file name; both cases cancel below.
        g_autofree char* path = response == GTK_RESPONSE_ACCEPT
                                    ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))
                                    : nullptr;
        // Released once the key or click that answered has been handled: the dialog's widgets
        // still receive its release.
        g_idle_add_once([](gpointer dialog) { g_object_unref(dialog); }, chooser);
        if (!path) {
            // Cancelling brings the download to failed() with the cancelled-by-user error, which
            // is logged there as information and not as a warning.
            webkit_download_cancel(download);
            return;
        }
        // The chooser has asked before replacing a file.
        webkit_download_set_allow_overwrite(download, TRUE);
        // Setting the destination is what lets the held download go on, so permission to overwrite
        // is given before it.
        webkit_download_set_destination(download, path);
    }

    static void failed(WebKitDownload* download, GError* error, gpointer) {
        // Set before the cancellation check, because that branch returns early and finished() must
        // skip cancelled downloads as well.
        g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
        if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR,
                            WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
            log(kShellTarget, Level::Info, "download of " + source(download) + " cancelled");
            return;
        }
        log(kShellTarget, Level::Warn,
            "download of " + source(download) + " failed: " + error->message);
    }

    static void finished(WebKitDownload* download, gpointer) {
        if (g_object_get_data(G_OBJECT(download), kFailedKey)) return;
        const char* destination = webkit_download_get_destination(download);
        log(kShellTarget, Level::Info,
            "download of " + source(download) + " saved to " +
                (destination ? destination : "(unknown)") + " (" +
                std::to_string(webkit_download_get_received_data_length(download)) + " bytes)");
    }
};

}  // namespace

// Meant to be called once per context, as App::web_context() does when it creates one. A second
// connection would run started() twice for a download and attach its handlers twice.
void ask_where_to_save_downloads(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(Signals::started), nullptr);
}

std::filesystem::path download_folder() {
    // The string belongs to GLib and must not be freed; it is null when the user has no download
    // directory configured.
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    std::error_code ec;
    // The error_code overload reports a missing or unreadable path as false instead of throwing,
    // and the home directory is used then.
    if (downloads && std::filesystem::is_directory(downloads, ec)) return downloads;
    return g_get_home_dir();
}

}  // namespace pitchwell::shell
