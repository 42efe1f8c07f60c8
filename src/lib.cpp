#include "lib.h"

#include <cstdio>
#include <memory>

#include "fatal.h"
#include "shell/app.h"

namespace app_lib {

int run() {
    shell::Builder builder;
    builder.manage(std::make_shared<ServerProcess>()).setup(setup);
    try {
        std::unique_ptr<shell::App> app = builder.build(assemble_context());
        return app->run([](shell::App& a, shell::RunEvent event) {
            on_run_event(a.state<ServerProcess>(), event);
        });
    } catch (const Fatal& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error while building the application: %s\n", e.what());
    }
    return 1;
}

}  // namespace app_lib
