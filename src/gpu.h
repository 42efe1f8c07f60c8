#pragma once
// Whether the web view composites with the GPU. Under software GL (no GPU, or Mesa's llvmpipe)
// WebKit's compositor spends a first start compiling shaders on the processor and every later
// one drawing through it; without it the page is drawn directly, which is then faster.

#include <optional>
#include <string>

namespace pitchwell::launcher {

// PITCHWELL_GPU: auto (the default) decides by the probe; on keeps WebKit's own policy; off
// turns acceleration off.
enum class GpuSetting { Auto, On, Off };

// What decides whether Mesa renders on a GPU, read without loading Mesa: asking EGL for its
// renderer string loads the driver (and LLVM for llvmpipe), 60 to 100 ms on these machines.
struct GpuProbe {
    std::optional<std::string> render_node;  // the first DRM render node, /dev/dri/renderD128
    std::optional<std::string> driver;       // its kernel driver ("i915", "amdgpu", "vgem")
    // Mesa's own choice of a software renderer: LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER.
    std::optional<std::string> always_software;
    std::optional<std::string> gallium_driver;
};

struct GpuChoice {
    bool acceleration = true;  // false: the web view's hardware acceleration policy is NEVER
    std::string reason;        // for the log
};

// The setting as written; nothing for anything else (unset or empty is Auto).
std::optional<GpuSetting> parse_gpu_setting(const char* value);

// Acceleration stays WebKit's unless rendering would be in software: no render node, one whose
// kernel driver drives no GPU (vgem, vkms), or Mesa told to use llvmpipe or softpipe.
// `setting` as read from PITCHWELL_GPU.
GpuChoice choose_acceleration(const char* setting, const GpuProbe& probe);

// The machine's answers: /dev/dri, the node's driver in sysfs, the environment. Microseconds.
GpuProbe probe_gpu();

// The choice for this machine: `setting` as read from PITCHWELL_GPU, the machine probed only when
// the setting leaves it to the probe.
GpuChoice acceleration_for_this_machine(const char* setting);

// WebKit's DMA-BUF renderer has the window's own process bring EGL up (under software GL, Mesa's
// driver and LLVM: about a tenth of a second) before WebKit starts the web process, for GPU buffers
// that a page drawn without acceleration never hands it. With acceleration off the launcher turns
// it off, so the web process starts at once, unless the variable is set already.
inline constexpr const char* kDmabufRendererVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";

// Whether to set kDmabufRendererVariable to "1": acceleration off, and `inherited` (the variable's
// value, null when unset) not set.
bool turn_dmabuf_renderer_off(const GpuChoice& choice, const char* inherited);

}  // namespace pitchwell::launcher
