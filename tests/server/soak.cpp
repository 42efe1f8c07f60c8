// server_soak: clients post answers while the real server is killed with SIGKILL at random
// moments, round after round on the same data; then the database must hold every acknowledged
// answer exactly as it was acknowledged, pass SQLite's integrity check, and have per-level and
// per-lesson figures and mastery flags equal to a recomputation from its rows. Before the check,
// the killed database is replaced by a restore twice in a row (within one second, as a user
// trying again does): the check is then made on the database the first restore set aside, which
// must have kept its log.
//
//   server_soak [ROUNDS] [SEED]      (defaults: 1000 rounds, a seed from the clock)
//
// Prints one line of totals and exits 0 when everything holds; else names what does not.

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "api/mastery.h"
#include "api/records.h"
#include "http_client.h"
#include "server_process.h"

using namespace pitchwell::testkit;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Each client is also one user. A client stops at its first failed post, so one kill leaves at
// most four answers unanswered.
constexpr int kClients = 4;
// The pick(8) and pick(4) calls in random_answer are the sizes of these arrays; change them
// together.
constexpr const char* kNotes[] = {"Do", "Re", "Mi", "Fa", "Sol", "La", "Si", "HighDo"};
constexpr const char* kKeys[] = {"C", "Eb", "F#", "Bb"};
constexpr const char* kOctaves[] = {"1", "3", "5", "all"};

// One answer as posted; the fields a row is compared with.
struct Posted {
    std::string user;
    std::int64_t level, lesson;
    std::string note;
    bool correct, timed_out;
    std::int64_t attempts;
    // In the optional fields nullopt means the field is left out of the request and its column is
    // expected to be NULL.
    std::optional<std::int64_t> response_time_ms;
    std::optional<std::string> octaves, key, mode;
};

// Leaves absent optional fields out of the body instead of sending null.
json to_json(const Posted& p) {
    json body = {{"level", p.level},     {"lesson", p.lesson},      {"note", p.note},
                 {"correct", p.correct}, {"timedOut", p.timed_out}, {"attempts", p.attempts}};
    if (p.response_time_ms) body["responseTimeMs"] = *p.response_time_ms;
    if (p.octaves) body["octaves"] = *p.octaves;
    if (p.key) body["key"] = *p.key;
    if (p.mode) body["mode"] = *p.mode;
    return body;
}

// Answers concentrated on a few lessons, mostly right, so that lessons reach mastery in every
// way while the server is being killed.
Posted random_answer(std::mt19937& random, const std::string& user) {
    // Gives 0 to n - 1. Each call advances the generator, so adding or reordering picks changes
    // every later answer drawn from the same seed.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    Posted p;
    p.user = user;
    // Two levels of three lessons per user keep the number of figures small, so each gathers many
    // answers. The level also serves as index into kModes, from 0 for level 1.
    p.level = 1 + pick(2);
    p.lesson = 1 + pick(3);
    p.note = kNotes[pick(8)];
    // 0 is a wrong answer by timeout, 1 a plain wrong one, and 2 to 19 are right, so about one
    // answer in ten is an error.
    const int outcome = pick(20);
    p.correct = outcome >= 2;
    p.timed_out = outcome == 0;
    // Right answers take 1 or 2 attempts; wrong ones have 0 to 3.
    p.attempts = p.correct ? 1 + pick(2) : pick(4);
    // About one answer in eight has no response time, which exercises the NULL case in the sums;
    // the others range from 300 to 5299.
    if (pick(8) != 0) p.response_time_ms = 300 + pick(5000);
    p.octaves = kOctaves[pick(4)];
    if (pick(6) != 0) p.key = kKeys[pick(4)];
    // Now and then a result without a mode, as an older client sent.
    if (pick(10) != 0)
        p.mode = std::string(pitchwell::kModes[static_cast<std::size_t>(p.level - 1)]);
    return p;
}

class Database {
  public:
    explicit Database(const std::filesystem::path& file) {
        // Read-only, so the check cannot change the rows it judges, and a missing file is an error
        // instead of a new empty database.
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot open " + file.string());
        }
    }
    ~Database() { sqlite3_close(db_); }

    // Every row of a query, each column as text (NULL as nullopt).
    using Row = std::vector<std::optional<std::string>>;
    // Reading every column as text lets rows of mixed types be compared with a plain ==; numbers
    // are expected in their decimal form.
    std::vector<Row> rows(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string("bad query: ") + sqlite3_errmsg(db_));
        }
        std::vector<Row> result;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            Row row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                // SQLite owns this text and may free it at the next step, so it is copied into the
                // row at once.
                const auto* text = sqlite3_column_text(statement, c);
                row.push_back(text ? std::optional<std::string>(reinterpret_cast<const char*>(text))
                                   : std::nullopt);
            }
            result.push_back(std::move(row));
        }
        // sqlite3_close refuses to close a connection that still has unfinalized statements.
        sqlite3_finalize(statement);
        return result;
    }

  private:
    sqlite3* db_ = nullptr;
};

