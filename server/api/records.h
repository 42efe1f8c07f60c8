#pragma once
// The records the API stores and reports, as plain values.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pitchwell {

// Modes in level order: level n practises kModes[n - 1].
inline constexpr std::array<std::string_view, 5> kModes = {"major", "minor", "dominant7",
                                                           "diminished", "augmented"};
// How results recorded without a mode are reported (and kept in the per-lesson figures).
inline constexpr std::string_view kUnspecifiedMode = "unspecified";

// Where a mode's figures come in a list: level order, then "unspecified".
inline std::size_t mode_order(std::string_view mode) {
    std::size_t rank = 0;
    while (rank < kModes.size() && kModes[rank] != mode) ++rank;
    return rank;
}

// The question notes in scale order.
inline constexpr std::array<std::string_view, 8> kNoteOrder = {"Do",  "Re", "Mi", "Fa",
                                                               "Sol", "La", "Si", "HighDo"};

// The keys and the octave settings an answer may name.
inline constexpr std::array<std::string_view, 12> kKeys = {"C",  "Db", "D",  "Eb", "E",  "F",
                                                           "F#", "G",  "Ab", "A",  "Bb", "B"};
inline constexpr std::array<std::string_view, 4> kOctaves = {"1", "3", "5", "all"};

// A new account's settings are the column defaults of the users table (store.cpp).
struct UserSettings {
    std::int64_t default_level = 0;
    std::int64_t iterations_per_level = 0;
    std::int64_t response_time_seconds = 0;
    std::string note_nomenclature;
    // Exercises a day that meet the user's goal, 0 for none. Always read; a write may leave it
    // out (clients that predate it), which keeps the stored value.
    std::optional<std::int64_t> daily_goal;
};

// One answered question, as posted by the client; absent optional fields come from older clients.
struct ExerciseResult {
    std::int64_t level = 1;
    std::int64_t lesson = 1;
    std::string note;
    bool correct = false;
    bool timed_out = false;
    std::int64_t attempts = 0;
    std::optional<std::int64_t> response_time_ms;
    std::optional<std::string> octaves;
    std::optional<std::string> key;
    std::optional<std::string> mode;
    // The degrees answered wrongly before the verdict, in order; none from clients that do not
    // send them (an empty list says the question was answered right at once).
    std::optional<std::vector<std::string>> wrong_answers;
};

// Running figures over a set of answers.
struct Tally {
    std::int64_t exercises = 0;
    std::int64_t errors = 0;
    std::int64_t response_time_sum = 0;
    std::int64_t response_time_count = 0;
};

inline Tally& operator+=(Tally& sum, const Tally& more) {
    sum.exercises += more.exercises;
    sum.errors += more.errors;
    sum.response_time_sum += more.response_time_sum;
    sum.response_time_count += more.response_time_count;
    return sum;
}

}  // namespace pitchwell
