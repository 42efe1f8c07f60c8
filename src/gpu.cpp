/*
 * Decides whether the web view uses acceleration and whether WebKit paints on the processor.
 * probe_gpu gathers facts from /dev, sysfs and the environment, and choose_acceleration turns them
 * and the user's setting into a choice without touching the machine, so it can be run on made-up
 * probes. acceleration_for_this_machine joins the two. Missing facts are not errors: without a
 * render node the choice is processor painting, while an unknown driver is taken to have a GPU.
 */
#include "gpu.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

namespace pitchwell::launcher {

namespace {

namespace fs = std::filesystem;

// Mesa's renderers on the processor.
constexpr std::array<std::string_view, 2> kSoftwareRenderers = {"llvmpipe", "softpipe"};
// Kernel drivers that make a render node without a GPU behind it: Mesa falls back to llvmpipe.
constexpr std::array<std::string_view, 2> kDriversWithoutGpu = {"vgem", "vkms"};

std::string lower(std::string_view text) {
    std::string result(text);
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char can hold.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

template <std::size_t N>
bool one_of(std::string_view value, const std::array<std::string_view, N>& names) {
    // Only `value` is lowered, so the names in the table must be written in lower case.
    return std::find(names.begin(), names.end(), lower(value)) != names.end();
}

// Mesa reads the variable as a boolean: set and not "0" or "false".
bool set_true(const std::optional<std::string>& value) {
    // Anything else counts as true, even "no" or "off".
    return value && !value->empty() && *value != "0" && lower(*value) != "false";
}

// Keeps unset apart from empty, and copies the value so that it does not depend on the environment
// staying unchanged.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return value;
}

std::optional<std::string> first_render_node() {
    std::vector<std::string> nodes;
    std::error_code ec;
    // Without /dev/dri the error_code form yields no entries, which ends as no render node. Other
    // entries there, such as card0, are skipped.
    for (const auto& entry : fs::directory_iterator("/dev/dri", ec)) {
        if (entry.path().filename().string().starts_with("renderD")) {
            nodes.push_back(entry.path().filename().string());
        }
    }
    if (nodes.empty()) return std::nullopt;
    // Directory order is unspecified, so the smallest name is taken: renderD128 before renderD129.
    return *std::min_element(nodes.begin(), nodes.end());
}

}  // namespace

std::optional<GpuSetting> parse_gpu_setting(const char* value) {
    // A string_view must not be built from a null pointer, so unset becomes empty here. The match
    // is exact: "ON" is not recognised.
    const std::string_view text = value ? value : "";
    if (text.empty() || text == "auto") return GpuSetting::Auto;
    if (text == "on") return GpuSetting::On;
    if (text == "off") return GpuSetting::Off;
    return std::nullopt;
}

GpuChoice choose_acceleration(const char* setting, const GpuProbe& probe) {
    const std::optional<GpuSetting> parsed = parse_gpu_setting(setting);
    // An empty optional equals neither value, so an unrecognised setting falls through and is
    // decided by the probe, as auto is.
    if (parsed == GpuSetting::On) return {true, false, "PITCHWELL_GPU=on"};
    if (parsed == GpuSetting::Off) return {false, false, "PITCHWELL_GPU=off"};
    // `parsed` is empty only for text that was given and not understood, as null parses to Auto;
    // `setting` is therefore not null where it is read. The prefix puts the rejected value into
    // the logged reason.
    const std::string prefix =
        parsed ? "" : "PITCHWELL_GPU=" + std::string(setting) + " is not auto, on or off; ";
    const auto software = [&](const std::string& why) {
        return GpuChoice{true, true, prefix + why};
    };
    // This test must stay ahead of the use of *probe.render_node further down.
    if (!probe.render_node) return software("no DRM render node (/dev/dri/renderD*)");
    if (set_true(probe.always_software)) {
        return software("LIBGL_ALWAYS_SOFTWARE=" + *probe.always_software +
                        " makes Mesa render in software");
    }
    if (probe.gallium_driver && one_of(*probe.gallium_driver, kSoftwareRenderers)) {
        return software("GALLIUM_DRIVER=" + *probe.gallium_driver +
                        " makes Mesa render in software");
    }
    const std::string node = "/dev/dri/" + *probe.render_node;
    if (probe.driver && one_of(*probe.driver, kDriversWithoutGpu)) {
        return software(node + " is " + *probe.driver +
                        "'s, with no GPU behind it: Mesa would render with llvmpipe");
    }
    return {true, false,
            prefix + "render node " + node + (probe.driver ? " (" + *probe.driver + ")" : "")};
}

GpuProbe probe_gpu() {
    GpuProbe probe;
    probe.render_node = first_render_node();
    if (probe.render_node) {
        std::error_code ec;
        // The link's last component is the driver's name: a target ending in /drivers/i915 gives
        // "i915".
        const fs::path driver =
            fs::read_symlink("/sys/class/drm/" + *probe.render_node + "/device/driver", ec);
        if (!ec) probe.driver = driver.filename().string();
    }
    probe.always_software = env("LIBGL_ALWAYS_SOFTWARE");
    probe.gallium_driver = env("GALLIUM_DRIVER");
    return probe;
}

GpuChoice acceleration_for_this_machine(const char* setting) {
    const std::optional<GpuSetting> parsed = parse_gpu_setting(setting);
    // An unrecognised setting is probed too, since choose_acceleration goes by the probe for it.
    // For on and off the empty GpuProbe is never read.
    const bool probed = !parsed || *parsed == GpuSetting::Auto;
    return choose_acceleration(setting, probed ? probe_gpu() : GpuProbe{});
}

bool set_cpu_painting(const GpuChoice& choice, const char* inherited) {
    // Any inherited value blocks the change, even "0" or an empty one: what the user set stands.
    return choice.cpu_painting && inherited == nullptr;
}

}  // namespace pitchwell::launcher
