// Fuzz target: a request body as every operation checks it. Parsing refuses what is not one JSON
// text with unique member names; the checks then give a record or a reason, never a crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "api/user_names.h"
#include "api/validation.h"
#include "http/guards.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto parsed = pitchwell::http::parse_json_body(body);
    if (!parsed) return 0;
    const auto reason_or_record = [](const auto& checked) {
        if (const auto* reason = std::get_if<std::string>(&checked); reason && reason->empty()) {
            std::abort();  // a refusal always says why
        }
    };
    const auto credentials = pitchwell::check_new_credentials(*parsed);
    reason_or_record(credentials);
    if (const auto* accepted = std::get_if<pitchwell::Credentials>(&credentials)) {
        // An accepted name is kept in its one form, the one all its look-alikes share.
        const std::string& name = accepted->username;
        if (pitchwell::nfc(name) != name || pitchwell::name_problem(name)) std::abort();
        if (pitchwell::name_key(pitchwell::name_key(name)) != pitchwell::name_key(name)) {
            std::abort();
        }
    }
    reason_or_record(pitchwell::check_login_credentials(*parsed));
    reason_or_record(pitchwell::check_settings(*parsed));
    const auto result = pitchwell::check_result(*parsed);
    reason_or_record(result);
    if (const auto* record = std::get_if<pitchwell::ExerciseResult>(&result)) {
        if (record->level < 1 || record->level > 5 || record->attempts < 0) std::abort();
    }
    // What is accepted can be written back out.
    (void)parsed->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return 0;
}
