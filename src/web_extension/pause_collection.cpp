// Loaded by WebKit into the launcher's web process. When the window says the user has paused
// (the message "pitchwell.pause"), the page's JavaScript heap is collected in full and the memory
// freed is handed back to the system, so that what a long practice left for the collector goes
// then, not at the engine's next turn, which may come much later: the process's memory at every
// pause is then what the page keeps.
#include <dlfcn.h>
#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>

namespace {

constexpr const char* kPauseMessage = "pitchwell.pause";

using Collect = void (*)(JSContextRef);
using Release = void (*)();

// JavaScriptCore's synchronous full collection is exported but declared only in its private
// headers; without it, the public call asks for a collection soon.
Collect full_collection() {
    static const Collect collect = [] {
        void* found = dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging");
        return found ? reinterpret_cast<Collect>(found) : &JSGarbageCollect;
    }();
    return collect;
}

// WebKit's allocator keeps freed pages for a while before it returns them; WTF's
// releaseFastMallocFreeMemory() returns them at once. Exported, undeclared in public headers, so
// looked up: without it the allocator returns them in its own time.
Release allocator_release() {
    static const Release release = [] {
        return reinterpret_cast<Release>(
            dlsym(RTLD_DEFAULT, "_ZN3WTF27releaseFastMallocFreeMemoryEv"));
    }();
    return release;
}

void collect_and_release(JSGlobalContextRef context) {
    // The first collection finalizes the page's dead DOM wrappers; what their nodes alone held
    // becomes garbage only then, and goes with the second.
    full_collection()(context);
    full_collection()(context);
    if (const Release release = allocator_release()) release();
    malloc_trim(0);
}

gboolean message_received(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (std::strcmp(webkit_user_message_get_name(message), kPauseMessage) != 0) return FALSE;
    // The frame's JSCContext offers no collection and cannot be turned into the global context
    // the call takes; these two calls, deprecated with no successor in this API, still give it.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef context =
        webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (context) collect_and_release(context);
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
