/*
 * Answers a request path with a file below one root directory, with the client's index.html, or
 * with a short error. The path is first decoded and checked as text, then resolved on disk and
 * compared with the root, so that both spelling and symbolic links are covered. A file found this
 * way is read whole into the reply, which also gets its type, caching rule and, for HTML, its
 * security policy. Nothing is kept between requests except the root, so a changed file is served
 * at the next request.
 */
#include "static_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/hex_digit.h"
#include "json_error.h"
#include "mime.h"
#include "page_policy.h"

namespace fs = std::filesystem;

namespace pitchwell::http {
namespace {

constexpr std::string_view kNoCache = "no-cache";
// Files under /assets/ carry a content hash in their name, so they never change.
constexpr std::string_view kImmutable = "public, max-age=31536000, immutable";

FileReply not_found_reply() {
    constexpr std::string_view kBody = "Not found\n";
    FileReply reply;
    reply.status = 404;
    reply.content_type = "text/plain; charset=utf-8";
    reply.cache_control = kNoCache;
    reply.body = kBody;
    reply.length = kBody.size();
    return reply;
}

FileReply error_reply(unsigned status, std::string_view message) {
    FileReply reply;
    reply.status = status;
    reply.content_type = kJsonType;
    reply.cache_control = kNoCache;
    reply.body = json_error_body(message);
    reply.length = reply.body.size();
    return reply;
}

// Turns each %XX into its byte, or gives nullopt when one is cut short or is not hexadecimal.
// "%2F" gives 2 * 16 + 15 = 47, the slash. One pass only: "%252F" becomes "%2F" and stays so.
std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%4" has size 2, and 0 + 2 >= 2 refuses it.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hex_value(text[i + 1]);
        const int lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// The whole of a regular file, or nullopt.
std::optional<std::string> read_file(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> content;
    struct stat st {};
    // Asked of the open descriptor, not of the path, so the size and type belong to the very file
    // that is read.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        content.emplace(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t done = 0;
        while (done < content->size()) {
            // A read may return less than asked for, so it is repeated from where the last one
            // ended.
            const ssize_t n = ::read(fd, content->data() + done, content->size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // A file that became shorter after its size was taken gives nullopt rather than a body
        // padded with zero bytes. An empty file gives an empty string, not nullopt.
        if (done != content->size()) content.reset();
    }
    ::close(fd);
    return content;
}

}  // namespace

std::optional<fs::path> relative_file_path(std::string_view path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    // Decoding comes before splitting, so an encoded slash separates names and an encoded ".." is
    // seen by the checks below.
    const auto decoded = percent_decode(path.substr(1));
    if (!decoded) return std::nullopt;
    fs::path relative;
    std::string_view rest = *decoded;
    while (true) {
        const auto slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        const bool last = slash == std::string_view::npos;
        // An empty name before the end would make the path absolute ("//etc", "/%2Fetc").
        if (name.empty() && !last) return std::nullopt;
        if (name == "." || name == ".." || name.find('\0') != std::string_view::npos ||
            name.find('\\') != std::string_view::npos) {
            return std::nullopt;
        }
        // An empty last name is left out: "/assets/" gives "assets", and "/" gives an empty path.
        if (!name.empty()) relative /= fs::path(name);
        if (last) break;
        rest.remove_prefix(slash + 1);
    }
    return relative;
}

bool names_a_file(std::string_view path) {
    // With no slash, rfind gives npos, and npos + 1 is 0, so the whole path is the last segment.
    const std::string_view last = path.substr(path.rfind('/') + 1);
    const auto dot = last.rfind('.');
    // Something must follow the dot: "x.js" has it at 1 and 2 < 4, while "x." fails with 2 < 2.
    return dot != std::string_view::npos && dot + 1 < last.size();
}

StaticFiles::StaticFiles(const fs::path& dist_dir) : root_(fs::canonical(dist_dir)) {}

// The canonical form of a path below the root, or nullopt when it does not exist or resolves
// (through a symbolic link) to somewhere else.
std::optional<fs::path> StaticFiles::inside(const fs::path& candidate) const {
    std::error_code ec;
    fs::path real = fs::canonical(candidate, ec);
    if (ec) return std::nullopt;
    const auto& root = root_.native();
    const auto& target = real.native();
    // The slash after the prefix matters: with the root /srv/dist, the target /srv/dist-old/x
    // starts with the same 9 characters but has '-' at index 9 and is refused. The root itself is
    // refused too.
    if (target.size() <= root.size() || target.compare(0, root.size(), root) != 0 ||
        target[root.size()] != '/') {
        return std::nullopt;
    }
    return real;
}

FileReply StaticFiles::serve(std::string_view path, bool with_body, Wanted wanted) const {
    const auto relative = relative_file_path(path);
    if (!relative) return error_reply(403, "Forbidden");
    if (!relative->empty()) {
        const fs::path candidate = root_ / *relative;
        std::error_code ec;
        // The link itself is looked at, not its target, so a dangling link counts as present and
        // gets 403 instead of the client's page.
        if (fs::exists(fs::symlink_status(candidate, ec))) {
            const auto real = inside(candidate);
            if (!real) return error_reply(403, "Forbidden");
            if (fs::is_regular_file(*real, ec)) {
                // Tested on the path as sent, so an encoded spelling of "assets" gets the cautious
                // no-cache.
                const bool hashed = path.starts_with("/assets/");
                return file_reply(*real, hashed ? kImmutable : kNoCache, with_body);
            }
        }
    }
    // Directories and missing files arrive here.
    if (wanted == Wanted::Resource && names_a_file(path)) return not_found_reply();
    const auto index = inside(root_ / "index.html");
    if (!index) return error_reply(404, "Not found");
    return file_reply(*index, kNoCache, with_body);
}

FileReply StaticFiles::file_reply(const fs::path& file, std::string_view cache_control,
                                  bool with_body) {
    auto content = read_file(file);
    if (!content) return error_reply(404, "Not found");
    FileReply reply;
    reply.content_type = mime_type_for(file.filename().native());
    reply.cache_control = cache_control;
    // Worked out from the page as served, so a new client build never runs under an old hash.
    if (reply.content_type.starts_with("text/html")) {
        reply.security_policy = page_security_policy(*content);
    }
    // Taken before the move below, which empties the string; HEAD needs the full length too.
    reply.length = content->size();
    if (with_body) reply.body = std::move(*content);
    return reply;
}

}  // namespace pitchwell::http
