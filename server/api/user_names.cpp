/*
 * Vets user names and reduces them to a form for comparison. The check walks the name one code
 * point at a time and gives the message for the first problem it meets, judging the mix of scripts
 * only once the whole name is read. It looks at the name as given, without normalizing it; the
 * comparison key is built separately, from the NFC form.
 */
#include "user_names.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace pitchwell {

namespace {

// The values double as bit positions in name_problem. Letters outside the listed blocks are Other,
// which sets no bit and so mixes with any script.
enum class Script { Other, Latin, Greek, Cyrillic };

struct Range {
    char32_t first, last;
    Script script;
};

// The blocks of the three scripts whose letters are taken for one another ("a", "а", "α").
// Only letters are looked up, so the signs among them do not count.
constexpr Range kScripts[] = {
    {0x0041, 0x024F, Script::Latin},    {0x0250, 0x02AF, Script::Latin},
    {0x0370, 0x03FF, Script::Greek},    {0x0400, 0x052F, Script::Cyrillic},
    {0x1C80, 0x1C8F, Script::Cyrillic}, {0x1D00, 0x1D25, Script::Latin},
    {0x1E00, 0x1EFF, Script::Latin},    {0x1F00, 0x1FFF, Script::Greek},
    {0x2C60, 0x2C7F, Script::Latin},    {0x2DE0, 0x2DFF, Script::Cyrillic},
    {0xA640, 0xA69F, Script::Cyrillic}, {0xA720, 0xA7FF, Script::Latin},
    {0xAB30, 0xAB6F, Script::Latin},    {0xFF21, 0xFF5A, Script::Latin},
};

Script script_of(char32_t letter) {
    for (const Range& range : kScripts) {
        if (letter >= range.first && letter <= range.last) return range.script;
    }
    return Script::Other;
}

// Relies on utf8proc numbering its five letter categories in a row, from LU to LO; digits and
// combining marks fall outside.
bool is_letter(utf8proc_category_t category) {
    return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_LO;
}

struct Free {
    void operator()(utf8proc_uint8_t* text) const { std::free(text); }
};

}  // namespace

bool is_ascii(std::string_view text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
    // the cast.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string nfc(std::string_view text) {
    if (is_ascii(text)) return std::string(text);
    utf8proc_uint8_t* mapped = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                     static_cast<utf8proc_ssize_t>(text.size()), &mapped,
                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    // Takes ownership before the length is checked, so the buffer is freed on both returns;
    // utf8proc allocates it with malloc, hence free and not delete.
    const std::unique_ptr<utf8proc_uint8_t, Free> owned(mapped);
    if (length < 0) return std::string(text);
    return {reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(length)};
}

std::optional<std::string> name_problem(std::string_view name) {
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(name.data());
    auto rest = static_cast<utf8proc_ssize_t>(name.size());
    unsigned scripts = 0;  // a bit per Script seen among the letters
    while (rest > 0) {
        utf8proc_int32_t code = 0;
        const utf8proc_ssize_t used = utf8proc_iterate(bytes, rest, &code);
        if (used <= 0) return std::string("Username must be valid UTF-8");
        bytes += used;
        rest -= used;
        const utf8proc_category_t category = utf8proc_category(code);
        if (category == UTF8PROC_CATEGORY_CC || category == UTF8PROC_CATEGORY_ZL ||
            category == UTF8PROC_CATEGORY_ZP) {
            return std::string("Username must not contain control characters");
        }
        if (category == UTF8PROC_CATEGORY_CF || utf8proc_get_property(code)->ignorable) {
            return std::string(
                "Username must not contain invisible characters (such as zero-width spaces, "
                "byte-order marks or direction marks)");
        }
        if (!is_letter(category)) continue;
        const Script script = script_of(static_cast<char32_t>(code));
        if (script != Script::Other) scripts |= 1U << static_cast<unsigned>(script);
    }
    // Latin with Cyrillic gives 2 | 8 = 10, and 10 & 9 is 8, so it is refused; Latin alone gives 2
    // & 1 = 0. No letters at all also gives 0.
    if ((scripts & (scripts - 1)) != 0) {  // more than one bit
        return std::string(
            "Username must not mix Latin, Greek and Cyrillic letters, which look alike");
    }
    return std::nullopt;
}

std::string name_key(std::string_view name) {
    std::string key = nfc(name);
    // Folding must follow nfc: E with a separate accent first becomes É, which stays as it is,
    // while folding first would give é and part it from the composed spelling.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return key;
}

}  // namespace pitchwell
