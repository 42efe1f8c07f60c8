/*
 * Creates a uniquely named directory under the system temp path and ties its lifetime to one
 * move-only owner, whose destructor deletes the tree.
 */
#pragma once
// A fresh directory for one test, removed with everything in it afterwards.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace pitchwell::test {

class TempDir {
  public:
    explicit TempDir(std::string_view prefix = "pitchwell-test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        // mkdtemp replaces the six X's in place, so the buffer must be writable, and pattern then
        // holds the real name.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    // A moved-from path has an unspecified value; clearing it makes the old owner's destructor
    // return early instead of deleting the directory.
    TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TempDir& operator=(TempDir&&) = delete;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    ~TempDir() {
        namespace fs = std::filesystem;
        if (path_.empty()) return;
        std::error_code ec;
        // Tests make directories unreadable on purpose; give them back before removing.
        for (auto it = fs::recursive_directory_iterator(path_, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // is_directory follows links, so the symlink test keeps the chmod from reaching
            // targets outside the tree.
            if (it->is_directory(ec) && !it->is_symlink(ec)) {
                // This runs before increment, which is what descends into the directory and needs
                // the restored access.
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
            }
        }
        // The error_code overload reports failure without throwing filesystem_error out of the
        // destructor; the result is ignored.
        fs::remove_all(path_, ec);
    }

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace pitchwell::test
