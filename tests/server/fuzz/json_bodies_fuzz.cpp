// Fuzz target: a request body as every operation checks it. Parsing refuses what is not one JSON
// text with unique member names nested at most 64 deep; the checks then give a record or a
// reason, never a crash. The same body read as an import's results file gives its head or a
// reason, and then each record as an object of plain values or a reason.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "api/results_file.h"
#include "api/user_names.h"
#include "api/validation.h"
#include "http/guards.h"

namespace {

void reason_or_record(const auto& checked) {
    if (const auto* reason = std::get_if<std::string>(&checked); reason && reason->empty()) {
        std::abort();  // a refusal always says why
    }
}

void read_as_results_file(std::string_view body) {
    const auto head = pitchwell::read_results_head(body);
    reason_or_record(head);
    const auto* file = std::get_if<pitchwell::ResultsFileHead>(&head);
    if (file == nullptr) return;
    pitchwell::read_results(body, *file, [](const pitchwell::Checked<nlohmann::json>& record) {
        reason_or_record(record);
        const auto* posted = std::get_if<nlohmann::json>(&record);
        if (posted == nullptr) return;
        // Nothing nested is ever copied: a record is one level of plain values.
        if (posted->is_object()) {
            for (const auto& value : *posted) {
                if (value.is_structured() && !value.empty()) std::abort();
            }
        }
        reason_or_record(pitchwell::check_result(*posted));
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    read_as_results_file(body);
    const auto parsed = pitchwell::http::parse_json_body(body);
    if (!parsed) return 0;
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
