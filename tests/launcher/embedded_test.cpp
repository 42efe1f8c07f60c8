/*
 * Tests the client files built into the launcher, first through small hand-made tables and then
 * against the build directory on disk. The Lookup fixture compresses bodies the way the embedded
 * table stores them, so lookup_asset has to find an entry and decompress it as well. The table
 * test walks the build directory and compares names, contents and script hashes in both
 * directions, so neither a forgotten nor a stale entry passes. The last test decodes the bundled
 * icon.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "lib.h"
#include "shell/log.h"
#include "support/temp_dir.h"

namespace launcher = pitchwell::launcher;
namespace shell = pitchwell::shell;

using pitchwell::test::TempDir;

namespace {

namespace fs = std::filesystem;

// The whole buffer is streamed in binary mode, so the bytes stay as they are on disk. A file that
// cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
    std::ostringstream bytes;
    bytes << std::ifstream(path, std::ios::binary).rdbuf();
    return bytes.str();
}

std::string brotli(const std::string& raw) {
    std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
    // Goes in as the room available in the buffer and comes back as the compressed length, to
    // which the buffer is then cut.
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                          reinterpret_cast<const uint8_t*>(raw.data()), &size,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

// A small table of its own: the client build has no ".html" or "/index.html" variants to try.
class Lookup : public testing::Test {
  protected:
    void add(std::string path, std::string body) {
        bodies_.push_back({std::move(path), std::move(body), {}});
    }
    // Call it after the last add(), since it covers just the bodies added so far. Each entry
    // carries the length of the uncompressed body next to the compressed bytes.
    std::vector<launcher::EmbeddedFile> table() {
        for (auto& b : bodies_) b.compressed = brotli(b.body);
        std::vector<launcher::EmbeddedFile> files;
        for (const auto& b : bodies_) files.push_back({b.path, b.compressed, b.body.size()});
        return files;
    }

  private:
    struct Body {
        std::string path, body, compressed;
    };
    std::vector<Body> bodies_;
};

// The request is percent-decoded and tried as it stands, then with ".html", then with
// "/index.html", and at last the root page is served. So "/about" finds "/about.html" and "/guide"
// finds "/guide/index.html", while "/assets/%zz", whose escape is malformed, ends at the root page
// instead of failing.
TEST_F(Lookup, PathThenHtmlThenIndexVariantThenTheRootPage) {
    add("/index.html", "root page");
    add("/about.html", "about page");
    add("/guide/index.html", "guide page");
    add("/assets/app.js", "console.log(1)");
    add("/a b.txt", "spaced");
    const auto files = table();
    const struct {
        const char* request;
        const char* body;
        const char* mime;
    } cases[] = {
        {"/", "root page", "text/html"},
        {"", "root page", "text/html"},
        {"/assets/app.js", "console.log(1)", "text/javascript"},
        {"/about", "about page", "text/html"},
        {"/guide", "guide page", "text/html"},
        {"/a%20b.txt", "spaced", "text/plain"},
        {"/missing/page", "root page", "text/html"},
        {"/assets/%zz", "root page", "text/html"},
    };
    for (const auto& c : cases) {
        const auto asset = launcher::lookup_asset(files, c.request);
        // A missing asset ends the test here, before it is dereferenced.
        ASSERT_TRUE(asset) << c.request;
        EXPECT_EQ(asset->bytes, c.body) << c.request;
        EXPECT_EQ(asset->mime, c.mime) << c.request;
    }
}

// Only the last fallback, to the root page, is worth a debug line naming the path.
TEST_F(Lookup, FallingBackToTheRootPageIsLoggedAtDebug) {
    add("/index.html", "root page");
    add("/about.html", "about page");
    const auto files = table();
    const TempDir dir;
    shell::install_logger(
        std::make_unique<shell::Logger>(shell::Level::Debug, dir.path() / "debug.log", false));
    // Three of these four requests must stay silent: "/" and "/index.html" ask for the root page
    // itself, and "/about" is found by its ".html" variant. That leaves one line in the log.
    for (const char* request : {"/", "/about", "/index.html", "/lost%20page"}) {
        EXPECT_TRUE(launcher::lookup_asset(files, request)) << request;
    }
    // Takes the logger out before the log is read, and keeps later tests from logging into this
    // test's directory.
    shell::install_logger(nullptr);
    std::ifstream in(dir.path() / "debug.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[DEBUG] "), std::string::npos) << lines[0];
    // The line names the path after decoding, with a space and not "%20".
    EXPECT_NE(lines[0].find("lost page"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("index.html"), std::string::npos) << lines[0];
}

// The fallback needs "/index.html" in the table. Without it a miss gives an empty result, even for
// "/".
TEST_F(Lookup, WithoutAnIndexPageAMissIsAFailedRequest) {
    add("/robots.txt", "User-agent: *");
    const auto files = table();
    EXPECT_TRUE(launcher::lookup_asset(files, "/robots.txt"));
    EXPECT_FALSE(launcher::lookup_asset(files, "/"));
    EXPECT_FALSE(launcher::lookup_asset(files, "/nothing"));
}

TEST(EmbeddedTable, HoldsEveryClientFileByteForByteWithTheScriptHashes) {
    // sodium_init returns 0 the first time, 1 if the library was already initialised and -1 on
    // failure, so a repeated call passes too.
    ASSERT_GE(sodium_init(), 0);
    const fs::path dist = PITCHWELL_DIST_DIR;
    std::set<std::string> on_disk;
    for (const auto& item : fs::recursive_directory_iterator(dist)) {
        // Table paths begin with a slash and use forward slashes, so the relative path on disk is
        // brought into the same form before the sets are compared.
        if (item.is_regular_file())
            on_disk.insert("/" + fs::relative(item.path(), dist).generic_string());
    }
    std::set<std::string> embedded, hashed;
    for (const auto& file : launcher::embedded_files()) {
        embedded.insert(std::string(file.path));
        // The leading slash has to go: joining an absolute path to dist would replace dist
        // altogether.
        EXPECT_EQ(launcher::decompress(file), read_file(dist / std::string(file.path.substr(1))))
            << file.path;
    }
    EXPECT_EQ(embedded, on_disk);

    std::set<std::string> scripts;
    for (const auto& path : on_disk) {
        if (path.ends_with(".js")) scripts.insert(path);
    }
    // Hashes are taken over the uncompressed file, which is what a browser checks. The sets then
    // have to match, so a script without a hash fails as surely as a hash without a script.
    for (const auto& hash : launcher::script_hashes()) {
        hashed.insert(std::string(hash.path));
        const std::string raw = read_file(dist / std::string(hash.path.substr(1)));
        unsigned char digest[crypto_hash_sha256_BYTES];
        crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
        // A 32-byte digest becomes 44 base64 characters plus the terminator, 45 in all, which
        // fits.
        char base64[64];
        sodium_bin2base64(base64, sizeof base64, digest, sizeof digest,
                          sodium_base64_VARIANT_ORIGINAL);
        // The expected text is a complete Content-Security-Policy hash source, with its single
        // quotes.
        EXPECT_EQ(hash.source, std::string("'sha256-") + base64 + "'") << hash.path;
    }
    EXPECT_EQ(hashed, scripts);
}

TEST(DefaultIcon, Is32By32RgbaFromTheBundleIcon) {
    const shell::Icon icon = launcher::decode_icon(launcher::embedded_icon_png());
    EXPECT_EQ(icon.width, 32);
    EXPECT_EQ(icon.height, 32);
    // 32 × 32 pixels at four bytes each make 4096.
    EXPECT_EQ(icon.rgba.size(), 4096u);
    EXPECT_THROW(launcher::decode_icon("not a png"), std::runtime_error);
}

}  // namespace
