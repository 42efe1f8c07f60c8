// Settings read from the environment: defaults, accepted forms and refused values.

#include <gtest/gtest.h>

#include <map>

#include "config.h"

using pitchwell::Config;
using pitchwell::config_from_env;
using pitchwell::ConfigError;

namespace {

// Feeds the settings from a map in place of the process environment, so tests cannot disturb one
// another. The second argument is a fixed directory.
Config parse(const std::map<std::string, std::string>& env) {
    return config_from_env(
        [&](const std::string& name) -> std::optional<std::string> {
            const auto it = env.find(name);
            // An absent name gives no value while an empty one gives an empty string, so the
            // parser itself has to treat the two alike where it should.
            return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
        },
        "/opt/pitchwell/bin");
}

TEST(EnvConfigTest, DefaultsWithOnlyAHome) {
    const Config config = parse({{"HOME", "/home/ann"}});
    EXPECT_EQ(config.host, "127.0.0.1");
    EXPECT_EQ(config.port, 0);
    EXPECT_EQ(config.data_dir, "/home/ann/.local/share/com.quillmark.pitchwell");
    EXPECT_FALSE(config.session_secret);
    // XDG_DATA_HOME goes before HOME when both are set. With neither, and no DATA_DIR, parsing
    // must throw.
    EXPECT_EQ(parse({{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/data"}}).data_dir,
              "/data/com.quillmark.pitchwell");
    EXPECT_THROW(parse({}), ConfigError) << "nowhere to keep the data";
}

TEST(EnvConfigTest, GivenValuesWin) {
    const Config config = parse({{"HOST", "localhost"},
                                 {"PORT", "8787"},
                                 {"DATA_DIR", "/var/pw"},
                                 {"DIST_DIR", "/srv/dist"},
                                 {"SESSION_SECRET", "s"},
                                 {"BETTER_SQLITE3_BINDING", "/x/better_sqlite3.node"}});
    // The name is stored as the numeric address, so later code never has to resolve it.
    EXPECT_EQ(config.host, "127.0.0.1");
    EXPECT_EQ(config.port, 8787);
    EXPECT_EQ(config.data_dir, "/var/pw");
    EXPECT_EQ(config.dist_dir, "/srv/dist");
    EXPECT_EQ(config.session_secret, "s");
    // Empty means unset, as a launcher passing an empty setting intends.
    EXPECT_FALSE(parse({{"DATA_DIR", "/d"}, {"SESSION_SECRET", ""}}).session_secret);
}

TEST(EnvConfigTest, OnlyLoopbackHosts) {
    for (const char* host : {"127.0.0.1", "127.0.0.2", "127.255.255.254", "::1"}) {
        EXPECT_EQ(parse({{"DATA_DIR", "/d"}, {"HOST", host}}).host, host);
    }
    for (const char* host : {"0.0.0.0", "::", "10.0.0.1", "192.168.1.2", "::ffff:127.0.0.1",
                             "128.0.0.1", "example.com", "127.0.0.1 ", "127.1"}) {
        EXPECT_THROW(parse({{"DATA_DIR", "/d"}, {"HOST", host}}), ConfigError) << host;
    }
}

TEST(EnvConfigTest, PortsFrom0To65535) {
    const std::pair<const char*, int> good[] = {{"0", 0}, {"1", 1}, {"65535", 65535}};
    for (const auto& [text, port] : good) {
        EXPECT_EQ(parse({{"DATA_DIR", "/d"}, {"PORT", text}}).port, port) << text;
    }
    // The whole text must be a number in range. "80x" may not pass as 80, and the eleven-digit
    // value is too big for 32 bits and must not wrap into a valid port.
    for (const char* text : {"65536", "-1", "80x", " 80", "http", "1e3", "99999999999"}) {
        EXPECT_THROW(parse({{"DATA_DIR", "/d"}, {"PORT", text}}), ConfigError) << text;
    }
}

}  // namespace
