#include "lib.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "command_line.h"
#include "fatal.h"
#include "shell/app.h"

namespace app_lib {

int run(const std::vector<std::string_view>& args) {
    if (const auto answer = answer_command_line(args)) {
        std::fputs(answer->text.c_str(), answer->to_stderr ? stderr : stdout);
        return answer->status;
    }
    shell::Builder builder;
    builder.manage(std::make_shared<ServerProcess>()).setup(setup);
    try {
        std::unique_ptr<shell::App> app = builder.build(assemble_context());
        return app->run([](shell::App& a, shell::RunEvent event) {
            on_run_event(a.state<ServerProcess>(), event);
        });
    } catch (const Fatal& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (const shell::NoDisplay&) {
        std::fputs(
            no_display_message(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY")).c_str(),
            stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error while building the application: %s\n", e.what());
    }
    return 1;
}

}  // namespace app_lib
