#pragma once
// Grows one user's history straight in the database, as the server would have stored it, for
// histories too long to post answer by answer. The server must not be running.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

// The answer number `i` of the benchmark's user: levels, lessons, notes and keys in turn.
nlohmann::json bench_answer(std::int64_t i);

// Adds answers until the user has `total`, then brings the per-level and per-lesson figures up
// to date.
void seed_answers(const std::filesystem::path& database, const std::string& username,
                  std::int64_t total);
