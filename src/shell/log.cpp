#include "shell/log.h"

#include <cerrno>
#include <ctime>
#include <system_error>

namespace shell {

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
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d][%02d:%02d:%02d]", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    std::string line = stamp;
    line.append("[").append(target).append("][").append(level_name(level)).append("] ");
    line.append(message);
    return line;
}

Logger::Logger(Level threshold, const std::filesystem::path& file, bool to_stdout)
    : threshold_(threshold), to_stdout_(to_stdout) {
    std::filesystem::create_directories(file.parent_path());
    file_.reset(std::fopen(file.c_str(), "ae"));
    if (!file_) {
        throw std::system_error(errno, std::generic_category(), "cannot open " + file.string());
    }
}

void Logger::write(std::string_view target, Level level, std::string_view message) {
    if (!enabled(level)) return;
    std::string line = format_line(std::chrono::system_clock::now(), target, level, message);
    // Relayed lines keep their own terminator; only add one where the message has none.
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    std::lock_guard lock(mutex_);
    if (to_stdout_) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    std::fwrite(line.data(), 1, line.size(), file_.get());
    std::fflush(file_.get());
}

namespace {
std::unique_ptr<Logger>& installed() {
    static std::unique_ptr<Logger> instance;
    return instance;
}
}  // namespace

void install_logger(std::unique_ptr<Logger> logger) { installed() = std::move(logger); }

Logger* logger() { return installed().get(); }

void log(std::string_view target, Level level, std::string_view message) {
    if (Logger* l = logger()) l->write(target, level, message);
}

}  // namespace shell
