#pragma once
// In-process tests of the API: a real Api over a real database in a temporary directory, with a
// clock the test moves by hand.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api.h"
#include "support/temp_dir.h"

namespace pitchwell::test {

using nlohmann::json;

// A finished question as the current client posts it; tests change the fields they study.
inline json answer(bool correct = true) {
    return {{"level", 1},        {"lesson", 1},    {"note", "Do"},           {"correct", correct},
            {"timedOut", false}, {"attempts", 1},  {"responseTimeMs", 1200}, {"octaves", "1"},
            {"key", "C"},        {"mode", "major"}};
}

// An answer of the API with its body as plain JSON, compared without regard to member order (the
// order itself is checked where it matters).
struct Answer {
    int status = 0;
    json body;
    ApiResponse::Cookie cookie = ApiResponse::Cookie::Keep;
    std::string session_token;
};

class ApiTest : public ::testing::Test {
  protected:
    // 2026-03-05T15:07:09.042Z
    std::chrono::system_clock::time_point now{std::chrono::milliseconds(1772723229042)};
    // Every wait the API asked for (a log-in taking its turn), each of which moved the clock on.
    std::vector<std::chrono::milliseconds> waits;
    TempDir dir;
    std::unique_ptr<Api> api = open();

    std::unique_ptr<Api> open() {
        return std::make_unique<Api>(
            dir.path(), "test session secret", [this] { return now; },
            [this](std::chrono::system_clock::time_point until) {
                waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(until - now));
                now = std::max(now, until);
            });
    }

    Answer call(std::string_view method, std::string_view path, json body = nullptr,
                std::optional<std::string> token = std::nullopt, std::string query = {}) {
        ApiResponse response =
            api->handle(ApiRequest{std::string(method), std::string(path), std::move(body),
                                   std::move(token), std::move(query)});
        return {response.status,
                response.json_text.empty() ? json(response.body) : json::parse(response.json_text),
                response.cookie, std::move(response.session_token)};
    }

    // Registers the name and gives the new session's token.
    std::string register_user(std::string_view name, std::string_view password = "secret") {
        const auto response =
            call("POST", "/api/auth/register", {{"username", name}, {"password", password}});
        EXPECT_EQ(response.status, 201) << response.body.dump();
        EXPECT_EQ(response.cookie, ApiResponse::Cookie::Set);
        return response.session_token;
    }

    Answer post_result(const std::string& token, const json& result) {
        return call("POST", "/api/results", result, token);
    }

    // Posts one answer per letter of `outcomes`: 'c' correct, 'x' wrong, 't' timed out.
    void post_answers(const std::string& token, std::string_view outcomes, json base = answer()) {
        for (const char outcome : outcomes) {
            base["correct"] = outcome == 'c';
            base["timedOut"] = outcome == 't';
            const auto response = post_result(token, base);
            ASSERT_EQ(response.status, 201) << response.body.dump();
        }
    }

    json report(const std::string& token) {
        const auto response = call("GET", "/api/results", nullptr, token);
        EXPECT_EQ(response.status, 200) << response.body.dump();
        return response.body;
    }

    // The summaryByLesson entry of (mode, lesson); null when there is none.
    json lesson_entry(const std::string& token, std::string_view mode, int lesson) {
        const json all = report(token);
        for (const auto& entry : all["summaryByLesson"]) {
            if (entry["mode"] == mode && entry["lesson"] == lesson) return entry;
        }
        ADD_FAILURE() << "no lesson entry for " << mode << " " << lesson << " in " << all.dump();
        return nullptr;
    }
};

}  // namespace pitchwell::test