// Keeps nullopt as nullopt, so that it compares equal to a NULL column.
std::optional<std::string> text(const std::optional<std::int64_t>& n) {
    return n ? std::optional<std::string>(std::to_string(*n)) : std::nullopt;
}

struct Soak {
    TempDir data{"pitchwell-soak"};
    // Used by the main thread only; each client gets a generator of its own, seeded from this one.
    std::mt19937 random;
    std::map<std::string, std::string> tokens;  // user → session token
    // Guards `acknowledged`, `unanswered` and `problems` while clients run. The checks read them
    // without it, after every client has been joined.
    std::mutex mutex;
    std::map<std::int64_t, Posted> acknowledged;  // by the id the server gave
    std::int64_t unanswered = 0;                  // posts cut short by a kill
    // Mismatches are gathered here so that one run reports them together; failures that prevent
    // the run from going on are thrown instead.
    std::vector<std::string> problems;

    explicit Soak(unsigned seed) : random(seed) {}

    // Every start gets the same data directory and the same secret, because the session cookies
    // taken at registration are used again in each round.
    ServerOptions options() {
        ServerOptions o;
        o.data_dir = data.path();
        o.env = {{"SESSION_SECRET", "soak-secret"}};
        return o;
    }

    void register_users() {
        ServerProcess server(options());
        for (int c = 0; c < kClients; ++c) {
            const std::string user = "soak" + std::to_string(c);
            HttpClient http(server.port());
            if (http.post("/api/auth/register", {{"username", user}, {"password", "pw"}}).status !=
                201) {
                throw std::runtime_error("cannot register " + user);
            }
            tokens[user] = *http.session_cookie();
        }
        // The server has ended before its file is copied, so nothing writes to it meanwhile. The
        // copy holds the users and no answers, as none has been posted yet.
        server.stop();
        std::filesystem::copy_file(data.path() / "pitchwell.db", data.path() / "start.db");
    }

    // Restores the copy made at the start, twice; gives where the first restore put the database
    // it replaced.
    std::filesystem::path restore_twice() {
        // No server may be running on the data here; round() has waited for its own to die.
        const std::map<std::string, std::string> env = {{"DATA_DIR", data.path().string()}};
        std::vector<std::string> replaced;
        for (int i = 0; i < 2; ++i) {
            const auto run =
                run_server_to_exit(env, {"--restore", (data.path() / "start.db").string()});
            const std::string said = "the database it replaced is ";
            const auto at = run.output.find(said);
            // Both are required: a clean exit with code 0 and the sentence that names the database
            // set aside.
            if (run.status != ExitStatus{true, 0, 0} || at == std::string::npos) {
                throw std::runtime_error("restore failed: " + run.errors);
            }
            // The path runs from the end of `said`, 28 characters long, to the newline. With the
            // sentence at 10 and the newline at 60 it starts at 38 and has 60 - 10 - 28 = 22
            // characters.
            replaced.push_back(
                run.output.substr(at + said.size(), run.output.find('\n', at) - at - said.size()));
        }
        // The first restore sets aside the killed database, the second only the restored start
        // copy. With one name for both, the second could take the place of the one to be checked.
        if (replaced[0] == replaced[1]) problems.push_back("two restores set aside to one name");
        return replaced[0];
    }

    // Clients post until the server is killed, some milliseconds after it listens.
    void round() {
        // Returns once the server listens, so the delay below does not include its start.
        ServerProcess server(options());
        // From 2 ms to just under 122 ms.
        const auto kill_after = std::chrono::microseconds(2'000 + random() % 120'000);
        std::vector<std::thread> clients;
        std::vector<unsigned> seeds;
        // Drawn before any client starts, since the shared generator may not be used from several
        // threads.
        for (int c = 0; c < kClients; ++c) seeds.push_back(random());
        for (int c = 0; c < kClients; ++c) {
            // `c` is copied because the loop goes on changing it. The rest is captured by
            // reference and outlives the threads, which are joined before round() returns.
            clients.emplace_back([&, c] {
                std::mt19937 own(seeds[static_cast<std::size_t>(c)]);
                const std::string user = "soak" + std::to_string(c);
                HttpClient http(server.port());
                http.set_session_cookie(tokens[user]);
                while (true) {
                    const Posted answer = random_answer(own, user);
                    try {
                        const auto response = http.post("/api/results", to_json(answer));
                        // Taken after the post has returned, so that clients really post at the
                        // same time.
                        std::lock_guard lock(mutex);
                        // A refusal is a fault of its own and ends this client; the answer counts
                        // neither as acknowledged nor as cut off.
                        if (response.status != 201) {
                            problems.push_back("refused: " + std::to_string(response.status) + " " +
                                               response.body);
                            return;
                        }
                        // Only an answer whose id has been read is recorded as acknowledged; if
                        // the body cannot be parsed, the handler below counts it as unanswered.
                        acknowledged[response.json()["id"].get<std::int64_t>()] = answer;
                    } catch (const std::exception&) {
                        // An exception from the try block has already released its lock by
                        // unwinding, so locking the same mutex again cannot deadlock.
                        std::lock_guard lock(mutex);
                        ++unanswered;  // killed while the answer was on its way, or before
                        return;
                    }
                }
            });
        }
        std::this_thread::sleep_for(kill_after);
        // Must come before the joins: clients post until a request fails, and it is the death of
        // the server that makes them fail.
        server.kill();
        for (auto& client : clients) client.join();
    }

