/*
 * Tests two small functions behind the main window: one builds the loopback address from the
 * server's port, the other decides from a setting whether the web inspector is available.
 */
#include <gtest/gtest.h>

#include "lib.h"

namespace launcher = pitchwell::launcher;

namespace {

TEST(MainWindow, AddressIsTheServersRootOnTheSameDecimalPort) {
    const struct {
        std::uint16_t port;
        const char* address;
    } cases[] = {
        {1, "http://127.0.0.1:1/"},
        {8080, "http://127.0.0.1:8080/"},
        {65535, "http://127.0.0.1:65535/"},
    };
    for (const auto& c : cases) EXPECT_EQ(launcher::main_window_address(c.port), c.address);
}

// The whole string is compared and not read as a number, so " 1" and "11" leave the inspector off
// just as an unset value does.
TEST(MainWindow, InspectorOnlyWhenTheSettingIsExactlyOne) {
    const struct {
        const char* setting;
        bool enabled;
    } cases[] = {
        {nullptr, false}, {"", false},   {"0", false}, {"true", false},
        {"11", false},    {" 1", false}, {"1", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(launcher::devtools_enabled(c.setting), c.enabled)
            << (c.setting ? c.setting : "(unset)");
    }
}

}  // namespace
