#pragma once
// User names as people type them. Two names that look alike must not be two accounts: a name is
// kept in one form (Unicode NFC, so "José" typed composed or decomposed is the same name), and a
// new name may not hold characters that draw nothing or mix the scripts whose letters look alike.

#include <optional>
#include <string>
#include <string_view>

namespace pitchwell {

// The text in Unicode normalization form C. The text must be valid UTF-8 (the JSON parser has
// checked it); anything else is given back as it is.
std::string nfc(std::string_view text);

// Why a new account may not be called `name` (in NFC), as the one-line message of the refusal;
// none when it may. Refused: control characters (C0, DEL, C1, line and paragraph separators),
// invisible ones (format characters such as zero-width spaces, joiners, byte-order marks and
// direction overrides, and the other default-ignorable code points), and letters of more than
// one of Latin, Greek and Cyrillic.
std::optional<std::string> name_problem(std::string_view name);

// The form that names which look alike share: NFC, ASCII letters in lower case (names are unique
// ignoring ASCII case, as the database compares them).
std::string name_key(std::string_view name);

// Whether the text is all ASCII, the names NFC leaves as they are.
bool is_ascii(std::string_view text);

}  // namespace pitchwell
