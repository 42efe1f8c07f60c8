/*
 * Tests the path from the server process's output to the log: the line format, the repair of
 * invalid UTF-8, and the relay that joins them. The relay tests start a helper program whose
 * environment tells it what to print, pass its output events to relay_output with a real Logger,
 * and read the finished file. Stdout lines are logged at Info and stderr lines at Warn, so the
 * logger's threshold decides which of them reach the file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib.h"
#include "shell/log.h"
#include "support/temp_dir.h"
#include "utf8_lossy.h"

namespace launcher = pitchwell::launcher;
namespace shell = pitchwell::shell;

using pitchwell::test::TempDir;

namespace {

using shell::Level;

// Builds the time from a calendar date on the system clock, which counts in UTC, so the expected
// text does not depend on the local time zone.
std::chrono::system_clock::time_point utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    using namespace std::chrono;
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

TEST(LogLine, UtcDateTimeTargetAndLevelBeforeTheMessage) {
    const struct {
        std::chrono::system_clock::time_point when;
        Level level;
        const char* expected;
    } cases[] = {
        {utc(2026, 1, 31, 14, 5, 9), Level::Warn, "[2026-01-31][14:05:09][app_lib][WARN] hi"},
        {utc(2026, 12, 3, 0, 0, 0), Level::Info, "[2026-12-03][00:00:00][app_lib][INFO] hi"},
        {utc(2009, 7, 4, 23, 59, 59), Level::Error, "[2009-07-04][23:59:59][app_lib][ERROR] hi"},
        {utc(2030, 2, 1, 9, 8, 7), Level::Debug, "[2030-02-01][09:08:07][app_lib][DEBUG] hi"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::format_line(c.when, "app_lib", c.level, "hi"), c.expected);
    }
}

// A valid start that breaks off, such as E2 99, becomes one replacement character. ED may not be
// followed by A0, so ED, A0 and 80 are replaced one by one, and C0 can never start a sequence, so
// C0 and AF give two.
TEST(Utf8Lossy, ReplacesEachInvalidSequenceWithOneReplacementCharacter) {
    const struct {
        // A std::string and not a char pointer, because one case has a NUL inside; its length of 6
        // is passed so that the text is not cut at the NUL.
        std::string bytes;
        std::string text;
    } cases[] = {
        {"plain \xc3\xa9\xe2\x99\xaf", "plain \xc3\xa9\xe2\x99\xaf"},
        {"a\xff"
         "b",
         "a\xef\xbf\xbd"
         "b"},
        {"\xe2\x99", "\xef\xbf\xbd"},                              // truncated sequence
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong
        {std::string("nul\0ok", 6), std::string("nul\0ok", 6)},
    };
    for (const auto& c : cases) EXPECT_EQ(launcher::utf8_lossy(c.bytes), c.text);
}

std::vector<std::string> read_lines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The message after "[date][time][target][LEVEL] ".
std::string message_of(const std::string& line) { return line.substr(line.find("] ", 22) + 2); }

// Runs the helper with the given count of numbered lines and returns the log as lines. The limit
// of 64 << 20 bytes is 64 MiB, while 20,000 lines of about 58 bytes come to little more than 1 MB.
// The inner scope ends the logger before the file is read.
std::vector<std::string> relay_fixture(Level threshold, int numbered, const TempDir& dir) {
    const auto file = dir.path() / "relay.log";
    {
        // Room for every line in one file: rotation is not what these tests are about.
        shell::Logger logger(threshold, file, false, {.max_bytes = 64 << 20});
        auto [events, child] = shell::Command(PITCHWELL_TEST_SIDECAR)
                                   .env("PITCHWELL_TEST_SIDECAR", "lines")
                                   .env("PITCHWELL_TEST_SIDECAR_LINES", std::to_string(numbered))
                                   .spawn();
        // Has to work through the events to their end before it returns, as the file is read right
        // after this block.
        launcher::relay_output(events, logger);
    }
    return read_lines(file);
}

TEST(Relay, StdoutAtInfoStderrAtWarnPrefixedUntrimmedAndValidText) {
    TempDir dir;
    const std::vector<std::string> lines = relay_fixture(Level::Info, 0, dir);
    std::vector<std::string> seen;
    for (const auto& line : lines) {
        EXPECT_TRUE(line.starts_with("[20")) << line;
        EXPECT_NE(line.find("][app_lib]["), std::string::npos) << line;
        // The searched text is 11 characters long; skipping 10 keeps the opening bracket of the
        // level, as in "[INFO]".
        seen.push_back(line.substr(line.find("][app_lib][") + 10));
    }
    const std::vector<std::string> expected = {
        "[INFO] [server] plain out",
        "[INFO] [server]   padded  ",
        "[INFO] [server] bad \xef\xbf\xbd\xef\xbf\xbd bytes",
        "[INFO] [server] carriage\r",  // its own terminator kept, a line feed added after it
        "[INFO] [server] no terminator",
    };
    // Stdout and stderr are separate streams with no fixed order between them, so each is compared
    // on its own.
    std::vector<std::string> out, err;
    for (const auto& s : seen) (s.starts_with("[WARN]") ? err : out).push_back(s);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(err, std::vector<std::string>{"[WARN] [server] plain err"});
}

TEST(Relay, BelowTheThresholdLinesAreDroppedButTheChannelIsDrained) {
    TempDir dir;
    // The 20,000 stdout lines are below Warn and leave no trace, but they still have to be read: a
    // process blocks when it writes to a full pipe. The single stderr line shows that the relay
    // got through.
    const std::vector<std::string> lines = relay_fixture(Level::Warn, 20000, dir);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(message_of(lines[0]), "[server] plain err");
}

TEST(Relay, ThousandsOfLinesArriveInOrderWithNoneLost) {
    TempDir dir;
    constexpr int kLines = 20000;
    const std::vector<std::string> lines = relay_fixture(Level::Info, kLines, dir);
    int next = 0;
    for (const auto& line : lines) {
        const std::string message = message_of(line);
        // Passes over the helper's fixed lines, which are mixed in with the numbered ones.
        if (!message.starts_with("[server] line ")) continue;
        EXPECT_EQ(message, "[server] line " + std::to_string(next));
        ++next;
    }
    // The comparison in the loop catches a wrong order or a gap; this count catches lines missing
    // at the end.
    EXPECT_EQ(next, kLines);
}

}  // namespace
