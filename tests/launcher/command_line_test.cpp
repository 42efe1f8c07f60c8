/*
 * Checks how the launcher answers its command line and what it says when no display can be opened.
 * Both functions under test return their text instead of printing it, so the cases compare exit
 * status, output stream and wording directly. An empty answer means there is nothing to print and
 * the launcher goes on to its window.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "lib.h"

namespace launcher = pitchwell::launcher;

namespace {

using launcher::answer_command_line;

TEST(CommandLine, NoArgumentsOpenTheWindow) { EXPECT_FALSE(answer_command_line({})); }

// Help beats an earlier --version, and a bad option beats an earlier --help, so the whole list has
// to be read before an answer is chosen. Answers with status 0 go to stdout, those with status 2
// to stderr.
TEST(CommandLine, HelpVersionAndUsageErrors) {
    const struct {
        std::vector<std::string_view> args;
        int status;
        bool to_stderr;
        const char* starts;
    } cases[] = {
        {{"--version"}, 0, false, "Pitchwell 0.1.0\n"},
        {{"-V"}, 0, false, "Pitchwell 0.1.0\n"},
        {{"--help"}, 0, false, "Usage: pitchwell [--help | --version]\n\n"},
        {{"-h"}, 0, false, "Usage: pitchwell [--help | --version]\n\n"},
        {{"--version", "--help"}, 0, false, "Usage: pitchwell"},
        {{"--frobnicate"}, 2, true, "pitchwell: unknown option \"--frobnicate\"\nUsage:"},
        {{"lesson.xml"}, 2, true, "pitchwell: unexpected argument \"lesson.xml\"\nUsage:"},
        {{"--help", "-x"}, 2, true, "pitchwell: unknown option \"-x\""},
    };
    for (const auto& c : cases) {
        const auto answer = answer_command_line(c.args);
        // Stops here on an empty answer, which the lines below would otherwise dereference.
        ASSERT_TRUE(answer) << c.args[0];
        EXPECT_EQ(answer->status, c.status) << c.args[0];
        EXPECT_EQ(answer->to_stderr, c.to_stderr) << c.args[0];
        EXPECT_TRUE(answer->text.starts_with(c.starts)) << answer->text;
    }
}

TEST(CommandLine, HelpNamesTheLogFileWhereTheDesktopKeepsLogs) {
    setenv("XDG_STATE_HOME", "/var/tmp/state-of-ann", 1);
    const auto answer = answer_command_line({"--help"});
    // Unset before the first assertion, because ASSERT_TRUE returns from the test on failure and
    // the variable would stay set for the tests that follow.
    unsetenv("XDG_STATE_HOME");
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->text.find("/var/tmp/state-of-ann/com.quillmark.pitchwell/pitchwell.log"),
              std::string::npos)
        << answer->text;
}

TEST(NoDisplay, SaysWhichDisplayFailedAndHowToUseTheBrowserInstead) {
    const struct {
        const char* display;
        const char* wayland;
        const char* why;
    } cases[] = {
        {nullptr, nullptr, "no display was found (DISPLAY and WAYLAND_DISPLAY are unset)."},
        {"", "", "no display was found"},
        {":5", nullptr, "the display DISPLAY=:5 cannot be opened."},
        {nullptr, "wayland-1", "the display WAYLAND_DISPLAY=wayland-1 cannot be opened."},
    };
    for (const auto& c : cases) {
        // Empty values read the same as unset ones: both give "no display was found".
        const std::string message = launcher::no_display_message(c.display, c.wayland);
        EXPECT_TRUE(message.starts_with(std::string("Pitchwell cannot open its window: ") + c.why))
            << message;
        EXPECT_NE(message.find("HOST=127.0.0.1 PORT=8787 DIST_DIR="), std::string::npos);
        EXPECT_NE(message.find("/pitchwell-server"), std::string::npos) << message;
    }
}

}  // namespace