    void check(const std::filesystem::path& database) {
        Database db(database);
        const auto integrity = db.rows("PRAGMA integrity_check");
        // SQLite answers a sound database with the single row "ok"; otherwise it lists what it
        // found, of which the first entry is reported.
        if (integrity.size() != 1 || integrity[0][0] != "ok") {
            problems.push_back("integrity check: " + integrity[0][0].value_or("?"));
        }

        // Every acknowledged answer, exactly as posted; the rows beyond them can only be the
        // answers whose acknowledgement a kill cut off.
        std::map<std::int64_t, Database::Row> stored;
        for (auto& row : db.rows("SELECT r.id, u.username, r.level, r.lesson, r.note, r.correct, "
                                 "r.timed_out, r.attempts, r.response_time_ms, r.octaves, r.key, "
                                 "r.mode FROM results r JOIN users u ON u.id = r.user_id")) {
            // The id becomes the key and the other 11 columns stay in the order of the SELECT,
            // which `expected` below must follow field by field.
            stored[std::stoll(*row[0])] = Database::Row(row.begin() + 1, row.end());
        }
        for (const auto& [id, p] : acknowledged) {
            const Database::Row expected{p.user,
                                         std::to_string(p.level),
                                         std::to_string(p.lesson),
                                         p.note,
                                         std::to_string(int{p.correct}),
                                         std::to_string(int{p.timed_out}),
                                         std::to_string(p.attempts),
                                         text(p.response_time_ms),
                                         p.octaves,
                                         p.key,
                                         p.mode};
            const auto found = stored.find(id);
            if (found == stored.end()) {
                problems.push_back("acknowledged answer " + std::to_string(id) + " is missing");
            } else if (found->second != expected) {
                problems.push_back("answer " + std::to_string(id) + " differs from what was sent");
            }
        }
        // With fewer rows than acknowledgements the unsigned difference wraps, and the cast brings
        // it back as a negative number: 98 rows for 100 gives -2. With 103 rows for 100 and 5 cut
        // off, the 3 extra are accepted.
        const auto extra = static_cast<std::int64_t>(stored.size() - acknowledged.size());
        if (extra < 0 || extra > unanswered) {
            problems.push_back(std::to_string(stored.size()) + " rows for " +
                               std::to_string(acknowledged.size()) + " acknowledged answers and " +
                               std::to_string(unanswered) + " cut off");
        }

        check_figures(db);
    }

