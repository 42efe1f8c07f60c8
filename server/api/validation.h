#pragma once
// Checks of request bodies. Each function gives the typed record, or the one-line English reason
// naming the first field that is wrong.

#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "records.h"

namespace pitchwell {

template <typename T>
using Checked = std::variant<T, std::string>;  // the record, or the reason it was refused

struct Credentials {
    std::string username;
    std::string password;
};

// The largest daily goal, in exercises: hours of practice a day.
inline constexpr std::int64_t kMaxDailyGoal = 500;

// Most wrong answers one question may carry; the client sends no more.
inline constexpr std::size_t kMaxWrongAnswers = 20;

// Longest accepted user name (in characters) and password (in bytes).
inline constexpr std::size_t kMaxUsernameChars = 64;
inline constexpr std::size_t kMaxPasswordBytes = 1024;

// Register: the rules a new account's name and password must meet; the name comes back in NFC.
Checked<Credentials> check_new_credentials(const nlohmann::json& body);
// Log in: only the shape; a name or password that could not exist simply fails to match.
Checked<Credentials> check_login_credentials(const nlohmann::json& body);

Checked<UserSettings> check_settings(const nlohmann::json& body);
// The settings as the API gives them (GET /api/settings, an export's "settings"), in the order of
// the fields check_settings reads.
nlohmann::ordered_json settings_json(const UserSettings& settings);
Checked<ExerciseResult> check_result(const nlohmann::json& body);

}  // namespace pitchwell
