#include "bundle.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/errno_text.h"
#include "embedded.h"
#include "fatal.h"

namespace pitchwell::launcher {

namespace {

// Pitchwell's earlier launcher built a large generated context on a thread of this stack size and
// said so when the thread could not be made. This context is small; the thread and its message are
// kept so that a start short of memory fails as it always has.
constexpr std::size_t kAssemblyStack = 8 * 1024 * 1024;
// What Pitchwell's earlier launcher ended with when its context failed: a broken build, unlike a
// failed start's 1. Kept for scripts that tell the two apart.
constexpr int kBrokenContextStatus = 101;

struct Assembly {
    const std::function<shell::Context()>& build;
    std::optional<shell::Context> context;
    std::string failure;
};

void* assemble(void* data) {
    auto* assembly = static_cast<Assembly*>(data);
    try {
        assembly->context = assembly->build();
    } catch (const std::exception& e) {
        assembly->failure = e.what();
    }
    return nullptr;
}

}  // namespace

shell::Icon decode_icon(std::string_view png) {
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    g_autoptr(GError) error = nullptr;
    const bool read = loader &&
                      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                              png.size(), &error) &&
                      gdk_pixbuf_loader_close(loader, &error);
    // The loader's own, released with it.
    GdkPixbuf* decoded = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (!decoded) {
        throw std::runtime_error(std::string("default window icon: ") +
                                 (error ? error->message : "no PNG loader"));
    }

    // An opaque PNG decodes without alpha; the icon is always RGBA.
    g_autoptr(GdkPixbuf) rgba = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
    const int width = gdk_pixbuf_get_width(rgba), height = gdk_pixbuf_get_height(rgba);
    if (width != bundle::kIconSize || height != bundle::kIconSize) {
        throw std::runtime_error("default window icon is " + std::to_string(width) + "x" +
                                 std::to_string(height) + ", not 32x32");
    }
    shell::Icon icon{width, height, std::vector<std::uint8_t>(width * height * 4)};
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    for (int row = 0; row < height; ++row) {
        std::memcpy(icon.rgba.data() + row * width * 4, pixels + row * stride, width * 4);
    }
    return icon;
}

shell::Context build_context() {
    shell::Context context;
    context.identifier = bundle::kIdentifier;
    context.product_name = bundle::kProductName;
    context.scheme = bundle::kScheme;
    context.default_icon = decode_icon(embedded_icon_png());
    context.assets = [](std::string_view path) { return lookup_asset(embedded_files(), path); };
    return context;
}

shell::Context assemble_context(const std::function<shell::Context()>& build) {
    Assembly assembly{build, std::nullopt, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kAssemblyStack);
    pthread_t thread;
    const int created = pthread_create(&thread, &attributes, assemble, &assembly);
    pthread_attr_destroy(&attributes);
    if (created != 0) fatal("unable to create thread with 8MiB stack", errno_text(created));
    pthread_join(thread, nullptr);
    if (!assembly.context) {
        // Nothing is left to tell should standard error refuse the line.
        (void)std::fprintf(stderr, "the generated context failed during creation: %s\n",
                           assembly.failure.c_str());
        // Only this thread runs: the assembly thread has been joined, and nothing else starts
        // before the context exists.
        std::exit(kBrokenContextStatus);  // NOLINT(concurrency-mt-unsafe): no other thread yet
    }
    return std::move(*assembly.context);
}

}  // namespace pitchwell::launcher
