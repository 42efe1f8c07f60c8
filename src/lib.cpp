#include "lib.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "command_line.h"
#include "fatal.h"
#include "gpu.h"
#include "shell/app.h"
#include "web_process_malloc.h"

namespace pitchwell::launcher {

int run(const std::vector<std::string_view>& args) {
    if (const auto answer = answer_command_line(args)) {
        // Help and version text that cannot be written (a full disk, a closed pipe) is a failure.
        std::FILE* out = answer->to_stderr ? stderr : stdout;
        const bool written = std::fputs(answer->text.c_str(), out) >= 0 && std::fflush(out) == 0;
        return written || answer->status != 0 ? answer->status : 1;
    }
    // Before any thread or process is started: WebKit's processes inherit the environment.
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread yet
    setenv("GLIBC_TUNABLES", web_process_tunables(std::getenv("GLIBC_TUNABLES")).c_str(), 1);
    auto gpu =
        std::make_shared<GpuChoice>(acceleration_for_this_machine(std::getenv("PITCHWELL_GPU")));
    if (set_cpu_painting(*gpu, std::getenv(kCpuPaintingVariable))) {
        // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread yet
        setenv(kCpuPaintingVariable, "1", 1);
    }
    shell::Builder builder;
    builder.manage(std::make_shared<ServerProcess>()).manage(std::move(gpu)).setup(setup);
    try {
        std::unique_ptr<shell::App> app = builder.build(assemble_context());
        return app->run([](shell::App& a, shell::RunEvent event) {
            on_run_event(a.state<ServerProcess>(), event);
        });
    } catch (const Fatal& e) {
        // The status tells of the failure even when standard error cannot take the reason.
        (void)std::fprintf(stderr, "%s\n", e.what());
    } catch (const shell::NoDisplay&) {
        (void)std::fputs(
            no_display_message(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY")).c_str(),
            stderr);
    } catch (const std::exception& e) {
        (void)std::fprintf(stderr, "error while building the application: %s\n", e.what());
    }
    return 1;
}

}  // namespace pitchwell::launcher
