/*
 * Answers requests for a custom URI scheme inside the process. Registration gives WebKit a
 * heap-held resolver as user data; each request then passes its path to that resolver and finishes
 * with either the asset's bytes and type or a not-found error.
 */
#include "shell/uri_scheme.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <exception>

namespace pitchwell::shell {

namespace {

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& resolve = *static_cast<AssetResolver*>(data);
    const char* given = webkit_uri_scheme_request_get_path(request);
    // A null path becomes the empty string, so both the resolver and the error's %s get a real
    // string.
    const char* path = given ? given : "";
    std::optional<Asset> asset;
    try {
        asset = resolve(path);
    } catch (const std::exception&) {
        // A resolver failure fails this request like a missing file; it must not unwind into
        // WebKit.
    }
    if (!asset) {
        g_autoptr(GError) error =
            g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "nothing embedded at %s", path);
        webkit_uri_scheme_request_finish_error(request, error);
        return;
    }
    const std::string mime(asset->mime);
    // The bytes move into a heap string because the stream may be read after this function
    // returns. The GBytes takes ownership without copying, and its free function deletes the
    // string when the last reference goes.
    auto* body = new std::string(std::move(asset->bytes));
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

void register_uri_scheme(WebKitWebContext* context, const std::string& scheme,
                         AssetResolver resolver) {
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(), serve, new AssetResolver(std::move(resolver)),
        [](gpointer p) { delete static_cast<AssetResolver*>(p); });
}

}  // namespace pitchwell::shell
