#pragma once
// Grows one user's history straight in the database, as the server would have stored it, for
// histories too long to post answer by answer. The server must not be running.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

// The answer number `i` of the benchmark's user: levels, lessons, notes and keys in turn.
nlohmann::json bench_answer(std::int64_t i);

// Adds answers until the user has `total`, then brings the per-level, per-lesson and per-day
// figures up to date.
void seed_answers(const std::filesystem::path& database, const std::string& username,
                  std::int64_t total);

// Adds `total` answers as a learner would have given them over the year before now: every day
// sessions of 300 answers of one lesson, one answer every 4 s, as many sessions a day as needed
// (10^6 answers: 9 a day, 3 hours). Then the figures as seed_answers does.
void seed_practice(const std::filesystem::path& database, const std::string& username,
                   std::int64_t total);
