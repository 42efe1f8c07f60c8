/*
 * Answers a web view's requests for media devices, from fixed rules, a choice remembered in a
 * file, or a dialog. on_permission_request asks decide_media_permission, which allows, denies or
 * leaves the matter to the user. In that last case the request travels in a PendingRequest through
 * asynchronous steps: on_language receives the page's language, ask_user shows the dialog, and
 * on_dialog_response stores and gives the answer. A script message from the page can clear a
 * remembered denial and reload the view, so that the question can be put again.
 */
#include "shell/permissions.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <memory>
#include <system_error>
#include <utility>

#include "shell/log.h"

namespace pitchwell::shell {

namespace {

struct Origin {
    std::string scheme, host;
    int port = -1;
    bool operator==(const Origin&) const = default;
};

// Returns false, leaving out untouched, when the text does not parse as a URI or has no host.
bool origin_of(std::string_view uri, Origin& out) {
    const std::string text(uri);
    g_autoptr(GUri) parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed || !g_uri_get_host(parsed)) return false;
    out.scheme = g_uri_get_scheme(parsed);
    out.host = g_uri_get_host(parsed);
    out.port = g_uri_get_port(parsed);
    if (out.port == -1) out.port = out.scheme == "https" ? 443 : out.scheme == "http" ? 80 : -1;
    return true;
}

constexpr std::string_view kAllowWord = "allow";
constexpr std::string_view kDenyWord = "deny";

// One request waiting for the user's answer in the dialog.
struct PendingRequest {
    // The answer comes after the signal handler has returned, so the request needs a reference
    // that lasts until then.
    PendingRequest(WebKitPermissionRequest* r, MicrophoneChoiceFile c)
        : request(WEBKIT_PERMISSION_REQUEST(g_object_ref(r))), choices(std::move(c)) {}
    // A copy would release the same reference a second time.
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;
    ~PendingRequest() { g_object_unref(request); }
    WebKitPermissionRequest* request;  // a reference of our own
    MicrophoneChoiceFile choices;
};

// What a view's handlers need to decide a request: the address whose origin may use the
// microphone, and where the user's choice is kept.
struct Context {
    std::string app_uri;
    MicrophoneChoiceFile choices;
};

void on_dialog_response(GtkDialog* dialog, int response, gpointer data) {
    // Takes back the pointer that ask_user released, so the request is freed on every path out of
    // here.
    std::unique_ptr<PendingRequest> pending(static_cast<PendingRequest*>(data));
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (response == GTK_RESPONSE_ACCEPT) {
        pending->choices.save(MicrophoneChoice::Allowed);
        webkit_permission_request_allow(pending->request);
        return;
    }
    // Closing the dialog without an answer refuses this once; only Deny is remembered.
    if (response == GTK_RESPONSE_REJECT) pending->choices.save(MicrophoneChoice::Denied);
    webkit_permission_request_deny(pending->request);
}

void ask_user(WebKitWebView* view, std::string_view language,
              std::unique_ptr<PendingRequest> pending) {
    const MicrophoneDialogText text = microphone_dialog_text(language);
    // Over the view's window, found now: the view may have been moved or closed meanwhile.
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // For a widget outside any window, gtk_widget_get_toplevel returns its topmost ancestor, which
    // need not be a window; the dialog then has no parent.
    GtkWindow* parent = gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
    // The question goes through "%s" so that a percent sign in a translation is not read as a
    // format.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s", text.question.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), text.title.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), text.deny.c_str(), GTK_RESPONSE_REJECT);
    gtk_dialog_add_button(GTK_DIALOG(dialog), text.allow.c_str(), GTK_RESPONSE_ACCEPT);
    // From here the response handler owns the pending request. The dialog is shown without a
    // nested loop, so this function returns before the user answers.
    g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), pending.release());
    gtk_widget_show(dialog);
}

// The page's language is read from its document before the dialog is shown.
void on_language(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingRequest> pending(static_cast<PendingRequest*>(data));
    std::string language;
    g_autoptr(JSCValue) value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    // When the script fails or yields no string, the language stays empty and the dialog appears
    // in English: the request still gets its question.
    if (value && jsc_value_is_string(value)) {
        g_autofree char* text = jsc_value_to_string(value);
        language = text;
    }
    ask_user(WEBKIT_WEB_VIEW(view), language, std::move(pending));
}

// The request must be one of the two types on_permission_request lets through, because whatever is
// not a device list request is cast to a user media request.
MediaRequest kind_of(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return MediaRequest::DeviceList;
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return MediaRequest::Display;
    // Tested before falling back to the microphone, so a request for camera and microphone
    // together counts as Camera and is refused as a whole.
    if (webkit_user_media_permission_is_for_video_device(media)) return MediaRequest::Camera;
    return MediaRequest::Microphone;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) {
    const auto* context = static_cast<const Context*>(data);
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) &&
        !WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
        return FALSE;  // WebKit's own default for the rest (it denies)
    }
    // The address can be null, which a string_view cannot be built from.
    const char* shown = webkit_web_view_get_uri(view);
    // The choice is read from its file for each request, so an answer just given in the dialog
    // applies to the next one without a restart.
    const PermissionDecision decision = decide_media_permission(
        kind_of(request), shown ? shown : "", context->app_uri, context->choices.load());
    if (decision == PermissionDecision::Allow) {
        webkit_permission_request_allow(request);
    } else if (decision == PermissionDecision::Deny) {
        webkit_permission_request_deny(request);
    } else {
        // on_language takes ownership of the new PendingRequest. Returning TRUE below without an
        // answer tells WebKit that the request is being handled and will be answered later.
        webkit_web_view_evaluate_javascript(view, "document.documentElement.lang", -1, nullptr,
                                            nullptr, nullptr, on_language,
                                            new PendingRequest(request, context->choices));
    }
    return TRUE;
}

