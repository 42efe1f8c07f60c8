// The database file: its mode, what is refused and left untouched, and concurrent writers.

#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "api_test_support.h"

namespace pitchwell::test {
namespace {

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Storage, TheDatabaseAndItsLogArePrivateToTheirOwner) {
    TempDir dir;
    Api api(dir.path(), "secret");
    api.handle(
        ApiRequest{"POST", "/api/auth/register", {{"username", "a"}, {"password", "b"}}, {}});
    for (const char* name : {"pitchwell.db", "pitchwell.db-wal", "pitchwell.db-shm"}) {
        struct stat info {};
        ASSERT_EQ(stat((dir.path() / name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
}

TEST(Storage, AFileThatIsNotADatabaseIsRefusedAndLeftAsItIs) {
    TempDir dir;
    const auto file = dir.path() / "pitchwell.db";
    const std::string text(4096, 'z');
    std::ofstream(file, std::ios::binary) << text;
    EXPECT_THROW(Api(dir.path(), "secret"), std::runtime_error);
    EXPECT_TRUE(contents(file) == text);  // compared whole, not printed
}

TEST(Storage, ADatabaseFromANewerVersionIsRefusedAndLeftAsItIs) {
    TempDir dir;
    const auto file = dir.path() / "pitchwell.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE future (x); PRAGMA user_version = 99;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const std::string before = contents(file);

    try {
        Api api(dir.path(), "secret");
        ADD_FAILURE() << "opened a database of schema version 99";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("99"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(contents(file) == before);
}

TEST_F(ApiTest, ConcurrentPostersAreAllCountedExactly) {
    constexpr int kPosters = 8;
    constexpr int kEach = 40;
    std::vector<std::string> tokens;
    for (int i = 0; i < kPosters; ++i) tokens.push_back(register_user("user" + std::to_string(i)));
    const std::string shared = tokens[0];

    std::vector<std::vector<std::int64_t>> ids(kPosters);
    std::vector<std::thread> threads;
    for (int i = 0; i < kPosters; ++i) {
        threads.emplace_back([&, i] {
            for (int n = 0; n < kEach; ++n) {
                // Half the posters write to one user's lessons, the others to their own; all
                // of them read reports in between.
                json result = answer(n % 4 != 0);
                result["lesson"] = 1 + n % 6;
                const auto response = post_result(i % 2 == 0 ? shared : tokens[i], result);
                if (response.status != 201) {
                    ADD_FAILURE() << response.body.dump();
                    return;
                }
                ids[i].push_back(response.body["id"]);
                if (n % 10 == 0) call("GET", "/api/results", nullptr, tokens[i]);
            }
        });
    }
    for (auto& thread : threads) thread.join();

    std::set<std::int64_t> distinct;
    for (const auto& list : ids) distinct.insert(list.begin(), list.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kPosters * kEach));

    const json shared_report = report(shared);
    EXPECT_EQ(shared_report["summary"][0]["exercises"], kEach * kPosters / 2);
    EXPECT_EQ(shared_report["summaryByMode"][0]["exercises"], kEach * kPosters / 2);
    std::int64_t lesson_total = 0;
    for (const auto& entry : shared_report["summaryByLesson"])
        lesson_total += entry["exercises"].get<std::int64_t>();
    EXPECT_EQ(lesson_total, kEach * kPosters / 2);
    EXPECT_EQ(shared_report["summary"][0]["successPercentage"], 75);
    EXPECT_EQ(report(tokens[1])["summary"][0]["exercises"], kEach);
}

}  // namespace
}  // namespace pitchwell::test