    // The stored figures against a replay of the rows in the order they were written.
    void check_figures(Database& db) {
        using pitchwell::Tally;
        // Keyed by user and level, with the column texts used as they were read.
        std::map<std::pair<std::string, std::string>, Tally> levels;
        struct Lesson {
            Tally tally;
            // Cut to kLongestRun entries after each answer, so earned_mastery is given only the
            // latest ones.
            std::vector<bool> errors;  // newest first
            std::optional<std::string> last_key;
            std::optional<pitchwell::MasteredBy> mastered;
        };
        std::map<std::tuple<std::string, std::string, std::string>, Lesson> lessons;
        for (const auto& row : db.rows("SELECT user_id, level, mode, lesson, correct, "
                                       "response_time_ms, key FROM results ORDER BY id")) {
            // `correct` is read as text, so "0" marks an error.
            const bool error = row[4] == "0";
            const auto add = [&](Tally& tally) {
                ++tally.exercises;
                tally.errors += error;
                // Answers without a response time count as exercises but enter neither the sum nor
                // its count.
                if (row[5]) {
                    tally.response_time_sum += std::stoll(*row[5]);
                    ++tally.response_time_count;
                }
            };
            add(levels[{*row[0], *row[1]}]);
            // Lessons are keyed by mode, not level. Answers without a mode go under "unspecified",
            // so lesson 2 of level 1 and lesson 2 of level 2 share one entry there.
            Lesson& lesson = lessons[{*row[0], row[2].value_or("unspecified"), *row[3]}];
            add(lesson.tally);
            lesson.errors.insert(lesson.errors.begin(), error);
            if (lesson.errors.size() > pitchwell::kLongestRun) lesson.errors.pop_back();
            // Taken from every answer, so one without a key sets it back to nullopt.
            lesson.last_key = row[6];
            // Tested after each answer and not only at the end, because later errors could hide a
            // mastery already earned. Once set it stays, with the rule that first granted it.
            if (!lesson.mastered && lesson.tally.exercises >= pitchwell::kMinLifetimeExercises) {
                lesson.mastered = pitchwell::earned_mastery(lesson.tally, lesson.errors);
            }
        }
        // The order matches the four figure columns in both SELECTs below.
        const auto figures = [](const Tally& t) {
            return std::vector<std::optional<std::string>>{
                std::to_string(t.exercises), std::to_string(t.errors),
                std::to_string(t.response_time_sum), std::to_string(t.response_time_count)};
        };
        const auto stored_levels = db.rows(
            "SELECT user_id, level, exercises, errors, response_time_sum, "
            "response_time_count FROM level_stats");
        // The loop below visits stored rows only, so a level missing from the table would show up
        // just in this count.
        if (stored_levels.size() != levels.size()) problems.push_back("level figures: rows differ");
        for (const auto& row : stored_levels) {
            const auto found = levels.find({*row[0], *row[1]});
            // Skips the user and level columns, leaving the four figures.
            if (found == levels.end() ||
                Database::Row(row.begin() + 2, row.end()) != figures(found->second)) {
                problems.push_back("level figures of user " + *row[0] + " level " + *row[1]);
            }
        }
        const auto stored_lessons = db.rows(
            "SELECT user_id, mode, lesson, exercises, errors, response_time_sum, "
            "response_time_count, last_key, mastered_by FROM lesson_stats");
        if (stored_lessons.size() != lessons.size()) {
            problems.push_back("lesson figures: rows differ");
        }
        for (const auto& row : stored_lessons) {
            // The first three columns form the key in the order used by the replay: user, mode,
            // lesson.
            const auto found = lessons.find({*row[0], *row[1], *row[2]});
            const std::string name = "lesson " + *row[1] + " " + *row[2] + " of user " + *row[0];
            if (found == lessons.end()) {
                problems.push_back(name + " has no answers");
                continue;
            }
            const Lesson& lesson = found->second;
            // Columns 3 to 6 are the figures; 7 is the last key and 8 the mastery.
            if (Database::Row(row.begin() + 3, row.begin() + 7) != figures(lesson.tally)) {
                problems.push_back(name + ": figures differ");
            }
            if (row[7] != lesson.last_key) problems.push_back(name + ": last key differs");
            // Put into the form of the column: the number behind the enum value as text, or
            // nullopt for a lesson not mastered.
            const auto mastered =
                lesson.mastered ? std::optional<std::string>(
                                      std::to_string(static_cast<std::int64_t>(*lesson.mastered)))
                                : std::nullopt;
            if (row[8] != mastered) problems.push_back(name + ": mastery differs");
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::stoi(argv[1]) : 1000;
    // The seed is printed in the totals and can be passed back to draw the same delays and client
    // seeds, though thread timing still varies between runs.
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::stoul(argv[2]))
                                   : static_cast<unsigned>(Clock::now().time_since_epoch().count());
    try {
        Soak soak(seed);
        soak.register_users();
        const auto start = Clock::now();
        for (int r = 0; r < rounds; ++r) soak.round();
        const auto killed = soak.restore_twice();
        // Checks the database set aside by the first restore; the one now in place holds just the
        // start copy.
        soak.check(killed);
        std::int64_t mastered = 0;
        {
            // The scope closes this connection before the totals are printed.
            Database db(killed);
            mastered = std::stoll(
                *db.rows("SELECT count(*) FROM lesson_stats WHERE mastered_by IS NOT NULL")[0][0]);
        }
        std::printf(
            "server_soak: %d rounds killed with SIGKILL in %.0f s (seed %u): %zu answers "
            "acknowledged, %lld cut off by a kill, %lld lessons mastered, then restored over "
            "twice; %s\n",
            rounds, std::chrono::duration<double>(Clock::now() - start).count(), seed,
            soak.acknowledged.size(), static_cast<long long>(soak.unanswered),
            static_cast<long long>(mastered),
            soak.problems.empty() ? "nothing lost, figures and mastery as recomputed"
                                  : "PROBLEMS:");
        for (const auto& problem : soak.problems) std::printf("  %s\n", problem.c_str());
        // Exit code 1 means the checks found a mismatch or a post was refused; 2, below, that an
        // exception such as a failed start or restore ended the run.
        return soak.problems.empty() ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "server_soak: %s\n", e.what());
        return 2;
    }
}
