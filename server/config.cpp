/*
 * Works out the server's settings from an environment lookup passed in by the caller, then checks
 * or creates what they point to on disk. config_from_env computes values and creates nothing;
 * prepare_data_dir must have made the data directory before resolve_session_secret can put a
 * secret file in it. An empty variable counts as unset. Problems leave as ConfigError or its
 * subclass DataDirError, and where cleanup calls come between a failure and its message, errno is
 * saved first.
 */
#include "config.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "common/errno_text.h"

#ifndef PITCHWELL_SOURCE_DIST_DIR
// Empty when the build names no source tree; default_dist_dir then falls back to the directory
// beside the program.
#define PITCHWELL_SOURCE_DIST_DIR ""
#endif

namespace fs = std::filesystem;

namespace pitchwell {
namespace {

constexpr const char* kAppId = "com.quillmark.pitchwell";
constexpr const char* kSecretFile = "session-secret";
constexpr std::size_t kSecretBytes = 32;

// Only loopback addresses: the server is for this user on this machine.
std::string loopback_host(const std::string& host) {
    // Config::host holds an address literal, and inet_pton below resolves no names, so this one
    // name is translated by hand.
    if (host == "localhost") return "127.0.0.1";
    std::array<unsigned char, 16> addr{};
    if (inet_pton(AF_INET, host.c_str(), addr.data()) == 1) {
        if (addr[0] == 127) return host;
    } else if (inet_pton(AF_INET6, host.c_str(), addr.data()) == 1) {
        static constexpr std::array<unsigned char, 16> kLoopback6{0, 0, 0, 0, 0, 0, 0, 0,
                                                                  0, 0, 0, 0, 0, 0, 0, 1};
        if (addr == kLoopback6) return host;
    } else {
        throw ConfigError("HOST \"" + host + "\" is not an IP address or localhost");
    }
    throw ConfigError("HOST " + host +
                      " is not a loopback address (use 127.0.0.1, ::1 or localhost)");
}

std::uint16_t parse_port(const std::string& text) {
    unsigned value = 0;
    const auto* end = text.data() + text.size();
    // from_chars skips no spaces and takes no sign for an unsigned value, so " 80", "+80" and "-1"
    // fail. "80a" stops before the end and is caught by the pointer test; 65536 fits in
    // `unsigned`, hence the separate limit, without which the cast would turn it into 0.
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end || value > 65535) {
        throw ConfigError("PORT \"" + text + "\" is not a port number from 0 to 65535");
    }
    return static_cast<std::uint16_t>(value);
}

fs::path default_data_dir(const EnvLookup& env) {
    // A relative XDG value is ignored, as the XDG rules say and as the launcher does.
    if (auto xdg = env("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) {
        return fs::path(*xdg) / kAppId;
    }
    if (auto home = env("HOME"); home && !home->empty()) {
        return fs::path(*home) / ".local" / "share" / kAppId;
    }
    throw ConfigError("DATA_DIR is unset and there is no HOME to put the data in");
}

// The client build beside the program, else where the package installs it
// (<prefix>/share/pitchwell/dist beside <prefix>/bin), else the one in the source tree.
fs::path default_dist_dir(const fs::path& program_dir) {
    // With program_dir /usr/bin the installed place is /usr/share/pitchwell/dist. This needs a
    // path without a trailing slash, for which parent_path would only drop the slash.
    fs::path beside = program_dir / "dist";
    fs::path installed = program_dir.parent_path() / "share" / "pitchwell" / "dist";
    // The error_code form makes a missing or unreadable candidate a plain "no" instead of an
    // exception.
    std::error_code ec;
    if (fs::is_directory(beside, ec)) return beside;
    if (fs::is_directory(installed, ec)) return installed;
    const fs::path source_tree = PITCHWELL_SOURCE_DIST_DIR;
    // May name a directory that does not exist; check_dist_dir is what reports that, with the
    // path.
    return source_tree.empty() ? beside : source_tree;
}

std::string read_secret_file(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ConfigError("cannot read " + file.string() + ": " + errno_text(errno));
    // One read of at most 256 bytes, ample for the 65 bytes create_secret_file writes; anything
    // beyond that is not taken into the secret.
    std::string text(256, '\0');
    const ssize_t n = ::read(fd, text.data(), text.size());
    // close may change errno, and the message below must give the reason read failed.
    const int read_errno = errno;
    ::close(fd);
    errno = read_errno;
    if (n < 0) throw ConfigError("cannot read " + file.string() + ": " + errno_text(errno));
    text.resize(static_cast<std::size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // A file from create_secret_file has 64 hex digits once its newline is dropped, which just
    // meets the limit. Shorter text, an empty file included, is an error and is not replaced, so
    // the user decides whether to give up the old secret.
    if (text.size() < 2 * kSecretBytes) {
        throw ConfigError(file.string() +
                          " does not hold a session secret; remove it to make a new one");
    }
    return text;
}

// Written under a temporary name and linked into place, so a crash never leaves half a secret and
// two servers starting together agree on one.
std::string create_secret_file(const fs::path& file) {
    // sodium_init gives 1 when it was already initialised, so only a negative result is a failure.
    if (sodium_init() < 0) throw ConfigError("cannot initialise the random number source");
    std::array<unsigned char, kSecretBytes> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    // sodium_bin2hex also writes a terminating zero, hence 65 bytes for 32 bytes of input;
    // pop_back then removes that zero and leaves the 64 digits.
    std::string hex(2 * kSecretBytes + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    hex.pop_back();
    sodium_memzero(bytes.data(), bytes.size());

    const fs::path tmp = file.string() + ".tmp-" + std::to_string(::getpid());
    // The mode is given at creation, so there is no moment when other users could open the file.
    // O_EXCL refuses a name that already exists, and the process id keeps servers running side by
    // side from choosing the same one.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw ConfigError("cannot create " + tmp.string() + ": " + errno_text(errno));
    const std::string line = hex + "\n";
    // A short write counts as failure. The fsync comes before the link, so that the final name
    // does not appear before the contents are on disk.
    const bool written =
        ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
        ::fsync(fd) == 0;
    const int write_errno = errno;
    ::close(fd);
    if (!written) {
        ::unlink(tmp.c_str());
        errno = write_errno;
        throw ConfigError("cannot write " + tmp.string() + ": " + errno_text(errno));
    }
    // Unlike rename, link fails when the target exists, so a secret another server has just put
    // there is not overwritten. The loser gets EEXIST and reads the winner's file, which was
    // complete before it was linked. Removing the temporary name afterwards leaves the linked file
    // intact.
    const int linked = ::link(tmp.c_str(), file.c_str());
    const int link_errno = errno;
    ::unlink(tmp.c_str());
    if (linked == 0) return hex;
    if (link_errno == EEXIST) return read_secret_file(file);
    errno = link_errno;
    throw ConfigError("cannot create " + file.string() + ": " + errno_text(errno));
}

// The mode of an existing directory that the group or others may use, none otherwise.
std::optional<unsigned> open_mode(const fs::path& dir) {
    // stat follows links, so the mode is that of the directory a link leads to. The mask 077 picks
    // the group and other bits: 0750 leaves 050 and is reported, 0700 leaves 0 and is not.
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 077) == 0) {
        return std::nullopt;
    }
    // Drops the file type bits but keeps setuid, setgid and sticky, so a shared directory shows as
    // 1777, for example.
    return st.st_mode & 07777;
}

std::string octal(unsigned mode) {
    // The mode is at most 07777, four digits and a terminator. Padding to four gives the form
    // chmod users know: 0755.
    char text[8];
    (void)std::snprintf(text, sizeof text, "%04o", mode);
    return text;
}

}  // namespace

Config config_from_env(const EnvLookup& env, const fs::path& program_dir) {
    Config config;
    if (auto host = env("HOST"); host && !host->empty()) config.host = loopback_host(*host);
    if (auto port = env("PORT"); port && !port->empty()) config.port = parse_port(*port);
    auto data_dir = env("DATA_DIR");
    // The default is worked out only when DATA_DIR is not given, so a missing HOME is no error for
    // someone who sets DATA_DIR.
    config.data_dir = data_dir && !data_dir->empty() ? fs::path(*data_dir) : default_data_dir(env);
    auto dist_dir = env("DIST_DIR");
    config.dist_dir =
        dist_dir && !dist_dir->empty() ? fs::path(*dist_dir) : default_dist_dir(program_dir);
    if (auto secret = env("SESSION_SECRET"); secret && !secret->empty()) {
        config.session_secret = *secret;
    }
    // BETTER_SQLITE3_BINDING is accepted and ignored: SQLite is linked into this program.
    return config;
}

std::string usage_text(const EnvLookup& env, const fs::path& program_dir) {
    std::string data_dir;
    // Help must still print where no default can be found, so the error becomes text in the place
    // of the path. The paths shown are the defaults, even when DATA_DIR or DIST_DIR is set.
    try {
        data_dir = default_data_dir(env).string();
    } catch (const ConfigError&) {
        data_dir = "none: set DATA_DIR, XDG_DATA_HOME or HOME";
    }
    return "Usage: pitchwell-server\n"
           "       pitchwell-server --restore FILE | --restore-newest | --list-backups |\n"
           "                        --set-aside | --help | --version\n"
           "Serves the Pitchwell web client and its /api on the loopback interface.\n"
           "It keeps a copy of the database each day in DATA_DIR/backups (the last 7).\n"
           "These mend DATA_DIR's database, with no server running on it, and exit:\n"
           "  --restore FILE    puts the backup FILE in place of the database, once FILE passes\n"
           "                    an integrity check and, brought up to date, has the tables and\n"
           "                    columns this server makes. The database it replaces is kept\n"
           "                    beside it as pitchwell.db.replaced-<UTC time> (.2, .3, ... added\n"
           "                    when that name is taken), with its -wal file.\n"
           "  --restore-newest  the same with the newest backup that passes the check (one\n"
           "                    dated after today only when no other does).\n"
           "  --list-backups    one line per backup, in the order --restore-newest tries them:\n"
           "                    DATE<TAB>ok<TAB>FILE, or DATE<TAB>bad<TAB>FILE<TAB>REASON.\n"
           "  --set-aside       moves the database (with its -wal file) to\n"
           "                    pitchwell.db.set-aside-<UTC time>, so that the next start begins\n"
           "                    with an empty one.\n"
           "  --version         prints the version.\n"
           "Exit status: 0 done; 3 database damaged (\"database damaged: FILE: REASON\" on\n"
           "standard error); 4 data directory or database not writable (\"data directory not\n"
           "writable: ...\", \"database not writable: ...\"); 5 port in use (\"port in use:\n"
           "HOST:PORT ...\"); 6 database written by a newer version (\"database too new: ...\");\n"
           "1 any other failure.\n"
           "It reads these environment variables:\n"
           "  HOST            address to listen on, loopback only (default 127.0.0.1)\n"
           "  PORT            TCP port (default 0: any free port)\n"
           "  DATA_DIR        where the database is kept; here the default is\n"
           "                  " +
           data_dir +
           "\n"
           "                  ($XDG_DATA_HOME/com.quillmark.pitchwell when XDG_DATA_HOME is an\n"
           "                  absolute path, else ~/.local/share/com.quillmark.pitchwell)\n"
           "  DIST_DIR        the web client's files; here the default is\n"
           "                  " +
           default_dist_dir(program_dir).string() +
           "\n"
           "  SESSION_SECRET  key for login sessions (default a random one kept in\n"
           "                  DATA_DIR/session-secret, mode 0600)\n"
           "  BETTER_SQLITE3_BINDING  accepted and ignored: the desktop launcher passes it to\n"
           "                  every server it starts, and this one has SQLite built in\n"
           "Once it accepts connections it prints \"listening on http://HOST:PORT/\".\n";
}

std::optional<std::string> prepare_data_dir(const fs::path& dir) {
    // Missing components are made private: the directory holds password hashes. One that exists
    // is someone's choice (a directory shared on purpose, or reached through a link), so it is
    // only told about.
    fs::path partial;
    // Overwritten for each component, so after the loop it tells whether the last one was made by
    // this call.
    bool created = false;
    for (const auto& part : dir) {
        partial /= part;
        // Parents are made in order from the root: for /a/b/c the calls are /, /a, /a/b and
        // /a/b/c. One that exists fails with EEXIST, which is expected; errno is looked at only
        // after a failed call, when it is meaningful.
        created = ::mkdir(partial.c_str(), 0700) == 0;
        if (!created && errno != EEXIST) {
            throw DataDirError("data directory not writable: cannot create " + dir.string() + ": " +
                               errno_text(errno));
        }
    }
    // The kernel's own verdict for this process (a read-only mount included), without creating
    // and removing a file on every start. Root may write anywhere, so it is told yes where it can;
    // a file system that decides elsewhere (a network share) is caught by the database's open.
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        throw DataDirError("data directory not writable: " + dir.string() + ": " +
                           errno_text(errno));
    }
    // A directory made just now has mode 0700 at most, so there is nothing to warn about.
    if (created) return std::nullopt;
    const auto mode = open_mode(dir);
    if (!mode) return std::nullopt;
    return "pitchwell-server: warning: data directory " + dir.string() +
           " is open to other users (mode " + octal(*mode) +
           "); it is left as it is (chmod 700 makes it private)";
}

