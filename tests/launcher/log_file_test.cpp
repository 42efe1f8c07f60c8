/*
 * Tests where the log file is placed and how it is rotated. The first part feeds values for an XDG
 * variable and the home directory straight into xdg_base_dir. The second writes through a real
 * Logger into a temporary directory, closes it by leaving its scope, and then reads the current
 * and the numbered files back to check that the lines run on without a gap.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/log.h"
#include "shell/paths.h"
#include "support/temp_dir.h"

namespace shell = pitchwell::shell;

using pitchwell::test::TempDir;

namespace {

namespace fs = std::filesystem;

// A relative value is ignored as if it were unset, and an empty one too. The home directory
// matters just for the fallback, so "/state" is accepted even with a relative home.
TEST(XdgBaseDir, AnAbsoluteValueElseTheFallbackUnderAnAbsoluteHome) {
    const struct {
        const char* value;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/state", "/home/ann", "/state"},
        {nullptr, "/home/ann", "/home/ann/.local/state"},
        {"", "/home/ann", "/home/ann/.local/state"},
        {"relative/state", "/home/ann", "/home/ann/.local/state"},
        {"./state", "/home/ann", "/home/ann/.local/state"},
        {"/state", "relative", "/state"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::paths::xdg_base_dir("XDG_STATE_HOME", c.value, c.home, ".local/state"),
                  c.expected)
            << (c.value ? c.value : "(unset)");
    }
}

TEST(XdgBaseDir, NeitherAnAbsoluteValueNorAnAbsoluteHomeIsAnError) {
    // The cast gives the list one element type; a bare nullptr beside string literals could not be
    // deduced.
    for (const char* home : {static_cast<const char*>(nullptr), "", "relative"}) {
        EXPECT_THROW(shell::paths::xdg_base_dir("XDG_DATA_HOME", "data", home, ".local/share"),
                     std::runtime_error);
    }
}

std::string read(const fs::path& file) {
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

// The fields before the message are joined as "][", so the first "] " marks the end of the prefix,
// and the message starts two characters later.
std::vector<std::string> messages(const fs::path& file) {
    std::istringstream in(read(file));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find("] ") + 2));
    return out;
}

// Number 1 is the most recently rotated file and higher numbers are older.
fs::path numbered(const fs::path& file, int n) { return file.string() + "." + std::to_string(n); }

TEST(LogFile, RotatesAtItsLimitKeepingThreeOlderFilesInOrder) {
    TempDir dir;
    const fs::path file = dir.path() / "logs" / "pitchwell.log";
    constexpr std::uintmax_t kLimit = 300;
    {
        shell::Logger logger(shell::Level::Info, file, false, {.max_bytes = kLimit, .keep = 3});
        for (int i = 0; i < 100; ++i)
            logger.write("app_lib", shell::Level::Info, "line " + std::to_string(i));
    }
    EXPECT_FALSE(fs::exists(numbered(file, 4)));
    std::vector<std::string> kept;
    // Read from the oldest file to the newest, so the collected messages are in the order they
    // were written.
    for (const fs::path& f : {numbered(file, 3), numbered(file, 2), numbered(file, 1), file}) {
        ASSERT_TRUE(fs::exists(f)) << f;
        // A file is rotated by the line that reaches the limit.
        EXPECT_LT(fs::file_size(f), kLimit + 40) << f;
        for (auto& m : messages(f)) kept.push_back(m);
    }
    // The newest lines survive, none lost or repeated between the files.
    ASSERT_FALSE(kept.empty());
    // Skips "line " to get the number. The first surviving line depends on how many fitted into
    // the files, so it is read here and the rest are counted on from it.
    const int first = std::stoi(kept.front().substr(5));
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i], "line " + std::to_string(first + static_cast<int>(i)));
    }
    EXPECT_EQ(kept.back(), "line 99");
}

TEST(LogFile, AFullLogFromAnEarlierStartIsRotatedBeforeTheFirstLine) {
    TempDir dir;
    const fs::path file = dir.path() / "pitchwell.log";
    // 400 bytes are already over the limit of 300, so the first write has to move the file aside,
    // unchanged, before it adds its own line.
    const std::string earlier(400, 'x');
    std::ofstream(file) << earlier;
    {
        shell::Logger logger(shell::Level::Info, file, false, {.max_bytes = 300, .keep = 3});
        logger.write("app_lib", shell::Level::Info, "new start");
    }
    EXPECT_EQ(read(numbered(file, 1)), earlier);
    EXPECT_EQ(messages(file), std::vector<std::string>{"new start"});
}

}  // namespace
