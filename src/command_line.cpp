/*
 * Builds the text the launcher prints in place of its window and hands it back: nothing here
 * writes to a stream or ends the process. answer_command_line goes through the arguments and
 * returns nothing, a usage error, or the help or version text with its exit status. The help and
 * the no-display message both end with the same browser-mode command. Paths are looked up when the
 * text is built, so they reflect the current environment, and a path that cannot be found is
 * replaced by a note or a placeholder instead of failing the whole text.
 */
#include "command_line.h"

#include <glib.h>

#include <exception>
#include <filesystem>

#include "bundle.h"
#include "setup.h"
#include "shell/paths.h"

namespace pitchwell::launcher {

namespace {

namespace fs = std::filesystem;

// Quotes a path so that the printed command can be pasted into a shell: /opt/My Apps/dist becomes
// '/opt/My Apps/dist'. GLib allocates the text, and g_autofree releases it once the returned
// string has copied it.
std::string quoted(const fs::path& path) {
    g_autofree char* text = g_shell_quote(path.c_str());
    return text;
}

// A path resolved as the launcher would, or why it cannot be.
template <class Resolve>
std::string resolved(Resolve resolve) {
    // A failure stays inside its own entry, so the help still prints when, say, no data directory
    // can be found.
    try {
        return resolve().string();
    } catch (const std::exception& e) {
        return std::string("(cannot be resolved: ") + e.what() + ")";
    }
}

std::string browser_mode() {
    std::string server = "pitchwell-server", dist = "<resources>/dist";
    // The two assignments run in order: if only the resource directory fails, the server's real
    // path is kept and dist alone stays a placeholder.
    try {
        server = quoted(shell::paths::executable_dir() / kServerProgram);
        dist = quoted(shell::paths::resource_dir("pitchwell", PITCHWELL_SOURCE_RESOURCES) / "dist");
    } catch (const std::exception&) {
        // The placeholders still show the command's form.
    }
    return "To use Pitchwell in a web browser instead, start its server alone and open the "
           "address it prints:\n  HOST=127.0.0.1 PORT=8787 DIST_DIR=" +
           dist + " " + server + "\n";
}

std::string usage() {
    // A std::string, because the + chain below cannot join a string_view to a literal.
    const std::string id(bundle::kIdentifier);
    return "Usage: pitchwell [--help | --version]\n"
           "\n"
           "Opens the Pitchwell window, ear training in movable Do. The window shows the local\n"
           "server (pitchwell-server, beside this program), which the launcher starts on a free\n"
           "loopback port and stops when the window closes. A second start brings the running\n"
           "window to the front.\n"
           "\n"
           "  -h, --help     print this help and exit\n"
           "  -V, --version  print the version and exit\n"
           "\n"
           "Files:\n"
           "  data  " +
           resolved([&] { return shell::paths::app_data_dir(id); }) +
           "\n"
           "        ($XDG_DATA_HOME, else ~/.local/share, then /" +
           id +
           ")\n"
           "  log   " +
           resolved([&] { return shell::paths::app_log_dir(id) / kLogFileName; }) +
           "\n"
           "        ($XDG_STATE_HOME, else ~/.local/state, then /" +
           id + "/" + std::string(kLogFileName) +
           ")\n"
           "\n"
           "Environment:\n"
           "  PITCHWELL_SESSION_SECRET  the secret the server keeps login sessions with\n"
           "                            (default: the built-in one)\n"
           "  PITCHWELL_DEVTOOLS=1      offers the web inspector in the page's context menu\n"
           "  PITCHWELL_GPU=auto|on|off\n"
           "                            how the web view draws: auto (default) has WebKit\n"
           "                            paint on the processor where rendering would be in\n"
           "                            software (no GPU render node, or Mesa told to use\n"
           "                            llvmpipe or softpipe; WEBKIT_SKIA_ENABLE_CPU_RENDERING=1\n"
           "                            unless that is set); on leaves it to WebKit; off turns\n"
           "                            hardware acceleration off\n"
           "\n" +
           browser_mode();
}

}  // namespace

std::optional<CommandLineAnswer> answer_command_line(const std::vector<std::string_view>& args) {
    if (args.empty()) return std::nullopt;
    bool help = false;
    // Every argument is checked before any answer is given, so "--help --bogus" is a usage error
    // and not a help text. The first bad argument is the one named.
    for (const std::string_view arg : args) {
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg != "--version" && arg != "-V") {
            const char* what = arg.starts_with('-') ? "unknown option" : "unexpected argument";
            return {{2,
                     "pitchwell: " + std::string(what) + " \"" + std::string(arg) +
                         "\"\nUsage: pitchwell [--help | --version]\n",
                     true}};
        }
    }
    // Help wins over version in either order: "--version --help" prints the help. Past this line
    // only version options were given.
    if (help) return {{0, usage(), false}};
    return {
        {0, std::string(bundle::kProductName) + " " + std::string(bundle::kVersion) + "\n", false}};
}

std::string no_display_message(const char* display, const char* wayland_display) {
    // A variable set to the empty string counts as unset, like a null pointer.
    const bool x11 = display && *display, wayland = wayland_display && *wayland_display;
    std::string why;
    if (!x11 && !wayland) {
        why = "no display was found (DISPLAY and WAYLAND_DISPLAY are unset)";
    } else {
        why = "the display";
        // With both set the text reads "the display WAYLAND_DISPLAY=wayland-0 or DISPLAY=:0 cannot
        // be opened"; with one set, the "or" is left out.
        if (wayland) why += std::string(" WAYLAND_DISPLAY=") + wayland_display;
        if (x11) why += std::string(wayland ? " or" : "") + " DISPLAY=" + display;
        why += " cannot be opened";
    }
    return "Pitchwell cannot open its window: " + why + ".\n" + browser_mode();
}

}  // namespace pitchwell::launcher