void check_dist_dir(const fs::path& dir) {
    struct stat st {};
    // stat follows links, so a link to a directory is accepted. Each of the three tests has its
    // own message, which tells a missing path from a plain file and from a lack of permission.
    if (::stat(dir.c_str(), &st) != 0) {
        throw ConfigError("cannot read client directory " + dir.string() + ": " +
                          errno_text(errno));
    }
    if (!S_ISDIR(st.st_mode)) {
        throw ConfigError("client directory " + dir.string() + " is not a directory");
    }
    // Read permission is needed to list the directory and search permission to reach the files in
    // it. The permissions of the files themselves are not looked at.
    if (::access(dir.c_str(), R_OK | X_OK) != 0) {
        throw ConfigError("cannot read client directory " + dir.string() + ": " +
                          errno_text(errno));
    }
}

std::string resolve_session_secret(const Config& config) {
    // A secret from the environment wins, and the file is then neither read nor created.
    if (config.session_secret) return *config.session_secret;
    const fs::path file = config.data_dir / kSecretFile;
    // Another server may create the file between this test and the creation below;
    // create_secret_file handles that by reading the file that got there first, so both end up
    // with the same secret.
    if (::access(file.c_str(), F_OK) == 0) return read_secret_file(file);
    return create_secret_file(file);
}

}  // namespace pitchwell
