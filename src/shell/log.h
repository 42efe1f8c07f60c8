#pragma once
// The logging facility: one threshold, records to standard output and to a log file.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace pitchwell::shell {

enum class Level { Error = 1, Warn, Info, Debug, Trace };

// The target of the shell's own records; the application logs under its own.
inline constexpr std::string_view kShellTarget = "shell";

std::string_view level_name(Level level);

// "[2026-01-31][14:05:09][target][LEVEL] message", the time in UTC.
std::string format_line(std::chrono::system_clock::time_point when, std::string_view target,
                        Level level, std::string_view message);

// A log file that reaches `max_bytes` becomes file.1, the older ones file.2 … file.<keep>, and the
// oldest is dropped: the log of a long-running or often started application stays small.
struct Rotation {
    std::uintmax_t max_bytes = 1024 * 1024;
    int keep = 3;
};

class Logger {
  public:
    // Opens (appending) the log file, creating its directory, rotated first when already full;
    // throws std::system_error (or std::filesystem::filesystem_error) on failure.
    Logger(Level threshold, const std::filesystem::path& file, bool to_stdout,
           Rotation rotation = {});

    // Callers check this before building an expensive message.
    bool enabled(Level level) const { return level <= threshold_; }
    void write(std::string_view target, Level level, std::string_view message);

  private:
    struct CloseFile {
        // Every line was flushed as it was written: closing has nothing left to lose.
        void operator()(std::FILE* f) const { (void)std::fclose(f); }
    };
    void open();
    void rotate();

    Level threshold_;
    bool to_stdout_;
    std::filesystem::path path_;
    Rotation rotation_;
    std::mutex mutex_;
    std::unique_ptr<std::FILE, CloseFile> file_;
    std::uintmax_t size_ = 0;
};

// The process-wide logger; records sent before it is installed are dropped.
void install_logger(std::unique_ptr<Logger> logger);
Logger* logger();
void log(std::string_view target, Level level, std::string_view message);

}  // namespace pitchwell::shell
