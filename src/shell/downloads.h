#pragma once
// Downloads of the web views: each asks the user where to save it, as desktop browsers do.

#include <filesystem>

struct _WebKitWebContext;

namespace pitchwell::shell {

// Every download started in `context` opens the desktop's save chooser (GtkFileChooserNative: a
// portal where the desktop uses one, else GTK's own dialog) in download_folder(), with the name
// the response suggests. Saving, cancelling and failures are logged.
void ask_where_to_save_downloads(_WebKitWebContext* context);

// The user's XDG download directory when it exists, else the home directory.
std::filesystem::path download_folder();

}  // namespace pitchwell::shell
