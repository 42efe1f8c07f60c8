/*
 * Stores one port number as text in a file in the data directory and reads it back. Reading, and
 * the check before writing, both go through parse_port, so missing or malformed content counts as
 * no port.
 */
#include "port.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

#include "log_target.h"
#include "shell/log.h"

namespace pitchwell::launcher {

namespace {

const char* const kLastPortFile = "last-port";

}  // namespace

std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text such as "8080x"; the range check refuses 70000, which
    // the cast would turn into 4464.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> remembered_port(const std::filesystem::path& data_dir) {
    std::ostringstream stored;
    // A file that cannot be opened leaves the text empty, which parse_port refuses.
    stored << std::ifstream(data_dir / kLastPortFile).rdbuf();
    return parse_port(stored.str());
}

void remember_port(const std::filesystem::path& data_dir, std::uint16_t port) {
    if (remembered_port(data_dir) == port) return;
    const auto file = data_dir / kLastPortFile;
    std::ofstream out(file, std::ios::trunc);
    out << port << '\n';
    if (!out.flush())
        shell::log(kLogTarget, shell::Level::Warn, "cannot remember the port in " + file.string());
}

}  // namespace pitchwell::launcher
