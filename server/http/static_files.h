#pragma once
// The web client's files from one directory. Nothing outside it can be read: "..", its
// percent-encoded forms, absolute paths and symbolic links leading out are refused.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pitchwell::http {

struct FileReply {
    unsigned status = 200;
    std::string content_type;
    std::string cache_control;
    std::string security_policy;  // for a page: its Content-Security-Policy
    std::string body;             // empty for HEAD
    std::size_t length = 0;       // of the full body, also for HEAD
};

// The request path made relative to the client directory: percent-decoded, split into names.
// Empty for "/" and directories; nullopt when the path is malformed or tries to leave the
// directory. Pure: touches no file.
std::optional<std::filesystem::path> relative_file_path(std::string_view path);

// Whether the last segment of a request path names a file type ("x.js", "favicon.ico", ".env"):
// such a path asks for a file, not for a page of the client.
bool names_a_file(std::string_view path);

// What a request is for: a page the browser navigates to, or a resource of one (a script, a
// style sheet, an image, a fetch).
enum class Wanted { Page, Resource };

class StaticFiles {
  public:
    // Throws std::filesystem::filesystem_error when the directory does not exist.
    explicit StaticFiles(const std::filesystem::path& dist_dir);

    // GET (with_body) or HEAD of a path without its query. A path that names no file gives
    // index.html, because the client draws its own pages (its not-found page among them); only
    // a resource whose path names a file type gets 404, so a missing script is not answered
    // with a page.
    FileReply serve(std::string_view path, bool with_body, Wanted wanted = Wanted::Page) const;

  private:
    std::optional<std::filesystem::path> inside(const std::filesystem::path& candidate) const;
    static FileReply file_reply(const std::filesystem::path& file, std::string_view cache_control,
                                bool with_body);

    std::filesystem::path root_;  // canonical
};

}  // namespace pitchwell::http
