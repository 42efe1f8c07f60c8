/*
 * Tests how the launcher decides between painting on the GPU and on the processor, and whether it
 * then sets the painting variable. The facts about the machine come in as a GpuProbe value, so the
 * cases need no real device or driver. choose_acceleration turns the setting and the probe into a
 * choice with a readable reason, and set_cpu_painting combines such a choice with what the user
 * has already set.
 */
#include <gtest/gtest.h>

#include "lib.h"

namespace launcher = pitchwell::launcher;

namespace {

using launcher::GpuProbe;

TEST(Gpu, PaintingOnTheProcessorOnlyWhereRenderingWouldBeInSoftwareUnlessTheSettingSays) {
    // An empty probe stands for a machine without a render node. In the others the fields are the
    // node, its driver, and the values of LIBGL_ALWAYS_SOFTWARE and GALLIUM_DRIVER, nullopt where
    // nothing is known or set.
    const GpuProbe none{};
    const GpuProbe intel{"renderD128", "i915", std::nullopt, std::nullopt};
    // A node whose driver is unknown still counts as a GPU; the reason just leaves out the
    // driver's name.
    const GpuProbe unknown{"renderD129", std::nullopt, std::nullopt, std::nullopt};
    const GpuProbe vgem{"renderD128", "vgem", std::nullopt, std::nullopt};
    const GpuProbe forced{"renderD128", "amdgpu", "1", std::nullopt};
    const GpuProbe not_forced{"renderD128", "amdgpu", "0", "radeonsi"};
    const GpuProbe gallium{"renderD128", "amdgpu", std::nullopt, "llvmpipe"};
    // The driver name is matched without regard to case, but the reason quotes it as the user
    // wrote it. The "false" beside it does not force software rendering.
    const GpuProbe softpipe{"renderD128", "i915", "false", "SoftPipe"};
    // A null, empty or "auto" setting leaves the decision to the probe. "on" and "off" override
    // it, so "on" with no node still means no processor painting. Other values, including "ON",
    // are named in the reason and then treated as "auto". Software rendering leaves acceleration
    // true and changes cpu_painting; of these cases, "off" alone turns acceleration off.
    const struct {
        const char* setting;
        GpuProbe probe;
        bool acceleration;
        bool cpu_painting;
        const char* reason;
    } cases[] = {
        {nullptr, none, true, true, "no DRM render node (/dev/dri/renderD*)"},
        {"auto", intel, true, false, "render node /dev/dri/renderD128 (i915)"},
        {"", unknown, true, false, "render node /dev/dri/renderD129"},
        {nullptr, vgem, true, true,
         "/dev/dri/renderD128 is vgem's, with no GPU behind it: Mesa would render with llvmpipe"},
        {nullptr, forced, true, true, "LIBGL_ALWAYS_SOFTWARE=1 makes Mesa render in software"},
        {nullptr, not_forced, true, false, "render node /dev/dri/renderD128 (amdgpu)"},
        {nullptr, gallium, true, true, "GALLIUM_DRIVER=llvmpipe makes Mesa render in software"},
        {nullptr, softpipe, true, true, "GALLIUM_DRIVER=SoftPipe makes Mesa render in software"},
        {"on", none, true, false, "PITCHWELL_GPU=on"},
        {"off", intel, false, false, "PITCHWELL_GPU=off"},
        {"yes", none, true, true,
         "PITCHWELL_GPU=yes is not auto, on or off; no DRM render node (/dev/dri/renderD*)"},
        {"ON", intel, true, false,
         "PITCHWELL_GPU=ON is not auto, on or off; render node /dev/dri/renderD128 (i915)"},
    };
    for (const auto& c : cases) {
        const launcher::GpuChoice choice = launcher::choose_acceleration(c.setting, c.probe);
        EXPECT_EQ(choice.acceleration, c.acceleration) << c.reason;
        EXPECT_EQ(choice.cpu_painting, c.cpu_painting) << c.reason;
        EXPECT_EQ(choice.reason, c.reason);
    }
}

TEST(Gpu, PaintingOnTheProcessorIsSetUnlessTheUserSaidAlready) {
    const launcher::GpuChoice software{true, true, "no DRM render node (/dev/dri/renderD*)"};
    const launcher::GpuChoice gpu{true, false, "render node /dev/dri/renderD128 (i915)"};
    const launcher::GpuChoice off{false, false, "PITCHWELL_GPU=off"};
    // The second argument is the value already in the environment. A set but empty value counts as
    // the user's word, so just a null lets the launcher set its own.
    EXPECT_TRUE(launcher::set_cpu_painting(software, nullptr));
    EXPECT_FALSE(launcher::set_cpu_painting(software, "0"));
    EXPECT_FALSE(launcher::set_cpu_painting(software, ""));
    EXPECT_FALSE(launcher::set_cpu_painting(gpu, nullptr));
    EXPECT_FALSE(launcher::set_cpu_painting(off, nullptr));
}

}  // namespace
