#include <gtest/gtest.h>

#include "lib.h"

namespace launcher = pitchwell::launcher;

namespace {

using launcher::GpuProbe;

TEST(Gpu, AccelerationOffOnlyWhereRenderingWouldBeInSoftwareUnlessTheSettingSays) {
    const GpuProbe none{};
    const GpuProbe intel{"renderD128", "i915", std::nullopt, std::nullopt};
    const GpuProbe unknown{"renderD129", std::nullopt, std::nullopt, std::nullopt};
    const GpuProbe vgem{"renderD128", "vgem", std::nullopt, std::nullopt};
    const GpuProbe forced{"renderD128", "amdgpu", "1", std::nullopt};
    const GpuProbe not_forced{"renderD128", "amdgpu", "0", "radeonsi"};
    const GpuProbe gallium{"renderD128", "amdgpu", std::nullopt, "llvmpipe"};
    const GpuProbe softpipe{"renderD128", "i915", "false", "SoftPipe"};
    const struct {
        const char* setting;
        GpuProbe probe;
        bool acceleration;
        const char* reason;
    } cases[] = {
        {nullptr, none, false, "no DRM render node (/dev/dri/renderD*)"},
        {"auto", intel, true, "render node /dev/dri/renderD128 (i915)"},
        {"", unknown, true, "render node /dev/dri/renderD129"},
        {nullptr, vgem, false,
         "/dev/dri/renderD128 is vgem's, with no GPU behind it: Mesa would render with llvmpipe"},
        {nullptr, forced, false, "LIBGL_ALWAYS_SOFTWARE=1 makes Mesa render in software"},
        {nullptr, not_forced, true, "render node /dev/dri/renderD128 (amdgpu)"},
        {nullptr, gallium, false, "GALLIUM_DRIVER=llvmpipe makes Mesa render in software"},
        {nullptr, softpipe, false, "GALLIUM_DRIVER=SoftPipe makes Mesa render in software"},
        {"on", none, true, "PITCHWELL_GPU=on"},
        {"off", intel, false, "PITCHWELL_GPU=off"},
        {"yes", none, false,
         "PITCHWELL_GPU=yes is not auto, on or off; no DRM render node (/dev/dri/renderD*)"},
        {"ON", intel, true,
         "PITCHWELL_GPU=ON is not auto, on or off; render node /dev/dri/renderD128 (i915)"},
    };
    for (const auto& c : cases) {
        const launcher::GpuChoice choice = launcher::choose_acceleration(c.setting, c.probe);
        EXPECT_EQ(choice.acceleration, c.acceleration) << c.reason;
        EXPECT_EQ(choice.reason, c.reason);
    }
}

TEST(Gpu, TheDmabufRendererGoesOffWithAccelerationUnlessTheUserSetItAlready) {
    const launcher::GpuChoice off{false, "no DRM render node (/dev/dri/renderD*)"};
    const launcher::GpuChoice on{true, "PITCHWELL_GPU=on"};
    EXPECT_TRUE(launcher::turn_dmabuf_renderer_off(off, nullptr));
    EXPECT_FALSE(launcher::turn_dmabuf_renderer_off(off, "0"));
    EXPECT_FALSE(launcher::turn_dmabuf_renderer_off(off, ""));
    EXPECT_FALSE(launcher::turn_dmabuf_renderer_off(on, nullptr));
}

}  // namespace