// The view carries its Context under this key, where on_script_message, which is given only the
// view, finds it.
constexpr const char* kContextKey = "pitchwell-media-permissions";

// WebKit itself refuses, without asking again, a page that was refused once; a reload of the page
// starts it afresh, so the next request reaches the dialog.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    g_autofree char* text = jsc_value_to_string(value);
    if (std::string_view(text) != kAskMicrophoneAgain) return;
    const auto* context =
        static_cast<const Context*>(g_object_get_data(G_OBJECT(view), kContextKey));
    // Reloads only when a stored denial was removed; a remembered permission is neither cleared
    // nor interrupted by this message.
    if (context && context->choices.forget_denial()) webkit_web_view_reload(WEBKIT_WEB_VIEW(view));
}

void free_context(gpointer data) { delete static_cast<Context*>(data); }

}  // namespace

// False when either address has no origin, even if both texts are identical.
bool same_origin(std::string_view a, std::string_view b) {
    Origin first, second;
    return origin_of(a, first) && origin_of(b, second) && first == second;
}

// The order of the tests is the policy. Camera and display are refused whatever is remembered, and
// another origin is refused before the remembered choice counts, so an Allow given to the
// application never extends to a foreign page.
PermissionDecision decide_media_permission(MediaRequest request, std::string_view view_uri,
                                           std::string_view app_uri, MicrophoneChoice remembered) {
    if (request == MediaRequest::Camera || request == MediaRequest::Display) {
        return PermissionDecision::Deny;
    }
    if (!same_origin(view_uri, app_uri)) return PermissionDecision::Deny;
    if (remembered == MicrophoneChoice::Allowed) return PermissionDecision::Allow;
    if (remembered == MicrophoneChoice::Denied) return PermissionDecision::Deny;
    // Only a microphone request may open the dialog. Listing devices is refused while the choice
    // is unknown and allowed once the microphone has been.
    return request == MediaRequest::Microphone ? PermissionDecision::Ask : PermissionDecision::Deny;
}

MicrophoneChoice MicrophoneChoiceFile::load() const {
    std::ifstream in(path_);
    std::string word;
    // A missing, unreadable or empty file means that no choice was made, as does any unexpected
    // word below.
    if (!(in >> word)) return MicrophoneChoice::Unknown;
    if (word == kAllowWord) return MicrophoneChoice::Allowed;
    if (word == kDenyWord) return MicrophoneChoice::Denied;
    return MicrophoneChoice::Unknown;
}

void MicrophoneChoiceFile::save(MicrophoneChoice choice) const {
    // Unknown is stored as the absence of the file, which load reads back as Unknown.
    if (choice == MicrophoneChoice::Unknown) {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
        return;
    }
    std::ofstream out(path_, std::ios::trunc);
    out << (choice == MicrophoneChoice::Allowed ? kAllowWord : kDenyWord) << '\n';
    // Flushing here brings out write errors that the destructor would swallow; a failed open shows
    // up in the same test. The failure is logged, not thrown, so on_dialog_response still goes on
    // to answer the request.
    if (!out.flush()) {
        log(kShellTarget, Level::Warn,
            "cannot remember the microphone choice in " + path_.string());
    }
}

// True only when a denial was stored, which tells the caller that a reload is worthwhile.
bool MicrophoneChoiceFile::forget_denial() const {
    if (load() != MicrophoneChoice::Denied) return false;
    save(MicrophoneChoice::Unknown);
    return true;
}

// Only the exact texts "it" and "pt" select a translation; a tag with a region, such as pt-BR,
// gets English. The underscore in a button label marks its keyboard mnemonic.
MicrophoneDialogText microphone_dialog_text(std::string_view language) {
    if (language == "it") {
        return {"Microfono", "Pitchwell vorrebbe usare il microfono per sentirti cantare.",
                "_Consenti", "_Nega"};
    }
    if (language == "pt") {
        return {"Microfone", "O Pitchwell gostaria de usar o microfone para ouvir você cantar.",
                "_Permitir", "_Negar"};
    }
    return {"Microphone", "Pitchwell would like to use the microphone to hear you sing.", "_Allow",
            "_Deny"};
}

// Call once per view: a second call would replace the stored Context and free the one the first
// handler still points to.
void answer_media_permissions(WebKitWebView* view, std::string app_uri,
                              const MicrophoneChoiceFile& choices) {
    auto* context = new Context{std::move(app_uri), choices};
    // Owned by the view, so it lives exactly as long as the handlers that read it.
    g_object_set_data_full(G_OBJECT(view), kContextKey, context, free_context);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), context);
    // Tied to the view's lifetime, because the content manager may outlive the view and would
    // otherwise call back with a dead pointer. WebKit emits this signal for messages to a handler
    // registered on the manager as "pitchwell".
    g_signal_connect_object(webkit_web_view_get_user_content_manager(view),
                            "script-message-received::pitchwell", G_CALLBACK(on_script_message),
                            view, GConnectFlags(0));
}

}  // namespace pitchwell::shell
