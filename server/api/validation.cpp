/*
 * Turns parsed JSON bodies into typed records, or into a one-line refusal. A check reads its
 * fields in a fixed order and returns at the first bad one, so the order of the steps decides
 * which message the client gets. The helpers answer with an empty optional for a wrong type and a
 * wrong value alike, and the calling check words the reason. In check_result later steps lean on
 * earlier ones: the mode is held against the level, and the wrong answers against the note and the
 * attempts. The input body is not changed.
 */
#include "validation.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "user_names.h"

namespace pitchwell {

namespace {

using nlohmann::json;

// An alias, not a copy: the notes accepted here are the very list recent_by_note counts by, so a
// note that passes has a place in that report.
constexpr const auto& kNotes = kNoteOrder;
constexpr std::array<std::string_view, 3> kNomenclatures = {"latin", "latinMono", "anglo"};
// The largest count or duration an answer may carry: what a 32-bit signed integer holds.
constexpr std::int64_t kMaxCount = std::numeric_limits<std::int32_t>::max();

// A JSON integer literal within [low, high]; JSON has no other way to write an integer.
std::optional<std::int64_t> integer_in(const json& value, std::int64_t low, std::int64_t high) {
    // The library stores a literal without a minus sign as unsigned, so ordinary values take this
    // branch. The upper limit is tested before the cast because 9223372036854775808 (2^63) would
    // turn negative as a signed number and be compared wrongly.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        const auto signed_number = static_cast<std::int64_t>(number);
        if (signed_number < low || signed_number > high) return std::nullopt;
        return signed_number;
    }
    // A number written with a fraction is a float to the library, so 3.0 is refused although its
    // value is whole. What passes here is a signed integer, in practice a negative literal.
    if (!value.is_number_integer()) return std::nullopt;
    const auto number = value.get<std::int64_t>();
    if (number < low || number > high) return std::nullopt;
    return number;
}

// The string itself when it is exactly one of the set, case included: "Latin" does not match
// "latin". A non-string gives none instead of throwing, since get_ref is reached only after the
// type test.
template <std::size_t N>
std::optional<std::string> one_of(const json& value, const std::array<std::string_view, N>& set) {
    if (!value.is_string()) return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    if (std::find(set.begin(), set.end(), text) == set.end()) return std::nullopt;
    return text;
}

// Joins the allowed values for a refusal message, so that the text follows the array when a value
// is added. kNomenclatures gives "latin, latinMono, anglo".
template <std::size_t N>
std::string listed(const std::array<std::string_view, N>& set) {
    std::string out;
    for (const auto item : set) {
        if (!out.empty()) out += ", ";
        out += item;
    }
    return out;
}

// Characters, not bytes: the parser has already checked that the text is valid UTF-8, so every
// byte that is not a continuation byte starts one code point.
std::size_t code_points(std::string_view text) {
    // Continuation bytes have 10 as their top two bits. A composed "é" is the bytes C3 A9: C3
    // masked with C0 gives C0 and counts, A9 gives 80 and does not, so the result is 1.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// A missing member reads as JSON null, so callers need one type test instead of a presence test as
// well. The null is static because a reference is returned; a found member lives only as long as
// `body`. An explicit null looks the same as an absent member here, so callers that must tell them
// apart ask body.contains first.
const json& field(const json& body, const char* name) {
    static const json missing;
    const auto found = body.find(name);
    return found != body.end() ? *found : missing;
}

// Absent, null, of another type and empty all give none. Spaces are not trimmed, so " " counts as
// text.
std::optional<std::string> nonempty_text(const json& body, const char* name) {
    const json& value = field(body, name);
    if (!value.is_string() || value.get_ref<const std::string&>().empty()) return std::nullopt;
    return value.get<std::string>();
}

}  // namespace

// Both fields are looked for before any rule is applied: a body with an overlong name and no
// password is told about the password.
Checked<Credentials> check_new_credentials(const json& body) {
    if (!body.is_object()) return std::string("Username is required");
    const auto typed = nonempty_text(body, "username");
    if (!typed) return std::string("Username is required");
    const auto password = nonempty_text(body, "password");
    if (!password) return std::string("Password is required");
    // Kept in one form, so that the same name typed composed or decomposed is one name.
    const std::string username = nfc(*typed);
    // Measured after nfc, because composing changes the count: "e" followed by a combining acute
    // accent is two code points as typed and one as kept. name_problem also expects the composed
    // form, so it too must come after nfc.
    if (code_points(username) > kMaxUsernameChars) {
        return "Username must be at most " + std::to_string(kMaxUsernameChars) + " characters";
    }
    if (auto problem = name_problem(username)) return std::move(*problem);
    // size() counts bytes, so an "é" in a password uses two of them. The password is passed on as
    // typed, without normalization.
    if (password->size() > kMaxPasswordBytes) {
        return "Password must be at most " + std::to_string(kMaxPasswordBytes) + " bytes";
    }
    return Credentials{username, *password};
}

// One message covers every failure. Unlike in check_new_credentials, the name goes out as typed,
// not in NFC, and no length limit is applied.
Checked<Credentials> check_login_credentials(const json& body) {
    const std::string reason = "Username and password are required";
    if (!body.is_object()) return reason;
    const auto username = nonempty_text(body, "username");
    const auto password = nonempty_text(body, "password");
    if (!username || !password) return reason;
    return Credentials{*username, *password};
}

// Apart from dailyGoal, all the fields are required: a missing one reads as null and fails its
// integer or string test.
Checked<UserSettings> check_settings(const json& body) {
    if (!body.is_object()) return std::string("Invalid settings: expected a JSON object");
    UserSettings settings;
    const auto level = integer_in(field(body, "defaultLevel"), 1, 5);
    if (!level) return std::string("Invalid settings: defaultLevel must be an integer from 1 to 5");
    settings.default_level = *level;
    const auto iterations = integer_in(field(body, "iterationsPerLevel"), 1, 100);
    if (!iterations) {
        return std::string("Invalid settings: iterationsPerLevel must be an integer from 1 to 100");
    }
    settings.iterations_per_level = *iterations;
    const auto seconds = integer_in(field(body, "responseTimeSeconds"), 3, 120);
    if (!seconds) {
        return std::string(
            "Invalid settings: responseTimeSeconds must be an integer from 3 to 120");
    }
    settings.response_time_seconds = *seconds;
    const auto nomenclature = one_of(field(body, "noteNomenclature"), kNomenclatures);
    if (!nomenclature) {
        return "Invalid settings: noteNomenclature must be one of " + listed(kNomenclatures);
    }
    settings.note_nomenclature = *nomenclature;
    // Tested with contains, so an absent goal leaves daily_goal at its initial value, while
    // "dailyGoal": null is present and is refused.
    if (body.contains("dailyGoal")) {
        settings.daily_goal = integer_in(field(body, "dailyGoal"), 0, kMaxDailyGoal);
        if (!settings.daily_goal) {
            return "Invalid settings: dailyGoal must be an integer from 0 to " +
                   std::to_string(kMaxDailyGoal);
        }
    }
    return settings;
}

// An unset goal is written as 0, a value check_settings accepts, so this output passes that check
// as long as the other fields are in range.
nlohmann::ordered_json settings_json(const UserSettings& settings) {
    return {{"defaultLevel", settings.default_level},
            {"iterationsPerLevel", settings.iterations_per_level},
            {"responseTimeSeconds", settings.response_time_seconds},
            {"noteNomenclature", settings.note_nomenclature},
            {"dailyGoal", settings.daily_goal.value_or(0)}};
}

Checked<ExerciseResult> check_result(const json& body) {
    const std::string prefix = "Invalid result: ";
    if (!body.is_object()) return prefix + "expected a JSON object";
    ExerciseResult result;

    const auto level = integer_in(field(body, "level"), 1, 5);
    if (!level) return prefix + "level must be an integer from 1 to 5";
    result.level = *level;
    const auto lesson = integer_in(field(body, "lesson"), 1, 6);
    if (!lesson) return prefix + "lesson must be an integer from 1 to 6";
    result.lesson = *lesson;
    const auto note = one_of(field(body, "note"), kNotes);
    if (!note) return prefix + "note must be one of " + listed(kNotes);
    result.note = *note;

    const json& correct = field(body, "correct");
    if (!correct.is_boolean()) return prefix + "correct must be true or false";
    result.correct = correct.get<bool>();
    const json& timed_out = field(body, "timedOut");
    if (!timed_out.is_boolean()) return prefix + "timedOut must be true or false";
    result.timed_out = timed_out.get<bool>();
    // The other three combinations pass; both false is a wrong answer given without a timeout.
    if (result.correct && result.timed_out) {
        return prefix + "correct and timedOut cannot both be true";
    }

    // Neither count has a natural ceiling (a question stays open as long as no countdown runs,
    // and nothing caps retries): an answer the user gave is never refused for being large.
    const auto attempts = integer_in(field(body, "attempts"), 0, kMaxCount);
    if (!attempts)
        return prefix + "attempts must be an integer from 0 to " + std::to_string(kMaxCount);
    result.attempts = *attempts;

    // The optional fields may be left out (older clients, or no note played), but a value that
    // is present must be valid. A null response time says the same as a missing one.
    if (const json& time = field(body, "responseTimeMs"); !time.is_null()) {
        result.response_time_ms = integer_in(time, 0, kMaxCount);
        if (!result.response_time_ms) {
            return prefix + "responseTimeMs must be an integer from 0 to " +
                   std::to_string(kMaxCount);
        }
    }
    // Unlike responseTimeMs, an explicit null is refused for this field and for key, mode and
    // wrongAnswers: contains sees it, and the type test then fails.
    if (body.contains("octaves")) {
        result.octaves = one_of(field(body, "octaves"), kOctaves);
        if (!result.octaves) return prefix + "octaves must be one of " + listed(kOctaves);
    }
    if (body.contains("key")) {
        result.key = one_of(field(body, "key"), kKeys);
        if (!result.key) return prefix + "key must be one of " + listed(kKeys);
    }
    if (body.contains("mode")) {
        result.mode = one_of(field(body, "mode"), kModes);
        if (!result.mode) return prefix + "mode must be one of " + listed(kModes);
        // The report groups lessons by mode: another level's mode would merge into its lessons.
        const std::string_view level_mode = kModes[static_cast<std::size_t>(result.level - 1)];
        // The level was checked above to be 1 to 5, so the index runs from 0 to 4; kModes must
        // therefore stay in level order with an entry for each level. A level 3 result, for
        // example, must carry kModes[2].
        if (*result.mode != level_mode) {
            return prefix + "mode must be " + std::string(level_mode) + " for level " +
                   std::to_string(result.level);
        }
    }
    if (body.contains("wrongAnswers")) {
        const json& wrong = field(body, "wrongAnswers");
        const std::string rule = "wrongAnswers must be a list of at most " +
                                 std::to_string(kMaxWrongAnswers) + " of " + listed(kNotes);
        // The size is tested before the loop, which bounds the work and the memory a long list
        // could take. Repeated notes are allowed, and each one counts.
        if (!wrong.is_array() || wrong.size() > kMaxWrongAnswers) return prefix + rule;
        std::vector<std::string> names;
        for (const json& name : wrong) {
            auto degree = one_of(name, kNotes);
            if (!degree) return prefix + rule;
            // Do is the right answer to HighDo as well.
            if (*degree == result.note || (*degree == "Do" && result.note == "HighDo")) {
                return prefix + "wrongAnswers must not hold the note asked";
            }
            names.push_back(std::move(*degree));
        }
        // Attempts may exceed the listed answers but not fall short: three names with attempts 5
        // pass, with attempts 2 they are refused. The cast loses nothing, as the list holds at
        // most kMaxWrongAnswers names.
        if (static_cast<std::int64_t>(names.size()) > result.attempts) {
            return prefix + "wrongAnswers must not hold more answers than attempts";
        }
        result.wrong_answers = std::move(names);
    }
    return result;
}

}  // namespace pitchwell
