// Loaded by WebKit into the launcher's web process. When the window says the user has paused
// (the message "pitchwell.pause"), the page's JavaScript heap is collected in full, so that what a
// long practice left for the collector is given back then, not at the engine's next turn, which
// may come much later: the process's memory at every pause is then what the page keeps.
#include <dlfcn.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>

namespace {

constexpr const char* kPauseMessage = "pitchwell.pause";

using Collect = void (*)(JSContextRef);

// JavaScriptCore's synchronous full collection is exported but declared only in its private
// headers; without it, the public call asks for a collection soon.
Collect full_collection() {
    static const Collect collect = [] {
        void* found = dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging");
        return found ? reinterpret_cast<Collect>(found) : &JSGarbageCollect;
    }();
    return collect;
}

gboolean message_received(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (std::strcmp(webkit_user_message_get_name(message), kPauseMessage) != 0) return FALSE;
    // The frame's JSCContext offers no collection and cannot be turned into the global context
    // the call takes; these two calls, deprecated with no successor in this API, still give it.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef context =
        webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (context) full_collection()(context);
    webkit_user_message_send_reply(message, webkit_user_message_new(kPauseMessage, nullptr));
    return TRUE;
}

void page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(message_received), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(page_created), nullptr);
}
