/*
 * Puts an error message with buttons in a window of its own and holds the caller in a nested main
 * loop until there is an answer. ask() keeps an Answer on its stack and passes its address to the
 * handlers; a click stores an index there, while a close or a signal leaves it empty, and each of
 * them quits the loop. ask() then removes its signal sources and destroys the window before it
 * returns. GTK must already be initialised, and the call belongs on the GTK thread.
 */
#include "shell/dialog.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <iterator>

#include "shell/log.h"
#include "shell/uptime.h"

namespace pitchwell::shell {

namespace {

// Lives in ask()'s frame. The handlers' pointers to it stay valid because their sources and
// widgets are gone before that frame ends.
struct Answer {
    GMainLoop* loop;
    std::optional<std::size_t> choice;
};

constexpr const char* kChoiceKey = "pitchwell-choice";

void chosen(GtkButton* button, gpointer data) {
    auto* answer = static_cast<Answer*>(data);
    // Index 0 is stored as a null pointer, which looks the same as missing data; that is harmless
    // because ask() sets the key on every button.
    answer->choice = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(button), kChoiceKey));
    g_main_loop_quit(answer->loop);
}

gboolean closed(GtkWidget*, GdkEvent*, gpointer data) {
    g_main_loop_quit(static_cast<Answer*>(data)->loop);
    return TRUE;  // destroyed below, once the loop has returned
}

// The signals that end the application end its question too, as a close.
gboolean signalled(gpointer data) {
    g_main_loop_quit(static_cast<Answer*>(data)->loop);
    // Keeps the source alive for ask() to remove by id; removing it here would leave that id
    // stale.
    return G_SOURCE_CONTINUE;
}

// The start-up is timed to the moment the user can read why it failed.
void mapped(GtkWidget* window, gpointer) {
    log(kShellTarget, Level::Info,
        std::string("dialog \"") + gtk_window_get_title(GTK_WINDOW(window)) + "\" shown " +
            std::to_string(ms_since_exec()) + " ms after exec");
}

GtkWidget* label(const std::string& text, bool headline) {
    GtkWidget* widget = gtk_label_new(nullptr);
    if (headline) {
        // The headline is escaped before it goes into the markup, so an ampersand or angle bracket
        // in it appears as typed. The details need no escaping, as they are set as plain text.
        g_autofree char* markup = g_markup_printf_escaped("<b><big>%s</big></b>", text.c_str());
        gtk_label_set_markup(GTK_LABEL(widget), markup);
    } else {
        gtk_label_set_text(GTK_LABEL(widget), text.c_str());
        gtk_label_set_selectable(GTK_LABEL(widget), TRUE);
    }
    gtk_label_set_line_wrap(GTK_LABEL(widget), TRUE);
    // Together with wrapping, this keeps a long error message from stretching the window across
    // the screen.
    gtk_label_set_max_width_chars(GTK_LABEL(widget), 64);
    gtk_label_set_xalign(GTK_LABEL(widget), 0);
    return widget;
}

}  // namespace

std::optional<std::size_t> ask(const Message& message, const std::vector<std::string>& buttons) {
    Answer answer{g_main_loop_new(nullptr, FALSE), std::nullopt};
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), message.title.c_str());
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    // A window that cannot be resized takes its size from its content, so it fits the wrapped
    // text.
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);

    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 18);
    gtk_container_set_border_width(GTK_CONTAINER(content), 18);
    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
    gtk_widget_set_valign(icon, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(content), icon, FALSE, FALSE, 0);
    GtkWidget* text = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_box_pack_start(GTK_BOX(text), label(message.headline, true), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(text), label(message.details, false), FALSE, FALSE, 0);
    // Each button as wide as its own label: the labels say what they do, and some say more.
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_halign(row, GTK_ALIGN_END);
    GtkWidget* first = nullptr;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        GtkWidget* button = gtk_button_new_with_label(buttons[i].c_str());
        // The index travels with the button, which lets one handler serve the whole row. With
        // three labels the buttons carry 0, 1 and 2.
        g_object_set_data(G_OBJECT(button), kChoiceKey, GSIZE_TO_POINTER(i));
        g_signal_connect(button, "clicked", G_CALLBACK(chosen), &answer);
        gtk_container_add(GTK_CONTAINER(row), button);
        if (i == 0) first = button;
    }
    gtk_widget_set_margin_top(row, 6);
    gtk_box_pack_end(GTK_BOX(text), row, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(content), text, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), content);

    g_signal_connect(window, "delete-event", G_CALLBACK(closed), &answer);
    // Connected before gtk_widget_show_all(), which maps the window; later the signal would be
    // missed.
    g_signal_connect(window, "map", G_CALLBACK(mapped), nullptr);
    // An empty button list leaves first null, and the question then ends by a close or a signal.
    // The button is already inside the window here, as grabbing the default requires. Taking the
    // focus as well keeps it off the selectable details label.
    if (first) {
        gtk_style_context_add_class(gtk_widget_get_style_context(first), "suggested-action");
        gtk_widget_set_can_default(first, TRUE);
        gtk_widget_grab_default(first);
        gtk_widget_grab_focus(first);
    }
    gtk_widget_show_all(window);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    guint sources[std::size(signals)];
    for (std::size_t i = 0; i < std::size(signals); ++i) {
        sources[i] = g_unix_signal_add(signals[i], signalled, &answer);
    }
    // Other sources of the default main context are dispatched in here too, so callbacks elsewhere
    // in the application can run before ask() returns.
    g_main_loop_run(answer.loop);
    // The sources go first: they point at the Answer and its loop, which is released below.
    for (const guint source : sources) g_source_remove(source);
    gtk_widget_destroy(window);
    g_main_loop_unref(answer.loop);
    return answer.choice;
}

}  // namespace pitchwell::shell
