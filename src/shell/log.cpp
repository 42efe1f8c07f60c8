/*
 * Formats log records and writes them to a size-limited file and, when asked, to standard output.
 * The free function log hands a record to the installed Logger, whose write filters it by level,
 * formats it, then writes it under a mutex and adds its length to a running size. When that size
 * reaches the limit, rotate shifts the numbered files and open starts a new one.
 */
#include "shell/log.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <stdexcept>
#include <system_error>

namespace pitchwell::shell {

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error:
            return "ERROR";
        case Level::Warn:
            return "WARN";
        case Level::Info:
            return "INFO";
        case Level::Debug:
            return "DEBUG";
        case Level::Trace:
            return "TRACE";
    }
    return "INFO";
}

std::string format_line(std::chrono::system_clock::time_point when, std::string_view target,
                        Level level, std::string_view message) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char stamp[80];  // room for any year
    // snprintf returns the length the full text needs, so a result of 80 or more means it was cut.
    // tm_year counts from 1900 and tm_mon from 0: 126 and 0 print as 2026-01.
    const int length =
        std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d][%02d:%02d:%02d]", utc.tm_year + 1900,
                      utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    if (length < 0 || length >= static_cast<int>(sizeof stamp)) {
        throw std::length_error("log time longer than its buffer");
    }
    std::string line(stamp, static_cast<std::size_t>(length));
    line.append("[").append(target).append("][").append(level_name(level)).append("] ");
    line.append(message);
    return line;
}

Logger::Logger(Level threshold, const std::filesystem::path& file, bool to_stdout,
               Rotation rotation)
    : threshold_(threshold), to_stdout_(to_stdout), path_(file), rotation_(rotation) {
    std::filesystem::create_directories(path_.parent_path());
    open();
    if (!file_) {
        throw std::system_error(errno, std::generic_category(), "cannot open " + path_.string());
    }
    if (size_ >= rotation_.max_bytes) rotate();
}

// Append mode keeps earlier lines, and size_ starts at what the file already holds, so the limit
// counts earlier runs too.
void Logger::open() {
    file_.reset(std::fopen(path_.c_str(), "ae"));
    struct stat info {};
    size_ = file_ && fstat(fileno(file_.get()), &info) == 0 ? info.st_size : 0;
}

void Logger::rotate() {
    file_.reset();
    namespace fs = std::filesystem;
    const auto numbered = [&](int n) { return fs::path(path_.string() + "." + std::to_string(n)); };
    std::error_code ignored;
    fs::remove(numbered(rotation_.keep), ignored);
    // Goes from the highest number down so that no file is overwritten before it has moved. With
    // keep at 3, .3 is deleted, .2 becomes .3, .1 becomes .2 and the current file becomes .1. Gaps
    // in the numbers are normal, so errors are ignored.
    for (int n = rotation_.keep - 1; n >= 1; --n) fs::rename(numbered(n), numbered(n + 1), ignored);
    if (rotation_.keep > 0)
        fs::rename(path_, numbered(1), ignored);
    else
        fs::remove(path_, ignored);
    // When even the new file cannot be opened, the lines still reach standard output.
    open();
}

void Logger::write(std::string_view target, Level level, std::string_view message) {
    if (!enabled(level)) return;
    std::string line = format_line(std::chrono::system_clock::now(), target, level, message);
    // Relayed lines keep their own terminator; only add one where the message has none.
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    // Held through rotation too, so that size_ stays in step with file_.
    std::lock_guard lock(mutex_);
    // A line that cannot be written (a full disk, a reader gone) is lost: the log is where
    // failures would be told. The file's size counts what reached it.
    if (to_stdout_) {
        (void)std::fwrite(line.data(), 1, line.size(), stdout);
        (void)std::fflush(stdout);
    }
    if (!file_) return;
    size_ += std::fwrite(line.data(), 1, line.size(), file_.get());
    (void)std::fflush(file_.get());
    // Checked after the write, so a line is never split over two files; the last line may carry a
    // file past the limit.
    if (size_ >= rotation_.max_bytes) rotate();
}

namespace {
std::unique_ptr<Logger>& installed() {
    static std::unique_ptr<Logger> instance;
    return instance;
}
}  // namespace

// Replacing a logger destroys the previous one: a pointer got from logger() must not be kept
// across this call.
void install_logger(std::unique_ptr<Logger> logger) { installed() = std::move(logger); }

Logger* logger() { return installed().get(); }

void log(std::string_view target, Level level, std::string_view message) {
    if (Logger* l = logger()) l->write(target, level, message);
}

}  // namespace pitchwell::shell
