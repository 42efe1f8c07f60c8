#pragma once
// How the web view draws. Under software GL (no GPU, or Mesa's llvmpipe) WebKit's painting through
// GL has Mesa compile its many shaders on the processor at a first start (seconds) and draw every
// frame through them. Painting on the processor instead (WebKit's own raster painting, composited
// as before) costs a first start little more than a warm one. Turning acceleration off altogether
// is no way out: the page is then drawn whole on its main thread, a quarter of a second after every
// click, against some 25 ms composited.

#include <optional>
#include <string>

namespace pitchwell::launcher {

// PITCHWELL_GPU: auto (the default) decides by the probe; on keeps WebKit's own way of drawing;
// off turns acceleration off.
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
    bool acceleration = true;   // false: the web view's hardware acceleration policy is NEVER
    bool cpu_painting = false;  // true: WebKit paints on the processor (kCpuPaintingVariable)
    std::string reason;         // for the log
};

// The setting as written; nothing for anything else (unset or empty is Auto).
std::optional<GpuSetting> parse_gpu_setting(const char* value);

// WebKit's own way of drawing, unless rendering would be in software (no render node, one whose
// kernel driver drives no GPU (vgem, vkms), or Mesa told to use llvmpipe or softpipe): then
// painting on the processor. `setting` as read from PITCHWELL_GPU.
GpuChoice choose_acceleration(const char* setting, const GpuProbe& probe);

// The machine's answers: /dev/dri, the node's driver in sysfs, the environment. Microseconds.
GpuProbe probe_gpu();

// The choice for this machine: `setting` as read from PITCHWELL_GPU, the machine probed only when
// the setting leaves it to the probe.
GpuChoice acceleration_for_this_machine(const char* setting);

// WebKit's switch for painting on the processor, read by the processes it starts.
inline constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Whether to set kCpuPaintingVariable to "1": the choice paints on the processor, and `inherited`
// (the variable's value, null when unset) does not say otherwise already.
bool set_cpu_painting(const GpuChoice& choice, const char* inherited);

}  // namespace pitchwell::launcher
